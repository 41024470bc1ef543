/*
 * Supplies the coroutines behind the gallery's copy and ZIP routes and converts the gallery's
 * resize settings into an export spec. Each route reads its callbacks first, moves the records
 * into a closure on a worker thread, and resumes after the work to log what came of it. Parameters
 * are taken by value because the coroutine still needs them after the caller has gone on.
 */
#include "app/browse/copies/GalleryWriterRoutes.h"

#include <QtConcurrent>
#include <qcoro/qcorofuture.h>

#include "app/browse/copies/PhotoZipWriter.h"
#include "app/export/CopyPlanner.h"
#include "app/export/CopyService.h"
#include "platform/log/Logger.h"

namespace ovelmere {

namespace {

platform::Logger log()
{
    return platform::Logger(std::string(platform::kAppLogSubsystem), "Gallery");
}

QCoro::Task<void> copyRecords(GalleryCopyRequest request)
{
    // Planned and written as the Browse tab's copies are: the planner's names, staged writes that
    // never replace a file. The copies are not catalogued here.
    if (request.mayStart && !request.mayStart())
        co_return;
    // Asked before the worker starts, so the callback runs outside the worker, which gets a plain
    // bool. A missing callback means no sorting by date.
    const bool organizeByDate = request.organizeByDate && request.organizeByDate();
    // The records are moved out here, so after the wait just the other request fields, such as the
    // RAW-only count, can be read.
    auto copying = QtConcurrent::run([records = std::move(request.records), destination = request.destination,
                                      byDate = organizeByDate, withDuplicates = request.withDuplicates] {
        const CopyPlanner::Plan plan = CopyPlanner::planNow(
            records, destination, byDate,
            withDuplicates ? CopyPlanner::CopyMode::withDuplicates : CopyPlanner::CopyMode::withoutDuplicates);
        return CopyService::copyGroupsNow(plan.groups, destination);
    });
    const CopyService::Counts counts = co_await copying;
    log().notice("Gallery copy wrote " + std::to_string(counts.copied) + " files, " + std::to_string(counts.failed) +
                 " failed, " + std::to_string(request.rawOnlySkipped) + " RAW-only photos skipped.");
}

QCoro::Task<void> zipRecords(std::vector<coreapi::ImageRecord> records, std::filesystem::path archive,
                             std::function<bool()> organizeByDate, int rawOnlySkipped)
{
    const bool byDate = organizeByDate && organizeByDate();
    auto zipping = QtConcurrent::run([records = std::move(records), archive, byDate] {
        return writePhotoZip(records, archive, byDate);
    });
    const PhotoZipResult result = co_await zipping;
    // An error takes the place of the RAW-only notice, so one line at most is logged.
    if (!result.error.empty())
        log().error("Gallery ZIP export wrote no archive: " + result.error);
    else if (rawOnlySkipped > 0)
        log().notice("Gallery ZIP export left out " + std::to_string(rawOnlySkipped) + " RAW-only photos.");
}

}  // namespace

void fillGalleryWriterRoutes(GalleryActionRoutes& routes)
{
    routes.copy = copyRecords;
    routes.zip = zipRecords;
}

ResizedExportSpec resizedExportSpec(const GalleryResizedSettings& settings)
{
    const auto format = [&] {
        switch (settings.format) {
        case GalleryResizedSettings::Format::jpeg: return ResizedExportFormat::jpeg;
        case GalleryResizedSettings::Format::tiff: return ResizedExportFormat::tiff;
        case GalleryResizedSettings::Format::dng: return ResizedExportFormat::dng;
        }
        // Reached when the enum holds a value outside the three cases; it falls back to JPEG.
        return ResizedExportFormat::jpeg;
    }();
    // 2000 is passed on as 2000, while 0 or -1 becomes none.
    return {.targetLongEdge = settings.targetLongEdge > 0 ? std::optional<int64_t>(settings.targetLongEdge) : std::nullopt,
            .format = format,
            .quality = settings.quality,
            .convertToSRGB = settings.convertToSRGB,
            .stripGPS = settings.stripGPS,
            .derivativeSuffix = settings.derivativeSuffix,
            .stripAllMetadata = settings.stripAllMetadata};
}

}  // namespace ovelmere
