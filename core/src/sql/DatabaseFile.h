#pragma once

#include <duckdb.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sql/Rows.h"
#include "sql/Statement.h"
#include "support/Expected.h"

namespace ovelmere::core {

// A DuckDB database file opened once and shared by the connections made on it (the vector
// store's; a backup's store, read-only). Closed when the last holder lets it go. Every open
// gets a serial number of its own, so that a file opened anew is told apart from the old one.
class DatabaseFile {
public:
    // Opens the database at `path`, creating it when absent unless read-only. The failure
    // text is DuckDB's ("unknown error" when it gives none).
    static Expected<std::shared_ptr<DatabaseFile>> open(const std::string& path, bool readOnly = false);

    ~DatabaseFile();
    DatabaseFile(const DatabaseFile&) = delete;
    DatabaseFile& operator=(const DatabaseFile&) = delete;

    uint64_t serial() const { return m_serial; }

private:
    friend class DatabaseConnection;
    explicit DatabaseFile(duckdb_database database);

    duckdb_database m_database;
    uint64_t m_serial;
};

// One connection on a DatabaseFile, which it keeps open. Move-only; used by one thread at a time.
class DatabaseConnection {
public:
    // The failure text is "could not connect".
    static Expected<DatabaseConnection> connect(std::shared_ptr<DatabaseFile> database);

    DatabaseConnection(DatabaseConnection&& other) noexcept;
    DatabaseConnection& operator=(DatabaseConnection&& other) noexcept;
    DatabaseConnection(const DatabaseConnection&) = delete;
    DatabaseConnection& operator=(const DatabaseConnection&) = delete;
    ~DatabaseConnection();

    Status execute(std::string_view sql);
    Expected<Rows> query(std::string_view sql, const std::vector<SqlParam>& params = {});
    uint64_t databaseSerial() const { return m_database ? m_database->serial() : 0; }

    duckdb_connection handle() const { return m_connection; }

private:
    DatabaseConnection() = default;
    void close();

    std::shared_ptr<DatabaseFile> m_database{};
    duckdb_connection m_connection = nullptr;
};

}  // namespace ovelmere::core
