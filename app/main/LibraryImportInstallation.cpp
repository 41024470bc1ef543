/*
 * Connects two importers to the views, the keyword index and the operation log, and gives the
 * photo-library importer two hooks, one to wait on before a run and one to clear cached
 * thumbnails. Installing only sets up connections and hooks; the work happens later, when an
 * importer emits a signal or calls a hook.
 */
#include "app/main/LibraryImportInstallation.h"

#include <string>
#include <vector>

#include "app/applephotos/ApplePhotosImportCommands.h"
#include "app/browse/BrowseView.h"
#include "app/folders/RemovedRecordCacheHygiene.h"
#include "app/gallery/PhotosView.h"
#include "app/lightroom/LightroomImportCommand.h"
#include "app/main/SourcesSidebarInstallation.h"
#include "app/negatives/NegativeKeywordIndex.h"
#include "app/operationlog/NewJobAdmission.h"
#include "app/operationlog/OperationLogNotifier.h"
#include "app/operationlog/OperationLogRecorder.h"
#include "app/thumbnails/ThumbnailCacheBuilder.h"

namespace ovelmere {
namespace {

// The list is taken by value so that the coroutine owns it across its suspension; a reference
// could dangle once the caller has returned.
QCoro::Task<void> removeCachedThumbnailsOf(std::vector<std::string> paths)
{
    co_await RemovedRecordCacheHygiene::removeCachedThumbnails(
        std::move(paths), [](const std::string& path) { return ThumbnailCacheBuilder::cacheURL(path); });
}

// A task that is finished as soon as it starts, for the case where there is no admission to wait
// for.
QCoro::Task<void> admittedAtOnce()
{
    co_return;
}

// The observers of a run that changed the catalogue and of a library import that ended.
template <class Importer>
void followImporter(const LibraryImportParts& parts, Importer* importer, void (Importer::*catalogueChanged)(),
                    void (Importer::*importEnded)())
{
    // The signals come in as member pointers because the two importers are unrelated types here.
    // Each connection ends when its sender or receiver is destroyed.
    QObject::connect(importer, catalogueChanged, &parts.photos, &PhotosView::catalogueDidChange);
    QObject::connect(importer, catalogueChanged, &parts.browse, &BrowseView::catalogueDidChange);
    QObject::connect(importer, catalogueChanged, &parts.sidebar, &SourcesSidebarInstallation::catalogueDidChange);
    QObject::connect(importer, importEnded, &parts.photos, &PhotosView::lightroomImportDidComplete);
    QObject::connect(importer, importEnded, &parts.negativeKeywords, &negatives::NegativeKeywordIndex::scheduleRefresh);
}

}  // namespace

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
    parts.applePhotos.setNewJobAdmission(
        [admission = QPointer(&parts.operationLog.admission())]() -> QCoro::Task<void> {
            // The QPointer is checked at each call, so a run that starts after the admission
            // object is gone goes ahead at once.
            return admission ? admission->waitForAdmission(nullptr) : admittedAtOnce();
        });
    parts.applePhotos.setRemoveCachedThumbnails([](std::vector<std::string> paths) {
        // The returned task is dropped on purpose of the hook's void form: a QCoro task starts at
        // once and runs on without being awaited, so the importer does not wait for the deletions.
        removeCachedThumbnailsOf(std::move(paths));
    });
}

}  // namespace ovelmere
