#include "platform/threading/MemoryAllocator.h"

#include <dlfcn.h>
#include <malloc.h>

namespace ovelmere::platform {

namespace {

using ReleaseFreeMemory = void (*)();

// The thread-caching allocator's own return of its free pages; nothing when the process runs on
// the C library's allocator.
ReleaseFreeMemory threadCachingRelease()
{
    static const auto release = reinterpret_cast<ReleaseFreeMemory>(dlsym(RTLD_DEFAULT, "MallocExtension_ReleaseFreeMemory"));
    return release;
}

}  // namespace

void settleMemoryAllocator()
{
    if (!threadCachingAllocator())
        mallopt(M_ARENA_MAX, 4);
}

bool threadCachingAllocator()
{
    return threadCachingRelease() != nullptr;
}

void returnFreedMemory()
{
    if (const ReleaseFreeMemory release = threadCachingRelease())
        release();
    else
        malloc_trim(0);
}

}  // namespace ovelmere::platform
