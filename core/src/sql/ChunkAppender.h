#pragma once

#include <duckdb.h>

#include <cstdint>
#include <functional>
#include <string_view>

#include "sql/DatabaseFile.h"
#include "support/Expected.h"

namespace ovelmere::core {

// Writes one chunk's cells: the typed column buffers of a DuckDB data chunk.
class ChunkWriter {
public:

    void setInt64(uint64_t column, uint64_t row, int64_t value);
    void setUInt32(uint64_t column, uint64_t row, uint32_t value);
    void setDouble(uint64_t column, uint64_t row, double value);
    void setText(uint64_t column, uint64_t row, std::string_view value);
    // The first value of row `row` of a fixed-size list column of `width` singles.
    float* singles(uint64_t column, uint64_t row, uint64_t width);
    // The same for a list column of halves (their raw bits).
    uint16_t* halves(uint64_t column, uint64_t row, uint64_t width);

private:
    friend Status appendChunks(DatabaseConnection&, std::string_view,
                               uint64_t, const std::function<void(ChunkWriter&, uint64_t, uint64_t)>&);
    explicit ChunkWriter(duckdb_data_chunk chunk) : m_chunk(chunk) {}

    duckdb_data_chunk m_chunk;
};

// Appends `rowCount` rows to the temporary table `table` a whole data chunk at a time, in the
// table's own column types (vector columns included): fill(writer, first, count) writes rows
// first..first+count-1 into chunk rows 0..count-1. The failure text is DuckDB's.
Status appendChunks(DatabaseConnection& connection, std::string_view table, uint64_t rowCount,
                    const std::function<void(ChunkWriter&, uint64_t first, uint64_t count)>& fill);

}  // namespace ovelmere::core
