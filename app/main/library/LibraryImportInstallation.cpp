/*
 * Connects the two library importers to the rest of the application. installLibraryImports() sends
 * their signals to the views, the keyword index and the operation log; the two wire functions
 * supply what each import calls on while it runs: cache file lookup, the busy check for other
 * writers, the shared writer admission and the steps after an import. Most objects are captured as
 * guarded pointers or looked up at each call, because a run can last longer than they do, and the
 * callbacks then fall back to an empty result or do nothing.
 */
#include "app/main/library/LibraryImportInstallation.h"

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "app/applephotos/ApplePhotosImportCommands.h"
#include "app/browse/view/BrowseView.h"
#include "app/folders/access/FolderAccessGrant.h"
#include "app/folders/access/FolderAccessRequest.h"
#include "app/folders/access/GrantRegistry.h"
#include "app/folders/access/RequiredGrantPrompts.h"
#include "app/folders/actions/RemovedRecordCacheHygiene.h"
#include "app/folders/sync/FolderSyncService.h"
#include "app/gallery/common/EditorSaveDestinationCoordinator.h"
#include "app/gallery/tab/PhotosView.h"
#include "app/lightroom/LightroomImportCommand.h"
#include "app/main/library/FolderSyncInstallation.h"
#include "app/main/library/SourcesSidebarInstallation.h"
#include "app/main/photos/DeferredWriterAdmission.h"
#include "app/main/photos/PhotoAccessFolders.h"
#include "app/negatives/NegativeKeywordIndex.h"
#include "app/operationlog/records/ImportInterruptionNotice.h"
#include "app/operationlog/records/NewJobAdmission.h"
#include "app/operationlog/records/OperationLogNotifier.h"
#include "app/operationlog/records/OperationLogRecorder.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "app/thumbnails/builder/PhotosThumbnailBuilder.h"
#include "app/thumbnails/cache/ThumbnailCacheBuilder.h"

namespace ovelmere {
namespace {

// A library import's start deferred behind an editor save waits for the shared coordinator's
// admission: editor saves, a backup or restore, the other writers and any other holder of the
// admission. Orchestrated by Scan Everything, which the writers' busy check counts, it waits
// only for the coordinator's own holders. A start that is withdrawn stops waiting, holding nothing.
void shareWriterAdmission(PollingWriterAdmission& admission,
                          std::function<EditorSaveDestinationCoordinator*()> editorSaves,
                          std::function<bool()> orchestrated)
{
    // Two callbacks form a pair: the first waits for the admission, the second gives it back under
    // the owner's id. Both look the coordinator up anew, so it may be created after this wiring,
    // but editorSaves itself must be set, as it is called untested.
    admission.setShared(
        [editorSaves, orchestrated](std::function<bool()> cancelled) {
            QPointer<EditorSaveDestinationCoordinator> saves(editorSaves());
            // Asked as each wait begins, so the same importer can wait one way on its own and the
            // other way inside Scan Everything.
            if (orchestrated())
                return deferredWriterAdmission(saves, [] { return true; }, std::move(cancelled));
            return cancellableDeferredWriterAdmission(saves, std::move(cancelled));
        },
        [editorSaves](QUuid owner) {
            // If the coordinator is gone there is nothing left to release.
            if (EditorSaveDestinationCoordinator* saves = editorSaves())
                saves->releaseDeferredWriterAdmission({owner});
        });
}

QCoro::Task<void> removeCachedThumbnailsOf(std::vector<std::string> paths)
{
    // The paths are original photo paths; the lambda turns each into its cache file. They are held
    // by value because the caller's list may be gone before the removal ends.
    co_await RemovedRecordCacheHygiene::removeCachedThumbnails(
        std::move(paths), [](const std::string& path) { return ThumbnailCacheBuilder::cacheURL(path); });
}

// Gives a task that is finished from the start, for the case where there is no admission object to
// wait for.
QCoro::Task<void> admittedAtOnce()
{
    co_return;
}

// The observers of a run that changed the catalogue and of a library import that ended.
template <class Importer>
void followImporter(const LibraryImportParts& parts, Importer* importer, void (Importer::*catalogueChanged)(),
                    void (Importer::*importEnded)())
{
    // The signals arrive as member pointers because the two coordinators are different classes.
    // Each receiver is the connection's context, so Qt drops the connection when either end is
    // destroyed. A catalogue change reaches the three views, while the end of an import reaches
    // the gallery and the keyword index.
    QObject::connect(importer, catalogueChanged, &parts.photos, &PhotosView::catalogueDidChange);
    QObject::connect(importer, catalogueChanged, &parts.browse, &BrowseView::catalogueDidChange);
    QObject::connect(importer, catalogueChanged, &parts.sidebar, &SourcesSidebarInstallation::catalogueDidChange);
    QObject::connect(importer, importEnded, &parts.photos, &PhotosView::lightroomImportDidComplete);
    QObject::connect(importer, importEnded, &parts.negativeKeywords, &negatives::NegativeKeywordIndex::scheduleRefresh);
}

// Asks for access to a folder in the caller's words; the answer is not needed.
QCoro::Task<void> askForFolderAccess(QPointer<FolderAccessGrant> access, QPointer<QWidget> over,
                                     std::filesystem::path folder, std::string message)
{
    auto asking = promptForAccess(access, folder.string(), QString::fromStdString(message), over);
    co_await std::move(asking);
}


// What the catalog import's finish and thumbnail hand-off need of the application.
LightroomPostImportServices lightroomPostImportServices(FolderAccessGrant* access, PhotosThumbnailBuilder* builder,
                                                        OperationLogRecorder* log, FolderSyncService* folderSync,
                                                        ImportInterruptionNotice* notice)
{
    // Access and builder can disappear while an import is finishing, so each callback tests them.
    // The log is kept as a plain pointer and used untested; it has to outlive these services.
    QPointer<FolderAccessGrant> grants(access);
    QPointer<PhotosThumbnailBuilder> thumbnails(builder);
    return {
        .getImagesForIds = [](std::vector<int64_t> ids) { return coreapi::getImagesForIds(std::move(ids)); },
        .removeImagesByIds = [](std::vector<int64_t> ids) { return coreapi::removeImagesByIds(std::move(ids)); },
        .filterUncataloguedPaths = [](std::vector<std::string> paths) {
            return coreapi::filterUncataloguedPaths(std::move(paths));
        },
        .isCovered = [grants](const std::string& path) {
            // Without an access object no path counts as covered.
            return grants && GrantRegistry::isCovered(path, grants->activatedRoots());
        },
        .requestAccessOrRemoval = [grants](std::vector<std::string> paths) {
            // Nobody can be asked without an access object, so the answer is an empty list.
            if (!grants)
                return std::vector<std::string>{};
            RequiredGrantPrompts prompts(*grants, &accessFoldersOf);
            return prompts.promptForUnreadablePhotos(paths);
        },
        .removeCachedThumbnails = &removeCachedThumbnailsOf,
        .appendEvents = [log](std::optional<int64_t> runId, std::vector<OperationLogEvent> events) {
            return log->appendOperationLogEvents(runId, std::move(events));
        },
        .prepareImportedScope = [thumbnails](int64_t count) {
            // The returned id ties the following calls together: progress and the final hand-over
            // name the scope opened here. Without a builder the id is null, the scope is reported
            // as not live, and the later calls do nothing.
            return thumbnails ? thumbnails->beginPreparedScope(count) : QUuid();
        },
        .isImportedScopeLive = [thumbnails](const QUuid& scope) {
            return thumbnails && thumbnails->isPreparedScopeLive(scope);
        },
        .reportImportedScopeProgress = [thumbnails](const QUuid& scope, int64_t completed) {
            if (thumbnails)
                thumbnails->notePreparedScopeProgress(scope, completed);
        },
        .handOverImportedRecords = [thumbnails](std::vector<coreapi::ImageRecord> records, const QUuid& scope) {
            if (thumbnails)
                thumbnails->finishPreparedScope(scope, std::move(records));
        },
        .failImportedRecordResolution = [thumbnails](std::string message) {
            if (thumbnails)
                thumbnails->failImportedRecordResolution(std::move(message));
        },
        .recordFolderTimes = [record = recordThroughFolderSync(folderSync)](std::set<std::string> directories) {
            // The second argument is the map of empty folders; this import passes none.
            return record(std::move(directories), {});
        },
        .clearInterruptionNotice = [notice = QPointer(notice)](const std::string& kindToken) {
            // Only a notice of the finished import's own kind is cleared: when a photo-library
            // notice is pending, the end of a catalog import leaves it alone.
            if (!notice || !notice->pending() || notice->pending()->kindToken != kindToken)
                return;
            // Emptied before saving, so that the saved state loses the notice too and it does not
            // return at the next launch.
            notice->setPending(std::nullopt);
            notice->savePending();
        },
    };
}


}  // namespace

// The parts are read only during this call, but the objects they refer to stay connected
// afterwards. Both coordinators must already exist. Calling it twice would double every connection
// and so every refresh.
void installLibraryImports(const LibraryImportParts& parts)
{
    followImporter(parts, &parts.lightroom.coordinator(), &LightroomImportCoordinator::catalogueDidChange,
                   &LightroomImportCoordinator::lightroomImportDidComplete);
    ApplePhotosImportCoordinator* applePhotos = &parts.applePhotos.coordinator();
    followImporter(parts, applePhotos, &ApplePhotosImportCoordinator::catalogueDidChange,
                   &ApplePhotosImportCoordinator::libraryImportDidComplete);
    // The photo library's run writes its operation-log records itself, past the recorder.
    QObject::connect(applePhotos, &ApplePhotosImportCoordinator::operationLogDidChange, &parts.operationLog.notifier(),
                     &OperationLogNotifier::postDidChange);
    // A cancelled wait returns at once, admitted or not.
    const auto waitForNewJobs = [admission = QPointer(&parts.operationLog.admission())](
                                    std::shared_ptr<AdmissionCancellationToken> cancellation) -> QCoro::Task<void> {
        // The lambda is a plain function that returns a task, not a coroutine, so its capture is
        // read only during the call and need not survive the wait. Without an admission object the
        // job starts at once.
        return admission ? admission->waitForAdmission(std::move(cancellation)) : admittedAtOnce();
    };
    parts.applePhotos.setNewJobAdmission(waitForNewJobs);
    parts.applePhotos.setRemoveCachedThumbnails([](std::vector<std::string> paths) {
        // The task is dropped on purpose of the void callback: a QCoro task starts when called and
        // runs on without its handle, so the importer does not wait for the deletion. The catalog
        // import is given the function itself and receives the task.
        removeCachedThumbnailsOf(std::move(paths));
    });
}

void wireLightroomImport(LightroomImportCommand& command, LightroomImportNeeds needs)
{
    command.setThumbnailFileFor([](const std::string& path) { return ThumbnailCacheBuilder::cacheURL(path); });
    // Evaluated at each check; while there is no coordinator, no other writer counts as busy.
    command.setOtherWritersBusy([editorSaves = needs.editorSaves] {
        EditorSaveDestinationCoordinator* saves = editorSaves();
        return saves && saves->hasCatalogueMutationInProgress();
    });
    shareWriterAdmission(command.writerAdmission(), needs.editorSaves,
                         [coordinator = QPointer(&command.coordinator())] { return coordinator && coordinator->isOrchestrated(); });
    command.setFolderAccessRequest([access = QPointer(needs.folderAccess), window = needs.window](
                                       std::filesystem::path folder, std::string message) {
        // The window is looked up for each request and guarded from then on, as it may close while
        // the question is open. The callback must be set.
        return askForFolderAccess(access, QPointer<QWidget>(window()), std::move(folder), std::move(message));
    });
    // The finish steps go to the coordinator, not the command, since it is the coordinator that
    // runs the import.
    command.coordinator().setPostImportServices(lightroomPostImportServices(
        needs.folderAccess, needs.thumbnails, needs.operationLog, needs.folderSync, needs.notice));
}

void wireApplePhotosImport(ApplePhotosImportCommands& commands, ApplePhotosImportNeeds needs)
{
    commands.setThumbnailFileFor([](const std::string& path) { return ThumbnailCacheBuilder::cacheURL(path); });
    // As with the catalog import, folder times go through the sweep with an empty map of empty
    // folders.
    commands.coordinator().setFolderTimeRecorder(
        [record = recordThroughFolderSync(needs.folderSync)](std::set<std::string> folders) {
            return record(std::move(folders), {});
        });
    PhotosThumbnailBuilder* builder = &needs.thumbnails;
    // The builder is also the connection's context, so the lambda's plain pointer is not used
    // after the builder is destroyed. The expected count is optional and is passed on unchanged,
    // even when absent.
    QObject::connect(&commands.coordinator(), &ApplePhotosImportCoordinator::importedImagesReady, builder,
                     [builder](std::vector<int64_t> ids, std::optional<uint32_t> expectedCount) {
                         builder->startInsertedImages(std::move(ids), expectedCount);
                     });
    commands.setOtherWritersBusy([editorSaves = needs.editorSaves] {
        EditorSaveDestinationCoordinator* saves = editorSaves();
        return saves && saves->hasCatalogueMutationInProgress();
    });
    // The guarded coordinator makes the orchestrated test false once the importer is gone, which
    // selects the ordinary cancellable wait.
    shareWriterAdmission(commands.writerAdmission(), needs.editorSaves,
                         [coordinator = QPointer(&commands.coordinator())] { return coordinator && coordinator->isOrchestrated(); });
}

}  // namespace ovelmere
