/*
 * Bulk-loads a temporary DuckDB table by filling whole data chunks rather than single rows.
 * appendChunks reads the table's column types from an empty query, opens an appender on temp.main,
 * then for each batch makes a chunk of those types, lets the caller's fill write cells through a
 * ChunkWriter, and appends it. The writer's setters store straight into the chunk's column
 * buffers, so row numbers are relative to the chunk, not to the whole load. The first failed
 * append ends the loop.
 */
#include "sql/ChunkAppender.h"

#include <algorithm>
#include <string>
#include <vector>

namespace ovelmere::core {
namespace {

// The cast is unchecked, so T must be the column's storage type: int64_t written to a 4-byte
// column would land in the wrong cells.
template <class T>
T* columnData(duckdb_data_chunk chunk, uint64_t column)
{
    return static_cast<T*>(duckdb_vector_get_data(duckdb_data_chunk_get_vector(chunk, column)));
}

// Owns the logical type handles, which DuckDB hands over to the caller to destroy; copying is
// deleted because two owners would destroy them twice.
class LogicalTypes {
public:
    LogicalTypes(DatabaseConnection& connection, std::string_view table)
    {
        // The stage's own column types, read back from an empty query.
        duckdb_result result;
        const std::string sql = "SELECT * FROM temp.main.\"" + std::string(table) + "\" LIMIT 0";
        if (duckdb_query(connection.handle(), sql.c_str(), &result) == DuckDBError) {
            const char* error = duckdb_result_error(&result);
            m_error = error ? error : "unknown error";
            duckdb_destroy_result(&result);
            return;
        }
        for (idx_t i = 0; i < duckdb_column_count(&result); ++i)
            m_types.push_back(duckdb_column_logical_type(&result, i));
        duckdb_destroy_result(&result);
    }
    ~LogicalTypes()
    {
        for (duckdb_logical_type& type : m_types)
            duckdb_destroy_logical_type(&type);
    }
    LogicalTypes(const LogicalTypes&) = delete;
    LogicalTypes& operator=(const LogicalTypes&) = delete;

    const std::string& error() const { return m_error; }
    std::vector<duckdb_logical_type>& types() { return m_types; }

private:
    std::vector<duckdb_logical_type> m_types;
    std::string m_error;
};

// The text is copied before the error data is destroyed, because the message pointer belongs to
// that data.
std::string appenderError(duckdb_appender appender)
{
    if (!appender)
        return "the appender could not be created";
    duckdb_error_data data = duckdb_appender_error_data(appender);
    std::string text = duckdb_error_data_message(data);
    duckdb_destroy_error_data(&data);
    return text;
}

}  // namespace

Status appendChunks(DatabaseConnection& connection, std::string_view table, uint64_t rowCount,
                    const std::function<void(ChunkWriter&, uint64_t, uint64_t)>& fill)
{
    LogicalTypes types(connection, table);
    if (!types.error().empty())
        return fail(types.error());
    duckdb_appender appender = nullptr;
    const std::string stage(table);
    if (duckdb_appender_create_ext(connection.handle(), "temp", "main", stage.c_str(), &appender) == DuckDBError) {
        // A failed create can still leave an appender that carries the error, so the text is read
        // first and the appender destroyed afterwards.
        std::string text = appenderError(appender);
        duckdb_appender_destroy(&appender);
        return fail(text);
    }
    const uint64_t capacity = duckdb_vector_size();
    Status status;
    // With a vector size of 2048, 5000 rows go in as batches starting at 0, 2048 and 4096, with
    // counts 2048, 2048 and 904. Zero rows skip the loop and go straight to the close.
    for (uint64_t first = 0; first < rowCount && status.ok(); first += capacity) {
        const uint64_t count = std::min(capacity, rowCount - first);
        duckdb_data_chunk chunk = duckdb_create_data_chunk(types.types().data(), types.types().size());
        ChunkWriter writer(chunk);
        fill(writer, first, count);
        duckdb_data_chunk_set_size(chunk, count);
        if (duckdb_append_data_chunk(appender, chunk) == DuckDBError)
            status = fail(appenderError(appender));
        duckdb_destroy_data_chunk(&chunk);
    }
    // Closing flushes the remaining rows, and its failure is reported here; destroying alone would
    // lose it.
    if (status.ok() && duckdb_appender_close(appender) == DuckDBError)
        status = fail(appenderError(appender));
    duckdb_appender_destroy(&appender);
    return status;
}

void ChunkWriter::setInt64(uint64_t column, uint64_t row, int64_t value)
{
    columnData<int64_t>(m_chunk, column)[row] = value;
}

void ChunkWriter::setUInt32(uint64_t column, uint64_t row, uint32_t value)
{
    columnData<uint32_t>(m_chunk, column)[row] = value;
}

void ChunkWriter::setDouble(uint64_t column, uint64_t row, double value)
{
    columnData<double>(m_chunk, column)[row] = value;
}

void ChunkWriter::setText(uint64_t column, uint64_t row, std::string_view value)
{
    duckdb_vector_assign_string_element_len(duckdb_data_chunk_get_vector(m_chunk, column), row, value.data(),
                                            value.size());
}

// An array column keeps its values in one child vector, row after row: at width 512, row 3 starts
// at value 1536. `width` must equal the column's declared array size.
float* ChunkWriter::singles(uint64_t column, uint64_t row, uint64_t width)
{
    duckdb_vector child = duckdb_array_vector_get_child(duckdb_data_chunk_get_vector(m_chunk, column));
    return static_cast<float*>(duckdb_vector_get_data(child)) + row * width;
}

uint16_t* ChunkWriter::halves(uint64_t column, uint64_t row, uint64_t width)
{
    duckdb_vector child = duckdb_array_vector_get_child(duckdb_data_chunk_get_vector(m_chunk, column));
    return static_cast<uint16_t*>(duckdb_vector_get_data(child)) + row * width;
}

}  // namespace ovelmere::core
