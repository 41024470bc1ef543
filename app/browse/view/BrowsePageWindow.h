#pragma once

#include <cstdint>
#include <optional>

namespace ovelmere {

// Which page of a browse result is read and how much of it: the page asked for is clamped to
// 1…page count, and with a display cap the last page stops at the cap.
struct BrowsePageWindow {
    uint64_t effectiveTotal = 0;  // the count, or min(cap, count) under a cap
    uint64_t pageCount = 1;
    int64_t page = 1;
    uint32_t offset = 0;
    uint32_t limit = 0;
};

// A page size below 1 counts as 1. `displayCap` is the number of matches a semantic query
// allows to be shown, absent when no cap applies.
BrowsePageWindow browsePageWindow(int64_t requestedPage, int64_t pageSize, uint64_t count,
                                  std::optional<uint64_t> displayCap);
// 1 for no results, else the total divided by the page size, rounded up.
uint64_t browseTotalPages(uint64_t total, int64_t pageSize);
// The page that keeps the first record of page `page` in view after the page size changes.
int64_t browsePageAfterPageSizeChange(int64_t page, int64_t oldSize, int64_t newSize);

}  // namespace ovelmere
