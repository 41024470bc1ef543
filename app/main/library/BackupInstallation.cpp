/*
 * Builds the backup service out of the application's parts and hands it callbacks for what a
 * restore must bring up to date. The callbacks run later than the installation, so parts that may
 * come or go are looked up or checked at each call, while the catalogue, gallery, thumbnail
 * builder and preferences are held as plain pointers and must outlive them. Two small coroutines
 * do the waiting work: one reads the library's records, the other activates stored folder grants.
 * The state queries at the end accept a null backup, so callers can ask before it is installed.
 */
#include "app/main/library/BackupInstallation.h"

#include <QPointer>

#include "app/backup/BackupApplication.h"
#include "app/folders/access/FolderAccessGrant.h"
#include "app/folders/access/RequiredGrantPrompts.h"
#include "app/gallery/commands/SimilarStackFileTypeSplitter.h"
#include "app/gallery/tab/PhotosView.h"
#include "app/main/passes/OwedThumbnailReport.h"
#include "app/main/passes/SearchIndexInstallation.h"
#include "app/main/photos/PhotoAccessFolders.h"
#include "app/operationlog/records/OperationLogRecorder.h"
#include "app/search/ImageVectorStaleCoalescer.h"
#include "app/search/SearchIndexBuilder.h"
#include "app/thumbnails/builder/PhotosThumbnailBuilder.h"
#include "app/thumbnails/cache/ThumbnailRecordInventory.h"

namespace ovelmere {
namespace {

// Failure travels in the returned value: a null catalogue gives a reading with a message and no
// records, and the inventory's own failure text is passed on beside its records. A caller has to
// look at the failure before it trusts an empty list.
QCoro::Task<LibraryRecordsReading> readWholeLibrary(ThumbnailCatalogue* catalogue)
{
    if (!catalogue)
        co_return LibraryRecordsReading{.failure = "The catalogue is not open."};
    ThumbnailRecordInventory inventory = co_await loadWholeLibraryRecords(*catalogue);
    co_return LibraryRecordsReading{.failure = std::move(inventory.failure), .records = std::move(inventory.records)};
}

// After an additive restore added folder grants to the store: a launch pass, so that a grant
// that fails here counts its strike and is set aside as at launch.
QCoro::Task<void> activateStoredGrants(QPointer<FolderAccessGrant> access)
{
    // The guarded pointer is a by-value parameter, so it lives in the coroutine's own frame and
    // not in the callback that started it. When the grants object is already gone, the task
    // finishes without doing anything.
    if (!access)
        co_return;
    auto activating = access->restoreStoredGrants(ReactivationScope::launch());
    co_await activating;
}

}  // namespace

BackupApplication* installBackup(BackupInstallationContext context, QObject* parent)
{
    // These are the addresses of the caller's objects behind the context's references, not of the
    // context itself. The context is a by-value parameter that ends with this call, so a callback
    // must not capture it by reference.
    PhotosView* photos = &context.photos;
    PhotosThumbnailBuilder* thumbnails = &context.thumbnails;
    platform::Preferences* preferences = &context.preferences;
    const auto stackSplitter = context.stackSplitter;
    const auto search = context.search;
    auto* backup = new BackupApplication(
        context.preferences,
        {.window = context.window,
         .quitGuard = &context.quitGuard,
         .binding = &context.binding,
         .admission = &context.operationLog.admission(),
         .operationLog = &context.operationLog,
         .writerActivity = context.writerActivity,
         .catalogueDidChange = [photos, sources = context.sourcesDidChange] {
             // The gallery is told first, then the optional sources listener, which may be left
             // empty.
             photos->catalogueDidChange();
             if (sources)
                 sources();
         },
         .loadWholeLibraryRecords = [catalogue = &context.catalogue] { return readWholeLibrary(catalogue); },
         .reportOwedThumbnails = [thumbnails, preferences](std::string route, std::string detail) {
             reportOwedThumbnailPass(*thumbnails, *preferences, route, detail, false);
         },
         .promptForMissingAccess =
             [access = QPointer(context.folderAccess)](const std::vector<std::string>& photos) {
                 if (access)
                     RequiredGrantPrompts(*access, &accessFoldersOf).promptForMissingAccess(photos);
             },
         // The records are the whole library already: not read again.
         .startThumbnailBuild =
             [thumbnails](std::vector<coreapi::ImageRecord> records, std::function<void()> completion) {
                 thumbnails->start(std::move(records), true, false, std::move(completion), false, std::nullopt, 200,
                                   PhotosThumbnailBuilder::kWriterAdmissionWait);
             },
         .startStackSplit = [stackSplitter] {
             // Asked at each call, since the splitter may not exist when the callback is made; a
             // null answer skips the split.
             if (SimilarStackFileTypeSplitter* splitter = stackSplitter())
                 splitter->start();
         },
         .drainStaleVectorMarks = [] { return search::ImageVectorStaleCoalescer::shared().drain(true); },
         .startSearchIndex = [search] {
             if (SearchIndexInstallation* installation = search())
                 installation->builder().start(false);
         },
         .searchIndexPausedByUser = [search] {
             // With no search installation the answer is false, so a missing index counts as not
             // paused.
             SearchIndexInstallation* installation = search();
             return installation && installation->builder().pausedByUserThisSession();
         },
         .mergeRestoredBookmarks = [access = QPointer(context.folderAccess)](const BookmarkDictionary& restored)
             -> int64_t { return access ? access->stores().mergeRestoredBookmarks(restored) : 0; },
         .restoreFolderGrants = [access = QPointer(context.folderAccess)] { return activateStoredGrants(access); },
         .clearImportInterruptionNotice = context.clearImportInterruptionNotice,
         .endApplication = context.endApplication},
        parent);
    // The search callback is already called here, so it must be set, though it may answer null; in
    // that case nothing is linked at this point.
    if (SearchIndexInstallation* installation = search())
        installation->followBackup(backup->service());
    return backup;
}

bool backupOrRestoreRunning(const BackupApplication* backup)
{
    return backup && (backup->service().isBackingUp() || backup->service().isRestoring());
}

CatalogueCurationLease::BackupRestoreState backupRestoreState(const BackupApplication* backup)
{
    // A missing backup yields a value-initialised state, so the lease needs no null check of its
    // own.
    if (!backup)
        return {};
    return {.isBackingUp = backup->service().isBackingUp(),
            .isRestoring = backup->service().isRestoring(),
            .busyEpoch = backup->service().busyEpoch()};
}

}  // namespace ovelmere
