#pragma once
// What the program's costs are measured against: the bare SQLite C API and Qt's own SQL grid.

#include <QString>

#include <memory>
#include <string>
#include <vector>

class QSortFilterProxyModel;
class QSqlQueryModel;
class QTableView;
class QWidget;
struct sqlite3;
struct sqlite3_stmt;

namespace bench {

// An open SQLite connection of the benchmark's own.
class BareConnection {
  public:
    explicit BareConnection(const QString &file);
    ~BareConnection();
    BareConnection(const BareConnection &) = delete;
    BareConnection &operator=(const BareConnection &) = delete;
    sqlite3 *handle() const { return db_; }

  private:
    sqlite3 *db_ = nullptr;
};

// Steps the query to its end reading every column as text; returns the rows. The connection may be
// the program's own, for statements that use its SQL functions.
int StepAllAsText(sqlite3 *db, const std::string &sql, const std::vector<std::string> &params = {});

// Opens a connection and reads the whole `book` table as text; returns the rows.
int BareReadBooks(const QString &file);

// The plan SQLite chooses for a query, one line per step ("SEARCH book USING INDEX ...").
QString QueryPlan(sqlite3 *db, const std::string &sql, const std::vector<std::string> &params);
// True when every table the plan reads is reached through an index.
bool PlanUsesIndex(const QString &plan);

struct LendPair {
    std::string card, book;
};

// Lending and returning as a developer of the bare C API would write them: the same reads and
// writes, each command on its own connection and in one transaction. Throw on any failure or
// refusal (the benchmark only lends books that can be lent).
void BareLend(const QString &file, const LendPair &pair, int loanDays);
void BareReturn(const QString &file, const LendPair &pair);

// The floor of a loan on the file: a bare program that keeps one connection in write-ahead mode
// with a full sync and its statements prepared, lending and returning each in one transaction.
class FloorDesk {
  public:
    explicit FloorDesk(const QString &file);
    ~FloorDesk();
    FloorDesk(const FloorDesk &) = delete;
    FloorDesk &operator=(const FloorDesk &) = delete;
    void lend(const LendPair &pair, int loanDays);
    void giveBack(const LendPair &pair);

  private:
    sqlite3_stmt *prepared(int which, const char *sql);
    sqlite3 *db_ = nullptr;
    std::vector<sqlite3_stmt *> statements_;
};

// Qt's own grid: QSqlQueryModel on the file, shown in a QTableView.
class QtSqlGrid {
  public:
    explicit QtSqlGrid(const QString &file);
    ~QtSqlGrid();
    // Runs "select * from book", fetches every row and waits for the grid's first paint.
    int open();
    QSqlQueryModel *model() const { return model_.get(); }
    int column(const QString &name) const;

  private:
    QString connectionName_;
    std::unique_ptr<QSqlQueryModel> model_;
    std::unique_ptr<QTableView> view_;
};

// Locale-aware sorting of held rows with QSortFilterProxyModel, in its own grid.
class ProxySort {
  public:
    ProxySort(QSqlQueryModel *source, int column);
    ~ProxySort();
    // Sorts by the column, ascending, and waits for the grid to paint the result.
    void sort();
    // Back to the source order (not timed).
    void unsort();
    QString firstText() const;

  private:
    std::unique_ptr<QSortFilterProxyModel> proxy_;
    std::unique_ptr<QTableView> view_;
    int column_;
};

// Shows the widget (or waits for its next paint when already shown) and processes events until it
// has painted once.
void WaitPainted(QWidget *widget, bool show = true);

}  // namespace bench
