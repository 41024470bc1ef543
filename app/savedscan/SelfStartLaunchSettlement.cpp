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
        if (preparingToQuit && preparingToQuit())
            continue;
        auto reading = read();
        const SavedScanLook look = co_await std::move(reading);
        // Settled elsewhere while the scan was read: that record is left as it is.
        if (const std::optional<Record> after = Record::load(*preferences);
            !after || !after->running || after->jobID != waitedJob)
            co_return SelfStartSettlementOutcome{.how = SelfStartSettlement::settledElsewhere};
        // No start position counts as rank 0 and no photos: the run got no further.
        const Record::Position atStart = now->positionAtStart.value_or(Record::Position{});
        if (!look.readable) {
            if (elapsed < limit)
                continue;
            co_return SelfStartSettlementOutcome{.how = SelfStartSettlement::gaveUp,
                                                 .record = Record::settleAtLaunch(*preferences, waitedJob, atStart)};
        }
        if (!look.standing)
            co_return SelfStartSettlementOutcome{.how = SelfStartSettlement::noScanLeft,
                                                 .record = Record::settleAtLaunch(*preferences, waitedJob, atStart)};
        const SavedScanStandingRead& standing = *look.standing;
        // A record of the standing's job is settled against it; any other is replaced.
        const Record settled = Record::settleAtLaunch(*preferences, standing.jobID, standing.position);
        SelfStartSettlement how = SelfStartSettlement::unfinished;
        if (!standing.unfinished)
            how = standing.jobID == waitedJob ? SelfStartSettlement::finished : SelfStartSettlement::finishedOtherScan;
        co_return SelfStartSettlementOutcome{.how = how, .record = settled};
    }
}

}  // namespace ovelmere
