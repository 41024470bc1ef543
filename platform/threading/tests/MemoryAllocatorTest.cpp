#include "platform/threading/MemoryAllocator.h"

#include <cstddef>
#include <cstring>
#include <memory>

#include <gperftools/malloc_extension_c.h>
#include <gtest/gtest.h>

using namespace ovelmere;

namespace {

size_t pageHeapBytes(const char* property)
{
    size_t bytes = 0;
    EXPECT_TRUE(MallocExtension_GetNumericProperty(property, &bytes)) << property;
    return bytes;
}

}  // namespace

// This test program links the allocator the way the programs do.
TEST(MemoryAllocator, TheProgramsAllocatorHandsItsFreedPagesBackWhenAsked)
{
    ASSERT_TRUE(platform::threadCachingAllocator());
    platform::settleMemoryAllocator();  // nothing to set: must not disturb it

    constexpr size_t MiB = 1 << 20;
    const size_t unmappedBefore = pageHeapBytes("tcmalloc.pageheap_unmapped_bytes");
    {
        const std::unique_ptr<char[]> picture(new char[96 * MiB]);
        std::memset(picture.get(), 1, 96 * MiB);  // resident, as a decoded picture is
    }
    platform::returnFreedMemory();
    EXPECT_LT(pageHeapBytes("tcmalloc.pageheap_free_bytes"), 4 * MiB) << "no free page is kept";
    EXPECT_GE(pageHeapBytes("tcmalloc.pageheap_unmapped_bytes"), unmappedBefore + 90 * MiB);
}
