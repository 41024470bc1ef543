/*
 * Puts together the settings window's services from objects that already exist and returns the
 * controller. Most of the work is the list of signals that stop a thumbnail-cache prune: each
 * entry pairs a label with a function that makes the connection when it is called, so nothing is
 * connected here. The two catalog import entries lean on that delay, as their sender does not
 * exist yet. In the other direction, one callback tells the gallery and the browse view to reload.
 */
#include "app/main/library/SettingsInstallation.h"

#include <QPointer>

#include "app/applephotos/ApplePhotosImportCommands.h"
#include "app/backup/BackupApplication.h"
#include "app/browse/view/BrowseView.h"
#include "app/export/CopyCatalogueImporter.h"
#include "app/export/ExportServices.h"
#include "app/fileimport/commands/FileImportCommands.h"
#include "app/fileimport/materialize/MaterializeService.h"
#include "app/folders/sidebar/SourceLocationsView.h"
#include "app/gallery/tab/PhotosView.h"
#include "app/lightroom/LightroomImportCommand.h"
#include "app/lightroom/LightroomImportCoordinator.h"
#include "app/settings/SettingsWindowController.h"
#include "app/thumbnails/builder/PhotosThumbnailBuilder.h"

namespace ovelmere {

SettingsWindowController* installSettingsWindow(SettingsWindowNeeds needs, QObject* parent)
{
    // The callback below may run after a view has been destroyed; a QPointer is null by then,
    // where the plain reference in needs would dangle.
    QPointer<PhotosView> shownPhotos(&needs.photos);
    QPointer<BrowseView> shownBrowse(&needs.browse);
    // The returned Source copies sender and signal, so it works after this helper has gone, but
    // the sender is a plain pointer and must be alive when the watch subscribes. notify takes no
    // arguments, and Qt then drops whatever the signal carries. No context object is given: the
    // call runs directly in the emitting thread, and the connection lasts until the sender is
    // destroyed or the returned handle is disconnected. Several sources share a label, so a label
    // does not tell the sender.
    const auto changes = [](const char* name, auto* sender, auto signal) {
        return ThumbnailCachePruneCatalogueWatch::Source{
            name, [sender, signal](std::function<void()> notify) { return QObject::connect(sender, signal, notify); }};
    };
    // The address of the slot is copied, not the command in it, which may still be null at this
    // point. needs itself ends with this call.
    LightroomImportCommand* const* lightroom = needs.lightroom;
    return new SettingsWindowController(
        needs.preferences,
        {.locations = {.removableImport = &needs.imports.removableImport(),
                       .copyTo = &needs.exports.copyToDefault(),
                       .copyDestinations = &needs.copyDestinations},
         .backup = &needs.backup.service(),
         .curation = &needs.curation,
         .thumbnailCatalogue = needs.thumbnailCatalogue,
         .thumbnailOperationLog = needs.thumbnailOperationLog,
         .writersBusy = needs.writersBusy,
         // Every change the gallery hears (a Folder Sync, an editor save and the rest) stops a prune,
         // besides the writers' own announcements.
         .catalogueChanges = {changes("catalogueDidChange", &needs.photos, &PhotosView::catalogueChanged),
                              changes("scanDidComplete", &needs.imports, &FileImportCommands::scanDidComplete),
                              changes("thumbnailCacheDidChange", &needs.thumbnails,
                                      &PhotosThumbnailBuilder::thumbnailCacheDidChange),
                              // Capture details a build wrote back.
                              changes("catalogueDidChange", &needs.thumbnails,
                                      &PhotosThumbnailBuilder::catalogueDidChange),
                              changes("materializeDidComplete", &needs.materialize,
                                      &MaterializeService::materializeDidComplete),
                              // Folder removals and relocations in the sources sidebar.
                              changes("catalogueDidChange", &needs.sidebar,
                                      &SourceLocationsView::catalogueDidChange),
                              changes("sourceLocationDidRelocate", &needs.sidebar,
                                      &SourceLocationsView::sourceLocationDidRelocate),
                              changes("lightroomImportDidComplete", &needs.applePhotos.coordinator(),
                                      &ApplePhotosImportCoordinator::libraryImportDidComplete),
                              // Records the library import and a copy's catalogue wrote (a carried-on File
                              // Import's come as scanDidComplete).
                              changes("catalogueDidChange", &needs.applePhotos.coordinator(),
                                      &ApplePhotosImportCoordinator::catalogueDidChange),
                              changes("catalogueDidChange", &needs.exports.importer(),
                                      &CopyCatalogueImporter::catalogueDidChange),
                              // The catalog import command is made with the menus, after this window.
                              ThumbnailCachePruneCatalogueWatch::Source{
                                  "lightroomImportDidComplete",
                                  [lightroom](std::function<void()> notify) {
                                      // The slot is read when the watch subscribes, so the command
                                      // must have been stored in it by then.
                                      return QObject::connect(&(*lightroom)->coordinator(),
                                                              &LightroomImportCoordinator::lightroomImportDidComplete,
                                                              notify);
                                  }},
                              ThumbnailCachePruneCatalogueWatch::Source{
                                  "catalogueDidChange",
                                  [lightroom](std::function<void()> notify) {
                                      return QObject::connect(&(*lightroom)->coordinator(),
                                                              &LightroomImportCoordinator::catalogueDidChange, notify);
                                  }}},
         .catalogueDidChange = [shownPhotos, shownBrowse] {
             // Each view is tested by itself, so with one gone the other still reloads.
             if (shownPhotos)
                 shownPhotos->catalogueDidChange();
             if (shownBrowse)
                 shownBrowse->catalogueDidChange();
         }},
        parent);
}

}  // namespace ovelmere
