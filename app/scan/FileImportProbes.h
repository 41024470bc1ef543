#pragma once

#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

#include "app/scan/FileImportScopedPick.h"

namespace ovelmere {

// Whether a chosen item can be reached now.
enum class FileImportProbeResult { ready, unavailable, needsReselection };

struct FileImportProbeAnswer {
    FileImportProbeResult result = FileImportProbeResult::unavailable;
    bool stalled = false;  // the item's drive did not answer in time
};

// The lanes the probes of chosen items run in, by the volume an item lies on as its capture
// recorded it: the boot volume (the mount of "/"), another local volume, or anything else
// (shares, FUSE mounts, a pick whose volume or locality was not recorded). Each lane takes a
// few probes at a time, so a drive that does not answer holds up its own lane only.
struct FileImportProbes {
    enum class Lane { internalDisk, localVolume, other };
    static constexpr Lane kLanes[] = {Lane::internalDisk, Lane::localVolume, Lane::other};

    static Lane lane(const FileImportPick& pick);
    // How many probes, drive re-acquisitions and open items a lane holds at once.
    static int limit(Lane lane) { return lane == Lane::internalDisk ? 1 : 2; }
};

// Probes one chosen item; resumes on the main thread.
using FileImportProbe = std::function<QCoro::Task<FileImportProbeAnswer>(std::shared_ptr<FileImportScopedPick>)>;

// Confirms the held item off the main thread: ready when it is still the chosen item,
// unavailable when its drive is gone or it cannot be reached, needs reselection when
// another item stands at its path now.
QCoro::Task<FileImportProbeAnswer> defaultFileImportProbe(std::shared_ptr<FileImportScopedPick> scope);

// True when the pick recorded an absolute volume root that is no longer mounted.
bool pickDriveIsGone(const FileImportPick& pick);

}  // namespace ovelmere
