#pragma once
// The program's own code, driven as the librarian drives it: the search windows offscreen, the
// lending and returning commands with their message boxes answered.

#include "References.h"

#include <QString>

#include <memory>

class QWidget;

namespace bench {

// One of the two search windows (bookbrow or frmreaderbrw), opened on its own.
class OursSearchWindow {
  public:
    enum class Kind { Books, Readers };
    explicit OursSearchWindow(Kind kind);
    ~OursSearchWindow();

    // Creates the window, waits until its grid's model holds every row of the table and the grid
    // has painted once; returns the rows.
    int open();
    int rowCount() const;
    // The window's sort command on a column, ascending, until the grid has painted the result.
    void sort(const QString &column);
    QString firstCell(const QString &column) const;
    // The window's search command; returns the rows found. A message box (nothing found) is an
    // error: the benchmark searches for what exists.
    int search(const QString &column, const QString &text);
    // The statement the window's data control ran last.
    QString statement() const;
    void close();

  private:
    Kind kind_;
    std::unique_ptr<QWidget> window_;
};

// The lending and returning commands; throw unless they report success.
void OursLend(const LendPair &pair);
void OursReturn(const LendPair &pair);

// Resident memory of this process, in bytes.
qint64 ResidentBytes();

}  // namespace bench
