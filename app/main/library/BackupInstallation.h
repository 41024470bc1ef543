#pragma once

#include <functional>

#include <QObject>

#include "app/collections/CatalogueCurationLease.h"
#include "app/infrastructure/queues/WriterActivity.h"

class QWidget;

namespace ovelmere {

namespace platform {
class Preferences;
}
class BackupApplication;
class FolderAccessGrant;
class OperationLogRecorder;
class PhotosThumbnailBuilder;
class PhotosView;
class QuitGuard;
class ScanCatalogueBinding;
class SearchIndexInstallation;
class SimilarStackFileTypeSplitter;
class ThumbnailCatalogue;

struct BackupInstallationContext {
    platform::Preferences& preferences;
    OperationLogRecorder& operationLog;
    QuitGuard& quitGuard;
    ScanCatalogueBinding& binding;
    ThumbnailCatalogue& catalogue;
    PhotosThumbnailBuilder& thumbnails;
    PhotosView& photos;
    FolderAccessGrant* folderAccess = nullptr;
    std::function<QWidget*()> window{};
    std::function<WriterActivity()> writerActivity{};
    // Made after the backup: asked when a restore needs them.
    std::function<SimilarStackFileTypeSplitter*()> stackSplitter{};
    std::function<SearchIndexInstallation*()> search{};
    // Clears the interrupted-import notice, held and saved; true when none is pending afterwards.
    std::function<bool()> clearImportInterruptionNotice{};
    std::function<void()> endApplication{};
    // The sources sidebar, made after the backup, hears of an additive restore's rows too.
    std::function<void()> sourcesDidChange{};
};

// Backup, restore and reset for the application: a restored library reloads the gallery, gets
// its thumbnails, folder grants, stack split and search index back, and the search index hears
// of every backup and restore.
BackupApplication* installBackup(BackupInstallationContext context, QObject* parent);

// Whether a backup or restore runs now; false before the backup exists.
bool backupOrRestoreRunning(const BackupApplication* backup);

// What the curation lease reads of the backup; idle before the backup exists.
CatalogueCurationLease::BackupRestoreState backupRestoreState(const BackupApplication* backup);

}  // namespace ovelmere
