#include "app/main/GalleryInstallation.h"

#include <QPointer>

#include "app/browse/DateCopyActions.h"
#include "app/browse/DateNavigationView.h"
#include "app/browse/GalleryPanes.h"
#include "app/export/CopyService.h"
#include "app/export/CopyToDestinationService.h"
#include "app/gallery/GalleryActionRoutes.h"
#include "app/gallery/GalleryActions.h"
#include "app/gallery/GalleryCopyCommands.h"
#include "app/gallery/PhotosView.h"
#include "app/thumbnails/PhotosThumbnailBuilder.h"

namespace ovelmere {

void installGalleryServices(PhotosView& photos, GalleryServices services)
{
    GalleryActionRoutes& routes = photos.actions().routes();
    routes.thumbnailsAreBuilding = [builder = QPointer(&services.thumbnails)] { return builder && builder->isBuilding(); };
    routes.defaultDestination = [destination = QPointer(&services.copyToDefault)]() -> std::optional<std::filesystem::path> {
        return destination ? destination->resolveDefaultDestination() : std::nullopt;
    };
    QObject::connect(&photos.actions().copies(), &GalleryCopyCommands::preparingChanged, &services.copy,
                     &CopyService::setPreparing);
}

void installDateCopyActions(GalleryPanes& panes, OperationLogRecorder& recorder, CopyService& copy, QWidget* window)
{
    auto* actions = new DateCopyActions({.recorder = recorder}, window, &panes);
    panes.dateTree()->setCopyActions(actions);
    QObject::connect(actions, &DateCopyActions::preparingChanged, &copy, &CopyService::setPreparing);
}

}  // namespace ovelmere
