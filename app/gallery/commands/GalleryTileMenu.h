#pragma once

#include "app/ovelmerecore/OvelmereCoreRecords.h"

class QMenu;
class QWidget;

namespace ovelmere {

class PhotosView;

// The detail panel's context menu for the photo it shows, top to bottom: "Open in Ovelmere
// Editor…" (not for a video), "Open", "Open With", "Reveal in the file manager", then "Set Flag",
// "Set Color Label", "Set Rating" and "Keyword…", which wait while a backup or a restore runs.
QMenu* buildDetailPanelContextMenu(PhotosView& view, const coreapi::ImageRecord& record, QWidget* parent);

}  // namespace ovelmere
