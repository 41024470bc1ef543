/*
 * Runs film-negative detection over a list of photos in a limited number of lanes.
 * runDetectionLanes() starts a detectInLane() coroutine per free lane; each sends its photo's
 * decoding and detection to the blocking metadata pool under a deadline and leaves a result in the
 * shared LaneState. The loop takes results one at a time, reads stop and pause requests from the
 * channel, refills the lane and passes the draft to the writer. Group and lane state are used
 * without a lock, so they belong to one thread; the channel is accessed under its own lock.
 */
#include "app/negatives/NegativeDetectionLanes.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <mutex>
#include <sstream>

#include <QThread>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotimer.h>
#include <unistd.h>

#include "app/infrastructure/queues/BlockingFileQueues.h"
#include "app/negatives/NegativeWaker.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"

namespace ovelmere::negatives {
namespace {

// 8-bit RGBA pixels of any decoded thumbnail; the view points into `storage` or the image.
platform::RgbImageView eightBitView(const platform::RasterImage& image, std::vector<uint8_t>& storage)
{
    const size_t pixels = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
    // Already 8-bit: the view points into the image and storage stays untouched, so the image has
    // to outlive the view.
    if (image.pixelType == platform::PixelType::uint8)
        return {image.bytes.data(), image.width, image.height, image.rowBytes(), 4};
    storage.resize(pixels * 4);
    for (size_t i = 0; i < pixels * 4; ++i) {
        if (image.pixelType == platform::PixelType::uint16) {
            // Keeps the high byte: 65535 becomes 255 and 255 becomes 0.
            storage[i] = static_cast<uint8_t>(reinterpret_cast<const uint16_t*>(image.bytes.data())[i] >> 8);
        } else {
            const float v = reinterpret_cast<const float*>(image.bytes.data())[i];
            // NaN and infinities become 0 before the clamp; 0.5 gives 127.5, which rounds to 128.
            storage[i] = static_cast<uint8_t>(std::lround(std::clamp(std::isfinite(v) ? v : 0.0f, 0.0f, 1.0f) * 255));
        }
    }
    return {storage.data(), image.width, image.height, static_cast<size_t>(image.width) * 4, 4};
}

// Tries 1 to 17 significant digits and stops at the first that round-trips: 1.25 gives 1, then
// 1.2, then 1.25. NaN never equals itself, so a value that is not finite is returned on the first
// try.
std::string shortestDecimal(double value)
{
    std::ostringstream text;
    text.precision(17);
    text << value;
    // The shortest text that reads back as the same value.
    for (int digits = 1; digits <= 17; ++digits) {
        std::ostringstream shorter;
        shorter.precision(digits);
        shorter << value;
        if (std::stod(shorter.str()) == value || !std::isfinite(value))
            return shorter.str();
    }
    return text.str();
}

// Runs `work` on the blocking metadata pool once `admit`, asked on the main thread when the
// block starts, lets it; nothing when it does not.
QCoro::Task<std::optional<NegativeDetectionDraft>> metadataSignalingAdmission(
    std::function<bool()> admit, std::function<NegativeDetectionDraft()> work)
{
    auto running = QtConcurrent::run(&blockingMetadataQueue(), [admit, work]() -> std::optional<NegativeDetectionDraft> {
        // Reached when a pool thread picks the block up, so a photo still queued is not yet
        // admitted. The thread waits here for the main thread's answer, so the main thread must
        // not block on this pool.
        if (!askOnMainThread(admit))
            return std::nullopt;
        return work();
    });
    co_return co_await running;
}

// The outcome of one photo; draft is empty when there is none, as after a cancellation before
// admission.
struct ChildResult {
    size_t position = 0;
    std::optional<NegativeDetectionDraft> draft{};
    double admissionWait = 0;
};

struct LaneState {
    NegativeWaker waker;
    std::deque<ChildResult> results;
};

QCoro::Task<void> detectInLane(std::shared_ptr<NegativeLaneGroup> group, std::shared_ptr<LaneState> state,
                               NegativeDetectionInput input, size_t position)
{
    // Copied out of the group because the work can run on after a timeout has ended the lane; on
    // the pool thread it uses these copies and not the group.
    std::shared_ptr<NegativeDetectionConcurrencyProbe> probe = group->probe;
    CachedThumbnailLoader load = group->loadThumbnail;
    NegativeFeatureDetector detect = group->detect;
    std::function<void(const std::string&)> print = group->print;
    const double noticeSeconds = double(group->slowAdmissionNotice.count()) / 1000.0;

    std::function<NegativeDetectionDraft()> work = [probe, load, detect, input] {
        probe->enter();
        NegativeDetectionDraft draft = analyzeCachedThumbnail(input, load, detect);
        probe->leave();
        return draft;
    };
    std::function<QCoro::Task<std::optional<NegativeDetectionDraft>>(std::function<bool()>)> admitAndRun =
        [work](std::function<bool()> admit) { return metadataSignalingAdmission(std::move(admit), work); };
    std::function<NegativeDetectionDraft()> timeoutValue = [print, input] {
        if (print)
            print("[negative timeout] id=" + std::to_string(input.id) + " path=" + input.filePath);
        return timeoutDraft(input);
    };
    std::function<void(double)> slowAdmission = [print, path = input.filePath, noticeSeconds](double) {
        if (print)
            print("[negative admission] still waiting for a lane after " +
                  std::to_string(static_cast<int64_t>(noticeSeconds)) + "s: " + path);
    };
    const AdmissionRun<NegativeDetectionDraft> run = co_await runWithAdmissionDeadline<NegativeDetectionDraft>(
        group->deadlineSeconds, group->admissionToken, slowAdmission, admitAndRun, timeoutValue,
        group->slowAdmissionNotice);
    if (run.outcome != AdmissionOutcome::cancelledBeforeAdmission && run.admissionWaitSeconds > noticeSeconds && print)
        print("[negative admission] admitted after " + oneDecimal(run.admissionWaitSeconds) + "s: " + input.filePath);
    std::optional<NegativeDetectionDraft> draft =
        run.outcome == AdmissionOutcome::cancelledBeforeAdmission ? std::nullopt : run.value;
    if (draft && draft->timedOut)
        co_await coreapi::updateAnalysisJobBreadcrumb(group->jobID, input.id, input.filePath, true);
    // Pushed with or without a draft: the loop frees a position only when its result arrives, and
    // the run ends only once no position is in flight.
    state->results.push_back({position, std::move(draft), run.admissionWaitSeconds});
    state->waker.wake();
}

// A photo past its deadline gives its lane back at once; its work runs on to its end on the pool.
bool mayTake(const NegativeLaneGroup& group)
{
    return !group.stopFlag && group.nextIndex < group.inputs.size() && !group.admissionToken->isCancelled() &&
           static_cast<int>(group.inFlight.size()) < group.laneCount;
}

void take(const std::shared_ptr<NegativeLaneGroup>& group, const std::shared_ptr<LaneState>& state)
{
    const size_t position = group->nextIndex++;
    group->inFlight.insert(position);
    // The task is not awaited: QCoro starts it at once and lets it run on after the Task object is
    // gone. The coroutine holds its own shared pointers, so group and state stay alive until it
    // ends.
    detectInLane(group, state, group->inputs[position], position);
}

void setOldestInFlight(NegativeLaneGroup& group)
{
    std::lock_guard guard(group.channel->lock);
    if (group.inFlight.empty()) {
        group.channel->oldestID.reset();
        group.channel->oldestPath.reset();
        return;
    }
    // Positions are handed out in rising order, so with inFlight kept sorted its first is the
    // photo taken longest ago: with 0 and 1 in flight, once 1 ends and 2 is taken, the oldest is
    // still 0.
    const NegativeDetectionInput& oldest = group.inputs[*group.inFlight.begin()];
    group.channel->oldestID = oldest.id;
    group.channel->oldestPath = oldest.filePath;
}

}  // namespace

// The smaller of processors and whole GiB, each at least 1: 8 processors with 15.5 GiB give
// min(15, 8) = 8, and with 4 GiB they give 4.
int negativeLaneLimit(int processors, uint64_t memoryBytes)
{
    const int c = std::max(processors, 1);
    constexpr uint64_t gib = uint64_t(1) << 30;
    const uint64_t g = std::max(memoryBytes, gib) / gib;
    return static_cast<int>(std::min<uint64_t>(g, static_cast<uint64_t>(c)));
}

int negativeLaneLimit()
{
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGE_SIZE);
    // sysconf() gives -1 when it has no value; the memory of 0 is then raised to 1 GiB, which
    // means a single lane.
    const uint64_t memory = pages > 0 && pageSize > 0 ? uint64_t(pages) * uint64_t(pageSize) : 0;
    return negativeLaneLimit(QThread::idealThreadCount(), memory);
}

NegativeDetectionDraft makeDraft(const NegativeDetectionInput& input, const std::optional<platform::RasterImage>& image,
                                 const NegativeFeatureDetector& detect)
{
    const NegativeDetectionDraft unreadable{.id = input.id, .status = "unreadable"};
    if (!image || image->empty())
        return unreadable;
    const uint64_t start = uptimeNanoseconds();
    editing::NegativeVerdict verdict;
    try {
        std::vector<uint8_t> storage;
        verdict = detect(eightBitView(*image, storage),
                         editing::NegativeDetectionMetadata{.cameraMake = input.cameraMake, .cameraModel = input.cameraModel});
    } catch (const editing::NegativeDetectionError& error) {
        // Only unreadableImage counts as unreadable, like a missing or empty image; the detector's
        // other errors give failed with their text.
        if (error.kind() == editing::NegativeDetectionError::Case::unreadableImage)
            return unreadable;
        return {.id = input.id, .status = "failed", .errorDescription = error.what()};
    } catch (const std::exception& error) {
        return {.id = input.id, .status = "failed", .errorDescription = error.what()};
    }
    const editing::NegativeVerdict combined = editing::NegativeDetector::combine(verdict, input.probeScore);
    const double c = combined.confidence;
    // Checked after combine(), so the effect of the probe score is covered too; a confidence of
    // 1.25 gives a failed draft that names 1.25.
    if (!std::isfinite(c) || c < 0 || c > 1)
        return {.id = input.id,
                .status = "failed",
                .errorDescription = "the detector returned an out-of-range confidence (" + shortestDecimal(c) + ")"};
    NegativeDetectionDraft draft{.id = input.id, .status = "complete", .confidence = c};
    if (combined.kind)
        draft.kind = std::string(editing::rawValue(*combined.kind));
    draft.keywords = combined.keywords;
    draft.signalsJSON = combined.signalsJSON;
    draft.analyzeMilliseconds = millisecondsSince(start);
    return draft;
}

NegativeDetectionDraft analyzeCachedThumbnail(const NegativeDetectionInput& input, const CachedThumbnailLoader& load,
                                              const NegativeFeatureDetector& detect)
{
    const uint64_t start = uptimeNanoseconds();
    const std::optional<platform::RasterImage> image = load ? load(input.filePath) : std::nullopt;
    const double decodeMs = millisecondsSince(start);
    NegativeDetectionDraft draft = makeDraft(input, image, detect);
    // Set last because makeDraft() returns a draft of its own; this way failed and unreadable
    // drafts carry the decode time as well.
    draft.decodeMilliseconds = decodeMs;
    return draft;
}

// Shares the status failed with detector errors; timedOut tells them apart, makes the lane update
// the breadcrumb and keeps the draft out of the timings.
NegativeDetectionDraft timeoutDraft(const NegativeDetectionInput& input)
{
    return {.id = input.id, .status = "failed", .timedOut = true};
}

QCoro::Task<void> runDetectionLanes(std::shared_ptr<NegativeLaneGroup> group)
{
    auto state = std::make_shared<LaneState>();
    for (int attempt = 0; attempt < group->laneCount; ++attempt)
        if (mayTake(*group))
            take(group, state);
    setOldestInFlight(*group);

    for (;;) {
        if (state->results.empty()) {
            if (group->inFlight.empty())
                break;
            co_await state->waker.wait();
            continue;
        }
        ChildResult result = std::move(state->results.front());
        state->results.pop_front();
        // Freed before mayTake(), which counts the positions in flight.
        group->inFlight.erase(result.position);

        if (!group->stopFlag) {
            std::optional<std::string> pause;
            bool stop = false;
            {
                std::lock_guard guard(group->channel->lock);
                stop = group->channel->stop;
                pause = group->channel->pause;
                // Read under the same lock as pause, so the two belong together; stop wins when
                // both are set.
                if (!stop && pause && group->contention)
                    group->contention->overlapEarliestStart = group->channel->idleCheck;
            }
            if (stop) {
                group->stopFlag = true;
                group->admissionToken->cancel();
            } else if (pause) {
                // Unlike a stop, a pause leaves the token alone: no new photo is taken, but those
                // in flight go on and their drafts are still sent to the writer.
                group->stopFlag = true;
                group->pauseReason = pause;
                if (group->contention) {
                    ++group->contention->pauseCount;
                    group->contention->pausedFor.insert(*pause);
                    group->contention->overlapDetectedAt = uptimeNanoseconds();
                }
            }
        }
        // Refilled before the draft is handed over, so the freed lane has work while this loop may
        // wait for the writer below.
        if (mayTake(*group))
            take(group, state);
        setOldestInFlight(*group);
        group->longestAdmissionWait = std::max(group->longestAdmissionWait, result.admissionWait);

        if (result.draft) {
            if (!result.draft->timedOut && group->timings) {
                if (result.draft->decodeMilliseconds > 0)
                    group->timings->decode.add(result.draft->decodeMilliseconds);
                if (result.draft->analyzeMilliseconds > 0)
                    group->timings->analyze.add(result.draft->analyzeMilliseconds);
            }
            {
                std::lock_guard guard(group->channel->lock);
                // Counted before send(), so pending already includes this draft when the writer
                // receives it.
                ++group->channel->pending;
                group->channel->maxPending = std::max(group->channel->maxPending, group->channel->pending);
            }
            const std::string path = group->inputs[result.position].filePath;
            group->writer->send({.draft = std::move(result.draft), .filePath = path});
        }

        const auto backlogged = [&] {
            std::lock_guard guard(group->channel->lock);
            // The loop waits from 257 pending drafts on, and continues at 256 or once stop is set.
            return group->channel->pending >= 257 && !group->channel->stop;
        };
        if (backlogged()) {
            const uint64_t start = uptimeNanoseconds();
            // The task's cancellation cancels the token, which also ends the wait.
            while (backlogged() && !group->admissionToken->isCancelled())
                co_await QCoro::sleepFor(std::chrono::milliseconds(5));
            group->writerWaitSeconds += millisecondsSince(start) / 1000.0;
        }
    }
}

}  // namespace ovelmere::negatives
