#pragma once

#include <functional>

#include <QObject>
#include <qcoro/qcorotask.h>

class QWidget;

#include "app/faces/FaceRecognitionIndexBuilder.h"

namespace ovelmere {

class EditorSaveDestinationCoordinator;
class OperationLogRecorder;
class ProcessingStatusSavedResults;
class ProcessingStatusSources;
class GalleryFaceSearch;
struct GalleryActionRoutes;
namespace negatives {
struct NegativeDetectionNeighbours;
}

struct FaceIndexInstallationContext {
    platform::Preferences& preferences;
    OperationLogRecorder& operationLog;
    ProcessingStatusSources& sources;
    ProcessingStatusSavedResults& results;
    std::function<bool()> backupOrRestoreBusy{};
    // The coordinator of catalogue writers; it is made after the builder, so it is asked late.
    std::function<EditorSaveDestinationCoordinator*()> editorSaves{};
    // Asks the search index for a pass after a sound run.
    std::function<void()> requestSearchIndexPass{};
};

// Creates the face index builder for the application: its runs recorded in the operation log
// and the processing status, admitted behind other catalogue writers, refused during backup or
// restore, its state published to the processing status and the job strip.
faces::FaceRecognitionIndexBuilder* installFaceIndexBuilder(FaceIndexInstallationContext context, QObject* parent);

// The gallery's face index item and its search from a face drawn by hand.
void fillGalleryFaceRoutes(GalleryActionRoutes& routes, GalleryFaceSearch& search,
                           faces::FaceRecognitionIndexBuilder& builder, std::function<QWidget*()> window);

// The launch's queued face-vector cleanup, reported when worth telling; returns once the report
// is recorded.
QCoro::Task<void> recoverFaceVectorsAtLaunch(OperationLogRecorder* recorder);

// The film-negative service's view of the face index.
void fillNegativeFaceIndexHooks(negatives::NegativeDetectionNeighbours& neighbours,
                                faces::FaceRecognitionIndexBuilder& builder, platform::Preferences& preferences);

}  // namespace ovelmere
