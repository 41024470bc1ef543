#pragma once

#include <functional>

#include <QObject>

namespace ovelmere {

namespace platform {
class Preferences;
}
class ApplePhotosImportCommands;
class BackupApplication;
class BrowseView;
class CatalogueCurationLease;
class CopyDestinationBookmarkStore;
class ExportServices;
class FileImportCommands;
class LightroomImportCommand;
class MaterializeService;
class PhotosThumbnailBuilder;
class PhotosView;
class SettingsWindowController;
class SourceLocationsView;
class ThumbnailCatalogue;
class ThumbnailOperationLog;

// What the settings window's tabs show, and what changes the catalogue under a running
// thumbnail-cache prune.
struct SettingsWindowNeeds {
    platform::Preferences& preferences;
    FileImportCommands& imports;
    ExportServices& exports;
    CopyDestinationBookmarkStore& copyDestinations;
    BackupApplication& backup;
    CatalogueCurationLease& curation;
    ThumbnailCatalogue* thumbnailCatalogue = nullptr;
    ThumbnailOperationLog* thumbnailOperationLog = nullptr;
    // True while a backup or restore runs or another catalogue writer is busy.
    std::function<bool()> writersBusy{};
    PhotosThumbnailBuilder& thumbnails;
    MaterializeService& materialize;
    SourceLocationsView& sidebar;
    ApplePhotosImportCommands& applePhotos;
    // The catalog import command is made with the menus, after this window: read where it is kept.
    LightroomImportCommand* const* lightroom = nullptr;
    PhotosView& photos;
    BrowseView& browse;
};

// The settings window's controller, child of `parent`: the Locations tab (the card import's
// destination, Copy To and its remembered folders), the Backup tab, the keyword settings under
// the curation lease and the thumbnail-cache prune, which every catalogue change listed here
// stops; both tabs reload after keyword paths were deleted.
SettingsWindowController* installSettingsWindow(SettingsWindowNeeds needs, QObject* parent);

}  // namespace ovelmere
