#include "app/main/passes/FaceIndexInstallation.h"

#include <cstdio>

#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include "app/faces/FaceIndexLogRecording.h"
#include "app/faces/FaceIndexProcessingState.h"
#include "app/faces/FaceRegionEmbedding.h"
#include "app/faces/FaceVectorCleanupReport.h"
#include "app/gallery/common/EditorSaveDestinationCoordinator.h"
#include "app/gallery/faces/GalleryFaceSearch.h"
#include "app/gallery/menus/GalleryActionRoutes.h"
#include "app/infrastructure/queues/VectorStoreWrites.h"
#include "app/main/photos/DeferredWriterAdmission.h"
#include "app/negatives/NegativeDetectionNeighbours.h"
#include "app/operationlog/processingstatus/ProcessingStatusSavedResults.h"
#include "app/operationlog/processingstatus/ProcessingStatusSources.h"
#include "app/operationlog/records/OperationLogRecorder.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "platform/prefs/Preferences.h"

namespace ovelmere {
namespace {

QCoro::Task<std::optional<std::vector<float>>> embedRegionOffThread(QImage picture, QRectF box)
{
    auto work = QtConcurrent::run([picture, box] { return faces::embedFaceRegion(picture, box); });
    co_return co_await work;
}

}  // namespace

faces::FaceRecognitionIndexBuilder* installFaceIndexBuilder(FaceIndexInstallationContext context, QObject* parent)
{
    faces::FaceIndexBuilderServices services{.preferences = context.preferences};
    OperationLogRecorder* recorder = &context.operationLog;
    services.recordReport = [recorder](faces::FaceIndexLogReport report,
                                       std::shared_ptr<AdmissionCancellationToken> cancellation) {
        return faces::recordFaceIndexLogReport(*recorder, std::move(report), std::move(cancellation));
    };
    services.backupOrRestoreInProgress = context.backupOrRestoreBusy;
    services.requestSearchIndexPass = context.requestSearchIndexPass;
    auto editorSaves = context.editorSaves;
    services.catalogueMutationInProgress = [editorSaves] {
        EditorSaveDestinationCoordinator* coordinator = editorSaves ? editorSaves() : nullptr;
        return coordinator && coordinator->hasCatalogueMutationInProgress();
    };
    // The editor save coordinator's deferred writer admission. A stage of culling and of saved
    // scans' follow-ups, which the writers' busy check counts while they wait for it: only the
    // coordinator's own holders keep it waiting.
    services.acquireWriterAdmission = [editorSaves] {
        return deferredWriterAdmission(editorSaves ? editorSaves() : nullptr, [] { return true; });
    };
    services.releaseWriterAdmission = [editorSaves](QUuid id) {
        if (EditorSaveDestinationCoordinator* coordinator = editorSaves ? editorSaves() : nullptr)
            coordinator->releaseDeferredWriterAdmission({id});
    };
    ProcessingStatusSavedResults* results = &context.results;
    services.recordProcessingResult = [results](bool cancelled, bool failed, int64_t total, int64_t done,
                                                int64_t failedCount) {
        using Ending = ProcessingStatusSavedResults::Ending;
        results->record(ProcessingStatusSavedResults::Step::faces,
                        cancelled ? Ending::stopped : failed ? Ending::problem : Ending::finished, total, done, 0,
                        failedCount, 0);
    };
    auto* builder = new faces::FaceRecognitionIndexBuilder(std::move(services), parent);
    ProcessingStatusSources* sources = &context.sources;
    QObject::connect(builder, &faces::FaceRecognitionIndexBuilder::changed, builder,
                     [sources, builder] { sources->setFaces(faces::faceIndexState(*builder)); });
    sources->setFaces(faces::faceIndexState(*builder));
    return builder;
}

void fillGalleryFaceRoutes(GalleryActionRoutes& routes, GalleryFaceSearch& search,
                           faces::FaceRecognitionIndexBuilder& builder, std::function<QWidget*()> window)
{
    QPointer<faces::FaceRecognitionIndexBuilder> held(&builder);
    routes.faceIndexIsBuilding = [held] { return held && held->isBuilding(); };
    routes.startFaceIndexBuild = [held, window] {
        if (!held)
            return;
        held->start([window](const faces::FaceRecognitionIndexSummary& summary) {
            faces::showSummaryAlert(window ? window() : nullptr, summary);
        });
    };
    FaceSearchCore core = FaceSearchCore::core();
    core.embedRegion = [](QImage picture, QRectF box) { return embedRegionOffThread(std::move(picture), box); };
    search.setCore(std::move(core));
}

QCoro::Task<void> recoverFaceVectorsAtLaunch(OperationLogRecorder* recorder)
{
    QPointer<OperationLogRecorder> log(recorder);
    coreapi::FaceVectorDeleteRetryResult cleanup;
    {
        VectorStoreWrites::Scope writing;
        cleanup = co_await coreapi::retryPendingFaceVectorDeletes();
    }
    if (const std::optional<std::string> line = faces::faceVectorLaunchRecoveryLine(cleanup))
        std::printf("%s\n", line->c_str());
    if (!log)
        co_return;
    // Awaited in place: by this step of the launch the preferences replay or the restored-library
    // hand-off has opened new-job admission, so the recording does not wait on it.
    if (std::optional<faces::FaceIndexLogReport> report = faces::faceVectorCleanupReport(cleanup, false))
        co_await faces::recordFaceIndexLogReport(*log, std::move(*report));
}

void fillNegativeFaceIndexHooks(negatives::NegativeDetectionNeighbours& neighbours,
                                faces::FaceRecognitionIndexBuilder& builder, platform::Preferences& preferences)
{
    QPointer<faces::FaceRecognitionIndexBuilder> held(&builder);
    neighbours.faceIndexIsBuilding = [held] { return held && held->isBuilding(); };
    neighbours.faceIndexLastRunWasCancelled = [held] {
        return held && held->lastSummary() && held->lastSummary()->wasCancelled;
    };
    neighbours.cancelFaceIndexBuild = [held] {
        if (held)
            held->cancel();
    };
    neighbours.startFaceIndex = [held](bool) {
        if (held)
            held->start();
    };
    neighbours.faceIndexModelRetryOwed = [&preferences] {
        return preferences.boolValue(faces::kFaceIndexModelRetryOwed);
    };
}

}  // namespace ovelmere
