#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace ovelmere {

// A thumbnail's date stamp: its modification time in whole seconds since 1970, equal to its
// photo's when the thumbnail is current. Any thread may call; both block on one system call.

// The file's own modification time (a final symbolic link is not followed), truncated toward
// zero; nothing when it cannot be read.
std::optional<int64_t> fileStamp(const std::filesystem::path& file);

// Sets the modification time to `stamp` seconds, leaving the access time alone and never
// writing through a symbolic link. Failures are dropped: the caller reads the stamp back
// when it must know.
void setFileDates(const std::filesystem::path& file, int64_t stamp);

}  // namespace ovelmere
