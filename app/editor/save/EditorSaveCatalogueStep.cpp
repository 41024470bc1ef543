/*
 * Hands a saved photo's path and content proof to the catalogue refresh, accepts the answer only
 * if it fits what was asked, and reads the row back. The live step and the launch replay share
 * that beginning. The live step then gives notice and returns the record, leaving the thumbnail to
 * its caller. The replay goes on to rebuild the thumbnail itself, with a staleness mark awaited on
 * each side of the build when the row was refreshed.
 */
#include "app/editor/save/EditorSaveCatalogueStep.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "app/editor/save/EditorSaveTypes.h"
#include "app/fileimport/pass/EditorSaveCatalogueRefresh.h"
#include "app/gallery/commands/GalleryRotation.h"
#include "app/infrastructure/queues/BlockingFileQueues.h"
#include "app/operationlog/ledgers/ProcessingLog.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "app/scan/service/ScanService.h"
#include "app/thumbnails/cache/ThumbnailCacheBuilder.h"
#include "app/thumbnails/lanes/ThumbnailLaneScheduler.h"
#include "app/thumbnails/photo/OnePhotoThumbnail.h"

namespace ovelmere {

// An outcome without an imageID means the catalogue's answer was not accepted. One with both an
// imageID and an issue means the row exists but could not be read back, so callers have to test
// the two separately.
QCoro::Task<EditorSaveCatalogueOutcome> catalogueEditorSave(QPointer<ScanService> scan, EditorSaveCatalogueNotices notices,
                                                           std::string path,
                                                           editing::AtomicExportFileWriter::FileContentProof proof,
                                                           bool insertIfMissing)
{
    namespace fs = std::filesystem;
    // A QPointer turns null once its object is destroyed, so it is tested before the dereference
    // below.
    if (!scan)
        co_return EditorSaveCatalogueOutcome{.issue = "The catalog could not be refreshed for the saved photo."};
    auto refreshing =
        refreshCatalogueForEditorSave(*scan, path, insertIfMissing, FileContentProof{static_cast<int64_t>(proof.byteCount), proof.sha256});
    const coreapi::EditorSavedImageCatalogueResult result = co_await std::move(refreshing);
    if (result.logDetail && !result.logDetail->empty())
        logScanMessage("Editor save, catalog step for " + fs::path(path).filename().string() + ": " + *result.logDetail, true);
    // A refresh must find the row; an insert may find one already there and refresh it.
    const bool refreshed = result.status == coreapi::EditorSavedImageCatalogueStatus::refreshed;
    // A missing id fails even when the status fits. The fallback sentence keeps the issue readable
    // when the catalogue sent no message.
    if (!result.imageId || !(refreshed || (insertIfMissing && result.status == coreapi::EditorSavedImageCatalogueStatus::inserted)))
        co_return EditorSaveCatalogueOutcome{
            .issue = result.message.empty() ? "The catalog did not complete the requested update." : result.message};
    // The row is accepted here, but no view has been told and the folder's time is not recorded
    // yet.
    killForTrialIfAsked("catalogueRowWritten");
    auto reading = coreapi::getImagesForIds({*result.imageId});
    const std::vector<coreapi::ImageRecord> records = co_await std::move(reading);
    EditorSaveCatalogueOutcome outcome{.imageID = result.imageId, .refreshed = refreshed};
    // An empty read does not return early: the imageID stays set and the notices below still run,
    // because the catalogue itself has changed.
    if (records.empty())
        outcome.issue = "The catalog accepted the saved photo, but its refreshed record could not be read back.";
    else
        outcome.record = records.front();
    if (result.vectorCleanupWarning && !result.vectorCleanupWarning->empty())
        outcome.vectorCleanupWarning = result.vectorCleanupWarning;
    // Each notice is optional, and calling an empty std::function would throw.
    if (notices.catalogueDidChange)
        notices.catalogueDidChange();
    if (notices.recordFolderTimes) {
        // For "/a/b/c.jpg" this records "/a/b". It is awaited, so the time is recorded before the
        // caller sees the outcome.
        auto recording = notices.recordFolderTimes({fs::path(path).parent_path().string()}, {});
        co_await std::move(recording);
    }
    co_return outcome;
}

namespace {

const char* outcomeName(ThumbnailBuildOutcome outcome)
{
    switch (outcome) {
    case ThumbnailBuildOutcome::built: return "built";
    case ThumbnailBuildOutcome::cachedAlready: return "cachedAlready";
    case ThumbnailBuildOutcome::cloudSkip: return "cloudSkip";
    case ThumbnailBuildOutcome::openFailed: return "openFailed";
    case ThumbnailBuildOutcome::decodeFailed: return "decodeFailed";
    case ThumbnailBuildOutcome::writeFailed: return "writeFailed";
    case ThumbnailBuildOutcome::cancelled: return "cancelled";
    case ThumbnailBuildOutcome::setAside: return "setAside";
    case ThumbnailBuildOutcome::needsFullDecode: return "needsFullDecode";
    }
    // Reached only by a value outside the enumerators above; with no default label, a compiler can
    // warn when a new one is not handled.
    return "unknown";
}

}  // namespace

QCoro::Task<EditorSaveCatalogueOutcome> replayEditorSaveCatalogue(QPointer<ScanService> scan,
                                                                  EditorSaveCatalogueNotices notices, std::string path,
                                                                  editing::AtomicExportFileWriter::FileContentProof proof,
                                                                  bool insert, std::vector<std::string> clearedPaths)
{
    namespace fs = std::filesystem;
    if (!scan)
        co_return EditorSaveCatalogueOutcome{.issue = "The catalog could not be refreshed for the saved photo."};
    auto refreshing =
        refreshCatalogueForEditorSave(*scan, path, insert, FileContentProof{static_cast<int64_t>(proof.byteCount), proof.sha256});
    const coreapi::EditorSavedImageCatalogueResult result = co_await std::move(refreshing);
    if (result.logDetail && !result.logDetail->empty())
        logScanMessage("Editor save recovery, catalog step for " + fs::path(path).filename().string() + ": " +
                           *result.logDetail,
                       true);
    const bool refreshed = result.status == coreapi::EditorSavedImageCatalogueStatus::refreshed;
    const bool fitsIntent = refreshed || (insert && result.status == coreapi::EditorSavedImageCatalogueStatus::inserted);
    // The message is passed on as it stands, so the issue may hold empty text: test the optional,
    // not the string.
    if (!result.imageId || !fitsIntent)
        co_return EditorSaveCatalogueOutcome{.issue = result.message};
    auto reading = coreapi::getImagesForIds({*result.imageId});
    const std::vector<coreapi::ImageRecord> records = co_await std::move(reading);
    // The rest of the replay takes its path and id from the record, so unlike the live step it
    // ends here without one.
    if (records.empty())
        co_return EditorSaveCatalogueOutcome{.issue = result.message};
    const coreapi::ImageRecord record = records.front();
    // This warning is only printed; the outcome's vectorCleanupWarning stays empty in a replay.
    if (result.vectorCleanupWarning && !result.vectorCleanupWarning->empty())
        std::printf("[WARN editorSaveRecovery] %s\n", result.vectorCleanupWarning->c_str());
    if (notices.catalogueDidChange)
        notices.catalogueDidChange();
    if (notices.recordFolderTimes) {
        auto recording = notices.recordFolderTimes({fs::path(path).parent_path().string()}, {});
        co_await std::move(recording);
    }

    // Paths are compared as exact text in the catalogue's spelling. With "/p/a.jpg" cleared, a
    // record at "/p/a.jpg" skips the removal, while one at "/p/A.jpg" goes through it.
    if (std::find(clearedPaths.begin(), clearedPaths.end(), record.filePath) == clearedPaths.end()) {
        // The cache location is worked out here and captured by value, so the queue's work needs
        // nothing from this coroutine.
        const auto remove = [cache = ThumbnailCacheBuilder::cacheURL(record.filePath)] {
            std::error_code ignored;
            fs::remove(cache, ignored);
        };
        co_await runOnBlockingMetadataQueue(remove);
    }
    // Awaited before the build starts, so a replay that stops during the build has already made
    // its first mark. An inserted row skips both marks.
    if (refreshed) {
        auto marking = search::recordSearchVectorStaleness({record.id}, "editor save recovery",
                                                   search::StaleMarkMoment::beforeThumbnailWrite);
        co_await std::move(marking);
    }
    const auto build = [record] { return makeThumbnail(record, {.force = true, .verifyByDecoding = true}); };
    auto building = runOnBuildLane(build);
    const ThumbnailBuildOutcome built = co_await std::move(building);
    // Placed before the result is looked at, so the second mark is made whether or not the build
    // succeeded.
    if (refreshed) {
        auto marking = search::recordSearchVectorStaleness({record.id}, "editor save recovery",
                                                   search::StaleMarkMoment::afterThumbnailWrite);
        co_await std::move(marking);
    }
    // Any result but `built` counts as failure, cachedAlready included. It is told through
    // thumbnailBuilt, not through an issue, and the imageID is still returned because the row
    // itself is in order.
    if (built != ThumbnailBuildOutcome::built) {
        std::printf("[WARN editorSaveRecovery] verified thumbnail rebuild for %s returned %s\n", record.filePath.c_str(),
                    outcomeName(built));
        co_return EditorSaveCatalogueOutcome{.imageID = record.id, .thumbnailBuilt = false};
    }
    if (notices.thumbnailCacheDidChange)
        notices.thumbnailCacheDidChange();
    co_return EditorSaveCatalogueOutcome{.imageID = record.id};
}

}  // namespace ovelmere
