/*
 * Keeps the granted bookmarks, the shelf of pruned ones, and the failure counts and first-failure
 * dates as separate values in the preferences. The readers tell a missing value, which reads as
 * empty, from one they cannot understand, which gives nullopt; the bookmark and shelf writers give
 * up on nullopt, so unreadable data is not overwritten. Changes to the bookmarks and to the shelf
 * are read-modify-write steps, each under its own process-wide lock. Where both locks are needed,
 * the bookmark lock is taken first.
 */
#include "app/folders/access/FolderAccessStores.h"

#include <algorithm>
#include <mutex>

#include "app/infrastructure/process/ConsoleLine.h"
#include "platform/bookmarks/Bookmark.h"
#include "platform/prefs/Preferences.h"

namespace ovelmere {
namespace {

// "/" covers every absolute path; any other root itself and what lies below it.
bool coveredByRoot(const std::string& path, const std::string& root)
{
    // The general rule fails for this root: in "/a" the character after "/" is 'a', not a slash.
    if (root == "/")
        return path.starts_with('/');
    // The slash test keeps siblings apart: "/a/Photos" covers "/a/Photos/x" but not "/a/Photos2",
    // whose character at index 9 is '2'.
    return path == root || (path.starts_with(root) && path.size() > root.size() && path[root.size()] == '/');
}

// Process-wide, not per instance: callers build their own instances over the same preferences
// (a drive grant on the main thread, an access prompt on a worker), and each read-modify-write
// must see the one before it.
std::mutex& bookmarkStoreLock()
{
    // Not recursive: code that holds this lock must not call updateStoredBookmarks() or
    // mergeRestoredBookmarks().
    static std::mutex lock;
    return lock;
}

std::mutex& backupShelfLock()
{
    // Separate from the bookmark lock because updateStoredBookmarks() updates the shelf while
    // holding that one. Taking the bookmark lock under this one would reverse the order and could
    // deadlock.
    static std::mutex lock;
    return lock;
}

}  // namespace

std::string normalizedGrantPath(std::string path)
{
    // Removes one trailing slash, so "/a/" becomes "/a"; the length test keeps "/" from becoming
    // empty.
    if (path.size() >= 2 && path.back() == '/')
        path.pop_back();
    return path;
}

FolderAccessStores::FolderAccessStores(platform::Preferences& preferences)
    : m_preferences(preferences)
{
}

std::optional<BookmarkDictionary> FolderAccessStores::storedBookmarks() const
{
    // A missing store is a valid empty one that callers may write to. nullopt means that something
    // is there but cannot be read, and callers must not replace it.
    const auto value = m_preferences.value(kStoreKey);
    if (!value)
        return BookmarkDictionary{};
    if (!value->is_object()) {
        printConsoleLine("Folder-access bookmark store exists with an unexpected value type",
                         platform::LogLevel::error);
        return std::nullopt;
    }
    // Both kinds of unreadable entry end in nullopt; only the all-text kind is logged here.
    auto stored = readBookmarkDictionary(m_preferences, kStoreKey);
    // Text entries that are not Base64 are a store that fails to decode; other entries are simply
    // not a dictionary of bookmarks.
    if (!stored && std::all_of(value->begin(), value->end(), [](const nlohmann::json& entry) { return entry.is_string(); }))
        printConsoleLine("Failed to decode folder-access bookmark store: an entry is not Base64 bookmark data",
                         platform::LogLevel::error);
    return stored;
}

std::optional<std::string> FolderAccessStores::updateStoredBookmarks(const BookmarkDictionary& adding,
                                                                     const std::vector<std::string>& removing,
                                                                     const std::vector<std::string>& clearingBackupsFor)
{
    // Held from the read to the write: a second writer in between would otherwise have its change
    // overwritten by this copy of the dictionary.
    std::lock_guard lock(bookmarkStoreLock());
    auto stored = storedBookmarks();
    if (!stored)
        return std::string(kUndecodableStore);
    // Removals come first, so a key in both lists ends up with its new bookmark.
    for (const std::string& key : removing)
        stored->erase(key);
    for (const auto& [key, bookmark] : adding)
        (*stored)[key] = bookmark;
    const platform::SysStatus saved = writeBookmarkDictionary(m_preferences, kStoreKey, *stored);
    if (!saved.ok())
        return saved.message();
    // Backups are cleared only after the save succeeded and only for paths added by this call, so
    // a record does not leave the shelf before its replacement is stored.
    std::vector<std::string> roots;
    for (const std::string& path : clearingBackupsFor)
        if (adding.contains(path))
            roots.push_back(path);
    // Takes the shelf lock inside the bookmark lock. Records below each root go as well, not just
    // the root's own.
    if (!roots.empty())
        updateBackupShelf({}, {}, roots);
    return std::nullopt;
}

int64_t FolderAccessStores::mergeRestoredBookmarks(const BookmarkDictionary& restored)
{
    if (restored.empty())
        return 0;
    std::lock_guard lock(bookmarkStoreLock());
    auto stored = storedBookmarks();
    if (!stored) {
        printConsoleLine("Refusing to merge restored bookmarks — the existing permission store could not be read",
                         platform::LogLevel::error);
        return 0;
    }
    int64_t added = 0;
    // emplace() leaves an existing key alone, so a current bookmark wins over a restored one. With
    // A stored and A and B restored, A is unchanged, B is added and the count is 1.
    for (const auto& [key, bookmark] : restored)
        if (stored->emplace(key, bookmark).second)
            ++added;
    if (added == 0)
        return 0;
    const platform::SysStatus saved = writeBookmarkDictionary(m_preferences, kStoreKey, *stored);
    if (!saved.ok()) {
        printConsoleLine("Failed to save merged folder-access bookmark store: " + saved.message(),
                         platform::LogLevel::error);
        // The count stands for bookmarks saved, so a failed write reports none.
        return 0;
    }
    return added;
}

std::optional<std::vector<PrunedBookmarkRecord>> FolderAccessStores::backupShelf() const
{
    const auto value = m_preferences.value(kBackupsKey);
    if (!value)
        return std::vector<PrunedBookmarkRecord>{};
    if (!value->is_array()) {
        printConsoleLine("Pruned-bookmark backup store has an unexpected value type — leaving it untouched",
                         platform::LogLevel::error);
        return std::nullopt;
    }
    std::vector<PrunedBookmarkRecord> shelf;
    // One bad record rejects the whole shelf. Skipping it would give callers a shorter list, and
    // writing that back would erase the record.
    for (size_t index = 0; index < value->size(); ++index) {
        auto record = decodePrunedBookmarkRecord((*value)[index]);
        if (!record) {
            printConsoleLine("Failed to decode the pruned-bookmark backup store — leaving it untouched: record "
                                 + std::to_string(index) + " is not a pruned-bookmark record",
                             platform::LogLevel::error);
            return std::nullopt;
        }
        shelf.push_back(std::move(*record));
    }
    return shelf;
}

std::set<std::string> FolderAccessStores::updateBackupShelf(const std::vector<PrunedBookmarkRecord>& adding,
                                                            const std::set<std::string>& removingPaths,
                                                            const std::vector<std::string>& removingUnder)
{
    // Returns without the lock when there is nothing to add and either nothing to remove or no
    // shelf to remove it from.
    if (adding.empty() && ((removingPaths.empty() && removingUnder.empty()) || !m_preferences.value(kBackupsKey)))
        return {};
    std::lock_guard lock(backupShelfLock());
    return updateBackupShelfLocked(adding, removingPaths, removingUnder);
}

std::set<std::string> FolderAccessStores::updateBackupShelfLocked(const std::vector<PrunedBookmarkRecord>& adding,
                                                                  const std::set<std::string>& removingPaths,
                                                                  const std::vector<std::string>& removingUnder)
{
    // The caller holds the shelf lock. An unreadable shelf yields an empty set, meaning that none
    // of the records in `adding` was shelved.
    const auto read = backupShelf();
    if (!read)
        return {};
    std::vector<PrunedBookmarkRecord> shelf;
    std::vector<std::string> roots;
    for (const std::string& root : removingUnder)
        roots.push_back(normalizedGrantPath(root));
    for (const PrunedBookmarkRecord& record : *read) {
        // `removingPaths` matches the exact spelling, whereas `removingUnder` compares paths
        // without their trailing slash and takes in everything below each root.
        if (removingPaths.contains(record.path))
            continue;
        const std::string path = normalizedGrantPath(record.path);
        if (std::any_of(roots.begin(), roots.end(), [&](const std::string& root) { return coveredByRoot(path, root); }))
            continue;
        shelf.push_back(record);
    }
    // Added after the filtering, so a new record stays even when the same call removes older ones
    // for its path. Trimming comes last and applies to old and new records alike.
    shelf.insert(shelf.end(), adding.begin(), adding.end());
    shelf = BookmarkPrunePolicy::trimShelf(std::move(shelf));
    // An unchanged shelf is not written again, and no path is reported.
    if (shelf == *read)
        return {};
    nlohmann::json encoded = nlohmann::json::array();
    for (const PrunedBookmarkRecord& record : shelf)
        encoded.push_back(encodePrunedBookmarkRecord(record));
    // Kept so that a failed save can be undone; otherwise later reads could return records that
    // were never saved.
    const auto previous = m_preferences.value(kBackupsKey);
    m_preferences.set(kBackupsKey, std::move(encoded));
    const platform::SysStatus saved = m_preferences.synchronize();
    if (!saved.ok()) {
        // If there was no shelf before, the key is removed again rather than left with a value.
        if (previous)
            m_preferences.set(kBackupsKey, *previous);
        else
            m_preferences.remove(kBackupsKey);
        printConsoleLine("Failed to save the pruned-bookmark backup store: " + saved.message(),
                         platform::LogLevel::error);
        return {};
    }
    std::set<std::string> added;
    for (const PrunedBookmarkRecord& record : adding)
        added.insert(record.path);
    // Checked against the trimmed shelf, not against `adding`, since trimming may have dropped a
    // new record. A caller about to delete a stored key needs to know that its record is really
    // here. The match is by path, so an older record for the same path counts too.
    std::set<std::string> shelved;
    for (const PrunedBookmarkRecord& record : shelf)
        if (added.contains(record.path))
            shelved.insert(record.path);
    return shelved;
}

std::optional<FailureCounts> FolderAccessStores::bookmarkFailureCounts() const
{
    const auto value = m_preferences.value(kFailureCountsKey);
    if (!value)
        return FailureCounts{};
    FailureCounts counts;
    if (value->is_object()) {
        bool valid = true;
        for (const auto& [key, count] : value->items()) {
            // Whole numbers only: 2 passes, while 2.0 or "2" makes the entire store unreadable,
            // and the counts gathered so far are discarded.
            if (!count.is_number_integer()) {
                valid = false;
                break;
            }
            counts[key] = count.get<int64_t>();
        }
        if (valid)
            return counts;
    }
    printConsoleLine("Bookmark failure-count store has an unexpected value type — leaving it untouched",
                     platform::LogLevel::error);
    return std::nullopt;
}

std::optional<FirstFailureDates> FolderAccessStores::bookmarkFirstFailureDates() const
{
    const auto value = m_preferences.value(kFirstFailureKey);
    if (!value)
        return FirstFailureDates{};
    FirstFailureDates dates;
    if (value->is_object()) {
        bool valid = true;
        for (const auto& [key, seconds] : value->items()) {
            // Dates are seconds since the clock's epoch, whole or fractional, as
            // saveBookmarkFirstFailureDates() writes them. The cast below cuts them to the clock's
            // own tick.
            if (!seconds.is_number()) {
                valid = false;
                break;
            }
            const auto since = std::chrono::duration<double>(seconds.get<double>());
            dates[key] = std::chrono::system_clock::time_point(
                std::chrono::duration_cast<std::chrono::system_clock::duration>(since));
        }
        if (valid)
            return dates;
    }
    printConsoleLine("Bookmark first-failure store has an unexpected value type — leaving it untouched",
                     platform::LogLevel::error);
    return std::nullopt;
}

void FolderAccessStores::saveBookmarkFailureCounts(const FailureCounts& counts)
{
    // No counts are stored as no key, which bookmarkFailureCounts() reads back as an empty map.
    if (counts.empty())
        m_preferences.remove(kFailureCountsKey);
    else
        m_preferences.set(kFailureCountsKey, nlohmann::json(counts));
    m_preferences.synchronize();
}

void FolderAccessStores::saveBookmarkFirstFailureDates(const FirstFailureDates& dates)
{
    if (dates.empty()) {
        m_preferences.remove(kFirstFailureKey);
    } else {
        nlohmann::json encoded = nlohmann::json::object();
        // Floating-point seconds keep the fraction: 1.5 s after the epoch is stored as 1.5.
        for (const auto& [key, date] : dates)
            encoded[key] = std::chrono::duration<double>(date.time_since_epoch()).count();
        m_preferences.set(kFirstFailureKey, std::move(encoded));
    }
    m_preferences.synchronize();
}

BookmarkSideStores FolderAccessStores::readSideStores() const
{
    // Each field is nullopt on its own when its store cannot be read, so one damaged store does
    // not hide the other two.
    return {.failureCounts = bookmarkFailureCounts(),
            .firstFailureDates = bookmarkFirstFailureDates(),
            .backups = backupShelf()};
}

std::optional<std::string> FolderAccessStores::persistAccessGrant(const std::string& path)
{
    // Minting happens before the bookmark lock is taken. This only stores the grant: it does not
    // start access and leaves the shelf alone.
    const platform::MintedBookmark minted = platform::mintBookmark(path);
    if (!minted.ok())
        return minted.error->description;
    return updateStoredBookmarks({{path, minted.data}}, {});
}

bool FolderAccessStores::saveAccessGrant(const std::string& path)
{
    // Turns the error text into a log line, for callers that need only success or failure.
    if (const auto error = persistAccessGrant(path)) {
        printConsoleLine("Failed to persist access-grant bookmark for " + path + ": " + *error,
                         platform::LogLevel::error);
        return false;
    }
    printConsoleLine("Saved access-grant bookmark: " + path);
    return true;
}

}  // namespace ovelmere
