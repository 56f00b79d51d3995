// CSV as Excel and the other spreadsheets save it: RFC 4180 quoting through libcsv, comma or tab
// separated, in UTF-8 (with or without a byte-order mark), UTF-16 with its mark, or GB18030. Read
// in pieces of whole lines, so that a file of any length takes little memory.

#include "transfer/CsvReader.h"

#include "transfer/HandedInFile.h"
#include "transfer/TableBuilder.h"
#include "transfer/TransferError.h"

#include <QBuffer>
#include <QFile>
#include <QStringDecoder>

#include <csv.h>

#include <exception>
#include <optional>

namespace {

constexpr qint64 kPiece = qint64(1) << 20;

// The first line, counting from 1, that decodes in none of the encodings; past the end when
// every line decodes.
int FirstBadLine(QByteArrayView bytes, std::initializer_list<const char *> encodingNames) {
    int line = 1;
    qsizetype start = 0;
    while (start <= bytes.size()) {
        qsizetype end = bytes.indexOf('\n', start);
        if (end < 0)
            end = bytes.size();
        bool decodes = false;
        for (const char *name : encodingNames) {
            QStringDecoder decoder(name, QStringConverter::Flag::Stateless);
            const QString decoded = decoder.decode(bytes.sliced(start, end - start));
            decodes = decodes || !decoder.hasError();
        }
        if (!decodes)
            return line;
        start = end + 1;
        ++line;
    }
    return line;
}

enum class Source { Utf8, Utf8Checked, Gb18030, Gb18030Guessed, Utf16LE, Utf16BE };

// Whether the whole of `in` from where it stands is UTF-8; `in` is left at its start again.
bool AllUtf8(QIODevice &in) {
    const qint64 start = in.pos();
    QStringDecoder decoder("UTF-8");
    bool good = true;
    while (good && !in.atEnd()) {
        const QByteArray piece = in.read(kPiece);
        if (piece.isEmpty())
            break;
        const QString decoded = decoder.decode(piece);
        good = !decoder.hasError();
    }
    if (good) {
        const QString rest = decoder.decode(QByteArrayView());
        good = !decoder.hasError();
    }
    in.seek(start);
    return good;
}

// Tab-separated when the header line holds more tabs than commas (outside quotes).
unsigned char Delimiter(const QByteArray &text) {
    int commas = 0, tabs = 0;
    bool quoted = false;
    for (const char c : text) {
        if (c == '"')
            quoted = !quoted;
        else if (!quoted && c == '\n')
            break;
        else if (!quoted && c == ',')
            ++commas;
        else if (!quoted && c == '\t')
            ++tabs;
    }
    return tabs > commas ? CSV_TAB : CSV_COMMA;
}

// Nothing is trimmed: a value is stored as it stands in the file.
int NoSpace(unsigned char) {
    return 0;
}
int LineEnd(unsigned char c) {
    return c == CSV_CR || c == CSV_LF;
}

struct CsvState {
    explicit CsvState(TableSink &sink) : builder(TableBuilder::Width::Fixed, sink) {}
    TableBuilder builder;
    QStringList cells;
    int line = 1;            // the physical line the parser is on
    int recordStart = 1;     // where the current record began
    int newlinesInside = 0;  // line breaks inside the current record's quoted cells
    std::exception_ptr failure;
};

void FieldEnd(void *data, size_t length, void *state) {
    auto &s = *static_cast<CsvState *>(state);
    if (s.failure)
        return;
    const char *bytes = static_cast<const char *>(data);
    if (length > size_t(kMaxCellLength) * 4) {
        s.failure = std::make_exception_ptr(
            TransferError(QStringLiteral("第 %1 行：有一个单元格超过 %2 个字符，这不是图书或读者的资料。")
                              .arg(s.recordStart)
                              .arg(kMaxCellLength)));
        return;
    }
    for (size_t i = 0; i < length; ++i)
        s.newlinesInside += bytes[i] == '\n';
    QString cell = QString::fromUtf8(bytes, qsizetype(length));
    if (cell.startsWith(u'\'') && CsvCellNeedsMark(QStringView(cell).mid(1)))
        cell.remove(0, 1);
    s.cells << cell;
}

// With CSV_REPALL_NL every unquoted CR and LF ends a (possibly empty) row, so lines can be
// counted: CR LF gives an end at CR and an empty one at LF.
void RowEnd(int terminator, void *state) {
    auto &s = *static_cast<CsvState *>(state);
    if (s.failure)
        return;
    if (!s.cells.isEmpty()) {
        const qsizetype width = s.cells.size();
        try {
            s.builder.addRow(s.recordStart, std::move(s.cells));
        } catch (...) {
            s.failure = std::current_exception();
        }
        s.cells.clear();
        // The next row is most likely as wide: its cells go in without growing the list.
        s.cells.reserve(width);
    }
    s.line += s.newlinesInside;
    s.newlinesInside = 0;
    if (terminator == CSV_LF)
        ++s.line;
    s.recordStart = s.line;
}

class Parser {
  public:
    Parser() {
        if (csv_init(&p_, CSV_STRICT | CSV_STRICT_FINI | CSV_REPALL_NL) != 0)
            throw TransferError(QStringLiteral("无法启动 CSV 读取。"));
    }
    ~Parser() { csv_free(&p_); }
    Parser(const Parser &) = delete;
    Parser &operator=(const Parser &) = delete;
    csv_parser *get() { return &p_; }

  private:
    csv_parser p_{};
};

// The file's text as UTF-8, piece by piece: each piece ends at a line's end (but for UTF-16,
// whose pieces end anywhere), and every piece's bytes are checked in its encoding.
class Utf8Pieces {
  public:
    // Each decoder is made in place: a moved ICU decoder (GB18030) no longer reports errors.
    Utf8Pieces(QIODevice &in, Source source) : in_(in), source_(source) {
        switch (source) {
            case Source::Gb18030:
            case Source::Gb18030Guessed:
                decoder_.emplace("GB18030", QStringConverter::Flag::Stateless);
                break;
            case Source::Utf16LE:
                decoder_.emplace("UTF-16LE");
                break;
            case Source::Utf16BE:
                decoder_.emplace("UTF-16BE");
                break;
            case Source::Utf8Checked:
                decoder_.emplace("UTF-8");
                break;
            case Source::Utf8:
                break;
        }
    }

    // False at the end of the file.
    bool next(QByteArray &utf8) {
        QByteArray raw = std::exchange(carry_, {});
        const bool utf16 = source_ == Source::Utf16LE || source_ == Source::Utf16BE;
        while (!in_.atEnd()) {
            raw += in_.read(kPiece);
            if (utf16)
                break;
            const qsizetype lastEnd = raw.lastIndexOf('\n');
            if (lastEnd >= 0) {
                carry_ = raw.mid(lastEnd + 1);
                raw.truncate(lastEnd + 1);
                break;
            }
            // One line longer than a piece: keep reading until its end (a longer cell is refused
            // as soon as libcsv hands it over, so this stays bounded by the cell limit).
            if (raw.size() > qsizetype(kMaxCellLength) * 8)
                break;
        }
        if (raw.isEmpty() && in_.atEnd()) {
            if (decoder_) {
                const QString rest = decoder_->decode(QByteArrayView());
                if (decoder_->hasError())
                    fail(QByteArray());
            }
            return false;
        }
        const int lines = int(utf16 ? 0 : raw.count('\n'));
        if (source_ == Source::Utf8) {
            utf8 = std::move(raw);
        } else {
            const QString text = decoder_->decode(raw);
            if (decoder_->hasError())
                fail(raw);
            utf8 = source_ == Source::Utf8Checked ? std::move(raw) : text.toUtf8();
        }
        linesBefore_ += lines;
        return true;
    }

  private:
    [[noreturn]] void fail(const QByteArray &piece) {
        switch (source_) {
            case Source::Gb18030:
                throw TransferError(QStringLiteral("第 %1 行：有不是 GB18030 编码的字节。")
                                        .arg(linesBefore_ + FirstBadLine(piece, {"GB18030"})));
            case Source::Utf8Checked:
                throw TransferError(QStringLiteral("第 %1 行：有不是 UTF-8 编码的字节。")
                                        .arg(linesBefore_ + FirstBadLine(piece, {"UTF-8"})));
            case Source::Gb18030Guessed: {
                int line = FirstBadLine(piece, {"UTF-8", "GB18030"});
                if (line > piece.count('\n') + 1)
                    line = FirstBadLine(piece, {"GB18030"});
                throw TransferError(
                    QStringLiteral("第 %1 行：有无法识别的字节，既不是 UTF-8 也不是 GB18030 编码的文字。")
                        .arg(linesBefore_ + line));
            }
            default:
                throw TransferError(QStringLiteral("文件以 UTF-16 的标记开头，内容却不是 UTF-16 的文字。"));
        }
    }

    QIODevice &in_;
    Source source_;
    std::optional<QStringDecoder> decoder_;
    QByteArray carry_;
    int linesBefore_ = 0;
};

// Which encoding the file is in; `in` is left just after any byte-order mark.
Source SourceOf(QIODevice &in, TextEncoding encoding) {
    const QByteArray start = in.peek(3);
    if (encoding == TextEncoding::Gb18030)
        return Source::Gb18030;
    if (start.startsWith("\xEF\xBB\xBF")) {
        in.read(3);
        return Source::Utf8Checked;
    }
    if (encoding == TextEncoding::Utf8)
        return Source::Utf8Checked;
    // Excel's "Unicode text" is UTF-16 with its mark.
    if (start.startsWith("\xFF\xFE") || start.startsWith("\xFE\xFF")) {
        in.read(2);
        return start.startsWith("\xFF\xFE") ? Source::Utf16LE : Source::Utf16BE;
    }
    if (AllUtf8(in))
        return Source::Utf8;
    // Bytes that are neither are refused before a row is read, naming the first such line.
    const qint64 textStart = in.pos();
    Utf8Pieces check(in, Source::Gb18030Guessed);
    QByteArray ignored;
    while (check.next(ignored)) {
    }
    in.seek(textStart);
    return Source::Gb18030Guessed;
}

void ReadCsvRows(QIODevice &in, TextEncoding encoding, TableSink &sink) {
    const qint64 total = in.size();
    Utf8Pieces pieces(in, SourceOf(in, encoding));
    Parser parser;
    csv_set_space_func(parser.get(), NoSpace);
    csv_set_term_func(parser.get(), LineEnd);
    CsvState state(sink);
    QByteArray text;
    bool first = true, carriageReturnsOnly = false;
    int linesBefore = 0;
    while (pieces.next(text)) {
        if (first) {
            // "CSV (Macintosh)" ends its lines with CR alone; as LF they can be counted.
            carriageReturnsOnly = !text.contains('\n');
            if (carriageReturnsOnly)
                text.replace('\r', '\n');
            csv_set_delim(parser.get(), Delimiter(text));
            first = false;
        } else if (carriageReturnsOnly) {
            text.replace('\r', '\n');
        }
        if (const qsizetype nul = text.indexOf('\0'); nul >= 0)
            throw TransferError(QStringLiteral("第 %1 行：有空字符（NUL），这不是文字文件。")
                                    .arg(linesBefore + text.left(nul).count('\n') + 1));
        linesBefore += int(text.count('\n'));
        const size_t parsed =
            csv_parse(parser.get(), text.constData(), size_t(text.size()), FieldEnd, RowEnd, &state);
        if (state.failure)
            std::rethrow_exception(state.failure);
        if (parsed != size_t(text.size()))
            throw TransferError(
                QStringLiteral("第 %1 行：引号用得不对（引号里的引号要写成两个，引号外不能有别的字符）。")
                    .arg(state.recordStart));
        sink.progress(in.pos(), total);
    }
    if (csv_fini(parser.get(), FieldEnd, RowEnd, &state) != 0)
        throw TransferError(QStringLiteral("第 %1 行：引号没有闭合，文件就结束了。").arg(state.recordStart));
    if (state.failure)
        std::rethrow_exception(state.failure);
    state.builder.finish();
}

}  // namespace

CsvReader::CsvReader(const QString &path, TextEncoding encoding)
    : SheetReader(QStringLiteral("CSV 文件"), [path, encoding](TableSink &sink) {
          QFile text;
          OpenHandedInFile(text, path);
          ReadCsvRows(text, encoding, sink);
      }) {}

Table ReadCsv(const QByteArray &bytes, TextEncoding encoding) {
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    TableCollector collector;
    ReadCsvRows(buffer, encoding, collector);
    return collector.take();
}
