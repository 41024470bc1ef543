#pragma once

class QMenu;
class QWidget;

namespace ovelmere {

namespace coreapi {
struct ImageRecord;
}

class GalleryActions;
class PhotosView;

// The grid's context menu, built anew on every right click from the state of the moment: the
// open items, the stack item, then the commands on the selection (collections, face
// recognition, look-alikes, download, copies, reveal, culling, film negatives, flag, label,
// rating, keywords, clearing) with counted titles. Curation items wait while a backup or a
// restore runs; open, copy and reveal items do not. None for an index outside the display records.
QMenu* buildGalleryContextMenu(PhotosView& view, GalleryActions& actions, int index, QWidget* parent);

// The commands on one photo alone (collections, face recognition, look-alikes, download, reveal,
// flag, label, rating, keywords), for a menu built while nothing is selected. The grid's right
// click selects the photo first and so offers the selection's commands instead.
void addSinglePhotoForm(QMenu* menu, PhotosView& view, GalleryActions& actions, const coreapi::ImageRecord& record);

}  // namespace ovelmere
