#include "app/savedscan/SelfStartLaunchSettlement.h"

#include <algorithm>

#include <qcoro/qcorotimer.h>

namespace ovelmere {

QCoro::Task<std::optional<SavedScanSelfStartRecord>> settleSelfStartWhenReadable(platform::Preferences* preferences,
                                                                                 SavedScanStandingReader read,
                                                                                 LaunchPause pause,
                                                                                 std::chrono::seconds limit)
{
    using std::chrono::milliseconds;
    const std::optional<SavedScanSelfStartRecord> earlier = SavedScanSelfStartRecord::load(*preferences);
    if (!earlier || !earlier->running)
        co_return std::nullopt;
    milliseconds waited{0};
    milliseconds next{1000};
    while (true) {
        auto reading = read();
        const std::optional<SavedScanStandingRead> standing = co_await std::move(reading);
        if (standing)
            co_return SavedScanSelfStartRecord::settleAtLaunch(*preferences, standing->jobID, standing->position);
        if (waited >= limit)
            break;
        const milliseconds step = std::min(next, std::chrono::duration_cast<milliseconds>(limit) - waited);
        if (pause) {
            auto pausing = pause(step);
            co_await std::move(pausing);
        } else {
            co_await QCoro::sleepFor(step);
        }
        waited += step;
        next = std::min(next * 2, milliseconds(60'000));
    }
    // Still unreadable: the earlier run is settled as one that did not get further.
    co_return SavedScanSelfStartRecord::settleAtLaunch(*preferences, earlier->jobID,
                                                       earlier->positionAtStart.value_or(SavedScanSelfStartRecord::Position{}));
}

}  // namespace ovelmere
