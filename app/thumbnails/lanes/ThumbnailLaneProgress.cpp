/*
 * Collects the outcomes of finished photos and decides when they are reported. note() adds to the
 * pending counts and names the next step, and take() hands them over and restarts the interval, so
 * it has to follow each answer that asks for publishing.
 */
#include "app/thumbnails/lanes/ThumbnailLaneProgress.h"

namespace ovelmere {

ThumbnailLaneProgress::ThumbnailLaneProgress(size_t recordCount, Clock::time_point start)
    : m_step(progressStep(recordCount))
    , m_lastPublish(start)
{
}

int64_t ThumbnailLaneProgress::progressStep(size_t recordCount)
{
    return recordCount < 100 ? 1 : static_cast<int64_t>(recordCount / 100);
}

ThumbnailLaneProgress::Next ThumbnailLaneProgress::note(ThumbnailBuildOutcome outcome, Clock::time_point now)
{
    // Cancelled and handed-on photos are not finished here, so they do not count as processed.
    if (outcome != ThumbnailBuildOutcome::cancelled && outcome != ThumbnailBuildOutcome::needsFullDecode)
        ++m_pending.processed;
    if (outcome == ThumbnailBuildOutcome::writeFailed)
        ++m_pending.writeFailures;
    if (outcome == ThumbnailBuildOutcome::cachedAlready)
        ++m_pending.alreadyThere;
    if (outcome == ThumbnailBuildOutcome::built) {
        ++m_pending.built;
        if (++m_builtSinceRoomCheck < kBuiltBetweenRoomChecks)
            return Next::publish;
        m_builtSinceRoomCheck = 0;
        return Next::checkRoomThenPublish;
    }
    // The interval is only looked at when a photo is noted, as there is no timer. With 1000
    // records the step is 10.
    if (m_pending.processed >= m_step || (m_pending.processed >= 1 && now - m_lastPublish >= kPublishInterval))
        return Next::publish;
    return Next::wait;
}

ThumbnailLaneProgress::Counts ThumbnailLaneProgress::take(Clock::time_point now)
{
    const Counts counts = m_pending;
    m_pending = {};
    m_lastPublish = now;
    return counts;
}

}  // namespace ovelmere
