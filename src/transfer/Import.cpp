#include "transfer/Import.h"

#include "db/Dialect.h"
#include "db/Schema.h"
#include "transfer/BookNumbers.h"
#include "transfer/CellTexts.h"
#include "transfer/TransferError.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_map>

namespace {

// Blanks and colons (either width) do not count in a header: "作者:" names 作者.
QString NormalisedLabel(const QString &text) {
    QString label;
    for (const QChar c : text) {
        if (!c.isSpace() && c != u':' && c != u'：' && c != QChar(0xFEFF))
            label += c;
    }
    return label;
}

struct HeaderMap {
    std::vector<int> sourceOf;  // per import column: its cell index in a row, or -1
    std::vector<int> spacers;   // cells with no header: a spacer column, passed over
    std::vector<RowProblem> problems;
};

// Whether a header's label names one of the kind's columns (or one the program fills).
bool NamesColumn(RecordKind kind, const QString &label) {
    if (ProgramColumns(kind).contains(label, Qt::CaseInsensitive))
        return true;
    for (const ImportColumn &column : ImportColumns(kind)) {
        if (label.compare(column.column, Qt::CaseInsensitive) == 0 ||
            column.labels.contains(label, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

HeaderMap MapHeader(RecordKind kind, int line, const QStringList &header) {
    const auto &columns = ImportColumns(kind);
    HeaderMap map;
    map.sourceOf.assign(columns.size(), -1);
    QStringList names;
    for (const ImportColumn &column : columns)
        names << column.column;
    for (int cell = 0; cell < header.size(); ++cell) {
        const QString label = NormalisedLabel(header[cell]);
        if (label.isEmpty()) {
            map.spacers.push_back(cell);
            continue;
        }
        if (ProgramColumns(kind).contains(label, Qt::CaseInsensitive)) {
            map.problems.push_back(
                {line,
                 QStringLiteral("列“%1”由程序自己填写，不能导入；请从文件里删掉这一列。").arg(header[cell])});
            continue;
        }
        std::size_t found = columns.size();
        for (std::size_t c = 0; c < columns.size() && found == columns.size(); ++c) {
            if (label.compare(columns[c].column, Qt::CaseInsensitive) == 0 ||
                columns[c].labels.contains(label, Qt::CaseInsensitive))
                found = c;
        }
        if (found == columns.size()) {
            map.problems.push_back({line, QStringLiteral("不认识列“%1”。%2的列是：%3。")
                                              .arg(header[cell], KindName(kind), names.join(u'、'))});
            continue;
        }
        if (map.sourceOf[found] >= 0) {
            map.problems.push_back({line, QStringLiteral("列“%1”出现了两次（第 %2 列和第 %3 列）。")
                                              .arg(columns[found].column, ColumnLetters(map.sourceOf[found]),
                                                   ColumnLetters(cell))});
            continue;
        }
        map.sourceOf[found] = cell;
    }
    for (std::size_t c = 0; c < columns.size(); ++c) {
        if (columns[c].required && map.sourceOf[c] < 0)
            map.problems.push_back({line, QStringLiteral("缺少必须有的列“%1”。").arg(columns[c].column)});
    }
    return map;
}

// The values a row stores, in the order of ImportColumns plus the program's own.
using RowValues = QStringList;

// The keys seen so far, the library's and the file's, each with the line that holds it (0 for the
// library): packed, since a long file's keys are most of what an import keeps.
class KeySet {
  public:
    // The line already holding `folded`, or -1 after recording it for `line`.
    int findOrAdd(const QString &folded, int line) {
        if ((used_ + 1) * 4 > slots_.size() * 3)
            grow();
        const QByteArray utf8 = folded.toUtf8();
        const quint32 hash = quint32(qHash(utf8));
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            Slot &slot = slots_[i];
            if (slot.line < 0) {
                slot = {hash, line, quint32(arena_.size()), quint32(utf8.size())};
                arena_.append(utf8.constData(), std::size_t(utf8.size()));
                ++used_;
                return -1;
            }
            if (slot.hash == hash && slot.length == quint32(utf8.size()) &&
                arena_.compare(slot.offset, slot.length, utf8.constData(), std::size_t(utf8.size())) == 0)
                return slot.line;
        }
    }

    // The library's keys, as recorded for line 0.
    template <typename Take>
    void forEachLibraryKey(Take &&take) const {
        for (const Slot &slot : slots_) {
            if (slot.line == 0)
                take(QString::fromUtf8(arena_.data() + slot.offset, qsizetype(slot.length)));
        }
    }

  private:
    struct Slot {
        quint32 hash = 0;
        qint32 line = -1;  // -1: empty
        quint32 offset = 0, length = 0;
    };

    void grow() {
        const std::size_t size = std::max<std::size_t>(1024, slots_.size() * 2);
        std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(size));
        const std::size_t mask = slots_.size() - 1;
        for (const Slot &slot : old) {
            if (slot.line < 0)
                continue;
            std::size_t i = slot.hash & mask;
            while (slots_[i].line >= 0)
                i = (i + 1) & mask;
            slots_[i] = slot;
        }
    }

    std::vector<Slot> slots_;
    std::size_t used_ = 0;
    std::string arena_;
};

class RowChecker {
  public:
    RowChecker(RecordKind kind, KeySet &keys, bool records)
        : kind_(kind), keys_(keys), lineUnit_(records ? QStringLiteral("条记录") : QStringLiteral("行")) {}

    // Whether the values (one per import column) of the row on `line` may be stored, as they are
    // or with the choices left empty filled in; the program's own values are added.
    bool check(int line, RowValues &values, QString &problem, const QStringList &cellFaults = {}) {
        const auto &columns = ImportColumns(kind_);
        QStringList missing;
        for (std::size_t c = 0; c < columns.size(); ++c) {
            // Only the empty text is missing: blanks are a value, as when typed.
            if (columns[c].required && values[qsizetype(c)].isEmpty())
                missing << columns[c].column;
        }
        QStringList faults = cellFaults;
        if (!missing.isEmpty()) {
            QStringList required;
            for (const ImportColumn &column : columns) {
                if (column.required)
                    required << column.column;
            }
            faults
                << QStringLiteral("没有填写%1（%2都要填写）").arg(missing.join(u'、'), required.join(u'、'));
        }
        if (kind_ == RecordKind::Readers)
            checkReaderChoices(values, faults);
        const QString &key = values[0];
        if (!key.isEmpty()) {
            const int earlier = keys_.findOrAdd(FoldKey(key), line);
            if (earlier == 0)
                faults << QStringLiteral("%1“%2”在图书馆里已经有了").arg(KeyColumn(kind_), key);
            else if (earlier > 0)
                faults << QStringLiteral("%1“%2”与第 %3 %4重复")
                              .arg(KeyColumn(kind_), key)
                              .arg(earlier)
                              .arg(lineUnit_);
        }
        if (!faults.isEmpty()) {
            problem = faults.join(u'；') + u'。';
            return false;
        }
        if (kind_ == RecordKind::Books)
            values << Schema::Status::InLibrary;
        return true;
    }

  private:
    // The window offers exactly these two choices each; empty is the choice it starts with.
    static void checkReaderChoices(RowValues &values, QStringList &faults) {
        QString &sex = values[2];
        if (sex.isEmpty())
            sex = Schema::Sex::Male;
        else if (sex != Schema::Sex::Male && sex != Schema::Sex::Female)
            faults << QStringLiteral("性别“%1”不对，只能是“男”或“女”（空着算“男”）").arg(sex);
        QString &identity = values[3];
        if (identity.isEmpty())
            identity = Schema::Identity::Student;
        else if (identity != Schema::Identity::Student && identity != Schema::Identity::Teacher)
            faults << QStringLiteral("身份“%1”不对，只能是“学生”或“教师”（空着算“学生”）").arg(identity);
    }

    RecordKind kind_;
    KeySet &keys_;
    QString lineUnit_;
};

// The books the library holds by ISBN and title, so that a list imported again is noticed: each
// pair by its hash, with how many books have it and the number of the first.
class HeldTitles {
  public:
    struct Held {
        QString firstNumber;
        qint64 count = 0;
    };

    void read(const ConnectionPtr &conn) {
        // In the order the books were added, so that both stores name the same first one.
        const Recordset rs =
            Execute(conn, QStringLiteral("SELECT %1, %2, %3 FROM %4 ORDER BY %5")
                              .arg(QuotedName(Schema::Book::Isbn), Schema::Book::Title, Schema::Book::Number,
                                   Schema::Table::Book, conn->dialect().insertionOrder()));
        for (int row = 0; row < rs.RecordCount(); ++row) {
            const std::optional<std::size_t> key = keyOf(rs.cellText(row, 0), rs.cellText(row, 1));
            if (!key)
                continue;
            Entry &entry = held_[*key];
            if (entry.count++ == 0) {
                const QByteArray number = rs.cellText(row, 2).toUtf8();
                entry.offset = quint32(numbers_.size());
                entry.length = quint32(number.size());
                numbers_.append(number.constData(), std::size_t(number.size()));
            }
        }
    }

    std::optional<Held> find(const QString &isbn, const QString &title) const {
        const std::optional<std::size_t> key = keyOf(isbn, title);
        if (!key)
            return std::nullopt;
        const auto it = held_.find(*key);
        if (it == held_.end())
            return std::nullopt;
        return Held{QString::fromUtf8(numbers_.data() + it->second.offset, qsizetype(it->second.length)),
                    it->second.count};
    }

  private:
    struct Entry {
        qint64 count = 0;
        quint32 offset = 0, length = 0;
    };
    // "978-7-02-000220-7" and "9787020002207" are one ISBN; a title as the windows show it.
    static std::optional<std::size_t> keyOf(const QString &isbn, const QString &title) {
        QString digits;
        for (const QChar c : isbn) {
            if (c != u'-' && !c.isSpace())
                digits += c.toUpper();
        }
        const QString name = title.trimmed();
        if (digits.isEmpty() || name.isEmpty())
            return std::nullopt;
        return qHash(digits + QChar(0x1F) + name, 0);
    }

    std::unordered_map<std::size_t, Entry> held_;
    std::string numbers_;
};

void AddLibraryKeys(const ConnectionPtr &conn, RecordKind kind, KeySet &keys) {
    const Recordset rs =
        Execute(conn, QStringLiteral("SELECT %1 FROM %2").arg(QuotedName(KeyColumn(kind)), TableOf(kind)));
    for (int row = 0; row < rs.RecordCount(); ++row)
        keys.findOrAdd(FoldKey(rs.cellText(row, 0)), 0);
}

// The file keeps a statement journal for each multi-row INSERT (so that a failing row undoes only
// its statement), by default spilled to a temporary file: in memory it costs no writes. A larger
// page cache saves spilling the growing indexes mid-transaction. Both last as long as this
// connection; the server has no such settings.
void PrepareForBulkInsert(const ConnectionPtr &conn) {
    if (conn->onServer())
        return;
    Execute(conn, QStringLiteral("PRAGMA temp_store = MEMORY"));
    Execute(conn, QStringLiteral("PRAGMA cache_size = -32768"));
}

// On the server rows go in as multi-row INSERTs, so that a large file does not wait for one
// answer per row. The file takes them one statement a row: its engine keeps the statement
// prepared, and a single-row INSERT needs no statement journal, which a multi-row one writes
// every page it touches into.
class BatchInserter {
  public:
    static constexpr qsizetype kServerBatch = 200;

    BatchInserter(ConnectionPtr conn, RecordKind kind)
        : conn_(std::move(conn)), batch_(conn_->onServer() ? kServerBatch : 1) {
        QStringList columns;
        for (const ImportColumn &column : ImportColumns(kind))
            columns << QuotedName(column.column);
        if (kind == RecordKind::Books)
            columns << QuotedName(Schema::Book::Status);
        width_ = columns.size();
        head_ = QStringLiteral("INSERT INTO %1 (%2) VALUES ").arg(TableOf(kind), columns.join(u','));
        marks_ = u'(' + QStringList(width_, QStringLiteral("?")).join(u',') + u')';
        fullStatement_ = statementFor(batch_);
        params_.reserve(batch_ * width_);
    }

    void add(const RowValues &values) {
        for (const QString &value : values)
            params_ << Value(value);
        if (++pending_ == batch_)
            flush();
    }
    void flush() {
        if (pending_ == 0)
            return;
        Execute(conn_, pending_ == batch_ ? fullStatement_ : statementFor(pending_), params_);
        params_.clear();
        pending_ = 0;
    }
    void drop() {
        params_.clear();
        pending_ = 0;
    }

  private:
    QString statementFor(qsizetype rows) const { return head_ + QStringList(rows, marks_).join(u','); }

    ConnectionPtr conn_;
    qsizetype batch_;
    qsizetype width_ = 0;
    QString head_, marks_, fullStatement_;
    Params params_;
    qsizetype pending_ = 0;
};

// The header refused: nothing under it can be checked.
struct HeaderRefused {};
// The caller called the import off.
struct Cancelled {};

class Importer : public TableSink {
  public:
    Importer(const ConnectionPtr &conn, RecordKind kind, const ImportOptions &options,
             const ImportProgress &progress)
        : kind_(kind), options_(options), progress_(progress), store_(conn, kind) {}

    ImportOutcome &outcome() { return outcome_; }
    KeySet &keys() { return keys_; }
    HeldTitles &heldTitles() { return held_; }
    // Whether rows are still going into the store.
    bool storing() const { return !options_.checkOnly && (outcome_.problemCount == 0 || options_.skipBad); }
    void finishStoring() {
        if (storing())
            store_.flush();
    }

    bool namesColumns(const QStringList &cells) const override {
        for (const QString &cell : cells) {
            if (!cell.isEmpty() && NamesColumn(kind_, NormalisedLabel(cell)))
                return true;
        }
        return false;
    }
    void header(int line, const QStringList &cells) override {
        map_ = MapHeader(kind_, line, cells);
        if (!map_.problems.empty()) {
            outcome_.problems = map_.problems;
            outcome_.problemCount = qint64(map_.problems.size());
            outcome_.headerRefused = true;
            throw HeaderRefused{};
        }
        checker_.emplace(kind_, keys_, options_.recordLines);
    }
    void row(Table::Row &&row) override {
        values_.clear();
        cellFaults_.clear();
        for (const int spacer : map_.spacers) {
            if (!row.cells[spacer].trimmed().isEmpty()) {
                cellFaults_ << QStringLiteral("单元格 %1 有内容，但第 %2 列没有标题")
                                   .arg(CellName(spacer, row.line), ColumnLetters(spacer));
                spacersFilled_.insert(spacer);
            }
        }
        for (std::size_t c = 0; c < map_.sourceOf.size(); ++c) {
            const int source = map_.sourceOf[c];
            QString value = source >= 0 ? row.cells[source] : QString();
            if (value.contains(u'\n') || value.contains(u'\r'))
                value = WithoutLineBreaks(value, CellName(source, row.line));
            if (ImportColumns(kind_)[c].column == Schema::Book::Price)
                value = PriceNumber(value);
            // An identifier a spreadsheet wrote as "9.78751E+12" has lost its digits for good.
            if (IsIdentifierColumn(c) && LooksLikeExponent(value))
                cellFaults_ << QStringLiteral(
                                   "单元格 %1 的“%2”是科学记数法写的数，%3原来的数字已经丢了"
                                   "（表格程序把长数字存成了这样）：在表格里把这一列设为文本、"
                                   "重新填写正确的%3后再导入")
                                   .arg(CellName(source, row.line), value, ImportColumns(kind_)[c].column);
            values_ << std::move(value);
        }
        take(row.line);
    }
    void record(NamedRow &&row) override {
        cellFaults_.clear();
        const std::vector<int> &columnOf = fieldColumns(row);
        values_.fill(QString(), qsizetype(ImportColumns(kind_).size()));
        QString classNumber;
        bool numberToMake = false;
        for (std::size_t f = 0; f < row.fields.size(); ++f) {
            QString &value = row.fields[f].second;
            if (columnOf[f] >= 0) {
                values_[columnOf[f]] = std::move(value);
            } else if (columnOf[f] == kClassNumberColumn) {
                classNumber = std::move(value);
                numberToMake = true;
            }
        }
        if (kind_ == RecordKind::Books && values_[0].isEmpty() && !classNumber.isEmpty())
            values_[0] = numbering().numberFor(classNumber);
        if (!checker_)
            checker_.emplace(kind_, keys_, options_.recordLines);
        // Nothing to fill in: the number is the import's to make, and both ways to give one are told.
        if (kind_ == RecordKind::Books && numberToMake && values_[0].isEmpty()) {
            problem(
                {row.line,
                 QStringLiteral("记录里没有分类号（CNMARC 690$a，MARC 21 084$a 或 050$a），编不出图书编号。"
                                "用 --number-from 指出记录里放条码号的字段（例如 905b、852p），"
                                "或者在记录里补上分类号。")});
            return;
        }
        take(row.line);
    }
    void problem(RowProblem &&problem) override {
        if (outcome_.problems.size() < kProblemsKept)
            outcome_.problems.push_back(std::move(problem));
        ++outcome_.problemCount;
        // All or nothing: what went in is rolled back, so nothing more need go.
        if (!options_.skipBad)
            store_.drop();
    }
    void note(RowProblem &&note) override { outcome_.notes.push_back(std::move(note)); }
    // Once the file is read: the spacer columns passed over, said.
    void finishReading() {
        QStringList empty;
        for (const int spacer : map_.spacers) {
            if (!spacersFilled_.contains(spacer))
                empty << ColumnLetters(spacer);
        }
        if (!empty.isEmpty())
            note({0, QStringLiteral("第 %1 列没有标题，也没有内容，已跳过。").arg(empty.join(u'、'))});
    }
    void progress(qint64 done, qint64 total) override {
        if (progress_)
            progress_(done, total);
        if (options_.cancelled && options_.cancelled())
            throw Cancelled{};
    }

  private:
    bool IsIdentifierColumn(std::size_t column) const {
        const QString &name = ImportColumns(kind_)[column].column;
        return name == KeyColumn(kind_) || name == Schema::Book::Isbn;
    }
    // A price as a currency format shows it ("¥1,234.50", "(20.00)", "15.00元"): its number.
    static QString PriceNumber(const QString &value) {
        // "1.23E+03" and "20 1/2", as exponent and fraction formats show a number (General's
        // "1e+20" stays as it is).
        static const QRegularExpression exponent(
            QStringLiteral(R"(^\s*(-?[0-9]+)(?:\.([0-9]+))?E([+-]?[0-9]{1,2})\s*$)"));
        static const QRegularExpression fraction(
            QStringLiteral(R"(^\s*(-)?\s*(?:([0-9]+)\s+)?([0-9]+)/([0-9]+)\s*$)"));
        if (const QRegularExpressionMatch m = exponent.match(value); m.hasMatch()) {
            const double number =
                QString(m.captured(1) + u'.' + m.captured(2) + u'e' + m.captured(3)).toDouble();
            const int decimals = std::max(0, int(m.capturedLength(2)) - m.captured(3).toInt());
            return QString::number(number, 'f', std::min(decimals, 15));
        }
        if (const QRegularExpressionMatch m = fraction.match(value);
            m.hasMatch() && m.captured(4).toLongLong() > 0) {
            const double number =
                m.captured(2).toDouble() + m.captured(3).toDouble() / m.captured(4).toDouble();
            return (m.captured(1).isEmpty() ? QString() : QStringLiteral("-")) +
                   QString::number(number, 'g', 12);
        }
        static const QRegularExpression shown(QStringLiteral(
            R"(^\s*(?:[¥￥$€£]|CNY|RMB|USD)?\s*(\()?\s*(-)?\s*([0-9]{1,3}(?:,[0-9]{3})+|[0-9]+)(\.[0-9]+)?\s*(\))?\s*(?:元|[¥￥$€£])?\s*$)"));
        const QRegularExpressionMatch m = shown.match(value);
        if (!m.hasMatch() || m.captured(1).isEmpty() != m.captured(5).isEmpty())
            return value;
        const bool negative = !m.captured(1).isEmpty() || !m.captured(2).isEmpty();
        return (negative ? QStringLiteral("-") : QString()) + m.captured(3).remove(u',') + m.captured(4);
    }
    static bool LooksLikeExponent(const QString &value) {
        static const QRegularExpression exponent(
            QStringLiteral(R"(^\s*[0-9]+(?:\.[0-9]+)?[eE][+-]?[0-9]+\s*$)"));
        return exponent.match(value).hasMatch();
    }
    // A line break typed in a cell (Alt+Enter): one blank, as the windows hold such a value; said
    // once for the file.
    QString WithoutLineBreaks(const QString &value, const QString &cell) {
        static const QRegularExpression breaks(QStringLiteral(R"(\s*[\r\n]+\s*)"));
        if (!lineBreaksSaid_) {
            lineBreaksSaid_ = true;
            note({0, QStringLiteral("单元格 %1 等处的换行已换成一个空格存入（程序的窗口里一个值只有一行）。")
                         .arg(cell)});
        }
        return QString(value).replace(breaks, QStringLiteral(" "));
    }
    void take(int line) {
        if (checker_->check(line, values_, problemText_, cellFaults_)) {
            ++outcome_.goodRows;
            if (kind_ == RecordKind::Books)
                warnOfHeldTitle(line);
            if (options_.accepted)
                options_.accepted(line, values_);
            if (storing())
                store_.add(values_);
        } else {
            problem({line, problemText_});
        }
    }
    static qsizetype ColumnIndex(const QString &name) {
        const auto &columns = ImportColumns(RecordKind::Books);
        for (std::size_t c = 0; c < columns.size(); ++c) {
            if (columns[c].column == name)
                return qsizetype(c);
        }
        return 0;
    }
    // A book whose ISBN and title the library already holds: the same list imported twice makes
    // every book twice. Said, not refused: a second copy is often meant.
    void warnOfHeldTitle(int line) {
        static const qsizetype isbnAt = ColumnIndex(Schema::Book::Isbn);
        static const qsizetype titleAt = ColumnIndex(Schema::Book::Title);
        const QString &isbn = values_[isbnAt];
        const QString &title = values_[titleAt];
        const std::optional<HeldTitles::Held> held = held_.find(isbn, title);
        if (!held)
            return;
        if (outcome_.warnings.size() < kProblemsKept)
            outcome_.warnings.push_back(
                {line, QStringLiteral("ISBN %1 的《%2》馆里已有 %3 本（图书编号 %4%5）；"
                                      "如果这份名单已经导入过，再导入一次每本书就多出一本。")
                           .arg(isbn, title.trimmed())
                           .arg(held->count)
                           .arg(held->firstNumber, held->count > 1 ? QStringLiteral(" 等") : QString())});
        ++outcome_.warningCount;
    }
    static constexpr int kClassNumberColumn = -2;
    // Each field's import column (-1: a name the import does not know), worked out again only
    // when the names change: a format names every record's fields alike.
    const std::vector<int> &fieldColumns(const NamedRow &row) {
        bool same = qsizetype(row.fields.size()) == fieldNames_.size();
        for (std::size_t f = 0; same && f < row.fields.size(); ++f) {
            const QString &name = row.fields[f].first;
            same = name.constData() == fieldNames_[qsizetype(f)].constData() ||
                   name == fieldNames_[qsizetype(f)];
        }
        if (!same) {
            const auto &columns = ImportColumns(kind_);
            fieldNames_.clear();
            fieldColumns_.clear();
            for (const auto &field : row.fields) {
                int column = field.first == kClassNumberField ? kClassNumberColumn : -1;
                for (std::size_t c = 0; c < columns.size(); ++c) {
                    if (columns[c].column == field.first)
                        column = int(c);
                }
                fieldNames_ << field.first;
                fieldColumns_.push_back(column);
            }
        }
        return fieldColumns_;
    }
    // Made numbers follow the library's own, read with its keys.
    BookNumbering &numbering() {
        if (!numbering_) {
            numbering_.emplace();
            keys_.forEachLibraryKey([&](const QString &folded) { numbering_->noteLibraryNumber(folded); });
        }
        return *numbering_;
    }

    RecordKind kind_;
    ImportOptions options_;
    ImportProgress progress_;
    HeaderMap map_;
    KeySet keys_;
    HeldTitles held_;
    std::optional<RowChecker> checker_;
    std::optional<BookNumbering> numbering_;
    QStringList fieldNames_;
    std::vector<int> fieldColumns_;
    BatchInserter store_;
    ImportOutcome outcome_;
    RowValues values_;
    QStringList cellFaults_;
    bool lineBreaksSaid_ = false;
    QSet<int> spacersFilled_;
    QString problemText_;
};

}  // namespace

ImportOutcome ImportRows(const ConnectionPtr &conn, RecordKind kind, const RowSource &source,
                         const ImportOptions &options, const ImportProgress &progress) {
    if (!options.checkOnly)
        PrepareForBulkInsert(conn);
    // The library's keys are read under the write lock, so that no desk adds one meanwhile.
    std::optional<Transaction> transaction;
    if (!options.checkOnly)
        transaction.emplace(conn);
    Importer importer(conn, kind, options, progress);
    importer.outcome().records = options.recordLines;
    AddLibraryKeys(conn, kind, importer.keys());
    if (kind == RecordKind::Books)
        importer.heldTitles().read(conn);
    try {
        source(importer);
        importer.finishReading();
    } catch (const HeaderRefused &) {
        return std::move(importer.outcome());
    } catch (const Cancelled &) {
        ImportOutcome outcome = std::move(importer.outcome());
        outcome.cancelled = true;
        return outcome;
    }
    importer.finishStoring();
    ImportOutcome outcome = std::move(importer.outcome());
    if (options.checkOnly || (outcome.problemCount > 0 && !options.skipBad))
        return outcome;
    transaction->Commit();
    outcome.stored = outcome.goodRows;
    return outcome;
}

ImportOutcome ImportTable(const ConnectionPtr &conn, RecordKind kind, const Table &table,
                          const ImportOptions &givenOptions, const ImportProgress &progress) {
    ImportOptions options = givenOptions;
    options.recordLines = options.recordLines || table.records;
    return ImportRows(
        conn, kind,
        [&table](TableSink &sink) {
            for (const RowProblem &note : table.notes)
                sink.note(RowProblem(note));
            sink.header(table.headerLine, table.header);
            // The table's own problems and its rows, in the order of their lines.
            std::size_t p = 0;
            for (const Table::Row &row : table.rows) {
                while (p < table.problems.size() && table.problems[p].line < row.line)
                    sink.problem(RowProblem(table.problems[p++]));
                sink.row(Table::Row(row));
            }
            while (p < table.problems.size())
                sink.problem(RowProblem(table.problems[p++]));
        },
        options, progress);
}

std::unique_ptr<RowReader> OpenImportFile(const QString &path, RecordKind kind,
                                          const FileReadOptions &options) {
    std::unique_ptr<RowReader> reader = OpenRowReader(path, options);
    if (reader->countsRecords() && kind != RecordKind::Books)
        throw TransferError(
            QStringLiteral("文件 %1 是 MARC 书目记录，只能导入为图书（import books）。").arg(path));
    return reader;
}

ImportOutcome ImportFile(const ConnectionPtr &conn, RecordKind kind, RowReader &reader, ImportOptions options,
                         const ImportProgress &progress) {
    options.recordLines = options.recordLines || reader.countsRecords();
    return ImportRows(
        conn, kind, [&reader](TableSink &sink) { reader.read(sink); }, options, progress);
}

ImportReport ReportOfImport(const ImportOutcome &outcome, RecordKind kind, const ImportOptions &options) {
    const QString unit = outcome.records ? QStringLiteral("条记录") : QStringLiteral("行");
    const QString noun = CountedNoun(kind);
    ImportReport report;
    QStringList &lines = report.lines;
    for (const RowProblem &note : outcome.notes)
        lines << note.text;
    // The problems and the warnings in the order of their lines.
    auto lineOf = [&unit](const RowProblem &p) {
        return p.line > 0 ? QStringLiteral("第 %1 %2：%3").arg(p.line).arg(unit, p.text) : p.text;
    };
    std::size_t w = 0;
    for (const RowProblem &p : outcome.problems) {
        while (w < outcome.warnings.size() && outcome.warnings[w].line < p.line)
            lines << lineOf(outcome.warnings[w++]);
        lines << lineOf(p);
    }
    if (outcome.problemCount > qint64(outcome.problems.size()))
        lines << QStringLiteral("……还有 %1 个问题没有列出。")
                     .arg(outcome.problemCount - qint64(outcome.problems.size()));
    while (w < outcome.warnings.size())
        lines << lineOf(outcome.warnings[w++]);
    if (outcome.warningCount > qint64(outcome.warnings.size()))
        lines << QStringLiteral("……还有 %1 本馆里已有的图书没有列出。")
                     .arg(outcome.warningCount - qint64(outcome.warnings.size()));
    const qint64 bad = outcome.problemCount;
    if (outcome.headerRefused) {
        lines << QStringLiteral("标题行有问题，没有导入任何%1。").arg(KindName(kind));
    } else if (options.checkOnly) {
        if (bad > 0) {
            lines << QStringLiteral("发现 %1 个问题；%2 %3可以导入。没有写入任何内容。")
                         .arg(bad)
                         .arg(outcome.goodRows)
                         .arg(unit);
        } else {
            lines << QStringLiteral("检查通过：可以导入 %1 %2。没有写入任何内容。")
                         .arg(outcome.goodRows)
                         .arg(noun);
            report.succeeded = true;
        }
    } else if (bad > 0 && !options.skipBad) {
        lines << QStringLiteral(
                     "发现 %1 个问题，没有导入任何%2。改正后再导入，或者用 --skip-bad 只导入没有问题的%3。")
                     .arg(bad)
                     .arg(KindName(kind), outcome.records ? QStringLiteral("记录") : unit);
    } else {
        if (bad > 0)
            lines << QStringLiteral("已导入 %1 %2，跳过了上面 %3 %4。")
                         .arg(outcome.stored)
                         .arg(noun)
                         .arg(bad)
                         .arg(unit);
        else
            lines << QStringLiteral("已导入 %1 %2").arg(outcome.stored).arg(noun);
        report.succeeded = true;
    }
    return report;
}

QString ImportStoreFailure(RecordKind kind, const QString &storeDescription) {
    return QStringLiteral("没有导入任何%1：%2").arg(KindName(kind), storeDescription);
}
