#pragma once

#include <duckdb.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sql/Connection.h"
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

class SharedVectorDatabase;

// One connection on the process's database of a store folder. Move-only; used by one
// task at a time.
class VectorConnection {
public:
    // Connects to the store in `folder`, creating the folder and the database file when
    // they are absent. The failure text is the cause.
    static Expected<VectorConnection> connect(const std::string& folder);

    VectorConnection(VectorConnection&& other) noexcept;
    VectorConnection& operator=(VectorConnection&& other) noexcept;
    VectorConnection(const VectorConnection&) = delete;
    VectorConnection& operator=(const VectorConnection&) = delete;
    ~VectorConnection();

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

    duckdb_connection handle() const { return m_connection; }
    // Names the open database this connection works on: a database opened again (its file
    // was removed and made anew) gets another number. Never 0 for a connected connection.
    uint64_t databaseSerial() const;
    // The store folder it was connected to.
    const std::string& folder() const { return m_folder; }

private:
    VectorConnection() = default;
    void close();

    std::shared_ptr<SharedVectorDatabase> m_database{};
    duckdb_connection m_connection = nullptr;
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

// A column read as a batch: a fixed-size list column's values, row after row.
struct VectorColumn {
    enum class Element { half, single } element = Element::single;
    uint64_t width = 0;
    const uint16_t* halves = nullptr;
    const float* singles = nullptr;
    const uint64_t* validity = nullptr;  // of the list column; null when every row is valid

    bool rowValid(uint64_t row) const { return !validity || (validity[row / 64] >> (row % 64)) & 1u; }
    double at(uint64_t row, uint64_t index) const;
};

// One fetched chunk of a query: the row count and typed access to its columns.
class ResultChunk {
public:
    ResultChunk(duckdb_data_chunk chunk, duckdb_result* result) : m_chunk(chunk), m_result(result) {}
    ResultChunk(ResultChunk&& other) noexcept;
    ResultChunk(const ResultChunk&) = delete;
    ResultChunk& operator=(const ResultChunk&) = delete;
    ResultChunk& operator=(ResultChunk&&) = delete;
    ~ResultChunk();

    uint64_t size() const;
    // The column named `name` when it holds 64-bit signed integers; null otherwise.
    const int64_t* int64Column(std::string_view name, const uint64_t** validity) const;
    // The column named `name` when it holds 32-bit unsigned integers; null otherwise.
    const uint32_t* uint32Column(std::string_view name, const uint64_t** validity) const;
    const double* doubleColumn(std::string_view name) const;
    // A text cell of the column named `name`; absent for a missing column or NULL.
    std::optional<std::string> text(std::string_view name, uint64_t row) const;
    // A fixed-size list column of halves (their raw bits) or singles; failure texts
    // "no fixed-size vector column" or "an unexpected vector type: <type>".
    Expected<VectorColumn> vectorColumn(std::string_view name) const;

private:
    int64_t columnIndex(std::string_view name) const;

    duckdb_data_chunk m_chunk;
    duckdb_result* m_result;
};

// A query whose rows are read one chunk at a time.
class ChunkedResult {
public:
    static Expected<ChunkedResult> run(VectorConnection& connection, const std::string& sql);
    ChunkedResult(ChunkedResult&& other) noexcept;
    ChunkedResult(const ChunkedResult&) = delete;
    ChunkedResult& operator=(const ChunkedResult&) = delete;
    ChunkedResult& operator=(ChunkedResult&&) = delete;
    ~ChunkedResult();

    // The next chunk; absent after the last.
    std::optional<ResultChunk> next();

private:
    ChunkedResult() = default;
    std::unique_ptr<duckdb_result> m_result{};
    duckdb_prepared_statement m_prepared = nullptr;
};

}  // namespace ovelmere::core
