#pragma once

#include <string>

#include "support/Expected.h"

namespace ovelmere::core {

// Which file a catalogue path names: "<device>:<inode>:<birth seconds>:<birth nanoseconds>",
// symbolic links followed. Writing to the file in place keeps it; putting another file at
// the path changes it. Where the file system keeps no birth time, the birth part is
// "0:0" and device and inode alone tell files apart.
Expected<std::string> catalogueFileIdentity(const std::string& path);

}  // namespace ovelmere::core
