/*
 * Opens DuckDB databases, runs SQL on raw connections, and wraps one database with its single
 * connection. The free functions prepare, bind and run without counting changes; the Connection
 * methods build on them and tie each run to the change count that kept answers are checked
 * against. Teardown has a fixed order: kept statements, then the connection, then the database.
 */
#include "sql/Connection.h"

#include <utility>

namespace ovelmere::core {

namespace {

// The oldest storage format whose checkpoints keep an index's nested leaves.
constexpr const char* kStorageVersion = "v1.2.0";

}  // namespace

// The settings are made on a config before the open, because the access mode cannot be changed on
// a running database. The caller owns the returned handle and must close it.
Expected<duckdb_database> openDatabase(const std::string& path, bool readOnly)
{
    duckdb_config config = nullptr;
    if (duckdb_create_config(&config) == DuckDBError)
        return fail("could not configure the database");
    bool configured = duckdb_set_config(config, "storage_compatibility_version", kStorageVersion) == DuckDBSuccess;
    if (readOnly)
        configured = configured && duckdb_set_config(config, "access_mode", "READ_ONLY") == DuckDBSuccess;
    if (!configured) {
        duckdb_destroy_config(&config);
        return fail("could not configure the database");
    }
    duckdb_database database = nullptr;
    char* openError = nullptr;
    const duckdb_state opened = duckdb_open_ext(path.c_str(), &database, config, &openError);
    // The config is needed only during the open, so it is destroyed on success and failure alike.
    duckdb_destroy_config(&config);
    if (opened == DuckDBError) {
        // The text is copied first, since the buffer DuckDB allocated for it has to be returned
        // with duckdb_free.
        std::string text = openError ? openError : "unknown error";
        if (openError)
            duckdb_free(openError);
        return fail(std::move(text));
    }
    return database;
}

Expected<Connection> Connection::open(const std::string& path)
{
    Expected<duckdb_database> database = openDatabase(path);
    if (!database.ok())
        return fail(database.error());
    Connection connection;
    // Stored before connecting, so that a failed connect still closes the database through the
    // destructor.
    connection.m_database = *database;
    if (duckdb_connect(connection.m_database, &connection.m_connection) == DuckDBError) {
        connection.m_connection = nullptr;
        return fail("could not connect to the database");
    }
    return connection;
}

// The counter moves as a pointer, so statements already counting into it still reach this
// connection's count. The source gets fresh objects in place of the ones taken, because its
// accessors dereference them without a null check.
Connection::Connection(Connection&& other) noexcept
    : m_database(std::exchange(other.m_database, nullptr)),
      m_connection(std::exchange(other.m_connection, nullptr)),
      m_changes(std::exchange(other.m_changes, std::make_unique<uint64_t>(0))),
      m_keptIdLists(std::exchange(other.m_keptIdLists, std::make_unique<KeptIdLists>())),
      m_keptCounts(std::exchange(other.m_keptCounts, std::make_unique<KeptCounts>(kKeptCounts))),
      m_keptProbes(std::exchange(other.m_keptProbes, std::make_unique<KeptAnswers<uint64_t>>(kKeptProbes))),
      m_keptStatements(std::exchange(other.m_keptStatements, {}))
{
}

Connection& Connection::operator=(Connection&& other) noexcept
{
    if (this != &other) {
        // Closing first also clears the kept statements before the assignment to m_changes
        // releases the counter they were given.
        close();
        m_database = std::exchange(other.m_database, nullptr);
        m_connection = std::exchange(other.m_connection, nullptr);
        m_changes = std::exchange(other.m_changes, std::make_unique<uint64_t>(0));
        m_keptIdLists = std::exchange(other.m_keptIdLists, std::make_unique<KeptIdLists>());
        m_keptCounts = std::exchange(other.m_keptCounts, std::make_unique<KeptCounts>(kKeptCounts));
        m_keptProbes = std::exchange(other.m_keptProbes, std::make_unique<KeptAnswers<uint64_t>>(kKeptProbes));
        m_keptStatements = std::exchange(other.m_keptStatements, {});
    }
    return *this;
}

Connection::~Connection()
{
    close();
}

// Null handles are skipped and both are null afterwards, so a moved-from or already closed
// connection can be closed again.
void Connection::close()
{
    m_keptStatements.clear();  // before the connection they were prepared on
    if (m_connection)
        duckdb_disconnect(&m_connection);
    if (m_database)
        duckdb_close(&m_database);
    m_connection = nullptr;
    m_database = nullptr;
}

Status executeOn(duckdb_connection connection, std::string_view sql)
{
    duckdb_result result;
    // The C API needs a null-terminated string, which a string_view does not guarantee.
    const std::string text(sql);
    if (duckdb_query(connection, text.c_str(), &result) == DuckDBError) {
        // A failed query still fills the result, which owns the error text; hence the copy before
        // the destroy, and a destroy on both paths.
        const char* error = duckdb_result_error(&result);
        std::string message = error ? error : "unknown error";
        duckdb_destroy_result(&result);
        return fail(std::move(message));
    }
    duckdb_destroy_result(&result);
    return {};
}

Expected<Statement> prepareOn(duckdb_connection connection, std::string_view sql)
{
    duckdb_prepared_statement prepared = nullptr;
    const std::string text(sql);
    if (duckdb_prepare(connection, text.c_str(), &prepared) == DuckDBError) {
        const char* error = duckdb_prepare_error(prepared);
        std::string message = error ? error : "unknown error";
        duckdb_destroy_prepare(&prepared);
        return fail(std::move(message));
    }
    return Statement(prepared);
}

// Goes through prepareOn, so nothing is counted as a change; on a Connection's handle a writing
// statement run this way needs noteChange().
Expected<Rows> queryOn(duckdb_connection connection, std::string_view sql, const std::vector<SqlParam>& params)
{
    Expected<Statement> statement = prepareOn(connection, sql);
    if (!statement.ok())
        return fail(statement.error());
    Status bound = statement->bindAll(params);
    if (!bound.ok())
        return fail(bound.error());
    return statement->query();
}

Status Connection::execute(std::string_view sql)
{
    // Counted before the run and whatever its outcome: a text of several statements can fail after
    // an earlier one has already written. A SELECT run this way counts too.
    noteChange();
    return executeOn(m_connection, sql);
}

Expected<Statement> Connection::prepare(std::string_view sql)
{
    Expected<Statement> statement = prepareOn(m_connection, sql);
    // Hands the statement this connection's counter, by which its later runs are counted; run,
    // query and preparedKept all get it by preparing here.
    if (statement.ok())
        statement->countChangesIn(m_changes.get());
    return statement;
}

// The key is the exact SQL text, so a difference in spacing makes another entry. A failed prepare
// is not kept and leaves the kept statements alone.
Expected<Statement*> Connection::preparedKept(const std::string& sql)
{
    constexpr size_t kKept = 8;
    if (auto found = m_keptStatements.find(sql); found != m_keptStatements.end())
        return &found->second;
    Expected<Statement> statement = prepare(sql);
    if (!statement.ok())
        return fail(statement.error());
    // When a ninth distinct text arrives, all eight are dropped and only the new one stays. This
    // is what ends earlier pointers; adding to the map alone would not move its entries.
    if (m_keptStatements.size() >= kKept)
        m_keptStatements.clear();
    return &m_keptStatements.emplace(sql, std::move(statement).value()).first->second;
}

Expected<uint64_t> Connection::run(std::string_view sql, const std::vector<SqlParam>& params)
{
    Expected<Statement> statement = prepare(sql);
    if (!statement.ok())
        return fail(statement.error());
    Status bound = statement->bindAll(params);
    if (!bound.ok())
        return fail(bound.error());
    return statement->execute();
}

Expected<Rows> Connection::query(std::string_view sql, const std::vector<SqlParam>& params)
{
    Expected<Statement> statement = prepare(sql);
    if (!statement.ok())
        return fail(statement.error());
    Status bound = statement->bindAll(params);
    if (!bound.ok())
        return fail(bound.error());
    return statement->query();
}

}  // namespace ovelmere::core
