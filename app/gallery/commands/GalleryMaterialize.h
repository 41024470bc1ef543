#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <QObject>
#include <qcoro/qcorotask.h>

#include "app/ovelmerecore/OvelmereCoreRecords.h"

namespace ovelmere {

struct GalleryActionRoutes;
class PhotosView;

// Downloads of online-only originals from the gallery: the probe behind the menus' "Materialize…"
// (how many selected photos a run would download, exact for a selection on the page, a yes or no
// over at most 2000 ids when it reaches beyond the page) and the commands that hand the
// selection or one photo to the materialize service. Main thread.
class GalleryMaterialize : public QObject {
    Q_OBJECT
public:
    static constexpr int64_t kProbeLimit = 2000;

    GalleryMaterialize(PhotosView& view, GalleryActionRoutes& routes, QObject* parent = nullptr);

    // After an exact probe the number of photos a run would download; after a capped one 1 or 0.
    int64_t materializableCount() const { return m_materializableCount; }
    // Whether one file's original lives online only; false without a materialize service.
    bool needsMaterialize(const std::string& path) const;

    // Drops the running probe's answer and starts another for the selection of the moment.
    void refreshMaterializeProbe();
    QCoro::Task<void> materializeSelection();
    QCoro::Task<void> materializePhoto(coreapi::ImageRecord record);

private:
    // Exact over `records` when `cappedIDs` is empty; else whether any of `cappedIDs` (the first
    // ids of the probe order) would be downloaded.
    QCoro::Task<void> probeMaterializableCount(std::vector<int64_t> cappedIDs,
                                               std::vector<coreapi::ImageRecord> records, uint64_t serial);
    // The records with their RAW+JPEG partners and the members of collapsed stacks they stand for.
    QCoro::Task<std::vector<coreapi::ImageRecord>> targetRecords(std::vector<coreapi::ImageRecord> records);
    void setMaterializableCount(uint64_t serial, int64_t count);

    PhotosView& m_view;
    GalleryActionRoutes& m_routes;
    int64_t m_materializableCount = 0;
    uint64_t m_probeSerial = 0;  // a probe writes its answer only while it is the latest
};

}  // namespace ovelmere
