#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sql/ChunkedResult.h"
#include "sql/Connection.h"
#include "sql/DatabaseFile.h"
#include "sql/Rows.h"
#include "sql/Statement.h"
#include "support/Expected.h"

namespace ovelmere::core {

// The vector store: a folder beside the catalogue file holding one DuckDB database
// file with the tables "face_embeddings" and "image_embeddings". The database is opened
// once per process and shared; every task works on a connection of its own.

// The folder's fixed name; an existing store is found by it.
inline constexpr std::string_view kVectorStoreFolderName = "vector-store";
// The database file inside the folder.
inline constexpr std::string_view kVectorStoreFileName = "vectors.duckdb";

inline constexpr std::string_view kFaceEmbeddingTable = "face_embeddings";
inline constexpr std::string_view kImageEmbeddingTable = "image_embeddings";

// The store folder's path beside the opened catalogue file, with bytes that are not
// valid UTF-8 replaced by U+FFFD; absent when no catalogue path is recorded or the path
// has no parent folder.
std::optional<std::string> faceEmbeddingStoreUri();
// The same rule for a given catalogue path.
std::optional<std::string> vectorStoreFolderFor(std::string_view cataloguePath);

// One connection on the process's database of a store folder. Move-only; used by one
// task at a time.
class VectorConnection {
public:
    // Connects to the store in `folder`, creating the folder and the database file when
    // they are absent (for writers). The failure text is the cause.
    static Expected<VectorConnection> connect(const std::string& folder);
    // Connects only to a store that exists: without the database file the answer is absent
    // and nothing is created (for readers).
    static Expected<std::optional<VectorConnection>> connectExisting(const std::string& folder);

    Status execute(std::string_view sql);
    Expected<Rows> query(std::string_view sql, const std::vector<SqlParam>& params = {});
    template <class T>
    Expected<T> queryValue(std::string_view sql, const std::vector<SqlParam>& params = {})
    {
        return firstValue<T>(query(sql, params));
    }
    // The names of the database's tables.
    Expected<std::vector<std::string>> tableNames();
    // Counts the rows of `table` that satisfy `filter` (every row when it is empty).
    Expected<uint64_t> countRows(std::string_view table, std::string_view filter);

    // The SQL-layer connection, for chunked reads and appends.
    DatabaseConnection& database() { return m_connection; }
    // Names the open database this connection works on: a database opened again (its file
    // was removed and made anew) gets another number. Never 0 for a connected connection.
    uint64_t databaseSerial() const { return m_connection.databaseSerial(); }
    // The store folder it was connected to.
    const std::string& folder() const { return m_folder; }

private:
    VectorConnection(DatabaseConnection connection, std::string folder)
        : m_connection(std::move(connection)), m_folder(std::move(folder))
    {
    }

    DatabaseConnection m_connection;
    std::string m_folder{};
};

// A store folder's state as a reader sees it.
enum class StoreFolderState { absent, directory };

// Examines `folder`: absent, a directory, or a failure text made with the templates
// "<label>: <noun> metadata failed for <path>: <cause>" and
// "<label>: <noun> path is not a directory: <path>".
Expected<StoreFolderState> examineStoreFolder(const std::string& folder, std::string_view label, std::string_view noun);

// True when a DuckDB failure text says that a table does not exist.
bool isMissingTableError(std::string_view error);

// The result of opening one table of the store.
enum class TableOpening { table, noTable };

// An opened table: its connection, or none when there is no store or no such table.
struct OpenedTable {
    std::optional<VectorConnection> connection{};
    bool present() const { return connection.has_value(); }
};

// The wording of one caller's opening texts, each after "<label>: ".
struct TableOpeningTexts {
    std::string_view storeNoun{};   // "vector store": "<noun> metadata failed for ...", "... connect failed"
    std::string_view tableNoun{};   // "image-embedding table": "<noun> open failed: <cause>"
    std::string_view censusNoun{};  // "vector table": "<noun> census failed"; empty = no census
};

// Opens `table` without creating anything: a missing store folder or table answers an
// absent connection. With a census noun the table names are listed first and the table
// is opened only when listed; without one, a missing-table failure of the open means
// absent. Other failures answer their text.
Expected<OpenedTable> openStoreTable(std::string_view table, std::string_view label, const TableOpeningTexts& texts);

// Connects for writing, creating the store folder when it is absent. Texts as above.
Expected<VectorConnection> connectStoreForWriting(std::string_view label, std::string_view storeNoun);

}  // namespace ovelmere::core
