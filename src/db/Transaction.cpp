/*
 * Ties an engine transaction to a scope: the constructor begins it, and leaving without a
 * successful Commit rolls it back.
 */
#include "db/Transaction.h"

#include "db/Engine.h"

Transaction::Transaction(ConnectionPtr conn, Sending sending) : conn_(std::move(conn)) {
    if (sending == Sending::Together)
        conn_->engine().beginSendingTogether();
    else
        conn_->engine().begin();
    open_ = true;
}

Transaction::~Transaction() {
    Rollback();
}

void Transaction::Commit() {
    // A commit that fails leaves the rollback to the destructor.
    conn_->engine().commit();
    open_ = false;
}

void Transaction::Rollback() noexcept {
    // Does nothing after a successful Commit or earlier Rollback.
    if (open_)
        conn_->engine().rollback();
    open_ = false;
}
