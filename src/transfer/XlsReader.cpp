// The first sheet of an Excel 97-2003 workbook (.xls): libolecf opens the compound file, our BIFF8
// reader takes the cells from its "Workbook" stream, formulas' computed values and number formats
// included.

#include "transfer/XlsReader.h"

#include "transfer/Biff8.h"
#include "transfer/HandedInFile.h"
#include "transfer/TableBuilder.h"
#include "transfer/TransferError.h"

#include <QDir>
#include <QFile>
#include <QTemporaryFile>

#ifdef LIBRARY_WITH_OLECF
#include <libolecf.h>
#endif

#include <algorithm>
#include <cstdint>
#include <memory>
#include <set>
#include <string>

namespace {

#ifdef LIBRARY_WITH_OLECF
// Shared by the libolecf steps below, so the operator reads the same text whichever of them fails.
const QString kNotXls = QStringLiteral("文件不是完好的 Excel 97-2003 工作簿（.xls），读不出来。");

// libolecf tells a failure in an error object (in English): freed unread, the operator is told
// in our own words.
class OlecfError {
  public:
    OlecfError() = default;
    ~OlecfError() {
        if (error_)
            libolecf_error_free(&error_);
    }
    // Two copies would free the same error object.
    OlecfError(const OlecfError &) = delete;
    OlecfError &operator=(const OlecfError &) = delete;
    // Frees the error of the previous call before lending the address, so one object can serve
    // many libolecf calls in turn without leaking.
    libolecf_error_t **operator&() {
        if (error_)
            libolecf_error_free(&error_);
        return &error_;
    }

  private:
    libolecf_error_t *error_ = nullptr;
};

struct FreeItem {
    void operator()(libolecf_item_t *item) const { libolecf_item_free(&item, nullptr); }
};
using Item = std::unique_ptr<libolecf_item_t, FreeItem>;

// Also runs for a file that was initialized but could not be opened, so the result of the close is
// ignored; the free must follow either way.
struct CloseFile {
    void operator()(libolecf_file_t *file) const {
        libolecf_file_close(file, nullptr);
        libolecf_file_free(&file, nullptr);
    }
};

int Open(libolecf_file_t *file, const QString &path, libolecf_error_t **error) {
#ifdef LIBOLECF_HAVE_WIDE_CHARACTER_TYPE
    // Windows: the wide-character API, whatever the code page lacks; libolecf takes no '/'.
    const std::wstring name = QDir::toNativeSeparators(path).toStdWString();
    return libolecf_file_open_wide(file, name.c_str(), LIBOLECF_OPEN_READ, error);
#else
    return libolecf_file_open(file, QFile::encodeName(path).constData(), LIBOLECF_OPEN_READ, error);
#endif
}

QByteArray WorkbookStream(const QString &path) {
    OlecfError error;
    libolecf_file_t *opened = nullptr;
    if (libolecf_file_initialize(&opened, &error) != 1)
        throw TransferError(kNotXls);
    // Declared before the items, so that they are freed before the file is closed, whichever throw
    // or return ends the function.
    std::unique_ptr<libolecf_file_t, CloseFile> file(opened);
    libolecf_item_t *found = nullptr;
    if (Open(file.get(), path, &error) != 1 || libolecf_file_get_root_item(file.get(), &found, &error) != 1)
        throw TransferError(kNotXls);
    const Item root(found);
    int count = 0;
    if (libolecf_item_get_number_of_sub_items(root.get(), &count, &error) != 1)
        throw TransferError(kNotXls);
    // Some writers spell the stream's name in capitals.
    auto child = [&](const char *name) -> Item {
        // Looks only at the root's direct children. An entry that cannot be opened or named is
        // passed over, and the search goes on.
        for (int i = 0; i < count; ++i) {
            libolecf_item_t *item = nullptr;
            if (libolecf_item_get_sub_item(root.get(), i, &item, &error) != 1)
                continue;
            // Owned before its name is read, so an entry that does not match is freed at the end
            // of its turn.
            Item held(item);
            std::uint8_t text[64] = {};
            if (libolecf_item_get_utf8_name(item, text, sizeof text, &error) == 1 &&
                QByteArrayView(reinterpret_cast<const char *>(text)).compare(name, Qt::CaseInsensitive) == 0)
                return held;
        }
        return nullptr;
    };
    const Item stream = child("Workbook");
    if (!stream) {
        // Asked only when there is no "Workbook" stream; a file holding both is read from
        // "Workbook".
        if (child("Book"))
            throw TransferError(QStringLiteral(
                "这个 .xls 工作簿是 Excel 95 以前的旧格式；请在 Excel 或 WPS 里另存为 .xlsx 再导入。"));
        throw TransferError(QStringLiteral("这个 .xls 文件里没有工作簿（可能是别的 Office 文件）。"));
    }
    std::uint32_t size = 0;
    // The size comes from the file, so it is checked before that much memory is allocated.
    if (libolecf_item_get_size(stream.get(), &size, &error) != 1 || qint64(size) > kMaxFileBytes)
        throw TransferError(kNotXls);
    QByteArray data(qsizetype(size), Qt::Uninitialized);
    // Reads 1 MiB at a time: 2.5 MiB takes pieces of 1, 1 and 0.5. The size limit above also keeps
    // the counter from wrapping around.
    constexpr std::uint32_t kPiece = 1 << 20;
    for (std::uint32_t at = 0; at < size; at += kPiece) {
        const std::uint32_t piece = std::min(kPiece, size - at);
        // A short read counts as a failure, so no uninitialized byte of the buffer is ever
        // returned.
        if (libolecf_stream_read_buffer(stream.get(), reinterpret_cast<std::uint8_t *>(data.data() + at),
                                        piece, &error) != ssize_t(piece))
            throw TransferError(kNotXls);
    }
    return data;
}

#else
// Stands in for the real function in a build without libolecf: the callers stay the same and the
// operator gets a message when reading starts.
QByteArray WorkbookStream(const QString &) {
    throw TransferError(QStringLiteral(
        "这个版本的 library-admin 读不了 Excel 97-2003 工作簿（.xls），请在 Excel 里另存为 .xlsx 再导入。"));
}
#endif

void ReadXlsRows(const QString &path, TableSink &sink) {
    std::set<quint16> hiddenRows;
    const BiffCells cells = ReadBiff8FirstSheet(WorkbookStream(path), &hiddenRows);
    TableBuilder builder(TableBuilder::Width::Sparse, sink);
    const qint64 total = qint64(cells.size());
    qint64 done = 0;
    for (auto it = cells.begin(); it != cells.end();) {
        // The key holds the row above its lower 16 bits and the column within them, both from
        // zero: 0x00020003 is cell D3. Walking in key order brings a row's cells together, left to
        // right.
        const quint32 row = it->first >> 16;
        QStringList texts;
        QString fault;
        for (; it != cells.end() && it->first >> 16 == row; ++it, ++done) {
            const int column = int(it->first & 0xFFFF);
            // Fills the columns the sheet left out: with cells in A and D only, B and C become
            // empty texts.
            while (texts.size() < column)
                texts << QString();
            texts << it->second.text;
            // Only the first error cell of a row is named, as the builder takes one fault for each
            // row.
            if (it->second.error && fault.isEmpty())
                fault = ErrorCellFault(column, int(row) + 1, it->second.text);
        }
        // The builder counts rows from 1, the set of hidden rows is asked with the row counted
        // from 0.
        builder.addRow(int(row) + 1, std::move(texts), fault, hiddenRows.contains(quint16(row)));
        sink.progress(done, total);
    }
    // Reached with no cells too, and then throws because no header was found.
    builder.finish();
}

}  // namespace

XlsReader::XlsReader(const QString &path)
    : SheetReader(QStringLiteral("Excel 97-2003 工作簿（.xls）"),
                  [path](TableSink &sink) { ReadXlsRows(path, sink); }) {}

Table ReadXls(const QByteArray &bytes) {
    // libolecf reads files alone.
    QTemporaryFile file;
    // libolecf opens the file by its name, so the bytes must have left QFile's buffer first; the
    // write count and flush catch a full disk.
    if (!file.open() || file.write(bytes) != bytes.size() || !file.flush())
        throw TransferError(QStringLiteral("临时文件写不下去。"));
    TableCollector collector;
    // The temporary file is deleted when `file` goes out of scope, so the whole read has to finish
    // within this function.
    ReadXlsRows(file.fileName(), collector);
    return collector.take();
}
