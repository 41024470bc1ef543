/*
 * Holds the tab's query in m_state and lets each kind of change reach the gallery by its own path.
 * Edits in the search model are gathered by commitFindQuery into one commit per turn of the event
 * loop, while sidebar changes pass through changeSidebar, which compares before and after and
 * fires only the reactions that apply. queryState copies the query out as one value;
 * applyQueryState writes such a value straight into m_state and loads page 1, going round both
 * paths.
 */
#include "app/gallery/tab/PhotosView.h"

#include <utility>

#include <QTimer>

#include "app/gallery/commands/GalleryActions.h"
#include "app/gallery/faces/GalleryFaceSearch.h"
#include "app/gallery/search/GallerySearchModel.h"
#include "app/gallery/tab/GalleryRefreshTriggers.h"
#include "app/gallery/tab/GalleryScopeIDs.h"
#include "app/query/FilterSegmentPredicates.h"

// The tab's query state: the search model's query, the sidebar's selection and scope, the
// picked collections, the Select All ids, and the state read and applied as a whole.

namespace ovelmere {

GallerySearchModel* PhotosView::searchModel() const
{
    return m_searchModel;
}

// A null model leaves the tab without a search, which is why the users of m_searchModel check it
// first.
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
    // A changed query is committed; both signals of one change coalesce into one load.
    connect(model, &GallerySearchModel::segmentsChanged, this, &PhotosView::commitFindQuery);
    connect(model, &GallerySearchModel::connectorsChanged, this, &PhotosView::commitFindQuery);
}

// The query is read when the timer fires, not when the signal arrives. If segmentsChanged and
// connectorsChanged come together, the first queues the timer, the second returns at the flag, and
// the commit sees both changes. With the view as its context, the timer's callback does not run
// once the view is destroyed.
void PhotosView::commitFindQuery()
{
    if (m_queryReloadQueued)
        return;
    m_queryReloadQueued = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared first, so that a change made during the commit can queue another one.
        m_queryReloadQueued = false;
        if (!m_searchModel)
            return;
        auto [predicates, connectors] = queryPredicates(m_searchModel->segments(), m_searchModel->connectors());
        m_state.findPredicates = std::move(predicates);
        m_state.findConnectors = std::move(connectors);
        // A committed query starts a fresh selection, names its look-alike seeds and, once it holds
        // no description or look-alike condition, lets the description search go; it does not
        // apply together with chosen collections.
        findQueryDidChange();
        // Only a query with segments clears the chosen collections; emptying the search leaves
        // them in place.
        if (!m_searchModel->segments().empty())
            m_state.collectionLabels.clear();
        m_actions->faces().reloadAfterFindQueryChange();
    });
}

// The hook answers if there is one. Until it is filled, the ids are read directly from the state,
// the scope and the display flags.
QCoro::Task<std::optional<std::vector<int64_t>>> PhotosView::gallerySelectAllIDs()
{
    if (m_hooks.selectAllIDs)
        co_return co_await m_hooks.selectAllIDs();
    const GalleryScopePart scope = m_hooks.scopePredicates ? m_hooks.scopePredicates() : GalleryScopePart{};
    const bool dateExclusions = m_hooks.hasDateScopeExclusions && m_hooks.hasDateScopeExclusions();
    co_return co_await galleryScopeIDs(m_state, scope, dateExclusions, displayFlags());
}

QCoro::Task<std::optional<std::vector<int64_t>>> PhotosView::currentGalleryScopeImageIDs()
{
    if (m_hooks.currentScopeIDs)
        co_return co_await m_hooks.currentScopeIDs();
    co_return co_await gallerySelectAllIDs();
}

void PhotosView::setSourceSelection(const std::set<std::string>& paths)
{
    changeSidebar([&paths](GalleryTabState& state) { state.setSourceSelection(paths); });
}

void PhotosView::setDateSelection(const std::optional<std::set<std::string>>& dates)
{
    changeSidebar([&dates](GalleryTabState& state) { state.setDateSelection(dates); });
}

// The single way in for sidebar changes made by the setters here. It keeps copies from before the
// change, so setting the same value again redraws the screen but starts no reaction.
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
    // Read only after the selection reaction has run, so anything that reaction did to the scope
    // is part of the comparison.
    const SourceScopeObservation scopeAfter{m_state.sourceGalleryReachabilityScope,
                                            m_state.sourceGalleryReachabilityScopeIsProvisional};
    if (scopeAfter != scopeBefore)
        GalleryRefreshTriggers::sourceScopeDidChange(*this, scopeBefore, scopeAfter);
}

void PhotosView::dropSidebarSelection()
{
    if (m_state.browseSelection.kind == BrowseSelection::Kind::none)
        return;
    changeSidebar([](GalleryTabState& state) {
        // Must come before the selection is cleared, since it asks what was selected. Dropping
        // chosen sources also resets their scope; dropping a date leaves the scope as it is.
        if (state.browseSelection.kind == BrowseSelection::Kind::sources && !state.browseSelection.members.empty())
            state.sourceGalleryReachabilityScope = {};
        state.browseSelection = {};
    });
    emit sidebarSelectionDropped();
}

void PhotosView::setSourceScope(const SourceGalleryReachabilityScope& scope, bool provisional)
{
    // Scope and flag change together, so one call leads to at most one scope reaction.
    changeSidebar([&](GalleryTabState& state) {
        state.sourceGalleryReachabilityScope = scope;
        state.sourceGalleryReachabilityScopeIsProvisional = provisional;
    });
}

void PhotosView::clearFaceSearch()
{
    m_actions->faces().clearFaceSearch();
}

void PhotosView::setCollectionLabels(std::vector<std::string> labels)
{
    // The order of the labels counts: A, B and B, A are different lists, and the second would
    // clear the selection.
    if (labels == m_state.collectionLabels)
        return;
    m_state.collectionLabels = std::move(labels);
    clearSelection();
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

// Of the flags only the media type is taken over; the other three come from the preferences
// whenever displayFlags() is read. Writing m_state directly avoids a reaction for each part, and
// the single load at the end serves them all.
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
    // Turns conditions back into labels: a collection_is condition with the value Trips gives the
    // label Trips, one without a value gives an empty label, and other kinds are passed over.
    for (const coreapi::QueryPredicate& predicate : state.collections.predicates)
        if (predicate.kind == "collection_is")
            m_state.collectionLabels.push_back(predicate.value.value_or(""));
    // The exchange returns the old type, so the signal goes out only when the type really changed,
    // and by then m_state already holds the new one.
    if (std::exchange(m_state.mediaType, state.flags.mediaType) != state.flags.mediaType)
        emit mediaTypeChanged(m_state.mediaType);
    m_selectionState.selectionAnchorIndex.reset();
    m_selectionState.selectionExtentIndex.reset();
    co_await loadPage(1);
}

}  // namespace ovelmere
