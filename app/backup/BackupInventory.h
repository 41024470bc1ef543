#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/backup/BackupArchiveWriter.h"
#include "app/backup/BackupLocations.h"
#include "app/backup/BackupManifest.h"

namespace ovelmere {

struct BackupEnumeration {
    std::vector<BackupFileEntry> files{};
    bool appdataEnumerated = false;    // the app data folder was found and listed without error
    bool thumbnailsEnumerated = true;  // no listing was needed, or it had no error
};

// Every regular file under `folder` (hidden ones included, links never followed) as
// `prefix` + relative path, in listing order; false when any folder could not be listed or a
// listed item could not be measured. An item gone by the time it is measured is left out.
bool appendDirectoryEntries(const std::filesystem::path& folder, const std::string& prefix,
                            std::vector<BackupFileEntry>& into);
// While set, called with each listed item just before it is measured, so that a test can change
// the folder between the listing and the measuring. Any thread.
void setInventoryMeasureHookForTesting(std::function<void(const std::filesystem::path& item)> hook);
// App data files, then (with thumbnails) the cache, then the preferences file.
BackupEnumeration enumerateBackupFiles(BackupMode mode, const BackupLocations& locations);

// The Base64 SHA-256 over the required paths of the inventory, in inventory order.
std::string requiredPayloadDigest(const std::vector<BackupFileEntry>& entries);

// The archive name in `folder`, with "-2", "-3", … before ".zip" while a file holds it.
std::filesystem::path uniqueArchiveURL(const std::filesystem::path& folder, std::chrono::system_clock::time_point date,
                                       BackupMode mode);

// The manifest of a run, from what the run gathered.
struct ManifestInputs {
    BackupMode mode = BackupMode::catalogueOnly;
    std::chrono::system_clock::time_point createdAt{};
    BackupCountsInput counts{};
    const BackupEnumeration* inventory = nullptr;
    std::string digest{};
    std::optional<std::string> incarnationFileIdentity{};  // none when the core reported an error
};
BackupManifest makeBackupManifest(const ManifestInputs& inputs);

}  // namespace ovelmere
