#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace ovelmere {

namespace platform {
class Preferences;
}

// The folder chosen for copies of Apple Photos originals, as a bookmark; absent means the
// default folder, "Ovelmere" in the user's download folder.
inline constexpr char kApplePhotosDownloadDestinationKey[] = "applePhotosDownloadDestinationBookmark";

bool hasApplePhotosDownloadOverride(const platform::Preferences& preferences);
// The chosen folder when its bookmark resolves, else the default. A stored bookmark that no
// longer resolves is removed. None when there is no download folder at all. Blocks on the file
// system.
std::optional<std::filesystem::path> applePhotosDownloadFolder(platform::Preferences& preferences);
// The same as a path to show: "~/Downloads/Ovelmere" when there is no download folder.
std::string applePhotosDownloadDisplayPath(platform::Preferences& preferences);
// Stores a bookmark of `folder`; false (nothing stored) when none can be made.
bool setApplePhotosDownloadFolder(platform::Preferences& preferences, const std::filesystem::path& folder);
// Forgets the chosen folder: the default applies again.
void resetApplePhotosDownloadFolder(platform::Preferences& preferences);

}  // namespace ovelmere
