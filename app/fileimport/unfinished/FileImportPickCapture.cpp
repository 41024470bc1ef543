/*
 * Turns chosen paths into picks on worker threads while the caller blocks until the last one ends.
 * captureChosenItems spreads the paths over its own pool, and each task runs captureChosenItem,
 * whose loop waits out a busy capture. The capture function can be called from several threads at
 * once, so it must allow that.
 */
#include "app/fileimport/unfinished/FileImportPickCapture.h"

#include <algorithm>
#include <thread>

#include <QThreadPool>

#include "platform/log/Logger.h"

namespace ovelmere {
namespace {

using Failure = ImportPickBookmarks::CaptureFailure;

std::string failureText(Failure failure)
{
    switch (failure) {
    case Failure::busy:
        return "Other chosen items were still being captured.";
    case Failure::unavailable:
        return "The item could not be opened.";
    case Failure::changed:
        return "The item changed while it was being captured.";
    case Failure::notStored:
        return "Its bookmark could not be saved.";
    case Failure::timedOut:
        return "Capturing it took too long.";
    }
    return "The item could not be captured.";
}

}  // namespace

std::optional<FileImportPick> captureChosenItem(const std::string& path, const PickCapture& capture,
                                                PickCaptureRetry retry)
{
    const auto deadline = std::chrono::steady_clock::now() + retry.deadline;
    for (;;) {
        auto captured = capture(path);
        if (auto* pick = std::get_if<FileImportPick>(&captured))
            return std::move(*pick);
        const Failure failure = std::get<Failure>(captured);
        // Only busy is retried. The deadline is tested after the attempt, so even a zero deadline
        // gives one try; with the defaults, 2 s and 50 ms, there are about 40 tries at most.
        if (failure == Failure::busy && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(retry.pause);
            continue;
        }
        platform::Logger(std::string(platform::kAppLogSubsystem), "Scan")
            .error("File Import could not capture the chosen item " + path + ": " + failureText(failure));
        return std::nullopt;
    }
}

std::vector<std::optional<FileImportPick>> captureChosenItems(const std::vector<std::string>& paths,
                                                              const PickCapture& capture, int limit,
                                                              PickCaptureRetry retry)
{
    std::vector<std::optional<FileImportPick>> picks(paths.size());
    if (paths.empty())
        return picks;
    QThreadPool pool;
    pool.setMaxThreadCount(std::max(1, limit));
    // Each task writes only its own preallocated entry, so no lock is needed; the references it
    // holds stay valid because waitForDone runs before the return.
    for (size_t index = 0; index < paths.size(); ++index)
        pool.start([&, index] { picks[index] = captureChosenItem(paths[index], capture, retry); });
    pool.waitForDone();
    return picks;
}

}  // namespace ovelmere
