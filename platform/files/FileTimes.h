#pragma once

#include <chrono>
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

}  // namespace ovelmere::platform
