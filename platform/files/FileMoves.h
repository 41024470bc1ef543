#pragma once

#include <filesystem>

#include <sys/types.h>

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
// The same through a descriptor open on the file; `file` names it in the message.
SysStatus fsyncDescriptor(int descriptor, const std::filesystem::path& file);

// Opens a new file that has no name yet in `folder`'s file system (O_TMPFILE), for writing; it
// vanishes when closed unless named first. -1 with errno where the file system cannot make one,
// and -1 with EOPNOTSUPP where this process could not name it (no /proc, and a kernel that lets
// only privileged processes link a descriptor itself).
int openUnnamedFile(const std::filesystem::path& folder, mode_t mode);
// While set, openUnnamedFile refuses as a file system without unnamed files does (EOPNOTSUPP).
void refuseUnnamedFilesForTesting(bool refuse);
// Names the unnamed file open as `descriptor` `to`, never replacing one already there (EEXIST,
// the file there intact). The name appears only now, with the file's content as it stands.
SysStatus nameUnnamedFile(int descriptor, const std::filesystem::path& to);
// Flushes a folder's entries, so that a move or creation inside it survives a power loss.
SysStatus fsyncFolder(const std::filesystem::path& folder);

}  // namespace ovelmere::platform
