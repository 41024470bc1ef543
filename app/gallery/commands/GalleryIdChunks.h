#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "app/ovelmerecore/OvelmereCoreRecords.h"

namespace ovelmere {

// No core request carries more ids than this.
inline constexpr size_t kCoreIdChunk = 5000;

// Told the core operation and the number of ids of each request, in order (tests and
// benchmarks watch the chunks).
using IdChunkObserver = std::function<void(const char* operation, size_t idsInRequest)>;

// The records' ids, in order.
std::vector<int64_t> idsOf(const std::vector<coreapi::ImageRecord>& records);

// Widening a selection that may hold the whole catalogue: each runs one core request per chunk
// of ids, in order, and lets the event loop run between chunks. Main thread.

// Similar-stack membership of the ids; a member reported by two chunks is listed once.
QCoro::Task<std::vector<coreapi::SimilarPhotoStackMember>> similarStackMembers(std::vector<int64_t> ids,
                                                                               bool rawJpegPairsAsOne,
                                                                               IdChunkObserver observe = {});
// The ids with the RAW+JPEG partners hidden behind them. One chunk returns the core's answer
// unchanged; several drop repeats, first occurrence kept.
QCoro::Task<std::vector<int64_t>> expandedGroupIDs(std::vector<int64_t> ids, IdChunkObserver observe = {});
// Records of the ids in `chunkSize` requests (one request when `singleCall`, the size is below 1
// or covers every id), appended in order without removing repeats.
QCoro::Task<std::vector<coreapi::ImageRecord>> imageRecords(std::vector<int64_t> ids, size_t chunkSize, bool singleCall,
                                                            IdChunkObserver observe = {});

}  // namespace ovelmere
