/*
 * Reacts to changes around the Photos tab by first putting the view's state in order and then
 * asking the view to load a page. The state lives in the view; the functions here hold none
 * between calls. Work that has to ask the core runs as a coroutine on a guarded pointer, which is
 * tested again after a wait because the view may be gone by then. Such work also compares the
 * answer with what was asked, since the user can change the selection or the search meanwhile.
 */
#include "app/gallery/tab/GalleryRefreshTriggers.h"

#include <algorithm>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include <QLocale>

#include "app/gallery/faces/FaceSearchValues.h"
#include "app/gallery/search/GallerySearchModel.h"
#include "app/gallery/tab/PhotosView.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"

namespace ovelmere::GalleryRefreshTriggers {

namespace {

// Names the seed photos of look-alike conditions for the query header.
QCoro::Task<void> lookUpSimilarSeeds(QPointer<PhotosView> view, std::vector<int64_t> ids)
{
    auto reading = coreapi::getImagesForIds(std::move(ids));
    const std::vector<coreapi::ImageRecord> records = co_await reading;
    // The pointer turns null if the view was destroyed during the wait; touching its state would
    // then crash.
    if (!view)
        co_return;
    for (const coreapi::ImageRecord& record : records) {
        view->tabState().seedNamesByID[record.id] = record.fileName;
        view->tabState().seedPathsByID[record.id] = record.filePath;
    }
}

QCoro::Task<void> pruneFaceSearchResults(QPointer<PhotosView> view)
{
    if (!view || !view->tabState().faceSearchTitle || view->tabState().faceSearchResultIDs.empty())
        co_return;
    // A copy of the ids as sent, because the list in the state can be replaced before the answer
    // comes.
    const std::vector<int64_t> sent = view->tabState().faceSearchResultIDs;
    auto expanding = coreapi::expandCollapseGroupIds(sent);
    const std::vector<int64_t> present = co_await expanding;
    if (!view || !view->tabState().faceSearchTitle)
        co_return;
    const std::set<int64_t> found(present.begin(), present.end());
    const std::set<int64_t> asked(sent.begin(), sent.end());
    // An id is dropped when it was asked for and not found. With 1, 2, 3 sent, 1 and 3 found, and
    // a list that now reads 2, 3, 9, the 2 goes and the 9 stays, as nothing was asked about it.
    auto missing = [&](int64_t id) { return asked.contains(id) && !found.contains(id); };
    GalleryTabState& state = view->tabState();
    const size_t resultsBefore = state.faceSearchResultIDs.size();
    std::erase_if(state.faceSearchResultIDs, missing);
    const size_t refinedBefore = state.faceSearchRefinedIDs ? state.faceSearchRefinedIDs->size() : 0;
    if (state.faceSearchRefinedIDs)
        std::erase_if(*state.faceSearchRefinedIDs, missing);
    const size_t refinedAfter = state.faceSearchRefinedIDs ? state.faceSearchRefinedIDs->size() : 0;
    // When neither list shrank, the title and the page are still right, so no reload follows.
    if (state.faceSearchResultIDs.size() == resultsBefore && refinedAfter == refinedBefore)
        co_return;
    // The refined list, when there is one, is what the gallery shows, so the title and the page
    // count follow it even if it is empty.
    const size_t count = state.faceSearchRefinedIDs ? refinedAfter : state.faceSearchResultIDs.size();
    // Only the count after the last " · " changes: scope and subjects stay.
    state.faceSearchTitle = faceSearchTitleWithCount(*state.faceSearchTitle, static_cast<int64_t>(count));
    const uint64_t limit = galleryPageLimit(view->pageSizePreference());
    const uint64_t lastPage = std::max<uint64_t>(galleryTotalPages(count, static_cast<int64_t>(limit)), 1);
    // Stays on the current page unless that now lies past the end: with 101 results left at 50 a
    // page, page 5 becomes page 3 and page 2 stays.
    view->loadPage(static_cast<int>(std::min<uint64_t>(lastPage, static_cast<uint64_t>(currentPage(*view)))));
}

}  // namespace

int currentPage(const PhotosView& view)
{
    return view.requestedPage().value_or(view.currentPage());
}

void resetAndReload(PhotosView& view)
{
    view.clearFaceSearch();
    view.clearSelection();
    view.refreshLiteralStackMemberIDs();
    view.loadPage(1);
}

void pageSizeDidChange(PhotosView& view, int64_t oldSize, int64_t newSize)
{
    // From the page still loading, if one is: its first photo is the one to keep in view.
    const int64_t firstIndex = static_cast<int64_t>(currentPage(view) - 1) * oldSize;
    // Page 3 at 50 a page starts at index 100; at 30 a page that is 100 / 30 + 1 = page 4, which
    // covers indexes 90 to 119. The inner clamp keeps a new size of 0 from dividing by zero.
    const int64_t newPage = std::max<int64_t>(firstIndex / std::max<int64_t>(newSize, 1) + 1, 1);
    view.setCurrentPage(static_cast<int>(std::min<int64_t>(newPage, std::numeric_limits<int>::max())));
    view.refreshLiteralStackMemberIDs();
    view.loadPage(view.currentPage());
}

void findQueryDidChange(PhotosView& view, bool hadSemanticCondition)
{
    view.clearSelection();
    const std::vector<int64_t> seeds = view.tabState().pendingSimilarSeedIDs();
    if (!seeds.empty()) {
        // Marked before the lookup starts, not when it answers, so a query change during the wait
        // finds these seeds already requested.
        view.tabState().similarSeedLookupRequested.insert(seeds.begin(), seeds.end());
        lookUpSimilarSeeds(&view, seeds);
    }
    // The state already holds the new query here, so the old one is known only through the flag.
    // The hook is optional and runs when the last semantic condition went, not when one of several
    // did.
    if (hadSemanticCondition && !queryHasSemanticCondition(view.tabState().findPredicates) &&
        view.hooks().descriptionSearchDidEnd)
        view.hooks().descriptionSearchDidEnd();
}

void browseSelectionDidChange(PhotosView& view)
{
    view.tabState().collectionLabels.clear();
    view.clearFaceSearch();
    view.clearSelection();
    view.refreshLiteralStackMemberIDs();
    // With no settled scope on record, the next one to settle is stored without a comparison, so
    // sourceScopeDidChange() does not reset the tab a second time for this selection.
    view.tabState().lastSettledSourceGalleryReachabilityScope.reset();
    view.loadPage(1);
}

void sourceScopeDidChange(PhotosView& view, const SourceScopeObservation& before, const SourceScopeObservation& after)
{
    using Kind = SourceGalleryReachabilityScope::Kind;
    // Entering the pending state loads once; staying in it does nothing. The last settled scope is
    // left alone, so it can still be compared with the one that follows.
    if (after.scope.kind == Kind::pending) {
        if (before.scope.kind != Kind::pending)
            view.loadPage(1);
        return;
    }
    bool reset = false;
    // A provisional scope is neither recorded nor a reason to reset. Settling on A, then pending,
    // then A again keeps the selection; settling on B instead clears it.
    if (!after.isProvisional) {
        GalleryTabState& state = view.tabState();
        const std::optional<SourceGalleryReachabilityScope> settled = state.lastSettledSourceGalleryReachabilityScope;
        state.lastSettledSourceGalleryReachabilityScope = after.scope;
        if (settled && *settled != after.scope) {
            view.clearFaceSearch();
            view.clearSelection();
            view.refreshLiteralStackMemberIDs();
            reset = true;
        }
    }
    // Comes after the bookkeeping above because a scope can settle with its value unchanged, when
    // just the provisional flag drops.
    if (before.scope == after.scope)
        return;
    if (before.scope.kind == Kind::pending)
        view.loadPage(1);
    else
        view.loadPage(reset ? 1 : currentPage(view), true);
}

QCoro::Task<void> followUpCatalogueChange(QPointer<PhotosView> view)
{
    co_await view->loadPage(1);
    if (!view)
        co_return;
    std::vector<std::string> paths(view->selection().begin(), view->selection().end());
    const std::optional<std::string> shown = view->detailPanelFilePath();
    // The panel's photo need not be selected; when it is, its path is already in the list and is
    // not sent twice.
    if (shown && !view->selection().contains(*shown))
        paths.push_back(*shown);
    if (!paths.empty()) {
        auto filtering = coreapi::filterUncataloguedPaths(std::move(paths));
        const coreapi::FilePathsResult gone = co_await filtering;
        if (!view)
            co_return;
        // Read afresh after the await: paths selected meanwhile stay unless they are gone too.
        if (gone.ok && !gone.paths.empty())
            view->deselectPaths(gone.paths);
    }
    if (!view->offPageSelectionIDs().empty()) {
        const std::vector<int64_t> ids(view->offPageSelectionIDs().begin(), view->offPageSelectionIDs().end());
        std::set<int64_t> found;
        // 12000 ids go out as three requests: 0 to 4999, 5000 to 9999 and 10000 to 11999.
        for (size_t start = 0; start < ids.size(); start += 5000) {
            const size_t end = std::min(ids.size(), start + 5000);
            auto expanding = coreapi::expandCollapseGroupIds(std::vector<int64_t>(ids.begin() + static_cast<ptrdiff_t>(start),
                                                                                  ids.begin() + static_cast<ptrdiff_t>(end)));
            const std::vector<int64_t> present = co_await expanding;
            if (!view)
                co_return;
            found.insert(present.begin(), present.end());
        }
        // Goes through the copy taken before the waits, so ids selected meanwhile are left in
        // place. Erasing waits until the last chunk has answered.
        for (int64_t id : ids)
            if (!found.contains(id))
                view->offPageSelectionIDs().erase(id);
    }
    co_await pruneFaceSearchResults(view);
}

void scanDidComplete(PhotosView& view)
{
    view.loadPage(1);
}

void resultsDidChange(PhotosView& view)
{
    // The anchor has to be taken before the reload, while the old page is still the one in view.
    view.captureGalleryAnchor();
    view.loadPage(currentPage(view));
}

void materializeDidComplete(PhotosView& view)
{
    view.loadPage(currentPage(view));
}

void lightroomImportDidComplete(PhotosView& view)
{
    // The query header's model goes too, or its query would come back with its next change.
    if (GallerySearchModel* search = view.searchModel())
        search->clear();
    GalleryTabState& state = view.tabState();
    state.findPredicates.clear();
    state.findConnectors.clear();
    state.collectionLabels.clear();
    view.clearFaceSearch();
    // Without a sidebar selection there is nothing to drop, so the reset and the load happen here;
    // otherwise dropSidebarSelection() takes over.
    if (state.browseSelection.kind == BrowseSelection::Kind::none) {
        view.clearSelection();
        view.loadPage(1);
        return;
    }
    view.dropSidebarSelection();
}

}  // namespace ovelmere::GalleryRefreshTriggers
