/*
 * Ties one search model and one query bar to a browse view. Requests from the bar change the model
 * or the view; changes of the model's query are drawn in the bar again. After a load, or when seed
 * names change, the header pulls counts, seed and collection picks from the view and pushes them
 * to the bar. A query change ends with queryCommitted on the view, after the model has been
 * altered. The Refresh button follows the bar's step through an event filter and a queued call.
 */
#include "app/browse/view/BrowseQueryHeader.h"

#include <algorithm>

#include <QEvent>
#include <QPushButton>
#include <QStyle>

#include "app/browse/status/BrowseStatusStack.h"
#include "app/browse/view/BrowseView.h"
#include "app/collections/CollectionSelect.h"
#include "app/gallery/header/GalleryQueryHeaderStatus.h"
#include "app/gallery/header/SemanticSearchStrips.h"
#include "app/gallery/search/GallerySearchModel.h"
#include "app/gallery/search/SemanticSimilarMenuStateCache.h"
#include "app/infrastructure/widgets/TextScale.h"
#include "app/infrastructure/widgets/TintedPixmap.h"
#include "app/operationlog/strip/SemanticSearchStripStatus.h"
#include "app/query/QueryHeaderBar.h"
#include "app/query/QueryHeaderFieldState.h"
#include "app/search/SemanticSearchRunner.h"

namespace ovelmere {

// The field state has to exist before the bar, which takes a reference to it. Members are
// initialised in the order the class declares them, so m_field must stay declared ahead of m_bar.
BrowseQueryHeader::BrowseQueryHeader(BrowseView& view, SemanticSearchRunner& runner, SearchSheetGuards guards,
                                     SemanticSimilarMenuStateCache* similarStates, QObject* parent)
    : QObject(parent)
    , m_view(view)
    , m_guards(std::move(guards))
    , m_model(new GallerySearchModel(SemanticSearchTab::browse, runner, this))
    , m_field(new QueryHeaderFieldState(this))
    , m_bar(new QueryHeaderBar(QueryHeaderBar::Tab::browse, *m_field, currentTextScale(view.preferences())))
    , m_collections(new CollectionSelectModel(this))
{
    view.setSearchModel(*m_model, *m_field);
    // A cache made here has the header as its parent; one passed in stays with the caller.
    view.setSimilarMenuStates(similarStates ? *similarStates : *new SemanticSimilarMenuStateCache({}, this));
    view.setQueryHeader(m_bar);

    // Refresh reads the page again; its label goes when the bar leaves the full step.
    m_refresh = new QPushButton(QStringLiteral("Refresh"));
    m_refresh->setObjectName(QStringLiteral("browseRefreshButton"));
    // The style's reload picture stands in when the icon theme has none. The untinted icon is kept
    // because showRefreshForm colours a new copy of it each time.
    m_refreshSymbol =
        QIcon::fromTheme(QStringLiteral("view-refresh"), m_refresh->style()->standardIcon(QStyle::SP_BrowserReload));
    m_refresh->setIcon(m_refreshSymbol);
    m_refresh->setFlat(true);
    m_refresh->setAccessibleName(QStringLiteral("Refresh"));
    m_refresh->setToolTip(QStringLiteral("Reload this page"));
    connect(m_refresh, &QPushButton::clicked, &view, [view = QPointer(&view)] {
        if (view)
            view->reloadCurrentPage();
    });
    m_bar->setTrailing(m_refresh);
    // These widths have to agree with the fixed widths showRefreshForm gives the button. Only the
    // scale handed to rowWidth stops at 1.25: at a text scale of 1.5 the symbol alone takes 30,
    // while the row is reckoned at 1.25.
    m_bar->setTrailingWidths([](double scale) {
        const double capped = std::min(scale, 1.25);
        return QueryHeaderTrailingWidths{
            .full = QueryHeaderTrailingWidths::rowWidth(
                {queryHeaderTextWidth(QStringLiteral("Refresh"), scale) + 24 * scale}, capped),
            .middle = QueryHeaderTrailingWidths::rowWidth({20 * scale}, capped)};
    });
    m_bar->installEventFilter(this);
    connect(&view, &BrowseView::loadingChanged, m_refresh, [this](bool loading) { m_refresh->setEnabled(!loading); });
    // The signal reports later changes only, so a load already under way has to be read here.
    m_refresh->setEnabled(!view.isLoading());

    // The bar is filled by hand once, since the connections below bring only what changes from now
    // on.
    m_bar->setQuery(m_model->segments(), m_model->connectors());
    m_bar->setSearching(runner.isSearching());
    m_bar->setMediaType(view.mediaType());
    auto showQuery = [this] { m_bar->setQuery(m_model->segments(), m_model->connectors()); };
    connect(m_model, &GallerySearchModel::segmentsChanged, this, showQuery);
    connect(m_model, &GallerySearchModel::connectorsChanged, this, showQuery);
    connect(&runner, &SemanticSearchRunner::searchingChanged, m_bar, &QueryHeaderBar::setSearching);

    // Shared by the clear and description requests. The guarded pointer turns a late call into
    // nothing when the view is gone.
    auto commit = [view = QPointer(&view)] {
        if (view)
            view->queryCommitted();
    };
    connect(m_bar, &QueryHeaderBar::openQueryRequested, this, [this] { openSheet(); });
    connect(m_bar, &QueryHeaderBar::clearQueryRequested, this, [this, commit] {
        // The model is emptied first, so the query is already clear when the view is told of it.
        m_model->clear();
        commit();
    });
    connect(m_bar, &QueryHeaderBar::descriptionChangeRequested, this,
            [this, commit](const DescriptionSearchChange& change) {
                // The commit is handed over with the change rather than called here, so this
                // handler does not tell the view itself.
                m_model->submitDescriptionSearch(change, commit, *m_field);
            });
    connect(m_bar, &QueryHeaderBar::mediaTypeChosen, &view, &BrowseView::setMediaType);
    connect(m_bar, &QueryHeaderBar::openCollectionsRequested, this, [this] { openCollectionSheet(); });
    // With no labels left, BrowseView::loadQuery goes back to the predicates of the search.
    connect(m_bar, &QueryHeaderBar::clearCollectionsRequested, &view, [view = QPointer(&view)] {
        if (view)
            view->setCollectionLabels({});
    });
    connect(&view, &BrowseView::loadFinished, this, &BrowseQueryHeader::showStatus);
    connect(&view, &BrowseView::seedNamesChanged, this, &BrowseQueryHeader::showStatus);

    // The running search with its Stop, and the message a search left for this tab.
    const SemanticSearchStrips strips =
        makeSemanticSearchStrips(runner, SemanticSearchTab::browse, currentTextScale(view.preferences()));
    view.statusStack()->addStripAbovePageRow(strips.running);
    view.statusStack()->addStripAbovePageRow(strips.outcome);
}

// Collects the view's present state, lets queryHeaderStatus derive the phrases, and writes the
// result to the bar. Nothing is remembered between calls, so it can run after each load and again
// when names arrive later.
void BrowseQueryHeader::showStatus()
{
    QueryHeaderInputs inputs;
    // A negative number is treated as absent: cast to unsigned, -1 would read as
    // 18446744073709551615 matches.
    auto count = [](std::optional<int64_t> value) -> std::optional<uint64_t> {
        if (!value || *value < 0)
            return std::nullopt;
        return static_cast<uint64_t>(*value);
    };
    inputs.uncappedMatchCount = count(m_view.uncappedMatchCount());
    inputs.matchDisplayCap = count(m_view.matchDisplayCap());
    // The seed is sought in the query that is loaded. With collections picked, that query holds
    // their collection_is predicates and not those of the search.
    inputs.similarSeedID = similarSeedOf(m_view.loadQuery().first);
    inputs.seedNamesByID = m_view.seedNamesByID();
    inputs.pageImages = m_view.images();
    inputs.similarStackSummaries = m_view.stackSummaries();
    inputs.mediaType = m_view.mediaType();
    QueryHeaderStatus status = queryHeaderStatus(inputs);
    // The tab's page load decides whether the result is nothing but the seed.
    status.seedOnly = m_view.showsSeedOnlyResult();
    m_bar->setCountPhrase(status.countPhrase, status.countCapHelp);
    m_bar->setSeedOnly(status.seedOnly);
    m_bar->setSeedNames(status.seedNamesByID);
    m_bar->setMediaType(m_view.mediaType());
    QStringList labels;
    for (const std::string& label : m_view.collectionLabels())
        labels << QString::fromStdString(label);
    m_bar->setCollections(labels);
}

// Only watches: the base class returns false, so the bar still receives its event. Several resizes
// in a row queue several calls, which is harmless because showRefreshForm sets the whole form from
// the bar's current step and scale.
bool BrowseQueryHeader::eventFilter(QObject* watched, QEvent* event)
{
    // The bar picks its step again when it is resized and when its text size changes, which also
    // changes its font; above a scale of 1.25 its height stays, so a new text size may come with
    // no resize at all. It does so after this filter has run: the form is read once it has.
    const bool mayChangeStep = event->type() == QEvent::Resize || event->type() == QEvent::FontChange;
    if (watched == m_bar && mayChangeStep)
        QMetaObject::invokeMethod(this, &BrowseQueryHeader::showRefreshForm, Qt::QueuedConnection);
    return QObject::eventFilter(watched, event);
}

void BrowseQueryHeader::showRefreshForm()
{
    // The symbol alone in a frame 20 wide, or with its label in the label's width and 24 more, at
    // the text size; white, and the secondary colour while a page loads (the button is disabled).
    const double scale = m_bar->textScale();
    const bool full = m_bar->step() == QueryHeaderStep::full;
    m_refresh->setText(full ? QStringLiteral("Refresh") : QString());
    // The full form starts from the body font, which drops the size and weight that the symbol
    // form sets on the button's own font.
    QFont font = full ? scaledFont(TextStyle::body, scale) : m_refresh->font();
    if (!full) {
        font.setPointSizeF(13 * scale);
        font.setWeight(QFont::DemiBold);
    }
    m_refresh->setFont(font);
    // At a scale of 1.5 the symbol is 13 * 1.5 = 19.5, rounded to 20, inside a frame 30 wide.
    const int side = qRound(13 * scale);
    m_refresh->setIconSize(QSize(side, side));
    m_refresh->setFixedWidth(
        qRound(full ? queryHeaderTextWidth(QStringLiteral("Refresh"), scale) + 24 * scale : 20 * scale));
    QPalette colours = m_refresh->palette();
    colours.setColor(QPalette::Active, QPalette::ButtonText, Qt::white);
    colours.setColor(QPalette::Inactive, QPalette::ButtonText, Qt::white);
    colours.setColor(QPalette::Disabled, QPalette::ButtonText, colours.color(QPalette::PlaceholderText));
    m_refresh->setPalette(colours);
    // The symbol takes the label's colours: a palette never reaches a theme picture.
    const QPixmap shape = m_refreshSymbol.pixmap(QSize(side, side), m_refresh->devicePixelRatioF());
    QIcon symbol;
    symbol.addPixmap(tinted(shape, colours.color(QPalette::Active, QPalette::ButtonText)), QIcon::Normal);
    // Without a picture of its own for the disabled state, Qt would derive one from the normal
    // picture and the secondary colour would be lost.
    symbol.addPixmap(tinted(shape, colours.color(QPalette::Disabled, QPalette::ButtonText)), QIcon::Disabled);
    m_refresh->setIcon(symbol);
}

// Each call builds a new sheet over the same model. The media type and text scale are those at the
// moment of opening.
GallerySearchSheet* BrowseQueryHeader::openSheet()
{
    auto* sheet = new GallerySearchSheet(*m_model, m_view.mediaType(),
                                         [view = QPointer(&m_view)] {
                                             if (view)
                                                 view->queryCommitted();
                                         },
                                         m_guards, m_view.window());
    sheet->setTextScale(currentTextScale(m_view.preferences()));
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->show();
    return sheet;
}

CollectionSelectSheet* BrowseQueryHeader::openCollectionSheet()
{
    // An open sheet is returned again instead of a second one being stacked on it. The guarded
    // pointer becomes null when the closed sheet is deleted, and the next call builds a new one.
    if (m_collectionSheet)
        return m_collectionSheet;
    // The bar may have emptied the tab's choice since the model last saw it.
    m_collections->setLabels(m_view.collectionLabels());
    m_collectionSheet = new CollectionSelectSheet(*m_collections,
                                                  [view = QPointer(&m_view), model = QPointer(m_collections)] {
                                                      // The labels are read from the model when the
                                                      // callback runs, so the view gets the picks as they
                                                      // stand then.
                                                      if (view && model)
                                                          view->setCollectionLabels(model->labels());
                                                  },
                                                  m_view.window());
    m_collectionSheet->setAttribute(Qt::WA_DeleteOnClose);
    m_collectionSheet->open();
    return m_collectionSheet;
}

}  // namespace ovelmere
