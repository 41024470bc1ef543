#include "platform/threading/MemoryAllocator.h"

#include <malloc.h>

namespace ovelmere::platform {

void settleMemoryAllocator()
{
    mallopt(M_ARENA_MAX, 4);
}

void returnFreedMemory()
{
    malloc_trim(0);
}

}  // namespace ovelmere::platform
