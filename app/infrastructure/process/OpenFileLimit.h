#pragma once

#include <cstdint>

namespace ovelmere {

// The soft limit of open files the application runs with: the hard limit, but at most 8192.
uint64_t openFileLimitTarget(uint64_t hardLimit);

// Sets the soft limit of open files to openFileLimitTarget() before any service opens files.
// A failure is printed and the inherited limit stays; nothing here fails the launch.
void raiseOpenFileLimit();

}  // namespace ovelmere
