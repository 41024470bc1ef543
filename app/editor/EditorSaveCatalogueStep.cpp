/*
 * Brings the catalogue in line with a photo the editor has saved, in a fixed order: the row first,
 * then the thumbnail, then the search vector's stale mark. Each step needs the row ID from the
 * first, so a failed refresh ends the work early. The result carries the row ID when known and an
 * issue text when something is left undone.
 */
#include "app/editor/EditorSaveCatalogueStep.h"

#include "app/editor/EditorSaveTypes.h"
#include "app/gallery/GalleryRotation.h"
#include "app/infrastructure/BlockingFileQueues.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "app/scan/EditorSaveCatalogueRefresh.h"
#include "app/scan/ScanService.h"
#include "app/thumbnails/OnePhotoThumbnail.h"

namespace ovelmere {

QCoro::Task<EditorSaveCatalogueOutcome> catalogueEditorSave(QPointer<ScanService> scan, std::string path,
                                                           editing::AtomicExportFileWriter::FileContentProof proof,
                                                           bool insertIfMissing)
{
    // The pointer is tested and dereferenced before the first suspension and not used again, so
    // the service may go away during the later steps.
    if (!scan)
        co_return EditorSaveCatalogueOutcome{.issue = "The catalog could not be refreshed for the saved photo."};
    auto refreshing =
        refreshCatalogueForEditorSave(*scan, path, insertIfMissing, FileContentProof{static_cast<int64_t>(proof.byteCount), proof.sha256});
    const coreapi::EditorSavedImageCatalogueResult result = co_await std::move(refreshing);
    if (result.status != coreapi::EditorSavedImageCatalogueStatus::inserted &&
        result.status != coreapi::EditorSavedImageCatalogueStatus::refreshed)
        co_return EditorSaveCatalogueOutcome{.imageID = result.imageId, .issue = result.message};
    if (!result.imageId)
        co_return EditorSaveCatalogueOutcome{};
    killForTrialIfAsked("catalogueRowWritten");
    auto reading = coreapi::getImagesForIds({*result.imageId});
    const std::vector<coreapi::ImageRecord> records = co_await std::move(reading);
    // The row can vanish between the refresh and this read; that leaves nothing to build and is
    // not reported as an issue.
    if (records.empty())
        co_return EditorSaveCatalogueOutcome{.imageID = result.imageId};
    const coreapi::ImageRecord record = records.front();
    // The record is captured by value because the build runs on the blocking queue.
    const auto build = [record] {
        return makeThumbnail(record, {.force = true, .verifyByDecoding = true});
    };
    const ThumbnailBuildOutcome built = co_await runOnBlockingMetadataQueue(build);
    // The search vector describes the old thumbnail until the photo is indexed again.
    auto marking = recordSearchVectorStaleness({record.id}, "editor save", SearchVectorStalenessMoment::afterThumbnailWrite);
    co_await std::move(marking);
    // Tested only after the stale mark, so a failed build does not skip it. The issue makes launch
    // recovery count the catalogue step as incomplete and keep its record.
    if (built != ThumbnailBuildOutcome::built)
        co_return EditorSaveCatalogueOutcome{.imageID = result.imageId,
                                             .issue = "The thumbnail of the saved photo could not be rebuilt; it will be "
                                                      "made again the next time the gallery shows it."};
    co_return EditorSaveCatalogueOutcome{.imageID = result.imageId};
}

}  // namespace ovelmere
