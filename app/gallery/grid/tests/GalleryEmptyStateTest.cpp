/*
 * Tests the message of an empty gallery at three levels. The first two tests feed plain inputs to
 * galleryEmptyStateMessage, and the fixture tests check what a real PhotosView shows after its
 * page loads and queries. The last one also joins the view to a search runner and a query header,
 * so a click on the button goes all the way to a new search.
 */
#include "app/gallery/grid/GalleryEmptyState.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "app/gallery/header/GalleryQueryHeader.h"
#include "app/gallery/panes/GallerySidePanel.h"
#include "app/gallery/search/GallerySearchModel.h"
#include "app/gallery/tests/GalleryTestCatalogue.h"
#include "app/launch/DarkPalette.h"
#include "app/search/SemanticSearchRunner.h"

using namespace ovelmere;

// Each row sets the inputs for one situation, and several set more than one flag, so that the row
// passes only if the right case is tried first. For example, a scan and an import running together
// must give the scan's message.
TEST(GalleryEmptyState, TheFirstCaseThatHoldsChoosesTheMessage)
{
    struct Case {
        const char* name;
        GalleryEmptyStateInputs inputs;
        const char* title;
        const char* detail;
    };
    const Case cases[] = {
        {"first launch", {}, "No photos yet.", "Use File > Import to add a folder."},
        {"a failed read beats a face search", {.catalogReadFailed = true, .faceSearchShown = true},
         "The catalog could not be read.", ""},
        {"a failed read of a query", {.catalogReadFailed = true, .findQueryHasConditions = true},
         "The catalog could not be read. Try again.", ""},
        {"a face search without conditions", {.faceSearchShown = true}, "No photos match this face.",
         "Try another face, or clear the search with ✕."},
        {"a face search with results and conditions falls through",
         {.findQueryHasConditions = true, .faceSearchShown = true}, "No photos match this query.", ""},
        {"a query without hits", {.findQueryHasConditions = true, .wholeMachineScanRunning = true},
         "No photos match this query.", ""},
        {"Scan Everything beats an import", {.wholeMachineScanRunning = true, .importRunning = true},
         "Scan Everything is running.", "Photos appear as they’re added."},
        {"an import", {.importRunning = true}, "Importing…", "Photos appear when the import finishes."},
        {"a description search", {.findQueryHasConditions = true, .findQueryHasSemanticCondition = true},
         "No photos match this description.", ""},
        {"a look-alike search", {.findQueryHasConditions = true, .findQueryHasSemanticCondition = true, .hasSimilarSeed = true},
         "No other photos look like this one.", ""},
    };
    for (const Case& c : cases) {
        // Names the row in a failure, since all rows share the same two expectations.
        SCOPED_TRACE(c.name);
        const GalleryEmptyStateMessage message = galleryEmptyStateMessage(c.inputs);
        // The literals hold curly apostrophes, an ellipsis and a ✕, so they are read as UTF-8
        // explicitly.
        EXPECT_EQ(message.title, QString::fromUtf8(c.title));
        EXPECT_EQ(message.detail, QString::fromUtf8(c.detail));
    }
}

// Walks one set of inputs through the states of a description search, changing a flag at a time.
// Flags set earlier stay set until the inputs are assigned anew, so each step also shows which
// flag wins over the ones before it.
TEST(GalleryEmptyState, DescriptionSearchButtonsFollowTheBreadthAndARunningSearch)
{
    GalleryEmptyStateInputs inputs{.findQueryHasConditions = true, .findQueryHasSemanticCondition = true};
    // The button is optional and is dereferenced on the next lines, so the test has to stop here
    // when there is none.
    ASSERT_TRUE(galleryEmptyStateMessage(inputs).button);
    EXPECT_EQ(galleryEmptyStateMessage(inputs).button->title, "Try Wide");
    EXPECT_TRUE(galleryEmptyStateMessage(inputs).button->enabled);
    inputs.isSearching = true;
    EXPECT_FALSE(galleryEmptyStateMessage(inputs).button->enabled) << "offered, but disabled while a search runs";
    EXPECT_TRUE(galleryEmptyStateMessage(inputs).button->help.startsWith("A search is already running."));
    inputs.breadthIsWide = true;
    EXPECT_FALSE(galleryEmptyStateMessage(inputs).button) << "nothing wider to try";

    // Assigning anew clears isSearching and breadthIsWide. With the index recorded as empty there
    // is no button, although the breadth is not wide and would otherwise offer one.
    inputs = {.findQueryHasConditions = true, .findQueryHasSemanticCondition = true, .searchIndexWasEmpty = true};
    EXPECT_TRUE(galleryEmptyStateMessage(inputs).title.startsWith("The search index hasn’t been built yet."));
    EXPECT_FALSE(galleryEmptyStateMessage(inputs).button);
    inputs.searchIndexFilledSinceEmpty = true;
    EXPECT_EQ(galleryEmptyStateMessage(inputs).button->title, "Search Again");
    // Both index flags are still set here, so this also shows that the seedless message takes the
    // title from the empty-index case.
    inputs.seedlessMessage = "That photo has no search vector yet.";
    EXPECT_EQ(galleryEmptyStateMessage(inputs).title, inputs.seedlessMessage);

    // The last semantic condition decides the title and whether a wider search is left.
    const FilterSegment similar = FilterSegment::make(segment::SimilarTo{.seedID = 7, .breadth = SemanticBreadth::wide});
    // No breadth is given, so this condition keeps its default, while the similar one is wide.
    // Swapping their order below therefore changes both the title and the button.
    const FilterSegment words = FilterSegment::make(segment::LooksLike{.words = "dog"});
    GalleryEmptyStateInputs read{.findQueryHasConditions = true, .findQueryHasSemanticCondition = true};
    fillDescriptionSearchInputs(read, {similar, words}, nullptr, SemanticSearchTab::gallery);
    EXPECT_EQ(galleryEmptyStateMessage(read).title, "No photos match this description.");
    ASSERT_TRUE(galleryEmptyStateMessage(read).button) << "the description search is not wide";
    read = {.findQueryHasConditions = true, .findQueryHasSemanticCondition = true};
    fillDescriptionSearchInputs(read, {words, similar}, nullptr, SemanticSearchTab::gallery);
    EXPECT_EQ(galleryEmptyStateMessage(read).title, "No other photos look like this one.");
    EXPECT_FALSE(galleryEmptyStateMessage(read).button);
}

using GalleryEmptyStateView = ovelmere::testing::GalleryCatalogueFixture;

// Takes one view from an empty catalogue, through a query that matches nothing, to a full page,
// and checks title, detail and colours on the way.
TEST_F(GalleryEmptyStateView, SaysWhyTheGridIsEmptyInTheCasesOrder)
{
    PhotosView view(*m_preferences);
    view.resize(800, 600);
    view.show();
    // Blocks until the coroutine has finished, so the title read next belongs to the loaded page.
    QCoro::waitFor(view.loadPage(1));
    EXPECT_EQ(view.emptyStateTitle(), "No photos yet.");
    EXPECT_EQ(view.emptyStateDetail(), "Use File > Import to add a folder.");
    auto* title = view.findChild<QLabel*>("galleryEmptyTitle");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->accessibleName(), "No photos yet.");
    // On the dark palette the title is in the secondary colour, the detail dimmer but readable on
    // the backdrop, the button a primary one.
    view.setPalette(darkPalette());
    const auto* detail = view.findChild<QLabel*>("galleryEmptyDetail");
    ASSERT_NE(detail, nullptr);
    const QColor backdrop = GallerySidePanel::backdropGrey();
    const QColor titleColour = title->palette().color(title->foregroundRole());
    const QColor detailColour = detail->palette().color(detail->foregroundRole());
    // name() gives the colour as #rrggbb without alpha, so only red, green and blue are compared;
    // as a std::string it prints readably on failure.
    EXPECT_EQ(titleColour.name().toStdString(), darkPalette().color(QPalette::PlaceholderText).name().toStdString());
    // Both ratios are taken against the same backdrop, so the lower one is the dimmer text.
    EXPECT_LT(contrastRatio(detailColour, backdrop), contrastRatio(titleColour, backdrop));
    EXPECT_GE(contrastRatio(detailColour, backdrop), 4.5);
    EXPECT_EQ(view.findChild<QPushButton*>("galleryEmptyButton")->property("dialogRole").toString().toStdString(),
              "primary");

    // With four photos in the catalogue, only the query can be the reason for an empty grid, and
    // the message must change from the first-launch one.
    addPhotos(roll("roll", 4), false);
    GalleryQueryState query;
    query.find.append(scopePredicate("filename_contains", "NO_SUCH_NAME"), coreapi::Connector::and_);
    QCoro::waitFor(view.applyQueryState(query));
    EXPECT_EQ(view.emptyStateTitle(), "No photos match this query.");
    EXPECT_EQ(view.emptyStateDetail(), "");

    // An empty query state lifts the filter, so all four photos come back and the message must go.
    QCoro::waitFor(view.applyQueryState({}));
    EXPECT_EQ(view.currentPageImages().size(), 4u);
    EXPECT_EQ(view.emptyStateTitle(), "") << "the grid shows";
}

// A description search that found the index empty says so; once vectors arrive, "Search Again"
// runs the query again, and without that record a search at medium breadth that found nothing
// offers "Try Wide", which widens the condition. The core's own search job runs, over an empty index.
TEST_F(GalleryEmptyStateView, ADescriptionSearchOffersSearchAgainOnceTheIndexFillsAndTryWideOtherwise)
{
    addPhotos(roll("roll", 3), false);
    SemanticSearchRunner runner;
    SemanticSearchRunner::JobServices job;
    // Replaces the text encoder with a fixed answer: 768 values with a single 1, a vector of
    // length one, whatever the words are.
    job.encode = [](const std::string&) {
        std::vector<float> unit(768, 0.0f);
        unit[0] = 1.0f;
        return SemanticQueryEncoding(SemanticQueryVector{unit, false});
    };
    job.pollInterval = std::chrono::milliseconds(5);
    runner.setJobServices(std::move(job));
    int searches = 0;
    // The signal reports starts and ends; adding the bool counts only the starts, as false adds 0.
    QObject::connect(&runner, &SemanticSearchRunner::searchingChanged, [&](bool searching) { searches += searching; });
    PhotosView view(*m_preferences);
    // Declared after the view and the runner it is given, so it is destroyed before them.
    GalleryQueryHeader header(view, runner, *m_preferences);  // the tab's query model and its semantic preparation
    GallerySearchModel& model = header.model();
    view.resize(800, 600);
    view.show();
    QCoro::waitFor(view.loadPage(1));
    auto* button = view.findChild<QPushButton*>("galleryEmptyButton");
    ASSERT_NE(button, nullptr);

    model.applyQuery({{FilterSegment::make(segment::LooksLike{.words = "dog"})}, {}}, false, {});
    // The search goes on after applyQuery returns, so the test runs the event loop until the title
    // changes or the time is up.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return view.emptyStateTitle().startsWith(QStringLiteral("The search index hasn’t been built yet."));
    }, 20000)) << view.emptyStateTitle().toStdString();
    // isVisibleTo asks about the button's own state relative to the view, so it does not depend on
    // whether the window is really on screen.
    EXPECT_FALSE(button->isVisibleTo(&view)) << "nothing indexed since";

    // This notice is the only step between the hidden button and the wait for it to appear.
    runner.searchIndexDidComplete(QStringLiteral("clean"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return button->isVisibleTo(&view); }, 60000));
    EXPECT_EQ(button->text(), "Search Again");
    EXPECT_EQ(button->accessibleName(), "Search Again");
    EXPECT_EQ(button->toolTip(), "The search index has photos now. Run this search again.");
    EXPECT_TRUE(button->isEnabled());
    // The count and the spy are both set up before the click, so the earlier search and page loads
    // cannot satisfy the waits below.
    const int before = searches;
    QSignalSpy shown(&view, &PhotosView::pageShown);
    button->click();
    // Both parts are needed: the runner is also idle before the new search starts, and the count
    // already rises while it is still running.
    ASSERT_TRUE(QTest::qWaitFor([&] { return searches > before && !runner.isSearching(); }, 20000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown.count() > 0; }, 10000)) << "the gallery reads the page again";

    // Without the empty-index record: "Try Wide" widens the condition.
    runner.resetTab(SemanticSearchTab::gallery);
    QCoro::waitFor(view.loadPage(1));
    // The text is checked with the visibility, because the same button was last seen as "Search
    // Again" and could still be showing that.
    ASSERT_TRUE(QTest::qWaitFor([&] { return button->isVisibleTo(&view) && button->text() == "Try Wide"; }, 10000))
        << view.emptyStateTitle().toStdString();
    EXPECT_EQ(view.emptyStateTitle(), "No photos match this description.");
    button->click();
    ASSERT_TRUE(QTest::qWaitFor([&] {
        // An empty query has no front segment, and get_if gives null for another kind of
        // condition, so the wait simply goes on in both cases. It ends once the condition is wide
        // and the search it set off is over.
        const auto* looks = model.segments().empty() ? nullptr
                                                      : std::get_if<segment::LooksLike>(&model.segments().front().kind);
        return looks && looks->breadth == SemanticBreadth::wide && !runner.isSearching();
    }, 20000));
}
