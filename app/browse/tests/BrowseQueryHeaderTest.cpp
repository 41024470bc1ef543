#include "app/browse/BrowseQueryHeader.h"

#include <QAbstractButton>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include "app/browse/tests/BrowseCatalogueFixture.h"
#include "app/gallery/GallerySearchModel.h"
#include "app/query/FilterSegmentPredicates.h"
#include "app/query/QueryHeaderBar.h"
#include "app/search/SemanticSearchRunner.h"

using namespace ovelmere;
using namespace ovelmere::testing;

namespace {

using BrowseQueryHeaderFixture = BrowseCatalogueFixture;

bool settle(BrowseView& view)
{
    QCoreApplication::processEvents();
    return waitUntil([&] { return !view.isLoading(); });
}

// A runner whose description searches run the core's own job with a fixed query vector.
void useFixedQueryVector(SemanticSearchRunner& runner)
{
    SemanticSearchRunner::JobServices job;
    job.encode = [](const std::string&) {
        std::vector<float> unit(768, 0.0f);
        unit[0] = 1.0f;
        return SemanticQueryEncoding(SemanticQueryVector{unit, false});
    };
    job.pollInterval = std::chrono::milliseconds(5);
    runner.setJobServices(std::move(job));
}

}  // namespace

// The header over the table shows the tab's query and choice; a committed query and an applied or
// cleared collection choice exclude each other and reset the sort and the columns to page 1.
TEST_F(BrowseQueryHeaderFixture, QueriesAndCollectionsExcludeEachOtherAndResetTheTable)
{
    addPhotos(3);
    m_preferences->setBool("browseShowThumbnails", false);
    SemanticSearchRunner runner;
    BrowseView view(*m_preferences);
    BrowseQueryHeader header(view, runner);
    view.resize(1400, 700);
    view.show();
    ASSERT_TRUE(settle(view));
    ASSERT_TRUE(header.bar().isVisibleTo(&view));
    EXPECT_EQ(view.images().size(), 3u);
    for (QWidget* control : header.bar().findChildren<QWidget*>()) {
        const bool isControl = qobject_cast<QAbstractButton*>(control) || qobject_cast<QLineEdit*>(control);
        if (isControl && control->isVisibleTo(&view)) {
            EXPECT_FALSE(control->accessibleName().isEmpty()) << control->metaObject()->className();
        }
    }

    QHeaderView* columns = view.table()->horizontalHeader();
    columns->setSortIndicator(2, Qt::DescendingOrder);
    columns->moveSection(3, 1);
    ASSERT_NE(columns->visualIndex(3), 3);

    header.model().applyQuery({{FilterSegment::make(segment::Filename{FilenameMode::contains, "IMG_00001"})}, {}},
                              true, [&] { view.queryCommitted(); });
    ASSERT_TRUE(settle(view));
    ASSERT_EQ(view.images().size(), 1u);
    EXPECT_EQ(view.images().front().fileName, "IMG_00001.jpg");
    EXPECT_EQ(columns->sortIndicatorSection(), -1) << "a new query shows catalogue order";
    EXPECT_EQ(columns->visualIndex(3), 3) << "and the default columns";
    EXPECT_TRUE(header.bar().sentenceText().contains("IMG_00001")) << header.bar().sentenceText().toStdString();

    // A collection choice replaces the query; clearing it leaves the whole catalogue.
    view.setCollectionLabels({"Trip"});
    ASSERT_TRUE(settle(view));
    EXPECT_TRUE(header.model().segments().empty());
    EXPECT_TRUE(view.images().empty());
    EXPECT_EQ(view.emptyStateText(), "No images in catalog");
    EXPECT_EQ(header.bar().collections(), QStringList{"Trip"});
    ASSERT_NE(header.bar().clearCollectionsButton(), nullptr);
    header.bar().clearCollectionsButton()->click();
    ASSERT_TRUE(settle(view));
    EXPECT_TRUE(view.collectionLabels().empty());
    EXPECT_EQ(view.images().size(), 3u);

    // An empty query committed while collections are chosen keeps them.
    view.setCollectionLabels({"Trip"});
    ASSERT_TRUE(settle(view));
    view.queryCommitted();
    ASSERT_TRUE(settle(view));
    EXPECT_EQ(view.collectionLabels(), std::vector<std::string>{"Trip"});
}

// Refresh reads the page again and is disabled while a load runs; in a narrow bar only its symbol shows.
TEST_F(BrowseQueryHeaderFixture, RefreshReloadsThePage)
{
    addPhotos(2);
    m_preferences->setBool("browseShowThumbnails", false);
    SemanticSearchRunner runner;
    BrowseView view(*m_preferences);
    BrowseQueryHeader header(view, runner);
    view.resize(1400, 700);
    view.show();
    ASSERT_TRUE(settle(view));
    QPushButton* refresh = header.refreshButton();
    ASSERT_TRUE(refresh->isVisibleTo(&view));
    EXPECT_EQ(refresh->accessibleName(), "Refresh");
    EXPECT_EQ(refresh->toolTip(), "Reload this page");
    ASSERT_TRUE(waitUntil([&] { return refresh->text() == "Refresh"; }));
    EXPECT_TRUE(refresh->isEnabled());

    addPhotos({"2024:02:02 10:00:00"}, "NEW");
    bool disabledWhileLoading = false;
    QObject::connect(&view, &BrowseView::loadingChanged, [&](bool loading) {
        if (loading)
            disabledWhileLoading = !refresh->isEnabled();
    });
    refresh->click();
    ASSERT_TRUE(waitUntil([&] { return !view.isLoading() && view.images().size() == 3u; }));
    EXPECT_TRUE(disabledWhileLoading);
    EXPECT_TRUE(refresh->isEnabled());

    view.resize(420, 700);
    ASSERT_TRUE(waitUntil([&] { return header.bar().step() != QueryHeaderStep::full && refresh->text().isEmpty(); }));
    EXPECT_EQ(refresh->accessibleName(), "Refresh");
    EXPECT_FALSE(refresh->icon().isNull()) << "the symbol stands alone, also without an icon theme";
}

// A description typed into the header is prepared by the runner before the page is counted (the
// core's own search job, over an empty index); the empty state then tells of the empty index,
// offers "Search Again" once it has photos, and otherwise "Try Wide", which widens the condition.
TEST_F(BrowseQueryHeaderFixture, ADescriptionSearchIsPreparedAndOffersSearchAgainOrTryWide)
{
    addPhotos(3);
    m_preferences->setBool("browseShowThumbnails", false);
    SemanticSearchRunner runner;
    useFixedQueryVector(runner);
    int searches = 0;
    QObject::connect(&runner, &SemanticSearchRunner::searchingChanged, [&](bool searching) { searches += searching; });
    BrowseView view(*m_preferences);
    BrowseQueryHeader header(view, runner);
    view.resize(1400, 700);
    view.show();
    ASSERT_TRUE(settle(view));
    QPushButton* button = view.emptyStateButton();

    QTest::keyClicks(header.bar().descriptionField(), "dog");
    QTest::keyClick(header.bar().descriptionField(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return view.emptyStateText().startsWith(QStringLiteral("The search index hasn’t been built yet."));
    }, 20000)) << view.emptyStateText().toStdString();
    EXPECT_EQ(searches, 1) << "the page load found the condition prepared";
    EXPECT_FALSE(button->isVisibleTo(&view)) << "nothing indexed since";
    EXPECT_TRUE(header.bar().sentenceText().contains("dog")) << header.bar().sentenceText().toStdString();

    runner.searchIndexDidComplete(QStringLiteral("clean"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return button->isVisibleTo(&view); }, 5000));
    EXPECT_EQ(button->text(), "Search Again");
    EXPECT_EQ(button->accessibleName(), "Search Again");
    EXPECT_EQ(button->toolTip(), "The search index has photos now. Run this search again.");
    EXPECT_TRUE(button->isEnabled());
    button->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return searches == 2 && !runner.isSearching() && !view.isLoading(); }, 20000));

    // Without the empty-index record a search that found nothing offers "Try Wide".
    runner.resetOutcome(SemanticSearchTab::browse);
    QCoro::waitFor(view.reloadCurrentPage());
    ASSERT_TRUE(QTest::qWaitFor([&] { return button->isVisibleTo(&view) && button->text() == "Try Wide"; }, 10000))
        << view.emptyStateText().toStdString();
    EXPECT_EQ(view.emptyStateText(), "No photos match this description.");
    button->click();
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const auto* looks = header.model().segments().empty()
                                ? nullptr
                                : std::get_if<segment::LooksLike>(&header.model().segments().front().kind);
        return looks && looks->breadth == SemanticBreadth::wide && !runner.isSearching() && !view.isLoading();
    }, 20000));
    EXPECT_FALSE(button->isVisibleTo(&view)) << "nothing wider to try";

    // A query written without its preparation is prepared by the page load itself.
    const int before = searches;
    auto [predicates, connectors] =
        queryPredicates({FilterSegment::make(segment::LooksLike{.words = "cat"})}, {});
    view.setQuery(std::move(predicates), std::move(connectors));
    ASSERT_TRUE(QTest::qWaitFor([&] { return searches > before && !runner.isSearching() && !view.isLoading(); }, 20000));
    EXPECT_TRUE(view.emptyStateText().startsWith(QStringLiteral("The search index hasn’t been built yet.")))
        << view.emptyStateText().toStdString() << ": the load's own search met the empty index";

    // Clearing the query leaves no search outcome behind for the tab.
    runner.setOutcome(SemanticSearchOutcome{.isProblem = false, .message = "No matches."}, SemanticSearchTab::browse);
    header.model().clear();
    EXPECT_FALSE(runner.outcome(SemanticSearchTab::browse).has_value());
    EXPECT_TRUE(view.loadQuery().first.empty());
}
