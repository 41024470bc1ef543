/*
 * Page arithmetic for the browse results: a requested page, a page size and a match count become
 * the offset and limit of one read, and a change of page size maps to a new page. Products are
 * formed in 128 bits and capped when narrowed, so huge pages or sizes stop at the largest value
 * instead of wrapping.
 */
#include "app/browse/view/BrowsePageWindow.h"

#include <algorithm>
#include <limits>

namespace ovelmere {

namespace {

uint64_t atLeastOne(int64_t pageSize)
{
    return static_cast<uint64_t>(std::max<int64_t>(pageSize, 1));
}

}  // namespace

uint64_t browseTotalPages(uint64_t total, int64_t pageSize)
{
    if (total == 0)
        return 1;
    const uint64_t size = atLeastOne(pageSize);
    return total / size + (total % size != 0 ? 1 : 0);  // (total + size - 1) / size without overflow
}

BrowsePageWindow browsePageWindow(int64_t requestedPage, int64_t pageSize, uint64_t count,
                                  std::optional<uint64_t> displayCap)
{
    const uint64_t size = atLeastOne(pageSize);
    BrowsePageWindow window;
    window.effectiveTotal = displayCap ? std::min(*displayCap, count) : count;
    window.pageCount = browseTotalPages(window.effectiveTotal, pageSize);
    const uint64_t wanted = static_cast<uint64_t>(std::max<int64_t>(requestedPage, 1));
    // The page count is at least 1, so the page is too, and page - 1 below cannot wrap.
    const uint64_t page = std::min(window.pageCount, wanted);
    window.page = static_cast<int64_t>(std::min<uint64_t>(page, std::numeric_limits<int64_t>::max()));
    // Offsets cross the boundary as 32-bit values; a window past that end reads from its last offset.
    const unsigned __int128 offset = static_cast<unsigned __int128>(page - 1) * size;
    constexpr uint64_t largest32 = std::numeric_limits<uint32_t>::max();
    window.offset = static_cast<uint32_t>(std::min<unsigned __int128>(offset, largest32));
    unsigned __int128 limit = size;
    // With 25 a page, a cap of 60 and 100 matches, page 3 starts at offset 50 and reads 10.
    if (displayCap)
        limit = offset >= *displayCap ? 0 : std::min<unsigned __int128>(*displayCap - offset, size);
    window.limit = static_cast<uint32_t>(std::min<unsigned __int128>(limit, largest32));
    return window;
}

int64_t browsePageAfterPageSizeChange(int64_t page, int64_t oldSize, int64_t newSize)
{
    // Page 3 at 50 a page starts at record 100, which is on page 6 at 20 a page.
    const auto first = static_cast<unsigned __int128>(std::max<int64_t>(page, 1) - 1) * atLeastOne(oldSize);
    const unsigned __int128 result = first / atLeastOne(newSize) + 1;
    return static_cast<int64_t>(std::min<unsigned __int128>(result, std::numeric_limits<int64_t>::max()));
}

}  // namespace ovelmere
