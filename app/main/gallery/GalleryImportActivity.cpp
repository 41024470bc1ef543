/*
 * Reduces four import services and the shared whole-machine job state to two flags on the gallery:
 * whether an import runs, and whether a whole-machine run is going on. One closure reads both
 * afresh for each signal, so the signals need carry no state and may arrive in any order.
 */
#include "app/main/gallery/GalleryImportActivity.h"

#include "app/applephotos/ApplePhotosImportCoordinator.h"
#include "app/fileimport/removable/RemovableStorageImportService.h"
#include "app/gallery/tab/PhotosView.h"
#include "app/lightroom/LightroomImportCoordinator.h"
#include "app/scan/service/ScanService.h"
#include "app/wholemachine/coordinator/WholeMachineDrivesCoordinator.h"
#include "app/wholemachine/libraries/WholeMachineLibraryRecords.h"

namespace ovelmere {

bool galleryImportIsRunning(const GalleryImportSources& sources)
{
    return sources.scan.isScanning() || sources.cardImport.isRunning() || sources.lightroom.isPreparingPostImport() ||
           sources.lightroom.phase().isRunning() || isBusy(sources.applePhotos.phase());
}

void followImportsInGallery(PhotosView& photos, const GalleryImportSources& sources)
{
    // `sources` is copied, but it holds references, so the services must live as long as one of
    // them can still signal. The gallery is the context of the connections, which end with it.
    const auto follow = [&photos, sources] {
        photos.setImportRunning(galleryImportIsRunning(sources));
        photos.setWholeMachineScanRunning(WholeMachineJobState::shared().isRunning());
    };
    QObject::connect(&sources.scan, &ScanService::isScanningChanged, &photos, follow);
    QObject::connect(&sources.cardImport, &RemovableStorageImportService::isRunningChanged, &photos, follow);
    QObject::connect(&sources.lightroom, &LightroomImportCoordinator::changed, &photos, follow);
    QObject::connect(&sources.applePhotos, &ApplePhotosImportCoordinator::changed, &photos, follow);
    QObject::connect(&sources.drives, &WholeMachineDrivesCoordinator::changed, &photos, follow);
    QObject::connect(&WholeMachineJobState::shared(), &WholeMachineJobState::isRunningChanged, &photos, follow);
    // The signals report changes only; a run already going on is told here.
    follow();
}

}  // namespace ovelmere
