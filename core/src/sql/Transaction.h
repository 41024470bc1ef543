#pragma once

#include "sql/Connection.h"
#include "support/Expected.h"

namespace ovelmere::core {

// A transaction on the catalogue connection that rolls itself back unless committed.
// Dropping it uncommitted executes "ROLLBACK" and ignores that statement's failure, so
// every early return and every fault leaves no half-written change behind.
class Transaction {
public:
    // Executes "BEGIN TRANSACTION"; the failure text is DuckDB's.
    static Expected<Transaction> begin(Connection& connection);

    Transaction(Transaction&& other) noexcept;
    Transaction& operator=(Transaction&&) = delete;
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    ~Transaction();

    // Executes "COMMIT". After a failed commit the transaction is over all the same.
    Status commit();
    // Executes "ROLLBACK" now and answers its outcome.
    Status rollback();

private:
    explicit Transaction(Connection& connection) : m_connection(&connection) {}

    Connection* m_connection;
    bool m_open = true;
};

}  // namespace ovelmere::core
