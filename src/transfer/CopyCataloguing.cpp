/*
 * Carries a list of ISBNs through to stored books. FetchRequestOf splits each entry; FetchBooks
 * asks the targets in turn and has MapFetchedRecord read each record that comes back;
 * StoreFetchedBooks then replays the results to ImportRows as if they were rows of a file.
 * Failures travel as text in `line`, so an ISBN that was not found still has its entry and is
 * reported at its own place.
 */
#include "transfer/CopyCataloguing.h"

#include "db/Schema.h"
#include "transfer/MarcReader.h"
#include "transfer/Records.h"
#include "transfer/Stocktake.h"
#include "transfer/TransferError.h"

#include <QHash>

namespace {

bool HasNonAscii(const QByteArray &bytes) {
    return std::any_of(bytes.cbegin(), bytes.cend(), [](char c) { return (c & 0x80) != 0; });
}

// Automatic has no name and gives an empty text. The note below does not meet that case, since it
// is written when a declared set was overruled, and Automatic is not overruled.
QString CharsetName(MarcCharset charset) {
    switch (charset) {
        case MarcCharset::Utf8:
            return QStringLiteral("UTF-8");
        case MarcCharset::Gb18030:
            return QStringLiteral("GBK");
        case MarcCharset::Marc8:
            return QStringLiteral("MARC-8");
        case MarcCharset::Automatic:
            break;
    }
    return {};
}

}  // namespace

FetchRequest FetchRequestOf(const QString &text, int line) {
    // Splits at the first equals sign, so any later one belongs to the number. "ISBN=" with
    // nothing after it is the same as no number.
    const qsizetype equals = text.indexOf(u'=');
    if (equals < 0)
        return {line, text.trimmed(), {}};
    return {line, text.left(equals).trimmed(), text.mid(equals + 1).trimmed()};
}

QStringList FetchListLines(const QByteArray &bytes) {
    QStringList lines;
    for (const QString &line : ScanText(bytes).split(u'\n')) {
        if (!line.trimmed().isEmpty())
            lines << line.trimmed();
    }
    return lines;
}

namespace {

// The first record of a reader's, or the problem that kept it out.
class FirstRecord : public TableSink {
  public:
    std::optional<NamedRow> found;
    QString problemText;

    void header(int, const QStringList &) override {}
    void row(Table::Row &&) override {}
    void record(NamedRow &&named) override {
        if (!found && problemText.isEmpty())
            found = std::move(named);
    }
    void problem(RowProblem &&problem) override {
        if (!found && problemText.isEmpty())
            problemText = problem.text;
    }
    void note(RowProblem &&) override {}
};

// A missing field and an empty one look the same to the caller, which is what the title and ISBN
// checks need.
QString FieldOf(const NamedRow &row, const QString &name) {
    for (const auto &[field, value] : row.fields) {
        if (field == name)
            return value;
    }
    return {};
}

// Replaces the first field of that name, or adds one at the end, so no second field of the same
// name is created.
void SetField(NamedRow &row, const QString &name, const QString &value) {
    for (auto &[field, old] : row.fields) {
        if (field == name) {
            old = value;
            return;
        }
    }
    row.fields.emplace_back(name, value);
}

}  // namespace

std::optional<NamedRow> MapFetchedRecord(const QByteArray &record, MarcCharset declared, const QDate &stocked,
                                         QString &why, QString &note) {
    MarcOptions options;
    options.charset = declared;
    // Bytes that are not UTF-8 are not UTF-8 whatever the target says; bytes that are, with
    // letters beyond ASCII, are hardly ever anything else.
    const bool utf8 = QByteArrayView(record).isValidUtf8();
    // Two contradictions are acted on: declared UTF-8 with bytes that are not, which leaves the
    // choice to the reader, and another set declared for bytes that are valid UTF-8 with non-ASCII
    // letters, which are read as UTF-8. Pure ASCII proves nothing either way, so the declared set
    // stands.
    if (declared == MarcCharset::Utf8 && !utf8)
        options.charset = MarcCharset::Automatic;
    else if (declared != MarcCharset::Automatic && declared != MarcCharset::Utf8 && utf8 &&
             HasNonAscii(record))
        options.charset = MarcCharset::Utf8;
    if (options.charset != declared)
        note = QStringLiteral("目标说记录是 %1 编码的，其实不是，按记录本身读了").arg(CharsetName(declared));
    if (!IsMarcContent(record)) {
        why = QStringLiteral("送来的不是 MARC 记录");
        return std::nullopt;
    }
    // A TransferError becomes the reason for this one record, so FetchBooks can go on to the next
    // target; exceptions of other types pass through.
    try {
        MarcReader reader(record, options, stocked);
        FirstRecord first;
        reader.read(first);
        if (!first.found) {
            why = first.problemText;
            return std::nullopt;
        }
        if (FieldOf(*first.found, Schema::Book::Title).isEmpty()) {
            why = QStringLiteral("记录里没有书名");
            return std::nullopt;
        }
        return first.found;
    } catch (const TransferError &e) {
        why = e.message();
        return std::nullopt;
    }
}

std::vector<FetchedBook> FetchBooks(RecordFetcher &fetcher, const std::vector<FetchRequest> &requests,
                                    const QDate &stocked,
                                    const std::function<void(const FetchedBook &)> &each) {
    std::vector<FetchedBook> books;
    books.reserve(requests.size());
    // Holds positions in `books`. `said` grows in step with `books`, one entry per request
    // including invalid ISBNs, so the same position serves for both.
    QHash<QString, std::size_t> asked;  // an ISBN's digits → the first of its books
    std::vector<QString> said;          // each book's line without its ISBN
    for (const FetchRequest &request : requests) {
        FetchedBook fetched;
        fetched.request = request;
        const QString digits = IsbnDigits(request.isbn);
        if (digits.isEmpty()) {
            fetched.line = QStringLiteral("“%1”不是有效的 ISBN").arg(request.isbn);
        } else if (const auto earlier = asked.constFind(digits); earlier != asked.cend()) {
            const FetchedBook &first = books[*earlier];
            // A repeat takes over the earlier answer, failure included, but keeps its own request.
            // Two copies scanned from one title thus give two books, each with its own number if
            // one was given.
            fetched.row = first.row;
            fetched.target = first.target;
            fetched.line = said[*earlier];
        } else {
            QStringList tried;
            // Ends at the first record that maps. A record that arrives but cannot be used counts
            // as a miss: its reason joins `tried` and the next target is asked.
            for (std::size_t t = 0; t < fetcher.targets().size() && !fetched.row; ++t) {
                const FetchTarget &target = fetcher.targets()[t];
                const TargetAnswer answer = fetcher.ask(t, digits);
                QString why, note;
                switch (answer.kind) {
                    case TargetAnswer::Kind::Record:
                        fetched.row = MapFetchedRecord(answer.record, target.charset, stocked, why, note);
                        if (fetched.row) {
                            fetched.target = target.text;
                            fetched.line = QStringLiteral("%1，来自 %2")
                                               .arg(FieldOf(*fetched.row, Schema::Book::Title), target.text);
                            if (!note.isEmpty())
                                fetched.line += QStringLiteral("（%1）").arg(note);
                        } else {
                            tried << QStringLiteral("%1：%2").arg(target.text, why);
                        }
                        break;
                    case TargetAnswer::Kind::NotFound:
                        tried << QStringLiteral("%1：没有这本书").arg(target.text);
                        break;
                    case TargetAnswer::Kind::Diagnostic:
                    case TargetAnswer::Kind::Failure:
                        tried << QStringLiteral("%1：%2").arg(target.text, answer.text);
                        break;
                }
            }
            if (!fetched.row)
                fetched.line = QStringLiteral("没有找到（%1）").arg(tried.join(QStringLiteral("；")));
            // The position this book is about to take, as it is appended below. Failures are
            // entered too, so the targets are not asked again for the same digits.
            asked.insert(digits, books.size());
        }
        // Saved before the ISBN is put in front, so that a repeat can add the prefix with its own
        // spelling and not carry two.
        said.push_back(fetched.line);
        fetched.line = QStringLiteral("ISBN %1：%2").arg(request.isbn, fetched.line);
        books.push_back(std::move(fetched));
        if (each)
            each(books.back());
    }
    return books;
}

ImportOutcome StoreFetchedBooks(const ConnectionPtr &conn, const std::vector<FetchedBook> &books,
                                const ImportOptions &givenOptions) {
    ImportOptions options = givenOptions;
    // Set whatever the caller gave; the change is made on a copy of the options.
    options.recordLines = true;
    const RowSource source = [&](TableSink &sink) {
        for (const FetchedBook &fetched : books) {
            if (!fetched.row) {
                // The problem goes to the sink in list order along with the records, so the import
                // sees each request once.
                sink.problem({fetched.request.line, fetched.line});
                continue;
            }
            // A copy, because `books` is const and the line, ISBN and number may change. The line
            // becomes the place in the request list, matching the one that problems use.
            NamedRow row = *fetched.row;
            row.line = fetched.request.line;
            // The two fields are treated differently: the record's own ISBN wins over the one
            // asked for, while a number given by the operator replaces any the record has.
            if (FieldOf(row, Schema::Book::Isbn).isEmpty())
                SetField(row, Schema::Book::Isbn, fetched.request.isbn);
            if (!fetched.request.number.isEmpty())
                SetField(row, Schema::Book::Number, fetched.request.number);
            sink.record(std::move(row));
        }
    };
    return ImportRows(conn, RecordKind::Books, source, options);
}
