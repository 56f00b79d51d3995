#pragma once
// The interface under the record sets that each store engine (the library file, the server)
// implements: open and check, query, execute, insert, transactions and failures.

#include "db/Dialect.h"
#include "db/RowStore.h"
#include "db/Value.h"

#include "db/Errors.h"

#include <QString>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct sqlite3;

// The result of one statement: its columns and, for a query, its rows read forward. It is read to
// the end (or let go) before the next statement runs on the same engine.
class EngineRows {
  public:
    virtual ~EngineRows() = default;
    // 0 for a statement that is not a query.
    virtual int columnCount() const = 0;
    virtual QString columnName(int column) const = 0;
    // A column of whole numbers: a text set into it is converted, and it sorts by number.
    virtual bool isIntegerColumn(int column) const = 0;
    // Makes the next row current; false after the last.
    virtual bool next() = 0;
    virtual void addCell(RowStore::RowBuilder &row, int column) const = 0;
    virtual qint64 integerAt(int column) const = 0;
    // Rows the statement changed (0 for a query).
    virtual int rowsAffected() const = 0;
};

// A statement and its bound values.
struct EngineStatement {
    QString sql;
    Params params;
};

// A record set's change of one row. `unlessOneRow`: it must change exactly one row (the optimistic
// check) and fails with this otherwise; `took` reads what it gives back (and may be empty).
struct RowWrite {
    EngineStatement statement;
    std::optional<DbError> unlessOneRow;
    std::function<void(EngineRows &)> took;
};

// One engine session. Statements mark their bound values with `?` and are written once for both
// engines, with dialect() wherever the two differ (a letter-case-blind comparison, order or group,
// say); each engine runs the text it is given, the server's with its marks numbered (NumberedMarks.h).
// Names the server would fold to lower case (ISBN, UserID, ...) are quoted. Every failure is thrown as a
// DbError whose number is one of EngineCodes or StoreErrors, with the engine's own code beside it.
class Engine {
  public:
    virtual ~Engine() = default;
    // Runs a statement with its bound values.
    virtual std::unique_ptr<EngineRows> run(const QString &sql, const Params &params) = 0;
    virtual void begin() = 0;
    // A transaction whose reads before its first change may run before it or inside it, as the
    // engine likes, and whose changes (write) may be held back until the commit, which then fails
    // as the first of them would have. The file begins it at its first change; the server sends
    // BEGIN with its reads and its changes with the COMMIT, one round trip each.
    virtual void beginSendingTogether() { begin(); }
    // Runs reads that do not depend on each other, handing each one's rows to `took` in order
    // (the server sends them at once).
    virtual void runReads(const std::vector<EngineStatement> &reads,
                          const std::function<void(std::size_t, EngineRows &)> &took);
    // Runs a record set's change now, or holds it back (see beginSendingTogether).
    virtual void write(const RowWrite &change);
    virtual void commit() = 0;
    virtual void rollback() noexcept = 0;
    // How the engine's statements are written where the two differ.
    virtual const Dialect &dialect() const = 0;
    // The SQLite handle of the library file; null on the server.
    virtual sqlite3 *fileHandle() const { return nullptr; }
};
