/*
 * Turns stored folder bookmarks back into activated roots and keeps their store current. A pass
 * reads the store, examines the entries one after another on the blocking metadata queue and
 * resumes on the object's side to record the results. Entries on network volumes are set aside and
 * handed to a background coroutine when the pass ends. The activated roots and the pass flags have
 * no lock and rely on staying on one thread, while store updates take a mutex. A signal reports
 * roots gained or released.
 */
#include "app/infrastructure/FolderAccessGrant.h"

#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotimer.h>

#include "app/infrastructure/BlockingFileQueues.h"
#include "platform/bookmarks/Bookmark.h"
#include "platform/log/Logger.h"
#include "platform/prefs/Preferences.h"
#include "platform/volumes/MountTable.h"

namespace ovelmere {
namespace {

const platform::Logger& log()
{
    static const platform::Logger logger(std::string(platform::kAppLogSubsystem), "FolderAccess");
    return logger;
}

std::string withoutTrailingSlash(std::string path)
{
    // Roots are compared as strings in a set, so "/data/" and "/data" must become one entry. The
    // length check keeps "/" itself from turning empty.
    if (path.size() >= 2 && path.back() == '/')
        path.pop_back();
    return path;
}

// What one stored grant came to, found off the main thread.
struct GrantFacts {
    bool onNetworkVolume = false;  // not examined: left to the background reconnect
    platform::BookmarkResolution resolution{};
    bool activated = false;
    std::optional<std::vector<uint8_t>> reminted{};
};

// Runs on a worker thread with its own copies of key and bookmark; the volume directory is only
// pointed to and must outlive the call.
GrantFacts examineGrant(std::string key, std::vector<uint8_t> bookmark, const platform::VolumeDirectory* volumes,
                        bool deferNetworkVolumes)
{
    GrantFacts facts;
    if (deferNetworkVolumes) {
        // Looked up by the stored key, before the bookmark is resolved, so a slow share cannot
        // hold up the pass. A key with no known mount is examined like a local one.
        const auto mount = platform::mountContaining(platform::currentMounts(), key);
        if (mount && platform::isNetworkFileSystem(mount->fsType)) {
            facts.onNetworkVolume = true;
            return facts;
        }
    }
    facts.resolution = platform::resolveBookmark(bookmark, *volumes);
    if (facts.resolution.state == platform::BookmarkState::failed)
        return facts;
    facts.activated = platform::startAccess(facts.resolution.path).ok();
    // A failed re-mint leaves the grant activated; just the refreshed bytes are missing.
    if (facts.activated && facts.resolution.isStale()) {
        platform::MintedBookmark fresh = platform::mintBookmark(facts.resolution.path, *volumes);
        if (fresh.ok())
            facts.reminted = std::move(fresh.data);
    }
    return facts;
}

}  // namespace

FolderAccessGrant::FolderAccessGrant(platform::Preferences& preferences, const platform::VolumeDirectory& volumes,
                                     QObject* parent)
    : QObject(parent)
    , m_preferences(preferences)
    , m_volumes(volumes)
{
}

std::optional<BookmarkDictionary> FolderAccessGrant::storedBookmarks() const
{
    return readBookmarkDictionary(m_preferences, kStoreKey);
}

std::optional<std::string> FolderAccessGrant::updateStoredBookmarks(const std::vector<std::string>& removing,
                                                                    const BookmarkDictionary& adding)
{
    // Covers the read as well as the write, so updates from several threads cannot lose each
    // other's changes.
    std::lock_guard lock(m_storeMutex);
    auto stored = readBookmarkDictionary(m_preferences, kStoreKey);
    if (!stored)
        return std::string(kUndecodableStore);
    // Removal comes first, so a key named in both arguments ends up with its new bookmark.
    for (const std::string& key : removing)
        stored->erase(key);
    for (const auto& [key, bookmark] : adding)
        (*stored)[key] = bookmark;
    const platform::SysStatus saved = writeBookmarkDictionary(m_preferences, kStoreKey, *stored);
    if (!saved.ok())
        return saved.message();
    return std::nullopt;
}

QCoro::Task<ReactivationSummary> FolderAccessGrant::restoreStoredGrants()
{
    if (m_launchPassRan)
        co_return ReactivationSummary{};
    // Set before the first suspension, so a second call made while the pass is still running also
    // returns at once.
    m_launchPassRan = true;
    co_return co_await runPass(std::nullopt, true);
}

QCoro::Task<ReactivationSummary> FolderAccessGrant::reactivateStoredGrants(std::optional<std::string> volume)
{
    co_return co_await runPass(std::move(volume), true);
}

// The stored bookmarks are left alone, so the same folders can be activated again when the volume
// returns.
size_t FolderAccessGrant::releaseGrants(const std::string& volume)
{
    size_t released = 0;
    for (auto root = m_activatedRoots.begin(); root != m_activatedRoots.end();) {
        if (platform::isPathInsideFolder(*root, volume)) {
            // erase invalidates the iterator and returns the next one, which is why the other
            // branch alone advances.
            root = m_activatedRoots.erase(root);
            ++released;
        } else {
            ++root;
        }
    }
    log().info("Volume unmounted — released " + std::to_string(released) + " activated root(s) under " + volume);
    if (released > 0)
        emit folderAccessDidChange();
    return released;
}

void FolderAccessGrant::registerActivatedRoot(const std::string& path)
{
    m_activatedRoots.insert(withoutTrailingSlash(path));
}

QCoro::Task<ReactivationSummary> FolderAccessGrant::runPass(std::optional<std::string> volume,
                                                            bool deferNetworkVolumes)
{
    // The object may be destroyed while the coroutine is suspended, so this is checked after each
    // wait before any member is touched.
    QPointer self(this);
    // One pass at a time: mounts in a row queue up behind each other.
    while (m_passRunning) {
        co_await QCoro::sleepFor(std::chrono::milliseconds(20));
        if (!self)
            co_return ReactivationSummary{};
    }
    // Nothing suspends between the loop's last test and this line, so two waiting passes cannot
    // both enter. A return added below while the object lives must clear the flag, or later passes
    // wait forever.
    m_passRunning = true;

    ReactivationSummary summary;
    const auto stored = storedBookmarks();
    if (!stored) {
        summary.storeUnreadable = true;
        m_passRunning = false;
        co_return summary;
    }
    BookmarkDictionary deferred;
    std::vector<std::string> movedKeys;
    BookmarkDictionary reminted;
    const platform::VolumeDirectory* volumes = &m_volumes;
    // Walks a local copy, so store updates made during a wait do not disturb the loop.
    for (const auto& [key, bookmark] : *stored) {
        // Filters by the path the grant was stored under, not the one it now resolves to; entries
        // skipped here are not counted as examined.
        if (volume && !platform::isPathInsideFolder(key, *volume))
            continue;
        ++summary.examined;
        // Started before co_await: GCC 12 mishandles temporaries built inside a co_await expression.
        auto examining =
            QtConcurrent::run(&blockingMetadataQueue(), examineGrant, key, bookmark, volumes, deferNetworkVolumes);
        const GrantFacts facts = co_await examining;
        if (!self)
            co_return summary;
        if (facts.onNetworkVolume) {
            deferred.emplace(key, bookmark);
            ++summary.deferredToReconnect;
            continue;
        }
        if (!facts.activated)
            continue;  // kept for a later launch or a reconnect
        const std::string root = withoutTrailingSlash(facts.resolution.path);
        m_activatedRoots.insert(root);
        summary.activatedRoots.push_back(root);
        if (facts.reminted) {
            // A folder stored as /data/a that now resolves to /data/b has its old key removed and
            // its fresh bookmark saved under the new one. If it did not move, the entry is simply
            // overwritten.
            if (facts.resolution.path != key)
                movedKeys.push_back(key);
            reminted[facts.resolution.path] = *facts.reminted;
        }
    }
    if (!reminted.empty()) {
        // Saved in one write after the loop. On failure the roots stay activated and the summary's
        // re-minted count stays zero.
        if (const auto error = updateStoredBookmarks(movedKeys, reminted))
            log().warning("Re-minted folder bookmarks were not saved; they are re-minted again at the next launch. "
                          + *error);
        else
            summary.reminted = static_cast<int64_t>(reminted.size());
    }
    // Cleared before the signal, so a slot that starts another pass does not find this one still
    // running.
    m_passRunning = false;
    if (!summary.activatedRoots.empty())
        emit folderAccessDidChange();
    // Not awaited: the summary returns without waiting for network volumes, and activations made
    // there reach listeners through a later signal.
    if (!deferred.empty())
        reconnectInBackground(std::move(deferred));
    co_return summary;
}

// Takes the entries by value so they live in the coroutine's own frame after the pass has ended.
QCoro::Task<void> FolderAccessGrant::reconnectInBackground(BookmarkDictionary entries)
{
    QPointer self(this);
    const platform::VolumeDirectory* volumes = &m_volumes;
    bool activatedAny = false;
    for (const auto& [key, bookmark] : entries) {
        // Deferral is off here; with it on, these entries would be put aside again and nothing
        // would be activated.
        auto examining = QtConcurrent::run(&blockingMetadataQueue(), examineGrant, key, bookmark, volumes, false);
        const GrantFacts facts = co_await examining;
        if (!self)
            co_return;
        if (!facts.activated)
            continue;
        m_activatedRoots.insert(withoutTrailingSlash(facts.resolution.path));
        activatedAny = true;
    }
    // One signal for the whole list, after the last entry, and none when no root was activated.
    if (activatedAny)
        emit folderAccessDidChange();
}

}  // namespace ovelmere
