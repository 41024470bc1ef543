#include "sql/DatabaseFile.h"

#include <atomic>
#include <utility>

#include "sql/Connection.h"

namespace ovelmere::core {
namespace {

uint64_t nextSerial()
{
    static std::atomic<uint64_t> counter{0};
    return counter.fetch_add(1) + 1;
}

}  // namespace

Expected<std::shared_ptr<DatabaseFile>> DatabaseFile::open(const std::string& path, bool readOnly)
{
    duckdb_config config = nullptr;
    if (readOnly) {
        if (duckdb_create_config(&config) == DuckDBError)
            return fail("could not configure the database");
        duckdb_set_config(config, "access_mode", "READ_ONLY");
    }
    duckdb_database database = nullptr;
    char* openError = nullptr;
    const duckdb_state opened = duckdb_open_ext(path.c_str(), &database, config, &openError);
    if (config)
        duckdb_destroy_config(&config);
    if (opened == DuckDBError) {
        std::string text = openError ? openError : "unknown error";
        if (openError)
            duckdb_free(openError);
        return fail(std::move(text));
    }
    return std::shared_ptr<DatabaseFile>(new DatabaseFile(database));
}

DatabaseFile::DatabaseFile(duckdb_database database) : m_database(database), m_serial(nextSerial()) {}

DatabaseFile::~DatabaseFile()
{
    duckdb_close(&m_database);
}

Expected<DatabaseConnection> DatabaseConnection::connect(std::shared_ptr<DatabaseFile> database)
{
    DatabaseConnection connection;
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
