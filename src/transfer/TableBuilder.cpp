#include "transfer/TableBuilder.h"

namespace {

bool AllEmpty(const QStringList &cells) {
    for (const QString &cell : cells) {
        if (!cell.isEmpty())
            return false;
    }
    return true;
}

}  // namespace

QString ColumnLetters(int column) {
    QString letters;
    for (int n = column + 1; n > 0; n = (n - 1) / 26)
        letters.prepend(QChar(u'A' + (n - 1) % 26));
    return letters;
}

void TableBuilder::addRow(int line, QStringList cells) {
    for (const QString &cell : cells) {
        if (cell.size() > kMaxCellLength)
            throw TransferError(
                QStringLiteral("第 %1 行：有一个单元格超过 %2 个字符，这不是图书或读者的资料。")
                    .arg(line)
                    .arg(kMaxCellLength));
    }
    // Blank rows, ",,,," included, are what a spreadsheet leaves between blocks: not records.
    if (AllEmpty(cells))
        return;
    if (!haveHeader_) {
        while (!cells.isEmpty() && cells.last().isEmpty())
            cells.removeLast();
        table_.header = cells;
        table_.headerLine = line;
        haveHeader_ = true;
        return;
    }
    const qsizetype width = table_.header.size();
    if (cells.size() > width) {
        qsizetype last = cells.size() - 1;
        while (last >= width && cells[last].isEmpty())
            --last;
        if (last >= width) {
            if (width_ == Width::Fixed)
                table_.problems.push_back(
                    {line,
                     QStringLiteral("这一行有 %1 列，标题行只有 %2 列。").arg(cells.size()).arg(width)});
            else
                table_.problems.push_back(
                    {line,
                     QStringLiteral("第 %1 列有内容，但这一列没有标题。").arg(ColumnLetters(int(last)))});
            return;
        }
        cells.resize(width);
    } else if (cells.size() < width) {
        if (width_ == Width::Fixed) {
            table_.problems.push_back(
                {line, QStringLiteral("这一行只有 %1 列，标题行有 %2 列。").arg(cells.size()).arg(width)});
            return;
        }
        cells.resize(width);
    }
    table_.rows.push_back({line, std::move(cells)});
}

Table TableBuilder::finish() {
    if (!haveHeader_)
        throw TransferError(QStringLiteral("文件是空的：没有标题行，也没有数据。"));
    if (table_.rows.empty() && table_.problems.empty())
        throw TransferError(QStringLiteral("文件只有标题行，没有要导入的数据。"));
    return std::move(table_);
}
