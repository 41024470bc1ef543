#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace ovelmere {

// The path of an asset's original: the library's originals folder, then the asset's directory
// and file name as the library records them. Nothing when they would not name a file inside the
// originals folder: a directory or name that is absolute, holds a NUL byte or a ".." component.
std::optional<std::string> applePhotosFilePath(const std::filesystem::path& originals, const std::string& directory,
                                               const std::string& fileName);

}  // namespace ovelmere
