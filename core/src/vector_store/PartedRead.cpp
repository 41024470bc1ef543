/*
 * Cuts a table's row-id span into ranges, counts the matching rows of each, and then reads the
 * ranges in parallel while checking every part against its count. An empty plan is not an error
 * but tells the caller to read plainly. One failing part raises a shared flag that the others see
 * at their next chunk. Chunks already consumed are not taken back, so a caller must discard what
 * it gathered when the read answers false.
 */
#include "vector_store/PartedRead.h"

#include <algorithm>
#include <atomic>

#include "vector_store/EmbeddingRuntime.h"

namespace ovelmere::core {

namespace {

// Below this many rows one streamed read is about as quick.
constexpr uint64_t kPartedReadRows = 100000;
std::atomic<uint64_t> partedReadMinimumRows{kPartedReadRows};
// More parts than this only contend inside the database.
constexpr size_t kMostParts = 8;

std::string rangeCondition(const ReadPart& part)
{
    return "rowid >= " + std::to_string(part.firstRowId) + " AND rowid < " + std::to_string(part.endRowId);
}

}  // namespace

Expected<std::vector<ReadPart>> planPartedRead(VectorConnection& connection, std::string_view table,
                                               const std::string& filter, uint64_t totalRows)
{
    std::vector<ReadPart> parts;
    if (totalRows < partedReadMinimumRows.load())
        return parts;
    Expected<EmbeddingRuntime*> runtime = faceEmbeddingRuntime("face_search.face_runtime_unavailable.query_failed");
    if (!runtime.ok())
        return parts;
    const size_t count = std::min<size_t>(kMostParts, (*runtime)->threadCount());
    if (count < 2)
        return parts;
    const std::string quoted = "\"" + std::string(table) + "\"";
    Expected<int64_t> last = connection.queryValue<int64_t>("SELECT COALESCE(MAX(rowid), -1) FROM " + quoted);
    if (!last.ok())
        return fail(last.error());
    // An empty table gives -1 and so an end of 0, which makes all the ranges empty.
    const int64_t end = *last + 1;
    std::string counts;
    for (size_t p = 0; p < count; ++p) {
        // Multiplying before dividing makes each end equal the next start, with no gap or overlap.
        // An end of 10 in 4 parts gives 0-2, 2-5, 5-7 and 7-10, each end excluded.
        ReadPart part{.firstRowId = end * static_cast<int64_t>(p) / static_cast<int64_t>(count),
                      .endRowId = end * static_cast<int64_t>(p + 1) / static_cast<int64_t>(count)};
        counts += std::string(p ? ", " : "") + "COUNT(*) FILTER (WHERE " + rangeCondition(part) + ")";
        parts.push_back(part);
    }
    // A single statement counts all the parts, so the counts belong to one state of the table.
    // `filter` must not be empty, since it is placed between the brackets as it is.
    Expected<Rows> rows = connection.query("SELECT " + counts + " FROM " + quoted + " WHERE (" + filter + ")");
    if (!rows.ok())
        return fail(rows.error());
    if (!rows->next())
        return fail("the parts of the read could not be counted");
    uint64_t offset = 0;
    for (size_t p = 0; p < count; ++p) {
        Expected<int64_t> matching = rows->row().get<int64_t>(p);
        if (!matching.ok())
            return fail(matching.error());
        parts[p].rows = static_cast<uint64_t>(std::max<int64_t>(0, *matching));
        // Part sizes of 30, 20 and 50 give offsets 0, 30 and 50, so each part knows its place in
        // the joined output.
        parts[p].offset = offset;
        offset += parts[p].rows;
    }
    if (offset != totalRows)
        parts.clear();
    return parts;
}

void setPartedReadMinimumRowsForTesting(std::optional<uint64_t> rows)
{
    partedReadMinimumRows.store(rows.value_or(kPartedReadRows));
}

// `take` is called from several threads at once and may write only to what belongs to its part.
// The range is appended with AND, so a WHERE clause containing OR needs brackets of its own.
bool runPartedRead(VectorConnection& connection, const std::string& select, const std::vector<ReadPart>& parts,
                   const std::function<bool(const ReadPart&, const ResultChunk&, uint64_t)>& take)
{
    Expected<EmbeddingRuntime*> runtime = faceEmbeddingRuntime("face_search.face_runtime_unavailable.query_failed");
    if (!runtime.ok() || parts.empty())
        return false;
    std::atomic<bool> failed{false};
    (*runtime)->parallelFor(parts.size(), [&](size_t index) {
        const ReadPart& part = parts[index];
        Expected<std::optional<VectorConnection>> own = VectorConnection::connectExisting(connection.folder());
        // The part counts hold only for the database they were taken from, hence the comparison of
        // serials.
        if (!own.ok() || !*own || (*own)->databaseSerial() != connection.databaseSerial()) {
            failed.store(true);
            return;
        }
        Expected<ChunkedResult> result =
            ChunkedResult::run((*own)->database(), select + " AND " + rangeCondition(part));
        if (!result.ok()) {
            failed.store(true);
            return;
        }
        uint64_t read = 0;
        while (std::optional<ResultChunk> chunk = result->next()) {
            // The size is checked before `take` runs, so a buffer sized from the counts is never
            // handed more rows than it has room for.
            if (failed.load() || read + chunk->size() > part.rows || !take(part, *chunk, read)) {
                failed.store(true);
                return;
            }
            read += chunk->size();
        }
        // The chunk loop ends the same way at the last row and on a failure, so both the failure
        // and a short count are checked here.
        if (result->failure() || read != part.rows)
            failed.store(true);
    });
    return !failed.load();
}

}  // namespace ovelmere::core
