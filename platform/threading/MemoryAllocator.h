#pragma once

namespace ovelmere::platform {

// The programs run on a thread-caching allocator (gperftools' tcmalloc, linked into each program
// by OvelmereProgramAllocator): its threads take freed blocks from shared lists without a lock per
// heap. On the C library's allocator the thumbnail build's 32 lanes spent much of their time
// waiting for its heap locks and in the kernel, mapping and unmapping freed buffers, and left a
// third of the processors idle. Test programs and libraries used alone keep the C library's.
//
// Sets the C library's allocator up for a program whose many decoding threads pass picture
// buffers of a few megabytes around: the threads share four heaps instead of one each, whose freed
// pictures stayed resident (a thumbnail build held twice the memory it used). A fixed threshold
// for mapping large buffers directly saved a little more but slowed each editor render by a fifth,
// its buffers then being mapped and zeroed anew. Nothing under the thread-caching allocator. Call
// first in main, before any thread starts.
void settleMemoryAllocator();

// True when this process allocates with the thread-caching allocator.
bool threadCachingAllocator();

// Hands the allocator's free memory back to the system: the freed parts of every heap of the C
// library's allocator (they keep freed picture buffers for reuse, and with many threads freeing at
// once hold hundreds of megabytes nobody uses), or every free page of the thread-caching one. It
// costs a walk of the free lists, and the memory handed back is faulted in anew when next used.
void returnFreedMemory();

}  // namespace ovelmere::platform
