#pragma once

#include <cstdint>
#include <filesystem>

namespace ovelmere {

namespace platform {
class Preferences;
}

// Adds the folder-access bookmarks of a backup's preferences file (the first "*.json" in
// `preferencesFolder`) that still resolve and whose folder the live store does not hold yet;
// a live grant is never replaced. Answers how many were added; 0 on any failure. Blocking.
int64_t restoreFolderBookmarks(const std::filesystem::path& preferencesFolder, platform::Preferences& live);

}  // namespace ovelmere
