#include "app/main/library/FileImportInstallation.h"

#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QPointer>

#include "app/browse/view/BrowseView.h"
#include "app/fileimport/commands/FileImportCommands.h"
#include "app/fileimport/unfinished/UnfinishedJobs.h"
#include "app/folders/access/FolderAccessGrant.h"
#include "app/folders/access/FolderAccessRequest.h"
#include "app/folders/access/GrantRegistry.h"
#include "app/folders/access/RequiredGrantPrompts.h"
#include "app/folders/sync/FolderSyncImportComparisons.h"
#include "app/folders/sync/FolderSyncService.h"
#include "app/gallery/tab/PhotosView.h"
#include "app/infrastructure/queues/WriterBusyRules.h"
#include "app/main/library/FolderSyncInstallation.h"
#include "app/main/library/ScanEverythingInstallation.h"
#include "app/main/passes/OwedThumbnailReport.h"
#include "app/main/passes/SavedScanFollowUpInstallation.h"
#include "app/main/photos/DeferredWriterAdmission.h"
#include "app/main/photos/PhotoAccessFolders.h"
#include "app/savedscan/ScanCatalogueBinding.h"
#include "app/scan/service/ScanCompletionInfo.h"
#include "app/scan/service/ScanService.h"
#include "app/thumbnails/builder/PhotosThumbnailBuilder.h"
#include "app/wholemachine/coordinator/WholeMachineDrivesCoordinator.h"
#include "app/wholemachine/ingest/WholeMachineGeneralIngest.h"

namespace ovelmere {

void wireFileImportCompletions(FileImportCompletionParts parts)
{
    FileImportCommands* imports = parts.imports;
    ScanService* scan = &imports->scan();
    // Scan Everything's additions reload the views that show the library.
    QObject::connect(&parts.drives->generalIngest(), &WholeMachineGeneralIngest::scanDidComplete, scan,
                     [scan] { scan->postScanCompletion({}); });
    // Every pass of the scan service ends with the gallery showing what it added ...
    QObject::connect(imports, &FileImportCommands::scanDidComplete, parts.photos, &PhotosView::catalogueDidChange);
    // The Browse tab returns to its first page.
    if (parts.browse)
        QObject::connect(imports, &FileImportCommands::scanDidComplete, parts.browse, &BrowseView::scanDidComplete);
    // ... and with thumbnails built for the photos it added.
    QObject::connect(scan, &ScanService::scanCompletionPosted, parts.builder,
                     [drives = QPointer(parts.drives), builder = parts.builder, catalogue = parts.catalogue,
                      preferences = parts.preferences, folderAccess = parts.folderAccess](const QVariantMap& userInfo) {
                         // A tracked job's completion is settled by the builder even while Scan
                         // Everything runs.
                         if (builder->handleScanDidComplete(QStringLiteral("scanDidComplete"), userInfo))
                             return;
                         if (wholeMachineJobRunning(drives) || !scanCompletionWroteFolderSyncRows(userInfo))
                             return;
                         const QPointer<FolderAccessGrant> access(folderAccess ? folderAccess() : nullptr);
                         // Not awaited: the pass reads the library in its own task.
                         runOwedThumbnailPass(builder, catalogue, preferences, "scan completion",
                                              [access](std::vector<std::string> photos) {
                                                  if (access)
                                                      RequiredGrantPrompts(*access, &accessFoldersOf)
                                                          .promptForMissingAccess(photos);
                                              });
                     });
}

void wireFileImportAccess(FileImportAccessParts parts)
{
    FileImportCommands* imports = parts.imports;
    UnfinishedJobs* jobs = imports->jobs();
    const QPointer<FolderAccessGrant> access(parts.folderAccess);
    // An additive restore gives the open catalogue a new identity: its saved imports are read again.
    QObject::connect(parts.binding, &ScanCatalogueBinding::changed, jobs, &UnfinishedJobs::catalogueBindingChanged);
    // Picks outside the granted folders are opened again before their thumbnails are made.
    jobs->installGrantedFolders([access] {
        return access ? access->registry().activeFolderGrants() : std::set<std::string>{};
    });
    // A folder chosen in File > Import is a granted folder from then on.
    QObject::connect(imports, &FileImportCommands::foldersChosen, parts.folderAccess,
                     [access](const std::vector<std::string>& folders) { grantChosenFolders(access, folders); });
    // Items chosen in File > Import that the job could not take are imported on their own once
    // their bookmarks are kept with the granted folders.
    imports->setKeepAccessApart([access](const BookmarkDictionary& adding, const std::map<std::string, bool>& minted) {
        if (!access)
            return false;
        if (const std::optional<std::string> failure = access->stores().updateStoredBookmarks(adding, {})) {
            std::printf("Failed to save security-scoped bookmarks dictionary: %s\n", failure->c_str());
            return false;
        }
        for (const auto& [path, isFolder] : minted)
            if (isFolder)
                access->registerActivatedRoot(path.size() >= 2 && path.ends_with('/') ? path.substr(0, path.size() - 1)
                                                                                     : path);
        return true;
    });
    imports->setWaitingReason([activity = parts.writerActivity] { return catalogueWriterBusyReason(activity()); });
    // Carried-on jobs wait for every other catalogue writer, as File > Import does; their own
    // reservation never counts against them.
    jobs->install([activity = parts.writerActivity](const std::optional<FileImportReservation>& own) {
        return catalogueWriterBusyReason(activity(), own ? std::optional(own->token) : std::nullopt).has_value();
    });
    // Items waiting for a folder or volume are checked again when access to it is granted.
    QObject::connect(parts.folderAccess, &FolderAccessGrant::importVolumeMounted, jobs,
                     [jobs](const std::string& root, int64_t generation) {
                         jobs->noteAccessReturned(root, uint64_t(generation));
                     });
}

void wireFileImportWriters(FileImportCommands& imports, FolderSyncService* folderSync,
                           std::function<QPointer<EditorSaveDestinationCoordinator>()> editorSaves)
{
    // Imports record their first comparisons and the folders they finished through the sweep.
    imports.setFirstComparisons([service = QPointer(folderSync)](ScanService&) {
        return std::make_unique<FolderSyncImportComparisons>(service);
    });
    imports.setRecordDirectories(recordThroughFolderSync(folderSync));
    // Every import pass waits while an editor save or another writer mutates the catalogue.
    imports.setWriterAdmission(importWriterAdmission(std::move(editorSaves)));
}

void installFileImportJobs(FileImportCommands& imports, const CatalogueBindingRegistry& registry,
                           std::function<bool()> backupOrRestoreRunning, ScanCatalogueBinding* savedScanBinding)
{
    imports.installJobs(
        registry,
        std::move(backupOrRestoreRunning),
        {.admit = [binding = QPointer(savedScanBinding)](ScanCatalogueBindingValue value)
             -> QCoro::Task<std::optional<QUuid>> {
             auto reserving = reserveBinding(binding, std::move(value));
             co_return (co_await std::move(reserving)).first;
         },
         .release = [binding = QPointer(savedScanBinding)](QUuid id) {
             if (binding)
                 binding->release(id);
         }});
}

}  // namespace ovelmere
