/*
 * Builds the table, its status stack and the signal wiring between them, then keeps columns, row
 * heights and the loaded page in step with the preferences. A preference change is posted to this
 * thread, compared with the last value seen, and answered by a reload, new columns or new row
 * heights. Header signals feed the sort order and the stored column layout; flags and signal
 * blocking keep the view's own header changes from being taken for the user's. The row height
 * follows the largest thumbnail side shown, which may shrink only outside a drag of the size
 * control.
 */
#include "app/browse/view/BrowseView.h"

#include <algorithm>

#include <QEvent>
#include <QFrame>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTableView>
#include <QVBoxLayout>

#include "app/browse/status/BrowseCloudDownloadStrip.h"
#include "app/browse/status/BrowseJobProgress.h"
#include "app/browse/status/BrowseStatusStack.h"
#include "app/browse/table/BrowseColumnLayout.h"
#include "app/browse/table/BrowseInfoColumn.h"
#include "app/browse/table/BrowseTableModel.h"
#include "app/browse/table/BrowseTextDelegate.h"
#include "app/browse/table/BrowseThumbnailDelegate.h"
#include "app/browse/view/BrowsePageWindow.h"
#include "app/browse/view/BrowseViewSupport.h"
#include "app/cloud/BrowseCloudThumbnailGate.h"
#include "app/cloud/CloudMaterializeTriggerRegistry.h"
#include "app/collections/CatalogueCurationLease.h"
#include "app/fileimport/common/VolumeStatus.h"
#include "app/gallery/grid/GalleryThumbnailLoader.h"
#include "app/gallery/grid/GalleryTileSourceResult.h"
#include "app/infrastructure/widgets/TextScale.h"
#include "platform/prefs/Preferences.h"

// The view built and laid out, its settings, and the columns as the preferences give them.

namespace ovelmere {

using namespace browseview;

namespace {

const char* const kPageSizeKey = "browseRecordsPerPage";
const char* const kThumbnailSideKey = "browseThumbnailSide";
const char* const kColumnsKey = "browseColumns";
const char* const kMediaTypeKey = "browseMediaTypeDefault";

// Numbers other than 0 and 1 mean both kinds, so an unexpected stored value hides nothing.
coreapi::MediaType mediaTypeFrom(int64_t preference)
{
    if (preference == 0)
        return coreapi::MediaType::stillsOnly;
    if (preference == 1)
        return coreapi::MediaType::videosOnly;
    return coreapi::MediaType::both;
}

}  // namespace

BrowseView::BrowseView(platform::Preferences& preferences, QWidget* parent,
                       std::shared_ptr<CloudMaterializeTriggerRegistry> cloudDownloads)
    : QWidget(parent)
    , m_preferences(preferences)
    , m_model(new BrowseTableModel(this))
    , m_thumbnailDelegate(new BrowseThumbnailDelegate(this))
    , m_loader(new GalleryThumbnailLoader(this))
{
    m_ownLease = new CatalogueCurationLease({}, this);
    m_lease = m_ownLease;
    // As in the gallery: stamps are compared and cloud classes asked only on local volumes.
    auto volumes = VolumeStatus::sharedFor(m_preferences);
    // The check captures the volume status and not the view. Its memo is new for each path, so it
    // carries no answer over from one call to the next.
    m_loader->setLocalVolumeCheck([volumes](const std::string& path) {
        std::map<std::string, bool> memo;
        return !volumes->isNonLocalVolume(path, memo);
    });
    m_materializeProgress = new BrowseJobProgress(
        QStringLiteral("Materializing"), this,
        {.groupsDigits = true, .barWidth = 180, .borderlessCancel = true, .ownRow = true});
    m_copyProgress = new BrowseJobProgress(QStringLiteral("Copying"), this);
    m_zipProgress = new BrowseJobProgress(QStringLiteral("Zipping"), this, {.groupsDigits = true});
    m_resizedProgress = new BrowseJobProgress(QStringLiteral("Exporting resized copies"), this);
    // The gate below dereferences the registry, so a private one is made when the caller passes
    // none.
    m_cloudDownloads = cloudDownloads ? std::move(cloudDownloads) : std::make_shared<CloudMaterializeTriggerRegistry>();
    m_cloudGate = new BrowseCloudThumbnailGate(*m_cloudDownloads, {}, this);
    setObjectName(QStringLiteral("browseView"));
    setAccessibleName(QStringLiteral("Browse"));
    connect(this, &BrowseView::selectionChanged, this, &BrowseView::startMaterializeProbe);
    m_mediaType = mediaTypeFrom(m_preferences.integerValue(kMediaTypeKey));
    const double storedSide = m_preferences.doubleValue(kThumbnailSideKey);
    m_tableLargestSide = browseThumbnailSide(storedSide);
    // Kept because a page size change is heard only after the preference holds the new number, and
    // finding the new page needs the old one as well.
    m_lastPageSize = pageSize();
    // preferenceChanged ignores a key that is absent from this list, so a further setting has to
    // be added here as well as there. The media type is not listed: its preference gives the
    // starting value only.
    for (const char* key : {kPageSizeKey, kHideDuplicatesKey, kRawPairsKey, kCollapseSimilarKey, kColumnsKey,
                            kShowThumbnailsKey, kThumbnailSideKey, kTextSizePreferenceKey})
        m_settingsSeen[key] = m_preferences.value(key);

    m_table = new QTableView(this);
    m_table->setObjectName(QStringLiteral("browseTable"));
    m_table->setAccessibleName(QStringLiteral("Browse results"));
    m_table->setModel(m_model);
    m_table->setItemDelegate(new BrowseTextDelegate(m_table));
    // The body text at the window's text size.
    m_table->setFont(scaledFont(TextStyle::body, currentTextScale(m_preferences)));
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSortingEnabled(false);  // the header's clicks sort the loaded page through the model
    m_table->setWordWrap(false);
    m_table->setTextElideMode(Qt::ElideMiddle);
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    QHeaderView* header = m_table->horizontalHeader();
    header->setSectionsMovable(true);
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    header->setHighlightSections(false);
    header->setStretchLastSection(false);
    header->setMinimumSectionSize(40);
    // Set before the connections below, so this first change is not taken for a choice of the
    // user.
    header->setSortIndicator(-1, Qt::AscendingOrder);  // catalogue order until a column is chosen
    connect(header, &QHeaderView::sortIndicatorChanged, this, &BrowseView::sortIndicatorChosen);
    connect(header, &QHeaderView::sectionMoved, this, [this] { storeColumnLayout(); });
    connect(header, &QHeaderView::sectionResized, this, [this, header](int logical, int, int size) {
        const std::vector<BrowseTableColumn>& columns = m_model->columns();
        if (logical >= 0 && static_cast<size_t>(logical) < columns.size() &&
            columns[static_cast<size_t>(logical)].kind != BrowseTableColumn::Kind::photo) {
            // A width outside the column's limits is put back, and the nested signal then stores
            // the layout. The photo column is exempt because applyRowHeight sets its width.
            const int allowed =
                static_cast<int>(browseColumnWidthWithinLimits(columns[static_cast<size_t>(logical)], size));
            if (allowed != size) {
                header->resizeSection(logical, allowed);  // stores the layout in its own signal
                return;
            }
        }
        storeColumnLayout();
    });
    // The selection model comes into being with setModel, which also replaces it, so this
    // connection has to follow that call.
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { readSelectionFromTable(); });
    // A row's primary action (a double click, or Return) opens the clicked rows in viewers.
    connect(m_table, &QTableView::activated, this, [this](const QModelIndex& index) {
        // The activated row is added even when it lies outside the selection; the set drops it
        // when it is in both. Rows are checked against the loaded records before they are used as
        // an index.
        std::set<int64_t> ids;
        const std::vector<coreapi::ImageRecord>& rows = m_model->records();
        if (index.isValid() && static_cast<size_t>(index.row()) < rows.size())
            ids.insert(rows[static_cast<size_t>(index.row())].id);
        if (m_table->selectionModel())
            for (const QModelIndex& selected : m_table->selectionModel()->selectedRows())
                if (static_cast<size_t>(selected.row()) < rows.size())
                    ids.insert(rows[static_cast<size_t>(selected.row())].id);
        openInFloatingViewers(ids);
    });
    // Scrolling, a resize or new row heights bring other rows into view.
    connect(m_table->verticalScrollBar(), &QScrollBar::valueChanged, this, &BrowseView::loadNearThumbnails);
    connect(m_table->verticalScrollBar(), &QScrollBar::rangeChanged, this, &BrowseView::loadNearThumbnails);
    // Mouse and resize events go to the viewport but key presses to the table itself, so both need
    // the filter.
    m_table->viewport()->installEventFilter(this);
    m_table->installEventFilter(this);
    connect(m_loader, &GalleryThumbnailLoader::thumbnailReady, m_model, &BrowseTableModel::setThumbnail);
    connect(m_loader, &GalleryThumbnailLoader::tileSourceFinished, m_model,
            [model = m_model](const std::string& filePath, const GalleryTileSourceResult& result, bool imageShown) {
                // A failed result marks the photo unavailable only when no picture is on show, so
                // an image already there is not replaced.
                if (result.image.isNull() && !imageShown)
                    model->setThumbnailUnavailable(filePath, QString::fromStdString(result.unsavedReason),
                                                   result.cloudClass == CloudFileClass::placeholder);
            });

    m_results = new QStackedWidget(this);
    // The order of adding fixes the indexes: the table is 0 and the empty state 1.
    m_results->addWidget(m_table);
    m_results->addWidget(makeEmptyState());
    auto* resultsFrame = new QWidget(this);
    // A plain widget paints the window colour of its palette only with this switched on.
    resultsFrame->setAutoFillBackground(true);
    QPalette dark = resultsFrame->palette();
    dark.setColor(QPalette::Window, QColor(26, 26, 26));
    resultsFrame->setPalette(dark);
    auto* resultsLayout = new QVBoxLayout(resultsFrame);
    resultsLayout->setContentsMargins(8, 8, 8, 8);
    resultsLayout->addWidget(m_results);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    column->addWidget(divider);
    column->addWidget(resultsFrame, 1);
    m_status = new BrowseStatusStack({m_copyProgress, m_zipProgress, m_resizedProgress, m_materializeProgress}, thumbnailSide(),
                                     currentTextScale(m_preferences), this);
    connect(m_status, &BrowseStatusStack::clearRequested, this, &BrowseView::clearSelection);
    connect(m_status, &BrowseStatusStack::selectAllRequested, this, [this] { selectWholeQuery(); });
    connect(m_status, &BrowseStatusStack::pageRequested, this, [this](int64_t page) { loadPage(page); });
    m_status->insertStripUnderFooter(new BrowseCloudDownloadStrip(*m_cloudGate, m_status, currentTextScale(m_preferences)));
    installSinglePhotoDownloads();
    // setThumbnailSide raises the drag flag for a single choice too. Without a drag it has to be
    // lowered at once, or the rows could not shrink afterwards.
    connect(m_status, &BrowseStatusStack::thumbnailSideChosen, this, [this](double side, bool dragging) {
        setThumbnailSide(side);
        if (!dragging)
            endThumbnailSizeDrag();
    });
    connect(m_status, &BrowseStatusStack::thumbnailDragEnded, this, &BrowseView::endThumbnailSizeDrag);
    column->addWidget(m_status);

    QPointer self(this);
    // Observers run on the thread that made the change: the reaction is posted to this one.
    m_preferencesObserver = m_preferences.addObserver([self](const std::string& key) {
        QMetaObject::invokeMethod(self, [self, key] {
            if (self)
                self->preferenceChanged(key);
        }, Qt::QueuedConnection);
    });
    // Runs last because it needs the table, its header, the model and the delegates in place.
    rebuildColumns();
    updateScreen();
}

BrowseView::~BrowseView()
{
    // The observer goes first, so that no new preference change is announced to a view that is
    // being torn down.
    m_preferences.removeObserver(m_preferencesObserver);
    // The table outlives this body: its viewport and scroll bar no longer reach the loads.
    m_table->viewport()->removeEventFilter(this);
    m_table->removeEventFilter(this);
    disconnect(m_table->verticalScrollBar(), nullptr, this, nullptr);
    abandonThumbnails();
}

// Notes the events and passes them on through the base class, so the table still handles its own
// presses and keys. The casts rely on the event type having been tested first.
bool BrowseView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_table->viewport() && event->type() == QEvent::Resize)
        loadNearThumbnails();
    if (watched == m_table->viewport() &&
        (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick ||
         event->type() == QEvent::MouseButtonRelease))
        noteTablePress(*static_cast<QMouseEvent*>(event));
    if (watched == m_table && event->type() == QEvent::KeyPress)
        noteTableKey(*static_cast<QKeyEvent*>(event));
    return QWidget::eventFilter(watched, event);
}

// A stored 0 or negative number counts as 1, the same rule browsePageWindow applies.
int64_t BrowseView::pageSize() const
{
    return std::max<int64_t>(m_preferences.integerValue(kPageSizeKey), 1);
}

bool BrowseView::boolSetting(const char* key) const
{
    return m_preferences.boolValue(key);
}

double BrowseView::thumbnailSide() const
{
    return browseThumbnailSide(m_preferences.doubleValue(kThumbnailSideKey));
}

uint64_t BrowseView::totalPages() const
{
    return browseTotalPages(m_totalCount, pageSize());
}

// Picked collections replace the search query altogether; the two are not combined. Three labels
// give three collection_is predicates joined by two or_ connectors.
std::pair<std::vector<coreapi::QueryPredicate>, std::vector<coreapi::Connector>> BrowseView::loadQuery() const
{
    if (m_collectionLabels.empty())
        return {m_predicates, m_connectors};
    std::vector<coreapi::QueryPredicate> predicates;
    std::vector<coreapi::Connector> connectors;
    for (const std::string& label : m_collectionLabels) {
        // A connector goes in ahead of each predicate but the first, which keeps their number one
        // below that of the predicates.
        if (!predicates.empty())
            connectors.push_back(coreapi::Connector::or_);
        coreapi::QueryPredicate predicate;
        predicate.kind = "collection_is";
        predicate.value = label;
        predicates.push_back(std::move(predicate));
    }
    return {predicates, connectors};
}

// Works from the value stored now, not from the one that caused the call. Two quick writes queue
// two calls: the first may already read the second value, and the second call then finds nothing
// new and returns.
void BrowseView::preferenceChanged(const std::string& key)
{
    const auto seen = m_settingsSeen.find(key);
    if (seen == m_settingsSeen.end())
        return;
    std::optional<nlohmann::json> now = m_preferences.value(key);
    if (now == seen->second)
        return;
    seen->second = std::move(now);
    if (key == kPageSizeKey) {
        const int64_t newSize = pageSize();
        // A page already asked for takes precedence over the one on show. From page 3 at 100 a
        // page, a change to 50 leads to page 5, where record 200 still comes first.
        const int64_t shown = m_requestedPage.value_or(m_currentPage);
        const int64_t page = browsePageAfterPageSizeChange(shown, m_lastPageSize, newSize);
        m_lastPageSize = newSize;
        loadPage(page);
    } else if (key == kHideDuplicatesKey) {
        clearSelection();
        reloadCurrentPage();
    } else if (key == kRawPairsKey) {
        reloadCurrentPage();
    } else if (key == kCollapseSimilarKey) {
        // The expansions are dropped before the reload, so the page is read again without them.
        clearStackExpansions();
        reloadCurrentPage();
    } else if (key == kColumnsKey) {
        rebuildColumns();
    } else if (key == kShowThumbnailsKey) {
        // The rows come back at the present side, not at a larger one shown before the thumbnails
        // were hidden.
        if (boolSetting(kShowThumbnailsKey))
            m_tableLargestSide = thumbnailSide();
        rebuildColumns();
        // Loads under way are dropped before the rows in view ask again, so the order of these two
        // calls matters.
        abandonThumbnails();
        loadNearThumbnails();
    } else if (key == kThumbnailSideKey) {
        // During a drag the largest side only grows. Going from 100 to 160 and back to 120 leaves
        // the rows 164 high; once the drag ends at 120 they become 124. The generation moves on
        // only when the largest side drops.
        m_tableLargestSide = std::max(m_tableLargestSide, thumbnailSide());
        if (!m_isDraggingSizePill && thumbnailSide() < m_tableLargestSide) {
            m_tableLargestSide = thumbnailSide();
            ++m_tableGeneration;
        }
        // Passed back to the status stack so that its control also follows a change made
        // elsewhere.
        m_status->setThumbnailSide(thumbnailSide());
        applyRowHeight();
    } else if (key == kTextSizePreferenceKey) {
        m_table->setFont(scaledFont(TextStyle::body, currentTextScale(m_preferences)));
        applyRowHeight();
    }
}

void BrowseView::setThumbnailSide(double side)
{
    // Raised before the write, so that the preference change it sets off counts as part of the
    // drag if it is handled before the drag ends.
    m_isDraggingSizePill = true;
    m_preferences.setDouble(kThumbnailSideKey, side);
}

// Reads the side from the preferences, since the posted change may not have arrived yet. When it
// does, after a shrink handled here, the side equals the largest one and the generation is not
// raised a second time.
void BrowseView::endThumbnailSizeDrag()
{
    m_isDraggingSizePill = false;
    if (thumbnailSide() < m_tableLargestSide) {
        m_tableLargestSide = thumbnailSide();
        ++m_tableGeneration;
    }
    applyRowHeight();
}

void BrowseView::rebuildColumns()
{
    std::vector<std::string> kinds;
    for (const coreapi::QueryPredicate& predicate : m_predicates)
        kinds.push_back(predicate.kind);
    const bool thumbnails = boolSetting(kShowThumbnailsKey);
    const std::vector<BrowseInfoColumn> info =
        parseBrowseColumns(m_preferences.stringValue(kColumnsKey).value_or(serializeBrowseColumns(defaultBrowseColumns())));
    std::vector<BrowseTableColumn> columns = browseTableColumns(thumbnails, kinds, !m_collectionLabels.empty(), info);
    // An unchanged set of columns leaves the table alone, including its widths, row height and
    // selection.
    if (columns == m_model->columns())
        return;
    m_model->setColumns(std::move(columns));
    const int photo = m_model->columnOf(BrowseTableColumn::Kind::photo);
    // Column positions shift when the set changes, so each column is given its delegate anew. Null
    // removes an earlier one, and the column falls back to the table's text delegate.
    for (int column = 0; column < m_model->columnCount(); ++column)
        m_table->setItemDelegateForColumn(column, column == photo ? m_thumbnailDelegate : nullptr);
    // The stored layout goes in before the fitting, which starts from the current widths and
    // leaves stored ones as they are.
    restoreColumnLayout();
    showSortIndicator();
    fitColumnsToTexts();
    applyRowHeight();
    pushSelectionToTable();
}

void BrowseView::sortIndicatorChosen(int column, Qt::SortOrder order)
{
    const std::vector<BrowseTableColumn>& columns = m_model->columns();
    if (column < 0 || static_cast<size_t>(column) >= columns.size()) {
        m_sortOrder.clear();  // catalogue order from the next load on
        return;
    }
    const BrowseTableColumn& chosen = columns[static_cast<size_t>(column)];
    if (chosen.kind == BrowseTableColumn::Kind::photo) {  // not sortable
        // The header has already moved its arrow to the photo column; this puts it back on the key
        // still in force.
        showSortIndicator();
        return;
    }
    // The chosen column becomes the first key and earlier choices stay behind it: choosing A and
    // then B sorts by B, then A. Removing the old entry first keeps a column from appearing twice
    // when only its direction changes.
    std::erase_if(m_sortOrder, [&chosen](const BrowseSortComparator& key) { return key.column == chosen; });
    m_sortOrder.insert(m_sortOrder.begin(), {.column = chosen, .ascending = order == Qt::AscendingOrder});
    resortPage();
    // Sorting moves the records to other rows, so the selection is set again and the rows now in
    // view ask for their thumbnails.
    pushSelectionToTable();
    loadNearThumbnails();
}

// Shows the first sort key only. When its column is not in the table the section stays -1 and no
// arrow is drawn, but the key remains in m_sortOrder and is shown again once the column returns.
void BrowseView::showSortIndicator()
{
    int section = -1;
    Qt::SortOrder order = Qt::AscendingOrder;
    if (!m_sortOrder.empty()) {
        const std::vector<BrowseTableColumn>& columns = m_model->columns();
        const auto found = std::find(columns.begin(), columns.end(), m_sortOrder.front().column);
        if (found != columns.end())
            section = static_cast<int>(found - columns.begin());
        order = m_sortOrder.front().ascending ? Qt::AscendingOrder : Qt::DescendingOrder;
    }
    QHeaderView* header = m_table->horizontalHeader();
    // Unblocked, the header would report this as a choice to sortIndicatorChosen, and a section of
    // -1 would clear the sort order there.
    const QSignalBlocker blocker(header);
    header->setSortIndicator(section, order);
}

void BrowseView::applyRowHeight()
{
    const bool thumbnails = boolSetting(kShowThumbnailsKey);
    const double side = thumbnailSide();
    // The delegate gets the current side even when the rows stay taller, so pictures follow a drag
    // at once.
    m_thumbnailDelegate->setSide(side);
    // The rows keep the height of the largest side the table has shown until it is rebuilt.
    const int rowHeight = thumbnails ? static_cast<int>(std::max(side, m_tableLargestSide)) + 4
                                     : m_table->fontMetrics().height() + 8;
    m_table->verticalHeader()->setDefaultSectionSize(rowHeight);
    // Kept from exceeding the row height: a row 16 high gets a minimum of 16, one 164 high a
    // minimum of 20.
    m_table->verticalHeader()->setMinimumSectionSize(std::min(rowHeight, 20));
    const int photo = m_model->columnOf(BrowseTableColumn::Kind::photo);
    if (photo >= 0) {
        const double stored = m_preferences.doubleValue(kThumbnailSideKey);
        // Fixed, so that the user cannot drag this column; its width follows the thumbnail
        // setting.
        m_table->horizontalHeader()->setSectionResizeMode(photo, QHeaderView::Fixed);
        m_table->setColumnWidth(photo, static_cast<int>(browsePhotoColumnWidth(stored)));
    }
    // The side can change while the row height stays the same, so a repaint has to be asked for.
    m_table->viewport()->update();
}

void BrowseView::restoreColumnLayout()
{
    applyBrowseColumnLayout(*m_table->horizontalHeader(), m_model->columns(), m_columnCustomization);
}

// Widens columns to their texts and headings but never narrows them. The photo column and those
// with a stored width are left out.
void BrowseView::fitColumnsToTexts()
{
    const nlohmann::json& layout = m_columnCustomization;
    // The layout may be null or lack widths. Both are tested before indexing, because a missing
    // key on a constant JSON object must not be looked up with brackets.
    const bool anyStored = layout.is_object() && layout.contains("widths") && layout["widths"].is_object();
    QHeaderView* header = m_table->horizontalHeader();
    const std::vector<BrowseTableColumn>& columns = m_model->columns();
    // Keeps storeColumnLayout from recording the widths set here. Once stored they would count as
    // chosen, and those columns would not be fitted again.
    m_fittingColumns = true;
    for (size_t index = 0; index < columns.size(); ++index) {
        const BrowseTableColumn& column = columns[index];
        if (column.kind == BrowseTableColumn::Kind::photo ||
            (anyStored && layout["widths"].contains(column.customizationId().toStdString())))
            continue;
        const int logical = static_cast<int>(index);
        // QTableView declares this method protected while its base class has it public, hence the
        // cast.
        int wanted = std::max(static_cast<QAbstractItemView*>(m_table)->sizeHintForColumn(logical),
                              header->sectionSizeHint(logical));
        // With a wanted width of 300 and a limit of 200, a column at 120 grows to 200 and one at
        // 250 stays as it is.
        if (const std::optional<double> widest = column.maximumWidth())
            wanted = std::min(wanted, static_cast<int>(*widest));
        if (wanted > header->sectionSize(logical))
            header->resizeSection(logical, wanted);
    }
    m_fittingColumns = false;
}

void BrowseView::storeColumnLayout()
{
    if (m_fittingColumns)
        return;
    // The previous layout is moved in along with the header's state, and the result takes its
    // place before the member is read again.
    m_columnCustomization = browseColumnLayout(*m_table->horizontalHeader(), m_model->columns(),
                                               std::move(m_columnCustomization));
}

}  // namespace ovelmere
