#include "platform/threading/MemoryAllocator.h"

#include <barrier>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#include <gperftools/malloc_extension_c.h>
#include <gtest/gtest.h>

using namespace ovelmere;

namespace {

constexpr size_t MiB = 1 << 20;

size_t allocatorProperty(const char* property)
{
    size_t value = 0;
    EXPECT_TRUE(MallocExtension_GetNumericProperty(property, &value)) << property;
    return value;
}

// The heap's pages that are resident or may be: what the limit holds.
size_t heapInUse()
{
    return allocatorProperty("generic.heap_size") - allocatorProperty("tcmalloc.pageheap_unmapped_bytes");
}

void* touched(void* block, size_t bytes)
{
    if (block)
        std::memset(block, 1, bytes);  // resident, as a decoded picture is
    return block;
}

}  // namespace

// This test program links the allocator the way the programs do.
TEST(MemoryAllocator, TheProgramsAllocatorHandsItsFreedPagesBackWhenAsked)
{
    ASSERT_TRUE(platform::threadCachingAllocator());
    platform::settleMemoryAllocator();

    const size_t unmappedBefore = allocatorProperty("tcmalloc.pageheap_unmapped_bytes");
    {
        const std::unique_ptr<char[]> picture(new char[96 * MiB]);
        touched(picture.get(), 96 * MiB);
    }
    platform::returnFreedMemory();
    EXPECT_LT(allocatorProperty("tcmalloc.pageheap_free_bytes"), 4 * MiB) << "no free page is kept";
    EXPECT_GE(allocatorProperty("tcmalloc.pageheap_unmapped_bytes"), unmappedBefore + 90 * MiB);
}

// Each test runs in a process of its own, so the heap holds no earlier test's free pages. The heap
// stays under 128 MiB: each time it grows past a multiple of that with many pages free, the
// allocator hands its free pages back whatever the limit.
TEST(MemoryAllocator, AtTheLimitFreePagesAreHandedBackBeforeTheHeapGrows)
{
    ASSERT_TRUE(platform::threadCachingAllocator());
    const auto freePictures = [] {
        std::vector<void*> pictures;
        for (int picture = 0; picture < 10; ++picture)
            pictures.push_back(touched(std::malloc(2 * MiB), 2 * MiB));
        for (void* picture : pictures)
            std::free(picture);
    };
    const auto largerPicture = [] {
        void* const picture = std::malloc(24 * MiB);  // left untouched: not resident
        EXPECT_NE(picture, nullptr);
        return std::unique_ptr<void, decltype(&std::free)>(picture, &std::free);
    };

    // Far below the limit the heap grows beside the free pages of smaller pictures: none fits it.
    platform::settleMemoryAllocator(512 * MiB);
    freePictures();
    const auto grownBeside = largerPicture();
    EXPECT_GE(allocatorProperty("tcmalloc.pageheap_free_bytes"), 16 * MiB) << "the fixture keeps free pages";

    // At the limit they are handed back first.
    platform::settleMemoryAllocator(16 * MiB);
    freePictures();
    const auto grownAtTheLimit = largerPicture();
    EXPECT_LT(allocatorProperty("tcmalloc.pageheap_free_bytes"), 4 * MiB);
    EXPECT_LT(heapInUse(), 128 * MiB);
    EXPECT_GE(allocatorProperty("tcmalloc.heap_limit_mb") * MiB, heapInUse()) << "then raised for the picture";
    platform::settleMemoryAllocator();
}

TEST(MemoryAllocator, AProgramNeedingMoreThanTheLimitIsGivenIt)
{
    ASSERT_TRUE(platform::threadCachingAllocator());
    platform::settleMemoryAllocator(32 * MiB);
    std::vector<void*> ballast;  // 10 MiB in use, so that each 24 MiB block below meets the limit
    for (int block = 0; block < 10; ++block)
        ballast.push_back(touched(std::malloc(MiB), MiB));

    // Past the limit, through each way of allocating: each meets the limit, put back before it.
    std::vector<void*> blocks;
    const auto pastTheLimit = [&blocks](void* block, size_t bytes) {
        EXPECT_NE(block, nullptr);
        blocks.push_back(touched(block, bytes));
        platform::returnFreedMemory();
    };
    platform::returnFreedMemory();
    pastTheLimit(std::malloc(24 * MiB), 24 * MiB);
    pastTheLimit(std::calloc(24, MiB), 24 * MiB);
    void* aligned = nullptr;
    EXPECT_EQ(posix_memalign(&aligned, 64 * 1024, 24 * MiB), 0);
    pastTheLimit(aligned, 24 * MiB);
    void* const grown = std::malloc(MiB);
    platform::returnFreedMemory();
    pastTheLimit(std::realloc(grown, 24 * MiB), 24 * MiB);
    const std::unique_ptr<char[]> created(new char[24 * MiB]);
    touched(created.get(), 24 * MiB);
    platform::returnFreedMemory();
    // More than several raises of the limit give, in one request (left untouched: not resident).
    const std::unique_ptr<char[]> large(new char[320 * MiB]);
    asm volatile("" : : "g"(large.get()) : "memory");  // kept: the compiler may drop an unused allocation
    EXPECT_GE(allocatorProperty("tcmalloc.heap_limit_mb") * MiB, heapInUse()) << "raised as needed";

    // From many threads at once: each is given its memory, and the limit is raised only as far as
    // the heap needs, not doubled once per thread.
    platform::returnFreedMemory();  // back to 32 MiB, with more than that in use
    std::vector<void*> threadBlocks(16, nullptr);
    {
        std::barrier start(static_cast<std::ptrdiff_t>(threadBlocks.size()));
        std::vector<std::jthread> threads;
        for (void*& block : threadBlocks)
            threads.emplace_back([&block, &start] {
                start.arrive_and_wait();
                block = touched(std::malloc(8 * MiB), 8 * MiB);
            });
    }
    for (void* block : threadBlocks)
        EXPECT_NE(block, nullptr);
    const size_t raisedMiB = allocatorProperty("tcmalloc.heap_limit_mb");
    EXPECT_GT(raisedMiB, 0u) << "the limit stays";
    EXPECT_LE(raisedMiB * MiB, 4 * heapInUse());
    blocks.insert(blocks.end(), threadBlocks.begin(), threadBlocks.end());

    for (void* block : blocks)
        std::free(block);
    for (void* block : ballast)
        std::free(block);
    platform::returnFreedMemory();
    EXPECT_EQ(allocatorProperty("tcmalloc.heap_limit_mb"), 32u) << "the limit is back once memory is handed back";
    platform::settleMemoryAllocator();
}

TEST(MemoryAllocator, AnAllocationTheMachineCannotGiveStillFails)
{
    ASSERT_TRUE(platform::threadCachingAllocator());
    platform::settleMemoryAllocator(64 * MiB);
    constexpr size_t beyondAnyMachine = size_t{1} << 50;

    void* const block = std::malloc(beyondAnyMachine);
    EXPECT_EQ(block, nullptr);
    std::free(block);
    EXPECT_THROW(static_cast<void>(std::make_unique<char[]>(beyondAnyMachine)), std::bad_alloc);
    // The C++ runtime's operator new asks the handler again each time malloc gives nothing; the
    // answer must stay out of memory, not start raising the limit over again.
    const auto runtimesOperatorNew = [](size_t bytes) {
        void* given = nullptr;
        while (!(given = std::malloc(bytes)))
            std::get_new_handler()();
        return given;
    };
    EXPECT_THROW(runtimesOperatorNew(beyondAnyMachine), std::bad_alloc);
    const std::unique_ptr<char, decltype(&std::free)> small(static_cast<char*>(std::malloc(MiB)), &std::free);
    EXPECT_NE(small, nullptr) << "small allocations go on";

    platform::returnFreedMemory();
    EXPECT_EQ(allocatorProperty("tcmalloc.heap_limit_mb"), 64u);
    platform::settleMemoryAllocator();
}
