/*
 * Shares one open DuckDB database among several connections. Each DatabaseConnection holds a
 * shared_ptr to its DatabaseFile, so the database closes only when the last holder lets go.
 * Queries go to the raw-connection helpers and touch no change count.
 */
#include "sql/DatabaseFile.h"

#include <atomic>
#include <utility>

#include "sql/Connection.h"

namespace ovelmere::core {
namespace {

// fetch_add returns the value before the increment, so the first serial is 1 and the next 2; the
// atomic keeps them distinct across threads.
uint64_t nextSerial()
{
    static std::atomic<uint64_t> counter{0};
    return counter.fetch_add(1) + 1;
}

}  // namespace

Expected<std::shared_ptr<DatabaseFile>> DatabaseFile::open(const std::string& path, bool readOnly)
{
    Expected<duckdb_database> database = openDatabase(path, readOnly);
    if (!database.ok())
        return fail(database.error());
    return std::shared_ptr<DatabaseFile>(new DatabaseFile(*database));
}

DatabaseFile::DatabaseFile(duckdb_database database) : m_database(database), m_serial(nextSerial()) {}

DatabaseFile::~DatabaseFile()
{
    duckdb_close(&m_database);
}

Expected<DatabaseConnection> DatabaseConnection::connect(std::shared_ptr<DatabaseFile> database)
{
    DatabaseConnection connection;
    // The null check comes first, so an empty pointer fails without being dereferenced.
    if (!database || duckdb_connect(database->m_database, &connection.m_connection) == DuckDBError) {
        connection.m_connection = nullptr;
        return fail("could not connect");
    }
    connection.m_database = std::move(database);
    return connection;
}

DatabaseConnection::DatabaseConnection(DatabaseConnection&& other) noexcept
    : m_database(std::move(other.m_database)), m_connection(std::exchange(other.m_connection, nullptr))
{
}

DatabaseConnection& DatabaseConnection::operator=(DatabaseConnection&& other) noexcept
{
    if (this != &other) {
        close();
        m_database = std::move(other.m_database);
        m_connection = std::exchange(other.m_connection, nullptr);
    }
    return *this;
}

DatabaseConnection::~DatabaseConnection()
{
    close();
}

// Disconnects before dropping the share, because the reset may be the one that closes the
// database.
void DatabaseConnection::close()
{
    if (m_connection)
        duckdb_disconnect(&m_connection);
    m_connection = nullptr;
    m_database.reset();
}

Status DatabaseConnection::execute(std::string_view sql)
{
    return executeOn(m_connection, sql);
}

Expected<Rows> DatabaseConnection::query(std::string_view sql, const std::vector<SqlParam>& params)
{
    return queryOn(m_connection, sql, params);
}

}  // namespace ovelmere::core
