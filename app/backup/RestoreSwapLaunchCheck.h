#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "app/backup/BackupLocations.h"
#include "app/backup/RestoreSwapJournal.h"

namespace ovelmere {

// What the launch found of a full restore's swap.
struct RestoreSwapLaunchState {
    RestoreSwapJournal::Verdict verdict{};
    std::string shelfPath{};
    std::string stagingPath{};
    std::string applicationSupportPath{};
    std::string appDataPath{};
    std::string markerPath{};
};

struct RestoreSwapProbeResult {
    std::string markerContents{};
    RestoreSwapJournal::ContainerProbe probe{};
    std::string shelfPath{};
    std::string stagingPath{};
    std::string applicationSupportPath{};
    std::string appDataPath{};
    std::string markerPath{};
};

// The newest shelf whose "appdata" exists.
std::optional<std::filesystem::path> firstShelfHoldingAppData(const std::filesystem::path& applicationSupport);
// None when no marker file exists. Writes the "could not be read as text" line itself, once per marker.
std::optional<RestoreSwapProbeResult> probeRestoreSwap(const BackupLocations& locations);
bool removeRestoreSwapMarker(const std::filesystem::path& marker);
// Probes, judges, removes the marker of `didNotStart` and `completed` and prints the one line.
// Blocking; the launch runs it on a worker before the catalogue is opened.
RestoreSwapLaunchState checkRestoreSwap(const BackupLocations& locations);

}  // namespace ovelmere
