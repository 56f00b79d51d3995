/*
 * Runs a table name or a statement as a record set and signals each change of rows to its
 * listeners. A new source takes effect only at the next Refresh.
 */
#include "db/DataControl.h"

DataControl::DataControl(QObject *parent) : QObject(parent) {}

void DataControl::setRecordSource(const QString &source, const Params &params) {
    recordSource_ = source;
    params_ = params;
}

void DataControl::Refresh() {
    // Listeners hear of the empty state first, so if opening throws, no old rows remain.
    rows_.reset();
    Q_EMIT rowsChanged();
    if (!conn_)
        conn_ = OpenLibraryConnection(connectionString_);
    // Quotes in a table name are doubled: a"b becomes "a""b".
    const QString sql = commandType_ == CommandType::Table
                            ? QStringLiteral("select * from \"%1\"")
                                  .arg(QString(recordSource_).replace(u'"', QStringLiteral("\"\"")))
                            : recordSource_;
    rows_.emplace(OpenRecords(conn_, sql, params_, CursorLocation::Client, LockType::Optimistic));
    Q_EMIT rowsChanged();
}

void DataControl::Sort(const QString &sortSpec) {
    if (!rows_)
        throw DbError(QStringLiteral("数据控件没有打开的记录集。"), StoreErrors::NoCurrentRow);
    rows_->Sort(sortSpec);
    Q_EMIT rowsChanged();
}

void DataControl::Close() {
    rows_.reset();
    conn_.reset();
    Q_EMIT rowsChanged();
}
