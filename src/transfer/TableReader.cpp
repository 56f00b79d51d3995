/*
 * Checks a file handed in, picks its format from its first bytes and returns a source that reads
 * its rows into a sink. The checks throw during the call itself; the reading is wrapped in a
 * function given to ReadAhead, which works from the path because the QFile used for the checks is
 * gone by then. The remaining functions settle how single values look as text: numbers, Excel's
 * day numbers, and CSV cells that need an apostrophe.
 */
#include "transfer/TableReader.h"

#include "platform/FileKinds.h"
#include "transfer/FileErrors.h"
#include "transfer/ReadAhead.h"
#include "transfer/RowReaders.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTime>

#include <cerrno>
#include <cmath>

namespace {

// This is the mark of a zip's first file entry; an archive without entries begins differently and
// is not recognised.
bool IsZip(const QByteArray &bytes) {
    return bytes.startsWith("PK\x03\x04");
}

// The compound-file mark of the Excel 97-2003 format.
bool IsCompoundFile(const QByteArray &bytes) {
    return bytes.startsWith("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1");
}

}  // namespace

void OpenHandedInFile(QFile &file, const QString &path) {
    const QString shown = QDir::toNativeSeparators(path);
    const QFileInfo info(path);
    // exists() follows links, so a link whose target is gone lands here too and gets its own
    // message.
    if (!info.exists())
        throw TransferError(info.isSymLink()
                                ? QStringLiteral("文件 %1 是一个链接，指向的文件不存在。").arg(shown)
                                : QStringLiteral("找不到文件 %1。").arg(shown));
    // Asked before the open, because opening something like a named pipe can wait for its other
    // end.
    if (const std::optional<QString> kind = platform::SpecialFileKind(path))
        throw TransferError(QStringLiteral("%1 是一个%2，不是可以读入的文件。").arg(shown, *kind));
    if (!platform::OpenRegularFileForReading(file, path)) {
        // Saved at once, since the calls that build the message may change errno. It is used when
        // QFile itself recorded no error.
        const int error = errno;
        throw TransferError(QStringLiteral("文件 %1 打不开（%2）。")
                                .arg(shown, file.error() != QFileDevice::NoError
                                                ? FileErrorText(file.error(), file.errorString())
                                                : ErrnoText(error)));
    }
    if (file.size() > kMaxFileBytes)
        throw TransferError(QStringLiteral("文件 %1 有 %2 MB，超过了 %3 MB 的上限。")
                                .arg(QDir::toNativeSeparators(path))
                                .arg(file.size() >> 20)
                                .arg(kMaxFileBytes >> 20));
}

RowSource TableFileSource(const QString &path, TextEncoding encoding) {
    QFile file;
    OpenHandedInFile(file, path);
    // peek leaves the position alone, and eight bytes cover the longer of the two marks. A shorter
    // file yields fewer bytes.
    const QByteArray start = file.peek(8);
    if (IsZip(start))
        return ReadAhead([path](TableSink &sink) { ReadXlsxRows(path, QByteArray(), sink); });
    if (IsCompoundFile(start))
        return ReadAhead([path](TableSink &sink) { ReadXlsRows(path, QByteArray(), sink); });
    // Reached only when neither mark was found; without this test such a workbook would be read as
    // text.
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == u"xlsx" || suffix == u"xlsm")
        throw TransferError(
            QStringLiteral("文件名是 .%1，内容却不是 Excel 工作簿（不是 zip 文件）。").arg(suffix));
    // Anything else is text; an ".xls" that some programs write as tab-separated text included.
    return ReadAhead([path, encoding](TableSink &sink) {
        QFile text(path);
        if (!text.open(QIODevice::ReadOnly))
            throw TransferError(QStringLiteral("文件 %1 打不开（%2）。")
                                    .arg(path, FileErrorText(text.error(), text.errorString())));
        ReadCsvRows(text, encoding, sink);
    });
}

Table ReadTableFile(const QString &path, TextEncoding encoding) {
    return CollectTable(TableFileSource(path, encoding));
}

bool CsvCellNeedsMark(QStringView cell) {
    qsizetype i = 0;
    while (i < cell.size() && cell[i] == u'\'')
        ++i;
    // An empty cell or one of apostrophes only needs no mark: '=1 needs one, '' and 'a do not.
    if (i == cell.size())
        return false;
    const QChar c = cell[i];
    return c == u'=' || c == u'+' || c == u'-' || c == u'@' || c == u'\t' || c == u'\r';
}

QString NumberText(double value) {
    if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 1e18)
        return QString::number(value, 'f', 0);
    // Fifteen significant digits hide the noise of binary fractions: 0.1 + 0.2 prints as 0.3.
    return QString::number(value, 'g', 15);
}

QString SerialDateText(double serial, bool base1904) {
    // Excel's own range of dates.
    if (!std::isfinite(serial) || serial < 0 || serial >= 2958466)
        return NumberText(serial);
    const double wholeDays = std::floor(serial);
    int seconds = int(std::lround((serial - wholeDays) * 86400.0));
    qint64 days = qint64(wholeDays);
    // Rounding can reach a full day: 1.999999 leaves 86399.91 seconds, which round to 86400 and
    // become midnight of day 2.
    if (seconds >= 86400) {
        seconds -= 86400;
        ++days;
    }
    // Serial 1 is 1900-01-01, counted from 1899-12-31. From 61 on the base is a day earlier to
    // make up for the day that never was, so 61 is 1900-03-01.
    QDate date;
    if (base1904)
        date = QDate(1904, 1, 1).addDays(days);
    else if (days < 60)  // before the 29 February 1900 that Excel counts but that never was
        date = QDate(1899, 12, 31).addDays(days);
    else if (days == 60)
        date = QDate(1900, 2, 28);
    else
        date = QDate(1899, 12, 30).addDays(days);
    QString text = date.toString(QStringLiteral("yyyy-MM-dd"));
    if (seconds != 0)
        text += u' ' + QTime(0, 0).addSecs(seconds).toString(QStringLiteral("HH:mm:ss"));
    return text;
}
