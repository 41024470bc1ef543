/*
 * Supplies the gallery's copy, ZIP and resize actions with the writers that do the work. Each
 * route is a coroutine that takes its arguments by value, runs the writer on a worker thread,
 * waits for the result and logs it. Results are not returned to the caller: the log is the one
 * place these functions report them.
 */
#include "app/browse/GalleryWriterRoutes.h"

#include <QtConcurrent>
#include <qcoro/qcorofuture.h>

#include "app/browse/PhotoZipWriter.h"
#include "app/browse/ResizedCopyWriter.h"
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
    auto copying = QtConcurrent::run([records = std::move(request.records), destination = request.destination,
                                      byDate = request.organizeByDate, withDuplicates = request.withDuplicates] {
        // Planning runs on the worker along with the copying, and the groups it yields are what
        // gets written.
        const CopyPlanner::Plan plan = CopyPlanner::planNow(
            records, destination, byDate,
            withDuplicates ? CopyPlanner::CopyMode::withDuplicates : CopyPlanner::CopyMode::withoutDuplicates);
        return CopyService::copyGroupsNow(plan.groups, destination);
    });
    const CopyService::Counts counts = co_await copying;
    // The RAW-only number comes with the request and is not part of the failed count. Just the
    // records were moved out of the request, so this field is still valid.
    log().notice("Gallery copy wrote " + std::to_string(counts.copied) + " files, " + std::to_string(counts.failed) +
                 " failed, " + std::to_string(request.rawOnlySkipped) + " RAW-only photos skipped.");
}

QCoro::Task<void> zipRecords(std::vector<coreapi::ImageRecord> records, std::filesystem::path archive, bool byDate)
{
    auto zipping = QtConcurrent::run([records = std::move(records), archive, byDate] {
        return writePhotoZip(records, archive, byDate);
    });
    const PhotoZipResult result = co_await zipping;
    // Success is not logged; a non-empty error is the sign that no archive was written.
    if (!result.error.empty())
        log().error("Gallery ZIP export wrote no archive: " + result.error);
}

QCoro::Task<void> resizeRecords(std::vector<coreapi::ImageRecord> records, GalleryResizedSettings settings,
                                std::filesystem::path folder)
{
    // Translates the gallery's settings for the writer. A long edge of 2048 is passed on, while 0
    // or less becomes no value. Stripping all metadata also turns on stripGPS, even if that
    // setting is off.
    ResizedExportSpec writerSettings{
        .targetLongEdge = settings.targetLongEdge > 0 ? std::optional(settings.targetLongEdge) : std::nullopt,
        .quality = settings.quality,
        .stripGPS = settings.stripGPS || settings.stripAllMetadata,
        .derivativeSuffix = settings.derivativeSuffix};
    auto writing = QtConcurrent::run([records = std::move(records), writerSettings, folder] {
        return writeResizedCopies(records, writerSettings, folder);
    });
    const ResizedCopyResult result = co_await writing;
    log().notice("Gallery resized copy wrote " + std::to_string(result.written) + " files, " +
                 std::to_string(result.failed) + " failed.");
}

}  // namespace

void fillGalleryWriterRoutes(GalleryActionRoutes& routes)
{
    // These are plain functions with no captured state, so the routes do not depend on the
    // lifetime of another object.
    routes.copy = copyRecords;
    routes.zip = zipRecords;
    routes.resized = resizeRecords;
}

}  // namespace ovelmere
