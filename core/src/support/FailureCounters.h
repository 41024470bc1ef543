#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "boundary/CoreApiRecords.h"

namespace ovelmere::core {

// A snapshot of the process-wide failure counters, keys in ascending byte order.
// `totalDropped`: saturates at 2^64 - 1.
using api::DroppedRowReport;

// Adds `count` to the named counter, creating it at 0 first; saturates at 2^64 - 1.
// A count of 0 changes nothing and creates no key. Any thread may call; never fails.
// Keys: "<operation>.panic.query_failed", "<operation>.worker.query_failed", lock
// recovery keys and the labels of tolerant row reads.
void recordDroppedRows(std::string_view key, uint64_t count);

DroppedRowReport droppedRowReport();

// The current count of one key, 0 when it was never raised.
uint64_t failureCount(std::string_view key);

// Adds without passing 2^64 - 1.
inline uint64_t saturatingAdd(uint64_t a, uint64_t b)
{
    const uint64_t sum = a + b;
    return sum < a ? UINT64_MAX : sum;
}

}  // namespace ovelmere::core
