#pragma once

namespace ovelmere::platform {

// Sets the C allocator up for a program whose many decoding threads pass picture buffers of a
// few megabytes around: buffers from 1 MiB go to the system and back whole, and the threads
// share a few heaps instead of one each, which kept freed pictures resident (a thumbnail build
// held twice the memory it used). Call first in main, before any thread starts.
void settleMemoryAllocator();

}  // namespace ovelmere::platform
