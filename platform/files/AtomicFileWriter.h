#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

#include "platform/files/SysStatus.h"

namespace ovelmere::platform {

enum class WriteMode {
    neverOverwrite,  // EEXIST if something is at the destination; it stays untouched
    replace,         // the destination is replaced atomically
};

// Writes `bytes` to a staging file beside `destination` (".<name>.<random>.partial"),
// flushes it, moves it into place and flushes the folder. On any failure the staging
// file is removed and whatever was at the destination is untouched.
SysStatus writeFileAtomically(const std::filesystem::path& destination, std::span<const uint8_t> bytes, WriteMode mode);
SysStatus writeFileAtomically(const std::filesystem::path& destination, std::string_view text, WriteMode mode);

// A staging file name beside `destination`, unique for this process.
std::filesystem::path stagingPathFor(const std::filesystem::path& destination);

}  // namespace ovelmere::platform
