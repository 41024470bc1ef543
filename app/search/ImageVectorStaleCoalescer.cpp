/*
 * Collects photo IDs in three sets and writes them to the catalogue in batches. `enqueue` fills
 * the locked inbox, `recordSearchVectorStaleness` fills the pending set while a backup or restore
 * runs, and refused batches land in the failed marks; `flush` empties all three into one write.
 * `m_flushActive` lets one flush at a time be scheduled or running, and both the debounce and
 * `drain` claim it before they call `flush`. Coroutines hold a QPointer to the object and test it
 * after a wait before touching members.
 */
#include "app/search/ImageVectorStaleCoalescer.h"

#include <chrono>
#include <iostream>
#include <utility>

#include <QPointer>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "app/search/SearchIndexBuilder.h"
#include "platform/prefs/Preferences.h"

namespace ovelmere::search {

namespace {

constexpr std::chrono::milliseconds kFlushDelay{250};

}  // namespace

const char* staleMarkMomentText(StaleMarkMoment moment)
{
    switch (moment) {
    case StaleMarkMoment::beforeThumbnailWrite: return "before the thumbnail write";
    case StaleMarkMoment::afterThumbnailWrite: return "after the thumbnail write";
    case StaleMarkMoment::aroundStaleThumbnailRefresh: return "around a stale-thumbnail refresh";
    }
    return "";
}

// An empty writer is replaced here, so `mark` can call `m_writer` without testing it.
ImageVectorStaleCoalescer::ImageVectorStaleCoalescer(Writer writer, QObject* parent)
    : QObject(parent)
    , m_writer(writer ? std::move(writer) : Writer([](std::vector<int64_t> ids) {
          return coreapi::markImageVectorsStale(std::move(ids));
      }))
{
}

// The instance is created on first use and never deleted, so no static destructor can take it away
// while a coroutine still waits at exit.
ImageVectorStaleCoalescer& ImageVectorStaleCoalescer::shared()
{
    static ImageVectorStaleCoalescer* instance = new ImageVectorStaleCoalescer();
    return *instance;
}

void ImageVectorStaleCoalescer::setEnvironment(Environment environment)
{
    m_environment = std::move(environment);
}

bool ImageVectorStaleCoalescer::isBackingUp() const
{
    return m_environment.isBackingUp && m_environment.isBackingUp();
}

bool ImageVectorStaleCoalescer::backupOrRestoreRunning() const
{
    return isBackingUp() || (m_environment.isRestoring && m_environment.isRestoring());
}

// The set is swapped out under the lock, so an ID enqueued during the write lands in a fresh inbox
// and asks for its own flush.
std::set<int64_t> ImageVectorStaleCoalescer::takeInbox()
{
    std::lock_guard lock(m_inboxLock);
    return std::exchange(m_inbox, {});
}

bool ImageVectorStaleCoalescer::inboxEmpty() const
{
    std::lock_guard lock(m_inboxLock);
    return m_inbox.empty();
}

bool ImageVectorStaleCoalescer::hasPendingWork() const
{
    return !m_pending.empty() || !m_failedMarks.empty() || !inboxEmpty();
}

void ImageVectorStaleCoalescer::printLine(const std::string& line) const
{
    if (m_environment.standardOutput)
        m_environment.standardOutput(line);
    else
        std::cout << line << std::endl;
}

void ImageVectorStaleCoalescer::enqueue(int64_t imageID)
{
    bool wasEmpty = false;
    {
        std::lock_guard lock(m_inboxLock);
        wasEmpty = m_inbox.empty();
        m_inbox.insert(imageID);
    }
    // Only the first ID after a flush took the inbox asks for one; the rest ride along.
    if (wasEmpty)
        QMetaObject::invokeMethod(this, [this] { scheduleFlushIfNeeded(); }, Qt::QueuedConnection);
}

void ImageVectorStaleCoalescer::scheduleFlushIfNeeded()
{
    // While deferred, `backupStateDidChange` restarts the work; while a flush is active, its end
    // calls this method again.
    if (m_flushActive || m_isObservingBackup)
        return;
    // Failed marks alone wait for the next trigger.
    if (m_pending.empty() && inboxEmpty())
        return;
    // Set before the delay begins, so further triggers in those 250 ms join this flush instead of
    // starting another.
    m_flushActive = true;
    debouncedFlush();
}

QCoro::Task<void> ImageVectorStaleCoalescer::debouncedFlush()
{
    QPointer self(this);
    co_await QCoro::sleepFor(kFlushDelay);
    if (self)
        co_await flush(false);
}

void ImageVectorStaleCoalescer::deferUntilBackupEnds()
{
    m_isObservingBackup = true;
}

void ImageVectorStaleCoalescer::backupStateDidChange()
{
    if (!m_isObservingBackup)
        return;
    // Cleared first, because `scheduleFlushIfNeeded` does nothing while it is set.
    m_isObservingBackup = false;
    if (!backupOrRestoreRunning())
        scheduleFlushIfNeeded();
    else
        deferUntilBackupEnds();
}

QCoro::Task<bool> ImageVectorStaleCoalescer::flush(bool forBackup)
{
    QPointer self(this);
    bool result = true;
    if (!forBackup && backupOrRestoreRunning()) {
        // Everything stays where it is until the backup or restore has ended.
        deferUntilBackupEnds();
    } else {
        // The sets are emptied before the write, so IDs that arrive during it are kept apart for
        // the next batch. An ID present in several sets is written once.
        std::set<int64_t> batch = std::exchange(m_pending, {});
        batch.merge(takeInbox());
        batch.merge(std::exchange(m_failedMarks, {}));
        if (!batch.empty()) {
            std::vector<int64_t> ids(batch.begin(), batch.end());
            result = forBackup ? co_await markForBackupSnapshot(ids)
                               : co_await markStale(ids, "stale thumbnail refresh",
                                                    StaleMarkMoment::aroundStaleThumbnailRefresh);
            if (!self)
                co_return false;
            if (!result)
                m_failedMarks.insert(ids.begin(), ids.end());
        }
    }
    // Cleared before the signal, so a `drain` woken by it finds the flush free to claim. A
    // deferred flush also reports true; `drain` then sees the backup or restore itself and answers
    // by what is pending.
    m_flushActive = false;
    emit flushEnded(result);
    scheduleFlushIfNeeded();
    co_return result;
}

QCoro::Task<coreapi::ImageVectorStaleMarkResult> ImageVectorStaleCoalescer::mark(std::vector<int64_t> imageIDs)
{
    QPointer self(this);
    // The writer gets a copy, as `imageIDs` is read again after the wait.
    auto writing = m_writer(imageIDs);
    coreapi::ImageVectorStaleMarkResult result = co_await writing;
    if (!self || !result.ok || imageIDs.empty())
        co_return result;
    // The owed pass is remembered before the signal, so a listener that reads the preference
    // already finds it set.
    if (m_environment.preferences)
        m_environment.preferences->setBool(kSearchIndexPassPending, true);
    emit staleMarksWritten();
    co_return result;
}

QCoro::Task<bool> ImageVectorStaleCoalescer::markStale(std::vector<int64_t> imageIDs, std::string reason,
                                                       StaleMarkMoment moment)
{
    QPointer self(this);
    const size_t count = imageIDs.size();
    const coreapi::ImageVectorStaleMarkResult result = co_await mark(std::move(imageIDs));
    if (result.ok)
        co_return true;
    if (self)
        printLine("[WARN search-index] " + reason + ": marking " + std::to_string(count) + " photo(s) for re-indexing " +
                  staleMarkMomentText(moment) + " failed: " + result.error.value_or("no reason was given") +
                  ". Their search vectors may describe the old thumbnail until they are indexed again.");
    co_return false;
}

// Outside the quiet snapshot nothing is written and the answer is false, which makes `flush` keep
// the IDs as failed marks.
QCoro::Task<bool> ImageVectorStaleCoalescer::markForBackupSnapshot(std::vector<int64_t> imageIDs)
{
    const bool quiet = isBackingUp() && m_environment.backupSnapshotQuiet && m_environment.backupSnapshotQuiet();
    if (!quiet)
        co_return false;
    co_return co_await markStale(std::move(imageIDs), "backup snapshot", StaleMarkMoment::aroundStaleThumbnailRefresh);
}

QCoro::Task<bool> ImageVectorStaleCoalescer::recordSearchVectorStaleness(std::vector<int64_t> imageIDs,
                                                                         std::string reason, StaleMarkMoment moment)
{
    // Duplicates are removed, so the count in a failure line is a count of photos.
    const std::set<int64_t> unique(imageIDs.begin(), imageIDs.end());
    if (unique.empty())
        co_return true;
    if (!backupOrRestoreRunning())
        co_return co_await markStale(std::vector<int64_t>(unique.begin(), unique.end()), std::move(reason), moment);
    // The flush this schedules defers itself until the backup or restore has ended.
    m_pending.insert(unique.begin(), unique.end());
    scheduleFlushIfNeeded();
    co_return true;
}

QCoro::Task<bool> ImageVectorStaleCoalescer::drain(bool forBackup)
{
    QPointer self(this);
    for (;;) {
        if (forBackup) {
            // Tested again on each turn, since the backup may have ended or its snapshot closed
            // during a wait.
            if (!isBackingUp() || !m_environment.backupSnapshotQuiet || !m_environment.backupSnapshotQuiet())
                co_return false;
        } else if (backupOrRestoreRunning()) {
            co_return !hasPendingWork();
        }
        if (m_flushActive) {
            const bool flushed = co_await qCoro(this, &ImageVectorStaleCoalescer::flushEnded);
            if (!self)
                co_return false;
            // A backup's drain retries on its own what the flush left in the failed marks.
            if (!flushed && !forBackup)
                co_return false;
            continue;
        }
        if (!hasPendingWork())
            co_return true;
        // Claimed by hand because this path skips the debounce. The loop then turns again to pick
        // up IDs that arrived during the write.
        m_flushActive = true;
        const bool flushed = co_await flush(forBackup);
        if (!self || !flushed)
            co_return false;
    }
}

QCoro::Task<bool> recordSearchVectorStaleness(std::vector<int64_t> imageIDs, std::string reason,
                                              StaleMarkMoment moment)
{
    co_return co_await ImageVectorStaleCoalescer::shared().recordSearchVectorStaleness(std::move(imageIDs),
                                                                                        std::move(reason), moment);
}

}  // namespace ovelmere::search
