/*
 * Turns the loose rows a reader finds into a table under one header and hands the result to a
 * TableSink. addRow tests each row in a fixed order: an oversized cell stops the whole read, empty
 * rows vanish, rows of blanks are only remembered, titles are noted, and the first row left
 * becomes the header. Later rows are fitted to its width or reported as problems. finish belongs
 * after the last row, since it rejects a file without header or data and sends the notes gathered
 * on the way.
 */
#include "transfer/TableBuilder.h"

#include "transfer/CellTexts.h"
#include "transfer/TransferError.h"

namespace {

// A register's title ("2024级高一新生借书证登记表") and a subtitle or two may stand above its header.
constexpr int kMostTitleRows = 3;

// Also true for a row with no cells at all, so addRow drops that one too.
bool AllEmpty(const QStringList &cells) {
    for (const QString &cell : cells) {
        if (!cell.isEmpty())
            return false;
    }
    return true;
}

// Blanks typed into otherwise empty cells (a sheet's trailing rows often hold some).
bool AllBlank(const QStringList &cells) {
    for (const QString &cell : cells) {
        if (!cell.trimmed().isEmpty())
            return false;
    }
    return true;
}

// Extends the last run only when the line follows it directly, so lines must come in rising order:
// 3, 7, 8 gives (3, 3) and (7, 8).
void AddToRuns(std::vector<std::pair<int, int>> &runs, int line) {
    if (!runs.empty() && runs.back().second == line - 1)
        runs.back().second = line;
    else
        runs.emplace_back(line, line);
}

// "第 3、7 至 12 行"; after the first few runs, how many rows in all.
QString LinesOfRuns(const std::vector<std::pair<int, int>> &runs) {
    constexpr std::size_t kRunsNamed = 10;
    QStringList parts;
    qint64 rows = 0;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const auto &[first, last] = runs[i];
        // Both ends count: the run 7 to 12 is 12 - 7 + 1 = 6 rows. Runs past the tenth are added
        // as well, so the total covers the rows not named.
        rows += last - first + 1;
        if (i < kRunsNamed)
            parts << (first == last ? QString::number(first)
                                    : QStringLiteral("%1 至 %2").arg(first).arg(last));
    }
    if (runs.size() > kRunsNamed)
        return QStringLiteral("第 %1 等共 %2 行").arg(parts.join(u'、')).arg(rows);
    return QStringLiteral("第 %1 行").arg(parts.join(u'、'));
}

// A cell holding only blanks counts as filled, because nothing is trimmed here.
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

void TableBuilder::addRow(int line, QStringList cells, const QString &fault, bool hidden) {
    // Comes first, so titles are held to the limit too; it throws because such a file is refused
    // as a whole, not row by row.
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
    // These rows do not reach rowsAfterHeader_, so a header followed by nothing but blanks still
    // fails in finish.
    if (AllBlank(cells)) {
        AddToRuns(blankRows_, line);
        return;
    }
    if (!haveHeader_) {
        // The header of a one-column sheet also has a single filled cell; namesColumns keeps it
        // from being taken for a title. After three titles a fourth such row becomes the header.
        if (titles_ < kMostTitleRows && FilledCells(cells) == 1 && !sink_.namesColumns(cells)) {
            ++titles_;
            sink_.note({line, QStringLiteral("第 %1 行是标题，已跳过。").arg(line)});
            return;
        }
        // Empty cells at the end would widen the table: a header of four cells whose last two are
        // empty gives a width of 2. Gaps further left stay, as columns without a name.
        while (!cells.isEmpty() && cells.last().isEmpty())
            cells.removeLast();
        headerWidth_ = cells.size();
        haveHeader_ = true;
        sink_.header(line, cells);
        return;
    }
    // Counted before the row is laid out, so a file whose rows all turn into problems is not
    // reported as having no data.
    ++rowsAfterHeader_;
    if (hidden)
        AddToRuns(hiddenRows_, line);
    const qsizetype width = headerWidth_;
    if (cells.size() > width) {
        // Finds the rightmost filled cell beyond the header. With width 3 and cells a, b, c,
        // empty, x it stops at 4, column E; if the extras are all empty it falls to 2 and the row
        // is cut to 3.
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
    // Tested after the width, so a row yields one problem at most, and a wrong width is told
    // before a faulty cell.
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
    if (!blankRows_.empty())
        sink_.note(
            {blankRows_.front().first, LinesOfRuns(blankRows_) + QStringLiteral("只有空格，已跳过。")});
    if (!hiddenRows_.empty())
        sink_.note(
            {hiddenRows_.front().first,
             LinesOfRuns(hiddenRows_) +
                 QStringLiteral("在表格里是隐藏的行，也和其他行一样导入（不要的话请在表格里删掉）。")});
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
