#pragma once

namespace ovelmere {

class ApplePhotosImportCoordinator;
class LightroomImportCoordinator;
class PhotosView;
class RemovableStorageImportService;
class ScanService;
class WholeMachineDrivesCoordinator;

// The imports whose runs an empty gallery speaks of.
struct GalleryImportSources {
    ScanService& scan;
    RemovableStorageImportService& cardImport;
    LightroomImportCoordinator& lightroom;
    ApplePhotosImportCoordinator& applePhotos;
    WholeMachineDrivesCoordinator& drives;  // its changes mark a Scan Everything run's start and end
};

// Whether any import runs: a scan, a card import, a Lightroom import from preparing to
// cataloguing sidecars or while it prepares its follow-up work, an Apple Photos import from
// preparing to importing albums.
bool galleryImportIsRunning(const GalleryImportSources& sources);

// Keeps the gallery told, from now on, whether an import or a Scan Everything run is going on.
// Main thread.
void followImportsInGallery(PhotosView& photos, const GalleryImportSources& sources);

}  // namespace ovelmere
