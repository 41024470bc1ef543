#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

class QThreadPool;

#include "app/wholemachine/drives/WholeMachineCloudOffer.h"
#include "app/wholemachine/drives/WholeMachineVolumeInventory.h"
#include "app/wholemachine/walk/WholeMachineDiscoveryRecords.h"

namespace ovelmere {

// The cloud-only files of one walked drive that are not in the catalogue yet.
struct WholeMachineCloudOfferCounts {
    int64_t count = 0;
    int64_t bytes = 0;
    int64_t zeroByteCount = 0;
    bool approximate = false;  // some paths could not be checked against the catalogue
    bool operator==(const WholeMachineCloudOfferCounts&) const = default;
};

// The given paths that are not in the catalogue; none when the catalogue could not check them.
using WholeMachineUncataloguedFilter =
    std::function<QCoro::Task<std::optional<std::vector<std::string>>>(std::vector<std::string> paths)>;
WholeMachineUncataloguedFilter wholeMachineCatalogueFilter();

// Asks the catalogue 1000 paths at a time; a drive whose sightings were cut short answers the
// walker's own totals, marked approximate.
QCoro::Task<WholeMachineCloudOfferCounts> wholeMachineCloudOfferCounts(const WholeMachineRootDiscovery& drive,
                                                                       WholeMachineUncataloguedFilter filter);

// One row per drive of the walk that has cloud-only or damaged files, in root order, each with
// the free-space verdict for downloading its files (read on `pool`).
QCoro::Task<std::vector<WholeMachineCloudOfferRoot>> wholeMachineCloudOfferRoots(
    WholeMachineDiscoveryResult result, WholeMachineUncataloguedFilter filter, QThreadPool& pool,
    WholeMachineVolumeSpaceReader read = &wholeMachineReadVolumeSpace);

// How a cloud-storage folder can be read.
enum class WholeMachineCloudFolderAccess { missing, readable, needsAccess, declined };
// Blocking. Never answers `declined`: that is the user's answer, kept by the caller.
WholeMachineCloudFolderAccess wholeMachineCloudFolderAccess(const std::string& path);

// The folder panel's message for the drives it asks for.
std::string wholeMachineDriveAccessMessage(const std::vector<WholeMachineVolume>& volumes);
// The message of the one-drive panel that follows for a drive still unreadable.
std::string wholeMachineOneDriveAccessMessage(const WholeMachineVolume& drive);

}  // namespace ovelmere
