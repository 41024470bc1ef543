#pragma once

#include <duckdb.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sql/KeptIdLists.h"
#include "sql/Rows.h"
#include "sql/Statement.h"
#include "support/Expected.h"

namespace ovelmere::core {

// Opens the DuckDB database at `path`, creating it when absent unless read-only. A file it creates
// is written in a storage format that checkpoints indexes as they are held in memory: in the format
// DuckDB picks by default (readable by its 0.10 releases), every checkpoint rewrites each index key that
// many rows share (a folder, an extension) into an older form, and the next write to that key converts
// it back, hundreds of milliseconds at a million photos. A file already there keeps its format. The
// failure text is DuckDB's own ("unknown error" when it gives none).
Expected<duckdb_database> openDatabase(const std::string& path, bool readOnly = false);

// Work on a raw DuckDB connection, shared by the catalogue's and the vector store's
// connections. Failure texts are DuckDB's own ("unknown error" when it gives none).
Status executeOn(duckdb_connection connection, std::string_view sql);
Expected<Statement> prepareOn(duckdb_connection connection, std::string_view sql);
Expected<Rows> queryOn(duckdb_connection connection, std::string_view sql, const std::vector<SqlParam>& params);

// The first column of the first row; no row is a failure ("Query returned no rows").
template <class T>
Expected<T> firstValue(Expected<Rows> rows)
{
    if (!rows.ok())
        return fail(rows.error());
    if (!rows->next())
        return fail("Query returned no rows");
    return rows->row().template get<T>(0);
}

// One DuckDB database file and the one connection on it. Move-only; closing happens
// when the object dies. Used by one thread at a time (the holder of the catalogue lock).
class Connection {
public:
    // Opens (creating when absent) the database file at `path` with DuckDB's default
    // configuration. The failure text is DuckDB's own.
    static Expected<Connection> open(const std::string& path);

    Connection(Connection&& other) noexcept;
    Connection& operator=(Connection&& other) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    // Runs one or more statements separated by ";", without parameters or rows.
    Status execute(std::string_view sql);
    Expected<Statement> prepare(std::string_view sql);

    // Prepares `sql`, binds `params` to parameters 1..n and runs it; answers the
    // number of rows changed. A failure is the prepare, bind or run error text.
    Expected<uint64_t> run(std::string_view sql, const std::vector<SqlParam>& params = {});
    // As run, answering the rows.
    Expected<Rows> query(std::string_view sql, const std::vector<SqlParam>& params = {});
    // Reads the first column of the first row; no row is a failure ("Query returned no rows").
    template <class T>
    Expected<T> queryValue(std::string_view sql, const std::vector<SqlParam>& params = {})
    {
        return firstValue<T>(query(sql, params));
    }

    duckdb_connection handle() const { return m_connection; }

    // Grows by at least one whenever a statement that may change the database runs through this
    // connection (execute, and any prepared statement but a SELECT); a read may keep an answer while
    // the count stands. Work on handle() itself must call noteChange() when it writes.
    uint64_t changeCount() const { return *m_changes; }
    void noteChange() { ++*m_changes; }

    // Ordered id lists of gallery queries read through this connection.
    KeptIdLists& keptIdLists() { return *m_keptIdLists; }
    // Counts of gallery queries read through this connection.
    KeptCounts& keptCounts() { return *m_keptCounts; }
    // Rows per capture day of gallery queries read through this connection.
    KeptDayCounts& keptDayCounts() { return *m_keptDayCounts; }
    // Small answers a writer reads before each write (whether side tables hold rows), kept the same way.
    KeptAnswers<uint64_t>& keptProbes() { return *m_keptProbes; }
    // Facts about the schema a writer relies on, read once and kept for the connection's life: the
    // catalogue's opening migrates the schema before any writer asks.
    std::map<std::string, bool>& schemaFacts() { return m_schemaFacts; }

    // The statement of `sql`, prepared on first use and kept with the connection (a few at a time),
    // for statements run many times a second; bind every parameter before each run. The pointer
    // holds until the next call. Only for statements whose plan does not lean on a table's
    // contents: DuckDB plans a sort or a join with the statistics of the rows present when it
    // prepares, and a kept page read prepared on an empty table returns garbled names once rows
    // are added.
    Expected<Statement*> preparedKept(const std::string& sql);

private:
    static constexpr size_t kKeptCounts = 8;
    static constexpr size_t kKeptProbes = 4;
    static constexpr size_t kKeptDayCounts = 3;

    Connection() = default;
    void close();

    duckdb_database m_database = nullptr;
    duckdb_connection m_connection = nullptr;
    // On the heap, so that statements counting into it survive a move of the connection.
    std::unique_ptr<uint64_t> m_changes = std::make_unique<uint64_t>(0);
    std::unique_ptr<KeptIdLists> m_keptIdLists = std::make_unique<KeptIdLists>();
    std::unique_ptr<KeptCounts> m_keptCounts = std::make_unique<KeptCounts>(kKeptCounts);
    std::unique_ptr<KeptDayCounts> m_keptDayCounts = std::make_unique<KeptDayCounts>(kKeptDayCounts);
    std::unique_ptr<KeptAnswers<uint64_t>> m_keptProbes = std::make_unique<KeptAnswers<uint64_t>>(kKeptProbes);
    std::map<std::string, Statement> m_keptStatements{};
    std::map<std::string, bool> m_schemaFacts{};
};

}  // namespace ovelmere::core
