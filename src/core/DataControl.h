#pragma once
// A hidden data control: given the library file and a record source (a table name or a query), it
// holds its own connection and the current rows, refreshed on request. Windows name it `Adodc1`.

#include "db/Store.h"

#include <QObject>

#include <functional>
#include <optional>

class DataControl : public QObject {
    Q_OBJECT
  public:
    enum class CommandType { Table, Text };

    explicit DataControl(QObject *parent = nullptr);

    // The library file the control connects to (or the server a library.ini beside it names).
    void setConnectionString(const QString &filePath) { connectionString_ = filePath; }
    void setCommandType(CommandType type) { commandType_ = type; }
    // Whether the held rows can be written back (the default) or are only read.
    void setLockType(LockType lock) { lockType_ = lock; }
    // A table name (Table) or a query with its bound values (Text).
    void setRecordSource(const Sql::Query &source, const Params &params = {});
    // A query written for the dialect of the connection the control opens (Text).
    void setRecordSource(std::function<QString(const Dialect &)> query, const Params &params);
    // The benchmark checks through it that a search ran the statement it times on the bare C API
    // (a query for the dialect: as the last Refresh wrote it).
    const QString &recordSource() const { return recordSource_; }

    // Opens the connection when needed and re-reads the rows. On a failure the control holds no
    // rows and the failure is thrown.
    void Refresh();
    // The current rows; null before the first successful Refresh.
    ::Recordset *rows() { return rows_ ? &*rows_ : nullptr; }
    // Re-orders the current rows in place; throws when no rows are held.
    void Sort(const QString &sortSpec);
    // Lets the connection and the rows go.
    void Close();

  Q_SIGNALS:
    // The held rows were replaced or let go.
    void rowsChanged();
    // The held rows are the same, in another order.
    void rowsReordered();

  private:
    QString connectionString_;
    CommandType commandType_ = CommandType::Table;
    LockType lockType_ = LockType::Optimistic;
    Sql::Query source_ = QString();
    QString recordSource_;
    std::function<QString(const Dialect &)> query_;
    Params params_;
    ConnectionPtr conn_;
    std::optional<::Recordset> rows_;
};
