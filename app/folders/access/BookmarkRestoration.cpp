/*
 * Brings stored bookmarks back into use at launch and follows volumes as they come and go. Folder
 * grants start with the move of the single legacy bookmark into the dictionary and then go through
 * the grants object; copy destinations are checked here one by one. Blocking work on bookmarks and
 * volumes runs on the metadata queue, while the coroutines gather the resulting facts, decide, log
 * and save. The coroutines that use this object after a wait first check that it still exists.
 * Once installVolumeObservers has run, mount changes arrive as queued calls on this object's
 * thread.
 */
#include "app/folders/access/BookmarkRestoration.h"

#include <filesystem>

#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include "app/folders/access/FolderAccessGrant.h"
#include "app/infrastructure/process/ConsoleLine.h"
#include "app/infrastructure/queues/BlockingFileQueues.h"
#include "platform/bookmarks/Bookmark.h"
#include "platform/prefs/Preferences.h"
#include "platform/volumes/MountTable.h"
#include "platform/volumes/MountWatcher.h"

namespace ovelmere {
namespace {

using Store = CopyDestinationBookmarkStore;
using EntryFacts = Store::EntryFacts;

// Gathers what one bookmark yields without changing any store, so it can run on a worker thread. A
// failed resolution returns early with only the error filled in. A stale bookmark has its access
// started in either mode; a fresh one only when `checkFreshAccess` is set, so otherwise
// `activated` says nothing about it.
EntryFacts entryFacts(const std::vector<uint8_t>& bookmark, const platform::VolumeDirectory& volumes,
                      bool checkFreshAccess)
{
    EntryFacts facts;
    const platform::BookmarkResolution resolution = platform::resolveBookmark(bookmark, volumes);
    if (resolution.state == platform::BookmarkState::failed) {
        facts.resolve.value = Store::ResolveResult::Failed{resolution.error->domain, resolution.error->code};
        facts.resolveError = resolution.error->description;
        return facts;
    }
    if (checkFreshAccess || resolution.isStale())
        facts.activated = platform::startAccess(resolution.path).ok();
    // A replacement is minted only once access to the folder has started. If minting fails, the
    // error is noted and the facts still report a resolved, activated bookmark.
    if (resolution.isStale() && facts.activated) {
        platform::MintedBookmark fresh = platform::mintBookmark(resolution.path, volumes);
        if (fresh.ok())
            facts.remintedBytes = std::move(fresh.data);
        else
            facts.remintError = fresh.error->description;
    }
    facts.resolve.value = Store::ResolveResult::Resolved{resolution.path, resolution.isStale()};
    return facts;
}

std::string summaryLine(const ReactivationSummary& summary)
{
    std::string line = "Bookmark restoration: examined " + std::to_string(summary.examined) + ", activated "
                       + std::to_string(summary.activatedRoots.size()) + ", re-minted "
                       + std::to_string(summary.reminted) + ", pruned " + std::to_string(summary.pruned);
    // Deferred volumes and an unreadable store are mentioned only when they occur, so an ordinary
    // pass ends after the pruned count.
    if (summary.deferredToReconnect > 0)
        line += ", " + std::to_string(summary.deferredToReconnect)
                + " on a network volume deferred to a background reconnect";
    if (summary.storeUnreadable)
        line += " ⚠️ bookmark store unreadable — pass skipped";
    return line;
}

}  // namespace

// The bookmark is taken by value because the job may outlive the caller's copy. The volume
// directory comes as a pointer and is not copied, so it must outlive every job that was started
// with it.
EntryFacts copyDestinationEntryFacts(std::vector<uint8_t> bookmark, const platform::VolumeDirectory* volumes)
{
    return entryFacts(bookmark, *volumes, true);
}

// A fresh legacy bookmark is only resolved here, without starting access.
EntryFacts legacyBookmarkEntryFacts(std::vector<uint8_t> bookmark, const platform::VolumeDirectory* volumes)
{
    return entryFacts(bookmark, *volumes, false);
}

bool copyDestinationVolumeIsMounted(std::string path)
{
    // The volume's folder is made when it mounts and removed when it goes. A folder left behind
    // while unmounted only leads to a failed resolution, which keeps the entry all the same.
    const std::optional<std::string> root = platform::volumeRootForPath(path);
    std::error_code error;
    // A path without a volume root counts as mounted. If the check itself fails, exists returns
    // false, so the destination is treated as unmounted and its entry is kept.
    return !root || std::filesystem::exists(*root, error);
}

BookmarkRestoration::BookmarkRestoration(platform::Preferences& preferences, FolderAccessGrant& grants,
                                         CopyDestinationBookmarkStore& copyDestinations,
                                         const platform::VolumeDirectory& volumes, QObject* parent)
    : QObject(parent)
    , m_preferences(preferences)
    , m_grants(grants)
    , m_copyDestinations(copyDestinations)
    , m_volumes(volumes)
{
}

BookmarkRestoration::~BookmarkRestoration() = default;

// Awaits the migration first, so that a legacy bookmark moved into the dictionary is already
// stored when the grants are restored from it.
QCoro::Task<void> BookmarkRestoration::restoreFolderBookmarksAtLaunch()
{
    // The object can be destroyed while the coroutine waits. The guarded pointer lives in the
    // coroutine's own frame and turns null then, so it can be tested before any member is touched.
    QPointer self(this);
    co_await migrateLegacyBookmark();
    if (!self)
        co_return;
    auto sequence = m_grants.restoreStoredGrants(ReactivationScope::launch());
    const std::optional<ReactivationSummary> summary = co_await std::move(sequence);
    // A pass skipped for a store it cannot read is an error the default log level shows, as the copy
    // destinations' is.
    const ReactivationSummary ran = summary.value_or(ReactivationSummary{});
    printConsoleLine(summaryLine(ran), ran.storeUnreadable ? platform::LogLevel::error : platform::LogLevel::info);
}

// Moves the bookmark under the legacy key into the dictionary. Every early return leaves that key
// in place, so the next call tries again.
QCoro::Task<void> BookmarkRestoration::migrateLegacyBookmark()
{
    QPointer self(this);
    const std::optional<std::vector<uint8_t>> legacy = m_preferences.dataValue(kLegacyKey);
    if (!legacy)
        co_return;
    // Started before co_await: GCC 12 mishandles temporaries built inside a co_await expression.
    auto resolving = QtConcurrent::run(&blockingMetadataQueue(), legacyBookmarkEntryFacts, *legacy, &m_volumes);
    const EntryFacts facts = co_await resolving;
    if (!self)
        co_return;
    if (facts.remintError)
        printConsoleLine("Legacy singular bookmark activated but the re-mint failed: " + *facts.remintError,
                         platform::LogLevel::warning);
    if (facts.resolveError)
        printConsoleLine("Failed to migrate old bookmark: " + *facts.resolveError, platform::LogLevel::error);

    // The decision holds either a reason to leave the legacy entry alone or the path and bookmark
    // to store. Both logs above may come before either outcome.
    const Store::Decision decision = Store::decide(facts, *legacy);
    if (const auto* reason = std::get_if<std::string>(&decision)) {
        printConsoleLine("Legacy singular bookmark kept for retry: " + *reason, platform::LogLevel::warning);
        co_return;
    }
    const auto& keep = std::get<Store::Keep>(decision);
    // The dictionary must be written before the legacy key is removed; in the other order, a
    // failed write would lose the only copy.
    if (const auto error = m_grants.stores().updateStoredBookmarks({{keep.path, keep.bookmark}}, {})) {
        printConsoleLine("Failed to migrate old bookmark: " + *error, platform::LogLevel::error);
        co_return;
    }
    printConsoleLine("Migrated old singular bookmark to dictionary: " + keep.path, platform::LogLevel::info);
    m_preferences.remove(kLegacyKey);
}

// Entries are handled one after another, each with a mount check and then a resolution on the
// worker queue. No entry is removed for failing: it is logged, counted as kept and left stored. An
// unreadable store ends the pass before anything is examined.
QCoro::Task<void> BookmarkRestoration::restoreCopyDestinationBookmarks()
{
    QPointer self(this);
    auto loaded = m_copyDestinations.load();
    if (const auto* error = std::get_if<std::string>(&loaded)) {
        printConsoleLine("copyDestination restore complete: restored=0 reminted=0 rekeyed=0 kept=0 total=0 ⚠️ store "
                         "unreadable — pass skipped ("
                         + *error + ")",
                         platform::LogLevel::error);
        co_return;
    }
    // A local copy that lives in the coroutine's frame, so the loop can hold references into it
    // across the waits. It is also what saveRemints receives at the end.
    const BookmarkDictionary store = std::get<BookmarkDictionary>(std::move(loaded));
    int64_t restored = 0, reminted = 0, rekeyed = 0, kept = 0;
    std::vector<Store::Reminted> collected;
    const auto keep = [&kept](const std::string& key, const std::string& reason) {
        printConsoleLine("Copy destination bookmark kept: " + key + " — " + reason, platform::LogLevel::warning);
        ++kept;
    };

    for (const auto& [key, bookmark] : store) {
        // The mount check comes first, so a destination on an absent volume is not resolved at all
        // and is logged as waiting rather than as a failure.
        auto checking = QtConcurrent::run(&blockingMetadataQueue(), copyDestinationVolumeIsMounted, key);
        const bool mounted = co_await checking;
        if (!self)
            co_return;
        if (!mounted) {
            printConsoleLine("Copy destination volume not mounted — keeping for reconnect: " + key,
                             platform::LogLevel::info);
            ++kept;
            continue;
        }
        auto resolving = QtConcurrent::run(&blockingMetadataQueue(), copyDestinationEntryFacts, bookmark, &m_volumes);
        const EntryFacts facts = co_await resolving;
        if (!self)
            co_return;
        if (facts.remintError)
            printConsoleLine("Copy destination stale bookmark activated but the re-mint failed — keeping the old entry: "
                             + key + " (" + *facts.remintError + ")", platform::LogLevel::warning);
        if (facts.resolveError)
            printConsoleLine("Failed to resolve copy destination bookmark for " + key + ": " + *facts.resolveError,
                             platform::LogLevel::error);

        // Must be handled before the next step, as std::get throws when the result is not a
        // resolved one.
        if (const auto* failed = std::get_if<Store::ResolveResult::Failed>(&facts.resolve.value)) {
            keep(key, "resolve failed with " + failed->domain + " " + std::to_string(failed->code)
                          + " — keeping the entry");
            continue;
        }
        const auto& resolved = std::get<Store::ResolveResult::Resolved>(facts.resolve.value);
        // Resolving only yields the path; without started access the destination does not count as
        // restored, whether the bookmark was fresh or stale.
        if (!facts.activated) {
            keep(key, resolved.isStale ? "stale and could not activate — keeping the entry"
                                       : "resolved but the security scope would not start");
            continue;
        }
        printConsoleLine("Restored copy destination access to: " + key, platform::LogLevel::debug);
        ++restored;
        if (!resolved.isStale || !facts.remintedBytes || facts.remintedBytes->empty())
            continue;  // a stale one without a fresh bookmark works for this process and stays as stored
        // Collected rather than saved at once, so the store is written at most once per pass. Both
        // the old key and the resolved path are passed on, since they differ when the folder has
        // moved.
        collected.push_back({key, resolved.path, *facts.remintedBytes});
        // A folder stored as "/Volumes/A/Out" that now resolves to "/Volumes/B/Out" counts as
        // re-keyed; one that resolves to its own key counts as re-minted.
        if (resolved.path == key) {
            ++reminted;
            printConsoleLine("Re-minted stale copy destination bookmark: " + resolved.path, platform::LogLevel::info);
        } else {
            ++rekeyed;
            printConsoleLine("Re-keyed copy destination bookmark: '" + key + "' -> '" + resolved.path + "'",
                             platform::LogLevel::info);
        }
    }
    if (!collected.empty()) {
        if (const auto error = m_copyDestinations.saveRemints(collected, store))
            printConsoleLine("Failed to save re-minted copy destination bookmarks: " + *error
                             + " — the store is unchanged", platform::LogLevel::error);
    }
    // Every entry ends as either restored or kept, so those two add up to the total, and re-minted
    // and re-keyed ones are part of the restored. Five entries with one unmounted, one
    // unresolvable and one of the others re-minted give restored=3 reminted=1 rekeyed=0 kept=2
    // total=5.
    printConsoleLine("copyDestination restore complete: restored=" + std::to_string(restored)
                     + " reminted=" + std::to_string(reminted) + " rekeyed=" + std::to_string(rekeyed)
                     + " kept=" + std::to_string(kept) + " total=" + std::to_string(store.size()));
}

// May be called again: an existing watcher stays and no second one is started.
void BookmarkRestoration::installVolumeObservers()
{
    if (m_watcher)
        return;
    // The watcher lives in this object and is joined before it goes, so its thread may name it;
    // a queued call whose object is gone is dropped.
    m_watcher = std::make_unique<platform::MountWatcher>([this](const platform::MountChanges& changes) {
        // The callback runs on the watcher's thread, so each volume is handed over as a queued
        // call that carries its own copy of the name. Mounts are queued before unmounts from the
        // same report.
        for (const std::string& volume : changes.mounted)
            QMetaObject::invokeMethod(this, [this, volume] { volumeDidMount(volume); }, Qt::QueuedConnection);
        for (const std::string& volume : changes.unmounted)
            QMetaObject::invokeMethod(this, [this, volume] { volumeDidUnmount(volume); }, Qt::QueuedConnection);
    });
}

void BookmarkRestoration::volumeDidMount(std::optional<std::string> volume)
{
    // Not awaited: each mount starts its own pass, and the folder-access passes queue up.
    reactivateVolume(std::move(volume));
}

// Nothing of this object is used after the wait, so no guarded pointer is needed. A QCoro task
// starts at once and runs on when its handle is dropped, which volumeDidMount relies on.
QCoro::Task<void> BookmarkRestoration::reactivateVolume(std::optional<std::string> volume)
{
    auto sequence = m_grants.reactivateGrants(std::move(volume));
    co_await std::move(sequence);
}

// Without a volume nothing is released, whereas volumeDidMount passes a missing volume on to the
// grants.
void BookmarkRestoration::volumeDidUnmount(std::optional<std::string> volume)
{
    if (volume)
        m_grants.releaseGrants(*volume);
}

}  // namespace ovelmere
