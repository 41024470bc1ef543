/*
 * Holds the query the page loader reads and decides when a change to it leads to a load. Edits in
 * the search model arrive through followSearchModel, which updates predicates, connectors and
 * columns but loads nothing; a load starts once a query is committed through queryCommitted or a
 * collection or media type is chosen. A shown collection and a non-empty query exclude each other,
 * and each clears the other when it is set. Searches that need the model are submitted with a
 * callback guarded by a QPointer, as the view may be gone when it runs.
 */
#include "app/browse/view/BrowseView.h"

#include <algorithm>

#include <QHeaderView>
#include <QPointer>
#include <QSignalBlocker>
#include <QTableView>
#include <QVBoxLayout>

#include "app/browse/table/BrowseTableModel.h"
#include "app/browse/view/BrowseViewSupport.h"
#include "app/gallery/menus/GalleryFindLikeThisOne.h"
#include "app/gallery/search/GallerySearchModel.h"
#include "app/gallery/search/SemanticSimilarMenuStateCache.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "app/query/FilterSegmentPredicates.h"
#include "app/query/FilterSegmentReader.h"
#include "platform/prefs/Preferences.h"

// The tab's query: following the search model, the seed names, "Find Photos Like This One",
// a committed query or collection choice, the media type, "Try Wide" and "Search Again".

namespace ovelmere {

using namespace browseview;

// The view keeps pointers to the model and the header field without owning them, so both must
// outlive its use of them. The closing followSearchModel takes over the query the model already
// holds, for which no signal will come.
void BrowseView::setSearchModel(GallerySearchModel& model, QueryHeaderFieldState& field)
{
    m_searchModel = &model;
    m_headerField = &field;
    connect(&model, &GallerySearchModel::segmentsChanged, this, &BrowseView::followSearchModel);
    connect(&model, &GallerySearchModel::connectorsChanged, this, &BrowseView::followSearchModel);
    // The empty state follows the runner's searching and its empty-index record for the tab.
    connect(&model.runner(), &SemanticSearchRunner::stateChanged, this, &BrowseView::updateScreen);
    connect(&model.runner(), &SemanticSearchRunner::searchingChanged, this, &BrowseView::updateScreen);
    followSearchModel();
}

void BrowseView::followSearchModel()
{
    // Read before m_predicates is overwritten; comparing the old query with the new one is the
    // only way to notice that its look-alike condition has gone.
    const bool wasSemantic = containsLookAlikePredicate(m_predicates);
    auto [predicates, connectors] = queryPredicates(m_searchModel->segments(), m_searchModel->connectors());
    m_predicates = std::move(predicates);
    m_connectors = std::move(connectors);
    const bool semantic = containsLookAlikePredicate(m_predicates);
    // A query that no longer looks for look-alikes leaves no search outcome behind for the tab.
    if (wasSemantic && !semantic)
        m_searchModel->runner().resetTab(SemanticSearchTab::browse);
    requestSeedNames();
    rebuildColumns();
    updateScreen();
}

void BrowseView::requestSeedNames()
{
    // Seeds the query names without a file name, each looked up once while the tab lives.
    std::vector<int64_t> ids;
    for (const FilterSegment& segment : m_searchModel->segments())
        if (const auto* similar = std::get_if<segment::SimilarTo>(&segment.kind);
            similar && (!similar->seedName || similar->seedName->isEmpty()) &&
            !m_seedNamesByID.contains(similar->seedID) && !m_seedLookupRequested.contains(similar->seedID))
            ids.push_back(similar->seedID);
    if (ids.empty())
        return;
    // Marked before the lookup starts, so another edit of the query during the wait does not ask
    // again. An id that turns out to be unknown stays marked too and is not retried with every
    // edit.
    m_seedLookupRequested.insert(ids.begin(), ids.end());
    lookUpSeedNames(std::move(ids));
}

QCoro::Task<void> BrowseView::lookUpSeedNames(std::vector<int64_t> ids)
{
    QPointer self(this);
    auto reading = coreapi::getImagesForIds(std::move(ids));
    const std::vector<coreapi::ImageRecord> records = co_await reading;
    // With no photo found there is no new name, so listeners are not told to refresh.
    if (!self || records.empty())
        co_return;
    for (const coreapi::ImageRecord& record : records)
        m_seedNamesByID[record.id] = record.fileName;
    emit seedNamesChanged();
}

void BrowseView::censusUnprepared(const std::vector<coreapi::QueryPredicate>& predicates, const std::string& site)
{
    if (m_searchModel)
        m_searchModel->runner().censusUnpreparedCondition(predicates, site);
}

void BrowseView::setQueryHeader(QWidget* header)
{
    // The cast is unchecked and relies on the view's layout being a QVBoxLayout. The header goes
    // in at the top, and the layout makes it a child of the view.
    static_cast<QVBoxLayout*>(layout())->insertWidget(0, header);
}

void BrowseView::setSimilarMenuStates(SemanticSimilarMenuStateCache& states)
{
    m_similarStates = &states;
    connect(this, &BrowseView::selectionChanged, this, &BrowseView::prefetchSelectedSimilarState);
    // A page published before the cache was handed over skipped its prefetch, so its photos are
    // asked about now.
    if (std::vector<int64_t> ids = idsOfInterest(m_images, m_expandedRecords); !ids.empty())
        m_similarStates->prefetch(std::move(ids));
}

// Covers a single selected photo that is not among the rows, for instance one selected on another
// page. Larger selections are not looked up.
void BrowseView::prefetchSelectedSimilarState()
{
    if (!m_similarStates || m_selectedIDs.size() != 1)
        return;
    // A selected photo that is shown has its state from the page already.
    const int64_t selected = *m_selectedIDs.begin();
    const std::vector<coreapi::ImageRecord>& rows = m_model->records();
    if (std::none_of(rows.begin(), rows.end(), [selected](const auto& record) { return record.id == selected; }))
        m_similarStates->prefetch({selected});
}

// Builds what the "Find Photos Like This One" menu needs, or nothing without a search model. The
// searching and collection flags are values of this moment, so a context should not be kept for a
// later menu; the closures ask the live objects instead. They hold QPointers, so once the view or
// the cache is gone they give no state and do nothing.
std::optional<FindLikeThisOneContext> BrowseView::findLikeThisOneContext()
{
    if (!m_searchModel)
        return std::nullopt;
    FindLikeThisOneContext context;
    context.isSearching = m_searchModel->runner().isSearching();
    context.collectionShown = !m_collectionLabels.empty();
    context.collectionNoteAfterCurrentView = true;
    QPointer self(this);
    QPointer<SemanticSimilarMenuStateCache> states(m_similarStates);
    context.stateOf = [states](int64_t id) -> std::optional<SemanticSimilarMenuState> {
        return states ? states->state(id) : std::nullopt;
    };
    context.requestState = [states](int64_t id) {
        if (states)
            states->request(id);
    };
    context.followStates = [states](QObject* receiver, std::function<void()> refresh) {
        // The receiver is the connection's context object, so Qt drops the connection when the
        // receiver is destroyed.
        if (states)
            QObject::connect(states, &SemanticSimilarMenuStateCache::statesChanged, receiver, std::move(refresh));
    };
    // A seed that is not among the rows shown has no name to give.
    auto nameOf = [](const coreapi::ImageRecord& record) {
        return record.fileName.empty() ? std::nullopt : std::optional(QString::fromStdString(record.fileName));
    };
    context.inCurrentView = [self, nameOf](const coreapi::ImageRecord& record) {
        if (self)
            self->findSimilarInCurrentView(record.id, nameOf(record));
    };
    context.inAllPhotos = [self, nameOf](const coreapi::ImageRecord& record) {
        if (self)
            self->findSimilarInAllPhotos(record.id, nameOf(record));
    };
    return context;
}

void BrowseView::findSimilarInCurrentView(int64_t seedID, std::optional<QString> name)
{
    if (!m_searchModel || !m_collectionLabels.empty())
        return;  // a collection replaces the query, so it cannot be narrowed
    m_searchModel->submitDescriptionSearch(description::AddSimilarSeed{seedID, std::move(name)},
                                           [self = QPointer(this)] {
                                               if (self)
                                                   self->queryCommitted();
                                           },
                                           *m_headerField);
}

// Unlike the search in the current view, this one is open to a shown collection: it replaces the
// whole query with the seed, and queryCommitted then drops the labels because the predicates are
// no longer empty.
void BrowseView::findSimilarInAllPhotos(int64_t seedID, std::optional<QString> name)
{
    if (!m_searchModel)
        return;
    m_searchModel->submitDescriptionSearch(description::SimilarSeedOnly{seedID, std::move(name)},
                                           [self = QPointer(this)] {
                                               if (self)
                                                   self->queryCommitted();
                                           },
                                           *m_headerField);
}

// Commits a query given as predicates. If a model is set and the query can be written as segments,
// it goes through the model, whose signals bring it back by way of followSearchModel, so header
// and view agree. Otherwise the predicates are stored directly and the columns rebuilt here. The
// conversion is tried before the vectors are moved from.
void BrowseView::setQuery(std::vector<coreapi::QueryPredicate> predicates, std::vector<coreapi::Connector> connectors)
{
    const std::optional<FilterQuery> query = m_searchModel ? filterSegments(predicates, connectors) : std::nullopt;
    if (query) {
        m_searchModel->setSegments(query->segments);
        m_searchModel->setConnectors(query->connectors);
    } else {
        m_predicates = std::move(predicates);
        m_connectors = std::move(connectors);
        rebuildColumns();
    }
    queryCommitted();
}

void BrowseView::queryCommitted()
{
    // An empty query does not end a collection: clearing the search while one is shown leaves the
    // collection in place.
    if (!m_predicates.empty())
        m_collectionLabels.clear();
    rebuildColumns();
    resetAndLoadFirstPage();
}

void BrowseView::setCollectionLabels(std::vector<std::string> labels)
{
    m_collectionLabels = std::move(labels);
    if (!m_collectionLabels.empty()) {
        if (m_searchModel)
            m_searchModel->clear();  // the model's change empties the view's predicates
        // Cleared here as well, because without a model, or when setQuery stored the predicates
        // directly, no model signal can be relied on to empty them. Empty labels leave the query
        // alone and merely end the collection.
        m_predicates.clear();
        m_connectors.clear();
    }
    rebuildColumns();
    resetAndLoadFirstPage();
}

// A new query starts from the default table: no sort, columns in their natural order, nothing
// selected or expanded. The expansions have to go before loadPage, which would otherwise read
// their members again for a query they do not belong to.
void BrowseView::resetAndLoadFirstPage()
{
    QHeaderView* header = m_table->horizontalHeader();
    {
        // Keeps the header from announcing these moves and the cleared sort, which listeners could
        // not tell from changes made by the user.
        const QSignalBlocker blocker(header);
        m_sortOrder.clear();
        header->setSortIndicator(-1, Qt::AscendingOrder);
        // Puts each column at its own index from left to right; those already placed are not
        // disturbed. An order of 2, 0, 1 becomes 0, 2, 1 after the first move and 0, 1, 2 after
        // the second.
        for (int column = 0; column < header->count(); ++column)
            header->moveSection(header->visualIndex(column), column);
    }
    m_columnCustomization = nlohmann::json::object();
    restoreColumnLayout();
    clearSelection();
    clearStackExpansions();
    loadPage(1);
}

// Only the selection is dropped: sort, column layout and open stacks survive a change of media
// type. Choosing the current type again does nothing, so it costs no reload.
void BrowseView::setMediaType(coreapi::MediaType mediaType)
{
    if (mediaType == m_mediaType)
        return;
    m_mediaType = mediaType;
    clearSelection();
    loadPage(1);
}

std::optional<FilterQuery> BrowseView::querySegments() const
{
    return filterSegments(m_predicates, m_connectors);
}

// Repeats the query with the wide breadth. With a model the search is submitted there, unless one
// is already running. Without one the breadth is merged into the segments here and the result
// committed through setQuery; a query that cannot be written as segments is left as it is.
void BrowseView::tryWide()
{
    if (m_searchModel) {
        if (m_searchModel->runner().isSearching())
            return;
        m_searchModel->submitDescriptionSearch(description::Breadth{SemanticBreadth::wide},
                                               [self = QPointer(this)] {
                                                   if (self)
                                                       self->queryCommitted();
                                               },
                                               *m_headerField);
        return;
    }
    std::optional<FilterQuery> query = querySegments();
    if (!query)
        return;
    const FilterQuery widened = merging(description::Breadth{SemanticBreadth::wide}, std::move(*query));
    auto [predicates, connectors] = queryPredicates(widened.segments, widened.connectors);
    setQuery(std::move(predicates), std::move(connectors));
}

// The repeated search ends in queryCommitted like a new one, so it also resets the sort, the
// columns and the selection and returns to page 1.
void BrowseView::searchAgain()
{
    if (!m_searchModel)
        return;
    // The model refuses while it searches or applies, and brings the field back to the query.
    m_searchModel->submitDescriptionSearch(description::Rerun{},
                                           [self = QPointer(this)] {
                                               if (self)
                                                   self->queryCommitted();
                                           },
                                           *m_headerField);
}

}  // namespace ovelmere
