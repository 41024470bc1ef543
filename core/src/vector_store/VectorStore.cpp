#include "vector_store/VectorStore.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>
#include <utility>

#include <sys/stat.h>

#include "catalogue/CatalogueLock.h"
#include "vector_store/HalfFloat.h"

namespace ovelmere::core {

// The process's one open database of a store folder. Closed when the registry lets it go
// (its file was removed) and the last connection on it has closed.
class SharedVectorDatabase {
public:
    explicit SharedVectorDatabase(duckdb_database database) : m_database(database), m_serial(nextSerial()) {}
    ~SharedVectorDatabase() { duckdb_close(&m_database); }
    SharedVectorDatabase(const SharedVectorDatabase&) = delete;
    SharedVectorDatabase& operator=(const SharedVectorDatabase&) = delete;

    duckdb_database handle() const { return m_database; }
    uint64_t serial() const { return m_serial; }

private:
    static uint64_t nextSerial()
    {
        static std::atomic<uint64_t> counter{0};
        return counter.fetch_add(1) + 1;
    }

    duckdb_database m_database;
    uint64_t m_serial;
};

namespace {

// Appends `text` with every byte sequence that is not valid UTF-8 replaced by U+FFFD.
std::string withValidUtf8(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        size_t length = 0;
        uint32_t lowest = 0;
        if (lead < 0x80)
            length = 1;
        else if (lead >= 0xc2 && lead <= 0xdf)
            length = 2, lowest = 0x80;
        else if (lead >= 0xe0 && lead <= 0xef)
            length = 3, lowest = 0x800;
        else if (lead >= 0xf0 && lead <= 0xf4)
            length = 4, lowest = 0x10000;
        bool valid = length > 0 && i + length <= text.size();
        uint32_t code = length == 1 ? lead : lead & (0x7fu >> length);
        for (size_t k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xc0) != 0x80)
                valid = false;
            code = (code << 6) | (next & 0x3fu);
        }
        if (valid && length > 1 && (code < lowest || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)))
            valid = false;
        if (valid) {
            out.append(text.substr(i, length));
            i += length;
        } else {
            out += "\xef\xbf\xbd";
            ++i;
        }
    }
    return out;
}

std::string typeName(duckdb_type type)
{
    switch (type) {
    case DUCKDB_TYPE_DOUBLE: return "Float64";
    case DUCKDB_TYPE_TINYINT: return "Int8";
    case DUCKDB_TYPE_SMALLINT: return "Int16";
    case DUCKDB_TYPE_INTEGER: return "Int32";
    case DUCKDB_TYPE_BIGINT: return "Int64";
    case DUCKDB_TYPE_UTINYINT: return "UInt8";
    case DUCKDB_TYPE_UINTEGER: return "UInt32";
    case DUCKDB_TYPE_UBIGINT: return "UInt64";
    case DUCKDB_TYPE_VARCHAR: return "Utf8";
    default: return "type " + std::to_string(static_cast<int>(type));
    }
}

std::string duckdbResultError(duckdb_result& result)
{
    const char* error = duckdb_result_error(&result);
    return error ? error : "unknown error";
}

Expected<std::shared_ptr<SharedVectorDatabase>> sharedDatabase(const std::string& folder)
{
    // Never destroyed: closing databases while the process exits races other static
    // teardown. What is committed is in the file and its write-ahead log either way.
    static std::mutex* mutex = new std::mutex;
    static auto* databases = new std::map<std::string, std::shared_ptr<SharedVectorDatabase>>;
    std::lock_guard lock(*mutex);
    const std::filesystem::path file = std::filesystem::path(folder) / kVectorStoreFileName;
    auto found = databases->find(folder);
    std::error_code ignored;
    if (found != databases->end() && std::filesystem::exists(file, ignored))
        return found->second;
    std::error_code made;
    std::filesystem::create_directories(folder, made);
    if (made)
        return fail("could not create the folder " + folder + ": " + made.message());
    duckdb_database database = nullptr;
    char* openError = nullptr;
    if (duckdb_open_ext(file.c_str(), &database, nullptr, &openError) == DuckDBError) {
        std::string text = openError ? openError : "unknown error";
        if (openError)
            duckdb_free(openError);
        return fail(std::move(text));
    }
    auto shared = std::make_shared<SharedVectorDatabase>(database);
    (*databases)[folder] = shared;
    return shared;
}

}  // namespace

std::optional<std::string> vectorStoreFolderFor(std::string_view cataloguePath)
{
    const std::filesystem::path path{std::string(cataloguePath)};
    if (cataloguePath.empty() || !path.has_parent_path() || path.parent_path() == path)
        return std::nullopt;
    const std::filesystem::path parent = path.parent_path();
    if (parent.empty() || path == path.root_path())
        return std::nullopt;
    return withValidUtf8((parent / kVectorStoreFolderName).string());
}

std::optional<std::string> faceEmbeddingStoreUri()
{
    CataloguePathGuard guard = lockCataloguePath();
    if (!guard.path())
        return std::nullopt;
    return vectorStoreFolderFor(*guard.path());
}

Expected<VectorConnection> VectorConnection::connect(const std::string& folder)
{
    Expected<std::shared_ptr<SharedVectorDatabase>> database = sharedDatabase(folder);
    if (!database.ok())
        return fail(database.error());
    VectorConnection connection;
    connection.m_database = *database;
    connection.m_folder = folder;
    if (duckdb_connect(connection.m_database->handle(), &connection.m_connection) == DuckDBError) {
        connection.m_connection = nullptr;
        return fail("could not connect to the vector database");
    }
    return connection;
}

VectorConnection::VectorConnection(VectorConnection&& other) noexcept
    : m_database(std::move(other.m_database)),
      m_connection(std::exchange(other.m_connection, nullptr)),
      m_folder(std::move(other.m_folder))
{
}

VectorConnection& VectorConnection::operator=(VectorConnection&& other) noexcept
{
    if (this != &other) {
        close();
        m_database = std::move(other.m_database);
        m_connection = std::exchange(other.m_connection, nullptr);
        m_folder = std::move(other.m_folder);
    }
    return *this;
}

VectorConnection::~VectorConnection()
{
    close();
}

uint64_t VectorConnection::databaseSerial() const
{
    return m_database ? m_database->serial() : 0;
}

void VectorConnection::close()
{
    if (m_connection)
        duckdb_disconnect(&m_connection);
    m_connection = nullptr;
    m_database.reset();
}

Status VectorConnection::execute(std::string_view sql)
{
    return executeOn(m_connection, sql);
}

Expected<Rows> VectorConnection::query(std::string_view sql, const std::vector<SqlParam>& params)
{
    return queryOn(m_connection, sql, params);
}

Expected<std::vector<std::string>> VectorConnection::tableNames()
{
    Expected<Rows> rows =
        query("SELECT table_name FROM duckdb_tables() WHERE database_name = current_database() AND NOT temporary "
              "ORDER BY table_name");
    if (!rows.ok())
        return fail(rows.error());
    std::vector<std::string> names;
    while (rows->next()) {
        Expected<std::string> name = rows->row().get<std::string>(0);
        if (!name.ok())
            return fail(name.error());
        names.push_back(std::move(*name));
    }
    return names;
}

Expected<uint64_t> VectorConnection::countRows(std::string_view table, std::string_view filter)
{
    std::string sql = "SELECT COUNT(*) FROM \"" + std::string(table) + "\"";
    if (!filter.empty())
        sql += " WHERE " + std::string(filter);
    Expected<int64_t> count = queryValue<int64_t>(sql);
    if (!count.ok())
        return fail(count.error());
    return static_cast<uint64_t>(*count < 0 ? 0 : *count);
}

Expected<StoreFolderState> examineStoreFolder(const std::string& folder, std::string_view label, std::string_view noun)
{
    struct stat facts {};
    if (::stat(folder.c_str(), &facts) != 0) {
        const int error = errno;
        if (error == ENOENT)
            return StoreFolderState::absent;
        return fail(std::string(label) + ": " + std::string(noun) + " metadata failed for " + folder + ": " +
                    std::strerror(error));
    }
    if (!S_ISDIR(facts.st_mode))
        return fail(std::string(label) + ": " + std::string(noun) + " path is not a directory: " + folder);
    return StoreFolderState::directory;
}

bool isMissingTableError(std::string_view error)
{
    return error.find("Catalog Error") != std::string_view::npos &&
           error.find("does not exist") != std::string_view::npos;
}

double VectorColumn::at(uint64_t row, uint64_t index) const
{
    const uint64_t position = row * width + index;
    if (element == Element::half)
        return floatFromHalf(halves[position]);
    return singles[position];
}

ResultChunk::ResultChunk(ResultChunk&& other) noexcept
    : m_chunk(std::exchange(other.m_chunk, nullptr)), m_result(other.m_result)
{
}

ResultChunk::~ResultChunk()
{
    if (m_chunk)
        duckdb_destroy_data_chunk(&m_chunk);
}

uint64_t ResultChunk::size() const
{
    return duckdb_data_chunk_get_size(m_chunk);
}

int64_t ResultChunk::columnIndex(std::string_view name) const
{
    const idx_t count = duckdb_column_count(m_result);
    for (idx_t i = 0; i < count; ++i) {
        const char* columnName = duckdb_column_name(m_result, i);
        if (columnName && name == columnName)
            return static_cast<int64_t>(i);
    }
    return -1;
}

const int64_t* ResultChunk::int64Column(std::string_view name, const uint64_t** validity) const
{
    const int64_t index = columnIndex(name);
    if (index < 0 || duckdb_column_type(m_result, static_cast<idx_t>(index)) != DUCKDB_TYPE_BIGINT)
        return nullptr;
    duckdb_vector vector = duckdb_data_chunk_get_vector(m_chunk, static_cast<idx_t>(index));
    if (validity)
        *validity = duckdb_vector_get_validity(vector);
    return static_cast<const int64_t*>(duckdb_vector_get_data(vector));
}

const uint32_t* ResultChunk::uint32Column(std::string_view name, const uint64_t** validity) const
{
    const int64_t index = columnIndex(name);
    if (index < 0 || duckdb_column_type(m_result, static_cast<idx_t>(index)) != DUCKDB_TYPE_UINTEGER)
        return nullptr;
    duckdb_vector vector = duckdb_data_chunk_get_vector(m_chunk, static_cast<idx_t>(index));
    if (validity)
        *validity = duckdb_vector_get_validity(vector);
    return static_cast<const uint32_t*>(duckdb_vector_get_data(vector));
}

const double* ResultChunk::doubleColumn(std::string_view name) const
{
    const int64_t index = columnIndex(name);
    if (index < 0 || duckdb_column_type(m_result, static_cast<idx_t>(index)) != DUCKDB_TYPE_DOUBLE)
        return nullptr;
    duckdb_vector vector = duckdb_data_chunk_get_vector(m_chunk, static_cast<idx_t>(index));
    return static_cast<const double*>(duckdb_vector_get_data(vector));
}

std::optional<std::string> ResultChunk::text(std::string_view name, uint64_t row) const
{
    const int64_t index = columnIndex(name);
    if (index < 0 || duckdb_column_type(m_result, static_cast<idx_t>(index)) != DUCKDB_TYPE_VARCHAR)
        return std::nullopt;
    duckdb_vector vector = duckdb_data_chunk_get_vector(m_chunk, static_cast<idx_t>(index));
    const uint64_t* validity = duckdb_vector_get_validity(vector);
    if (validity && !duckdb_validity_row_is_valid(const_cast<uint64_t*>(validity), row))
        return std::nullopt;
    auto* strings = static_cast<duckdb_string_t*>(duckdb_vector_get_data(vector));
    duckdb_string_t& cell = strings[row];
    const uint32_t length = duckdb_string_t_length(cell);
    return std::string(duckdb_string_t_data(&cell), length);
}

Expected<VectorColumn> ResultChunk::vectorColumn(std::string_view name) const
{
    const int64_t index = columnIndex(name);
    if (index < 0 || duckdb_column_type(m_result, static_cast<idx_t>(index)) != DUCKDB_TYPE_ARRAY)
        return fail("no fixed-size vector column");
    duckdb_logical_type type = duckdb_column_logical_type(m_result, static_cast<idx_t>(index));
    duckdb_logical_type child = duckdb_array_type_child_type(type);
    const duckdb_type childId = duckdb_get_type_id(child);
    VectorColumn column;
    column.width = duckdb_array_type_array_size(type);
    duckdb_destroy_logical_type(&child);
    duckdb_destroy_logical_type(&type);
    duckdb_vector vector = duckdb_data_chunk_get_vector(m_chunk, static_cast<idx_t>(index));
    column.validity = duckdb_vector_get_validity(vector);
    duckdb_vector values = duckdb_array_vector_get_child(vector);
    if (childId == DUCKDB_TYPE_USMALLINT) {
        column.element = VectorColumn::Element::half;
        column.halves = static_cast<const uint16_t*>(duckdb_vector_get_data(values));
    } else if (childId == DUCKDB_TYPE_FLOAT) {
        column.element = VectorColumn::Element::single;
        column.singles = static_cast<const float*>(duckdb_vector_get_data(values));
    } else {
        return fail("an unexpected vector type: " + typeName(childId));
    }
    return column;
}

Expected<ChunkedResult> ChunkedResult::run(VectorConnection& connection, const std::string& sql)
{
    // Streamed, so a scan of the whole table never holds more than a few chunks.
    duckdb_prepared_statement prepared = nullptr;
    if (duckdb_prepare(connection.handle(), sql.c_str(), &prepared) == DuckDBError) {
        const char* error = duckdb_prepare_error(prepared);
        std::string message = error ? error : "unknown error";
        duckdb_destroy_prepare(&prepared);
        return fail(std::move(message));
    }
    duckdb_pending_result pending = nullptr;
    if (duckdb_pending_prepared_streaming(prepared, &pending) == DuckDBError) {
        const char* error = duckdb_pending_error(pending);
        std::string message = error ? error : "unknown error";
        duckdb_destroy_pending(&pending);
        duckdb_destroy_prepare(&prepared);
        return fail(std::move(message));
    }
    ChunkedResult chunked;
    chunked.m_result = std::make_unique<duckdb_result>();
    const duckdb_state state = duckdb_execute_pending(pending, chunked.m_result.get());
    duckdb_destroy_pending(&pending);
    chunked.m_prepared = prepared;
    if (state == DuckDBError) {
        std::string message = duckdbResultError(*chunked.m_result);
        duckdb_destroy_result(chunked.m_result.get());
        chunked.m_result.reset();
        return fail(std::move(message));
    }
    return chunked;
}

ChunkedResult::ChunkedResult(ChunkedResult&& other) noexcept
    : m_result(std::move(other.m_result)), m_prepared(std::exchange(other.m_prepared, nullptr))
{
}

ChunkedResult::~ChunkedResult()
{
    if (m_result)
        duckdb_destroy_result(m_result.get());
    if (m_prepared)
        duckdb_destroy_prepare(&m_prepared);
}

std::optional<ResultChunk> ChunkedResult::next()
{
    duckdb_data_chunk chunk = duckdb_fetch_chunk(*m_result);
    if (!chunk)
        return std::nullopt;
    return ResultChunk(chunk, m_result.get());
}

}  // namespace ovelmere::core

namespace ovelmere::core {

namespace {

std::string labelled(std::string_view label, std::string_view rest)
{
    return std::string(label) + ": " + std::string(rest);
}

}  // namespace

Expected<OpenedTable> openStoreTable(std::string_view table, std::string_view label, const TableOpeningTexts& texts)
{
    const std::optional<std::string> folder = faceEmbeddingStoreUri();
    if (!folder)
        return fail(labelled(label, "catalogue path is not initialized"));
    Expected<StoreFolderState> state = examineStoreFolder(*folder, label, texts.storeNoun);
    if (!state.ok())
        return fail(state.error());
    if (*state == StoreFolderState::absent)
        return OpenedTable{};
    Expected<VectorConnection> connection = VectorConnection::connect(*folder);
    if (!connection.ok())
        return fail(labelled(label, std::string(texts.storeNoun) + " connect failed: " + connection.error()));
    if (!texts.censusNoun.empty()) {
        Expected<std::vector<std::string>> names = connection->tableNames();
        if (!names.ok())
            return fail(labelled(label, std::string(texts.censusNoun) + " census failed: " + names.error()));
        bool listed = false;
        for (const std::string& name : *names)
            listed = listed || name == table;
        if (!listed)
            return OpenedTable{};
    }
    Status opened = connection->execute("SELECT 1 FROM \"" + std::string(table) + "\" LIMIT 0");
    if (!opened.ok()) {
        if (texts.censusNoun.empty() && isMissingTableError(opened.error()))
            return OpenedTable{};
        return fail(labelled(label, std::string(texts.tableNoun) + " open failed: " + opened.error()));
    }
    return OpenedTable{.connection = std::move(*connection)};
}

Expected<VectorConnection> connectStoreForWriting(std::string_view label, std::string_view storeNoun)
{
    const std::optional<std::string> folder = faceEmbeddingStoreUri();
    if (!folder)
        return fail(labelled(label, "catalogue path is not initialized"));
    Expected<StoreFolderState> state = examineStoreFolder(*folder, label, storeNoun);
    if (!state.ok())
        return fail(state.error());
    Expected<VectorConnection> connection = VectorConnection::connect(*folder);
    if (!connection.ok())
        return fail(labelled(label, std::string(storeNoun) + " connect failed: " + connection.error()));
    return connection;
}

}  // namespace ovelmere::core
