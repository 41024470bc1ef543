#pragma once

#include <chrono>
#include <filesystem>
#include <string>

namespace ovelmere {

// Where the data set lives. Everything a backup or restore touches is derived from three
// places, so that tests can point them at a temporary folder.
struct BackupLocations {
    std::filesystem::path appData{};          // the catalogue, the vector store and the rest
    std::filesystem::path thumbnailCache{};   // the thumbnail cache folder
    std::filesystem::path preferencesFile{};  // preferences.json

    // The XDG places of this user.
    static BackupLocations current();

    // The folder that holds the application data folder.
    std::filesystem::path applicationSupport() const { return appData.parent_path(); }
    std::filesystem::path restoreSwapMarker() const { return applicationSupport() / "Ovelmere-RestoreSwap.marker"; }
    std::filesystem::path stagingFolder() const { return applicationSupport() / "Ovelmere-RestoreStaging"; }
    std::filesystem::path pendingPreferencesFile() const { return appData / kPendingPreferencesName; }
    std::filesystem::path instanceLockFile() const { return appData / "com.quenmoor.Ovelmere.instance.lock"; }

    static constexpr const char* kPendingPreferencesName = ".pending-restored-preferences.json";
};

// "Ovelmere-PreRestore-<local yyyy-MM-dd-HHmmss>" in `parent`, with "-2", "-3", … until free.
std::filesystem::path preRestoreFolderURL(const std::filesystem::path& parent, std::chrono::system_clock::time_point date);

}  // namespace ovelmere
