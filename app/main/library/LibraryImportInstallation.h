#pragma once

#include <functional>

class QWidget;

namespace ovelmere {

namespace negatives {
class NegativeKeywordIndex;
}
class ApplePhotosImportCommands;
class EditorSaveDestinationCoordinator;
class FolderAccessGrant;
class FolderSyncService;
class ImportInterruptionNotice;
class PhotosThumbnailBuilder;
class BrowseView;
class LightroomImportCommand;
class OperationLogRecorder;
class PhotosView;
class SourcesSidebarInstallation;

// What follows the catalog and photo-library imports' runs: the gallery, Browse and the sources
// tree show what a run changed; the gallery and the film-negative keyword index hear that a
// library import ended (both importers announce it alike); the Logging window hears of the
// photo library's run records; its runs wait for new-job admission, and the cached thumbnails
// of the shared-album records it removes are deleted.
struct LibraryImportParts {
    LightroomImportCommand& lightroom;
    ApplePhotosImportCommands& applePhotos;
    PhotosView& photos;
    BrowseView& browse;
    SourcesSidebarInstallation& sidebar;
    negatives::NegativeKeywordIndex& negativeKeywords;
    OperationLogRecorder& operationLog;
};

void installLibraryImports(const LibraryImportParts& parts);

// What the catalog import needs of the application: its finish checks access to the imported
// photos (asking for it or removing them), removes the cached thumbnails of what it removed,
// records in the operation log, hands the imported records to the thumbnail builder, records
// its folders' sync times and clears its interruption notice; it waits for editor saves, and
// asks for folder access in its own words.
struct LightroomImportNeeds {
    FolderAccessGrant* folderAccess = nullptr;
    PhotosThumbnailBuilder* thumbnails = nullptr;
    OperationLogRecorder* operationLog = nullptr;
    FolderSyncService* folderSync = nullptr;
    ImportInterruptionNotice* notice = nullptr;
    std::function<EditorSaveDestinationCoordinator*()> editorSaves{};
    std::function<QWidget*()> window{};
};
void wireLightroomImport(LightroomImportCommand& command, LightroomImportNeeds needs);

// The photo-library import's folders get their sync times and its photos their thumbnails; it
// waits for editor saves.
struct ApplePhotosImportNeeds {
    FolderSyncService* folderSync = nullptr;
    PhotosThumbnailBuilder& thumbnails;
    std::function<EditorSaveDestinationCoordinator*()> editorSaves{};
};
void wireApplePhotosImport(ApplePhotosImportCommands& commands, ApplePhotosImportNeeds needs);

}  // namespace ovelmere
