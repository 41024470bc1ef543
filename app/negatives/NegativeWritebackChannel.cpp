/*
 * Reads the shared counters under the channel lock, so each answer is consistent. Failures from
 * the work set are added to the written ones: 2 and 1 give 3.
 */
#include "app/negatives/NegativeWritebackChannel.h"

namespace ovelmere::negatives {

NegativeDetectionRunnerProgress NegativeWritebackChannel::progressSnapshot()
{
    std::lock_guard guard(lock);
    return {.completeCount = writtenComplete,
            .unreadableCount = writtenUnreadable,
            .failedCount = writtenFailed + workSetFailed,
            .detectedCount = writtenDetected,
            .totalCandidateCount = total};
}

int64_t NegativeWritebackChannel::processedNow()
{
    std::lock_guard guard(lock);
    const int64_t processed = writtenComplete + writtenUnreadable + writtenFailed + workSetFailed;
    // A negative sum is reported as 0.
    return processed < 0 ? 0 : processed;
}

}  // namespace ovelmere::negatives
