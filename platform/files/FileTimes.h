#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>

namespace ovelmere::platform {

struct BirthTime {
    std::chrono::system_clock::time_point time{};
    // True when the file system keeps no birth time and the modification time stands in.
    bool isModificationTime = false;
};

// The file's birth time from statx(STATX_BTIME); empty when the file cannot be examined.
std::optional<BirthTime> birthTime(const std::filesystem::path& file);

// The file's own modification time in whole seconds since 1970 (a final symbolic link is not
// followed), truncated toward zero; empty when it cannot be read.
std::optional<int64_t> modificationSeconds(const std::filesystem::path& file);
// Sets the modification time to whole `seconds`, leaving the access time alone and never
// writing through a symbolic link; false when the file system refused.
bool setModificationSeconds(const std::filesystem::path& file, int64_t seconds);

}  // namespace ovelmere::platform
