#pragma once

#include <filesystem>

namespace ovelmere::platform {

// $XDG_DATA_HOME/Ovelmere: the catalogue, the vector store folder, editor stores.
std::filesystem::path applicationDataFolder();
// $XDG_CACHE_HOME/com.quenmoor.Ovelmere: thumbnails and other rebuildable files.
std::filesystem::path cachesFolder();
// $XDG_CONFIG_HOME/Ovelmere: the preferences file.
std::filesystem::path configurationFolder();
// $TMPDIR, else /tmp.
std::filesystem::path temporaryFolder();

// Makes `folder` and its parents if missing; false when it cannot be made.
bool ensureFolder(const std::filesystem::path& folder);

}  // namespace ovelmere::platform
