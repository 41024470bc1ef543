/*
 * Waits at launch until the saved scan can be read, then settles the self-start record of a run
 * still marked as running. Each turn pauses first, loads the record from the preferences again and
 * only then looks at the scan, so a record changed during a pause ends the wait without a write.
 * The job ID taken at the beginning tells the awaited run from a later one.
 */
#include "app/savedscan/SelfStartLaunchSettlement.h"

#include <algorithm>

namespace ovelmere {

LaunchPause continuousClockPause(BootClockNow now)
{
    return [now = std::move(now)](std::chrono::milliseconds duration) {
        return sleepOnBootClock(duration, now, std::chrono::seconds(1), Qt::PreciseTimer);
    };
}

QCoro::Task<SelfStartSettlementOutcome> settleSelfStartWhenReadable(platform::Preferences* preferences,
                                                                    SavedScanStandingReader read,
                                                                    std::function<bool()> preparingToQuit,
                                                                    LaunchPause pause, std::chrono::seconds limit)
{
    using std::chrono::milliseconds;
    using Record = SavedScanSelfStartRecord;
    const std::optional<Record> earlier = Record::load(*preferences);
    if (!earlier || !earlier->running)
        co_return SelfStartSettlementOutcome{};
    const std::string waitedJob = earlier->jobID;
    if (!pause)
        pause = continuousClockPause();
    // Sums only the pauses asked for; time spent inside the reads does not count towards the
    // limit.
    milliseconds elapsed{0};
    milliseconds next{1000};
    while (true) {
        auto pausing = pause(next);
        co_await std::move(pausing);
        elapsed += next;
        next = std::min(next * 2, milliseconds(60'000));

        const std::optional<Record> now = Record::load(*preferences);
        if (!now || !now->running || now->jobID != waitedJob)
            co_return SelfStartSettlementOutcome{.how = SelfStartSettlement::settledElsewhere};
        // The pause is already added to `elapsed`, so waiting here uses up the limit too. If it is
        // passed meanwhile, the next look still happens, but it is the last.
        if (preparingToQuit && preparingToQuit())
            continue;
        auto reading = read();
        const SavedScanLook look = co_await std::move(reading);
        // The limit is tested only after a look, so even a limit of zero gives one. With 600
        // seconds, an unreadable look at 543 goes on and one at 603 gives up.
        if (!look.readable && elapsed < limit)
            continue;
        if (!look.readable || !look.standing) {
            // The waited run's own record is settled as no further on; one settled or replaced
            // elsewhere while the scan was read is left as it is.
            const std::optional<Record> after = Record::load(*preferences);
            if (!after || !after->running || after->jobID != waitedJob)
                co_return SelfStartSettlementOutcome{.how = SelfStartSettlement::settledElsewhere};
            // No start position counts as rank 0 and no photos: the run got no further.
            const Record::Position atStart = after->positionAtStart.value_or(Record::Position{});
            co_return SelfStartSettlementOutcome{.how = look.readable ? SelfStartSettlement::noScanLeft
                                                                      : SelfStartSettlement::gaveUp,
                                                 .record = Record::settleAtLaunch(*preferences, waitedJob, atStart)};
        }
        const SavedScanStandingRead& standing = *look.standing;
        // A record of the standing's job is settled against it; any other is replaced.
        const Record settled = Record::settleAtLaunch(*preferences, standing.jobID, standing.position);
        // An unfinished scan is reported as such whichever job it belongs to; the job IDs are
        // compared only for a finished one.
        SelfStartSettlement how = SelfStartSettlement::unfinished;
        if (!standing.unfinished)
            how = standing.jobID == waitedJob ? SelfStartSettlement::finished : SelfStartSettlement::finishedOtherScan;
        co_return SelfStartSettlementOutcome{.how = how, .record = settled};
    }
}

}  // namespace ovelmere
