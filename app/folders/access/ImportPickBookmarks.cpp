/*
 * Keeps a bookmark in the preferences for each captured import pick, under a key built from the
 * pick's ID, and later turns it back into an opened, verified item. Capturing stores the bookmark
 * and marks its ID as panel-owned; probing resolves it and replaces it when stale. Listing and
 * removal run on one serial queue, while captures and probes write from their callers' threads.
 * The ID sets guarded by m_mutex tie these together: one change per ID at a time, with a busy
 * removal postponed until that change ends.
 */
#include "app/folders/access/ImportPickBookmarks.h"

#include <condition_variable>
#include <cstring>
#include <thread>

#include <QCoreApplication>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include "app/infrastructure/process/ConsoleLine.h"
#include "app/scan/picks/FileImportOpenItem.h"
#include "app/scan/picks/FileImportScopedPick.h"
#include "platform/bookmarks/Bookmark.h"
#include "platform/prefs/Preferences.h"

namespace ovelmere {

namespace {

// The one serial queue every listing, removal and release of pick bookmarks runs on.
QThreadPool& grantCleanupQueue()
{
    // One thread at most makes the pool serial: jobs run one after another in the order they were
    // queued, for all instances together.
    struct Serial : QThreadPool {
        Serial() { setMaxThreadCount(1); }
    };
    static Serial queue;
    return queue;
}

// True only on the queue's thread while a job runs or drops its owner. The destructor reads it to
// avoid waiting for the very job that is destroying the object.
thread_local bool t_onCleanupQueue = false;

// Runs `work` on the cleanup queue; `keep`, a shared owner or none, lives until it has run.
template <class Work>
auto onCleanupQueue(std::shared_ptr<ImportPickBookmarks> keep, Work work)
{
    return QtConcurrent::run(&grantCleanupQueue(), [keep = std::move(keep), work = std::move(work)]() mutable {
        struct OnQueue {
            std::shared_ptr<ImportPickBookmarks>& keep;
            explicit OnQueue(std::shared_ptr<ImportPickBookmarks>& owner) : keep(owner) { t_onCleanupQueue = true; }
            ~OnQueue()
            {
                // The owner must go before the flag is cleared. If this was the last reference,
                // the destructor runs right here and has to see that it is on the queue, or it
                // would wait for itself.
                keep.reset();
                t_onCleanupQueue = false;
            }
        } onQueue{keep};
        return work();
    });
}

}  // namespace

ImportPickBookmarks::ImportPickBookmarks(platform::Preferences& preferences, const platform::VolumeDirectory& volumes)
    : m_preferences(preferences)
    , m_volumes(volumes)
{
}

ImportPickBookmarks::~ImportPickBookmarks()
{
    // Work queued for an owner held without shared ownership reaches it by address. A shared
    // owner's queued work holds it, so it can end on the queue itself, which then has to go on.
    if (!t_onCleanupQueue)
        waitForCleanup();
}

// The queue is shared by the process, so this also waits for jobs queued by other instances. It
// must not be called from a job on the queue, which would wait for its own end.
void ImportPickBookmarks::waitForCleanup()
{
    grantCleanupQueue().waitForDone();
}

// The ID is written in upper case without braces. The listing rebuilds keys through this function
// to recognize its own entries, so a change of format would hide bookmarks already stored.
std::string ImportPickBookmarks::keyFor(const QUuid& itemID)
{
    return kKeyPrefix + itemID.toString(QUuid::WithoutBraces).toUpper().toStdString();
}

// Ends the change that put the ID into m_writing and hands back the postponed callback, if there
// is one. The callback is returned instead of called so that the caller runs it after m_mutex is
// free.
std::function<void()> ImportPickBookmarks::finishWriting(const QUuid& itemID, bool panelOwned, bool failed)
{
    std::lock_guard lock(m_mutex);
    // Ownership is recorded under the same lock that clears m_creating, so a listing finds a new
    // ID in one set or the other and never takes it for an unused bookmark.
    if (panelOwned && !failed)
        m_panelOwned.insert(itemID);
    m_creating.erase(itemID);
    m_writing.erase(itemID);
    std::function<void()> after;
    if (const auto found = m_afterWrite.find(itemID); found != m_afterWrite.end()) {
        after = std::move(found->second);
        m_afterWrite.erase(found);
    }
    return after;
}

// Without `expected` this creates an entry and fails if the key already exists. With it, the value
// is replaced only if it still equals `expected`, so a bookmark removed or replaced since the
// caller read it is not overwritten. Returns an error text, or nothing on success.
std::optional<std::string> ImportPickBookmarks::storeImportPickBookmark(
    const std::vector<uint8_t>& data, const QUuid& itemID, const std::optional<std::vector<uint8_t>>& expected)
{
    {
        std::lock_guard lock(m_mutex);
        // The insertion claims the ID. A second change is turned away at once and must not call
        // finishWriting, which would end the first one's claim.
        if (!m_writing.insert(itemID).second)
            return std::string("Another change of this pick's bookmark is in progress.");
        if (!expected)
            m_creating.insert(itemID);
    }
    const std::string key = keyFor(itemID);
    const auto fail = [&](std::string why) {
        if (auto after = finishWriting(itemID, false, true))
            after();
        return std::optional<std::string>(std::move(why));
    };
    const bool present = m_preferences.hasStoredValue(key);
    // A missing value differs from any given `expected`, so replacing a bookmark that has been
    // removed fails too.
    if (expected ? m_preferences.dataValue(key) != expected : present)
        return fail("The pick's bookmark was changed meanwhile.");
    m_preferences.setData(key, data);
    // Success needs both a completed save and the same bytes read back. Only a creation gives the
    // ID to the panel; a replacement leaves ownership as it was.
    if (m_preferences.synchronize().ok() && m_preferences.dataValue(key) == data) {
        if (auto after = finishWriting(itemID, !expected, false))
            after();
        return std::nullopt;
    }
    // The change is undone only while the key still holds our bytes, so a value written by someone
    // else in the meantime survives.
    if (m_preferences.dataValue(key) == data) {
        if (expected)
            m_preferences.setData(key, *expected);
        else
            m_preferences.remove(key);
        m_preferences.synchronize();
    }
    return fail("The pick's bookmark could not be saved.");
}

// Removes only IDs whose panel ownership equals `panelOwned`: a panel release cannot delete a
// bookmark that was handed on, and a general cleanup cannot delete one the panel still holds.
void ImportPickBookmarks::removeImportPickBookmarks(const std::set<QUuid>& itemIDs, bool panelOwned,
                                                    const std::function<void()>& onBusy)
{
    bool removed = false;
    for (const QUuid& itemID : itemIDs) {
        {
            std::lock_guard lock(m_mutex);
            if (m_panelOwned.contains(itemID) != panelOwned)
                continue;
            // An ID being written is skipped and `onBusy` is kept for it; whoever finishes that
            // write calls it.
            if (m_writing.contains(itemID)) {
                m_afterWrite[itemID] = onBusy;
                continue;
            }
            // Giving up ownership and claiming the ID happen under one lock, so no store can start
            // on this ID before the removal below is done.
            m_panelOwned.erase(itemID);
            m_writing.insert(itemID);
        }
        m_preferences.remove(keyFor(itemID));
        if (auto after = finishWriting(itemID, false, true))
            after();
        removed = true;
    }
    // One save covers the whole set, and it is skipped when nothing was removed.
    if (removed && !m_preferences.synchronize().ok())
        printConsoleLine("Could not save the removal of unused File Import bookmarks.", platform::LogLevel::error);
}

// Can be called from any thread, since the removal itself runs on the queue. It asks for
// panel-owned bookmarks only, so it does nothing once releasePanelOwnership has taken the ID out.
void ImportPickBookmarks::releaseImportPick(const QUuid& itemID)
{
    // A release that meets a write runs again when the write ends, unless this owner is gone.
    std::function<void()> again;
    if (std::weak_ptr<ImportPickBookmarks> owner = weak_from_this(); !owner.expired())
        again = [owner, itemID] {
            if (const auto self = owner.lock())
                self->releaseImportPick(itemID);
        };
    else
        again = [this, itemID] { releaseImportPick(itemID); };
    (void)onCleanupQueue(weak_from_this().lock(),
                         [this, itemID, again] { removeImportPickBookmarks({itemID}, true, again); });
}

// Hands the picks on without touching their stored bookmarks. From then on releaseImportPick
// leaves them alone, while the listing reports them and removeImportBookmarks can delete them.
void ImportPickBookmarks::releasePanelOwnership(const std::vector<FileImportPick>& picks)
{
    std::lock_guard lock(m_mutex);
    for (const FileImportPick& pick : picks)
        m_panelOwned.erase(pick.itemID);
}

QCoro::Task<std::set<QUuid>> ImportPickBookmarks::storedImportBookmarkIDs()
{
    // The job holds a shared owner where there is one, so the object outlives the listing even if
    // the caller lets go of it while suspended.
    QFuture<std::set<QUuid>> listing = onCleanupQueue(weak_from_this().lock(), [this] { return storedImportPickIDs(); });
    co_return co_await std::move(listing);
}

QCoro::Task<void> ImportPickBookmarks::removeImportBookmarks(std::set<QUuid> itemIDs,
                                                             std::function<void()> retryWhenIdle)
{
    // The retry runs on the main thread, never on the queue or the thread whose write ended.
    std::function<void()> onBusy = [retryWhenIdle] {
        // Without an application object there is no main thread to post to, and the retry is
        // dropped.
        if (retryWhenIdle && QCoreApplication::instance())
            QMetaObject::invokeMethod(QCoreApplication::instance(), retryWhenIdle, Qt::QueuedConnection);
    };
    QFuture<void> removing = onCleanupQueue(weak_from_this().lock(), [this, itemIDs, onBusy] {
        removeImportPickBookmarks(itemIDs, false, onBusy);
    });
    co_await std::move(removing);
}

std::set<QUuid> ImportPickBookmarks::storedImportPickIDs() const
{
    std::set<QUuid> found;
    for (const std::string& key : m_preferences.storedKeys()) {
        if (!key.starts_with(kKeyPrefix))
            continue;
        // QUuid also parses braces and lower-case digits, so a successful parse is not enough; the
        // rebuilt key must equal the stored one exactly.
        const QUuid id = QUuid::fromString(QString::fromStdString(key.substr(std::strlen(kKeyPrefix))));
        if (!id.isNull() && keyFor(id) == key)  // lower-case ids are not ours
            found.insert(id);
    }
    std::lock_guard lock(m_mutex);
    // Bookmarks still held by the panel or just being created are left out, so a cleanup based on
    // this list does not take them for leftovers.
    std::erase_if(found, [&](const QUuid& id) { return m_panelOwned.contains(id) || m_creating.contains(id); });
    return found;
}

// Opens the item a bookmark leads to and accepts it only if it is still the one picked. An item
// that cannot be reached is unavailable; one that differs from the pick needs reselection. A stale
// bookmark can still succeed, and the caller decides about renewing it.
ImportPickBookmarks::Opened ImportPickBookmarks::openScopedPick(const std::vector<uint8_t>& bookmark,
                                                                 const FileImportPick& pick) const
{
    const platform::BookmarkResolution resolution = platform::resolveBookmark(bookmark, m_volumes);
    if (resolution.state == platform::BookmarkState::failed)
        return {.failure = FileImportProbeResult::unavailable};
    // The path is compared before access starts, so a bookmark that now leads elsewhere is refused
    // without opening anything there.
    if (FileImportOpenItem::canonicalPathBytes(resolution.path) != pick.path)
        return {.failure = FileImportProbeResult::needsReselection};
    if (!platform::startAccess(resolution.path).ok())
        return {.failure = FileImportProbeResult::unavailable};
    auto opened = FileImportOpenItem::open(resolution.path);
    if (const auto* failure = std::get_if<FileImportOpenItem::Failure>(&opened))
        return {.failure = *failure == FileImportOpenItem::Failure::changed ? FileImportProbeResult::needsReselection
                                                                            : FileImportProbeResult::unavailable};
    auto item = std::get<std::unique_ptr<FileImportOpenItem>>(std::move(opened));
    // An equal path is not enough, because another item may have taken the name. Kind, volume and
    // item identity must match, and the opened descriptor and the path must still agree.
    if (item->kind() != pick.kind || !item->matchesVolumeIdentity(pick.volumeIdentity)
        || !item->matchesItemIdentity(pick.itemIdentity) || !item->descriptorPathMatches(item->descriptor())
        || !item->pathStillNamesItem(resolution.path))
        return {.failure = FileImportProbeResult::needsReselection};
    return {.scope = std::make_shared<FileImportScopedPick>(pick, std::move(item)), .stale = resolution.isStale()};
}

// Does the whole capture on the calling thread and may block on a slow volume; captureImportPick
// adds the time limit. Storing is the last step that can fail, so a capture refused earlier leaves
// no bookmark behind.
std::variant<FileImportPick, ImportPickBookmarks::CaptureFailure> ImportPickBookmarks::capturePickNow(
    const std::string& path)
{
    {
        std::lock_guard lock(m_mutex);
        // A capture whose caller has timed out keeps its slot until it really ends, so stalled
        // volumes cannot pile up threads without limit.
        if (m_capturesRunning >= kCaptureSlots)
            return CaptureFailure::busy;
        ++m_capturesRunning;
    }
    // Gives the slot back on every way out, including each early return below.
    struct Slot {
        ImportPickBookmarks& owner;
        ~Slot()
        {
            std::lock_guard lock(owner.m_mutex);
            --owner.m_capturesRunning;
        }
    } slot{*this};

    if (!FileImportOpenItem::canonicalPathBytes(path))
        return CaptureFailure::changed;
    auto opened = FileImportOpenItem::open(path);
    if (const auto* failure = std::get_if<FileImportOpenItem::Failure>(&opened))
        return *failure == FileImportOpenItem::Failure::changed ? CaptureFailure::changed : CaptureFailure::unavailable;
    const FileImportOpenItem& item = *std::get<std::unique_ptr<FileImportOpenItem>>(opened);
    const platform::MintedBookmark bookmark = platform::mintBookmark(item.path(), m_volumes);
    if (!bookmark.ok())
        return CaptureFailure::unavailable;
    // The bookmark must lead back to this very item, not to whatever now has its name.
    const platform::BookmarkResolution resolved = platform::resolveBookmark(bookmark.data, m_volumes);
    // Only a fresh resolution will do for a bookmark minted a moment ago, whereas a later probe
    // also accepts a stale one.
    if (resolved.state != platform::BookmarkState::fresh
        || FileImportOpenItem::canonicalPathBytes(resolved.path) != item.path()
        || !platform::startAccess(resolved.path).ok())
        return CaptureFailure::changed;
    auto reopened = FileImportOpenItem::open(resolved.path);
    const auto* again = std::get_if<std::unique_ptr<FileImportOpenItem>>(&reopened);
    // The item reached through the bookmark is compared with the first one while both are open,
    // and the chosen path must still name it.
    if (!again || (*again)->kind() != item.kind() || !item.isSameFile((*again)->descriptor())
        || !item.pathStillNamesItem(path))
        return CaptureFailure::changed;

    FileImportPick pick{.itemID = QUuid::createUuid(),
                        .path = item.path(),
                        .kind = item.kind(),
                        .volumeIdentity = item.volumeIdentity(),
                        .volumeRoot = item.volumeRoot(),
                        .isLocalVolume = item.isLocalVolume()};
    // The identities are taken only while path and descriptor agree. Otherwise they stay unset and
    // the check below ends the capture as changed.
    if (item.descriptorPathMatches(item.descriptor()) && item.pathStillNamesItem(path)) {
        pick.itemIdentity = item.itemIdentity();
        pick.olderItemIdentity = item.olderItemIdentity();
    }
    pick.olderVolumeIdentity = item.olderVolumeIdentity();
    // Without both identities a later probe could not tell this item from a replacement, so such a
    // pick is never stored.
    if (!pick.volumeIdentity || pick.volumeIdentity->empty() || !pick.itemIdentity || pick.itemIdentity->empty())
        return CaptureFailure::changed;
    if (storeImportPickBookmark(bookmark.data, pick.itemID, std::nullopt))
        return CaptureFailure::notStored;
    pick.captureLifetime = std::make_shared<FileImportPick::CaptureLifetime>();
    // The weak reference keeps a pick from prolonging its owner's life; if the owner is gone, the
    // release does nothing and the bookmark stays stored.
    pick.captureLifetime->release = [owner = weak_from_this(), itemID = pick.itemID] {
        if (const auto self = owner.lock())
            self->releaseImportPick(itemID);
    };
    return pick;
}

// Nothing joins the thread, so `work` must own everything it uses.
void ImportPickBookmarks::runOnOwnThread(std::function<void()> work)
{
    std::thread(std::move(work)).detach();
}

// Runs the capture through `run` and waits at most `limit`. The object must be held by a
// shared_ptr, or shared_from_this throws. Work and caller share the handoff, so either may finish
// first.
std::variant<FileImportPick, ImportPickBookmarks::CaptureFailure> ImportPickBookmarks::captureImportPick(
    const std::string& path, std::chrono::milliseconds limit, const CaptureRunner& run)
{
    using Captured = std::variant<FileImportPick, CaptureFailure>;
    struct Handoff {
        std::mutex mutex;
        std::condition_variable answered;
        std::optional<Captured> answer;
        bool abandoned = false;
    };
    const auto handoff = std::make_shared<Handoff>();
    // The mutex is not yet held here, so a runner that does the work at once on this thread also
    // succeeds: the wait below then finds the answer ready.
    run([self = shared_from_this(), handoff, path] {
        Captured captured = self->capturePickNow(path);
        std::unique_lock lock(handoff->mutex);
        if (handoff->abandoned)
            return;  // too late: `captured` goes after the lock, releasing its pick
        handoff->answer = std::move(captured);
        handoff->answered.notify_all();
    });
    std::unique_lock lock(handoff->mutex);
    // The answer and `abandoned` change under the same mutex, so a result is either returned here
    // or dropped by the worker, never both. The condition is tested again at the limit, so an
    // answer arriving just then still counts.
    if (!handoff->answered.wait_for(lock, limit, [&] { return handoff->answer.has_value(); })) {
        handoff->abandoned = true;
        return CaptureFailure::timedOut;
    }
    return std::move(*handoff->answer);
}

// Checks that a pick can still be opened and returns the scope that holds it open. A stale
// bookmark is renewed on the way, and the pick is ready only once the new one has been stored.
ImportPickProbe ImportPickBookmarks::probeImportPick(const FileImportPick& pick)
{
    if (!pick.volumeIdentity || !pick.itemIdentity)
        return {.result = FileImportProbeResult::needsReselection};
    const std::optional<std::vector<uint8_t>> bookmark = m_preferences.dataValue(keyFor(pick.itemID));
    if (!bookmark)
        return {.result = FileImportProbeResult::needsReselection};
    Opened first = openScopedPick(*bookmark, pick);
    if (first.failure)
        return {.result = *first.failure};
    if (!first.stale)
        return {.result = FileImportProbeResult::ready, .scope = first.scope};
    // The renewed bookmark is minted from the pick's path, so it is opened and checked against the
    // pick's identities just like the old one before it is stored.
    const platform::MintedBookmark fresh = platform::mintBookmark(pick.path, m_volumes);
    if (!fresh.ok())
        return {.result = FileImportProbeResult::unavailable};
    Opened second = openScopedPick(fresh.data, pick);
    if (second.failure)
        return {.result = *second.failure};
    // The first scope, open all along, must still be valid after the second opening; otherwise the
    // item changed during the renewal.
    if (second.stale || !first.scope->isStillValid())
        return {.result = FileImportProbeResult::needsReselection};
    // Passing the bytes read at the start makes this a replacement that fails if the bookmark was
    // removed or changed during the probe.
    if (storeImportPickBookmark(fresh.data, pick.itemID, bookmark))
        return {.result = FileImportProbeResult::unavailable};
    return {.result = FileImportProbeResult::ready, .scope = second.scope};
}

}  // namespace ovelmere
