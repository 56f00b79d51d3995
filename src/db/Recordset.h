#pragma once
// Record sets: the rows of a query, all held from the moment the set opens, with a current row
// that can be read, changed, added and deleted; the same on either engine.

#include "db/Connection.h"
#include "db/Statements.h"
#include "db/Value.h"

#include <QString>

#include <memory>
#include <utility>
#include <vector>

enum class CursorLocation { Server, Client };
enum class LockType { Optimistic, ReadOnly };

// The rows of a query, all held from the moment the set opens, with a current row.
class Recordset {
  public:
    Recordset();
    ~Recordset();
    Recordset(Recordset &&) noexcept;
    Recordset &operator=(Recordset &&) noexcept;

    int RecordCount() const;
    // True when there is no current row. (`EOF` itself is a macro of the C library.)
    bool Eof() const;
    void MoveNext();
    void MoveFirst();

    // The current row's column, by name or by position.
    Value Field(const QString &name) const;
    Value Field(int index) const;
    // Sets a column of the current (or new) row, converted to the column's kind; stored by Update.
    // A text holding NUL is refused, on either engine.
    void SetField(const QString &name, const Value &value);

    void AddNew();
    void Update();
    void Delete();
    void CancelUpdate();
    // Orders a client-side set by one column: "列名" ascending or "列名 DESC".
    void Sort(const QString &sortSpec);

    // For grids: every column in the table's order, every row in the set's present order.
    int columnCount() const;
    QString columnName(int column) const;
    int columnIndex(const QString &name) const;  // -1 when absent
    Value cell(int row, int column) const;
    QString cellText(int row, int column) const;
    bool isClientSide() const;
    const QString &tableName() const;
    // Rows changed by the statement of Execute (0 for queries).
    int RecordsAffected() const;

    struct Impl;

  private:
    friend Recordset OpenRecords(const ConnectionPtr &, const Sql::Query &, const Params &, CursorLocation,
                                 LockType);
    friend Recordset Execute(const ConnectionPtr &, const Sql::Query &, const Params &);
    friend std::vector<Recordset> OpenRecordsTogether(const ConnectionPtr &,
                                                      const std::vector<std::pair<Sql::Query, Params>> &);
    std::unique_ptr<Impl> d;
};

// Runs a query and holds its rows. A query that reads every column of one table (Sql::Query) is
// updatable (unless ReadOnly); the client-side variant can also be sorted. The row identity (the
// dialect's rowIdentity()) is never among the set's columns.
Recordset OpenRecords(const ConnectionPtr &conn, const Sql::Query &query, const Params &params = {},
                      CursorLocation cursor = CursorLocation::Server, LockType lock = LockType::Optimistic);

// Record sets (server-side, optimistic) of queries that do not depend on each other, opened together:
// one round trip on the server.
std::vector<Recordset> OpenRecordsTogether(const ConnectionPtr &conn,
                                           const std::vector<std::pair<Sql::Query, Params>> &queries);

// Runs a statement as written; a query gives a read-only set, any other statement an empty one.
Recordset Execute(const ConnectionPtr &conn, const Sql::Query &statement, const Params &params = {});
