/*
 * Gives cached thumbnails the modification time their catalogue records hold, once per library, in
 * chunks on a worker thread. The main thread loads the records, awaits each chunk and saves a
 * cursor in the preferences, so a later start carries on where the last one ended. A record whose
 * stamp does not hold stops the run; when it has stalled for the third time it is logged and
 * passed over. After the last record a done flag replaces the cursor, and later starts return at
 * once.
 */
#include "app/thumbnails/cache/ThumbnailStampBackfill.h"

#include <algorithm>

#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotimer.h>

#include "app/thumbnails/cache/ThumbnailCacheBuilder.h"
#include "app/thumbnails/cache/ThumbnailCatalogue.h"
#include "app/thumbnails/cache/ThumbnailFileStamps.h"
#include "app/thumbnails/cache/ThumbnailOperationLog.h"
#include "platform/prefs/Preferences.h"

namespace ovelmere {

namespace {

// Even a sleep of 0 ms goes through the event loop, so the main thread can handle other work
// between chunks.
QCoro::Task<void> yieldOnce()
{
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
}

// Strikes after one more stall at the same record: 1, 2, 3, 4, then 4 again.
int64_t nextStrikes(std::optional<int64_t> storedId, int64_t storedStrikes, int64_t id)
{
    // Strikes belong to one record: a stall at another id, or no usable stored count, starts again
    // at 1.
    if (!storedId || storedStrikes < 1 || *storedId != id)
        return 1;
    if (storedStrikes == 1)
        return 2;
    if (storedStrikes <= 3)
        return storedStrikes + 1;
    return 4;
}

}  // namespace

ThumbnailStampBackfill::ThumbnailStampBackfill(platform::Preferences& preferences, ThumbnailCatalogue& catalogue,
                                               ThumbnailOperationLog& operationLog,
                                               std::function<bool()> backupOrRestoreRunning, Stamper stamper,
                                               QObject* parent)
    : QObject(parent)
    , m_preferences(preferences)
    , m_catalogue(catalogue)
    , m_operationLog(operationLog)
    , m_backupOrRestoreRunning(std::move(backupOrRestoreRunning))
    , m_stamper(std::move(stamper))
{
    m_stampQueue.setObjectName("stamp-backfill");
    m_stampQueue.setMaxThreadCount(1);
}

void ThumbnailStampBackfill::setRunning(bool running)
{
    if (m_isRunning == running)
        return;
    m_isRunning = running;
    emit isRunningChanged(running);
}

bool ThumbnailStampBackfill::hasStamped(int64_t imageID) const
{
    // The flag is asked first because complete() removes the cursor. True means the backfill has
    // passed this id; the record may have had no thumbnail or been skipped.
    if (m_preferences.boolValue(kDoneKey))
        return true;
    return imageID <= m_preferences.integerValue(kLastIdKey);
}

QCoro::Task<void> ThumbnailStampBackfill::startIfNeeded()
{
    if (m_isRunning)
        co_return;
    if (m_backupOrRestoreRunning && m_backupOrRestoreRunning())
        co_return;
    if (m_preferences.boolValue(kDoneKey))
        co_return;
    // Set before run() first suspends, so a second call in the meantime returns at the top.
    // Nothing may follow the co_await, as this object can be gone by then.
    setRunning(true);
    co_await run();
}

// Stops at the first stamp that does not hold. With records 10, 11 and 12, no thumbnail for 11 and
// a refused date for 12, it gives stamped 1 and firstUnhandledID 12.
ThumbnailStampBackfill::ChunkOutcome ThumbnailStampBackfill::stampChunk(const std::vector<coreapi::ImageRecord>& chunk)
{
    ChunkOutcome outcome;
    for (const coreapi::ImageRecord& record : chunk) {
        const std::filesystem::path file = ThumbnailCacheBuilder::cacheURL(record.filePath);
        std::error_code error;
        if (!std::filesystem::exists(file, error))
            continue;
        setFileDates(file, record.modifiedTimestamp);
        // setFileDates reports no failure, so the stamp is read back; one that cannot be read
        // compares unequal too.
        if (fileStamp(file) != record.modifiedTimestamp) {
            outcome.firstUnhandledID = record.id;
            return outcome;
        }
        ++outcome.stamped;
    }
    return outcome;
}

void ThumbnailStampBackfill::complete()
{
    m_preferences.remove(kStalledIdKey);
    m_preferences.remove(kStalledStrikesKey);
    // The flag is stored before the cursor goes, so hasStamped has one of them to go by at every
    // step.
    m_preferences.setBool(kDoneKey, true);
    m_preferences.remove(kLastIdKey);
    m_preferences.remove(kStampedKey);
    setRunning(false);
}

QCoro::Task<void> ThumbnailStampBackfill::run()
{
    // The backfill may be deleted at quit while a read or a chunk is under way: every resumption
    // checks it still exists before touching a member.
    const QPointer<ThumbnailStampBackfill> self(this);
    co_await yieldOnce();
    if (!self)
        co_return;
    const std::vector<coreapi::ImageRecord> records = co_await m_catalogue.loadAllImageRecords();
    if (!self)
        co_return;

    const int64_t lastId = m_preferences.integerValue(kLastIdKey);
    // The records are in ascending id order, so the first id above the cursor starts all that is
    // left.
    auto next = std::find_if(records.begin(), records.end(), [&](const auto& record) { return record.id > lastId; });
    int64_t total = m_preferences.integerValue(kStampedKey);
    bool skipped = false;

    while (next != records.end()) {
        // The distance is compared before kChunkSize is added, so the iterator never moves past
        // the end.
        const auto chunkEnd = records.end() - next > static_cast<std::ptrdiff_t>(kChunkSize) ? next + kChunkSize : records.end();
        std::vector<coreapi::ImageRecord> chunk(next, chunkEnd);
        // The worker gets its own stamper and chunk and no pointer to this object, which may be
        // deleted while it runs.
        auto stamping = QtConcurrent::run(&m_stampQueue, [stamper = m_stamper, chunk = std::move(chunk)] {
            return stamper(chunk);
        });
        const ChunkOutcome outcome = co_await stamping;
        if (!self)
            co_return;
        total += outcome.stamped;

        if (!outcome.firstUnhandledID) {
            // Saved after each chunk, so a quit in the middle of one repeats that chunk only.
            m_preferences.setInteger(kLastIdKey, (chunkEnd - 1)->id);
            m_preferences.setInteger(kStampedKey, total);
            next = chunkEnd;
            co_await yieldOnce();
            if (!self)
                co_return;
            continue;
        }

        // The stamper must name an id of this chunk, since `stalled` is dereferenced below.
        const auto stalled = std::find_if(next, chunkEnd, [&](const auto& r) { return r.id == *outcome.firstUnhandledID; });
        // Records before the stall are done: a stall at 12 in 10, 11, 12 saves 11. A stall at the
        // first record leaves the cursor alone.
        if (stalled != next) {
            m_preferences.setInteger(kLastIdKey, (stalled - 1)->id);
            m_preferences.setInteger(kStampedKey, total);
        }
        std::optional<int64_t> storedId;
        if (m_preferences.hasStoredValue(kStalledIdKey))
            storedId = m_preferences.integerValue(kStalledIdKey);
        const int64_t strikes = nextStrikes(storedId, m_preferences.integerValue(kStalledStrikesKey), stalled->id);
        // Strikes 1 and 2 are stored and end the run, leaving the record to the next start; the
        // third goes on to the skip. A run that has already skipped one record ends at its next
        // stall.
        if (strikes <= 2 || skipped) {
            m_preferences.setInteger(kStalledIdKey, stalled->id);
            m_preferences.setInteger(kStalledStrikesKey, strikes);
            setRunning(false);
            co_return;
        }
        // Logged before the cursor moves: after a quit during the wait, the stored count is still
        // 2 and the next start tries the record again.
        co_await recordSkip(*stalled, strikes);
        if (!self)
            co_return;
        m_preferences.setInteger(kLastIdKey, stalled->id);
        m_preferences.setInteger(kStampedKey, total);
        m_preferences.remove(kStalledIdKey);
        m_preferences.remove(kStalledStrikesKey);
        skipped = true;
        // The rest of the chunk was not stamped, so the next chunk begins right behind the skipped
        // record.
        next = stalled + 1;
    }
    complete();
}

QCoro::Task<void> ThumbnailStampBackfill::recordSkip(coreapi::ImageRecord record, int64_t strikes)
{
    const QPointer<ThumbnailStampBackfill> self(this);
    co_await m_operationLog.waitForNewJobAdmission();
    if (!self)
        co_return;
    const std::optional<int64_t> runId = co_await m_operationLog.beginRun("sync");
    if (!self)
        co_return;
    ThumbnailOperationLog::Event event;
    event.severity = ThumbnailOperationLog::Severity::warning;
    event.filePath = record.filePath;
    event.reasonCode = "thumbnail_stamp_unstampable";
    event.message = "The cached thumbnail's date stamp could not be written after " + std::to_string(strikes) +
                    " launches (the catalog records this file's date as " + std::to_string(record.modifiedTimestamp) +
                    ", which the file system cannot store). Moving on so the rest of the library isn't held up; this "
                    "photo's thumbnail may be rebuilt once.";
    m_operationLog.appendEvents({event}, runId);
    // The counts are one record in total: 0 succeeded, 1 skipped, 0 failed. Without a run id both
    // calls do nothing, and the skip still goes ahead.
    m_operationLog.finishRun(runId, "completed", 1, 0, 1, 0, "One cached thumbnail could not be date-stamped.");
}

}  // namespace ovelmere
