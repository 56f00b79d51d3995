/*
 * Holds a query and its values until Refresh runs them, then keeps the resulting rows along with
 * the connection they came from. Listeners learn of new, reordered or dropped rows through the two
 * signals. A failed Refresh drops the old rows, signals that, and passes the failure on.
 */
#include "core/DataControl.h"

#include "core/OpenLibrary.h"
#include "db/Dialect.h"

DataControl::DataControl(QObject *parent) : QObject(parent) {}

void DataControl::setRecordSource(const Sql::Query &source, const Params &params) {
    source_ = source;
    recordSource_.clear();
    // Refresh prefers a query function when one is set, so a fixed source has to clear it.
    query_ = nullptr;
    params_ = params;
}

void DataControl::setRecordSource(std::function<QString(const Dialect &)> query, const Params &params) {
    recordSource_.clear();
    query_ = std::move(query);
    params_ = params;
}

void DataControl::Refresh() {
    try {
        // An open connection is reused, so a changed connection string takes effect after Close.
        if (!conn_)
            conn_ = OpenLibraryForFile(connectionString_);
        const Sql::Query source = query_ ? Sql::Query(query_(conn_->dialect())) : source_;
        recordSource_ = source.text(conn_->dialect());
        const Sql::Query sql = commandType_ == CommandType::Table ? Sql::AllRows(recordSource_) : source;
        // Read in full before the held rows are replaced, so a grid sees one change.
        ::Recordset next = OpenRecords(conn_, sql, params_, CursorLocation::Client, lockType_);
        rows_.emplace(std::move(next));
    } catch (...) {
        rows_.reset();
        Q_EMIT rowsChanged();
        throw;
    }
    Q_EMIT rowsChanged();
}

void DataControl::Sort(const QString &sortSpec) {
    if (!rows_)
        throw DbError(QStringLiteral("数据控件没有打开的记录集。"), StoreErrors::NoCurrentRow);
    rows_->Sort(sortSpec);
    Q_EMIT rowsReordered();
}

void DataControl::Close() {
    rows_.reset();
    conn_.reset();
    Q_EMIT rowsChanged();
}
