#pragma once

#include <cstddef>

namespace ovelmere::platform {

// The programs run on a thread-caching allocator (gperftools' tcmalloc, linked into each program
// by OvelmereProgramAllocator): its threads take freed blocks from shared lists without a lock per
// heap. On the C library's allocator the thumbnail build's 32 lanes spent much of their time
// waiting for its heap locks and in the kernel, mapping and unmapping freed buffers, and left a
// third of the processors idle. Test programs and libraries used alone keep the C library's.

// The thread-caching allocator's heap, less the pages it has handed back, is held to this many
// bytes until a need beyond it raises the limit: the thumbnail build's decode budget (640 MiB) and
// a quarter gigabyte for its lanes' files, previews and thumbnails.
inline constexpr size_t programHeapLimitBytes = size_t{896} << 20;

// Sets the allocator up for a program whose many decoding threads pass picture buffers of a few
// megabytes around. Call first in main, before any thread starts.
//
// Under the C library's allocator the threads share four heaps instead of one each, whose freed
// pictures stayed resident (a thumbnail build held twice the memory it used). A fixed threshold
// for mapping large buffers directly saved a little more but slowed each editor render by a fifth,
// its buffers then being mapped and zeroed anew.
//
// Under the thread-caching allocator its heap is held to a soft limit of `heapLimitBytes`. A freed
// picture's pages stay in the heap, and a larger picture cannot be cut from them: at a build's peak
// a third of the heap was free pages. At the limit, the allocator hands free pages back before it
// takes more from the system (a limit is checked only as the heap grows). A program that needs more
// than the limit is given it: an allocation refused at the limit raises the limit (to a quarter
// over the heap in use, then doubling it, up to the machine's memory and swap, and then none) and is
// tried again, so that only what the system refuses fails. A raised limit, or none after a request
// the system refused, stays until returnFreedMemory. Every allocation that fails calls the operator
// new handler this installs, malloc's included; if even the answer to one could not be allocated,
// the handler and the limit go for good.
void settleMemoryAllocator(size_t heapLimitBytes = programHeapLimitBytes);

// True when this process allocates with the thread-caching allocator.
bool threadCachingAllocator();

// Hands the allocator's free memory back to the system: the freed parts of every heap of the C
// library's allocator (they keep freed picture buffers for reuse, and with many threads freeing at
// once hold hundreds of megabytes nobody uses), or every free page of the thread-caching one, whose
// heap limit then returns to what settleMemoryAllocator set (while its handler stands). It costs a
// walk of the free lists, and the memory handed back is faulted in anew when next used.
void returnFreedMemory();

}  // namespace ovelmere::platform
