#pragma once

namespace ovelmere::platform {

// Sets the C allocator up for a program whose many decoding threads pass picture buffers of a
// few megabytes around: the threads share four heaps instead of one each, whose freed pictures
// stayed resident (a thumbnail build held twice the memory it used). A fixed threshold for
// mapping large buffers directly saved a little more but slowed each editor render by a fifth,
// its buffers then being mapped and zeroed anew. Call first in main, before any thread starts.
void settleMemoryAllocator();

// Hands the freed parts of every heap back to the system. The heaps keep freed picture buffers
// for reuse, and with many threads freeing at once they hold hundreds of megabytes nobody uses;
// a thumbnail build calls this after every few pictures (it costs a walk of the heaps' free lists).
void returnFreedMemory();

}  // namespace ovelmere::platform
