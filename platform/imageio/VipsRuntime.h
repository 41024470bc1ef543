#pragma once

#include <cstdint>

namespace ovelmere::platform {

// Starts libvips once per process; any thread may call, every call after the first is
// cheap. Returns false when libvips could not start (then no vips call may be made). Every
// program that links the image code starts it as it loads, on the main thread.
bool ensureVipsStarted();

// How many times libvips has compiled and freed a liborc program through the program's own
// definitions of those two calls, which hold one lock across them (see VipsRuntime.cpp).
struct OrcProgramCalls {
    uint64_t compiled = 0;
    uint64_t freed = 0;
};
OrcProgramCalls orcProgramCalls();

}  // namespace ovelmere::platform
