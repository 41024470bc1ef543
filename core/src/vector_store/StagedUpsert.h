#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sql/ChunkAppender.h"
#include "support/Expected.h"
#include "vector_store/VectorStore.h"

namespace ovelmere::core {

// One column of a staged batch: its name and SQL type ("BIGINT", "FLOAT[512]", ...).
struct StageColumn {
    std::string name{};
    std::string sqlType{};
};

// How a staged upsert failed: while its batch was built (the stage table and the rows
// appended to it) or while the batch was stored. Either way the table is unchanged.
struct StagedUpsertFailure {
    enum class Step { batch, store } step = Step::store;
    std::string cause{};
};

// Stores `rowCount` rows into `table` keyed on `keyColumns`: the rows go through DuckDB's
// appender into a temporary stage table of the batch's own types, then, in one
// transaction, the table's rows with a key of the batch are deleted and the batch is
// inserted. A batch whose vector width differs from the table's fails at the insert and
// changes nothing. fill(writer, first, count) writes the rows first..first+count-1 into
// chunk rows 0..count-1. Answers nothing on success.
std::optional<StagedUpsertFailure> stagedUpsert(
    VectorConnection& connection, std::string_view table, const std::vector<StageColumn>& columns,
    const std::vector<std::string>& keyColumns, uint64_t rowCount,
    const std::function<void(ChunkWriter&, uint64_t first, uint64_t count)>& fill);

// "CREATE TABLE <table> (<column> <type> NOT NULL, ...)".
Status createTable(VectorConnection& connection, std::string_view table, const std::vector<StageColumn>& columns);

}  // namespace ovelmere::core
