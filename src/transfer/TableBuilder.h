#pragma once
// Lays the rows a reader finds under the header and hands them on; shared by the file formats.

#include "transfer/TableSink.h"

class TableBuilder {
  public:
    // Text files must give every row the header's width; spreadsheets leave trailing cells out.
    enum class Width { Fixed, Sparse };
    TableBuilder(Width width, TableSink &sink) : width_(width), sink_(sink) {}

    // `fault` says why a row cannot be taken as it stands (a cell holding an error value);
    // `hidden`, that the sheet hides the row.
    void addRow(int line, QStringList cells, const QString &fault = {}, bool hidden = false);
    // Throws for a file with no header or no row under it; says which rows were passed over.
    void finish();

  private:
    Width width_;
    TableSink &sink_;
    bool haveHeader_ = false;
    qsizetype headerWidth_ = 0;
    int titles_ = 0;
    qint64 rowsAfterHeader_ = 0;
    // Rows holding only blanks, and hidden rows taken, as runs of lines (first, last).
    std::vector<std::pair<int, int>> blankRows_, hiddenRows_;
};

// Gathers a whole table in memory.
class TableCollector : public TableSink {
  public:
    void header(int line, const QStringList &cells) override;
    void row(Table::Row &&row) override;
    void problem(RowProblem &&problem) override;
    void note(RowProblem &&note) override;
    Table take() { return std::move(table_); }

  private:
    Table table_;
};

// "单元格 C5 是错误值“#N/A”…": the fault of a row whose cell holds a spreadsheet's error value.
QString ErrorCellFault(int column, int line, const QString &errorText);
// A formula saved without its computed value.
QString UncomputedFormulaFault(int column, int line, const QString &formula);
