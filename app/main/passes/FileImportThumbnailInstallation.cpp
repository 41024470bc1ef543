#include "app/main/passes/FileImportThumbnailInstallation.h"

#include <QPointer>

#include "app/culling/IntelligentCullingService.h"
#include "app/faces/FaceRecognitionIndexBuilder.h"
#include "app/fileimport/unfinished/UnfinishedJobs.h"
#include "app/launch/LaunchSequence.h"
#include "app/main/passes/SavedScanFollowUpInstallation.h"
#include "app/negatives/NegativeDetectionService.h"
#include "app/operationlog/ledgers/ProcessingLog.h"
#include "app/savedscan/ScanCatalogueBinding.h"
#include "app/search/SearchIndexBuilder.h"
#include "app/thumbnails/builder/PhotosThumbnailBuilder.h"
#include "app/thumbnails/cache/ThumbnailRecordInventory.h"

namespace ovelmere {

QCoro::Task<std::optional<std::vector<coreapi::ImageRecord>>> wholeLibraryRecords(ThumbnailCatalogue* catalogue)
{
    ThumbnailRecordInventory inventory = co_await loadWholeLibraryRecords(*catalogue);
    if (inventory.failure) {
        logThumbnailMessage(*inventory.failure, true);
        co_return std::nullopt;
    }
    co_return std::move(inventory.records);
}

namespace {

// The job's stop withdraws its request: taken off the queue, or its preparation ended.
QCoro::Task<FileImportProcessingResult> runStage(QPointer<PhotosThumbnailBuilder> builder, FileImportAttempt attempt,
                                                 std::shared_ptr<AdmissionCancellationToken> stop)
{
    if (!builder)
        co_return FileImportProcessingResult::of(FileImportProcessingResult::Kind::deferred);
    co_return co_await builder->startImportedRecords({}, std::nullopt, std::move(attempt), false, std::move(stop));
}

void installLibraryFollowUps(const FileImportThumbnailParts& parts)
{
    if (!parts.catalogue)
        return;
    ThumbnailCatalogue* catalogue = parts.catalogue;
    QPointer<PhotosThumbnailBuilder> builder(parts.builder);
    IntelligentCullingService* const* culling = parts.culling;
    QPointer<faces::FaceRecognitionIndexBuilder> faceIndex(parts.faceIndex);
    QPointer<negatives::NegativeDetectionService> negatives(parts.negatives);
    QPointer<search::SearchIndexBuilder> searchIndex(parts.searchIndex);
    parts.jobs->installLibraryFollowUps({
        .loadWholeLibraryRecords = [catalogue] { return wholeLibraryRecords(catalogue); },
        // Not covering the whole catalogue (the records are the whole library already) and with
        // no culling of its own: culling is owed only once the hand-off has settled.
        .startThumbnailBuild = [builder](std::vector<coreapi::ImageRecord> records, std::function<void()> completion) {
            if (builder)
                builder->start(std::move(records), false, false, std::move(completion));
        },
        .analysis = {
            .cullingAnalyzing = [culling] { return culling && *culling && (*culling)->isAnalyzing(); },
            .faceIndexBuilding = [faceIndex] { return faceIndex && faceIndex->isBuilding(); },
            // Started as the launch starts its owed pass, the owed grouping read now.
            .startCulling = [culling] {
                if (culling && *culling)
                    (*culling)->startOwedPass((*culling)->similarGroupingBackstopPending());
            },
            .startFaceIndex = [faceIndex] {
                if (faceIndex)
                    faceIndex->start();
            },
            .searchIndexPausedByUser = [searchIndex] { return searchIndex && searchIndex->pausedByUserThisSession(); },
            .resumeSearchIndex = [searchIndex] {
                if (searchIndex)
                    searchIndex->resumePendingPassAtLaunch();
            },
            .resumeNegatives = [negatives] {
                if (negatives)
                    negatives->resumePendingPassAtLaunch();
            },
            .faceModelRetryStarted = &faceIndexModelRetryAttempted,
        },
    });
}

}  // namespace

void installFileImportThumbnails(FileImportThumbnailParts parts)
{
    QPointer<ScanCatalogueBinding> binding(parts.binding);
    QPointer<UnfinishedJobs> jobs(parts.jobs);
    IntelligentCullingService* const* culling = parts.culling;
    parts.builder->setFileImportServices({
        .bindings = parts.registry,
        .admit = [binding](ScanCatalogueBindingValue value) { return reserveBinding(binding, std::move(value)); },
        .release = [binding](QUuid reservation) {
            if (binding)
                binding->release(reservation);
        },
        .currentControl = [jobs](FileImportAttempt attempt) { return jobs->currentFileImportControl(std::move(attempt)); },
        .updateControl = [jobs](FileImportAttempt attempt, std::function<void(FileImportJobControl&)> change) {
            return jobs->updateFileImportControl(std::move(attempt), std::move(change));
        },
        .acceptCulling = [culling](const FileImportAttempt& attempt) {
            if (!culling || !*culling)
                return 1;
            switch ((*culling)->admitFileImportCulling(attempt)) {
            case FileImportCullingAdmission::admitted: return 0;
            case FileImportCullingAdmission::refused: return 1;
            case FileImportCullingAdmission::unrecorded: return 2;
            }
            return 1;
        },
    });
    // The build goes by the saved stage: at the thumbnails it makes them and hands the photos to
    // culling in the same run; a job found in its culling hand-off goes straight to the hand-over.
    QPointer<PhotosThumbnailBuilder> builder(parts.builder);
    parts.jobs->installProcessingRunner(
        [builder](FileImportStage, FileImportAttempt attempt, std::shared_ptr<AdmissionCancellationToken> stop) {
            return runStage(builder, std::move(attempt), std::move(stop));
        });
    installLibraryFollowUps(parts);
}

}  // namespace ovelmere
