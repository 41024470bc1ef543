/*
 * Ties a DuckDB transaction to an object's lifetime: m_open says whether the destructor still has
 * to roll back, and a move hands that duty to the new object.
 */
#include "sql/Transaction.h"

#include <utility>

namespace ovelmere::core {

Expected<Transaction> Transaction::begin(Connection& connection)
{
    if (Status begun = connection.execute("BEGIN TRANSACTION"); !begun.ok())
        return fail(begun.error());
    return Transaction(connection);
}

Transaction::Transaction(Transaction&& other) noexcept
    : m_connection(other.m_connection), m_open(std::exchange(other.m_open, false))
{
}

Transaction::~Transaction()
{
    if (m_open)
        (void)m_connection->execute("ROLLBACK");
}

Status Transaction::commit()
{
    // Cleared before the statement runs, so a failed COMMIT is not followed by a ROLLBACK from the
    // destructor.
    m_open = false;
    return m_connection->execute("COMMIT");
}

Status Transaction::rollback()
{
    m_open = false;
    return m_connection->execute("ROLLBACK");
}

}  // namespace ovelmere::core
