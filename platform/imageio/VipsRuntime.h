#pragma once

#include <cstdint>
#include <string>

namespace ovelmere::platform {

// Starts libvips once per process; any thread may call, every call after the first is
// cheap. Returns false when libvips could not start (then no vips call may be made). Every
// program that links the image code starts it as it loads, on the main thread.
bool ensureVipsStarted();

// While a file is read through its descriptor's entry (/proc/self/fd/N), the decoders' messages
// in the log name `name` in its place. Each entry named is forgotten when its descriptor closes.
void nameDescriptorEntry(const std::string& entry, const std::string& name);
void forgetDescriptorEntry(const std::string& entry);
// `text` with each descriptor entry being read replaced by the file's own name.
std::string withFileNames(std::string text);

// How many times libvips has compiled and freed a liborc program through the program's own
// definitions of those two calls, which hold one lock across them (see VipsRuntime.cpp).
struct OrcProgramCalls {
    uint64_t compiled = 0;
    uint64_t freed = 0;
};
OrcProgramCalls orcProgramCalls();

}  // namespace ovelmere::platform
