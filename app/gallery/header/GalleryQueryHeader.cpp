#include "app/gallery/header/GalleryQueryHeader.h"

#include <algorithm>

#include <QMenu>
#include <QPointer>

#include "app/gallery/commands/GalleryActions.h"
#include "app/gallery/faces/GalleryFaceSearch.h"
#include "app/gallery/faces/GalleryFaceSearchHeader.h"
#include "app/gallery/header/GalleryFaceSearchQuerySlot.h"
#include "app/gallery/header/GalleryQueryHeaderStatus.h"
#include "app/gallery/header/SemanticSearchStrips.h"
#include "app/gallery/panes/GalleryBottomStrips.h"
#include "app/gallery/search/GallerySearchModel.h"
#include "app/gallery/search/SemanticSimilarMenuStateCache.h"
#include "app/gallery/search/SemanticSimilarPanelPrefetchProbe.h"
#include "app/gallery/tab/PhotosView.h"
#include "app/infrastructure/widgets/TextScale.h"
#include "app/operationlog/strip/SemanticSearchStripStatus.h"
#include "app/query/QueryHeaderBar.h"
#include "app/query/QueryHeaderFieldState.h"
#include "app/search/SemanticSearchRunner.h"
#include "platform/prefs/Preferences.h"

namespace ovelmere {

namespace {

QueryHeaderStatus headerStatusOf(const PhotosView& view)
{
    const GalleryTabState& state = view.tabState();
    QueryHeaderInputs inputs;
    auto count = [](std::optional<int64_t> value) -> std::optional<uint64_t> {
        if (!value || *value < 0)
            return std::nullopt;
        return static_cast<uint64_t>(*value);
    };
    inputs.uncappedMatchCount = count(view.galleryUncappedMatchCount());
    inputs.matchDisplayCap = count(view.galleryMatchDisplayCap());
    inputs.similarMembershipCount = count(view.gallerySimilarMembershipCount());
    inputs.seedNamesByID = state.seedNamesByID;
    inputs.seedPathsByID = state.seedPathsByID;
    inputs.similarSeedID = similarSeedOf(state.findPredicates);
    inputs.pageImages = view.pageRecords();
    inputs.similarStackSummaries = view.similarStackSummaries();
    inputs.mediaType = state.mediaType;
    inputs.faceSearchTitle = state.faceSearchTitle;
    inputs.faceSearchResultIDs = state.faceSearchResultIDs;
    inputs.faceSearchRefinedIDs = state.faceSearchRefinedIDs;
    return queryHeaderStatus(inputs);
}

// The runner's answer as a page load reads it: a preparation overtaken by another or by Stop
// counts as stopped.
QCoro::Task<GallerySemanticPreparation> prepareForGallery(SemanticSearchRunner& runner,
                                                          std::vector<coreapi::QueryPredicate> predicates,
                                                          std::vector<coreapi::Connector> connectors)
{
    auto preparing = runner.prepare(std::move(predicates), std::move(connectors), false, SemanticSearchTab::gallery);
    const SemanticPreparation prepared = co_await preparing;
    GallerySemanticPreparation answer;
    switch (prepared.result) {
    case SemanticPreparation::Result::ready:
        answer.outcome = GallerySemanticPreparation::Outcome::ready;
        answer.capped = prepared.displayCap.has_value();
        answer.cap = static_cast<int64_t>(prepared.displayCap.value_or(0));
        break;
    case SemanticPreparation::Result::failed: answer.outcome = GallerySemanticPreparation::Outcome::failed; break;
    case SemanticPreparation::Result::stopped: answer.outcome = GallerySemanticPreparation::Outcome::stopped; break;
    }
    co_return answer;
}

}  // namespace

GalleryQueryHeader::GalleryQueryHeader(PhotosView& view, SemanticSearchRunner& runner,
                                       platform::Preferences& preferences, SearchSheetGuards guards, QObject* parent)
    : QObject(parent)
    , m_view(view)
    , m_preferences(preferences)
    , m_guards(std::move(guards))
    , m_model(new GallerySearchModel(SemanticSearchTab::gallery, runner, this))
    , m_field(new QueryHeaderFieldState(this))
    , m_bar(new QueryHeaderBar(QueryHeaderBar::Tab::photos, *m_field, currentTextScale(preferences)))
    , m_similarStates(new SemanticSimilarMenuStateCache({}, this))
{
    view.setSearchModel(m_model);
    view.actions().faces().setSemanticSearchRunner(&runner);
    PhotosViewHooks hooks = view.hooks();
    if (!hooks.prepareSemanticQuery)
        hooks.prepareSemanticQuery = [runner = &runner](std::vector<coreapi::QueryPredicate> predicates,
                                                        std::vector<coreapi::Connector> connectors)
            -> QCoro::Task<GallerySemanticPreparation> {
            return prepareForGallery(*runner, std::move(predicates), std::move(connectors));
        };
    // The runner forgets the tab's description search once its query holds no such condition.
    if (!hooks.descriptionSearchDidEnd)
        hooks.descriptionSearchDidEnd = [runner = QPointer(&runner)] {
            if (runner)
                runner->resetTab(SemanticSearchTab::gallery);
        };
    view.setHooks(std::move(hooks));
    // The face search's scope, with the find query beside it, follows the prompt or the notice in the
    // bar's row while a face search is shown; the compact step offers its commands in the menu instead.
    auto* faceHeader = new GalleryFaceSearchHeader(view, view.actions().faces(), currentTextScale(preferences));
    auto* querySlot = new GalleryFaceSearchQuerySlot(*m_model, currentTextScale(m_preferences), faceHeader);
    faceHeader->setQuerySlot(querySlot);
    connect(&view, &PhotosView::textScaleChanged, faceHeader, &GalleryFaceSearchHeader::setTextScale);
    connect(&view, &PhotosView::textScaleChanged, querySlot, &GalleryFaceSearchQuerySlot::setTextScale);
    connect(querySlot, &GalleryFaceSearchQuerySlot::openQueryRequested, this, [this] { openSheet(); });
    m_bar->setFaceScope(faceHeader);
    view.setQueryHeader(m_bar);
    m_bar->setCompactExtra([tab = QPointer<PhotosView>(&view)](QMenu* menu) {
        if (tab)
            GalleryFaceSearchHeader::addCompactItems(menu, *tab, tab->actions().faces());
    });
    // The gallery has no trailing items: an empty row at the capped scale.
    m_bar->setTrailingWidths([](double scale) {
        const double empty = QueryHeaderTrailingWidths::rowWidth({}, std::min(scale, 1.25));
        return QueryHeaderTrailingWidths{.full = empty, .middle = empty};
    });
    m_bar->setQuery(m_model->segments(), m_model->connectors());
    m_bar->setSearching(runner.isSearching());
    m_bar->setMediaType(view.tabState().mediaType);

    auto showQuery = [this] { m_bar->setQuery(m_model->segments(), m_model->connectors()); };
    connect(m_model, &GallerySearchModel::segmentsChanged, this, showQuery);
    connect(m_model, &GallerySearchModel::connectorsChanged, this, showQuery);
    connect(&runner, &SemanticSearchRunner::searchingChanged, m_bar, &QueryHeaderBar::setSearching);
    connect(m_bar, &QueryHeaderBar::openQueryRequested, this, [this] { openSheet(); });
    // The tab commits each change of the model's query, so the bar's actions pass no commit of their own.
    connect(m_bar, &QueryHeaderBar::clearQueryRequested, m_model, &GallerySearchModel::clear);
    connect(m_bar, &QueryHeaderBar::descriptionChangeRequested, this,
            [this](const DescriptionSearchChange& change) { m_model->submitDescriptionSearch(change, {}, *m_field); });
    // The live choice filters the tab for this session; the launch default is the settings' own.
    connect(m_bar, &QueryHeaderBar::mediaTypeChosen, &view, &PhotosView::setMediaType);
    connect(&view, &PhotosView::mediaTypeChanged, m_bar, &QueryHeaderBar::setMediaType);
    connect(m_bar, &QueryHeaderBar::openCollectionsRequested, this, &GalleryQueryHeader::collectionsChooserRequested);
    connect(m_bar, &QueryHeaderBar::clearCollectionsRequested, this, [this] {
        m_view.setCollectionLabels({});
        m_view.loadPage(1);
    });
    // Each page shown brings the count, the seed-only notice and the collections beside the query up to date.
    connect(&view, &PhotosView::pageShown, this, [this] {
        const QueryHeaderStatus status = headerStatusOf(m_view);
        m_bar->setCountPhrase(status.countPhrase, status.countCapHelp);
        m_bar->setSeedOnly(status.seedOnly);
        m_bar->setSeedNames(status.seedNamesByID);
        QStringList labels;
        for (const std::string& label : m_view.tabState().collectionLabels)
            labels << QString::fromStdString(label);
        m_bar->setCollections(labels);
    });
    fillFindLikeThisOne(runner);
    placeSemanticStrips(runner);
    auto showFaceScope = [this] {
        const std::optional<std::string>& title = m_view.tabState().faceSearchTitle;
        m_bar->setFaceScopeTitle(title ? std::optional(QString::fromStdString(*title)) : std::nullopt);
    };
    connect(&view, &PhotosView::pageShown, this, showFaceScope);
    connect(&view.actions().faces(), &GalleryFaceSearch::faceSearchChanged, this, showFaceScope);
}

void GalleryQueryHeader::placeSemanticStrips(SemanticSearchRunner& runner)
{
    // The running search with its Stop, and the message a search left for this tab.
    const SemanticSearchStrips strips =
        makeSemanticSearchStrips(runner, SemanticSearchTab::gallery, currentTextScale(m_preferences));
    m_view.bottomStrips()->setStrip(GalleryBottomStrips::Strip::semanticSearch, strips.running);
    m_view.bottomStrips()->setStrip(GalleryBottomStrips::Strip::semanticOutcome, strips.outcome);
}

void GalleryQueryHeader::fillFindLikeThisOne(SemanticSearchRunner& runner)
{
    // The photos of each new page and the one in the detail panel are asked about early, so that
    // the menu item is ready when the menu opens.
    connect(&m_view, &PhotosView::pagePublished, m_similarStates, [this] {
        std::vector<int64_t> ids;
        for (const coreapi::ImageRecord& record : m_view.pageRecords())
            ids.push_back(record.id);
        m_similarStates->prefetch(std::move(ids));
    });
    auto panelRecordID = [this]() -> std::optional<int64_t> {
        const std::optional<coreapi::ImageRecord> record = m_view.detailPanelRecord();
        return record ? std::optional(record->id) : std::nullopt;
    };
    auto* panelProbe = new SemanticSimilarPanelPrefetchProbe(*m_similarStates, panelRecordID(), m_similarStates);
    connect(&m_view, &PhotosView::detailPanelRecordChanged, panelProbe,
            [panelProbe, panelRecordID] { panelProbe->setRecordID(panelRecordID()); });
    // The members of a stack opened in place are asked about as they appear.
    connect(&m_view, &PhotosView::similarStackOpened, m_similarStates, &SemanticSimilarMenuStateCache::prefetch);
    connect(&m_view, &PhotosView::catalogueChanged, m_similarStates, &SemanticSimilarMenuStateCache::invalidate);
    GalleryActionRoutes& routes = m_view.actions().routes();
    if (routes.findLikeThisOneContext)
        return;
    routes.findLikeThisOneContext = [self = QPointer(this), runner = QPointer(&runner)] {
        FindLikeThisOneContext context;
        if (!self)
            return context;
        context.isSearching = runner && runner->isSearching();
        context.collectionShown = !self->m_view.tabState().collectionLabels.empty();
        context.stateOf = [self](int64_t id) -> std::optional<SemanticSimilarMenuState> {
            return self ? self->m_similarStates->state(id) : std::nullopt;
        };
        context.requestState = [self](int64_t id) {
            if (self)
                self->m_similarStates->request(id);
        };
        context.followStates = [self](QObject* receiver, std::function<void()> refresh) {
            if (self)
                QObject::connect(self->m_similarStates, &SemanticSimilarMenuStateCache::statesChanged, receiver,
                                 std::move(refresh));
        };
        context.inCurrentView = [self](const coreapi::ImageRecord& record) {
            if (self)
                self->findLikeThisOne(record, false);
        };
        context.inAllPhotos = [self](const coreapi::ImageRecord& record) {
            if (self)
                self->findLikeThisOne(record, true);
        };
        return context;
    };
}

void GalleryQueryHeader::findLikeThisOne(const coreapi::ImageRecord& record, bool allPhotos)
{
    GalleryTabState& state = m_view.tabState();
    if (!allPhotos && !state.collectionLabels.empty())
        return;  // a collection replaces the query, so it cannot be narrowed
    state.seedNamesByID[record.id] = record.fileName;
    state.seedPathsByID[record.id] = record.filePath;
    const std::optional<QString> name = QString::fromStdString(record.fileName);
    if (!allPhotos) {
        m_model->submitDescriptionSearch(description::AddSimilarSeed{record.id, name}, {}, *m_field);
        return;
    }
    // Widens to the whole library once applied, but only what nobody changed meanwhile.
    const std::optional<std::string> faceTitle = state.faceSearchTitle;
    const std::vector<std::string> collections = state.collectionLabels;
    const BrowseSelection selection = state.browseSelection;
    m_model->submitDescriptionSearch(
        description::SimilarSeedOnly{record.id, name},
        [view = QPointer(&m_view), faceTitle, collections, selection] {
            if (!view)
                return;
            const GalleryTabState& now = view->tabState();
            if (now.faceSearchTitle && now.faceSearchTitle == faceTitle)
                view->actions().faces().clearFaceSearch();
            if (!now.collectionLabels.empty() && now.collectionLabels == collections)
                view->setCollectionLabels({});
            // The whole library: the sidebar's selection is dropped, in the sidebar too.
            if (now.browseSelection == selection)
                view->dropSidebarSelection();
        },
        *m_field);
}

GallerySearchSheet* GalleryQueryHeader::openSheet()
{
    // The sheet's Search commits even a query it left as it was: the model announces no change then.
    auto commit = [view = QPointer(&m_view)] {
        if (view)
            view->commitFindQuery();
    };
    auto* sheet = new GallerySearchSheet(*m_model, m_view.tabState().mediaType, commit, m_guards, m_view.window());
    sheet->setTextScale(currentTextScale(m_preferences));
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->show();
    return sheet;
}

}  // namespace ovelmere
