/*
 * Keeps a window of preview lifts running on the thumbnail build lane. The lift starts the first
 * jobs, then suspends until one of them puts its result in a shared queue; it reports that result
 * and starts the next job in its place. The queue has no lock, so the coroutines must stay on the
 * main thread while the work lambdas run on the lane. Standard exceptions from a job become
 * readFail, because a job that put no result would leave the lift waiting.
 */
#include "app/lightroom/LightroomPreviewLiftWindow.h"

#include <algorithm>
#include <coroutine>
#include <deque>
#include <exception>
#include <utility>

#include "app/thumbnails/lanes/ThumbnailLaneScheduler.h"

namespace ovelmere {

namespace {

// Results on their way from the finished jobs to the lift. Main thread.
struct FinishedJobs {
    // Several jobs may finish before the lift takes a result, so they queue here in completion
    // order.
    std::deque<LiftedPreview> results;
    // Room for one waiter only; a second one would overwrite the first.
    std::coroutine_handle<> waiting{};

    void put(const LiftedPreview& lifted)
    {
        results.push_back(lifted);
        // The handle is cleared before resuming, because the resumed lift may suspend again and
        // store a new handle before resume returns. Clearing it afterwards would lose that one.
        if (waiting)
            std::exchange(waiting, {}).resume();
    }
};

// Suspends the lift until a job has finished; at once when a result is waiting.
struct NextFinished {
    FinishedJobs& finished;

    bool await_ready() const noexcept { return !finished.results.empty(); }
    void await_suspend(std::coroutine_handle<> handle) noexcept { finished.waiting = handle; }
    void await_resume() const noexcept {}
};

// The parameters are taken by value because this coroutine runs on after the call that started it;
// references could dangle.
QCoro::Task<void> liftOne(std::shared_ptr<FinishedJobs> finished,
                          std::shared_ptr<const std::vector<LightroomPreviewJob>> jobs, size_t index,
                          std::filesystem::path previewsFolder, ThumbnailFileFor thumbnailFileFor,
                          bool downloadsWithheld, ThumbnailLaneScheduler* scheduler)
{
    auto work = [jobs, index, previewsFolder, thumbnailFileFor, downloadsWithheld] {
        LiftedPreview lifted{.index = index};
        // A preview whose folder fails mid-listing, or any other throw, is one that could not be
        // read: the lift waits for every job's result.
        try {
            lifted.bucket = liftPreview((*jobs)[index], previewsFolder, thumbnailFileFor, &lifted.onlineOnlyBytes,
                                        downloadsWithheld);
        } catch (const std::exception&) {
            // The whole result is rebuilt, so a byte count written before the throw does not
            // survive.
            lifted = LiftedPreview{.index = index, .bucket = LightroomPreviewBucket::readFail};
        }
        return lifted;
    };
    const LiftedPreview lifted = co_await runOnBuildLane(std::move(work), *scheduler);
    finished->put(lifted);
}

}  // namespace

QCoro::Task<void> liftPreviewsOnBuildLane(std::shared_ptr<const std::vector<LightroomPreviewJob>> jobs,
                                          std::filesystem::path previewsFolder, ThumbnailFileFor thumbnailFileFor,
                                          bool downloadsWithheld, int width, ThumbnailLaneScheduler* scheduler,
                                          std::function<bool(const LiftedPreview&)> finished)
{
    // Shared with the jobs, which may outlive an early return.
    auto results = std::make_shared<FinishedJobs>();
    size_t next = 0;
    const auto startNext = [&] {
        // The returned task is dropped on purpose: a QCoro task starts at once and runs on without
        // its Task object.
        liftOne(results, jobs, next++, previewsFolder, thumbnailFileFor, downloadsWithheld, scheduler);
    };
    // A width of 0 or less still starts one job, without which the first wait would not end. With
    // 3 jobs and a width of 8, 3 start.
    const size_t first = std::min(jobs->size(), static_cast<size_t>(std::max(1, width)));
    while (next < first)
        startNext();
    // One result is awaited for each job. With 10 jobs and a width of 4, jobs 0 to 3 start first,
    // and the first result taken starts job 4.
    for (size_t taken = 0; taken < jobs->size(); ++taken) {
        co_await NextFinished{*results};
        const LiftedPreview lifted = results->results.front();
        results->results.pop_front();
        if (!finished(lifted))
            co_return;
        if (next < jobs->size())
            startNext();
    }
}

QCoro::Task<LightroomPreviewBucket> liftDownloadedPreviewOnBuildLane(LightroomPreviewJob job,
                                                                     std::filesystem::path previewsFolder,
                                                                     ThumbnailFileFor thumbnailFileFor,
                                                                     ThumbnailLaneScheduler* scheduler)
{
    auto work = [job = std::move(job), previewsFolder = std::move(previewsFolder),
                 thumbnailFileFor = std::move(thumbnailFileFor)] {
        try {
            return liftDownloadedPreview(job, previewsFolder, thumbnailFileFor);
        } catch (const std::exception&) {
            // The failure becomes a bucket on the lane instead of an exception in the awaiting
            // coroutine.
            return LightroomPreviewBucket::readFail;
        }
    };
    co_return co_await runOnBuildLane(std::move(work), *scheduler);
}

}  // namespace ovelmere
