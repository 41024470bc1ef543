/*
 * Lists the files that belong in a backup and derives the digest and manifest from that list.
 * enumerateBackupFiles fills one vector through the recursive listInto, and its order matters
 * later, as requiredPayloadDigest adds paths in that order. A listing error does not end the walk:
 * it clears a flag beside the files found so far. The hook and its mutex are the only state shared
 * between calls.
 */
#include "app/backup/BackupInventory.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <functional>
#include <mutex>

#include <QString>

#include "app/backup/BackupArchivePayload.h"
#include "app/help/AboutBox.h"

namespace ovelmere {
namespace {

std::mutex measureHookMutex;
std::function<void(const std::filesystem::path&)> measureHook;

void runMeasureHook(const std::filesystem::path& item)
{
    // Copied under the lock but called outside it, so a hook may itself call
    // setInventoryMeasureHookForTesting without a deadlock. A copy already taken can still run
    // once after the hook has been replaced.
    std::function<void(const std::filesystem::path&)> hook;
    {
        const std::lock_guard lock(measureHookMutex);
        hook = measureHook;
    }
    if (hook)
        hook(item);
}

// `relative` grows by one name per level while `prefix` stays fixed: a/b.jpg below the thumbnail
// cache becomes thumbnails/a/b.jpg. A failed item or subfolder makes the answer false, but its
// siblings are still added to `into`.
bool listInto(const std::filesystem::path& folder, const std::string& relative, const std::string& prefix,
              std::vector<BackupFileEntry>& into)
{
    DIR* listing = ::opendir(folder.c_str());
    if (!listing)
        return false;
    bool clean = true;
    // All names are read and the stream is closed before the recursion starts, so a deep tree does
    // not hold one open folder per level.
    std::vector<std::string> names;
    while (const dirent* item = ::readdir(listing)) {
        const std::string name = item->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(listing);
    for (const std::string& name : names) {
        const std::filesystem::path path = folder / name;
        const std::string entryRelative = relative.empty() ? name : relative + "/" + name;
        runMeasureHook(path);
        struct stat status {};
        // lstat reports a link as a link, so it fails both type tests below: it is neither
        // entered, which could loop, nor listed.
        if (::lstat(path.c_str(), &status) != 0) {
            // A file removed since the listing is no longer part of the data set.
            if (errno != ENOENT)
                clean = false;
            continue;
        }
        if (S_ISDIR(status.st_mode)) {
            if (!listInto(path, entryRelative, prefix, into))
                clean = false;
            continue;
        }
        if (!S_ISREG(status.st_mode))
            continue;
        // Applies below the cache only; a file of the same name in the app data is kept.
        if (prefix == "thumbnails/" && name.starts_with(".restore-thumbnail-") && path.extension() == ".tmp")
            continue;
        into.push_back({.fileURL = path, .entryPath = prefix + entryRelative, .fileSize = static_cast<int64_t>(status.st_size)});
    }
    return clean;
}

bool isPresent(const std::filesystem::path& path)
{
    std::error_code error;
    // symlink_status looks at the link itself, so a dangling link counts as present and its name
    // as taken.
    return !path.empty() && std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

}  // namespace

void setInventoryMeasureHookForTesting(std::function<void(const std::filesystem::path& item)> hook)
{
    const std::lock_guard lock(measureHookMutex);
    measureHook = std::move(hook);
}

bool appendDirectoryEntries(const std::filesystem::path& folder, const std::string& prefix, std::vector<BackupFileEntry>& into)
{
    return listInto(folder, "", prefix, into);
}

BackupEnumeration enumerateBackupFiles(BackupMode mode, const BackupLocations& locations)
{
    BackupEnumeration inventory;
    inventory.appdataEnumerated =
        isPresent(locations.appData) && appendDirectoryEntries(locations.appData, "appdata/", inventory.files);
    // A missing cache leaves the flag at its default of true, so the manifest states 0 thumbnails
    // instead of omitting the count.
    if (mode == BackupMode::withThumbnails && isPresent(locations.thumbnailCache))
        inventory.thumbnailsEnumerated = appendDirectoryEntries(locations.thumbnailCache, "thumbnails/", inventory.files);
    struct stat status {};
    // stat follows links, unlike the folder walk, so a linked preferences file is listed with the
    // size of its target.
    if (!locations.preferencesFile.empty() && ::stat(locations.preferencesFile.c_str(), &status) == 0
        && S_ISREG(status.st_mode))
        inventory.files.push_back({.fileURL = locations.preferencesFile,
                                   .entryPath = "preferences/" + locations.preferencesFile.filename().string(),
                                   .fileSize = static_cast<int64_t>(status.st_size)});
    return inventory;
}

std::string requiredPayloadDigest(const std::vector<BackupFileEntry>& entries)
{
    BackupArchivePayload::RequiredInventory inventory;
    for (const BackupFileEntry& entry : entries)
        if (BackupArchivePayload::isRequiredPath(entry.entryPath))
            inventory.add(entry.entryPath);
    return inventory.digestBase64();
}

std::filesystem::path uniqueArchiveURL(const std::filesystem::path& folder, std::chrono::system_clock::time_point date,
                                       BackupMode mode)
{
    const std::string name = backupArchiveName(date, mode);
    // Drops the four characters of ".zip", so that a taken X.zip leads to X-2.zip.
    const std::string stem = name.substr(0, name.size() - 4);
    std::filesystem::path candidate = folder / name;
    for (int suffix = 2; isPresent(candidate); ++suffix)
        candidate = folder / (stem + "-" + std::to_string(suffix) + ".zip");
    return candidate;
}

BackupManifest makeBackupManifest(const ManifestInputs& inputs)
{
    const BackupCountsInput& counts = inputs.counts;
    // With untakenCounts at 4 (binary 100) bit 2 alone is set, so keywordRowCount is omitted and
    // the other five counts are kept.
    const auto take = [&counts](int bit, uint64_t value) -> std::optional<uint64_t> {
        if (counts.untakenCounts & (1u << bit))
            return std::nullopt;
        return value;
    };
    BackupManifest manifest;
    manifest.formatVersion = 1;
    manifest.createdAt = iso8601(inputs.createdAt);
    // The program's version and its build identifier, "0" for either that is not known.
    const QString version = help::programVersion();
    const QString build = help::programBuild();
    manifest.appVersion = appVersionString(version.isEmpty() ? std::nullopt : std::optional(version.toStdString()),
                                           build == QStringLiteral("?") ? std::nullopt : std::optional(build.toStdString()));
    manifest.machineName = machineName();
    manifest.imageCount = take(0, counts.imageCount);
    manifest.videoCount = take(1, counts.videoCount);
    manifest.keywordRowCount = take(2, counts.keywordRowCount);
    manifest.personCount = take(3, counts.personCount);
    manifest.faceObservationCount = take(4, counts.faceObservationCount);
    manifest.faceEmbeddingCount = take(5, counts.faceEmbeddingCount);
    // Dereferenced without a check, so the caller must have set `inventory`.
    const auto& files = inputs.inventory->files;
    int64_t thumbnails = 0;
    int64_t bytes = 0;
    bool hasCatalogue = false;
    for (const BackupFileEntry& entry : files) {
        bytes += entry.fileSize;
        if (entry.entryPath.starts_with("thumbnails/"))
            ++thumbnails;
        if (entry.entryPath == "appdata/catalogue.db")
            hasCatalogue = true;
    }
    // After a failed listing the number could be too low, so it is omitted.
    if (inputs.inventory->thumbnailsEnumerated)
        manifest.thumbnailFileCount = thumbnails;
    manifest.approximateBytes = bytes;
    manifest.backupMode = inputs.mode;
    manifest.imageEmbeddingCount = counts.imageEmbeddingCount;
    if (inputs.mode == BackupMode::withThumbnails)
        manifest.thumbnailStampFormatVersion = 1;
    // 10 listed files give 11 for a catalogue-only backup and 12 for one with thumbnails.
    manifest.archiveEntryCount = static_cast<int64_t>(files.size()) + 1 + (inputs.mode == BackupMode::withThumbnails ? 1 : 0);
    manifest.requiredPayloadDigest = inputs.digest;
    // Needs the catalogue among the listed files, so that the manifest does not identify a file
    // the inventory lacks.
    if (inputs.incarnationFileIdentity && !inputs.incarnationFileIdentity->empty() && hasCatalogue)
        manifest.catalogueFileIdentity = inputs.incarnationFileIdentity;
    return manifest;
}

}  // namespace ovelmere
