#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "app/ovelmerecore/OvelmereCoreApi.h"

namespace ovelmere::platform {
class Preferences;
}

namespace ovelmere {

// Whether the date-stamp backfill has stamped the thumbnail of a photo id; before it has, a
// stamp that differs says nothing. The backfill's progress as it stands when the coverage is
// made, so the coverage may be used on any thread.
using StampCoverage = std::function<bool(int64_t imageId)>;
StampCoverage stampCoverage(const platform::Preferences& preferences);
// Makes the coverage afresh; asked on the main thread for each folder a refresh looks at.
using StampCoverageSource = std::function<StampCoverage()>;

// The records whose cached thumbnail's stamp differs from their file's. A record without a
// cached thumbnail, whose file cannot be read, or whose id the backfill has not reached is
// current. Blocks on one stat per file: off the main thread.
std::vector<coreapi::ImageRecord> staleThumbnailRecords(const std::vector<coreapi::ImageRecord>& records,
                                                        const StampCoverage& covered);

// Marks the search vectors of photos whose thumbnails are rebuilt stale, before the builds
// (`afterWrite` false) and after them (true).
using MarkVectorsStale = std::function<QCoro::Task<void>(std::vector<int64_t> imageIds, bool afterWrite)>;

// Rebuilds, one at a time through the shared build slots, the stale thumbnails of the still
// photos directly in each folder (photos in subfolders wait for their own folder); answers
// how many were built. A build that fails leaves the old thumbnail. The backfill's progress is
// read again for every folder, as the backfill may move on meanwhile. Main thread.
QCoro::Task<int64_t> refreshStaleThumbnails(std::vector<std::string> directories, StampCoverageSource coverage,
                                            MarkVectorsStale markStale = {});

// Deletes the cached thumbnails of removed records on the removal cleanups' serial queue;
// returns at once.
void forgetRemovedThumbnails(std::vector<std::string> paths);

}  // namespace ovelmere
