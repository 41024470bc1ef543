#include "app/main/passes/FilmNegativeInstallation.h"

#include <memory>
#include <optional>

#include <QPointer>
#include <QUuid>
#include <qcoro/qcorotask.h>

#include "app/browse/view/BrowseView.h"
#include "app/collections/KeywordStore.h"
#include "app/faces/FaceRecognitionIndexBuilder.h"
#include "app/fileimport/commands/FileImportCommands.h"
#include "app/gallery/common/EditorSaveDestinationCoordinator.h"
#include "app/gallery/tab/PhotosView.h"
#include "app/main/passes/CullingInstallation.h"
#include "app/main/passes/FaceIndexInstallation.h"
#include "app/main/passes/SavedScanFollowUpInstallation.h"
#include "app/main/passes/SearchIndexInstallation.h"
#include "app/main/photos/DeferredWriterAdmission.h"
#include "app/negatives/NegativeDetectionNeighbours.h"
#include "app/negatives/NegativeDetectionService.h"
#include "app/negatives/NegativeKeywordIndex.h"
#include "app/savedscan/ScanSavedFollowUp.h"
#include "app/search/SearchIndexBuilder.h"

namespace ovelmere {
namespace {

// Film-negative detection's writer admission, kept in `held` until the start it covers is made:
// the start follows the admission with no suspension between them. It runs as a stage of saved
// scans and imports that the writers' busy check counts, so only the coordinator's own holders
// keep it waiting.
QCoro::Task<bool> admitNegativeDetection(QPointer<EditorSaveDestinationCoordinator> saves,
                                         std::shared_ptr<std::optional<QUuid>> held)
{
    auto waiting = deferredWriterAdmission(saves, [] { return true; });
    *held = co_await std::move(waiting);
    co_return held->has_value();
}

}  // namespace

std::function<void(negatives::NegativeDetectionNeighbours&)> negativeDetectionNeighbours(
    FilmNegativeNeighbourSources sources)
{
    return [sources](negatives::NegativeDetectionNeighbours& neighbours) {
        SavedScanFollowUpInstallation::fillNegativeNeighbours(neighbours, sources.savedScan);
        fillNegativeFaceIndexHooks(neighbours, sources.faceIndex, sources.preferences);
        SearchIndexInstallation::fillNegativeNeighbours(neighbours, sources.search);
        fillNegativeCullingHooks(neighbours, sources.culling, sources.negatives);
        neighbours.backupOrRestoreInProgress = sources.backupOrRestoreInProgress;
        neighbours.wholeMachineJobRunning = sources.wholeMachineJobRunning;
        neighbours.catalogueMutationInProgress = [editorSaves = sources.editorSaves] {
            EditorSaveDestinationCoordinator* saves = editorSaves();
            return saves && saves->hasCatalogueMutationInProgress();
        };
        auto held = std::make_shared<std::optional<QUuid>>();
        neighbours.acquireDeferredWriterAdmission = [editorSaves = sources.editorSaves, held] {
            return admitNegativeDetection(editorSaves(), held);
        };
        neighbours.releaseDeferredWriterAdmission = [editorSaves = sources.editorSaves, held] {
            EditorSaveDestinationCoordinator* saves = editorSaves();
            if (*held && saves)
                saves->releaseDeferredWriterAdmission({**held});
            held->reset();
        };
    };
}

void connectNegativesToFaceIndex(faces::FaceRecognitionIndexBuilder& faceIndex,
                                 negatives::NegativeDetectionService& negatives)
{
    QObject::connect(&faceIndex, &faces::FaceRecognitionIndexBuilder::changed, &negatives,
                     &negatives::NegativeDetectionService::faceIndexBuildingChanged);
    QObject::connect(&faceIndex, &faces::FaceRecognitionIndexBuilder::faceRecognitionIndexDidChange, &negatives,
                     &negatives::NegativeDetectionService::faceRecognitionIndexDidChange);
}

void connectNegativesToViews(negatives::NegativeDetectionService& negatives, negatives::NegativeKeywordIndex& keywords,
                             KeywordStore& keywordStore, PhotosView& photos, BrowseView& browse)
{
    QObject::connect(&negatives, &negatives::NegativeDetectionService::negativeDetectionDidComplete, &keywordStore,
                     &KeywordStore::noteOutsideChange);
    QObject::connect(&negatives, &negatives::NegativeDetectionService::negativeDetectionDidComplete, &photos,
                     &PhotosView::negativeDetectionDidComplete);
    QObject::connect(&negatives, &negatives::NegativeDetectionService::negativeDetectionDidComplete, &browse,
                     [view = &browse] { view->reloadCurrentPage(); });
    QObject::connect(&keywordStore, &KeywordStore::changeTokenChanged, &keywords,
                     &negatives::NegativeKeywordIndex::scheduleRefresh);
    // Any change of the catalogue (a folder sync, a removal, a photo-library import) may add or
    // drop photos with a film-negative keyword.
    QObject::connect(&photos, &PhotosView::catalogueChanged, &keywords, &negatives::NegativeKeywordIndex::scheduleRefresh);
}

void connectNegativesToSearchIndex(search::SearchIndexBuilder& builder, negatives::NegativeDetectionService& negatives)
{
    QObject::connect(&builder, &search::SearchIndexBuilder::searchIndexDidComplete, &negatives,
                     &negatives::NegativeDetectionService::searchIndexDidComplete);
}

void connectNegativesToImports(FileImportCommands& imports, negatives::NegativeKeywordIndex& keywords)
{
    QObject::connect(&imports, &FileImportCommands::scanDidComplete, &keywords,
                     &negatives::NegativeKeywordIndex::scheduleRefresh);
}

void connectNegativesToSavedScan(ScanSavedFollowUp& followUp, negatives::NegativeDetectionService& negatives)
{
    QObject::connect(&followUp, &ScanSavedFollowUp::resumeNegativesRequested, &negatives,
                     &negatives::NegativeDetectionService::savedScanResumeNegatives);
}

}  // namespace ovelmere
