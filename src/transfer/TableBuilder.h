#pragma once
// Lays the rows a reader finds under the first one, the header; shared by the file formats.

#include "transfer/TableReader.h"

class TableBuilder {
  public:
    // Text files must give every row the header's width; spreadsheets leave trailing cells out.
    enum class Width { Fixed, Sparse };
    explicit TableBuilder(Width width) : width_(width) {}

    void addRow(int line, QStringList cells);
    // Throws for a file with no header or no row under it.
    Table finish();

  private:
    Width width_;
    bool haveHeader_ = false;
    Table table_;
};
