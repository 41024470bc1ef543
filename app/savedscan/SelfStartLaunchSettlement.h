#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "app/savedscan/SavedScanSelfStartRecord.h"
#include "app/scan/common/BootClockWait.h"

namespace ovelmere {

// Settles, at launch, the self-start record of a run that was under way while the saved scan
// cannot be read. The scan is looked at again after pauses of 1, 2, 4 … seconds (at most 60
// each) until it reads or 600 seconds of pauses have passed (the fifteenth pause ends at 603 s);
// once it reads the earlier run is settled against where the scan stands, and if it never does,
// against the record's own position at start, so the run counts as not having got further.
// Main thread.
struct SavedScanStandingRead {
    std::string jobID{};
    SavedScanSelfStartRecord::Position position{};
    bool unfinished = true;
};

// One look at the saved scan: unreadable, readable with no saved scan that carries on, or its
// standing.
struct SavedScanLook {
    bool readable = false;
    std::optional<SavedScanStandingRead> standing{};
};

using SavedScanStandingReader = std::function<QCoro::Task<SavedScanLook>()>;
using LaunchPause = std::function<QCoro::Task<void>(std::chrono::milliseconds)>;

enum class SelfStartSettlement {
    nothingUnderWay,     // the record says no run was under way: nothing was read
    settledElsewhere,    // the record changed meanwhile (another job, or no longer running)
    gaveUp,              // still unreadable after the limit: no further on
    noScanLeft,          // readable, and no saved scan is left: no further on
    unfinished,          // readable and unfinished: settled against its standing
    finished,            // readable and finished: settled against its standing
    finishedOtherScan,   // readable, finished, and another job: its record replaces the earlier one
};

struct SelfStartSettlementOutcome {
    SelfStartSettlement how = SelfStartSettlement::nothingUnderWay;
    std::optional<SavedScanSelfStartRecord> record{};  // as saved; none when nothing was settled here
};

// The pause between looks: measured on the boot clock, so time the machine slept counts, with
// exact timers. `now` for tests.
LaunchPause continuousClockPause(BootClockNow now = platform::BootClock::now);

// `preparingToQuit`: while it answers true the pauses go on without a read. `pause` empty:
// `continuousClockPause()`.
QCoro::Task<SelfStartSettlementOutcome> settleSelfStartWhenReadable(
    platform::Preferences* preferences, SavedScanStandingReader read, std::function<bool()> preparingToQuit = {},
    LaunchPause pause = {}, std::chrono::seconds limit = std::chrono::seconds(600));

}  // namespace ovelmere
