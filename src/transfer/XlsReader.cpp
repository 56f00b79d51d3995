// The first sheet of an Excel 97-2003 workbook (.xls), through libfreexl.

#include "transfer/TableBuilder.h"
#include "transfer/TableReader.h"

#include <QFile>

#include <freexl.h>

namespace {

class XlsHandle {
  public:
    explicit XlsHandle(const QString &path) {
        const int rc = freexl_open(QFile::encodeName(path).constData(), &handle_);
        if (rc != FREEXL_OK) {
            handle_ = nullptr;
            throw TransferError(
                QStringLiteral("文件不是完好的 Excel 97-2003 工作簿（.xls），读不出来（错误 %1）。").arg(rc));
        }
    }
    ~XlsHandle() {
        if (handle_)
            freexl_close(handle_);
    }
    XlsHandle(const XlsHandle &) = delete;
    XlsHandle &operator=(const XlsHandle &) = delete;
    const void *get() const { return handle_; }

  private:
    const void *handle_ = nullptr;
};

}  // namespace

Table ReadXls(const QString &path) {
    const XlsHandle xls(path);
    unsigned int password = 0;
    if (freexl_get_info(xls.get(), FREEXL_BIFF_PASSWORD, &password) == FREEXL_OK &&
        password == FREEXL_BIFF_OBFUSCATED)
        throw TransferError(QStringLiteral("这个 .xls 工作簿加了密码，请先在 Excel 里去掉密码再导入。"));
    unsigned int sheets = 0;
    if (freexl_get_info(xls.get(), FREEXL_BIFF_SHEET_COUNT, &sheets) != FREEXL_OK || sheets == 0 ||
        freexl_select_active_worksheet(xls.get(), 0) != FREEXL_OK)
        throw TransferError(QStringLiteral("这个 .xls 工作簿里没有工作表。"));
    unsigned int rows = 0;
    unsigned short columns = 0;
    if (freexl_worksheet_dimensions(xls.get(), &rows, &columns) != FREEXL_OK)
        throw TransferError(QStringLiteral("这个 .xls 工作簿的第一张工作表读不出来。"));
    TableBuilder builder(TableBuilder::Width::Sparse);
    for (unsigned int row = 0; row < rows; ++row) {
        QStringList cells;
        for (unsigned short column = 0; column < columns; ++column) {
            FreeXL_CellValue cell;
            if (freexl_get_cell_value(xls.get(), row, column, &cell) != FREEXL_OK)
                throw TransferError(QStringLiteral("第 %1 行：单元格读不出来，工作簿已损坏。").arg(row + 1));
            switch (cell.type) {
                case FREEXL_CELL_INT:
                    cells << QString::number(cell.value.int_value);
                    break;
                case FREEXL_CELL_DOUBLE:
                    cells << NumberText(cell.value.double_value);
                    break;
                case FREEXL_CELL_TEXT:
                case FREEXL_CELL_SST_TEXT:
                case FREEXL_CELL_DATE:
                case FREEXL_CELL_TIME:
                    cells << QString::fromUtf8(cell.value.text_value);
                    break;
                case FREEXL_CELL_DATETIME: {
                    // Midnight is a plain date, as a date cell shows it.
                    QString text = QString::fromUtf8(cell.value.text_value);
                    if (text.endsWith(u" 00:00:00"))
                        text.chop(9);
                    cells << text;
                    break;
                }
                default:
                    cells << QString();
            }
        }
        builder.addRow(int(row) + 1, std::move(cells));
    }
    return builder.finish();
}
