// The first sheet of an Excel 97-2003 workbook (.xls): libgsf opens the compound file, our BIFF8
// reader takes the cells from its "Workbook" stream, formulas' computed values and number formats
// included.

#include "transfer/XlsReader.h"

#include "transfer/Biff8.h"
#include "transfer/HandedInFile.h"
#include "transfer/TableBuilder.h"
#include "transfer/TransferError.h"

#include <QFile>

#ifdef LIBRARY_WITH_GSF
#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-input-stdio.h>
#include <gsf/gsf-input.h>
#endif

#include <iterator>
#include <memory>

namespace {

#ifdef LIBRARY_WITH_GSF
struct Unref {
    void operator()(void *object) const { g_object_unref(object); }
};
template <typename T>
using GsfPtr = std::unique_ptr<T, Unref>;

const QString kNotXls = QStringLiteral("文件不是完好的 Excel 97-2003 工作簿（.xls），读不出来。");

// libgsf warns of a damaged compound file on standard error, in English (under its own log
// domains and the default one); while it reads, the warnings are dropped: the operator is told
// in our own words instead.
class QuietLibgsf {
  public:
    QuietLibgsf() {
        for (std::size_t i = 0; i < std::size(kDomains); ++i)
            handlers_[i] = g_log_set_handler(
                kDomains[i], GLogLevelFlags(G_LOG_LEVEL_MASK | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION),
                [](const gchar *, GLogLevelFlags, const gchar *, gpointer) {}, nullptr);
    }
    ~QuietLibgsf() {
        for (std::size_t i = 0; i < std::size(kDomains); ++i)
            g_log_remove_handler(kDomains[i], handlers_[i]);
    }
    QuietLibgsf(const QuietLibgsf &) = delete;
    QuietLibgsf &operator=(const QuietLibgsf &) = delete;

  private:
    static constexpr const char *kDomains[] = {nullptr, "libgsf", "libgsf:msole"};
    guint handlers_[std::size(kDomains)] = {};
};

QByteArray WorkbookStream(const QString &path, const QByteArray &bytes) {
    const QuietLibgsf quiet;
    GError *error = nullptr;
    GsfPtr<GsfInput> input(
        path.isEmpty()
            ? gsf_input_memory_new(reinterpret_cast<const guint8 *>(bytes.constData()), bytes.size(), FALSE)
            : gsf_input_stdio_new(QFile::encodeName(path).constData(), &error));
    if (error)
        g_error_free(std::exchange(error, nullptr));
    if (!input)
        throw TransferError(kNotXls);
    GsfPtr<GsfInfile> compound(gsf_infile_msole_new(input.get(), &error));
    if (error)
        g_error_free(std::exchange(error, nullptr));
    if (!compound)
        throw TransferError(kNotXls);
    // Some writers spell the stream's name in capitals.
    auto child = [&](const char *name) -> GsfInput * {
        for (int i = 0; i < gsf_infile_num_children(compound.get()); ++i) {
            const char *found = gsf_infile_name_by_index(compound.get(), i);
            if (found && QByteArrayView(found).compare(name, Qt::CaseInsensitive) == 0)
                return gsf_infile_child_by_index(compound.get(), i);
        }
        return nullptr;
    };
    GsfPtr<GsfInput> stream(child("Workbook"));
    if (!stream) {
        if (GsfPtr<GsfInput> old(child("Book")); old)
            throw TransferError(QStringLiteral(
                "这个 .xls 工作簿是 Excel 95 以前的旧格式；请在 Excel 或 WPS 里另存为 .xlsx 再导入。"));
        throw TransferError(QStringLiteral("这个 .xls 文件里没有工作簿（可能是别的 Office 文件）。"));
    }
    const gsf_off_t size = gsf_input_size(stream.get());
    if (size < 0 || size > kMaxFileBytes)
        throw TransferError(kNotXls);
    QByteArray data(qsizetype(size), Qt::Uninitialized);
    constexpr gsf_off_t kPiece = 1 << 20;
    for (gsf_off_t at = 0; at < size; at += kPiece) {
        const gsf_off_t count = std::min(kPiece, size - at);
        if (!gsf_input_read(stream.get(), size_t(count), reinterpret_cast<guint8 *>(data.data() + at)))
            throw TransferError(kNotXls);
    }
    return data;
}

#else
QByteArray WorkbookStream(const QString &, const QByteArray &) {
    throw TransferError(QStringLiteral(
        "这个版本的 library-admin 读不了 Excel 97-2003 工作簿（.xls），请在 Excel 里另存为 .xlsx 再导入。"));
}
#endif

void ReadXlsRows(const QString &path, const QByteArray &bytes, TableSink &sink) {
    std::set<quint16> hiddenRows;
    const BiffCells cells = ReadBiff8FirstSheet(WorkbookStream(path, bytes), &hiddenRows);
    TableBuilder builder(TableBuilder::Width::Sparse, sink);
    const qint64 total = qint64(cells.size());
    qint64 done = 0;
    for (auto it = cells.begin(); it != cells.end();) {
        const quint32 row = it->first >> 16;
        QStringList texts;
        QString fault;
        for (; it != cells.end() && it->first >> 16 == row; ++it, ++done) {
            const int column = int(it->first & 0xFFFF);
            while (texts.size() < column)
                texts << QString();
            texts << it->second.text;
            if (it->second.error && fault.isEmpty())
                fault = ErrorCellFault(column, int(row) + 1, it->second.text);
        }
        builder.addRow(int(row) + 1, std::move(texts), fault, hiddenRows.contains(quint16(row)));
        sink.progress(done, total);
    }
    builder.finish();
}

}  // namespace

XlsReader::XlsReader(const QString &path)
    : SheetReader(QStringLiteral("Excel 97-2003 工作簿（.xls）"),
                  [path](TableSink &sink) { ReadXlsRows(path, QByteArray(), sink); }) {}

Table ReadXls(const QByteArray &bytes) {
    TableCollector collector;
    ReadXlsRows(QString(), bytes, collector);
    return collector.take();
}
