#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

#include "app/applephotos/ApplePhotosMaterializeGate.h"
#include "app/cloud/CopyCloudGate.h"
#include "app/export/ResizedExportSpec.h"
#include "app/gallery/menus/GalleryActionRoutes.h"

namespace ovelmere {

class CopyDestinationBookmarkStore;
class CopyService;
class ResizedExportService;
class ZipExportService;

// The folder panel of every copy and export command, opening at `start` when given: the chosen
// folder joins the Copy To list (a failure to remember it is told once and the command goes
// ahead). None when the user cancels. Main thread; modal.
std::optional<std::filesystem::path> chooseCopyDestination(CopyDestinationBookmarkStore& store, QWidget* parent,
                                                           const QString& message, const QString& prompt,
                                                           const std::optional<std::filesystem::path>& start);

// The photos' files as the cloud gate asks about them.
std::vector<CopyCloudItem> cloudGateItems(const std::vector<coreapi::ImageRecord>& records);

// The two questions before a command reads the chosen photos' files: Apple Photos originals kept
// only in iCloud, then files that are online only. A gate that is absent asks nothing.
struct CopyDownloadGates {
    QPointer<ApplePhotosMaterializeGate> applePhotos{};
    QPointer<CopyCloudGate> cloud{};
};
// True when the command may go on.
QCoro::Task<bool> passDownloadGates(CopyDownloadGates gates, std::vector<coreapi::ImageRecord> records);

// A gallery copy, in this order: the download questions, the plan (reading the request's
// organise-by-date setting), `noteSkipped` (the "JPEG only" skip note, left also when Copy and
// Import is then refused), the request's `mayStart` test, and the hand-over to the copy service as
// one run. A free function, so that the frame owns everything it uses while the plan reads the
// destination. Main thread.
QCoro::Task<void> startGalleryCopy(CopyService* copies, CopyDownloadGates gates, GalleryCopyRequest request,
                                   std::function<void()> noteSkipped = {});

// A gallery ZIP as the ZIP service's run (asked about first when it is large), once the gates have
// let it through: `organizeByDate` is read and `noteSkipped` runs (for a ZIP with records) between
// the gates and the hand-over.
QCoro::Task<void> startGalleryZip(ZipExportService* zip, CopyDownloadGates gates,
                                  std::vector<coreapi::ImageRecord> records, std::filesystem::path archive,
                                  std::function<bool()> organizeByDate, QPointer<QWidget> window,
                                  std::function<void()> noteSkipped = {});

// A resized export, once the gate has let it through: its copies read the originals too.
QCoro::Task<void> exportResizedThroughGate(ResizedExportService* resized, CopyDownloadGates gates,
                                           std::vector<coreapi::ImageRecord> records, ResizedExportSpec spec,
                                           std::filesystem::path folder, bool organizeByDate);

}  // namespace ovelmere
