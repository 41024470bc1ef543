#pragma once

#include <optional>
#include <string>

namespace ovelmere {

// Nothing when the open descriptor and the path name the same regular file; ESTALE when
// the path now names another file or no regular file; else the errno of the failing call.
// The path is opened without following a symbolic link at any component. Any thread.
std::optional<int> confirmSameFile(int descriptor, const std::string& path);

// True only when `volumeRoot` is an absolute mount point other than "/" and no mounted
// file system has exactly that mount point; every doubt answers false.
bool isDriveGone(const std::optional<std::string>& volumeRoot);

// "system error <n> (<the system's text>)".
std::string systemErrorText(int error);

}  // namespace ovelmere
