#include "platform/threading/MemoryAllocator.h"

#include <dlfcn.h>
#include <malloc.h>
#include <sys/sysinfo.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <new>

namespace ovelmere::platform {

namespace {

constexpr size_t MiB = size_t{1} << 20;
constexpr const char* heapLimitProperty = "tcmalloc.heap_limit_mb";

// The thread-caching allocator's calls, looked up at run time: none of them when the process runs
// on the C library's allocator.
struct ThreadCachingCalls {
    void (*releaseFreeMemory)() = nullptr;
    int (*getProperty)(const char*, size_t*) = nullptr;
    int (*setProperty)(const char*, size_t) = nullptr;
    int (*setNewMode)(int) = nullptr;
};

const ThreadCachingCalls* threadCaching()
{
    static const ThreadCachingCalls calls{
        .releaseFreeMemory = reinterpret_cast<void (*)()>(dlsym(RTLD_DEFAULT, "MallocExtension_ReleaseFreeMemory")),
        .getProperty = reinterpret_cast<int (*)(const char*, size_t*)>(
            dlsym(RTLD_DEFAULT, "MallocExtension_GetNumericProperty")),
        .setProperty = reinterpret_cast<int (*)(const char*, size_t)>(
            dlsym(RTLD_DEFAULT, "MallocExtension_SetNumericProperty")),
        .setNewMode = reinterpret_cast<int (*)(int)>(dlsym(RTLD_DEFAULT, "tc_set_new_mode")),
    };
    const bool complete = calls.releaseFreeMemory && calls.getProperty && calls.setProperty && calls.setNewMode;
    return complete ? &calls : nullptr;
}

std::mutex limitChange;
size_t settledLimitMiB = 0;    // under limitChange
bool handlerInstalled = false; // under limitChange: raiseHeapLimit is the operator new handler
uint64_t limitGeneration = 0;  // under limitChange: counts every change of the limit
// The limit generation this thread last tried an allocation again under.
thread_local uint64_t retriedGeneration = UINT64_MAX;
// True while this thread throws the handler's out-of-memory answer.
thread_local bool answeringOutOfMemory = false;

size_t property(const ThreadCachingCalls& calls, const char* name)
{
    size_t value = 0;
    calls.getProperty(name, &value);
    return value;
}

size_t machineMemoryMiB()
{
    struct sysinfo info {};
    if (::sysinfo(&info) != 0)
        return 0;
    return (static_cast<size_t>(info.totalram) + info.totalswap) * info.mem_unit / MiB;
}

// Under limitChange. A limit of the machine's memory and swap or more is none.
void setHeapLimit(const ThreadCachingCalls& calls, size_t limitMiB)
{
    const size_t machineMiB = machineMemoryMiB();
    calls.setProperty(heapLimitProperty, machineMiB != 0 && limitMiB >= machineMiB ? 0 : limitMiB);
    ++limitGeneration;
}

// The operator new handler, and malloc's under the allocator's new mode: called after an
// allocation failed, which is tried again when this returns. The first refusal a thread meets
// under a limit is tried again under it, raised to a quarter over the heap in use (at least
// 64 MiB over) if it was below that, since other threads may have raised it meanwhile. Refused
// again on this thread under the same limit, the allocation (or the one before it) asks for more
// than the limit leaves, and the limit is doubled. With no limit left only the system refused it:
// the answer is out of memory, and stays so for this thread until the limit next changes, since
// the C++ runtime's operator new asks again after malloc has given up.
void raiseHeapLimit()
{
    const ThreadCachingCalls* calls = threadCaching();
    if (answeringOutOfMemory) {
        // The exception that answers out of memory could not be allocated. If a limit was put
        // back meanwhile, it refused: the allocation is tried again with none. Otherwise the
        // system refused it too: without a handler the allocator returns null and the runtime
        // takes the exception from its emergency reserve, and with no handler no limit may stand.
        std::lock_guard lock(limitChange);
        if (calls && property(*calls, heapLimitProperty) != 0) {
            calls->setProperty(heapLimitProperty, 0);
            ++limitGeneration;
            return;
        }
        handlerInstalled = false;
        std::set_new_handler(nullptr);
        return;
    }
    if (!calls)
        throw std::bad_alloc();
    {
        std::lock_guard lock(limitChange);
        const size_t limitMiB = property(*calls, heapLimitProperty);
        if (retriedGeneration != limitGeneration) {
            const size_t heapBytes = property(*calls, "generic.heap_size");
            const size_t unmappedBytes = property(*calls, "tcmalloc.pageheap_unmapped_bytes");
            const size_t inUseMiB = (heapBytes > unmappedBytes ? heapBytes - unmappedBytes : 0) / MiB;
            const size_t neededMiB = inUseMiB + std::max<size_t>(inUseMiB / 4, 64);
            if (limitMiB != 0 && limitMiB < neededMiB)
                setHeapLimit(*calls, neededMiB);
            retriedGeneration = limitGeneration;
            return;
        }
        if (limitMiB != 0) {
            setHeapLimit(*calls, 2 * limitMiB);
            retriedGeneration = limitGeneration;
            return;
        }
    }
    struct Answering {
        Answering() { answeringOutOfMemory = true; }
        ~Answering() { answeringOutOfMemory = false; }
    } answering;
    throw std::bad_alloc();
}

}  // namespace

void settleMemoryAllocator(size_t heapLimitBytes)
{
    const ThreadCachingCalls* calls = threadCaching();
    if (!calls) {
        mallopt(M_ARENA_MAX, 4);
        return;
    }
    std::lock_guard lock(limitChange);
    std::set_new_handler(raiseHeapLimit);
    calls->setNewMode(1);
    handlerInstalled = true;
    settledLimitMiB = std::max<size_t>(1, heapLimitBytes / MiB);
    setHeapLimit(*calls, settledLimitMiB);
}

bool threadCachingAllocator()
{
    return threadCaching() != nullptr;
}

void returnFreedMemory()
{
    const ThreadCachingCalls* calls = threadCaching();
    if (!calls) {
        malloc_trim(0);
        return;
    }
    calls->releaseFreeMemory();
    std::lock_guard lock(limitChange);
    // Only while the handler that raises it stands: without it the limit would refuse for good.
    if (handlerInstalled && settledLimitMiB != 0)
        setHeapLimit(*calls, settledLimitMiB);
}

}  // namespace ovelmere::platform
