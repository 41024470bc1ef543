#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/Expected.h"
#include "vector_store/VectorStore.h"

namespace ovelmere::core {

// A read of a large table split by row id into ranges that run at once, each on its own
// connection to the same open database. The parts are separate queries, so they see one state
// of the store only when no writer committed while they ran: the caller checks the store's
// write generation around the read and reads plainly when it moved.

struct ReadPart {
    int64_t firstRowId = 0;
    int64_t endRowId = 0;  // past the last
    uint64_t rows = 0;     // the rows of the range that match the filter
    uint64_t offset = 0;   // the rows of the ranges before it
};

// The parts of a read of the rows of `table` matching `filter`, `totalRows` of them; none when
// a plain read serves as well (a small table, one core) or the parts' counts do not add up.
Expected<std::vector<ReadPart>> planPartedRead(VectorConnection& connection, std::string_view table,
                                               const std::string& filter, uint64_t totalRows);

// Runs `select` (a query ending in a WHERE clause) with each part's row-id range added, the
// parts at once on the embedding runtime. take(part, chunk, firstRowOfChunkInPart) consumes the
// chunks and answers false to give up. False when a part could not run, gave up, or read
// another number of rows than it counted.
bool runPartedRead(VectorConnection& connection, const std::string& select, const std::vector<ReadPart>& parts,
                   const std::function<bool(const ReadPart&, const ResultChunk&, uint64_t)>& take);

// For tests: reads of at least this many rows go in parts (absent: the built-in size).
void setPartedReadMinimumRowsForTesting(std::optional<uint64_t> rows);

}  // namespace ovelmere::core
