#pragma once
// Several writes that stand or fall together.

#include "db/Connection.h"

// Opens a transaction on construction (the file: BEGIN IMMEDIATE; the server: READ COMMITTED);
// rolls back when it leaves scope without Commit.
class Transaction {
  public:
    explicit Transaction(ConnectionPtr conn);
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;
    void Commit();

  private:
    ConnectionPtr conn_;
    bool open_ = false;
};
