#pragma once

#include <cstddef>
#include <functional>

namespace ovelmere::core {

class WorkerPool;
using EmbeddingRuntime = WorkerPool;

// Rows per block of an exhaustive scan: enough to keep a core busy for a while, few enough
// that every core gets several blocks.
inline constexpr size_t kScanBlockRows = 4096;

inline size_t scanBlockCount(size_t rows)
{
    return (rows + kScanBlockRows - 1) / kScanBlockRows;
}

// Runs body(first, last) for every block of `rows`; block b is [b * kScanBlockRows, ...).
// On the embedding runtime's threads and the caller's together when there is more than one
// block and the runtime can be had, on the caller's thread otherwise.
void forEachScanBlock(size_t rows, const std::function<void(size_t first, size_t last)>& body);

}  // namespace ovelmere::core
