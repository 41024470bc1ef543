/*
 * Turns a page number into the tiles on screen and keeps them in step with later changes. loadPage
 * records what it asks for in a LoadRequest and fetches; applyPageResult checks the answer against
 * the present state, and publish moves it into m_pageRecords and on to the grid's model.
 * m_loadSerial decides which load owns the loading state, and the pair of anchor tokens decides
 * whether a photo still has to be brought into view. The coroutines can resume after the view is
 * destroyed, so they check a QPointer before touching members again.
 */
#include "app/gallery/tab/PhotosView.h"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <utility>

#include <QPointer>

#include "app/gallery/commands/GalleryActions.h"
#include "app/gallery/commands/GalleryOpenActions.h"
#include "app/gallery/grid/GalleryGridModel.h"
#include "app/gallery/grid/GalleryGridView.h"
#include "app/gallery/grid/GalleryPlaceKeeper.h"
#include "app/gallery/grid/GalleryThumbnailLoader.h"
#include "app/gallery/grid/GalleryTileGeometry.h"
#include "app/gallery/search/GallerySearchModel.h"
#include "app/gallery/tab/GalleryPageFetch.h"
#include "app/gallery/tab/GalleryPageSignature.h"
#include "app/gallery/tab/GalleryPageSource.h"
#include "app/gallery/tab/GalleryPairingCarryOver.h"
#include "app/gallery/tab/GalleryRefreshTriggers.h"
#include "app/infrastructure/process/StartupPerformance.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "app/thumbnails/cache/ThumbnailCacheBuilder.h"
#include "app/thumbnails/lanes/ThumbnailDisplayRequest.h"
#include "platform/prefs/Preferences.h"

// Loading a page and taking its answer (stale, clamped, unchanged or published), the anchor
// photo, the tiles' thumbnails, what each refresh trigger reloads, and records changed in memory.

namespace ovelmere {

// The first show starts the first load; later shows leave the page alone. A page already requested
// but not yet finished takes precedence over the current one.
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
    // Limited before the cast, since a 64-bit page count above the int range would not survive it.
    return static_cast<int>(std::min<uint64_t>(pages, std::numeric_limits<int>::max()));
}

void PhotosView::setTileWidth(double width)
{
    // Read before the new width is set, since the comparison needs the old one. Going from 200 to
    // 160 returns early and keeps the thumbnails; going from 200 to 300 loads them again.
    const double before = m_grid->tileWidth();
    m_grid->setTileWidth(width);
    if (width <= before)
        return;
    // Thumbnails are fitted to the tile they were loaded for; drawn on a larger tile they would be
    // enlarged and soft. The shown ones stay until their larger copies arrive.
    abandonThumbnails();
    loadNearThumbnails();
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

// The serial catches a newer load; the other checks catch a state that changed without one. If
// load 5 is waiting when loadPage runs again, m_loadSerial becomes 6 and load 5 is no longer
// current, even when both ask for the same page.
bool PhotosView::isGalleryLoadCurrent(const LoadRequest& load) const
{
    return m_loadSerial == load.serial && currentQuerySignature() == load.signature &&
           m_state.browseSelection == load.selection && m_state.sourceGalleryReachabilityScope == load.scope;
}

// Pages count from 1, and a smaller number returns before the serial is raised, so it does not
// disturb a load in progress. Any other call makes all earlier loads stale at once. With keepPlace
// the grid stays where the user is; anchorImageID counts only without keepPlace.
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
    // Taken before the fetch starts, so that it marks the error count as it stood before this
    // load's own reads.
    load.failuresBefore = coreapi::catalogueQueryErrorCount();
    load.started = systemUptimeSeconds();
    load.signature = currentQuerySignature();
    // A load that keeps its place puts this off until applyPageResult knows that the answer
    // differs, so an unchanged page skips it.
    if (!keepPlace)
        refreshLiteralStackMemberIDs();
    m_isLoading = true;
    updateScreen();

    load.limit = galleryPageLimit(m_preferences.integerValue("imagesPerPage"));
    // Keeps the offset computed below within the signed 64-bit range. Dividing the maximum avoids
    // the multiplication that could itself overflow.
    if (static_cast<uint64_t>(page - 1) > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) / load.limit) {
        finishGalleryLoad(load.serial, page, "superseded", load.started);
        co_return;
    }
    GalleryPageFetch fetch;
    const GalleryScopePart scope = m_hooks.scopePredicates ? m_hooks.scopePredicates() : GalleryScopePart{};
    const bool dateExclusions = m_hooks.hasDateScopeExclusions && m_hooks.hasDateScopeExclusions();
    fetch.source = chooseGalleryPageSource(m_state, scope, dateExclusions);
    // Refined ids win whenever they are set, even as an empty list; the full face search result is
    // used only when no refinement exists.
    fetch.faceSearchIDs = m_state.faceSearchRefinedIDs.value_or(m_state.faceSearchResultIDs);
    // The number of rows to skip: page 3 with a limit of 100 starts at offset 200.
    fetch.offset = load.limit * static_cast<uint64_t>(page - 1);
    fetch.limit = load.limit;
    fetch.failuresBefore = load.failuresBefore;
    // Preferences are read again for every request; a change between two of them is caught by
    // the signature check after each answer.
    fetch.flags = [self] {
        return self ? GalleryQueryFlags{self->displayFlags(), self->m_state.mediaType} : GalleryQueryFlags{};
    };
    fetch.singleSelectedDate = [self] { return self ? self->m_state.singleSelectedDate() : std::string(); };
    // Copies the load, so its serial, signature, selection and scope must all be filled in before
    // this line.
    fetch.isCurrent = [self, load] { return self && self->isGalleryLoadCurrent(load); };
    fetch.prepareSemanticQuery = m_hooks.prepareSemanticQuery;
    fetch.censusUnprepared = [self](const std::vector<coreapi::QueryPredicate>& predicates) {
        if (self && self->m_searchModel)
            self->m_searchModel->runner().censusUnpreparedCondition(predicates, "PhotosView.loadPage");
    };
    auto fetching = fetchGalleryPage(std::move(fetch));
    GalleryFetchOutcome outcome = co_await fetching;
    // The view may have been destroyed during the wait, so this check comes before any use of a
    // member.
    if (!self)
        co_return;
    // A stale load is dropped: whatever changed the query, the sidebar or the serial starts the
    // load that follows.
    if (outcome.end != GalleryFetchOutcome::End::answered) {
        // The load may still hold the newest serial, for example when only a preference changed.
        // Finishing it here clears the loading state in that case.
        finishGalleryLoad(load.serial, page, "superseded", load.started);
        co_return;
    }
    co_await applyPageResult(std::move(load), std::move(outcome.result));
}

// Takes an answer through its possible ends: stale, past the last page, unchanged, or published.
// The comparisons with the old records have to come before publish, which overwrites m_pageRecords
// and takes the result's contents.
QCoro::Task<void> PhotosView::applyPageResult(LoadRequest load, GalleryPageResult result)
{
    QPointer self(this);
    if (!isGalleryLoadCurrent(load)) {
        finishGalleryLoad(load.serial, load.page, "superseded", load.started);
        co_return;
    }
    // A page past the end shows the last page instead (page 1 when nothing is left).
    std::optional<int> target;
    // An empty result is handled apart because total - 1 below would wrap around for an unsigned
    // zero.
    if (result.total == 0 && load.page != 1)
        target = 1;
    else if (result.total > 0) {
        // Rounds up to whole pages: 101 photos at 50 a page give 100 / 50 + 1 = 3, and 100 photos
        // give 99 / 50 + 1 = 2. A request for page 5 of 101 photos therefore loads page 3.
        const uint64_t lastPage = (result.total - 1) / load.limit + 1;
        if (lastPage < static_cast<uint64_t>(load.page))
            target = static_cast<int>(lastPage);
    }
    if (target) {
        co_await loadPage(*target, load.keepPlace, load.anchorImageID);
        // The inner load has taken a newer serial, so this call leaves the loading state alone and
        // only records the timing mark.
        if (self)
            finishGalleryLoad(load.serial, load.page, "clamped", load.started);
        co_return;
    }

    // The counts are stored before the unchanged check, because the totals can move while this
    // page's records stay the same.
    m_catalogReadFailed = result.readFailed;
    m_totalCount = result.total;
    m_galleryUncappedMatchCount = result.uncappedMatchCount;
    m_galleryMatchDisplayCap = result.matchDisplayCap;
    m_gallerySimilarMembershipCount = result.similarMembershipCount;
    // m_hasPublished matters for an empty catalogue: the first empty answer could equal the still
    // empty m_pageRecords and would otherwise pass for a page already shown. On this path
    // pageShown is emitted without pagePublished.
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
    // A photo held in place takes the place the viewport keeps: the new page is not shown from its
    // top. That is the photo asked for, or one a trigger captured before the reload.
    const bool holdsAskedPhoto =
        !load.keepPlace && load.anchorImageID &&
        std::any_of(result.records.begin(), result.records.end(),
                    [&](const coreapi::ImageRecord& record) { return record.id == *load.anchorImageID; });
    // Differing tokens mean that an anchor was captured and not yet placed. It counts only if its
    // photo is on the new page.
    const bool holdsCapturedPhoto =
        m_appliedAnchorToken != m_galleryAnchorToken && m_galleryAnchorPlacement == GalleryAnchorPlacement::hold &&
        m_galleryAnchorPath &&
        std::any_of(result.records.begin(), result.records.end(),
                    [&](const coreapi::ImageRecord& record) { return record.filePath == *m_galleryAnchorPath; });
    // Set before publish resets the model; publish switches it off again at its end.
    if (holdsAskedPhoto || holdsCapturedPhoto)
        m_grid->setKeepsPlaceOnReset(true);
    publish(load.page, std::move(result));
    // Follows publish because it looks the photo up in the model's new records. pageChanged was
    // worked out earlier, while the old records were still there.
    placeAnchor(load, pageChanged);
    ++m_gridReloadToken;
    adoptOffPageSelections();
    emit pagePublished(load.page);
    finishGalleryLoad(load.serial, load.page, "published", load.started);
    emit pageShown(load.page);
}

// Every end of a load comes through here with its own serial. The timing mark is written even for
// a superseded load, with a count of 0 since it put nothing on screen.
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

// m_pageRecords holds the page as fetched, while the model holds the display records derived from
// it, the stack summaries and the tab state. Both members must therefore be replaced before
// galleryDisplayRecords() is called.
void PhotosView::publish(int page, GalleryPageResult result)
{
    m_currentPage = page;
    m_hasPublished = true;
    m_similarStackSummaries = std::move(result.summaries);
    m_pageRecords = std::move(result.records);
    m_actions->opening().clearCounterparts();
    std::vector<coreapi::ImageRecord> shown = galleryDisplayRecords();
    // The same records again keep their tiles and thumbnails: nothing is reloaded. The same page
    // by its signature (count, first and last photo) with records that changed keeps its place.
    const bool sameSignature = galleryPageSignature(shown) == galleryPageSignature(m_model->records());
    // The full comparison runs only when the cheap signature matches. If one photo in the middle
    // of 50 has a new rating, the signature matches but the records differ: the model is reset and
    // the grid keeps its place.
    const bool samePage = sameSignature && shown == m_model->records();
    if (!samePage) {
        if (sameSignature)
            m_grid->setKeepsPlaceOnReset(true);
        abandonThumbnails();
        static bool snapshotMarked = false;  // once per process, at the first page with photos
        // The exchange is reached only for a page with photos, so an empty page does not use up
        // the one mark.
        if (!shown.empty() && !std::exchange(snapshotMarked, true))
            StartupPerformance::process().mark("first_gallery_snapshot", static_cast<int64_t>(shown.size()),
                                               systemUptimeSeconds());
        // The records go in before the selection and the paths that apply to them, and the
        // thumbnails come last because the rows to load are read from the grid after the reset.
        m_model->setRecords(std::move(shown));
        m_model->setSelection(m_selectionState.selection);
        m_model->setMaterializingPaths(m_materializingPaths);
        loadNearThumbnails();
    }
    // Outside the branch above, because the stack counts can change while the shown records stay
    // equal.
    m_model->setStackCounts(galleryShownStackCounts(m_state, m_similarStackSummaries));
    // Switched off on every path, so that the setting lasts for this publish alone and does not
    // carry over to the next reset.
    m_grid->setKeepsPlaceOnReset(false);
    updateScreen();
}

// Notes the photo by path rather than by row, since its row may differ after the reload. Raising
// the token marks the anchor as new for placeAnchor; if no photo is found, the anchor and token
// stay as they were.
void PhotosView::captureGalleryAnchor()
{
    // The photo whose place the grid keeps stays where it is on screen; without one, the top left
    // visible photo goes to the top.
    GalleryPlaceKeeper* keeper = m_grid->placeKeeper();
    const std::optional<QString> kept = keeper->currentKey();
    const std::optional<int> keptRow = kept ? keeper->itemForKey(*kept) : std::nullopt;
    if (const coreapi::ImageRecord* record = keptRow ? m_model->recordAt(*keptRow) : nullptr) {
        m_galleryAnchorPath = record->filePath;
        m_galleryAnchorPlacement = GalleryAnchorPlacement::hold;
        ++m_galleryAnchorToken;
        return;
    }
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
    // The photo asked for replaces a captured anchor, but only if it is on the page.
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

// The grid names the rows worth loading and m_thumbnailLoads follows them, calling back into the
// view to drop an image or to load one.
void PhotosView::loadNearThumbnails()
{
    std::vector<const coreapi::ImageRecord*> near;
    for (int row : m_grid->preparedRows())
        near.push_back(m_model->recordAt(row));
    m_thumbnailLoads.follow(
        near, m_model->records(), [this](const std::string& path) { m_model->dropThumbnail(path); },
        [this](const coreapi::ImageRecord& record) { loadTileThumbnail(record); });
}

void PhotosView::loadTileThumbnail(const coreapi::ImageRecord& record, bool allowSourceWork)
{
    // Tiles draw at most the image box at the screen's pixel ratio; the cache holds more.
    const double side = m_grid->tileWidth();
    // Adding 0.5 before the cast rounds to the nearest pixel: a box 133 high at a ratio of 1.5 is
    // 199.5 and becomes 200.
    const int displayPixels = static_cast<int>(GalleryTileGeometry(side).imageHeight() * devicePixelRatioF() + 0.5);
    m_thumbnailLoads.replace(record.filePath, m_loader->load(record, side, displayPixels, allowSourceWork));
}

void PhotosView::abandonThumbnails()
{
    m_thumbnailLoads.abandonAll();
}

// Loads again only visible tiles whose cache file exists, and without source work. The error_code
// form of exists() reports a file system error as false instead of throwing, so such a tile is
// skipped.
void PhotosView::thumbnailCacheDidChange()
{
    for (int row : m_grid->visibleRows()) {
        const coreapi::ImageRecord* record = m_model->recordAt(row);
        std::error_code error;
        if (record && std::filesystem::exists(ThumbnailCacheBuilder::cacheURL(record->filePath), error))
            loadTileThumbnail(*record, false);
    }
}

// The selection keeps its own copy of each record, so it is updated beside the model. Visible
// tiles of the photo then load with source work allowed.
void PhotosView::photoRotated(const coreapi::ImageRecord& updated)
{
    m_model->replaceRecord(updated);
    if (auto kept = m_selectionState.selectionRecords.find(updated.filePath);
        kept != m_selectionState.selectionRecords.end())
        kept->second = updated;
    for (int row : m_grid->visibleRows())
        if (const coreapi::ImageRecord* record = m_model->recordAt(row); record && record->filePath == updated.filePath)
            loadTileThumbnail(*record, true);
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
    // The exchange hands over whether the previous query had a semantic condition and stores the
    // answer for the present one, so the trigger can tell when the last such condition has gone.
    GalleryRefreshTriggers::findQueryDidChange(*this, std::exchange(m_queryHadSemanticCondition,
                                                                    queryHasSemanticCondition(m_state.findPredicates)));
}

// Remembers the size last seen, so a repeated notice does nothing: a change from 50 to 100 passes
// (50, 100) once, and a second call compares 100 with 100.
void PhotosView::pageSizeDidChange()
{
    const int64_t newSize = m_preferences.integerValue("imagesPerPage");
    const int64_t oldSize = std::exchange(m_pageSizeSeen, newSize);
    if (newSize != oldSize)
        GalleryRefreshTriggers::pageSizeDidChange(*this, oldSize, newSize);
}

// Sets only the number and redraws; no records are fetched. Values below 1 become 1.
void PhotosView::setCurrentPage(int page)
{
    m_currentPage = std::max(page, 1);
    updateScreen();
}

void PhotosView::catalogueDidChange()
{
    emit catalogueChanged();
    // The returned task is not awaited: the follow-up starts at once and may go on after this
    // function has returned.
    followUpCatalogueChange();
}

QCoro::Task<void> PhotosView::pairingDidChange()
{
    return carryOverSelectionAcrossPairing(this);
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

// Inserting a path twice or erasing an absent one changes nothing. The set is kept here as well as
// in the model because publish hands it over again with each new set of records.
void PhotosView::setMaterializing(const std::string& path, bool downloading)
{
    if (downloading)
        m_materializingPaths.insert(path);
    else
        m_materializingPaths.erase(path);
    m_model->setMaterializingPaths(m_materializingPaths);
    refreshDetailPanelMaterializeDownload();
}

void PhotosView::goToPage(int page)
{
    // A shift-click range starts afresh on the new page.
    m_selectionState.selectionAnchorIndex.reset();
    m_selectionState.selectionExtentIndex.reset();
    loadPage(page);
}

// One photo can be held in several copies, and the change runs once on each copy found. It must
// therefore be repeatable and not, for instance, move a captured value out on its first run.
void PhotosView::updateRecordInMemory(const std::string& path,
                                      const std::function<void(coreapi::ImageRecord&)>& change, bool selectionRecords)
{
    const auto& records = m_model->records();
    for (size_t row = 0; row < records.size(); ++row)
        if (records[row].filePath == path) {
            m_model->updateRecord(static_cast<int>(row), change);
            break;
        }
    // applyPageResult compares the next answer with these records and publish builds the tiles
    // from them; left as they were, they would bring the old values back or make an unchanged page
    // look changed.
    for (coreapi::ImageRecord& record : m_pageRecords)
        if (record.filePath == path) {
            change(record);
            break;
        }
    // The break leaves only the inner loop, so a photo that is a member of two expanded groups is
    // changed in both.
    for (auto& [group, members] : m_state.expandedSimilarGroupRecords)
        for (coreapi::ImageRecord& member : members)
            if (member.filePath == path) {
                change(member);
                break;
            }
    if (!selectionRecords)
        return;
    if (auto found = m_selectionState.selectionRecords.find(path); found != m_selectionState.selectionRecords.end())
        change(found->second);
    if (m_detailPanelRecord && m_detailPanelRecord->filePath == path) {
        change(*m_detailPanelRecord);
        emit detailPanelRecordChanged(false);
    }
}

void PhotosView::reloadThumbnail(const std::string& path)
{
    m_model->dropThumbnail(path);
    m_thumbnailLoads.abandon(path);
    loadNearThumbnails();  // a tile near the viewport loads again
}

}  // namespace ovelmere
