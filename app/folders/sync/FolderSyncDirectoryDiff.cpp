/*
 * Compares catalogued paths with a disk listing through two maps keyed by the composed form of
 * each path. Keys decide what matches, while the diff hands out the original spellings, so
 * removals name records as catalogued and adds name files as found on disk.
 */
#include "app/folders/sync/FolderSyncDirectoryDiff.h"



#include <QString>

namespace ovelmere {
namespace {

std::string composed(const std::string& path)
{
    // An "é" stored as one code point and one stored as "e" plus a combining accent yield the same
    // key, so such a file is not reported as both added and removed.
    return QString::fromStdString(path).normalized(QString::NormalizationForm_C).toStdString();
}

std::string parentOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

FolderSyncDirectoryDiff makeDirectoryDiff(const std::vector<std::string>& cataloguedPaths,
                                          const FolderSyncDiskListing& listing,
                                          const MediaTest& isMedia)
{
    std::map<std::string, std::string> catalogued;  // composed form -> path as catalogued
    // Records whose extension is not media are dropped here, otherwise they would show up as
    // removals, the listing holding media alone.
    for (const std::string& path : cataloguedPaths)
        if (isMedia(lowerCaseExtension(path)))
            catalogued.emplace(composed(path), path);
    std::map<std::string, std::string> onDisk;
    for (const std::string& path : listing.media)
        onDisk.emplace(composed(path), path);

    FolderSyncDirectoryDiff diff{.emptyDirectories = listing.emptyDirectories,
                                 .mediaFreeDirectories = listing.mediaFreeDirectories,
                                 .createdAt = listing.createdAt};
    std::set<std::string> addParents;
    for (const auto& [key, path] : onDisk)
        if (!catalogued.contains(key)) {
            diff.adds.insert(path);
            addParents.insert(parentOf(path));
        }
    for (const auto& [key, path] : catalogued)
        if (!onDisk.contains(key))
            diff.removals.insert(path);
    // Keeps the times of just those folders that directly hold an added file.
    for (const auto& [folder, time] : listing.addDirectories)
        if (addParents.contains(folder))
            diff.addDirectories[folder] = time;
    return diff;
}

}  // namespace ovelmere
