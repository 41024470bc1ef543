#include "app/main/GalleryJobStripRow.h"

#include "app/gallery/GalleryBottomStrips.h"
#include "app/operationlog/PhotosThumbnailBuildStatus.h"
#include "app/operationlog/ScanProgressStatus.h"

namespace ovelmere {

GalleryJobStripRow::GalleryJobStripRow(GalleryBottomStrips& strips, ProcessingStatusSources& sources, Actions actions,
                                       double textScale, QObject* parent)
    : QObject(parent)
    , m_strips(strips)
    , m_sources(sources)
{
    m_scan = new ScanProgressStatus(textScale, false, std::move(actions.pauseScan));
    m_thumbnails = new PhotosThumbnailBuildStatus(textScale, std::move(actions.pauseThumbnails));
    for (QWidget* strip : {static_cast<QWidget*>(m_scan), static_cast<QWidget*>(m_thumbnails)}) {
        strip->hide();
        m_strips.addJobStrip(strip);
    }
    m_strips.setJobStripInputs([this] { return m_inputs; });
    connect(&m_sources, &ProcessingStatusSources::changed, this, &GalleryJobStripRow::follow);
    follow();
}

GalleryJobStripInputs GalleryJobStripRow::inputsOf(const ProcessingStatusSnapshot& snapshot)
{
    GalleryJobStripInputs inputs;
    inputs.isScanning = snapshot.folderScan && snapshot.folderScan->isScanning;
    inputs.thumbnailsBuilding = snapshot.thumbnails && snapshot.thumbnails->isBuilding;
    inputs.cacheBuilding = snapshot.thumbnailCache && snapshot.thumbnailCache->isBuilding;
    return inputs;
}

GalleryJobActivity GalleryJobStripRow::activityOf(const ProcessingStatusSnapshot& snapshot)
{
    const GalleryJobStripInputs inputs = inputsOf(snapshot);
    GalleryJobActivity activity;
    activity.scanning = inputs.isScanning;
    activity.photosThumbnailsBuilding = inputs.thumbnailsBuilding;
    activity.thumbnailCacheBuilding = inputs.cacheBuilding;
    return activity;
}

void GalleryJobStripRow::follow()
{
    const ProcessingStatusSnapshot& snapshot = m_sources.snapshot();
    m_inputs = inputsOf(snapshot);
    m_shown = chooseGalleryJobStrip(activityOf(snapshot));
    if (m_shown == GalleryJobStrip::scan)
        m_scan->setState(*snapshot.folderScan, {});
    if (m_shown == GalleryJobStrip::photosThumbnailBuild)
        m_thumbnails->setState(*snapshot.thumbnails);
    m_scan->setVisible(m_shown == GalleryJobStrip::scan);
    m_thumbnails->setVisible(m_shown == GalleryJobStrip::photosThumbnailBuild);
    m_strips.refresh();
}

}  // namespace ovelmere
