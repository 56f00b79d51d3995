#include "transfer/FileReaders.h"

#include "transfer/CsvReader.h"
#include "transfer/HandedInFile.h"
#include "transfer/MarcSniff.h"
#include "transfer/TransferError.h"
#include "transfer/XlsReader.h"
#include "transfer/XlsxReader.h"
#ifdef LIBRARY_WITH_MARC
#include "transfer/MarcReader.h"
#endif

#include <QFileInfo>

namespace {

bool IsZip(const QByteArray &bytes) {
    return bytes.startsWith("PK\x03\x04");
}

// The compound-file mark of the Excel 97-2003 format.
bool IsCompoundFile(const QByteArray &bytes) {
    return bytes.startsWith("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1");
}

}  // namespace

QString MarcNotBuiltIn(const QString &path) {
    return QStringLiteral(
               "文件 %1 是 MARC 书目记录（ISO 2709 或 MARCXML），这个版本不能读取它（没有编入 YAZ）。")
        .arg(path);
}

std::unique_ptr<RowReader> OpenRowReader(const QString &path, const FileReadOptions &options) {
    QFile file;
    OpenHandedInFile(file, path);
#ifdef LIBRARY_WITH_MARC
    if (IsMarcContent(file.peek(4096)))
        return std::make_unique<MarcReader>(file.readAll(), options.marc, options.stocked);
    if (options.marc.named())
        throw TransferError(QStringLiteral("文件 %1 不是 MARC 记录（ISO 2709 或 MARCXML）。").arg(path));
#else
    // Read as text, the records would be told as an empty file or as a quoting fault.
    if (IsMarcContent(file.peek(4096)))
        throw TransferError(MarcNotBuiltIn(path));
#endif
    const QByteArray start = file.peek(8);
    if (IsZip(start))
        return std::make_unique<XlsxReader>(path);
    if (IsCompoundFile(start))
        return std::make_unique<XlsReader>(path);
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == u"xlsx" || suffix == u"xlsm")
        throw TransferError(
            QStringLiteral("文件名是 .%1，内容却不是 Excel 工作簿（不是 zip 文件）。").arg(suffix));
    // Anything else is text; an ".xls" that some programs write as tab-separated text included.
    return std::make_unique<CsvReader>(path, options.encoding);
}
