#pragma once

#include <functional>

#include <QPointer>

#include "app/infrastructure/queues/WriterActivity.h"

namespace ovelmere {

namespace platform {
class Preferences;
}
class BrowseView;
class CatalogueBindingRegistry;
class EditorSaveDestinationCoordinator;
class FileImportCommands;
class FolderAccessGrant;
class FolderSyncService;
class PhotosThumbnailBuilder;
class PhotosView;
class ScanCatalogueBinding;
class ThumbnailCatalogue;
class WholeMachineDrivesCoordinator;

// What a File Import pass ends with: the gallery reloads, the thumbnail builder makes the
// thumbnails of what it added, and Scan Everything's additions end the same way. A folder sync
// that wrote rows without naming them owes a whole-library pass: the library is read, the
// folders its photos need are asked for, then the pass starts.
struct FileImportCompletionParts {
    FileImportCommands* imports = nullptr;
    WholeMachineDrivesCoordinator* drives = nullptr;
    PhotosView* photos = nullptr;
    BrowseView* browse = nullptr;
    PhotosThumbnailBuilder* builder = nullptr;
    ThumbnailCatalogue* catalogue = nullptr;
    platform::Preferences* preferences = nullptr;
    std::function<FolderAccessGrant*()> folderAccess{};  // made after these connections
};

void wireFileImportCompletions(FileImportCompletionParts parts);

// How File Import jobs reach folders and the library: the saved-work binding, the granted
// folders, the folders chosen in File > Import, the bookmarks of items kept apart, the reason
// File > Import waits, the other catalogue writers carried-on jobs wait for, and access that
// comes back.
struct FileImportAccessParts {
    FileImportCommands* imports = nullptr;
    FolderAccessGrant* folderAccess = nullptr;
    ScanCatalogueBinding* binding = nullptr;
    std::function<WriterActivity()> writerActivity{};
};

void wireFileImportAccess(FileImportAccessParts parts);

// What File Import's passes write goes through Folder Sync's sweep (their first comparisons and
// the folders they finished), and every pass waits while an editor save or another writer
// mutates the catalogue (`editorSaves` answers when a pass starts). Call before the jobs are
// installed.
void wireFileImportWriters(FileImportCommands& imports, FolderSyncService* folderSync,
                           std::function<QPointer<EditorSaveDestinationCoordinator>()> editorSaves);

// File Import's saved jobs over the catalogue's bindings, refused while a backup or restore runs;
// each attempt is admitted through a reservation of the saved-work binding.
void installFileImportJobs(FileImportCommands& imports, const CatalogueBindingRegistry& registry,
                           std::function<bool()> backupOrRestoreRunning, ScanCatalogueBinding* savedScanBinding);

}  // namespace ovelmere
