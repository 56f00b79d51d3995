#pragma once
// A sheet's rows as the readers find them, and the problems of single rows.

#include <QString>
#include <QStringList>

#include <vector>

// A problem with one row ("第 N 行：…"); line 0 is the file as a whole.
struct RowProblem {
    int line = 0;
    QString text;
};

struct Table {
    struct Row {
        int line = 0;  // the row's number as the spreadsheet or the text editor shows it
        QStringList cells;
    };
    int headerLine = 0;
    QStringList header;
    std::vector<Row> rows;
    std::vector<RowProblem> problems;  // rows that could not be laid out under the header
    bool records = false;              // the lines count a MARC file's records, not a sheet's rows
    std::vector<RowProblem> notes;     // rows passed over on purpose (a title above the header)
};

// The longest cell a spreadsheet can hold (Excel's own limit); a longer one is not a record.
inline constexpr int kMaxCellLength = 32767;
