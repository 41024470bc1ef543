/*
 * Runs a query as a streaming result and gives typed, mostly copy-free access to each chunk.
 * ChunkedResult::run prepares and starts the query, next() fetches one chunk at a time, and
 * ResultChunk finds columns by name, checks their type and returns pointers into DuckDB's buffers.
 * Those pointers last only as long as their chunk. Each chunk also borrows the result from its
 * ChunkedResult for names and types, so it must not outlive that object.
 */
#include "sql/ChunkedResult.h"

#include <utility>

#include "support/HalfFloat.h"

namespace ovelmere::core {
namespace {

// Used only for the failure text of vectorColumn, which accepts FLOAT and USMALLINT before it gets
// here, so neither has a name. Other unlisted types show DuckDB's numeric id.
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

}  // namespace

// Values lie row after row: with width 4, row 2 and index 1 read position 9. Neither the bounds
// nor the row's validity are checked, so ask rowValid() first where NULL rows can occur.
double VectorColumn::at(uint64_t row, uint64_t index) const
{
    const uint64_t position = row * width + index;
    if (element == Element::half)
        return floatFromHalf(halves[position]);
    return singles[position];
}

// The chunk handle is owned and so is taken from `other`, whose destructor then skips it; the
// result pointer is only borrowed and can be copied.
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

// A linear search by exact name; with duplicate names the first column wins, and -1 means none
// matched.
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

// `validity` may be null when the caller doesn't need it. It is written only on success, and then
// receives null when the chunk has no NULLs in this column.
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

// No validity mask is handed out, so a NULL cell cannot be told from a value here.
const double* ResultChunk::doubleColumn(std::string_view name) const
{
    const int64_t index = columnIndex(name);
    if (index < 0 || duckdb_column_type(m_result, static_cast<idx_t>(index)) != DUCKDB_TYPE_DOUBLE)
        return nullptr;
    duckdb_vector vector = duckdb_data_chunk_get_vector(m_chunk, static_cast<idx_t>(index));
    return static_cast<const double*>(duckdb_vector_get_data(vector));
}

// Looks the column up again for each cell and copies the text, so the string outlives the chunk.
// `row` must be below size().
std::optional<std::string> ResultChunk::text(std::string_view name, uint64_t row) const
{
    const int64_t index = columnIndex(name);
    if (index < 0 || duckdb_column_type(m_result, static_cast<idx_t>(index)) != DUCKDB_TYPE_VARCHAR)
        return std::nullopt;
    duckdb_vector vector = duckdb_data_chunk_get_vector(m_chunk, static_cast<idx_t>(index));
    const uint64_t* validity = duckdb_vector_get_validity(vector);
    // The const_cast is there because the C API takes a non-const mask, though it only reads it.
    if (validity && !duckdb_validity_row_is_valid(const_cast<uint64_t*>(validity), row))
        return std::nullopt;
    auto* strings = static_cast<duckdb_string_t*>(duckdb_vector_get_data(vector));
    duckdb_string_t& cell = strings[row];
    const uint32_t length = duckdb_string_t_length(cell);
    // The length is passed because DuckDB strings are not null-terminated; zero bytes inside the
    // text are kept.
    return std::string(duckdb_string_t_data(&cell), length);
}

// Only a fixed-size ARRAY column qualifies, not a variable-length LIST. The returned pointers
// refer to this chunk's buffers.
Expected<VectorColumn> ResultChunk::vectorColumn(std::string_view name) const
{
    const int64_t index = columnIndex(name);
    if (index < 0 || duckdb_column_type(m_result, static_cast<idx_t>(index)) != DUCKDB_TYPE_ARRAY)
        return fail("no fixed-size vector column");
    duckdb_logical_type type = duckdb_column_logical_type(m_result, static_cast<idx_t>(index));
    duckdb_logical_type child = duckdb_array_type_child_type(type);
    // The id and the width are copied out before the type handles are destroyed; both handles
    // belong to the caller, the child type as well as the array type.
    const duckdb_type childId = duckdb_get_type_id(child);
    VectorColumn column;
    column.width = duckdb_array_type_array_size(type);
    duckdb_destroy_logical_type(&child);
    duckdb_destroy_logical_type(&type);
    duckdb_vector vector = duckdb_data_chunk_get_vector(m_chunk, static_cast<idx_t>(index));
    // This mask covers whole rows of the array column, not the single values in the child vector.
    column.validity = duckdb_vector_get_validity(vector);
    duckdb_vector values = duckdb_array_vector_get_child(vector);
    // Halves are stored as unsigned 16-bit integers, so any USMALLINT array is taken as half
    // floats.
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

// Each failure path copies DuckDB's text before destroying the object that owns it.
Expected<ChunkedResult> ChunkedResult::run(DatabaseConnection& connection, const std::string& sql)
{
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
    // The result lives on the heap so that its address survives moves of the ChunkedResult; chunks
    // already handed out keep pointing at it.
    chunked.m_result = std::make_unique<duckdb_result>();
    const duckdb_state state = duckdb_execute_pending(pending, chunked.m_result.get());
    duckdb_destroy_pending(&pending);
    // From here the destructor frees the statement, on the failure path below as well.
    chunked.m_prepared = prepared;
    if (state == DuckDBError) {
        std::string message = duckdbResultError(*chunked.m_result);
        duckdb_destroy_result(chunked.m_result.get());
        // Resetting the pointer keeps the destructor from destroying the same result twice.
        chunked.m_result.reset();
        return fail(std::move(message));
    }
    return chunked;
}

ChunkedResult::ChunkedResult(ChunkedResult&& other) noexcept
    : m_result(std::move(other.m_result)),
      m_prepared(std::exchange(other.m_prepared, nullptr)),
      m_ended(other.m_ended),
      m_failure(std::move(other.m_failure))
{
}

// The result goes before the statement it was produced from.
ChunkedResult::~ChunkedResult()
{
    if (m_result)
        duckdb_destroy_result(m_result.get());
    if (m_prepared)
        duckdb_destroy_prepare(&m_prepared);
}

// Once the stream has ended, m_ended makes further calls return absent without fetching again, and
// failure() keeps its answer. The loop is to call next() until it is absent, then check failure().
std::optional<ResultChunk> ChunkedResult::next()
{
    if (m_ended)
        return std::nullopt;
    duckdb_data_chunk chunk = duckdb_fetch_chunk(*m_result);
    if (!chunk) {
        // The same answer for the end and for a failure while streaming; only the result's
        // error tells them apart.
        m_ended = true;
        if (const char* error = duckdb_result_error(m_result.get()))
            m_failure = error;
        return std::nullopt;
    }
    return ResultChunk(chunk, m_result.get());
}

}  // namespace ovelmere::core
