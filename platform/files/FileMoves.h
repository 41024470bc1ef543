#pragma once

#include <filesystem>

#include "platform/files/SysStatus.h"

namespace ovelmere::platform {

// Moves a file or folder, never replacing one already at `to` (EEXIST then, both intact).
// Where the file system lacks RENAME_NOREPLACE, a file moves by link + unlink; a folder
// then falls back to a plain rename after checking that `to` is absent.
SysStatus moveNoReplace(const std::filesystem::path& from, const std::filesystem::path& to);

// Moves `from` over `to` atomically: readers see the old or the new item, never neither.
// The displaced item is removed afterwards; if `to` did not exist this is a plain move.
// A file never replaces a folder nor a folder a file (EISDIR / ENOTDIR, both intact).
SysStatus moveReplacing(const std::filesystem::path& from, const std::filesystem::path& to);

// Swaps two existing items atomically (RENAME_EXCHANGE).
SysStatus exchangePaths(const std::filesystem::path& a, const std::filesystem::path& b);

// Flushes a file's data and metadata to the device.
SysStatus fsyncFile(const std::filesystem::path& file);
// Flushes a folder's entries, so that a move or creation inside it survives a power loss.
SysStatus fsyncFolder(const std::filesystem::path& folder);

}  // namespace ovelmere::platform
