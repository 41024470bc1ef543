#pragma once

#include <functional>
#include <string>
#include <vector>

#include <QObject>
#include <QPointer>
#include <qcoro/qcorotask.h>

#include "app/operationlog/records/CullingProgressTracker.h"

namespace ovelmere {

namespace platform {
class Preferences;
}
namespace faces {
class FaceRecognitionIndexBuilder;
}
class BrowseView;
class EditorInstallation;
class EditorSaveDestinationCoordinator;
class OperationLogRecorder;
class ProcessingStatusSavedResults;
class ProcessingStatusSources;
class SavedScanFollowUpInstallation;
class UnfinishedJobs;
class IntelligentCullingService;
class PhotosThumbnailBuilder;
class PhotosView;
class ThumbnailCatalogue;
class ScanCatalogueBinding;
namespace negatives {
class NegativeDetectionService;
struct NegativeDetectionNeighbours;
}  // namespace negatives

struct CullingInstallationContext {
    platform::Preferences& preferences;
    OperationLogRecorder& operationLog;
    ProcessingStatusSources& sources;
    ProcessingStatusSavedResults& results;
    faces::FaceRecognitionIndexBuilder& faceIndex;
    // Made after the culling service: each is asked once a pass runs.
    std::function<ScanCatalogueBinding*()> savedScanBinding{};
    std::function<SavedScanFollowUpInstallation*()> savedScan{};
    std::function<EditorSaveDestinationCoordinator*()> editorSaves{};
    std::function<EditorInstallation*()> editor{};
    std::function<UnfinishedJobs*()> fileImportJobs{};
    // A backup or restore holds the catalogue: no pass starts and no file-import hand-off is admitted.
    std::function<bool()> backupOrRestoreBusy{};
};

// Creates the Intelligent Culling service: the local vision models, its runs recorded and its
// results saved in the processing status, admitted behind editor saves and other writers, its
// saved-scan hand-offs reported to the follow-up, the face index verified on its request, and its
// state published to the processing status.
IntelligentCullingService* installCulling(CullingInstallationContext context, QObject* parent);

// Intelligent Culling from the File menu: nothing while a thumbnail build runs; otherwise the
// library's photos are read through the thumbnail catalogue, `promptForMissingAccess` asks for the
// folders of those without a working grant, and the whole-catalogue pass starts as the user's.
// A library that cannot be read is not asked about; the pass reads it itself. Main thread.
QCoro::Task<void> startCullingFromMenu(QPointer<IntelligentCullingService> culling,
                                       QPointer<PhotosThumbnailBuilder> builder, ThumbnailCatalogue* catalogue,
                                       std::function<void(std::vector<std::string>)> promptForMissingAccess);

// The end of a culling pass reloads the gallery and the Browse tab, and hands film-negative
// detection the pass it may owe; a grouping that changed the stored stacks reloads both tabs.
void connectCullingCompletion(IntelligentCullingService& culling, negatives::NegativeDetectionService& negatives,
                              PhotosView& photos, BrowseView& browse);

// Film-negative detection's view of culling, read through `culling` (made later), and the
// RAW+JPEG partner repair of the film-negative results, stopped when `negatives` says so.
void fillNegativeCullingHooks(negatives::NegativeDetectionNeighbours& neighbours,
                              IntelligentCullingService* const* culling,
                              negatives::NegativeDetectionService* const* negatives);

// The culling progress samples' view of the saved-scan binding, read through `binding` (made later).
CullingBindingView cullingBindingView(ScanCatalogueBinding* const* binding);

}  // namespace ovelmere
