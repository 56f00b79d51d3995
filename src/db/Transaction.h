#pragma once
// Several writes that stand or fall together.

#include "db/Connection.h"

// Opens a transaction on construction (the file: BEGIN IMMEDIATE; the server: READ COMMITTED);
// rolls back when it leaves scope without Commit.
class Transaction {
  public:
    enum class Sending {
        AtOnce,
        // A command's reads, then its record sets' changes: the reads before the first change may
        // run outside the transaction, and a change that fails may fail only at Commit (the server
        // sends the reads together with BEGIN and the changes together with COMMIT). Nothing is
        // to be shown to the operator while it is open.
        Together,
    };
    explicit Transaction(ConnectionPtr conn, Sending sending = Sending::AtOnce);
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;
    void Commit();
    // Ends it without storing anything, as leaving its scope does.
    void Rollback() noexcept;

  private:
    ConnectionPtr conn_;
    bool open_ = false;
};
