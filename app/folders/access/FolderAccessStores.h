#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/folders/access/BookmarkPrunePolicy.h"
#include "app/infrastructure/files/BookmarkDictionary.h"

namespace ovelmere {

namespace platform {
class Preferences;
}

using FailureCounts = std::map<std::string, int64_t>;
using FirstFailureDates = std::map<std::string, std::chrono::system_clock::time_point>;

// The launch pass's inputs; each is empty when its stored value exists but cannot be read.
struct BookmarkSideStores {
    std::optional<FailureCounts> failureCounts{};
    std::optional<FirstFailureDates> firstFailureDates{};
    std::optional<std::vector<PrunedBookmarkRecord>> backups{};
};

// The four preference values of the granted folders: the bookmark store, the backup shelf of
// set-aside bookmarks and the two strike stores. Nothing is cached: every call reads afresh. A
// value that exists but cannot be read is never overwritten. Any thread may call; two locks
// shared by every instance in the process, the store lock and then the shelf lock (never the
// other way round), serialize changes.
class FolderAccessStores {
public:
    static constexpr const char* kStoreKey = "scannedDirectoryBookmarks";
    static constexpr const char* kBackupsKey = "scannedDirectoryBookmarkBackups";
    static constexpr const char* kFailureCountsKey = "scannedDirectoryBookmarkFailureCounts";
    static constexpr const char* kFirstFailureKey = "scannedDirectoryBookmarkFirstFailureAt";
    static constexpr const char* kUndecodableStore =
        "Ovelmere could not update its saved folder permissions because the existing permission store could not be "
        "read.";

    explicit FolderAccessStores(platform::Preferences& preferences);

    std::optional<BookmarkDictionary> storedBookmarks() const;
    // Removes, then sets, then writes durably, even when nothing changed; the error says why
    // nothing was stored. Shelf records at or under the added keys named in `clearingBackupsFor`
    // are dropped.
    std::optional<std::string> updateStoredBookmarks(const BookmarkDictionary& adding,
                                                     const std::vector<std::string>& removing,
                                                     const std::vector<std::string>& clearingBackupsFor = {});
    // Adds the entries not stored yet (a stored grant wins); returns how many were added.
    int64_t mergeRestoredBookmarks(const BookmarkDictionary& restored);

    std::optional<std::vector<PrunedBookmarkRecord>> backupShelf() const;
    // Returns the paths of the added records that are on the saved shelf.
    std::set<std::string> updateBackupShelf(const std::vector<PrunedBookmarkRecord>& adding,
                                            const std::set<std::string>& removingPaths,
                                            const std::vector<std::string>& removingUnder);

    std::optional<FailureCounts> bookmarkFailureCounts() const;
    std::optional<FirstFailureDates> bookmarkFirstFailureDates() const;
    // An empty dictionary removes the value.
    void saveBookmarkFailureCounts(const FailureCounts& counts);
    void saveBookmarkFirstFailureDates(const FirstFailureDates& dates);
    BookmarkSideStores readSideStores() const;

    // Mints a bookmark of `path` and stores it; the error says why nothing was stored.
    std::optional<std::string> persistAccessGrant(const std::string& path);
    // The same, reported on the console; true when stored.
    bool saveAccessGrant(const std::string& path);

private:
    std::set<std::string> updateBackupShelfLocked(const std::vector<PrunedBookmarkRecord>& adding,
                                                  const std::set<std::string>& removingPaths,
                                                  const std::vector<std::string>& removingUnder);

    platform::Preferences& m_preferences;
};

// One trailing "/" dropped from a path of at least two characters.
std::string normalizedGrantPath(std::string path);

}  // namespace ovelmere
