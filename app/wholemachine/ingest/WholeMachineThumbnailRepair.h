#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include <QThreadPool>
#include <qcoro/qcorotask.h>

#include "app/ovelmerecore/OvelmereCoreRecords.h"
#include "app/savedscan/ScanWorklistStore.h"
#include "app/savedscan/ScopedScanThumbnailMaterialization.h"
#include "app/savedscan/WholeMachineDiscoveryCancelToken.h"
#include "app/wholemachine/ingest/WholeMachineIngestRecords.h"

namespace ovelmere {

// The making again of saved photos' thumbnails from their local originals during a saved scan's
// ingest, one photo after another, never downloading an original.
namespace WholeMachineThumbnailRepair {

inline constexpr const char* kNotFound = "The photo could not be found in your library to make its thumbnail again.";
inline constexpr size_t kPageSize = 32;

// The catalogue's record of one photo: pages of 32 records under its folder, newest first, until
// one whose path is the same bytes (no Unicode normalisation); none when the token is cancelled
// first or no page holds it. Main thread.
QCoro::Task<std::optional<coreapi::ImageRecord>> catalogueRecord(std::string path,
                                                                 std::shared_ptr<WholeMachineDiscoveryCancelToken> token);

// Repairs the photos of `paths` (a set: in plain text order) of the drive `root`: answers the
// failure text of each photo not repaired; a photo repaired, or whose thumbnail already decodes,
// has no entry. A stop leaves the photos after it without an entry, and a text that arrives
// after the stop is dropped. Main thread between its awaits; each repair blocks a thread of
// `pool`, where the services' build waits for its thumbnail build slot.
QCoro::Task<std::map<std::string, std::string>> repairSavedThumbnails(
    std::set<std::string> paths, std::string root, ScanWorklistStore store,
    std::shared_ptr<WholeMachineDiscoveryCancelToken> token, ScanThumbnailServices services, QThreadPool* pool);

// `repairSavedThumbnails` for a run: its failures are absorbed into `report` and answered. Without
// the thumbnail cache's services (`services` none) nothing is made again and nothing is reported.
QCoro::Task<std::map<std::string, std::string>> repairIntoReport(
    std::set<std::string> paths, std::string root, ScanWorklistStore store,
    std::shared_ptr<WholeMachineDiscoveryCancelToken> token, std::optional<ScanThumbnailServices> services,
    QThreadPool* pool, SavedThumbnailRepairReport* report);

}  // namespace WholeMachineThumbnailRepair

}  // namespace ovelmere
