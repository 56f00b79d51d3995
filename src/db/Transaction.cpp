#include "db/Transaction.h"

#include "db/Engine.h"

Transaction::Transaction(ConnectionPtr conn) : conn_(std::move(conn)) {
    conn_->engine().begin();
    open_ = true;
}

Transaction::~Transaction() {
    if (open_)
        conn_->engine().rollback();
}

void Transaction::Commit() {
    // A commit that fails leaves the rollback to the destructor.
    conn_->engine().commit();
    open_ = false;
}
