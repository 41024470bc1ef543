#pragma once

#include <duckdb.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "support/Expected.h"
#include "vector_store/VectorStore.h"

namespace ovelmere::core {

// Writes one chunk's cells: the typed column buffers of a DuckDB data chunk.
class ChunkWriter {
public:
    explicit ChunkWriter(duckdb_data_chunk chunk) : m_chunk(chunk) {}

    void setInt64(uint64_t column, uint64_t row, int64_t value);
    void setUInt32(uint64_t column, uint64_t row, uint32_t value);
    void setDouble(uint64_t column, uint64_t row, double value);
    void setText(uint64_t column, uint64_t row, std::string_view value);
    // The first value of row `row` of a fixed-size list column of `width` singles.
    float* singles(uint64_t column, uint64_t row, uint64_t width);
    // The same for a list column of halves (their raw bits).
    uint16_t* halves(uint64_t column, uint64_t row, uint64_t width);

private:
    duckdb_data_chunk m_chunk;
};

// One column of a staged batch: its name and SQL type ("BIGINT", "FLOAT[512]", ...).
struct StageColumn {
    std::string name{};
    std::string sqlType{};
};

// Stores `rowCount` rows into `table` keyed on `keyColumns`: the rows go through DuckDB's
// appender into a temporary stage table of the batch's own types, then, in one
// transaction, the table's rows with a key of the batch are deleted and the batch is
// inserted. A batch whose vector width differs from the table's fails at the insert and
// changes nothing. fill(writer, first, count) writes the rows first..first+count-1 into
// chunk rows 0..count-1.
Status stagedUpsert(VectorConnection& connection, std::string_view table, const std::vector<StageColumn>& columns,
                    const std::vector<std::string>& keyColumns, uint64_t rowCount,
                    const std::function<void(ChunkWriter&, uint64_t first, uint64_t count)>& fill);

// "CREATE TABLE <table> (<column> <type> NOT NULL, ...)".
Status createTable(VectorConnection& connection, std::string_view table, const std::vector<StageColumn>& columns);

}  // namespace ovelmere::core
