#include "platform/threading/MemoryAllocator.h"

#include <malloc.h>

namespace ovelmere::platform {

void settleMemoryAllocator()
{
    // A fixed threshold also stops the allocator raising it after each large free.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    mallopt(M_ARENA_MAX, 4);
}

}  // namespace ovelmere::platform
