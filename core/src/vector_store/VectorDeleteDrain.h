#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/Expected.h"
#include "vector_records/SourceLocations.h"
#include "vector_store/VectorStore.h"

// The steps the face- and image-vector delete queues share when they drain. `noun` is
// "face" or "image"; a result is a FaceVectorDeleteRetryResult or ImageVectorDeleteRetryResult.
namespace ovelmere::core::vector_drain {

inline constexpr size_t kDeleteBatch = 500;

// The queued ids in batches of kDeleteBatch, in queue order.
inline std::vector<std::vector<int64_t>> deleteBatches(const std::vector<int64_t>& ids)
{
    std::vector<std::vector<int64_t>> batches;
    for (size_t first = 0; first < ids.size(); first += kDeleteBatch)
        batches.emplace_back(ids.begin() + static_cast<ptrdiff_t>(first),
                             ids.begin() + static_cast<ptrdiff_t>(std::min(ids.size(), first + kDeleteBatch)));
    return batches;
}

// What is left in the queue: the catalogue's count, or the ids read less those acknowledged.
inline uint64_t remainingAfter(const Expected<uint64_t>& queueCount, uint64_t pending, uint64_t acknowledged)
{
    if (queueCount.ok())
        return *queueCount;
    return pending > acknowledged ? pending - acknowledged : 0;
}

// Starts a drain: a queue that cannot be read fails, an empty one answers that nothing waits,
// a table that cannot be opened defers. Otherwise answers the opened table (present or not)
// with `pendingCount` set.
template <class Result, class OpenTable>
std::optional<OpenedTable> startDrain(Result& result, const Expected<std::vector<int64_t>>& queued,
                                      std::string_view noun, OpenTable openTable)
{
    if (!queued.ok()) {
        result.status = FaceVectorDeleteRetryStatus::failed;
        result.message = queued.error();
        return std::nullopt;
    }
    if (queued->empty()) {
        result.status = FaceVectorDeleteRetryStatus::noPendingDeletes;
        result.message = "No obsolete " + std::string(noun) + " vectors are waiting for deletion.";
        return std::nullopt;
    }
    result.pendingCount = queued->size();
    Expected<OpenedTable> table = openTable();
    if (!table.ok()) {
        result.status = FaceVectorDeleteRetryStatus::deferred;
        result.remainingCount = result.pendingCount;
        result.message = table.error();
        return std::nullopt;
    }
    return std::move(*table);
}

// Ends a drain from the queue's count after every batch: all gone, some left, or unknown.
template <class Result>
void finishDrain(Result& result, const Expected<uint64_t>& left, std::string_view noun)
{
    if (!left.ok()) {
        result.status = FaceVectorDeleteRetryStatus::failed;
        result.message = left.error();
        result.remainingCount =
            result.pendingCount > result.acknowledgedCount ? result.pendingCount - result.acknowledgedCount : 0;
    } else if (*left == 0) {
        result.status = FaceVectorDeleteRetryStatus::deleted;
        result.message = "Queued obsolete " + std::string(noun) + " vectors were deleted and acknowledged.";
    } else {
        result.status = FaceVectorDeleteRetryStatus::deferred;
        result.message = "Some obsolete " + std::string(noun) + "-vector ids remain queued for a later retry.";
        result.remainingCount = *left;
    }
}

}  // namespace ovelmere::core::vector_drain
