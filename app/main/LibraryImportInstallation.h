#pragma once

namespace ovelmere {

namespace negatives {
class NegativeKeywordIndex;
}
class ApplePhotosImportCommands;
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

}  // namespace ovelmere
