#pragma once
// Carrying a library's rows from one store to another (the file, the server) and proving that the
// two hold the same rows.

#include "db/Store.h"

#include <QString>
#include <QStringList>

#include <optional>

// While it lives, every read on the connection sees the library as it was when it was made, though
// desks go on writing: on the server a read-only snapshot (desks are not held up); on the file a
// write lock (desks' writes wait, their reads go on).
class ConsistentRead {
  public:
    explicit ConsistentRead(const ConnectionPtr &conn);
    ~ConsistentRead();
    ConsistentRead(const ConsistentRead &) = delete;
    ConsistentRead &operator=(const ConsistentRead &) = delete;

  private:
    ConnectionPtr conn_;
    std::optional<Transaction> fileLock_;
};

// Rows in the five tables of the library on `conn`, added up.
qint64 LibraryRowCount(const ConnectionPtr &conn);

// Copies every row of the five tables from `from` into the same, empty tables on `to`, each table
// in its own row order, inside the caller's transaction on `to`. A value the target cannot hold
// (a NUL in a text, a date-time that is none) throws DbError naming the table and the row.
// Returns the rows copied.
qint64 CopyLibraryRows(const ConnectionPtr &from, const ConnectionPtr &to);

// Reads both libraries table by table, row by row in row order, and names every table whose rows
// differ (the first differing row of each); empty when the two hold the same rows.
QStringList CompareLibraryRows(const ConnectionPtr &from, const ConnectionPtr &to);
