/*
 * Builds the gallery tab by putting a date tree and a detail panel into the Photos view's side
 * panels and joining the three with signals and hooks. A date selection goes from the tree to the
 * view and out as a scope signal. A change of the detail record refills the panel, while the
 * view's two detail hooks start the picture decoding and the reading of video facts here. Both
 * results arrive later, so each is checked against the photo then shown before it reaches the
 * panel.
 */
#include "app/browse/panes/GalleryPanes.h"

#include <algorithm>
#include <filesystem>
#include <set>

#include <QPointer>
#include <QVBoxLayout>

#include "app/browse/dates/DateNavigationView.h"
#include "app/browse/panes/DetailPanelView.h"
#include "app/gallery/commands/GalleryTileMenu.h"
#include "app/gallery/panes/GalleryDetailDecoder.h"
#include "app/gallery/panes/GalleryPanelLayout.h"
#include "app/gallery/panes/GallerySidePanel.h"
#include "app/gallery/tab/PhotosView.h"
#include "app/infrastructure/widgets/TextScale.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "platform/prefs/Preferences.h"

namespace ovelmere {

GalleryPanes::GalleryPanes(platform::Preferences& preferences, PhotosView& photos, KeywordStore* keywordStore,
                           QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("galleryPanes"));
    setAccessibleName(photos.accessibleName());
    // The media type is read once here because the connection below only reports later changes.
    m_dates = new DateNavigationView(preferences, photos.tabState().mediaType, this);
    connect(&photos, &PhotosView::mediaTypeChanged, m_dates, &DateNavigationView::setMediaType);
    // Imports, syncs, removals and restores change the counts.
    connect(&photos, &PhotosView::catalogueChanged, m_dates, &DateNavigationView::catalogueDidChange);
    // While a Scan Everything run goes on, its catalogue changes reload the counts at most every 30 s.
    m_dates->setWholeMachineJobRunning(photos.wholeMachineScanRunning());
    connect(&photos, &PhotosView::wholeMachineScanRunningChanged, m_dates,
            &DateNavigationView::setWholeMachineJobRunning);
    m_detail = new DetailPanelView(keywordStore, this);
    // Needs m_detail, so it must come after the panel is created.
    followTextScale(preferences);
    // The gallery's side panels have their own titles and collapse buttons.
    m_dates->setHeaderShown(false);
    photos.datesPanel()->setContent(m_dates);
    photos.detailPanel()->setContent(m_detail);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The layout makes the view a child of this widget, so from here on Qt deletes it together
    // with the pane.
    layout->addWidget(&photos);

    connect(m_dates, &DateNavigationView::dateSelectionChanged, this, [this, &photos] {
        photos.setDateSelection(m_dates->dateSelection());
        // The view gets the selection whole; the announced list leaves out empty tags and stays
        // empty when nothing is selected.
        std::vector<std::string> tags;
        if (m_dates->dateSelection())
            for (const std::string& tag : *m_dates->dateSelection())
                if (!tag.empty())
                    tags.push_back(tag);
        emit dateScopeChanged(tags);
    });
    connect(&photos, &PhotosView::sidebarSelectionDropped, m_dates, [this] { m_dates->setDateSelection(std::nullopt); });
    // The pill and its Cancel belong to the download of the photo shown, whichever started it.
    m_detail->setDownload(photos.detailPanelMaterializeDownload());
    connect(&photos, &PhotosView::detailPanelMaterializeDownloadChanged, m_detail, &DetailPanelView::setDownload);
    // The panel keeps this action outside any Qt connection, so nothing would disconnect it when
    // the view goes; the QPointer makes a late Cancel do nothing.
    m_detail->setCancelDownloadAction([tab = QPointer(&photos)] {
        if (tab)
            tab->cancelDetailPanelMaterialize();
    });
    connect(&photos, &PhotosView::detailPanelCollapsedChanged, m_detail, [this](bool collapsed) {
        if (collapsed)
            m_detail->dropPlayer();
    });
    // A double click on the panel's picture opens the photo in a viewer window.
    connect(m_detail, &DetailPanelView::openFloatingViewerRequested, this, [&photos] {
        // Record and hook are both looked up at the time of the double click, so a hook set after
        // this constructor is used too.
        const std::optional<coreapi::ImageRecord> record = photos.detailPanelRecord();
        if (record && photos.hooks().openInViewer)
            photos.hooks().openInViewer(*record);
    });
    m_detail->setContextMenuContent([tab = QPointer(&photos)](const coreapi::ImageRecord& record, QWidget* parent) {
        return tab ? buildDetailPanelContextMenu(*tab, record, parent) : nullptr;
    });
    // The height the user drags the picture to is the tab's; showing another photo resets it.
    connect(m_detail, &DetailPanelView::imageRegionHeightChanged, this, [&photos](double height) {
        photos.panelLayout()->setDetailPanelImageRegionHeight(height);
    });
    // A divider drag widens or narrows the panel so that the photo fits the picture's new height.
    connect(m_detail, &DetailPanelView::preferredPanelWidthChanged, photos.panelLayout(),
            &GalleryPanelLayout::detailPanelPreferredWidthChanged);
    connect(m_detail, &DetailPanelView::preferredPanelWidthChangeEnded, photos.panelLayout(),
            &GalleryPanelLayout::detailPanelPreferredWidthChangeEnded);

    m_photos = &photos;
    m_decoder = new GalleryDetailDecoder(this);
    // Changes two hooks in a copy of the current set, so that the others survive setHooks.
    PhotosViewHooks hooks = photos.hooks();
    hooks.decodeDetailPanelImage = [this](const coreapi::ImageRecord& record, bool skipCloudCheck) {
        // Set before start, so that a result reported from within start can still switch it off.
        m_detail->setDecoding(true);
        m_decoder->start(record, skipCloudCheck);
    };
    hooks.loadDetailPanelVideoDetails = [this](const coreapi::ImageRecord& record) { loadVideoDetails(record); };
    photos.setHooks(std::move(hooks));
    // A result for a photo no longer shown is dropped before the decoding state is touched, since
    // that state now belongs to the newer photo. A null image still ends the decoding state and is
    // passed on, but leaves the layout's record as it was.
    connect(m_decoder, &GalleryDetailDecoder::imageChanged, this, [this, &photos](const QString& path) {
        if (photos.detailPanelFilePath() != path.toStdString())
            return;
        m_detail->setDecoding(false);
        m_detail->setDecodedImage(m_decoder->image());
        // The decoded picture, not the stored size, says whether the panel needs its landscape width.
        if (!m_decoder->image().isNull())
            photos.panelLayout()->setDetailRecord(photos.detailPanelRecord(), m_decoder->image().size());
    });
    connect(&photos, &PhotosView::detailPanelRecordChanged, this,
            [this, &photos](bool clearImage) { showDetailRecord(photos, clearImage); });
}

// The observer was registered with preferences this class does not own, so the Preferences object
// must outlive the pane.
GalleryPanes::~GalleryPanes()
{
    if (m_preferences)
        m_preferences->removeObserver(m_textSizeObserver);
}

void GalleryPanes::followTextScale(platform::Preferences& preferences)
{
    m_preferences = &preferences;
    m_detail->setTextScale(currentTextScale(preferences));
    QPointer self(this);
    m_textSizeObserver = preferences.addObserver([self](const std::string& key) {
        if (key != kTextSizePreferenceKey)
            return;
        // Queued to the pane's event loop. The scale is read when the call runs, not when the key
        // was reported, so several quick changes all end at the latest value.
        QMetaObject::invokeMethod(self, [self] {
            if (self)
                self->m_detail->setTextScale(currentTextScale(*self->m_preferences));
        }, Qt::QueuedConnection);
    });
}

// Brings the panel in line with the view's current detail record, or empties panel and decoder
// when there is none. With clearImage false the picture already shown stays while the facts around
// it are renewed.
void GalleryPanes::showDetailRecord(PhotosView& photos, bool clearImage)
{
    const std::optional<coreapi::ImageRecord> record = photos.detailPanelRecord();
    if (!record) {
        m_decoder->reset();
        m_decoder->setShownPath(std::nullopt);
        m_detail->setDecoding(false);
        m_detail->setItem(std::nullopt, false, std::nullopt);
        return;
    }
    m_decoder->setShownPath(record->filePath);
    // Facts already read are reused only for the very same file, so those of one video never
    // appear under another; until loadVideoDetails finishes, the panel gets none.
    const bool sameVideo = m_videoDetailsPath == record->filePath;
    m_detail->setItem(*record, isVideoPath(record->filePath), sameVideo ? m_videoDetails : std::nullopt);
    if (clearImage)
        m_detail->setDecodedImage(QImage());
    m_detail->setImageRegionHeight(photos.panelLayout()->detailPanelImageRegionHeight());
}

// Takes the record by value because the coroutine goes on after its caller has returned. The hook
// drops the returned task, which does not stop the reading.
QCoro::Task<void> GalleryPanes::loadVideoDetails(coreapi::ImageRecord record)
{
    QPointer self(this);
    // Counted up for photos as well as videos, so moving on to a still picture also outdates a
    // reading under way.
    const uint64_t serial = ++m_videoSerial;
    m_videoDetails.reset();
    m_videoDetailsPath.reset();
    if (!isVideoPath(record.filePath))
        co_return;
    auto reading = coreapi::getVideoDetails(record.id);
    std::optional<coreapi::VideoDetails> details = co_await reading;
    // The pane may be gone after the wait, so self is tested before any member. If reading 1 ends
    // after reading 2 has begun, its serial 1 no longer equals 2 and its result is dropped.
    if (!self || serial != m_videoSerial || !m_photos)
        co_return;
    // The record is fetched anew because it may have changed during the wait; only the path has to
    // match.
    const std::optional<coreapi::ImageRecord> shown = m_photos->detailPanelRecord();
    if (!shown || shown->filePath != record.filePath)
        co_return;
    m_videoDetails = std::move(details);
    m_videoDetailsPath = record.filePath;
    m_detail->setItem(*shown, true, m_videoDetails);
}

// Decides by the last extension alone, ignoring case: "CLIP.MOV" gives "mov" and is a video,
// "clip.mov.jpg" gives "jpg" and is not. A file named just ".mov" has no extension and is not a
// video either.
bool GalleryPanes::isVideoPath(const std::string& path)
{
    static const std::set<std::string> extensions{"mov", "mp4", "m4v", "mxf"};
    std::string extension = std::filesystem::path(path).extension().string();
    if (!extension.empty())
        extension.erase(0, 1);
    // The unsigned char parameter matters: std::tolower is undefined for the negative values that
    // non-ASCII bytes can have as plain char.
    std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return std::tolower(c); });
    return extensions.contains(extension);
}

}  // namespace ovelmere
