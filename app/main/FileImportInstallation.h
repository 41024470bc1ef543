#pragma once

#include <functional>

#include "app/infrastructure/WriterActivity.h"

namespace ovelmere {

class FileImportCommands;
class FolderAccessGrant;
class PhotosThumbnailBuilder;
class PhotosView;
class ScanCatalogueBinding;
class WholeMachineDrivesCoordinator;

// What a File Import pass ends with: the gallery reloads, the thumbnail builder makes the
// thumbnails of what it added (a folder sync that wrote rows without naming them owes a
// whole-library pass), and Scan Everything's additions end the same way.
struct FileImportCompletionParts {
    FileImportCommands* imports = nullptr;
    WholeMachineDrivesCoordinator* drives = nullptr;
    PhotosView* photos = nullptr;
    PhotosThumbnailBuilder* builder = nullptr;
};

void wireFileImportCompletions(FileImportCompletionParts parts);

// How File Import jobs reach folders and the library: the saved-work binding, the granted
// folders, the folders chosen in File > Import, the bookmarks of items kept apart, the reason
// File > Import waits, and access that comes back.
struct FileImportAccessParts {
    FileImportCommands* imports = nullptr;
    FolderAccessGrant* folderAccess = nullptr;
    ScanCatalogueBinding* binding = nullptr;
    std::function<WriterActivity()> writerActivity{};
};

void wireFileImportAccess(FileImportAccessParts parts);

}  // namespace ovelmere
