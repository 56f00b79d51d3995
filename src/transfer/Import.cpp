#include "transfer/Import.h"

#include "db/Schema.h"

#include <QHash>
#include <QSet>

#include <algorithm>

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
    std::vector<RowProblem> problems;
};

HeaderMap MapHeader(RecordKind kind, const Table &table) {
    const auto &columns = ImportColumns(kind);
    HeaderMap map;
    map.sourceOf.assign(columns.size(), -1);
    const int line = table.headerLine;
    QStringList names;
    for (const ImportColumn &column : columns)
        names << column.column;
    for (int cell = 0; cell < table.header.size(); ++cell) {
        const QString label = NormalisedLabel(table.header[cell]);
        if (label.isEmpty()) {
            map.problems.push_back({line, QStringLiteral("第 %1 列没有标题。").arg(ColumnLetters(cell))});
            continue;
        }
        if (ProgramColumns(kind).contains(label, Qt::CaseInsensitive)) {
            map.problems.push_back(
                {line, QStringLiteral("列“%1”由程序自己填写，不能导入；请从文件里删掉这一列。")
                           .arg(table.header[cell])});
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
                                              .arg(table.header[cell], KindName(kind), names.join(u'、'))});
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

QString Quoted(const QString &name) {
    return u'"' + name + u'"';
}

// The values a row stores, in the order of ImportColumns plus the program's own.
using RowValues = QStringList;

class RowChecker {
  public:
    RowChecker(RecordKind kind, QSet<QString> libraryKeys, bool records)
        : kind_(kind),
          libraryKeys_(std::move(libraryKeys)),
          lineUnit_(records ? QStringLiteral("条记录") : QStringLiteral("行")) {}

    // The row's values, or a problem.
    bool check(const Table::Row &row, const HeaderMap &map, RowValues &values, QString &problem) {
        const auto &columns = ImportColumns(kind_);
        values.clear();
        QStringList missing;
        for (std::size_t c = 0; c < columns.size(); ++c) {
            const int source = map.sourceOf[c];
            // Only the empty text is missing: blanks are a value, as when typed.
            const QString value = source >= 0 ? row.cells[source] : QString();
            if (columns[c].required && value.isEmpty())
                missing << columns[c].column;
            values << value;
        }
        QStringList faults;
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
            const QString folded = FoldKey(key);
            if (libraryKeys_.contains(folded)) {
                faults << QStringLiteral("%1“%2”在图书馆里已经有了").arg(KeyColumn(kind_), key);
            } else if (const auto earlier = fileKeys_.constFind(folded); earlier != fileKeys_.cend()) {
                faults << QStringLiteral("%1“%2”与第 %3 %4重复")
                              .arg(KeyColumn(kind_), key)
                              .arg(earlier.value())
                              .arg(lineUnit_);
            } else {
                fileKeys_.insert(folded, row.line);
            }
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
    QSet<QString> libraryKeys_;
    QHash<QString, int> fileKeys_;
    QString lineUnit_;
};

QSet<QString> LibraryKeys(const ConnectionPtr &conn, RecordKind kind) {
    const Recordset rs =
        Execute(conn, QStringLiteral("SELECT %1 FROM %2").arg(Quoted(KeyColumn(kind)), TableOf(kind)));
    QSet<QString> keys;
    keys.reserve(rs.RecordCount());
    for (int row = 0; row < rs.RecordCount(); ++row)
        keys.insert(FoldKey(rs.cellText(row, 0)));
    return keys;
}

// The file keeps a statement journal for each multi-row INSERT (so that a failing row undoes only
// its statement), by default spilled to a temporary file: in memory it costs no writes. A larger
// page cache saves spilling the growing indexes mid-transaction. Both last as long as this
// connection; the server has no such settings.
void PrepareForBulkInsert(const ConnectionPtr &conn) {
    if (conn->onServer())
        return;
    Execute(conn, QStringLiteral("PRAGMA temp_store = MEMORY"));
    Execute(conn, QStringLiteral("PRAGMA cache_size = -65536"));
}

// Rows go in as multi-row INSERTs so that a large file does not pay one statement per row.
void StoreRows(const ConnectionPtr &conn, RecordKind kind, const std::vector<RowValues> &rows,
               const ImportProgress &progress) {
    QStringList columns;
    for (const ImportColumn &column : ImportColumns(kind))
        columns << Quoted(column.column);
    if (kind == RecordKind::Books)
        columns << Quoted(Schema::Book::Status);
    const QString head = QStringLiteral("INSERT INTO %1 (%2) VALUES ").arg(TableOf(kind), columns.join(u','));
    const QString marks = u'(' + QStringList(columns.size(), QStringLiteral("?")).join(u',') + u')';
    constexpr std::size_t kBatch = 200;
    QString fullStatement;
    for (std::size_t start = 0; start < rows.size(); start += kBatch) {
        const std::size_t count = std::min(kBatch, rows.size() - start);
        QString statement;
        if (count == kBatch && !fullStatement.isEmpty()) {
            statement = fullStatement;
        } else {
            statement = head + QStringList(qsizetype(count), marks).join(u',');
            if (count == kBatch)
                fullStatement = statement;
        }
        Params params;
        params.reserve(qsizetype(count) * columns.size());
        for (std::size_t r = start; r < start + count; ++r) {
            for (const QString &value : rows[r])
                params << Value(value);
        }
        Execute(conn, statement, params);
        if (progress)
            progress(qint64(start) + qint64(count), qint64(rows.size()));
    }
}

}  // namespace

ImportOutcome ImportTable(const ConnectionPtr &conn, RecordKind kind, const Table &table,
                          const ImportOptions &options, const ImportProgress &progress) {
    ImportOutcome outcome;
    const HeaderMap map = MapHeader(kind, table);
    if (!map.problems.empty()) {
        outcome.problems = map.problems;
        outcome.headerRefused = true;
        return outcome;
    }
    if (!options.checkOnly)
        PrepareForBulkInsert(conn);
    // The library's keys are read under the write lock, so that no desk adds one meanwhile.
    std::optional<Transaction> transaction;
    if (!options.checkOnly)
        transaction.emplace(conn);
    RowChecker checker(kind, LibraryKeys(conn, kind), table.records);

    std::vector<RowProblem> problems = table.problems;
    std::vector<RowValues> good;
    good.reserve(table.rows.size());
    RowValues values;
    QString problem;
    for (const Table::Row &row : table.rows) {
        if (checker.check(row, map, values, problem))
            good.push_back(values);
        else
            problems.push_back({row.line, problem});
    }
    std::stable_sort(problems.begin(), problems.end(),
                     [](const RowProblem &a, const RowProblem &b) { return a.line < b.line; });
    outcome.problems = std::move(problems);
    outcome.goodRows = int(good.size());
    if (options.checkOnly || (!outcome.problems.empty() && !options.skipBad))
        return outcome;
    StoreRows(conn, kind, good, progress);
    transaction->Commit();
    outcome.stored = int(good.size());
    return outcome;
}
