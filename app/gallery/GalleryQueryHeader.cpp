/*
 * Builds the header over the photo grid and wires it to the search model, the runner and the
 * preferences. Edits made in the bar go to the model, whose change signals bring the new query
 * back to the bar. The count beside the query takes another route: it is worked out from the
 * view's state each time a page is shown. The media type is kept in a preference, which
 * `openSheet()` reads for the sheet.
 */
#include "app/gallery/GalleryQueryHeader.h"

#include <charconv>

#include <QMenu>
#include <QPointer>
#include <QVBoxLayout>

#include "app/gallery/GalleryActions.h"
#include "app/gallery/GalleryFaceSearchHeader.h"
#include "app/gallery/GalleryQueryHeaderStatus.h"
#include "app/gallery/GallerySearchModel.h"
#include "app/gallery/PhotosView.h"
#include "app/query/QueryHeaderBar.h"
#include "app/query/QueryHeaderFieldState.h"
#include "platform/prefs/Preferences.h"

namespace ovelmere {

namespace {

// The media preference of the tab: 0 stills, 1 videos, anything else both.
coreapi::MediaType mediaTypeOf(int64_t preference)
{
    if (preference == 0)
        return coreapi::MediaType::stillsOnly;
    if (preference == 1)
        return coreapi::MediaType::videosOnly;
    return coreapi::MediaType::both;
}

// Inverse of `mediaTypeOf`: what this writes, that reads back as the same type. The return after
// the switch covers a value outside the enum, which then reads back as both.
int64_t preferenceOf(coreapi::MediaType type)
{
    switch (type) {
    case coreapi::MediaType::stillsOnly: return 0;
    case coreapi::MediaType::videosOnly: return 1;
    case coreapi::MediaType::both: return 2;
    }
    return 2;
}

// The seed of the last "similar to" condition of the find query.
std::optional<int64_t> similarSeedOf(const std::vector<coreapi::QueryPredicate>& predicates)
{
    // Walks from the end, and the first such condition with a value decides. With seeds 5 and then
    // 12 the answer is 12; if the last one does not start with a number the result is empty, and 5
    // is not tried.
    for (auto predicate = predicates.rbegin(); predicate != predicates.rend(); ++predicate) {
        if (predicate->kind != "similar_to" || !predicate->value)
            continue;
        int64_t id = 0;
        const std::string& text = *predicate->value;
        if (std::from_chars(text.data(), text.data() + text.size(), id).ec == std::errc())
            return id;
        return std::nullopt;
    }
    return std::nullopt;
}

QueryHeaderStatus headerStatusOf(const PhotosView& view)
{
    const GalleryTabState& state = view.tabState();
    QueryHeaderInputs inputs;
    // A negative count becomes no value; cast directly, -1 would turn into 18446744073709551615.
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

}  // namespace

// `m_field` is declared before `m_bar` in the class, so it exists when the bar's constructor is
// given a reference to it.
GalleryQueryHeader::GalleryQueryHeader(PhotosView& view, SemanticSearchRunner& runner,
                                       platform::Preferences& preferences, SearchSheetGuards guards, QObject* parent)
    : QObject(parent)
    , m_view(view)
    , m_preferences(preferences)
    , m_guards(std::move(guards))
    , m_model(new GallerySearchModel(SemanticSearchTab::gallery, runner, this))
    , m_field(new QueryHeaderFieldState(this))
    , m_bar(new QueryHeaderBar(QueryHeaderBar::Tab::photos, *m_field))
{
    view.setSearchModel(m_model);
    // The face-search slot sits over the query bar while a face search is shown.
    auto* header = new QWidget;
    auto* stack = new QVBoxLayout(header);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    stack->addWidget(new GalleryFaceSearchHeader(view, view.actions().faces(), header));
    stack->addWidget(m_bar);
    view.setQueryHeader(header);
    // The callback holds the view through a `QPointer`, so a menu filled after the view is gone
    // gets no items from here.
    m_bar->setCompactExtra([tab = QPointer<PhotosView>(&view)](QMenu* menu) {
        if (tab)
            GalleryFaceSearchHeader::addCompactItems(menu, *tab, tab->actions().faces());
    });
    // The signals connected below report later changes, so the starting query, searching state and
    // media type are set by hand.
    m_bar->setQuery(m_model->segments(), m_model->connectors());
    m_bar->setSearching(runner.isSearching());
    m_bar->setMediaType(mediaTypeOf(preferences.integerValue("photosMediaTypeDefault")));

    auto showQuery = [this] { m_bar->setQuery(m_model->segments(), m_model->connectors()); };
    connect(m_model, &GallerySearchModel::segmentsChanged, this, showQuery);
    connect(m_model, &GallerySearchModel::connectorsChanged, this, showQuery);
    connect(&runner, &SemanticSearchRunner::searchingChanged, m_bar, &QueryHeaderBar::setSearching);
    connect(m_bar, &QueryHeaderBar::openQueryRequested, this, [this] { openSheet(); });
    // The tab reloads page 1 whenever the model's query changes, so the commit actions have nothing left to do.
    connect(m_bar, &QueryHeaderBar::clearQueryRequested, m_model, &GallerySearchModel::clear);
    connect(m_bar, &QueryHeaderBar::descriptionChangeRequested, this,
            [this](const DescriptionSearchChange& change) { m_model->submitDescriptionSearch(change, {}, *m_field); });
    // Only the preference is written here; neither the model nor the page is touched.
    connect(m_bar, &QueryHeaderBar::mediaTypeChosen, this, [this](coreapi::MediaType type) {
        m_preferences.setInteger("photosMediaTypeDefault", preferenceOf(type));
    });
    // Each page shown brings the count beside the query up to date.
    connect(&view, &PhotosView::pageShown, this, [this] {
        const QueryHeaderStatus status = headerStatusOf(m_view);
        m_bar->setCountPhrase(status.countPhrase, status.countCapHelp);
    });
}

GallerySearchSheet* GalleryQueryHeader::openSheet()
{
    // Read at each opening, so a type chosen in the bar since the last time is the one passed on.
    const coreapi::MediaType media = mediaTypeOf(m_preferences.integerValue("photosMediaTypeDefault"));
    auto* sheet = new GallerySearchSheet(*m_model, media, {}, m_guards, m_view.window());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // `show()` returns at once, so the caller gets a live sheet; the pointer must not be used
    // after the sheet has closed.
    sheet->show();
    return sheet;
}

}  // namespace ovelmere
