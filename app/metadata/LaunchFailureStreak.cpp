/*
 * Counts worker launch failures that follow one another and turns each into an outcome that fails
 * one file or, once the run is long enough, the whole job. launchFailure feeds record, whose step
 * picks between the two, and reset ends a run early. The run's state sits behind one lock; logging
 * and the descriptor scan happen outside it.
 */
#include "app/metadata/LaunchFailureStreak.h"

#include <cerrno>
#include <chrono>

namespace ovelmere {

double uptimeSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

LaunchFailureStreak::Step LaunchFailureStreak::record(double now)
{
    std::lock_guard lock(m_lock);
    // Only the time since the last failure splits runs: at the default gap of 30, a failure
    // exactly 30 seconds later still joins the run.
    if (m_count == 0 || now - m_lastFailureAt > m_settings.streakGap) {
        m_count = 0;
        m_firstFailureAt = now;
    }
    m_count += 1;
    m_lastFailureAt = now;
    // Both limits must be met. With the defaults 25 and 10, failures every 0.5 seconds stop at the
    // 25th, 12 seconds in; failures every 0.1 seconds reach 25 after 2.4 seconds and go on until
    // 10 have passed.
    Step step{.count = m_count, .stop = m_count >= m_settings.streakStop && now - m_firstFailureAt >= m_settings.streakSpan};
    // The next failure counts as 1 again; step keeps the full count for the message.
    if (step.stop)
        m_count = 0;
    return step;
}

void LaunchFailureStreak::reset()
{
    std::lock_guard lock(m_lock);
    m_count = 0;
}

int64_t LaunchFailureStreak::count() const
{
    std::lock_guard lock(m_lock);
    return m_count;
}

std::string stoppedReadingMessage(bool openFileLimit)
{
    return withStopSuffix(openFileLimit
                              ? "Ovelmere had too many files open at once and could not read any more photos."
                              : "Ovelmere could not start the part of itself that reads photo details, so it could "
                                "not read any more photos.");
}

MetadataReadOutcome launchFailure(LaunchFailureStreak& streak, const std::string& message, const std::string& step,
                                  std::optional<int> code)
{
    const LaunchFailureStreak::Step recorded = streak.record();
    const OpenFileCounts counts = openFileCounts();
    std::string technical = "Technical detail: " + step + " failed";
    if (code)
        technical += " with system error " + std::to_string(*code) + " (" + errnoText(*code) + ")";
    technical += ". Open files " + std::to_string(counts.open) + ", highest number " + std::to_string(counts.highest) +
                 ", limit " + std::to_string(counts.limit) + ".";
    metadataReaderLog().error("Reader launch failed. " + message + " " + technical +
                              " Failures in a row: " + std::to_string(recorded.count));
    if (recorded.stop) {
        std::string detail = message + " " + technical + " Starting the reader failed " +
                             std::to_string(recorded.count) + " times in a row, for more than " + "10" +
                             " seconds, with none starting in between, so reading stopped. The files not yet read "
                             "stay waiting.";
        metadataReaderLog().error("Reading stopped. " + detail);
        // Running out of descriptors, system-wide (ENFILE) or in this process (EMFILE), gets its
        // own user message; a missing code takes the general one.
        const bool openFileLimit = code && (*code == ENFILE || *code == EMFILE);
        return MetadataReadOutcome::failed(MetadataReadFailure{.message = stoppedReadingMessage(openFileLimit),
                                                               .stopsImport = true,
                                                               .detail = std::move(detail),
                                                               .isLaunchFailure = true});
    }
    std::string shown = message;
    if (!shown.ends_with("retry."))
        shown += " This file remains available for retry.";
    return MetadataReadOutcome::failed(MetadataReadFailure{
        .message = std::move(shown), .stopsImport = false, .detail = std::move(technical), .isLaunchFailure = true});
}

}  // namespace ovelmere
