// CSV as Excel and the other spreadsheets save it: RFC 4180 quoting through libcsv, comma or tab
// separated, in UTF-8 (with or without a byte-order mark), UTF-16 with its mark, or GB18030.

#include "transfer/TableBuilder.h"
#include "transfer/TableReader.h"

#include <QStringDecoder>

#include <csv.h>

#include <exception>

namespace {

// The first line, counting from 1, that decodes in none of the encodings.
int FirstBadLine(const QByteArray &bytes, std::initializer_list<const char *> encodingNames) {
    int line = 1;
    qsizetype start = 0;
    while (start <= bytes.size()) {
        qsizetype end = bytes.indexOf('\n', start);
        if (end < 0)
            end = bytes.size();
        bool decodes = false;
        for (const char *name : encodingNames) {
            QStringDecoder decoder(name, QStringConverter::Flag::Stateless);
            const QString decoded = decoder.decode(QByteArrayView(bytes).sliced(start, end - start));
            decodes = decodes || !decoder.hasError();
        }
        if (!decodes)
            return line;
        start = end + 1;
        ++line;
    }
    return line;
}

bool DecodesAs(const QByteArray &bytes, const char *encodingName, QString *text) {
    QStringDecoder decoder(encodingName, QStringConverter::Flag::Stateless);
    QString decoded = decoder.decode(bytes);
    if (decoder.hasError())
        return false;
    if (text)
        *text = std::move(decoded);
    return true;
}

// The file's text as UTF-8 without a byte-order mark.
QByteArray ToUtf8(const QByteArray &bytes, TextEncoding encoding) {
    const QByteArray utf8Mark("\xEF\xBB\xBF");
    if (encoding == TextEncoding::Gb18030) {
        QString text;
        if (!DecodesAs(bytes, "GB18030", &text))
            throw TransferError(QStringLiteral("第 %1 行：有不是 GB18030 编码的字节。")
                                    .arg(FirstBadLine(bytes, {"GB18030"})));
        return text.toUtf8();
    }
    if (bytes.startsWith(utf8Mark) || encoding == TextEncoding::Utf8) {
        QByteArray body = bytes.startsWith(utf8Mark) ? bytes.mid(3) : bytes;
        if (!DecodesAs(body, "UTF-8", nullptr))
            throw TransferError(
                QStringLiteral("第 %1 行：有不是 UTF-8 编码的字节。").arg(FirstBadLine(body, {"UTF-8"})));
        return body;
    }
    // Excel's "Unicode text" is UTF-16 with its mark.
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        QString text;
        const char *name = bytes.startsWith("\xFF\xFE") ? "UTF-16LE" : "UTF-16BE";
        if (!DecodesAs(bytes.mid(2), name, &text))
            throw TransferError(QStringLiteral("文件以 UTF-16 的标记开头，内容却不是 UTF-16 的文字。"));
        return text.toUtf8();
    }
    if (DecodesAs(bytes, "UTF-8", nullptr))
        return bytes;
    QString text;
    if (DecodesAs(bytes, "GB18030", &text))
        return text.toUtf8();
    throw TransferError(QStringLiteral("第 %1 行：有无法识别的字节，既不是 UTF-8 也不是 GB18030 编码的文字。")
                            .arg(FirstBadLine(bytes, {"UTF-8", "GB18030"})));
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
    TableBuilder builder{TableBuilder::Width::Fixed};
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
        try {
            s.builder.addRow(s.recordStart, std::move(s.cells));
        } catch (...) {
            s.failure = std::current_exception();
        }
        s.cells.clear();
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

}  // namespace

Table ReadCsv(const QByteArray &bytes, TextEncoding encoding) {
    QByteArray text = ToUtf8(bytes, encoding);
    // "CSV (Macintosh)" ends its lines with CR alone; as LF they can be counted.
    if (!text.contains('\n'))
        text.replace('\r', '\n');
    if (const qsizetype nul = text.indexOf('\0'); nul >= 0)
        throw TransferError(QStringLiteral("第 %1 行：有空字符（NUL），这不是文字文件。")
                                .arg(text.left(nul).count('\n') + 1));

    Parser parser;
    csv_set_delim(parser.get(), Delimiter(text));
    csv_set_space_func(parser.get(), NoSpace);
    csv_set_term_func(parser.get(), LineEnd);
    CsvState state;
    const size_t parsed =
        csv_parse(parser.get(), text.constData(), size_t(text.size()), FieldEnd, RowEnd, &state);
    if (state.failure)
        std::rethrow_exception(state.failure);
    if (parsed != size_t(text.size()))
        throw TransferError(
            QStringLiteral("第 %1 行：引号用得不对（引号里的引号要写成两个，引号外不能有别的字符）。")
                .arg(state.recordStart));
    if (csv_fini(parser.get(), FieldEnd, RowEnd, &state) != 0)
        throw TransferError(QStringLiteral("第 %1 行：引号没有闭合，文件就结束了。").arg(state.recordStart));
    if (state.failure)
        std::rethrow_exception(state.failure);
    return state.builder.finish();
}
