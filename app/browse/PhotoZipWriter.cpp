/*
 * Plans the archive's entries from the photo records, has the export service build the ZIP, and
 * reduces its outcome to a small result. The caller's progress answer travels back as a stop flag:
 * the progress callback sets it and the build's stop callback reads it. The call blocks until the
 * build returns.
 */
#include "app/browse/PhotoZipWriter.h"

#include <atomic>

#include "app/export/ZipExportService.h"

namespace ovelmere {

namespace fs = std::filesystem;

PhotoZipResult writePhotoZip(const std::vector<coreapi::ImageRecord>& records, const fs::path& destination,
                             bool organizeByDate, const std::function<bool(int, int)>& progress)
{
    const std::vector<CopyGroup> groups = ZipExportService::planEntries(records, organizeByDate);
    const int total = static_cast<int>(groups.size());
    std::atomic<bool> stopped{false};
    const ZipOutcome outcome = ZipExportService::build(
        groups, destination.stem().string(), destination, false, [&stopped] { return stopped.load(); },
        [&](int64_t processed, int64_t, int64_t) {
            if (progress && !progress(static_cast<int>(processed), total))
                stopped = true;
        });
    PhotoZipResult result;
    result.cancelled = outcome.wasCancelled;
    result.failed = static_cast<int>(outcome.failedFiles.size());
    if (outcome.zippedCount > 0 && !outcome.finalizeError && !outcome.wasCancelled) {
        result.archive = destination;
        result.added = static_cast<int>(outcome.zippedCount);
    }
    // A finalize error is reported even for a cancelled run; a cancelled run without one leaves
    // the error empty, so callers have to look at `cancelled` too.
    if (outcome.finalizeError)
        result.error = *outcome.finalizeError;
    else if (!result.archive && !result.cancelled)
        result.error = "No file could be read.";
    return result;
}

}  // namespace ovelmere
