#pragma once

#include <filesystem>
#include <vector>

#include <QPointer>
#include <qcoro/qcorotask.h>

#include "app/cloud/CopyCloudGate.h"
#include "app/export/ResizedExportSpec.h"
#include "app/gallery/GalleryActionRoutes.h"

namespace ovelmere {

class CopyService;
class ResizedExportService;
class ZipExportService;

// The photos' files as the cloud gate asks about them.
std::vector<CopyCloudItem> cloudGateItems(const std::vector<coreapi::ImageRecord>& records);

// Plans a gallery copy and hands it to the copy service as one run, once the gate has let it
// through (none: no question). A free function, so that the frame owns everything it uses while
// the plan reads the destination. Main thread.
QCoro::Task<void> startGalleryCopy(CopyService* copies, QPointer<CopyCloudGate> gate, GalleryCopyRequest request);

// A gallery ZIP as the ZIP service's run (asked about first when it is large), once the gate has
// let it through.
QCoro::Task<void> startGalleryZip(ZipExportService* zip, QPointer<CopyCloudGate> gate,
                                  std::vector<coreapi::ImageRecord> records, std::filesystem::path archive,
                                  bool organizeByDate, QPointer<QWidget> window);

// A resized export, once the gate has let it through: its copies read the originals too.
QCoro::Task<void> exportResizedThroughGate(ResizedExportService* resized, QPointer<CopyCloudGate> gate,
                                           std::vector<coreapi::ImageRecord> records, ResizedExportSpec spec,
                                           std::filesystem::path folder, bool organizeByDate);

}  // namespace ovelmere
