/*
 * Builds thumbnails for a list of records with a bounded number in work, and returns the records
 * that still need a full decode. run() fills the lane through launchMore(), and each launch starts
 * a child() coroutine that waits for a build slot and sends the decoding to a thread pool. Its
 * result comes back through childFinished(), which counts it and refills the lane, sometimes only
 * after a check for room on the volume. When a refill leaves nothing in flight, drained() wakes
 * run(). The counters have no lock, so pool work must use its captured copies and never the
 * members.
 */
#include "app/thumbnails/lanes/ThumbnailBuildLane.h"

#include <algorithm>
#include <atomic>
#include <limits>

#include <QPointer>

#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorosignal.h>

#include "app/thumbnails/lanes/ThumbnailLaneRouting.h"
#include "app/thumbnails/lanes/ThumbnailLaneScheduler.h"
#include "app/thumbnails/photo/ThumbnailLabelLedger.h"
#include "app/thumbnails/timing/FreedMemoryReturn.h"
#include "app/thumbnails/timing/ThumbnailTimingLog.h"
#include "platform/imageio/ImageFileKinds.h"

namespace ovelmere {

ThumbnailBuildLane::ThumbnailBuildLane(Settings settings, QObject* parent)
    : QObject(parent)
    , m_settings(std::move(settings))
{
    // The rest of the class reads the flag and the scheduler without a null check, so both are
    // filled in here.
    if (!m_settings.cancelled)
        m_settings.cancelled = std::make_shared<std::atomic<bool>>(false);
    if (!m_settings.scheduler)
        m_settings.scheduler = &ThumbnailLaneScheduler::shared();
}

// An estimate of 0 lets a file start without admission. A 150 MB TIFF in a full-decode lane gives
// 600 MB, while a file exactly at the limit still gives 0.
uint64_t ThumbnailBuildLane::memoryEstimate(const coreapi::ImageRecord& record, bool fullDecode)
{
    const std::string extension = lowercaseExtension(record.filePath);
    if (!fullDecode || record.fileSize <= ThumbnailLaneRouting::kLargeFileBytes || isRawExtension(extension) ||
        isVideoExtension(extension))
        return 0;
    // Stops at the largest value, since a wrapped product would make a huge file look small.
    return record.fileSize > std::numeric_limits<uint64_t>::max() / 4 ? std::numeric_limits<uint64_t>::max()
                                                                        : record.fileSize * 4;
}

std::vector<coreapi::ImageRecord> ThumbnailBuildLane::launchOrder(std::vector<coreapi::ImageRecord> records,
                                                                 bool fullDecode)
{
    if (fullDecode)
        return records;
    // Stable, so both groups keep their order: a.jpg, b.heic, c.jpg, d.heic becomes b.heic,
    // d.heic, a.jpg, c.jpg.
    std::stable_partition(records.begin(), records.end(), [](const coreapi::ImageRecord& record) {
        const std::string extension = lowercaseExtension(record.filePath);
        const platform::ImageFileType* type = platform::imageFileType(extension);
        return extension == "avif" || (type && type->kind == platform::ImageFileKind::heif);
    });
    return records;
}

// The position, tally and handed-on list are not reset here, so one object serves one run.
QCoro::Task<std::vector<coreapi::ImageRecord>> ThumbnailBuildLane::run(std::vector<coreapi::ImageRecord> records)
{
    if (records.empty())
        co_return std::vector<coreapi::ImageRecord>{};
    m_records = launchOrder(std::move(records), m_settings.fullDecode);
    m_progress.emplace(m_records.size(), ThumbnailLaneProgress::Clock::now());
    if (m_settings.fullDecode)
        m_footprintAtStart = readResidentBytes().value_or(0);
    launchMore();
    // A lane cancelled before it starts launches nothing and never emits drained(), so waiting for
    // the signal would hang.
    if (m_inFlight > 0)
        co_await qCoro(this, &ThumbnailBuildLane::drained);
    // What the lane's pictures freed is not needed by the next lane's own, larger decodes; the
    // trim runs off this thread.
    thumbnailBuildQueue().start([] { FreedMemoryReturn::shared().laneDrained(); });
    co_return std::vector<coreapi::ImageRecord>(m_handedOn);
}

void ThumbnailBuildLane::launchMore()
{
    // A width below 1 counts as 1, or nothing would ever start.
    while (!m_stopLaunching && !m_settings.cancelled->load() && m_next < m_records.size() &&
           m_inFlight < std::max(1, m_settings.width)) {
        // A refused big file also holds back the records behind it. It is tried again when a photo
        // finishes.
        if (!launch())
            break;
    }
}

bool ThumbnailBuildLane::launch()
{
    const coreapi::ImageRecord& record = m_records[m_next];
    const uint64_t estimate = memoryEstimate(record, m_settings.fullDecode);
    // Only a big file (one expected to need memory) waits for the admission.
    if (estimate > 0 && m_inFlight > 0 &&
        !m_settings.memory->mayStartAnotherBigFile(m_inFlight, m_reserved, estimate, m_footprintAtStart))
        return false;
    m_reserved = m_reserved > std::numeric_limits<uint64_t>::max() - estimate ? std::numeric_limits<uint64_t>::max()
                                                                               : m_reserved + estimate;
    const bool askPreviewOnly = m_settings.handsOnRaw && isRawExtension(lowercaseExtension(record.filePath));
    // The counters move before child() is called, because a QCoro coroutine runs at once up to its
    // first suspension and may already reach childFinished().
    ++m_next;
    ++m_inFlight;
    m_highestInFlight = std::max(m_highestInFlight, m_inFlight);
    child(record, estimate, askPreviewOnly);
    return true;
}

QCoro::Task<void> ThumbnailBuildLane::child(coreapi::ImageRecord record, uint64_t estimate, bool askPreviewOnly)
{
    // Turns null if the lane is destroyed during a wait, so it is tested after each co_await
    // before a member is touched.
    QPointer self(this);
    ThumbnailBuildOutcome outcome = ThumbnailBuildOutcome::cancelled;
    if (!m_settings.cancelled->load()) {
        auto stopwatch = std::make_shared<ThumbnailStopwatch>(m_settings.timingLane, record.filePath, record.fileSize,
                                                              m_settings.timing);
        BuildSlot slot = co_await acquireBuildSlot(*m_settings.scheduler);
        if (!self)
            co_return;
        // Asked again because the run may have been cancelled during the wait for the slot.
        if (m_settings.cancelled->load()) {
            slot.release();
            if (m_settings.timing) {
                stopwatch->lap(0);
                m_settings.timing->fileDropped(m_settings.timingLane);
            }
        } else {
            OnePhotoThumbnailOptions options = m_settings.photo;
            options.stopAtEmbeddedPreview = askPreviewOnly;
            // A raw pointer, kept valid by the shared pointer that the work below captures.
            options.stopwatch = stopwatch.get();
            options.memory = m_settings.memory;
            options.decodeSlots = m_settings.decodeSlots;
            ThumbnailTimingLog* timing = m_settings.timing;
            const ThumbnailTimingLane lane = m_settings.timingLane;
            // Captures copies and not this, so the work can end even if the lane is gone by then.
            auto work = [record, options, stopwatch, timing, lane, slot = std::move(slot)]() mutable {
                // Held in a local so that the slot is given back when the work ends, not when the
                // work object is destroyed.
                BuildSlot held = std::move(slot);
                stopwatch->lap(0);
                const ThumbnailBuildOutcome made = makeThumbnail(record, options);
                FreedMemoryReturn::shared().pictureDone();
                if (timing) {
                    if (made == ThumbnailBuildOutcome::needsFullDecode) {
                        timing->fileDropped(lane);
                    } else {
                        const ThumbnailTimingResult result = made == ThumbnailBuildOutcome::built ? ThumbnailTimingResult::made
                                                             : made == ThumbnailBuildOutcome::cachedAlready
                                                                 ? ThumbnailTimingResult::alreadyThere
                                                                 : ThumbnailTimingResult::notMade;
                        timing->record(stopwatch->finish(result));
                    }
                }
                return made;
            };
            auto building = QtConcurrent::run(&thumbnailBuildQueue(), std::move(work));
            outcome = co_await building;
            if (!self)
                co_return;
        }
    }
    // Clamped at 0, because a sum that was capped in launch() can be smaller than the estimates
    // given back.
    m_reserved = estimate > m_reserved ? 0 : m_reserved - estimate;
    childFinished(outcome, record);
}

void ThumbnailBuildLane::childFinished(ThumbnailBuildOutcome outcome, const coreapi::ImageRecord& record)
{
    --m_inFlight;
    ++m_tally[static_cast<size_t>(outcome)];
    if (m_settings.photoFinished)
        m_settings.photoFinished(record, outcome);
    if (outcome == ThumbnailBuildOutcome::needsFullDecode)
        m_handedOn.push_back(record);
    switch (m_progress->note(outcome, ThumbnailLaneProgress::Clock::now())) {
    case ThumbnailLaneProgress::Next::wait: break;
    case ThumbnailLaneProgress::Next::publish: publish(outcome == ThumbnailBuildOutcome::built); break;
    // Set before the call, as the check may run at once. Photos that finish meanwhile are counted
    // but start nothing.
    case ThumbnailLaneProgress::Next::checkRoomThenPublish:
        // Nothing is launched until the check has answered.
        m_checkingRoom = true;
        checkRoomThenPublish();
        return;
    }
    refillOrDrain();
}

QCoro::Task<void> ThumbnailBuildLane::checkRoomThenPublish()
{
    QPointer self(this);
    // Records not yet started plus those handed on. With 1000 records, 700 launched and 20 handed
    // on, that is 320.
    const int64_t remaining = static_cast<int64_t>(m_records.size() - m_next + m_handedOn.size());
    std::optional<bool> room;
    if (m_settings.roomForRemaining) {
        auto check = [ask = m_settings.roomForRemaining, remaining] { return ask(remaining); };
        room = co_await runOnBuildLane(std::move(check), *m_settings.scheduler);
        if (!self)
            co_return;
    }
    m_checkingRoom = false;
    // Only a measured no stops the lane. An empty answer lets it go on.
    if (room == false) {
        m_stopLaunching = true;
        if (m_settings.roomRanOut)
            m_settings.roomRanOut();
    }
    publish(true);
    refillOrDrain();
}

void ThumbnailBuildLane::publish(bool cacheChanged)
{
    const ThumbnailLaneProgress::Counts counts = m_progress->take(ThumbnailLaneProgress::Clock::now());
    if (m_settings.publish)
        m_settings.publish(counts, cacheChanged);
}

void ThumbnailBuildLane::refillOrDrain()
{
    // Also keeps the lane from draining when its last photo ends during the check, which calls
    // this method itself when it is done.
    if (m_checkingRoom)
        return;
    launchMore();
    if (m_inFlight > 0)
        return;
    // The last counts; every built thumbnail was published as it came.
    publish(false);
    emit drained();
}

}  // namespace ovelmere
