#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/wholemachine/ingest/WholeMachineIngestRecords.h"
#include "platform/volumes/MountTable.h"

namespace ovelmere {

// Whether a drive has room to download its cloud-only files and keep the safety margin free.
enum class WholeMachineDiskVerdict : uint8_t { room, notEnough, unreadable };

// One drive's cloud-only findings after a look.
struct WholeMachineCloudOfferRoot {
    std::string rootPath{};
    std::string displayName{};
    int64_t foundCount = 0;
    int64_t foundBytes = 0;
    int64_t eligibleCount = 0;  // not yet in the library, could be downloaded
    int64_t eligibleBytes = 0;
    int64_t eligibleZeroByteCount = 0;
    int64_t alreadyCatalogued = 0;
    int64_t damagedCount = 0;
    bool countIsApproximate = false;
    bool completedFully = false;
    WholeMachineDiskVerdict disk = WholeMachineDiskVerdict::unreadable;
    bool operator==(const WholeMachineCloudOfferRoot&) const = default;

    bool isOffered() const { return eligibleCount >= 1 && disk == WholeMachineDiskVerdict::room; }
    bool isWithheld() const { return eligibleCount >= 1 && disk != WholeMachineDiskVerdict::room; }
    // The note on cloud-only files already in the library; none below 1.
    std::optional<std::string> alreadyCataloguedNote() const;
};

// Totals over the drives of an offer; every sum saturates.
struct WholeMachineCloudOffer {
    std::vector<WholeMachineCloudOfferRoot> roots{};
    bool operator==(const WholeMachineCloudOffer&) const = default;

    bool hasCloudOffer() const;
    bool hasRoomForCloudOffer() const;
    int64_t offeredCloudFileCount() const;
    int64_t offeredCloudByteCount() const;
    int64_t offeredZeroByteFileCount() const;
    int64_t cloudFilesWithoutRoom() const;
    std::optional<WholeMachineCloudDownloadPlan> offeredCloudDownloadPlan() const;
};

// Whether consent given to the `saved` plan still covers the `current` offer: no more files or
// bytes, no root outside the saved ones, and every figure between 0 and 2^63 - 2.
bool wholeMachineConsentCovers(const WholeMachineCloudDownloadPlan& saved, const WholeMachineCloudDownloadPlan& current);

// The free-space rule: room when `neededBytes` can be downloaded and at least
// min(floor(total × 0.15), 200,000,000,000) bytes stay free; equality counts as room.
WholeMachineDiskVerdict wholeMachineDiskVerdict(int64_t totalBytes, int64_t availableBytes, int64_t neededBytes);

// What the rule needs to know of a volume; absent when its capacity cannot be read.
struct WholeMachineVolumeSpace {
    bool isLocal = false;
    int64_t totalBytes = 0;
    int64_t availableBytes = 0;
};
using WholeMachineVolumeSpaceReader = std::optional<WholeMachineVolumeSpace> (*)(const std::string& path);

// The capacity at the path; local unless the mount that holds it is a network file system (a
// path no mount holds is not local). Blocking; the first form reads this process's mounts.
std::optional<WholeMachineVolumeSpace> wholeMachineReadVolumeSpace(const std::string& path);
std::optional<WholeMachineVolumeSpace> wholeMachineReadVolumeSpace(const std::string& path,
                                                                   const std::vector<platform::MountEntry>& mounts);

// A verdict per (root, bytes to download); a network volume or an unreadable capacity gives
// `unreadable`. Blocking: run it on the pool.
std::vector<std::pair<std::string, WholeMachineDiskVerdict>> wholeMachineDiskVerdicts(
    const std::vector<std::pair<std::string, int64_t>>& requests,
    WholeMachineVolumeSpaceReader read = &wholeMachineReadVolumeSpace);

}  // namespace ovelmere
