#pragma once

#include <cstdint>
#include <string>

#include "app/wholemachine/ingest/WholeMachineIngestRecords.h"
#include "app/wholemachine/walk/WholeMachineDiscoveryRecords.h"
#include "app/wholemachine/walk/WholeMachineDiscoveryRelay.h"

namespace ovelmere {

// Grouped decimal digits; the largest int64 (a saturated count) reads "at least <n>".
std::string wholeMachineCountText(int64_t count);
// "512 ms", "4.2 s", "1 h 2 m 3 s"; "unknown" for a negative or non-finite value.
std::string wholeMachineTechnicalDurationText(double seconds);

// "This scan so far: X added, Y already in your library, Z not read."
std::string wholeMachineSoFarLine(int64_t added, int64_t alreadyInLibrary, int64_t notRead);

// The walk's live progress as the window shows it.
struct WholeMachineWalkProgress {
    double fraction = 0;
    std::string text{};
};

// One reading of the relay while drives are walked. `now` in seconds since 2001-01-01 UTC.
// Absent fraction and text when the run has no drives.
WholeMachineWalkProgress wholeMachineWalkProgress(const WholeMachineDiscoveryLiveSnapshot& snapshot, int64_t rootsTotal,
                                                  bool stopRequested, double now);

// "<name>: scanning, 12 added", "<name>: waiting", "<name>: not scanned"...
std::string wholeMachineDriveLineText(const InMemoryDriveLine& line);

// The progress while the walk feeds the ingest: what was added (from the drives' tallies, with
// `problems` files that had problems), then one line per drive. The fraction is the drives'
// mean share short of 0.99, never below `shownFraction`. `startedAt` and `now` as above.
WholeMachineWalkProgress wholeMachineStreamingProgress(const std::vector<InMemoryDriveLine>& lines,
                                                       const std::vector<WholeMachineIngestDriveTally>& tallies,
                                                       int64_t problems, double startedAt, bool stopRequested,
                                                       double now, double shownFraction);

// The one-line headline of a walk that only looked: how many photos and videos in how many
// folders, cut short or finished, and that nothing was catalogued.
std::string wholeMachineLookOnlyHeadline(const WholeMachineDiscoveryResult& result);

}  // namespace ovelmere
