#pragma once

#include <QPointer>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include "app/ovelmerecore/OvelmereCoreRecords.h"

class QWidget;

namespace ovelmere {

class PhotosView;

// The two tile actions that need a photo's bytes, double-click opening in the detail panel and
// the rotate buttons: each first learns where the bytes are, refuses an empty or unreadable
// file with an alert, and asks before downloading an original that lives only in cloud storage.
// A provider's placeholder is downloaded in place; a photo library's original cannot be downloaded
// on this system and is reported as not available. A download that does not end on disk is taken
// silently by the open flow and reported by the rotate flow. Main thread; each flow holds the tab
// weakly and stops when it is gone.
namespace GalleryCloudOnlyFlows {

// Opens `record` in the detail panel; the panel always ends expanded on it.
QCoro::Task<void> openInDetailPanel(QPointer<PhotosView> view, coreapi::ImageRecord record);
// Turns `record` a quarter turn left or right; ignored while its original downloads.
QCoro::Task<void> rotateFromGallery(QPointer<PhotosView> view, coreapi::ImageRecord record, bool left);

// A modal alert with a title, a text and buttons (the first is the default); the title of the
// button chosen, "" when closed otherwise.
QString ask(QWidget* parent, const QString& title, const QString& text, const QStringList& buttons,
            bool informational = false);

}  // namespace GalleryCloudOnlyFlows

}  // namespace ovelmere
