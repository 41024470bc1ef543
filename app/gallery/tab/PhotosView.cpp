/*
 * Assembles the photo grid, the screens that can take its place, the page controls and the side
 * panels into one widget and routes signals among them. Two methods push state into the widgets:
 * updatePanels copies collapse flags and widths from the panel layout to the split, and
 * updateScreen picks the stacked screen and refills the message and the page pill. The
 * running-state setters store a flag and call updateScreen. Preference changes arrive through an
 * observer and are handled from the event loop. The detail panel's photo is held as path and
 * record, and the download to show is derived from the path.
 */
#include "app/gallery/tab/PhotosView.h"

#include <utility>

#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QVBoxLayout>
#include <QWidget>

#include "app/cloud/SinglePhotoDownload.h"
#include "app/fileimport/common/VolumeStatus.h"
#include "app/gallery/commands/GalleryActions.h"
#include "app/gallery/commands/GallerySelectionCommands.h"
#include "app/gallery/faces/FaceSearchProgressStrip.h"
#include "app/gallery/faces/GalleryFaceSearch.h"
#include "app/gallery/grid/GalleryEmptyState.h"
#include "app/gallery/grid/GalleryGridModel.h"
#include "app/gallery/grid/GalleryGridView.h"
#include "app/gallery/grid/GalleryLoadingView.h"
#include "app/gallery/grid/GalleryPageBar.h"
#include "app/gallery/grid/GalleryThumbnailLoader.h"
#include "app/gallery/grid/GalleryThumbnailSizePill.h"
#include "app/gallery/grid/GalleryTileDelegate.h"
#include "app/gallery/grid/PaginationPillView.h"
#include "app/gallery/panes/GalleryBottomStrips.h"
#include "app/gallery/panes/GalleryPanelLayout.h"
#include "app/gallery/panes/GallerySidePanel.h"
#include "app/gallery/panes/SelectAllReadFailedStatus.h"
#include "app/gallery/search/GallerySearchModel.h"
#include "app/infrastructure/process/StartupPerformance.h"
#include "app/infrastructure/widgets/StablePanelSplit.h"
#include "app/infrastructure/widgets/TextScale.h"
#include "app/launch/BeveledSizeSlider.h"
#include "app/query/FilterSegmentPredicates.h"
#include "platform/prefs/Preferences.h"

// The view built and laid out (screens, gallery column, pill bar, strips, side panels), the detail
// panel, the empty state and the page pill.

namespace ovelmere {

namespace {

// The gallery column's inset from the backdrop, around the content and beside the pills.
constexpr int kGalleryFrameInset = 8;

// The size is relative to the font the label has once it is under its parent: a delta of 4 turns
// 10 points into 14, and 0 keeps the size.
QLabel* messageLabel(const QString& name, int pointSizeDelta, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() + pointSizeDelta);
    label->setFont(font);
    return label;
}

}  // namespace

// Later steps lean on earlier ones: updatePanels writes to the split and the three side panels,
// and updateScreen writes to the screens, the empty state's labels and button, and the page pill.
// Each is called here after the widgets it touches exist, so new steps that trigger either must
// come after them too.
PhotosView::PhotosView(platform::Preferences& preferences, QWidget* parent)
    : QWidget(parent)
    , m_preferences(preferences)
    , m_model(new GalleryGridModel(this))
    , m_grid(new GalleryGridView(this))
    , m_loader(new GalleryThumbnailLoader(this))
    , m_panels(new GalleryPanelLayout(this))
    , m_actions(new GalleryActions(*this, preferences, this))
{
    setObjectName(QStringLiteral("photosView"));
    setAccessibleName(QStringLiteral("Photos"));
    m_state.mediaType = initialMediaType(m_preferences.integerValue("photosMediaTypeDefault"));
    m_pageSizeSeen = m_preferences.integerValue("imagesPerPage");
    // Stamps are compared and cloud classes asked only on local volumes; shared with the
    // loader's queues, which may outlive this view by a moment.
    auto volumes = VolumeStatus::sharedFor(m_preferences);
    m_loader->setLocalVolumeCheck([volumes](const std::string& path) {
        // The memo lives for one call, so no answer is carried over from one path to the next and
        // concurrent calls do not share it. The result is inverted: the loader is told true for a
        // local volume.
        std::map<std::string, bool> memo;
        return !volumes->isNonLocalVolume(path, memo);
    });
    // With nothing selected in the sources sidebar the scope is the ordinary one: the first page
    // loads without waiting for the sidebar's first report.
    m_state.sourceGalleryReachabilityScope = SourceGalleryReachabilityScope::ordinary();
    m_grid->setGridModel(m_model);
    m_grid->setTextScale(currentTextScale(m_preferences));
    m_panels->setWindow(this);

    m_screens = new QStackedWidget(this);
    // The order of these additions gives the screen numbers that updateScreen and the empty-state
    // getters use as literals: grid 0, empty state 1, loading 2, unavailable source 3. A screen
    // added in between would shift them.
    m_screens->addWidget(m_grid);
    m_screens->addWidget(makeEmptyState());
    m_loadingView = new GalleryLoadingView(this);
    m_screens->addWidget(m_loadingView);
    // An unreachable source selection fills the content area with its grey and says nothing.
    auto* unavailable = new QWidget(this);
    unavailable->setObjectName(QStringLiteral("galleryUnavailableScope"));
    unavailable->setAccessibleName(QStringLiteral("Source not available"));
    // A child widget does not fill its own background by default; without this the grey set in the
    // palette below would not be painted.
    unavailable->setAutoFillBackground(true);
    QPalette grey = unavailable->palette();
    grey.setColor(QPalette::Window, QColor(56, 56, 56));
    unavailable->setPalette(grey);
    m_screens->addWidget(unavailable);

    // The column stands on the backdrop of the floating side panels: the query header and its
    // divider (once the header is given), the content inset on every edge, then the pill bar, then
    // the strips reporting work.
    auto* gallery = new QWidget(this);
    m_galleryColumn = gallery;
    gallery->setObjectName(QStringLiteral("galleryColumn"));
    gallery->setAutoFillBackground(true);
    QPalette backdrop = gallery->palette();
    backdrop.setColor(QPalette::Window, GallerySidePanel::backdropGrey());
    gallery->setPalette(backdrop);
    auto* column = new QVBoxLayout(gallery);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* content = new QWidget(gallery);
    content->setObjectName(QStringLiteral("galleryContent"));
    auto* contentBox = new QVBoxLayout(content);
    contentBox->setContentsMargins(kGalleryFrameInset, kGalleryFrameInset, kGalleryFrameInset, kGalleryFrameInset);
    contentBox->addWidget(m_screens);
    // The stretch gives the spare height to the content, so the pill bar and the strips keep to
    // their own heights.
    column->addWidget(content, 1);
    m_bottomStrips = new GalleryBottomStrips(currentTextScale(m_preferences), gallery);
    m_selectAllReadFailedStrip = new SelectAllReadFailedStatus(
        currentTextScale(m_preferences), [this] { setSelectAllReadFailed(false); }, m_bottomStrips);
    m_selectAllReadFailedStrip->hide();
    m_bottomStrips->setStrip(GalleryBottomStrips::Strip::selectAllReadFailed, m_selectAllReadFailedStrip);
    m_bottomStrips->setStrip(GalleryBottomStrips::Strip::faceSearchProgress,
                             new FaceSearchProgressStrip(m_actions->faces().progress(),
                                                          currentTextScale(m_preferences), m_bottomStrips));
    auto* bottomBar = new QWidget(gallery);
    bottomBar->setObjectName(QStringLiteral("galleryBottomBar"));
    auto* bottomBox = new QVBoxLayout(bottomBar);
    bottomBox->setContentsMargins(0, 0, 0, 0);
    bottomBox->addWidget(makePageBar());
    // The pills sit on the column's bottom edge unless a strip reports work under them.
    connect(m_bottomStrips, &GalleryBottomStrips::reportsWorkChanged, bottomBox, [bottomBox](bool reports) {
        bottomBox->setContentsMargins(0, 0, 0, reports ? kGalleryFrameInset : 0);
    });
    column->addWidget(bottomBar);
    column->addWidget(m_bottomStrips);
    m_sourcesPanel = new GallerySidePanel(QStringLiteral("Sources"), SidePanelFace::sources, this);
    m_datesPanel = new GallerySidePanel(QStringLiteral("Dates"), SidePanelFace::dates, this);
    m_detailPanel = new GallerySidePanel(QStringLiteral("Detail"), SidePanelFace::detail, this);
    m_split = new StablePanelSplitView(m_sourcesPanel, m_datesPanel, gallery, m_detailPanel, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_split, 1);
    connect(m_sourcesPanel, &GallerySidePanel::collapseRequested, m_panels, &GalleryPanelLayout::setSourcesPanelCollapsed);
    connect(m_datesPanel, &GallerySidePanel::collapseRequested, m_panels, &GalleryPanelLayout::setDatesPanelCollapsed);
    connect(m_detailPanel, &GallerySidePanel::collapseRequested, this, &PhotosView::setDetailPanelCollapsed);
    connect(m_split, &StablePanelSplitView::sourcesWidthChanged, m_panels, &GalleryPanelLayout::splitSourcesWidthChanged);
    connect(m_split, &StablePanelSplitView::datesWidthChanged, m_panels, &GalleryPanelLayout::splitDatesWidthChanged);
    connect(m_split, &StablePanelSplitView::detailWidthChanged, m_panels, &GalleryPanelLayout::splitDetailWidthChanged);
    // Panel state runs in a circle: the headers' collapse requests and the split's dragged widths
    // are reported to the layout object, which announces a change, and updatePanels then writes
    // the result back to the split and the panels. Changing a panel or the split directly would be
    // overwritten by the next round.
    connect(m_panels, &GalleryPanelLayout::changed, this, &PhotosView::updatePanels);
    connect(m_panels, &GalleryPanelLayout::detailPanelCollapsedChanged, this, &PhotosView::detailPanelCollapsedChanged);
    updatePanels();
    // A listed download of the shown photo (a rotation's) shows in the panel while it runs.
    connect(&SinglePhotoDownloadTracker::shared(), &SinglePhotoDownloadTracker::downloadsChanged, this,
            &PhotosView::refreshDetailPanelMaterializeDownload);

    connect(m_grid->tileDelegate(), &GalleryTileDelegate::tileClicked, this,
            [this](int row, GalleryTileDelegate::Click click) {
                switch (click) {
                case GalleryTileDelegate::Click::plain: handlePlainClick(row); break;
                case GalleryTileDelegate::Click::command: handleCmdClick(row); break;
                case GalleryTileDelegate::Click::shift: handleShiftClick(row); break;
                case GalleryTileDelegate::Click::twice: handleDoubleClick(row); break;
                }
            });
    connect(m_grid->tileDelegate(), &GalleryTileDelegate::rotateClicked, this, &PhotosView::startRotateTask);
    // Moving by keyboard goes through the same handlers as the mouse: extending counts as a
    // shift-click on the row reached, a simple move as a plain click.
    connect(m_grid, &GalleryGridView::keyboardMoved, this,
            [this](int row, bool extend) { extend ? handleShiftClick(row) : handlePlainClick(row); });
    connect(m_grid, &GalleryGridView::viewportMoved, this, &PhotosView::loadNearThumbnails);
    m_grid->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_grid, &QWidget::customContextMenuRequested, this, [this](const QPoint& point) {
        // For a scroll area the requested point is in viewport coordinates, which is what indexAt
        // expects and why the popup position below is mapped through the viewport. A point between
        // or below the tiles gives an invalid index and no menu.
        const QModelIndex index = m_grid->indexAt(point);
        if (!index.isValid())
            return;
        // The menu applies the right-click selection rule itself: whether the click replaced the
        // selection decides what it asks about the clicked photo.
        if (QMenu* menu = galleryTileMenu(index.row(), this)) {
            // popup returns at once while the menu stays open, so the menu cannot be deleted at
            // the end of this block; it deletes itself when it closes.
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(m_grid->viewport()->mapToGlobal(point));
        }
    });
    connect(m_loader, &GalleryThumbnailLoader::thumbnailReady, m_model, &GalleryGridModel::setThumbnail);
    connect(m_loader, &GalleryThumbnailLoader::tileSourceFinished, m_model, &GalleryGridModel::applySourceResult);
    connect(m_loader, &GalleryThumbnailLoader::thumbnailReady, this, [] {
        static bool marked = false;  // once per process
        // exchange sets the flag and returns its old value: false for the first thumbnail, which
        // is marked, and true from then on. The flag is shared by all views of the process.
        if (!std::exchange(marked, true))
            StartupPerformance::process().mark("first_thumbnail_displayed", 0, systemUptimeSeconds());
    });
    QPointer self(this);
    // Observers run on the thread that made the change: the reaction is posted to this one.
    m_preferencesObserver = m_preferences.addObserver([self](const std::string& key) {
        // Queued delivery waits for this object's event loop, so a reload does not start inside
        // the call that changed the preference, even when that call was made on this thread.
        QMetaObject::invokeMethod(self, [self, key] {
            if (!self)
                return;
            if (key == "showRawJpegPairsAsOne")
                self->pairingDidChange();
            else if (key == "imagesPerPage")
                self->pageSizeDidChange();
            else if (key == "collapseSimilarPhotos" || key == "showDuplicates")
                self->resetAndReload();
            else if (key == kTextSizePreferenceKey) {
                self->updatePanels();
                emit self->textScaleChanged(currentTextScale(self->m_preferences));
            }
            // Tested apart from the chain above because this key has already had its reload there;
            // the selection commands are told afterwards, once the reset has been called.
            if (key == "collapseSimilarPhotos")
                emit self->selectionCommandInputsChanged();
        }, Qt::QueuedConnection);
    });
    updateScreen();
}

PhotosView::~PhotosView()
{
    // The observer goes first, so that no further preference change is posted to a view that is
    // coming apart.
    m_preferences.removeObserver(m_preferencesObserver);
    // The grid is a child, deleted by the base class destructors after this class's own members
    // are gone. A viewport movement during that time would otherwise call loadNearThumbnails on
    // members that no longer exist.
    disconnect(m_grid, &GalleryGridView::viewportMoved, this, nullptr);  // the grid outlives this body
    abandonThumbnails();
}

void PhotosView::setHooks(PhotosViewHooks hooks)
{
    // Stored before the refill, which takes no argument and so has to find the new hooks in the
    // member. Without commands yet, the hooks are just kept.
    m_hooks = std::move(hooks);
    if (m_commands)
        fillCommandHooks();
}

// Sets the title, detail and button members that updateScreen fills in on each call, so it has to
// run before the first of those calls.
QWidget* PhotosView::makeEmptyState()
{
    auto* empty = new QWidget(this);
    empty->setObjectName(QStringLiteral("galleryEmptyState"));
    auto* column = new QVBoxLayout(empty);
    // The symbol of an empty gallery, then the message 16 points below it.
    auto* symbol = new QLabel(empty);
    symbol->setObjectName(QStringLiteral("galleryEmptySymbol"));
    symbol->setAccessibleName(QStringLiteral("No photos"));
    symbol->setAlignment(Qt::AlignCenter);
    // The second argument is the fallback for an icon theme without this name, so a symbol shows
    // either way. Disabled mode draws it dimmed.
    symbol->setPixmap(QIcon::fromTheme(QStringLiteral("image-x-generic"),
                                       style()->standardIcon(QStyle::SP_FileDialogContentsView))
                          .pixmap(64, 64, QIcon::Disabled));
    m_emptyTitle = messageLabel(QStringLiteral("galleryEmptyTitle"), 4, empty);
    m_emptyDetail = messageLabel(QStringLiteral("galleryEmptyDetail"), 0, empty);
    m_emptyButton = new QPushButton(empty);
    m_emptyButton->setObjectName(QStringLiteral("galleryEmptyButton"));
    m_emptyButton->hide();
    styleEmptyStateMessage(*m_emptyTitle, *m_emptyDetail, *m_emptyButton);
    connect(m_emptyButton, &QPushButton::clicked, this, [this] { runEmptyStateButton(); });
    // This stretch and the equal one at the end share the spare height, which centres the group
    // vertically.
    column->addStretch(1);
    column->addWidget(symbol);
    column->addSpacing(16);
    column->addWidget(m_emptyTitle);
    column->addWidget(m_emptyDetail);
    column->addWidget(m_emptyButton, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return empty;
}

QWidget* PhotosView::makePageBar()
{
    // The bar starts from the grid's present tile width, so the grid must exist already. The cast
    // drops any fraction: 180.7 would start it at 180.
    m_pageBar = new GalleryPageBar(static_cast<int>(m_grid->tileWidth()), currentTextScale(m_preferences), this);
    connect(m_pageBar, &GalleryPageBar::thumbnailSizeChanged, this, [this](int size) { setTileWidth(size); });
    m_pagePill = m_pageBar->pagePill();
    connect(m_pagePill, &PaginationPillView::goTo, this, [this](int page) { goToPage(page); });
    return m_pageBar;
}

GalleryThumbnailSizePill* PhotosView::sizePill() const
{
    return m_pageBar->sizePill();
}

// The open width is reported to the layout while the record is still set, and only if no override
// is there yet; an existing override is left as it is. Dropping the record comes after that.
void PhotosView::clearDetailPanel()
{
    // The emptied panel keeps the width it had for its photo.
    if (!m_panels->detailPanelWidthOverride())
        m_panels->splitDetailWidthChanged(m_panels->openDetailWidth());
    // The path has to be gone before the refresh below: without one detailPanelMaterializeDownload
    // answers null, and a download still shown is withdrawn from the panel.
    m_detailPanelFilePath.reset();
    m_detailPanelRecord.reset();
    m_panels->setDetailRecord(std::nullopt);
    refreshDetailPanelMaterializeDownload();
    emit detailPanelRecordChanged(true);
}

// Answers null unless the panel's photo is among the paths being materialized. The download held
// by the view is preferred, but it may belong to a photo shown earlier, so its path is compared
// first; otherwise the shared tracker is asked for one under the same path.
std::shared_ptr<SinglePhotoDownload> PhotosView::detailPanelMaterializeDownload() const
{
    if (!m_detailPanelFilePath || !m_materializingPaths.contains(*m_detailPanelFilePath))
        return nullptr;
    if (m_detailPanelDownload && m_detailPanelDownload->filePath() == *m_detailPanelFilePath)
        return m_detailPanelDownload;
    return SinglePhotoDownloadTracker::shared().download(*m_detailPanelFilePath);
}

void PhotosView::cancelDetailPanelMaterialize()
{
    // This just requests the stop. The panel keeps showing the download until a later refresh
    // finds it gone, and without a download nothing happens.
    if (const std::shared_ptr<SinglePhotoDownload> download = detailPanelMaterializeDownload())
        download->requestCancel();
}

void PhotosView::refreshDetailPanelMaterializeDownload()
{
    std::shared_ptr<SinglePhotoDownload> download = detailPanelMaterializeDownload();
    // Compared by pointer, so listeners hear of a different download or of its end, not of each
    // tracker change. The member is set before the signal, so a listener that causes another
    // refresh ends here instead of repeating the announcement.
    if (download == m_shownMaterializeDownload)
        return;
    m_shownMaterializeDownload = download;
    emit detailPanelMaterializeDownloadChanged(std::move(download));
}

void PhotosView::setQueryHeader(QWidget* header)
{
    // The cast relies on the constructor having given the column a QVBoxLayout. Header and divider
    // go to positions 0 and 1 and push the content, pill bar and strips down by two. It is meant
    // for one call: a second would put another header and divider above the first.
    auto* column = static_cast<QVBoxLayout*>(m_galleryColumn->layout());
    column->insertWidget(0, header);
    auto* divider = new QFrame(m_galleryColumn);
    divider->setObjectName(QStringLiteral("galleryHeaderDivider"));
    divider->setFrameShape(QFrame::HLine);
    column->insertWidget(1, divider);
}

void PhotosView::updatePanels()
{
    // The split reads back the widths it reported, so a dragged divider survives tab switches.
    // The sidebars' limits and the width the window is fitted to grow with the text.
    const double scale = currentTextScale(m_preferences);
    m_panels->setTextScale(scale);
    m_sourcesPanel->setTitleFont(scaledFont(TextStyle::headline, scale));
    m_datesPanel->setTitleFont(scaledFont(TextStyle::headline, scale));
    m_detailPanel->setTitleFont(scaledFont(TextStyle::headline, scale));
    // The configuration is read after the text scale has been handed to the layout object, so the
    // widths in it belong to the current scale.
    StablePanelSplitConfiguration configuration;
    configuration.sourcesCollapsed = m_panels->sourcesPanelCollapsed();
    configuration.datesCollapsed = m_panels->datesPanelCollapsed();
    configuration.detailCollapsed = m_panels->detailPanelCollapsed();
    configuration.collapsedWidth = GalleryPanelLayout::collapsedStripWidth;
    configuration.sourcesPreferredWidth = m_panels->sourcesPanelOpenWidth();
    configuration.datesPreferredWidth = m_panels->datesPanelOpenWidth();
    configuration.detailPreferredWidth = m_panels->openDetailWidth();
    configuration.detailWidthRequestToken = m_panels->detailPanelWidthRequestToken();
    // The sidebar limits follow the text size, but the drag minimum stops growing at 1.25. At
    // scale 1.5 the minimum is 360, the maximum 1080 and the drag minimum 150, not 180. The detail
    // and gallery limits below are not multiplied here.
    configuration.sidebarMinimumWidth = 240 * scale;
    configuration.sourcesDragMinimumWidth = 120 * std::min(scale, 1.25);
    configuration.sidebarMaximumWidth = 720 * scale;
    configuration.detailMinimumWidth = GalleryPanelLayout::detailPanelMinWidth;
    configuration.detailMaximumWidth = GalleryPanelLayout::detailPanelMaxWidth;
    configuration.galleryHardMinimumWidth = GalleryPanelLayout::galleryHardMinimumWidth;
    m_split->setConfiguration(configuration);
    m_sourcesPanel->setCollapsed(configuration.sourcesCollapsed);
    m_datesPanel->setCollapsed(configuration.datesCollapsed);
    m_detailPanel->setCollapsed(configuration.detailCollapsed);
}

bool PhotosView::detailPanelCollapsed() const
{
    return m_panels->detailPanelCollapsed();
}

void PhotosView::presentInDetailPanel(const coreapi::ImageRecord& record, bool clearImage)
{
    // Worked out before the path is overwritten below. An empty optional differs from any path, so
    // the first photo after clearDetailPanel counts as another one.
    const bool another = m_detailPanelFilePath != record.filePath;
    // The window is asked to make room for the photo's preferred width with the sidebars as they
    // are now, before the panel opens. While an aspect resize is active the window is left alone.
    if (!m_panels->detailPanelAspectResizeActive())
        m_panels->fitWindow(m_panels->requiredWindowWidth(m_panels->sourcesPanelCollapsed(),
                                                          m_panels->datesPanelCollapsed(),
                                                          GalleryPanelLayout::preferredDetailPanelWidth(record)));
    m_detailPanelFilePath = record.filePath;
    m_detailPanelRecord = record;
    m_panels->setDetailRecord(record);
    if (m_panels->detailPanelCollapsed())
        m_panels->setDetailPanelCollapsed(false);
    // Showing the same photo again, for example with a newer record, keeps the panel's sizing; a
    // different photo starts afresh.
    if (another)
        m_panels->resetDetailPanelSizing();
    refreshDetailPanelMaterializeDownload();
    emit detailPanelRecordChanged(clearImage || another);
}

void PhotosView::setImportRunning(bool running)
{
    // An unchanged value returns early, so callers may report the state repeatedly without the
    // screen being worked out anew.
    if (m_importRunning == running)
        return;
    m_importRunning = running;
    updateScreen();
}

void PhotosView::setWholeMachineScanRunning(bool running)
{
    if (m_wholeMachineScanRunning == running)
        return;
    m_wholeMachineScanRunning = running;
    updateScreen();
    // Sent after updateScreen, so a listener that reads the empty-state texts gets those for the
    // new state.
    emit wholeMachineScanRunningChanged(running);
}

QString PhotosView::emptyStateTitle() const
{
    // updateScreen fills the labels even while another screen is in front, so the text alone does
    // not tell whether it is visible. The screen number does, and the answer is empty unless the
    // empty state is showing.
    if (m_screens->currentIndex() != 1)
        return {};
    return m_emptyTitle->text();
}

QString PhotosView::emptyStateDetail() const
{
    if (m_screens->currentIndex() != 1)
        return {};
    return m_emptyDetail->text();
}

void PhotosView::updateScreen()
{
    const bool empty = m_model->rowCount() == 0;
    // The source state outranks the rows: an unavailable or pending source hides the grid even
    // when it still has tiles. After that, 0 rows while loading shows screen 2, 0 rows otherwise
    // screen 1, and 40 rows screen 0 even during a load, so a reload does not blank the photos
    // already there.
    if (m_state.sourceSelectionIsUnavailable())
        m_screens->setCurrentIndex(3);
    else if (m_state.sourceScopeIsPending() || (empty && m_isLoading))
        m_screens->setCurrentIndex(2);
    else
        m_screens->setCurrentIndex(empty ? 1 : 0);

    // The message is put together on each call, whichever screen was chosen. Without a search
    // model the description-search inputs keep their defaults.
    GalleryEmptyStateInputs inputs;
    inputs.catalogReadFailed = m_catalogReadFailed;
    inputs.findQueryHasConditions = !m_state.findPredicates.empty();
    inputs.findQueryHasSemanticCondition = queryHasSemanticCondition(m_state.findPredicates);
    inputs.faceSearchShown = m_state.faceSearchTitle.has_value();
    inputs.faceSearchFoundNothing = m_state.faceSearchResultIDs.empty();
    inputs.importRunning = m_importRunning;
    inputs.wholeMachineScanRunning = m_wholeMachineScanRunning;
    if (m_searchModel)
        fillDescriptionSearchInputs(inputs, m_searchModel->segments(), &m_searchModel->runner(), SemanticSearchTab::gallery);
    const GalleryEmptyStateMessage message = galleryEmptyStateMessage(inputs);
    // Without a button in the message the widget is just hidden and keeps its former text.
    m_emptyButton->setVisible(message.button.has_value());
    if (message.button) {
        m_emptyButton->setText(message.button->title);
        m_emptyButton->setAccessibleName(message.button->title);
        m_emptyButton->setToolTip(message.button->help);
        m_emptyButton->setEnabled(message.button->enabled);
    }
    m_emptyTitle->setText(message.title);
    m_emptyDetail->setText(message.detail);
    m_emptyTitle->setAccessibleName(m_emptyTitle->text());
    m_emptyDetail->setAccessibleName(m_emptyDetail->text());
    // A hidden label takes no room in the column, its spacing included.
    m_emptyDetail->setVisible(!m_emptyDetail->text().isEmpty());

    // The pill stays with one page or none, its buttons disabled.
    m_pagePill->setPages(m_currentPage, pageCount());
}

void PhotosView::runEmptyStateButton()
{
    // A click that arrives while a search is still running is dropped, so a second one is not
    // started on top of it.
    if (!m_searchModel || m_searchModel->runner().isSearching())
        return;
    FilterQuery query{m_searchModel->segments(), m_searchModel->connectors()};
    // "Try Wide" widens the description or similar-photo condition; "Search Again" runs the query unchanged.
    if (m_emptyButton->text() == QStringLiteral("Try Wide"))
        query = merging(description::Breadth{SemanticBreadth::wide}, std::move(query));
    // An unchanged query announces no change, so the page that search fills is read here.
    const bool unchanged =
        query.segments == m_searchModel->segments() && query.connectors == m_searchModel->connectors();
    // The comparison above must come before this move, which empties the local query. A query that
    // was already wide comes out of the merge equal to the model's and counts as unchanged, so
    // page 1 is read by the callback. The callback holds a QPointer because the view may be gone
    // when the search ends.
    m_searchModel->applyQuery(std::move(query), false, [self = QPointer(this), unchanged] {
        if (self && unchanged)
            self->loadPage(1);
    });
}

}  // namespace ovelmere
