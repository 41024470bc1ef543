#include "platform/threading/MemoryAllocator.h"

#include <malloc.h>

namespace ovelmere::platform {

void settleMemoryAllocator()
{
    mallopt(M_ARENA_MAX, 4);
}

}  // namespace ovelmere::platform
