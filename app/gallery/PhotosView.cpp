/*
 * Shows the photo catalogue one page at a time in a grid, with selection, expandable stacks of
 * similar photos, thumbnails and a page bar. Loads run as coroutines on the view's thread:
 * loadPage() reads the rows and stack summaries, publish() puts them into the model, and
 * updateScreen() picks the grid, the empty state or the loading text. Each load takes a new serial
 * and tests it after its reads, so a late result can't replace a newer one. The selection is kept
 * by file path beside the model and outlives page changes, while the shift-click anchor and extent
 * are row numbers and are reset when rows move.
 */
#include "app/gallery/PhotosView.h"

#include <algorithm>
#include <limits>
#include <utility>

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "app/gallery/GalleryEmptyState.h"
#include "app/gallery/GalleryGridModel.h"
#include "app/gallery/GallerySelectionCommands.h"
#include "app/gallery/GalleryGridView.h"
#include "app/gallery/GalleryPageSignature.h"
#include "app/gallery/GalleryThumbnailLoader.h"
#include "app/gallery/GalleryThumbnailSizePill.h"
#include "app/gallery/GalleryTileGeometry.h"
#include "app/gallery/GalleryTileDelegate.h"
#include "app/gallery/SimilarGroupingIdentifier.h"
#include "app/infrastructure/StartupPerformance.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "app/thumbnails/ThumbnailDisplayRequest.h"
#include "platform/log/Logger.h"
#include "platform/prefs/Preferences.h"

namespace ovelmere {

namespace {

constexpr uint64_t kLargestLimit = 4294967295u;

const platform::Logger& catalogReadLog()
{
    static const platform::Logger logger(std::string(platform::kAppLogSubsystem), "CatalogRead");
    return logger;
}

// Values other than 0 and 1 mean both kinds, which covers the default of 2 as well as an
// unexpected stored number.
coreapi::MediaType mediaTypeFrom(int64_t preference)
{
    if (preference == 0)
        return coreapi::MediaType::stillsOnly;
    if (preference == 1)
        return coreapi::MediaType::videosOnly;
    return coreapi::MediaType::both;
}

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
{
    setObjectName(QStringLiteral("photosView"));
    setAccessibleName(QStringLiteral("Photos"));
    m_grid->setGridModel(m_model);

    // The order of insertion matters: updateScreen() and the empty-state getters address the
    // screens by number, 0 for the grid, 1 for the empty state and 2 for the loading text.
    m_screens = new QStackedWidget(this);
    m_screens->addWidget(m_grid);
    m_screens->addWidget(makeEmptyState());
    m_loadingLabel = messageLabel(QStringLiteral("galleryLoading"), 4, this);
    m_loadingLabel->setText(QStringLiteral("Loading images..."));
    m_loadingLabel->setAccessibleName(m_loadingLabel->text());
    m_screens->addWidget(m_loadingLabel);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_screens, 1);
    layout->addWidget(makePageBar());

    connect(m_grid->tileDelegate(), &GalleryTileDelegate::tileClicked, this,
            [this](int row, GalleryTileDelegate::Click click) {
                switch (click) {
                case GalleryTileDelegate::Click::plain: handlePlainClick(row); break;
                case GalleryTileDelegate::Click::command: handleCmdClick(row); break;
                case GalleryTileDelegate::Click::shift: handleShiftClick(row); break;
                case GalleryTileDelegate::Click::twice: break;  // opening a photo is not built yet
                }
            });
    // Moving with the keyboard follows the same paths as the mouse, so extending keeps the anchor
    // and a plain move starts a new selection.
    connect(m_grid, &GalleryGridView::keyboardMoved, this,
            [this](int row, bool extend) { extend ? handleShiftClick(row) : handlePlainClick(row); });
    connect(m_loader, &GalleryThumbnailLoader::thumbnailReady, m_model, &GalleryGridModel::setThumbnail);
    connect(m_loader, &GalleryThumbnailLoader::thumbnailReady, this, [] {
        static bool marked = false;  // once per process
        if (!std::exchange(marked, true))
            StartupPerformance::process().mark("first_thumbnail_displayed", 0, systemUptimeSeconds());
    });
    QPointer self(this);
    // Observers run on the thread that made the change: the reload is posted to this one.
    m_preferencesObserver = m_preferences.addObserver([self](const std::string& key) {
        // The settings that change which rows a page holds or how they are grouped. Other keys,
        // such as the default editors, cause no reload. The reload starts at page 1 because an old
        // page number may point at different photos under the new setting.
        static const std::set<std::string> displayKeys{"imagesPerPage", "showRawJpegPairsAsOne", "collapseSimilarPhotos",
                                                       "showDuplicates", "photosMediaTypeDefault"};
        if (!displayKeys.contains(key))
            return;
        QMetaObject::invokeMethod(self, [self] {
            if (self)
                self->loadPage(1);
        }, Qt::QueuedConnection);
    });
    // Has to come after both make functions, since it writes to the labels and buttons they
    // create.
    updateScreen();
}

PhotosView::~PhotosView()
{
    m_preferences.removeObserver(m_preferencesObserver);
    abandonThumbnails();
}

nlohmann::json PhotosView::defaults()
{
    return {{"imagesPerPage", 50},       {"showRawJpegPairsAsOne", true}, {"collapseSimilarPhotos", true},
            {"showDuplicates", false},   {"defaultJpegEditor", ""},       {"defaultRawEditor", ""},
            {"photosMediaTypeDefault", 2}};
}

QWidget* PhotosView::makeEmptyState()
{
    auto* empty = new QWidget(this);
    empty->setObjectName(QStringLiteral("galleryEmptyState"));
    auto* column = new QVBoxLayout(empty);
    m_emptyTitle = messageLabel(QStringLiteral("galleryEmptyTitle"), 4, empty);
    m_emptyDetail = messageLabel(QStringLiteral("galleryEmptyDetail"), 0, empty);
    column->addStretch(1);
    column->addWidget(m_emptyTitle);
    column->addSpacing(16);
    column->addWidget(m_emptyDetail);
    column->addStretch(1);
    return empty;
}

QWidget* PhotosView::makePageBar()
{
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("galleryPageBar"));
    bar->setAccessibleName(QStringLiteral("Pages"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 4, 8, 4);
    m_previous = new QPushButton(QStringLiteral("Previous Page"), bar);
    m_previous->setAccessibleName(m_previous->text());
    m_next = new QPushButton(QStringLiteral("Next Page"), bar);
    m_next->setAccessibleName(m_next->text());
    m_pageLabel = new QLabel(bar);
    m_pageLabel->setObjectName(QStringLiteral("galleryPageLabel"));
    m_sizePill = new GalleryThumbnailSizePill(false, 1.0, bar);
    // Set before the signal is connected, so the starting value doesn't come back as a change of
    // tile width.
    m_sizePill->setThumbnailSize(static_cast<int>(m_grid->tileWidth()));
    connect(m_sizePill, &GalleryThumbnailSizePill::thumbnailSizeChanged, this, [this](int size) { setTileWidth(size); });
    row->addWidget(m_sizePill);
    row->addStretch(1);
    row->addWidget(m_previous);
    row->addWidget(m_pageLabel);
    row->addWidget(m_next);
    row->addStretch(1);
    connect(m_previous, &QPushButton::clicked, this, [this] { goToPage(m_currentPage - 1); });
    connect(m_next, &QPushButton::clicked, this, [this] { goToPage(m_currentPage + 1); });
    return bar;
}

// The first show starts the first load; later shows keep the page, the selection and any open
// stacks.
void PhotosView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_hasAppeared)
        return;
    m_hasAppeared = true;
    loadPage(1);
}

// The rows as displayed, including members of open stacks, so click handlers can index it with the
// grid's row numbers. It can therefore be longer than m_pageRecords.
const std::vector<coreapi::ImageRecord>& PhotosView::currentPageImages() const
{
    return m_model->records();
}

// Rounds up: 101 photos at 50 a page give 100 / 50 + 1 = 3 pages, and 100 photos give 99 / 50 + 1
// = 2. An empty catalogue counts as one page. m_pageLimit is the limit of the last published page,
// not the current preference, so the count fits what is on screen.
int PhotosView::pageCount() const
{
    if (m_totalCount == 0)
        return 1;
    return static_cast<int>(std::min<uint64_t>((m_totalCount - 1) / m_pageLimit + 1, std::numeric_limits<int>::max()));
}

void PhotosView::setTileWidth(double width)
{
    m_grid->setTileWidth(width);
}

void PhotosView::goToPage(int page)
{
    // A shift-click range starts afresh on the new page.
    m_selectionAnchorIndex.reset();
    m_selectionExtentIndex.reset();
    loadPage(page);
}

// Reads a page and publishes it unless something newer has taken over. The view can be destroyed
// during any co_await, so self is tested after each one before a member is touched. Pages below 1
// are ignored and don't disturb a load under way.
QCoro::Task<void> PhotosView::loadPage(int page)
{
    if (page < 1)
        co_return;
    QPointer self(this);
    const uint64_t serial = ++m_loadSerial;
    m_requestedPage = page;
    // Remembered before the read, because a failed query shows up only as a higher count
    // afterwards.
    const uint64_t failuresBefore = coreapi::catalogueQueryErrorCount();
    const double started = systemUptimeSeconds();
    m_isLoading = true;
    updateScreen();

    const int64_t pageSize = m_preferences.integerValue("imagesPerPage");
    // At least 1, so that the divisions by the limit here and in pageCount() can't divide by zero
    // when the preference is 0 or negative.
    const uint64_t limit = std::min<uint64_t>(static_cast<uint64_t>(std::max<int64_t>(pageSize, 1)), kLargestLimit);
    // Tested by division before multiplying, so that the offset fits a signed 64-bit value. Page 3
    // at 50 a page starts at offset 100.
    if (static_cast<uint64_t>(page - 1) > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) / limit) {
        finishLoad(serial);
        co_return;
    }
    const auto offset = static_cast<int64_t>(limit * static_cast<uint64_t>(page - 1));
    // Kept as a snapshot for the whole load. After the read it is compared with a fresh
    // queryState(), which also catches a preference that changed meanwhile.
    const GalleryQueryState state = queryState();
    const bool pairs = state.flags.rawJpegPairsAsOne;
    const bool similar = state.flags.collapseSimilarPhotos;

    auto reading = readGalleryPage(state, limit, static_cast<uint64_t>(offset));
    GalleryPageRead read = co_await reading;
    if (!self)
        co_return;
    // A newer load, or a changed query, sidebar scope or face search, owns the screen now.
    if (!isCurrent(serial) || queryState() != state) {
        // Matters when the query changed but no newer load has begun: the loading state still
        // belongs to this load and would otherwise stay on. With a newer load, finishLoad() does
        // nothing.
        finishLoad(serial);
        co_return;
    }
    PageResult result{.records = std::move(read.records), .total = read.total};
    // The error count isn't tied to this read, so a rise alone proves little. It is taken as a
    // failure only if this page also came back without rows or without a total.
    if (coreapi::catalogueQueryErrorCount() != failuresBefore && (result.records.empty() || result.total == 0)) {
        const std::optional<std::string> detail = coreapi::catalogueLastQueryError();
        catalogReadLog().error("Photos: a page of the catalog could not be read: " +
                               detail.value_or("no detail was recorded"));
        result.readFailed = true;
        result.records.clear();
    }

    if (similar && !result.records.empty()) {
        std::vector<int64_t> ids;
        for (const coreapi::ImageRecord& record : result.records)
            ids.push_back(record.id);
        auto summarising = coreapi::similarPhotoStackSummariesForIds(std::move(ids), kSimilarGroupingIdentifier, pairs);
        const std::vector<coreapi::SimilarPhotoStackSummary> summaries = co_await summarising;
        if (!self)
            co_return;
        if (!isCurrent(serial)) {
            finishLoad(serial);
            co_return;
        }
        // Keyed by image id, because publish() and the stack functions look up a summary from the
        // record on the page.
        for (const coreapi::SimilarPhotoStackSummary& summary : summaries)
            result.stacks[summary.imageId] = summary;
    }

    // A page past the end shows the last page instead (page 1 when nothing is left).
    const uint64_t lastPage = result.total == 0 ? 1 : (result.total - 1) / limit + 1;
    // With 120 photos at 50 a page, a request for page 5 finds last page 119 / 50 + 1 = 3 and
    // loads that instead. lastPage is at least 1, so a load of page 1 never takes this branch and
    // the recursion ends there at the latest.
    if (lastPage < static_cast<uint64_t>(page)) {
        co_await loadPage(static_cast<int>(lastPage));
        if (self)
            finishLoad(serial);
        co_return;
    }
    // Must be set before publish(), whose updateScreen() works out the page count from it.
    m_pageLimit = limit;
    publish(page, std::move(result));
    finishLoad(serial);
    StartupPerformance::process().mark("gallery_page_" + std::to_string(page) + "_published",
                                       static_cast<int64_t>(currentPageImages().size()), started);
    // Comes after the loading state is cleared, so listeners see the finished page. Loads that
    // were overtaken or redirected don't emit it for their own number; the nested load of a
    // redirect emits the page really shown.
    emit pageShown(page);
}

// Ends the loading state for the given load only. Each exit of loadPage() after the serial is
// taken, other than a destroyed view, has to pass through here, or the view would go on counting
// as loading.
void PhotosView::finishLoad(uint64_t serial)
{
    if (!isCurrent(serial))
        return;  // a newer load owns the loading state
    m_isLoading = false;
    m_requestedPage.reset();
    updateScreen();
}

// Puts a finished read on screen. If the rows equal those already held, the model's rows, the open
// stacks and the running thumbnail requests are kept, and just the summaries, counts and page
// state change; a reload after a small catalogue change then doesn't close stacks.
void PhotosView::publish(int page, PageResult result)
{
    m_currentPage = page;
    m_catalogReadFailed = result.readFailed;
    m_totalCount = result.total;
    m_hasPublished = true;
    // Needs the records before they are moved into m_pageRecords below.
    adoptOffPageSelection(result.records);
    // The signatures are compared first, and the full comparison of records runs only if they
    // match.
    const bool samePage = galleryPageSignature(result.records) == galleryPageSignature(m_pageRecords) &&
                          result.records == m_pageRecords;
    // Copied out before the summaries are moved away on the way to the member map.
    std::unordered_map<int64_t, uint32_t> counts;
    for (const auto& [id, summary] : result.stacks)
        counts[id] = summary.logicalCount;
    m_similarStackSummaries = std::move(result.stacks);
    if (!samePage) {
        abandonThumbnails();
        static bool snapshotMarked = false;  // once per process, at the first page with photos
        if (!result.records.empty() && !std::exchange(snapshotMarked, true))
            StartupPerformance::process().mark("first_gallery_snapshot", static_cast<int64_t>(result.records.size()),
                                               systemUptimeSeconds());
        m_stackExpansion.clear();  // open stacks close when another page shows
        m_pageRecords = std::move(result.records);
        // Relies on the summaries stored above. The selection is handed over after the rows, and
        // startThumbnails() comes last because it walks the model's new records.
        m_model->setRecords(m_stackExpansion.displayRecords(m_pageRecords, m_similarStackSummaries));
        m_model->setSelection(m_selection);
        startThumbnails();
    }
    m_model->setStackCounts(std::move(counts));
    updateScreen();
}

// Rebuilds the rows after a stack opens or closes, without a catalogue read. The old paths are
// collected before the model changes, so thumbnails are requested only for rows that weren't
// shown; requests already running go on.
void PhotosView::showDisplayRecords()
{
    std::vector<coreapi::ImageRecord> shown = m_stackExpansion.displayRecords(m_pageRecords, m_similarStackSummaries);
    std::set<std::string> before;
    for (const coreapi::ImageRecord& record : m_model->records())
        before.insert(record.filePath);
    m_model->setRecords(std::move(shown));
    m_model->setSelection(m_selection);
    const double side = m_grid->tileWidth();
    // Adding 0.5 rounds to the nearest pixel: an image height of 150.3 at a ratio of 2 is 300.6,
    // which becomes 301.
    const int displayPixels = static_cast<int>(GalleryTileGeometry(side).imageHeight() * devicePixelRatioF() + 0.5);
    for (const coreapi::ImageRecord& record : m_model->records())
        if (!before.contains(record.filePath))
            m_thumbnailRequests.push_back(m_loader->load(record, side, displayPixels));
    updateScreen();
}

// Opens the stack behind a photo: its members are looked up, their records read, put in member
// order and added to the rows. Nothing happens for a photo without a summary, for a stack of one
// or for an open stack. The record is taken by value because the coroutine can outlive the
// caller's copy.
QCoro::Task<void> PhotosView::expandSimilarStack(coreapi::ImageRecord representative)
{
    QPointer self(this);
    const auto summary = m_similarStackSummaries.find(representative.id);
    if (summary == m_similarStackSummaries.end() || summary->second.logicalCount <= 1)
        co_return;
    // Copied before the first co_await, since a page published meanwhile replaces the summary map
    // and leaves the iterator dangling.
    const int64_t group = summary->second.groupId;
    if (m_stackExpansion.isExpanded(group))
        co_return;
    std::vector<int64_t> one{representative.id};
    const std::vector<coreapi::SimilarPhotoStackMember> members = co_await coreapi::similarPhotoStackMembersForIds(
        std::move(one), kSimilarGroupingIdentifier, queryState().flags.rawJpegPairsAsOne);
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
    // Both reads gave other work a chance to run: a second call may have opened this stack, or
    // another page may have replaced the one the photo was on.
    if (!self || records.empty() || m_stackExpansion.isExpanded(group) || !m_similarStackSummaries.contains(representative.id))
        co_return;
    GalleryStackExpansion::sortInMemberOrder(records, rankByID);
    m_stackExpansion.open(group, std::move(records));
    showDisplayRecords();
    const auto& shown = m_model->records();
    // The new rows can push the photo elsewhere, so its row is searched for again by id.
    for (size_t row = 0; row < shown.size(); ++row)
        if (shown[row].id == representative.id)
            m_grid->scrollTo(m_model->index(static_cast<int>(row)), QAbstractItemView::PositionAtCenter);
}

// Closes a stack and moves its selection to the photo that stands for it: if any member was
// selected, the members are deselected and the page's record for that group is selected instead.
// If no such record is on the page, the members are simply deselected.
void PhotosView::collapseSimilarStack(int64_t groupId)
{
    const std::vector<coreapi::ImageRecord> members = m_stackExpansion.close(groupId);
    bool hadSelection = false;
    for (const coreapi::ImageRecord& member : members) {
        // erase() must stay on the left of the ||. The other way round, the first hit would skip
        // the remaining erases and leave hidden members selected.
        hadSelection = m_selection.erase(member.filePath) > 0 || hadSelection;
        m_selectionRecords.erase(member.filePath);
    }
    const auto representative = std::find_if(m_pageRecords.begin(), m_pageRecords.end(), [&](const auto& record) {
        const auto summary = m_similarStackSummaries.find(record.id);
        return summary != m_similarStackSummaries.end() && summary->second.groupId == groupId;
    });
    if (hadSelection && representative != m_pageRecords.end()) {
        m_selection.insert(representative->filePath);
        m_selectionRecords[representative->filePath] = *representative;
    }
    // Closing removes rows, so the stored row numbers could now point at other photos.
    m_selectionAnchorIndex.reset();
    m_selectionExtentIndex.reset();
    showDisplayRecords();
    emit selectionChanged();
}

void PhotosView::startThumbnails()
{
    // Tiles draw at most the image box at the screen's pixel ratio; the cache holds more.
    const double side = m_grid->tileWidth();
    const int displayPixels = static_cast<int>(GalleryTileGeometry(side).imageHeight() * devicePixelRatioF() + 0.5);
    for (const coreapi::ImageRecord& record : m_model->records())
        m_thumbnailRequests.push_back(m_loader->load(record, side, displayPixels));
}

// Finished requests stay in the list until this point, so abandon() is called on them as well as
// on pending ones.
void PhotosView::abandonThumbnails()
{
    for (const auto& request : m_thumbnailRequests)
        request->abandon();
    m_thumbnailRequests.clear();
}

// Reloads from page 1, then drops selected paths that the catalogue no longer holds. If that check
// fails, the selection is left as it was.
QCoro::Task<void> PhotosView::followUpCatalogueChange()
{
    QPointer self(this);
    co_await loadPage(1);
    if (!self || m_selection.empty())
        co_return;
    auto filtering = coreapi::filterUncataloguedPaths(std::vector<std::string>(m_selection.begin(), m_selection.end()));
    const coreapi::FilePathsResult gone = co_await filtering;
    if (!self || !gone.ok || gone.paths.empty())
        co_return;
    // Read afresh after the await: paths selected meanwhile stay unless they are gone too.
    for (const std::string& path : gone.paths) {
        m_selection.erase(path);
        m_selectionRecords.erase(path);
    }
    applySelection();
}

void PhotosView::catalogueDidChange()
{
    // The returned task is dropped on purpose: a QCoro task starts at once and keeps running
    // without its handle.
    followUpCatalogueChange();
}

void PhotosView::similarPhotoStacksDidChange()
{
    // Prefers the page being loaded, so that a change of stacks during a page turn doesn't take
    // the user back to the old page.
    loadPage(m_requestedPage.value_or(m_currentPage));
}

// Expects a row within range, which the caller has checked. It also forgets selected photos on
// other pages, but the model and listeners learn of the change only through applySelection().
void PhotosView::selectOnly(int index)
{
    const coreapi::ImageRecord& record = currentPageImages()[static_cast<size_t>(index)];
    m_selection.clear();
    m_selectionRecords.clear();
    m_offPageSelectionIDs.clear();
    m_selection.insert(record.filePath);
    m_selectionRecords[record.filePath] = record;
    m_selectionAnchorIndex = index;
    m_selectionExtentIndex = index;
}

void PhotosView::handlePlainClick(int index)
{
    if (index < 0 || index >= static_cast<int>(currentPageImages().size()))
        return;
    selectOnly(index);
    applySelection();
}

// Toggles one photo and leaves the rest alone, including off-page ids. The row becomes the new
// anchor even if the click deselected it.
void PhotosView::handleCmdClick(int index)
{
    if (index < 0 || index >= static_cast<int>(currentPageImages().size()))
        return;
    const coreapi::ImageRecord& record = currentPageImages()[static_cast<size_t>(index)];
    if (m_selection.erase(record.filePath) > 0) {
        m_selectionRecords.erase(record.filePath);
    } else {
        m_selection.insert(record.filePath);
        m_selectionRecords[record.filePath] = record;
    }
    m_selectionAnchorIndex = index;
    m_selectionExtentIndex = index;
    applySelection();
}

// Adds the rows between anchor and click, and removes none. With the anchor at 2, a click on 5
// selects 2 to 5; a further click on 3 leaves all four selected, since the anchor stays at 2.
// Without a usable anchor it acts as a plain click.
void PhotosView::handleShiftClick(int index)
{
    const auto& records = currentPageImages();
    const int count = static_cast<int>(records.size());
    if (index < 0 || index >= count)
        return;
    if (!m_selectionAnchorIndex || *m_selectionAnchorIndex < 0 || *m_selectionAnchorIndex >= count) {
        handlePlainClick(index);
        return;
    }
    const int from = std::min(*m_selectionAnchorIndex, index);
    const int to = std::max(*m_selectionAnchorIndex, index);
    for (int row = from; row <= to; ++row) {
        const coreapi::ImageRecord& record = records[static_cast<size_t>(row)];
        m_selection.insert(record.filePath);
        m_selectionRecords[record.filePath] = record;
    }
    m_selectionExtentIndex = index;
    applySelection();
}

void PhotosView::applySelection()
{
    m_model->setSelection(m_selection);
    emit selectionChanged();
}

// Photos selected by id alone have no known path until a page brings their record. Each match is
// moved from the id set into the path selection, and listeners are told once, only if something
// moved.
void PhotosView::adoptOffPageSelection(const std::vector<coreapi::ImageRecord>& records)
{
    if (m_offPageSelectionIDs.empty())
        return;
    bool adopted = false;
    for (const coreapi::ImageRecord& record : records)
        if (m_offPageSelectionIDs.erase(record.id) > 0) {
            m_selection.insert(record.filePath);
            m_selectionRecords[record.filePath] = record;
            adopted = true;
        }
    if (adopted)
        applySelection();
}

// Replaces the five parts of the selection together, with one signal. Paths and records are stored
// as given, so the caller must keep them matched.
void PhotosView::replaceSelection(std::set<std::string> paths, std::map<std::string, coreapi::ImageRecord> records,
                                  std::set<int64_t> offPageIDs, std::optional<int> anchor, std::optional<int> extent)
{
    m_selection = std::move(paths);
    m_selectionRecords = std::move(records);
    m_offPageSelectionIDs = std::move(offPageIDs);
    m_selectionAnchorIndex = anchor;
    m_selectionExtentIndex = extent;
    applySelection();
}

// Applies a change to each copy of a record: the model row, the page record, members of open
// stacks and, if asked, the selection's copy. If the page or stack copies were missed, the next
// showDisplayRecords() would bring the old values back. The change runs once per copy, so it must
// not rely on running a single time.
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
    for (auto& [group, members] : m_stackExpansion.groups())
        for (coreapi::ImageRecord& member : members)
            if (member.filePath == path) {
                change(member);
                // Leaves the current group only; the other open stacks are still searched.
                break;
            }
    if (selectionRecords)
        if (auto found = m_selectionRecords.find(path); found != m_selectionRecords.end())
            change(found->second);
}

void PhotosView::reloadThumbnail(const std::string& path)
{
    m_model->dropThumbnail(path);
    const double side = m_grid->tileWidth();
    const int displayPixels = static_cast<int>(GalleryTileGeometry(side).imageHeight() * devicePixelRatioF() + 0.5);
    for (const coreapi::ImageRecord& record : m_model->records())
        if (record.filePath == path)
            m_thumbnailRequests.push_back(m_loader->load(record, side, displayPixels));
}

// The stored query with its flags always filled from the preferences, so flags inside a state
// passed to applyQueryState() have no effect.
GalleryQueryState PhotosView::queryState() const
{
    GalleryQueryState state = m_queryState;
    state.flags = {.showDuplicates = m_preferences.boolValue("showDuplicates"),
                   .rawJpegPairsAsOne = m_preferences.boolValue("showRawJpegPairsAsOne"),
                   .collapseSimilarPhotos = m_preferences.boolValue("collapseSimilarPhotos"),
                   .mediaType = mediaTypeFrom(m_preferences.integerValue("photosMediaTypeDefault"))};
    return state;
}

QCoro::Task<void> PhotosView::applyQueryState(GalleryQueryState state)
{
    // Stored before loading, because loadPage() reads it back through queryState(). A read still
    // running for the old query then no longer matches and is discarded.
    m_queryState = std::move(state);
    m_selectionAnchorIndex.reset();
    m_selectionExtentIndex.reset();
    co_await loadPage(1);
}

void PhotosView::installCommands(GalleryCurationLease& lease, EditorSaveDestinationCoordinator& editorSaves)
{
    // A second call changes nothing, which keeps the signals from being connected twice.
    if (m_commands)
        return;
    m_commands = new GallerySelectionCommands(*this, lease, editorSaves, this);
    m_grid->setKeyHandler([this](QKeyEvent* event) { return m_commands->handleGalleryKeyDown(event); });
    connect(m_grid, &GalleryGridView::selectAllRequested, m_commands, &GallerySelectionCommands::startSelectAll);
    connect(m_grid->tileDelegate(), &GalleryTileDelegate::starClicked, m_commands,
            &GallerySelectionCommands::setRatingFromTileStars);
}

QString PhotosView::emptyStateTitle() const
{
    // The label holds a message even while another screen is in front, so the text counts only
    // when the empty state is showing.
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

// Brings the screen, messages and page bar in line with the current state; call it after changing
// any of them. Existing rows always win, so the old page stays visible during a load. The loading
// text appears only before the first publish, and later loads of an empty view keep the empty
// state.
void PhotosView::updateScreen()
{
    const bool empty = m_model->rowCount() == 0;
    if (!empty)
        m_screens->setCurrentIndex(0);
    else if (m_isLoading && !m_hasPublished)
        m_screens->setCurrentIndex(2);
    else
        m_screens->setCurrentIndex(1);

    GalleryEmptyStateInputs inputs;
    inputs.catalogReadFailed = m_catalogReadFailed;
    inputs.findQueryHasConditions = !m_queryState.find.empty();
    inputs.findQueryHasSemanticCondition = queryHasSemanticCondition(m_queryState.find.predicates);
    inputs.faceSearchShown = m_queryState.faceSearchTitle.has_value();
    inputs.faceSearchFoundNothing = m_queryState.faceSearchResultIDs.empty();
    const GalleryEmptyStateMessage message = galleryEmptyStateMessage(inputs);
    m_emptyTitle->setText(message.title);
    m_emptyDetail->setText(message.detail);
    m_emptyTitle->setAccessibleName(m_emptyTitle->text());
    m_emptyDetail->setAccessibleName(m_emptyDetail->text());
    m_emptyDetail->setVisible(!m_emptyDetail->text().isEmpty());

    const int pages = pageCount();
    // Uses the published page, not the requested one, so the number changes together with the
    // photos.
    m_pageLabel->setText(QStringLiteral("Page %1 of %2").arg(m_currentPage).arg(pages));
    m_pageLabel->setAccessibleName(m_pageLabel->text());
    m_previous->setEnabled(m_currentPage > 1);
    m_next->setEnabled(m_currentPage < pages);
    m_previous->setVisible(pages > 1);
    m_next->setVisible(pages > 1);
    m_pageLabel->setVisible(pages > 1);
}

}  // namespace ovelmere
