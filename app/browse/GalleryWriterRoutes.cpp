#include "app/browse/GalleryWriterRoutes.h"

#include <QtConcurrent>
#include <qcoro/qcorofuture.h>

#include "app/browse/DateCopyActions.h"
#include "app/browse/PhotoZipWriter.h"
#include "app/browse/ResizedCopyWriter.h"
#include "platform/log/Logger.h"

namespace ovelmere {

namespace {

platform::Logger log()
{
    return platform::Logger(std::string(platform::kAppLogSubsystem), "Gallery");
}

QCoro::Task<void> copyRecords(GalleryCopyRequest request)
{
    // TODO: the copy service plans duplicates, organizes by date and imports the copies; until
    // it exists every file is copied as it is.
    auto copying = QtConcurrent::run([records = std::move(request.records), destination = request.destination] {
        std::pair<int, int> counts{0, 0};
        for (const coreapi::ImageRecord& record : records)
            ++(DateCopyActions::copyIntoFolder(record.filePath, destination) ? counts.first : counts.second);
        return counts;
    });
    const std::pair<int, int> counts = co_await copying;
    log().notice("Gallery copy wrote " + std::to_string(counts.first) + " files, " + std::to_string(counts.second) +
                 " failed, " + std::to_string(request.rawOnlySkipped) + " RAW-only photos skipped.");
}

QCoro::Task<void> zipRecords(std::vector<coreapi::ImageRecord> records, std::filesystem::path archive, bool byDate)
{
    auto zipping = QtConcurrent::run([records = std::move(records), archive, byDate] {
        return writePhotoZip(records, archive, byDate);
    });
    const PhotoZipResult result = co_await zipping;
    if (!result.error.empty())
        log().error("Gallery ZIP export wrote no archive: " + result.error);
}

QCoro::Task<void> resizeRecords(std::vector<coreapi::ImageRecord> records, GalleryResizedSpec spec,
                                std::filesystem::path folder)
{
    ResizedExportSpec writerSpec{.targetLongEdge = spec.targetLongEdge > 0 ? std::optional(spec.targetLongEdge)
                                                                          : std::nullopt,
                                 .quality = spec.quality,
                                 .stripGPS = spec.stripGPS || spec.stripAllMetadata,
                                 .derivativeSuffix = spec.derivativeSuffix};
    auto writing = QtConcurrent::run([records = std::move(records), writerSpec, folder] {
        return writeResizedCopies(records, writerSpec, folder);
    });
    const ResizedCopyResult result = co_await writing;
    log().notice("Gallery resized copy wrote " + std::to_string(result.written) + " files, " +
                 std::to_string(result.failed) + " failed.");
}

}  // namespace

void fillGalleryWriterRoutes(GalleryActionRoutes& routes)
{
    routes.copy = copyRecords;
    routes.zip = zipRecords;
    routes.resized = resizeRecords;
}

}  // namespace ovelmere
