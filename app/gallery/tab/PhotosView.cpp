#include "app/gallery/tab/PhotosView.h"

#include <algorithm>
#include <limits>
#include <utility>

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include "app/collections/CatalogueCurationLease.h"
#include "app/fileimport/common/VolumeStatus.h"
#include "app/gallery/commands/GalleryActions.h"
#include "app/gallery/commands/GalleryCloudOnlyFlows.h"
#include "app/gallery/commands/GalleryOpenActions.h"
#include "app/gallery/commands/GalleryRotation.h"
#include "app/gallery/commands/GallerySelectionCommands.h"
#include "app/gallery/commands/GalleryTileMenu.h"
#include "app/gallery/common/SimilarGroupingIdentifier.h"
#include "app/gallery/common/SimilarGroupingIdentifier.h"
#include "app/gallery/faces/FaceSearchProgressStrip.h"
#include "app/gallery/faces/GalleryFaceSearch.h"
#include "app/gallery/grid/GalleryEmptyState.h"
#include "app/gallery/grid/GalleryGridModel.h"
#include "app/gallery/grid/GalleryGridView.h"
#include "app/gallery/grid/GalleryPageBar.h"
#include "app/gallery/grid/GalleryPlaceKeeper.h"
#include "app/gallery/grid/GalleryThumbnailLoader.h"
#include "app/gallery/grid/GalleryThumbnailSizePill.h"
#include "app/gallery/grid/GalleryTileDelegate.h"
#include "app/gallery/grid/GalleryTileGeometry.h"
#include "app/gallery/grid/PaginationPillView.h"
#include "app/gallery/panes/GalleryBottomStrips.h"
#include "app/gallery/panes/GalleryPanelLayout.h"
#include "app/gallery/panes/GallerySidePanel.h"
#include "app/gallery/panes/SelectAllReadFailedStatus.h"
#include "app/gallery/search/GallerySearchModel.h"
#include "app/gallery/tab/GalleryPageFetch.h"
#include "app/gallery/tab/GalleryPageSignature.h"
#include "app/gallery/tab/GalleryPageSource.h"
#include "app/gallery/tab/GalleryPairingCarryOver.h"
#include "app/gallery/tab/GalleryRefreshTriggers.h"
#include "app/gallery/tab/GalleryScopeIDs.h"
#include "app/gallery/tab/GalleryStackExpansion.h"
#include "app/infrastructure/process/StartupPerformance.h"
#include "app/infrastructure/widgets/StablePanelSplit.h"
#include "app/infrastructure/widgets/TextScale.h"
#include "app/launch/BeveledSizeSlider.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "app/query/FilterSegmentPredicates.h"
#include "app/thumbnails/cache/ThumbnailCacheBuilder.h"
#include "app/thumbnails/lanes/ThumbnailDisplayRequest.h"
#include "platform/log/Logger.h"
#include "platform/prefs/Preferences.h"

namespace ovelmere {

namespace {

// The gallery column's inset from the backdrop, around the content and beside the pills.
constexpr int kGalleryFrameInset = 8;

QLabel* messageLabel(const QString& name, int pointSizeDelta, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setForegroundRole(QPalette::WindowText);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() + pointSizeDelta);
    label->setFont(font);
    return label;
}

}  // namespace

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
    auto volumes = std::make_shared<VolumeStatus>(m_preferences);
    m_loader->setLocalVolumeCheck([volumes](const std::string& path) {
        std::map<std::string, bool> memo;
        return !volumes->isNonLocalVolume(path, memo);
    });
    // With nothing selected in the sources sidebar the scope is the ordinary one: the first page
    // loads without waiting for the sidebar's first report.
    m_state.sourceGalleryReachabilityScope = SourceGalleryReachabilityScope::ordinary();
    m_grid->setGridModel(m_model);
    m_panels->setWindow(this);

    m_screens = new QStackedWidget(this);
    m_screens->addWidget(m_grid);
    m_screens->addWidget(makeEmptyState());
    m_loadingLabel = messageLabel(QStringLiteral("galleryLoading"), 4, this);
    m_loadingLabel->setText(QStringLiteral("Loading images..."));
    m_loadingLabel->setAccessibleName(m_loadingLabel->text());
    m_screens->addWidget(m_loadingLabel);
    // An unreachable source selection fills the content area with its grey and says nothing.
    auto* unavailable = new QWidget(this);
    unavailable->setObjectName(QStringLiteral("galleryUnavailableScope"));
    unavailable->setAccessibleName(QStringLiteral("Source not available"));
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
    m_sourcesPanel = new GallerySidePanel(QStringLiteral("Sources"), this);
    m_datesPanel = new GallerySidePanel(QStringLiteral("Dates"), this);
    m_detailPanel = new GallerySidePanel(QStringLiteral("Detail"), this);
    m_split = new StablePanelSplitView(m_sourcesPanel, m_datesPanel, gallery, m_detailPanel, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_split, 1);
    connect(m_sourcesPanel, &GallerySidePanel::collapseRequested, m_panels, &GalleryPanelLayout::setSourcesPanelCollapsed);
    connect(m_datesPanel, &GallerySidePanel::collapseRequested, m_panels, &GalleryPanelLayout::setDatesPanelCollapsed);
    connect(m_detailPanel, &GallerySidePanel::collapseRequested, m_panels, &GalleryPanelLayout::setDetailPanelCollapsed);
    connect(m_split, &StablePanelSplitView::sourcesWidthChanged, m_panels, &GalleryPanelLayout::splitSourcesWidthChanged);
    connect(m_split, &StablePanelSplitView::datesWidthChanged, m_panels, &GalleryPanelLayout::splitDatesWidthChanged);
    connect(m_split, &StablePanelSplitView::detailWidthChanged, m_panels, &GalleryPanelLayout::splitDetailWidthChanged);
    connect(m_panels, &GalleryPanelLayout::changed, this, &PhotosView::updatePanels);
    updatePanels();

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
    connect(m_grid, &GalleryGridView::keyboardMoved, this,
            [this](int row, bool extend) { extend ? handleShiftClick(row) : handlePlainClick(row); });
    m_grid->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_grid, &QWidget::customContextMenuRequested, this, [this](const QPoint& point) {
        const QModelIndex index = m_grid->indexAt(point);
        if (!index.isValid())
            return;
        if (m_commands)
            if (const coreapi::ImageRecord* record = m_model->recordAt(index.row()))
                m_commands->selectForContextMenu(*record, index.row());
        if (QMenu* menu = galleryTileMenu(index.row(), this)) {
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(m_grid->viewport()->mapToGlobal(point));
        }
    });
    connect(m_loader, &GalleryThumbnailLoader::thumbnailReady, m_model, &GalleryGridModel::setThumbnail);
    connect(m_loader, &GalleryThumbnailLoader::tileSourceFinished, m_model, &GalleryGridModel::applySourceResult);
    connect(m_loader, &GalleryThumbnailLoader::thumbnailReady, this, [] {
        static bool marked = false;  // once per process
        if (!std::exchange(marked, true))
            StartupPerformance::process().mark("first_thumbnail_displayed", 0, systemUptimeSeconds());
    });
    QPointer self(this);
    // Observers run on the thread that made the change: the reaction is posted to this one.
    m_preferencesObserver = m_preferences.addObserver([self](const std::string& key) {
        QMetaObject::invokeMethod(self, [self, key] {
            if (!self)
                return;
            if (key == "showRawJpegPairsAsOne")
                self->pairingDidChange();
            else if (key == "imagesPerPage")
                self->pageSizeDidChange();
            else if (key == "collapseSimilarPhotos" || key == "showDuplicates")
                self->resetAndReload();
            if (key == "collapseSimilarPhotos")
                emit self->selectionCommandInputsChanged();
        }, Qt::QueuedConnection);
    });
    updateScreen();
}

PhotosView::~PhotosView()
{
    m_preferences.removeObserver(m_preferencesObserver);
    abandonThumbnails();
}

void PhotosView::setHooks(PhotosViewHooks hooks)
{
    m_hooks = std::move(hooks);
    if (m_commands)
        fillCommandHooks();
}

QWidget* PhotosView::makeEmptyState()
{
    auto* empty = new QWidget(this);
    empty->setObjectName(QStringLiteral("galleryEmptyState"));
    auto* column = new QVBoxLayout(empty);
    m_emptyTitle = messageLabel(QStringLiteral("galleryEmptyTitle"), 4, empty);
    m_emptyDetail = messageLabel(QStringLiteral("galleryEmptyDetail"), 0, empty);
    m_emptyButton = new QPushButton(empty);
    m_emptyButton->setObjectName(QStringLiteral("galleryEmptyButton"));
    m_emptyButton->hide();
    connect(m_emptyButton, &QPushButton::clicked, this, [this] { runEmptyStateButton(); });
    column->addStretch(1);
    column->addWidget(m_emptyTitle);
    column->addSpacing(16);
    column->addWidget(m_emptyDetail);
    column->addWidget(m_emptyButton, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return empty;
}

QWidget* PhotosView::makePageBar()
{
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

void PhotosView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_hasAppeared)
        return;
    m_hasAppeared = true;
    loadPage(m_requestedPage.value_or(m_currentPage));
}

const std::vector<coreapi::ImageRecord>& PhotosView::currentPageImages() const
{
    return m_model->records();
}

int PhotosView::pageCount() const
{
    const uint64_t pages = galleryTotalPages(m_totalCount, m_preferences.integerValue("imagesPerPage"));
    return static_cast<int>(std::min<uint64_t>(pages, std::numeric_limits<int>::max()));
}

void PhotosView::setTileWidth(double width)
{
    const double before = m_grid->tileWidth();
    m_grid->setTileWidth(width);
    if (width <= before)
        return;
    // Thumbnails are fitted to the tile they were loaded for; drawn on a larger tile they would be
    // enlarged and soft. The shown ones stay until their larger copies arrive.
    const int displayPixels = static_cast<int>(GalleryTileGeometry(width).imageHeight() * devicePixelRatioF() + 0.5);
    for (const coreapi::ImageRecord& record : m_model->records())
        loadTileThumbnail(record, width, displayPixels);
}

GalleryDisplayFlags PhotosView::displayFlags() const
{
    return {.showDuplicates = m_preferences.boolValue("showDuplicates"),
            .showRawJpegPairsAsOne = m_preferences.boolValue("showRawJpegPairsAsOne"),
            .collapseSimilarPhotos = m_preferences.boolValue("collapseSimilarPhotos")};
}

GalleryQuerySignature PhotosView::currentQuerySignature() const
{
    return ovelmere::currentQuerySignature(m_state, displayFlags());
}

std::vector<coreapi::ImageRecord> PhotosView::galleryDisplayRecords() const
{
    return ovelmere::galleryDisplayRecords(m_state, m_pageRecords, m_similarStackSummaries);
}

bool PhotosView::isGalleryLoadCurrent(const LoadRequest& load) const
{
    return m_loadSerial == load.serial && currentQuerySignature() == load.signature &&
           m_state.browseSelection == load.selection && m_state.sourceGalleryReachabilityScope == load.scope;
}

QCoro::Task<void> PhotosView::loadPage(int page, bool keepPlace, std::optional<int64_t> anchorImageID)
{
    if (page < 1)
        co_return;
    QPointer self(this);
    LoadRequest load{.page = page, .keepPlace = keepPlace, .anchorImageID = anchorImageID};
    load.selection = m_state.browseSelection;
    load.scope = m_state.sourceGalleryReachabilityScope;
    load.serial = ++m_loadSerial;
    m_requestedPage = page;
    load.failuresBefore = coreapi::catalogueQueryErrorCount();
    load.started = systemUptimeSeconds();
    load.signature = currentQuerySignature();
    if (!keepPlace)
        refreshLiteralStackMemberIDs();
    m_isLoading = true;
    updateScreen();

    load.limit = galleryPageLimit(m_preferences.integerValue("imagesPerPage"));
    if (static_cast<uint64_t>(page - 1) > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) / load.limit) {
        finishGalleryLoad(load.serial, page, "superseded", load.started);
        co_return;
    }
    GalleryPageFetch fetch;
    const GalleryScopePart scope = m_hooks.scopePredicates ? m_hooks.scopePredicates() : GalleryScopePart{};
    const bool dateExclusions = m_hooks.hasDateScopeExclusions && m_hooks.hasDateScopeExclusions();
    fetch.source = chooseGalleryPageSource(m_state, scope, dateExclusions);
    fetch.faceSearchIDs = m_state.faceSearchRefinedIDs.value_or(m_state.faceSearchResultIDs);
    fetch.offset = load.limit * static_cast<uint64_t>(page - 1);
    fetch.limit = load.limit;
    fetch.failuresBefore = load.failuresBefore;
    // Preferences are read again for every request; a change between two of them is caught by
    // the signature check after each answer.
    fetch.flags = [self] {
        return self ? GalleryQueryFlags{self->displayFlags(), self->m_state.mediaType} : GalleryQueryFlags{};
    };
    fetch.singleSelectedDate = [self] { return self ? self->m_state.singleSelectedDate() : std::string(); };
    fetch.isCurrent = [self, load] { return self && self->isGalleryLoadCurrent(load); };
    fetch.prepareSemanticQuery = m_hooks.prepareSemanticQuery;
    fetch.censusUnprepared = [self](const std::vector<coreapi::QueryPredicate>& predicates) {
        if (self && self->m_searchModel)
            self->m_searchModel->runner().censusUnpreparedCondition(predicates, "PhotosView.loadPage");
    };
    auto fetching = fetchGalleryPage(std::move(fetch));
    GalleryFetchOutcome outcome = co_await fetching;
    if (!self)
        co_return;
    if (outcome.end == GalleryFetchOutcome::End::stale && m_loadSerial == load.serial) {
        // The query, the date selection or the scope changed while this page was read and no
        // newer load was started: read the page asked for again, or the page change is lost.
        co_await loadPage(page, keepPlace, anchorImageID);
        co_return;
    }
    if (outcome.end != GalleryFetchOutcome::End::answered) {
        finishGalleryLoad(load.serial, page, "superseded", load.started);
        co_return;
    }
    co_await applyPageResult(std::move(load), std::move(outcome.result));
}

QCoro::Task<void> PhotosView::applyPageResult(LoadRequest load, GalleryPageResult result)
{
    QPointer self(this);
    if (!isGalleryLoadCurrent(load)) {
        if (m_loadSerial == load.serial) {  // the state moved on, but nothing asked for another page
            co_await loadPage(load.page, load.keepPlace, load.anchorImageID);
            co_return;
        }
        finishGalleryLoad(load.serial, load.page, "superseded", load.started);
        co_return;
    }
    // A page past the end shows the last page instead (page 1 when nothing is left).
    std::optional<int> target;
    if (result.total == 0 && load.page != 1)
        target = 1;
    else if (result.total > 0) {
        const uint64_t lastPage = (result.total - 1) / load.limit + 1;
        if (lastPage < static_cast<uint64_t>(load.page))
            target = static_cast<int>(lastPage);
    }
    if (target) {
        co_await loadPage(*target, load.keepPlace, load.anchorImageID);
        if (self)
            finishGalleryLoad(load.serial, load.page, "clamped", load.started);
        co_return;
    }

    m_catalogReadFailed = result.readFailed;
    m_totalCount = result.total;
    m_galleryUncappedMatchCount = result.uncappedMatchCount;
    m_galleryMatchDisplayCap = result.matchDisplayCap;
    m_gallerySimilarMembershipCount = result.similarMembershipCount;
    if (load.keepPlace && m_hasPublished && m_currentPage == load.page && m_pageRecords == result.records &&
        m_similarStackSummaries == result.summaries) {
        finishGalleryLoad(load.serial, load.page, "unchanged", load.started);
        emit pageShown(load.page);
        co_return;
    }
    if (load.keepPlace)
        refreshLiteralStackMemberIDs();
    if (load.keepPlace)
        captureGalleryAnchor();  // before the grid reloads and forgets where it was
    const bool pageChanged = result.records != m_pageRecords;
    // A photo held in place takes the place the viewport keeps: the new page is not shown from its top.
    if (!load.keepPlace && load.anchorImageID &&
        std::any_of(result.records.begin(), result.records.end(),
                    [&](const coreapi::ImageRecord& record) { return record.id == *load.anchorImageID; }))
        m_grid->setKeepsPlaceOnReset(true);
    publish(load.page, std::move(result));
    placeAnchor(load, pageChanged);
    ++m_gridReloadToken;
    adoptOffPageSelections();
    finishGalleryLoad(load.serial, load.page, "published", load.started);
    emit pageShown(load.page);
}

void PhotosView::finishGalleryLoad(uint64_t serial, int page, const std::string& outcome, double started)
{
    if (m_loadSerial == serial) {  // a newer load owns the loading state
        m_isLoading = false;
        m_requestedPage.reset();
        updateScreen();
    }
    const bool shown = outcome == "published" || outcome == "unchanged";
    StartupPerformance::process().mark("gallery_page_" + std::to_string(page) + "_" + outcome,
                                       shown ? static_cast<int64_t>(currentPageImages().size()) : 0, started);
}

void PhotosView::publish(int page, GalleryPageResult result)
{
    m_currentPage = page;
    m_hasPublished = true;
    std::unordered_map<int64_t, uint32_t> stackCounts;
    for (const auto& [id, summary] : result.summaries)
        stackCounts[id] = summary.logicalCount;
    m_similarStackSummaries = std::move(result.summaries);
    m_pageRecords = std::move(result.records);
    m_actions->opening().clearCounterparts();
    std::vector<coreapi::ImageRecord> shown = galleryDisplayRecords();
    // The same records again keep their tiles and thumbnails: nothing is reloaded.
    const bool samePage = galleryPageSignature(shown) == galleryPageSignature(m_model->records()) &&
                          shown == m_model->records();
    if (!samePage) {
        abandonThumbnails();
        static bool snapshotMarked = false;  // once per process, at the first page with photos
        if (!shown.empty() && !std::exchange(snapshotMarked, true))
            StartupPerformance::process().mark("first_gallery_snapshot", static_cast<int64_t>(shown.size()),
                                               systemUptimeSeconds());
        m_model->setRecords(std::move(shown));
        m_model->setSelection(m_selectionState.selection);
        m_model->setMaterializingPaths(m_materializingPaths);
        startThumbnails();
    }
    m_model->setStackCounts(std::move(stackCounts));
    m_grid->setKeepsPlaceOnReset(false);
    updateScreen();
}

void PhotosView::captureGalleryAnchor()
{
    const std::optional<int> row = m_grid->placeKeyRow();
    const coreapi::ImageRecord* record = row ? m_model->recordAt(*row) : nullptr;
    if (!record)
        return;
    m_galleryAnchorPath = record->filePath;
    m_galleryAnchorPlacement = GalleryAnchorPlacement::top;
    ++m_galleryAnchorToken;
}

void PhotosView::placeAnchor(const LoadRequest& load, bool pageChanged)
{
    const auto& records = currentPageImages();
    if (!load.keepPlace && load.anchorImageID) {
        const auto found = std::find_if(records.begin(), records.end(), [&](const coreapi::ImageRecord& record) {
            return record.id == *load.anchorImageID;
        });
        if (found != records.end()) {
            m_galleryAnchorPath = found->filePath;
            m_galleryAnchorPlacement = GalleryAnchorPlacement::hold;
            ++m_galleryAnchorToken;
        }
    }
    // A new anchor brings its photo into view; a top or centred one only when the page changed.
    if (std::exchange(m_appliedAnchorToken, m_galleryAnchorToken) == m_galleryAnchorToken || !m_galleryAnchorPath)
        return;
    if (!pageChanged && m_galleryAnchorPlacement != GalleryAnchorPlacement::hold)
        return;
    const auto found = std::find_if(records.begin(), records.end(), [&](const coreapi::ImageRecord& record) {
        return record.filePath == *m_galleryAnchorPath;
    });
    if (found == records.end())
        return;
    if (m_galleryAnchorPlacement == GalleryAnchorPlacement::hold)
        m_grid->placeKeeper()->keep(QString::fromStdString(found->filePath));
    else
        m_grid->scrollTo(m_model->index(static_cast<int>(found - records.begin())),
                         m_galleryAnchorPlacement == GalleryAnchorPlacement::top ? QAbstractItemView::PositionAtTop
                                                                                 : QAbstractItemView::PositionAtCenter);
}

void PhotosView::adoptOffPageSelections()
{
    if (m_selectionState.adoptOffPage(currentPageImages()))
        applySelection();
}

void PhotosView::startThumbnails()
{
    // Tiles draw at most the image box at the screen's pixel ratio; the cache holds more.
    const double side = m_grid->tileWidth();
    const int displayPixels = static_cast<int>(GalleryTileGeometry(side).imageHeight() * devicePixelRatioF() + 0.5);
    for (const coreapi::ImageRecord& record : m_model->records())
        loadTileThumbnail(record, side, displayPixels);
}

void PhotosView::loadTileThumbnail(const coreapi::ImageRecord& record, double side, int displayPixels,
                                   bool allowSourceWork)
{
    // A tile's newer load replaces its older one, which then never reaches the tile.
    std::shared_ptr<ThumbnailDisplayRequest>& request = m_thumbnailRequests[record.filePath];
    if (request)
        request->abandon();
    request = m_loader->load(record, side, displayPixels, allowSourceWork);
}

void PhotosView::abandonThumbnails()
{
    for (const auto& [path, request] : m_thumbnailRequests)
        request->abandon();
    m_thumbnailRequests.clear();
}

void PhotosView::thumbnailCacheDidChange()
{
    const double side = m_grid->tileWidth();
    const int displayPixels = static_cast<int>(GalleryTileGeometry(side).imageHeight() * devicePixelRatioF() + 0.5);
    for (int row : m_grid->visibleRows()) {
        const coreapi::ImageRecord* record = m_model->recordAt(row);
        std::error_code error;
        if (record && std::filesystem::exists(ThumbnailCacheBuilder::cacheURL(record->filePath), error))
            loadTileThumbnail(*record, side, displayPixels, false);
    }
}

void PhotosView::photoRotated(const coreapi::ImageRecord& updated)
{
    m_model->replaceRecord(updated);
    if (auto kept = m_selectionState.selectionRecords.find(updated.filePath);
        kept != m_selectionState.selectionRecords.end())
        kept->second = updated;
    const double side = m_grid->tileWidth();
    const int displayPixels = static_cast<int>(GalleryTileGeometry(side).imageHeight() * devicePixelRatioF() + 0.5);
    for (int row : m_grid->visibleRows())
        if (const coreapi::ImageRecord* record = m_model->recordAt(row); record && record->filePath == updated.filePath)
            loadTileThumbnail(*record, side, displayPixels, true);
}

QCoro::Task<void> PhotosView::followUpCatalogueChange()
{
    return GalleryRefreshTriggers::followUpCatalogueChange(this);
}

void PhotosView::resetAndReload()
{
    GalleryRefreshTriggers::resetAndReload(*this);
}

void PhotosView::setMediaType(coreapi::MediaType mediaType)
{
    if (mediaType == m_state.mediaType)
        return;
    m_state.mediaType = mediaType;
    emit mediaTypeChanged(mediaType);
    emit selectionCommandInputsChanged();
    resetAndReload();
}

void PhotosView::findQueryDidChange()
{
    GalleryRefreshTriggers::findQueryDidChange(*this, std::exchange(m_queryHadSemanticCondition,
                                                                    queryHasSemanticCondition(m_state.findPredicates)));
}

void PhotosView::pageSizeDidChange()
{
    const int64_t newSize = m_preferences.integerValue("imagesPerPage");
    const int64_t oldSize = std::exchange(m_pageSizeSeen, newSize);
    if (newSize != oldSize)
        GalleryRefreshTriggers::pageSizeDidChange(*this, oldSize, newSize);
}

void PhotosView::setCurrentPage(int page)
{
    m_currentPage = std::max(page, 1);
    updateScreen();
}

void PhotosView::deselectPaths(const std::vector<std::string>& paths)
{
    m_selectionState.deselect(paths);
    if (m_detailPanelFilePath && std::find(paths.begin(), paths.end(), *m_detailPanelFilePath) != paths.end())
        clearDetailPanel();
    applySelection();
}

void PhotosView::clearDetailPanel()
{
    // The emptied panel keeps the width it had for its photo.
    if (!m_panels->detailPanelWidthOverride())
        m_panels->splitDetailWidthChanged(m_panels->openDetailWidth());
    m_detailPanelFilePath.reset();
    m_detailPanelRecord.reset();
    m_panels->setDetailRecord(std::nullopt);
    emit detailPanelRecordChanged(true);
}

void PhotosView::setQueryHeader(QWidget* header)
{
    auto* column = static_cast<QVBoxLayout*>(m_galleryColumn->layout());
    column->insertWidget(0, header);
    auto* divider = new QFrame(m_galleryColumn);
    divider->setObjectName(QStringLiteral("galleryHeaderDivider"));
    divider->setFrameShape(QFrame::HLine);
    column->insertWidget(1, divider);
}

GallerySearchModel* PhotosView::searchModel() const
{
    return m_searchModel;
}

void PhotosView::setSearchModel(GallerySearchModel* model)
{
    if (m_searchModel)
        disconnect(m_searchModel, nullptr, this, nullptr);
    m_searchModel = model;
    if (!model)
        return;
    // The empty state follows the runner: an index found empty, filled since, a search running.
    connect(&model->runner(), &SemanticSearchRunner::stateChanged, this, &PhotosView::updateScreen, Qt::UniqueConnection);
    connect(&model->runner(), &SemanticSearchRunner::searchingChanged, this, &PhotosView::updateScreen,
            Qt::UniqueConnection);
    // A changed query becomes the tab's find query and starts again at page 1; both signals of
    // one change coalesce into one load.
    auto reload = [this] {
        if (m_queryReloadQueued)
            return;
        m_queryReloadQueued = true;
        QTimer::singleShot(0, this, [this] {
            m_queryReloadQueued = false;
            if (!m_searchModel)
                return;
            auto [predicates, connectors] = queryPredicates(m_searchModel->segments(), m_searchModel->connectors());
            m_state.findPredicates = std::move(predicates);
            m_state.findConnectors = std::move(connectors);
            // A committed query starts a fresh selection, and does not apply together with chosen collections.
            clearSelection();
            if (!m_searchModel->segments().empty())
                m_state.collectionLabels.clear();
            m_actions->faces().reloadAfterFindQueryChange();
        });
    };
    connect(model, &GallerySearchModel::segmentsChanged, this, reload);
    connect(model, &GallerySearchModel::connectorsChanged, this, reload);
}

void PhotosView::catalogueDidChange()
{
    emit catalogueChanged();
    followUpCatalogueChange();
}

QCoro::Task<std::optional<std::vector<int64_t>>> PhotosView::gallerySelectAllIDs()
{
    if (m_hooks.selectAllIDs)
        co_return co_await m_hooks.selectAllIDs();
    const GalleryScopePart scope = m_hooks.scopePredicates ? m_hooks.scopePredicates() : GalleryScopePart{};
    const bool dateExclusions = m_hooks.hasDateScopeExclusions && m_hooks.hasDateScopeExclusions();
    co_return co_await galleryScopeIDs(m_state, scope, dateExclusions, displayFlags());
}

QCoro::Task<void> PhotosView::pairingDidChange()
{
    return carryOverSelectionAcrossPairing(this);
}

void PhotosView::replaceSelection(std::map<std::string, coreapi::ImageRecord> records)
{
    m_selectionState.replace(std::move(records));
    applySelection();
}

void PhotosView::similarPhotoStacksDidChange()
{
    GalleryRefreshTriggers::resultsDidChange(*this);
}

void PhotosView::intelligentCullingDidComplete()
{
    GalleryRefreshTriggers::resultsDidChange(*this);
}

void PhotosView::negativeDetectionDidComplete()
{
    GalleryRefreshTriggers::resultsDidChange(*this);
}

void PhotosView::scanDidComplete()
{
    GalleryRefreshTriggers::scanDidComplete(*this);
}

void PhotosView::materializeDidComplete()
{
    GalleryRefreshTriggers::materializeDidComplete(*this);
}

void PhotosView::lightroomImportDidComplete()
{
    GalleryRefreshTriggers::lightroomImportDidComplete(*this);
}

void PhotosView::tabDidChange()
{
    clearSelection();
}

void PhotosView::setSourceSelection(const std::set<std::string>& paths)
{
    changeSidebar([&paths](GalleryTabState& state) { state.setSourceSelection(paths); });
}

void PhotosView::setDateSelection(const std::optional<std::set<std::string>>& dates)
{
    changeSidebar([&dates](GalleryTabState& state) { state.setDateSelection(dates); });
}

void PhotosView::changeSidebar(const std::function<void(GalleryTabState&)>& change)
{
    const BrowseSelection selectionBefore = m_state.browseSelection;
    const SourceScopeObservation scopeBefore{m_state.sourceGalleryReachabilityScope,
                                             m_state.sourceGalleryReachabilityScopeIsProvisional};
    change(m_state);
    updateScreen();
    // In the order the reactions were registered: the selection, then the scope.
    if (m_state.browseSelection != selectionBefore)
        GalleryRefreshTriggers::browseSelectionDidChange(*this);
    const SourceScopeObservation scopeAfter{m_state.sourceGalleryReachabilityScope,
                                            m_state.sourceGalleryReachabilityScopeIsProvisional};
    if (scopeAfter != scopeBefore)
        GalleryRefreshTriggers::sourceScopeDidChange(*this, scopeBefore, scopeAfter);
}

void PhotosView::setSourceScope(const SourceGalleryReachabilityScope& scope, bool provisional)
{
    changeSidebar([&](GalleryTabState& state) {
        state.sourceGalleryReachabilityScope = scope;
        state.sourceGalleryReachabilityScopeIsProvisional = provisional;
    });
}

void PhotosView::clearSelection()
{
    m_selectionState.clear();
    m_selectAllReadFailedStrip->setVisible(false);
    applySelection();
}

void PhotosView::setCollectionLabels(std::vector<std::string> labels)
{
    if (labels == m_state.collectionLabels)
        return;
    m_state.collectionLabels = std::move(labels);
    clearSelection();
}

void PhotosView::setSelectAllReadFailed(bool failed)
{
    m_selectionState.selectAllReadFailed = failed;
    m_selectAllReadFailedStrip->setVisible(failed);
}

void PhotosView::refreshLiteralStackMemberIDs()
{
    m_selectionState.refreshLiteralStackMemberIDs(m_state, m_pageRecords);
}


void PhotosView::handlePlainClick(int index)
{
    const std::vector<coreapi::ImageRecord> records = galleryDisplayRecords();
    if (!m_selectionState.plainClick(records, index))
        return;
    applySelection();
    showSelectionInDetailPanel(records[static_cast<size_t>(index)]);
}

void PhotosView::handleCmdClick(int index)
{
    if (m_selectionState.cmdClick(galleryDisplayRecords(), index))
        applySelection();
}

void PhotosView::handleShiftClick(int index)
{
    const std::vector<coreapi::ImageRecord> records = galleryDisplayRecords();
    const GallerySelectionState::ShiftOutcome outcome = m_selectionState.shiftClick(records, index);
    if (outcome == GallerySelectionState::ShiftOutcome::ignored)
        return;
    applySelection();
    if (outcome == GallerySelectionState::ShiftOutcome::plain)
        showSelectionInDetailPanel(records[static_cast<size_t>(index)]);
}

void PhotosView::showSelectionInDetailPanel(const coreapi::ImageRecord& record)
{
    if (detailPanelCollapsed())
        return;
    presentInDetailPanel(record);
    if (m_hooks.decodeDetailPanelImage)
        m_hooks.decodeDetailPanelImage(record, false);
    if (m_hooks.loadDetailPanelVideoDetails)
        m_hooks.loadDetailPanelVideoDetails(record);
}

void PhotosView::handleDoubleClick(int index)
{
    const std::vector<coreapi::ImageRecord> records = galleryDisplayRecords();
    if (index < 0 || index >= static_cast<int>(records.size()))
        return;
    handlePlainClick(index);
    GalleryCloudOnlyFlows::openInDetailPanel(this, records[static_cast<size_t>(index)]);
}

void PhotosView::startRotateTask(int index, bool left)
{
    const std::vector<coreapi::ImageRecord> records = galleryDisplayRecords();
    if (index < 0 || index >= static_cast<int>(records.size()))
        return;
    GalleryCloudOnlyFlows::rotateFromGallery(this, records[static_cast<size_t>(index)], left);
}

QMenu* PhotosView::galleryTileMenu(int index, QWidget* parent)
{
    const std::vector<coreapi::ImageRecord> records = galleryDisplayRecords();
    if (index < 0 || index >= static_cast<int>(records.size()))
        return nullptr;
    return m_actions->galleryContextMenu(index, parent);
}

QMenu* PhotosView::detailPanelContextMenu(QWidget* parent)
{
    return m_detailPanelRecord ? buildDetailPanelContextMenu(*this, *m_detailPanelRecord, parent) : nullptr;
}

int PhotosView::displayIndexOf(const std::string& path) const
{
    const std::vector<coreapi::ImageRecord> records = galleryDisplayRecords();
    for (size_t index = 0; index < records.size(); ++index)
        if (records[index].filePath == path)
            return static_cast<int>(index);
    return -1;
}

void PhotosView::setMaterializing(const std::string& path, bool downloading)
{
    if (downloading)
        m_materializingPaths.insert(path);
    else
        m_materializingPaths.erase(path);
    m_model->setMaterializingPaths(m_materializingPaths);
}

void PhotosView::updatePanels()
{
    // The split reads back the widths it reported, so a dragged divider survives tab switches.
    // The sidebars' limits and the width the window is fitted to grow with the text.
    const double scale = currentTextScale(m_preferences);
    m_panels->setTextScale(scale);
    StablePanelSplitConfiguration configuration;
    configuration.sourcesCollapsed = m_panels->sourcesPanelCollapsed();
    configuration.datesCollapsed = m_panels->datesPanelCollapsed();
    configuration.detailCollapsed = m_panels->detailPanelCollapsed();
    configuration.collapsedWidth = GalleryPanelLayout::collapsedStripWidth;
    configuration.sourcesPreferredWidth = m_panels->sourcesPanelOpenWidth();
    configuration.datesPreferredWidth = m_panels->datesPanelOpenWidth();
    configuration.detailPreferredWidth = m_panels->openDetailWidth();
    configuration.detailWidthRequestToken = m_panels->detailPanelWidthRequestToken();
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
    const bool another = m_detailPanelFilePath != record.filePath;
    if (!m_panels->detailPanelAspectResizeActive())
        m_panels->fitWindow(m_panels->requiredWindowWidth(m_panels->sourcesPanelCollapsed(),
                                                          m_panels->datesPanelCollapsed(),
                                                          GalleryPanelLayout::preferredDetailPanelWidth(record)));
    m_detailPanelFilePath = record.filePath;
    m_detailPanelRecord = record;
    m_panels->setDetailRecord(record);
    if (m_panels->detailPanelCollapsed())
        m_panels->setDetailPanelCollapsed(false);
    if (another)
        m_panels->resetDetailPanelSizing();
    emit detailPanelRecordChanged(clearImage || another);
}

void PhotosView::applySelection()
{
    m_model->setSelection(m_selectionState.selection);
    emit selectionChanged();
}

void PhotosView::setImportRunning(bool running)
{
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
    emit wholeMachineScanRunningChanged(running);
}

QString PhotosView::emptyStateTitle() const
{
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

void PhotosView::goToPage(int page)
{
    // A shift-click range starts afresh on the new page.
    m_selectionState.selectionAnchorIndex.reset();
    m_selectionState.selectionExtentIndex.reset();
    loadPage(page);
}

GalleryQueryState PhotosView::queryState() const
{
    GalleryQueryState state;
    state.browse = m_state.browseSelection;
    state.reach = m_state.sourceGalleryReachabilityScope;
    state.faceSearchTitle = m_state.faceSearchTitle;
    state.faceSearchResultIDs = m_state.faceSearchResultIDs;
    state.faceSearchRefinedIDs = m_state.faceSearchRefinedIDs;
    state.find = {m_state.findPredicates, m_state.findConnectors};
    state.collections = {m_state.collectionPredicates(), m_state.collectionConnectors()};
    const GalleryDisplayFlags flags = displayFlags();
    state.flags = {.showDuplicates = flags.showDuplicates,
                   .rawJpegPairsAsOne = flags.showRawJpegPairsAsOne,
                   .collapseSimilarPhotos = flags.collapseSimilarPhotos,
                   .mediaType = m_state.mediaType};
    return state;
}

QCoro::Task<void> PhotosView::applyQueryState(GalleryQueryState state)
{
    m_state.browseSelection = state.browse;
    m_state.sourceGalleryReachabilityScope = state.reach;
    m_state.faceSearchTitle = state.faceSearchTitle;
    m_state.faceSearchResultIDs = state.faceSearchResultIDs;
    m_state.faceSearchRefinedIDs = state.faceSearchRefinedIDs;
    m_state.findPredicates = state.find.predicates;
    m_state.findConnectors = state.find.connectors;
    m_state.collectionLabels.clear();
    for (const coreapi::QueryPredicate& predicate : state.collections.predicates)
        if (predicate.kind == "collection_is")
            m_state.collectionLabels.push_back(predicate.value.value_or(""));
    if (std::exchange(m_state.mediaType, state.flags.mediaType) != state.flags.mediaType)
        emit mediaTypeChanged(m_state.mediaType);
    m_selectionState.selectionAnchorIndex.reset();
    m_selectionState.selectionExtentIndex.reset();
    co_await loadPage(1);
}

void PhotosView::replaceSelection(std::set<std::string> paths, std::map<std::string, coreapi::ImageRecord> records,
                                  std::set<int64_t> offPageIDs, std::optional<int> anchor, std::optional<int> extent)
{
    m_selectionState.selection = std::move(paths);
    m_selectionState.selectionRecords = std::move(records);
    m_selectionState.offPageSelectionIDs = std::move(offPageIDs);
    m_selectionState.selectionAnchorIndex = anchor;
    m_selectionState.selectionExtentIndex = extent;
    applySelection();
}

void PhotosView::showDisplayRecords()
{
    std::set<std::string> before;
    for (const coreapi::ImageRecord& record : m_model->records())
        before.insert(record.filePath);
    m_model->setRecords(galleryDisplayRecords());
    m_model->setSelection(m_selectionState.selection);
    m_model->setMaterializingPaths(m_materializingPaths);
    const double side = m_grid->tileWidth();
    const int displayPixels = static_cast<int>(GalleryTileGeometry(side).imageHeight() * devicePixelRatioF() + 0.5);
    for (const coreapi::ImageRecord& record : m_model->records())
        if (!before.contains(record.filePath))
            loadTileThumbnail(record, side, displayPixels);
    updateScreen();
    emit selectionCommandInputsChanged();  // a stack opened or closed
}

QCoro::Task<void> PhotosView::expandSimilarStack(coreapi::ImageRecord representative)
{
    QPointer self(this);
    const auto summary = m_similarStackSummaries.find(representative.id);
    if (summary == m_similarStackSummaries.end() || summary->second.logicalCount <= 1)
        co_return;
    const int64_t group = summary->second.groupId;
    if (isStackExpanded(group))
        co_return;
    std::vector<int64_t> one{representative.id};
    const std::vector<coreapi::SimilarPhotoStackMember> members = co_await coreapi::similarPhotoStackMembersForIds(
        std::move(one), kSimilarGroupingIdentifier, displayFlags().showRawJpegPairsAsOne);
    if (!self)
        co_return;
    std::vector<int64_t> ids;
    std::unordered_map<int64_t, uint32_t> rankByID;
    for (const coreapi::SimilarPhotoStackMember& member : members)
        if (member.groupId == group) {
            ids.push_back(member.imageId);
            rankByID.emplace(member.imageId, member.memberRank);
        }
    if (ids.empty())
        co_return;
    std::vector<coreapi::ImageRecord> records = co_await coreapi::getImagesForIds(std::move(ids));
    if (!self || records.empty() || isStackExpanded(group) || !m_similarStackSummaries.contains(representative.id))
        co_return;
    GalleryStackExpansion::sortInMemberOrder(records, rankByID);
    // The tile's own photo leads its stack wherever its rank puts it.
    const auto own = std::find_if(records.begin(), records.end(),
                                  [&](const coreapi::ImageRecord& record) { return record.id == representative.id; });
    if (own != records.end())
        std::rotate(records.begin(), own, own + 1);
    else
        records.insert(records.begin(), representative);
    for (const coreapi::ImageRecord& record : records)
        m_state.expandedSimilarGroupByImageID[record.id] = group;
    m_state.expandedSimilarGroupIDs.insert(group);
    m_state.expandedSimilarGroupRecords[group] = std::move(records);
    showDisplayRecords();
    const auto& shown = m_model->records();
    for (size_t row = 0; row < shown.size(); ++row)
        if (shown[row].id == representative.id)
            m_grid->scrollTo(m_model->index(static_cast<int>(row)), QAbstractItemView::PositionAtCenter);
}

void PhotosView::collapseSimilarStack(int64_t groupId)
{
    if (!m_state.expandedSimilarGroupIDs.erase(groupId))
        return;
    const auto found = m_state.expandedSimilarGroupRecords.find(groupId);
    std::vector<coreapi::ImageRecord> members;
    if (found != m_state.expandedSimilarGroupRecords.end()) {
        members = std::move(found->second);
        m_state.expandedSimilarGroupRecords.erase(found);
    }
    std::erase_if(m_state.expandedSimilarGroupByImageID, [&](const auto& entry) { return entry.second == groupId; });
    const auto representative = std::find_if(m_pageRecords.begin(), m_pageRecords.end(), [&](const auto& record) {
        const auto summary = m_similarStackSummaries.find(record.id);
        return summary != m_similarStackSummaries.end() && summary->second.groupId == groupId;
    });
    bool hadSelection = false;
    for (const coreapi::ImageRecord& member : members) {
        if (representative != m_pageRecords.end() && member.id == representative->id)
            continue;
        hadSelection = m_selectionState.selection.erase(member.filePath) > 0 || hadSelection;
        m_selectionState.selectionRecords.erase(member.filePath);
        m_selectionState.literalStackMemberIDs.erase(member.id);
    }
    if (hadSelection && representative != m_pageRecords.end()) {
        m_selectionState.selection.insert(representative->filePath);
        m_selectionState.selectionRecords[representative->filePath] = *representative;
    }
    m_selectionState.selectionAnchorIndex.reset();
    m_selectionState.selectionExtentIndex.reset();
    showDisplayRecords();
    emit selectionChanged();
}

void PhotosView::updateRecordInMemory(const std::string& path,
                                      const std::function<void(coreapi::ImageRecord&)>& change, bool selectionRecords)
{
    const auto& records = m_model->records();
    for (size_t row = 0; row < records.size(); ++row)
        if (records[row].filePath == path) {
            m_model->updateRecord(static_cast<int>(row), change);
            break;
        }
    for (coreapi::ImageRecord& record : m_pageRecords)
        if (record.filePath == path) {
            change(record);
            break;
        }
    for (auto& [group, members] : m_state.expandedSimilarGroupRecords)
        for (coreapi::ImageRecord& member : members)
            if (member.filePath == path) {
                change(member);
                break;
            }
    if (selectionRecords)
        if (auto found = m_selectionState.selectionRecords.find(path); found != m_selectionState.selectionRecords.end())
            change(found->second);
}

void PhotosView::reloadThumbnail(const std::string& path)
{
    m_model->dropThumbnail(path);
    const double side = m_grid->tileWidth();
    const int displayPixels = static_cast<int>(GalleryTileGeometry(side).imageHeight() * devicePixelRatioF() + 0.5);
    for (const coreapi::ImageRecord& record : m_model->records())
        if (record.filePath == path)
            loadTileThumbnail(record, side, displayPixels);
}

void PhotosView::installCommands(CatalogueCurationLease& lease, EditorSaveDestinationCoordinator& editorSaves)
{
    if (m_commands)
        return;
    m_commands = new GallerySelectionCommands(*this, lease, editorSaves, this);
    m_curationLease = &lease;
    m_actions->setCurationLease(&lease);
    m_grid->setKeyHandler([this](QKeyEvent* event) { return m_commands->handleGalleryKeyDown(event); });
    connect(m_grid, &GalleryGridView::selectAllRequested, m_commands, &GallerySelectionCommands::startSelectAll);
    connect(m_grid->tileDelegate(), &GalleryTileDelegate::starClicked, m_commands,
            &GallerySelectionCommands::setRatingFromTileStars);
    fillCommandHooks();
}

void PhotosView::fillCommandHooks()
{
    QPointer self(this);
    if (!m_hooks.scopePredicates)
        m_hooks.scopePredicates = [self]() -> GalleryScopePart {
            if (!self)
                return {};
            PredicateSequence scope =
                galleryScopePredicates(self->m_state.browseSelection, self->m_state.sourceGalleryReachabilityScope);
            return {.predicates = std::move(scope.predicates), .connectors = std::move(scope.connectors)};
        };
    if (!m_hooks.hasDateScopeExclusions)
        m_hooks.hasDateScopeExclusions = [self] {
            return self && !galleryDateScopeExclusions(self->m_state.browseSelection,
                                                       self->m_state.sourceGalleryReachabilityScope)
                                .empty();
        };
    if (!m_hooks.selectAllIDs)
        m_hooks.selectAllIDs = [self]() -> QCoro::Task<std::optional<std::vector<int64_t>>> {
            if (!self)
                co_return std::nullopt;
            SemanticPreparer prepare;
            if (auto hook = self->m_hooks.prepareSemanticQuery)
                prepare = [hook](PredicateSequence find) -> QCoro::Task<bool> {
                    const GallerySemanticPreparation prepared =
                        co_await hook(std::move(find.predicates), std::move(find.connectors));
                    co_return prepared.outcome == GallerySemanticPreparation::Outcome::ready;
                };
            co_return co_await ovelmere::gallerySelectAllIDs(self->queryState(), std::move(prepare));
        };
    if (!m_hooks.backupOrRestoreRunning)
        m_hooks.backupOrRestoreRunning = [self] {
            return self && self->m_curationLease && self->m_curationLease->backupOrRestoreRunning();
        };
    if (!m_hooks.rotatePhoto) {
        GallerySelectionCommands* commands = m_commands;
        m_hooks.rotatePhoto = [commands](coreapi::ImageRecord record, bool left) -> QCoro::Task<void> {
            co_await commands->rotation().rotatePhoto(std::move(record), left);
        };
    }
}

void PhotosView::updateScreen()
{
    const bool empty = m_model->rowCount() == 0;
    if (m_state.sourceSelectionIsUnavailable())
        m_screens->setCurrentIndex(3);
    else if (m_state.sourceScopeIsPending() || (empty && m_isLoading))
        m_screens->setCurrentIndex(2);
    else
        m_screens->setCurrentIndex(empty ? 1 : 0);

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
    m_emptyDetail->setVisible(!m_emptyDetail->text().isEmpty());

    const int pages = pageCount();
    m_pagePill->setPages(m_currentPage, pages);
    m_pagePill->setVisible(pages > 1);
}

void PhotosView::runEmptyStateButton()
{
    if (!m_searchModel || m_searchModel->runner().isSearching())
        return;
    FilterQuery query{m_searchModel->segments(), m_searchModel->connectors()};
    // "Try Wide" widens the description or similar-photo condition; "Search Again" runs the query unchanged.
    if (m_emptyButton->text() == QStringLiteral("Try Wide"))
        query = merging(description::Breadth{SemanticBreadth::wide}, std::move(query));
    m_searchModel->applyQuery(std::move(query), false, {});
}

}  // namespace ovelmere
