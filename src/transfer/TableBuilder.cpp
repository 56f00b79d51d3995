#include "transfer/TableBuilder.h"

#include "transfer/CellTexts.h"
#include "transfer/TransferError.h"

namespace {

// A register's title ("2024级高一新生借书证登记表") and a subtitle or two may stand above its header.
constexpr int kMostTitleRows = 3;

bool AllEmpty(const QStringList &cells) {
    for (const QString &cell : cells) {
        if (!cell.isEmpty())
            return false;
    }
    return true;
}

int FilledCells(const QStringList &cells) {
    int filled = 0;
    for (const QString &cell : cells)
        filled += !cell.isEmpty();
    return filled;
}

}  // namespace

QString ErrorCellFault(int column, int line, const QString &errorText) {
    return QStringLiteral("单元格 %1 是错误值“%2”（公式算不出结果或引用了不存在的单元格），请在表格里改正。")
        .arg(CellName(column, line), errorText);
}

QString UncomputedFormulaFault(int column, int line, const QString &formula) {
    const QString shown = formula.isEmpty() ? QString() : QStringLiteral("（=%1）").arg(formula.left(60));
    return QStringLiteral(
               "单元格 %1 是没有算出结果的公式%2：保存这个文件的程序没有算出它的值。"
               "请用 Excel 或 WPS 打开这个文件，保存后再导入。")
        .arg(CellName(column, line), shown);
}

void TableBuilder::addRow(int line, QStringList cells, const QString &fault) {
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
        if (titles_ < kMostTitleRows && FilledCells(cells) == 1 && !sink_.namesColumns(cells)) {
            ++titles_;
            sink_.note({line, QStringLiteral("第 %1 行是标题，已跳过。").arg(line)});
            return;
        }
        while (!cells.isEmpty() && cells.last().isEmpty())
            cells.removeLast();
        headerWidth_ = cells.size();
        haveHeader_ = true;
        sink_.header(line, cells);
        return;
    }
    ++rowsAfterHeader_;
    const qsizetype width = headerWidth_;
    if (cells.size() > width) {
        qsizetype last = cells.size() - 1;
        while (last >= width && cells[last].isEmpty())
            --last;
        if (last >= width) {
            if (width_ == Width::Fixed)
                sink_.problem(
                    {line,
                     QStringLiteral("这一行有 %1 列，标题行只有 %2 列。").arg(cells.size()).arg(width)});
            else
                sink_.problem(
                    {line,
                     QStringLiteral("第 %1 列有内容，但这一列没有标题。").arg(ColumnLetters(int(last)))});
            return;
        }
        cells.resize(width);
    } else if (cells.size() < width) {
        if (width_ == Width::Fixed) {
            sink_.problem(
                {line, QStringLiteral("这一行只有 %1 列，标题行有 %2 列。").arg(cells.size()).arg(width)});
            return;
        }
        cells.resize(width);
    }
    if (!fault.isEmpty()) {
        sink_.problem({line, fault});
        return;
    }
    sink_.row({line, std::move(cells)});
}

void TableBuilder::finish() {
    if (!haveHeader_)
        throw TransferError(QStringLiteral("文件是空的：没有标题行，也没有数据。"));
    if (rowsAfterHeader_ == 0)
        throw TransferError(QStringLiteral("文件只有标题行，没有要导入的数据。"));
}

void TableCollector::header(int line, const QStringList &cells) {
    table_.headerLine = line;
    table_.header = cells;
}
void TableCollector::row(Table::Row &&row) {
    table_.rows.push_back(std::move(row));
}
void TableCollector::problem(RowProblem &&problem) {
    table_.problems.push_back(std::move(problem));
}
void TableCollector::note(RowProblem &&note) {
    table_.notes.push_back(std::move(note));
}
