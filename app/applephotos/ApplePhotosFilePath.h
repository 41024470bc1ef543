#pragma once

#include <filesystem>
#include <string>

namespace ovelmere {

// The path of an asset's original: the library's originals folder, then the asset's directory
// and file name as the library records them, joined by std::filesystem's rules.
std::string applePhotosFilePath(const std::filesystem::path& originals, const std::string& directory,
                                const std::string& fileName);

}  // namespace ovelmere
