#pragma once

class QWidget;

namespace ovelmere {

class CopyService;
class CopyToDestinationService;
class GalleryPanes;
class OperationLogRecorder;
class PhotosThumbnailBuilder;
class PhotosView;

// The application's services the gallery's commands read: whether thumbnails are being built
// (culling and film-negative checks of a selection wait for it), the remembered Copy To default,
// and the copy service, whose "Preparing copy…" strip shows while a gallery copy gathers its photos.
struct GalleryServices {
    PhotosThumbnailBuilder& thumbnails;
    CopyToDestinationService& copyToDefault;
    CopyService& copy;
};

// Points the gallery's routes and notices at the services. Main thread; the services outlive the tab.
void installGalleryServices(PhotosView& photos, GalleryServices services);

// The date tree's row menu: its copies, ZIPs and resized copies of dates, whose shortfalls are
// recorded in the operation log and told over `window`, and whose gathering shows as the copy
// service's "Preparing copy…". The actions belong to `panes`.
void installDateCopyActions(GalleryPanes& panes, OperationLogRecorder& recorder, CopyService& copy, QWidget* window);

}  // namespace ovelmere
