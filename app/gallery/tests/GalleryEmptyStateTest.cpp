/*
 * Checks what the empty gallery tells the user, first through a plain function and then through a
 * live view. Two tests fill a set of input flags, call galleryEmptyStateMessage and compare the
 * title, detail and button that come back, so they need no window or catalogue. The last test uses
 * the fixture's temporary catalogue: it loads a page, adds photos, applies a query and clears it,
 * and each step relies on the state the one before left.
 */
#include "app/gallery/GalleryEmptyState.h"

#include <QLabel>
#include <gtest/gtest.h>

#include "app/gallery/tests/GalleryTestCatalogue.h"

using namespace ovelmere;

// Where two messages compete, a row sets both flags, so the table fixes the precedence. A failed
// read wins over a face search, while a face search that also has query conditions gives way to
// the query message.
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
        // Names the row in a failure, since the whole table shares the two expectations below.
        SCOPED_TRACE(c.name);
        const GalleryEmptyStateMessage message = galleryEmptyStateMessage(c.inputs);
        // Some of the texts hold characters outside ASCII, such as the ellipsis and the curly
        // apostrophe, so they are decoded as UTF-8.
        EXPECT_EQ(message.title, QString::fromUtf8(c.title));
        EXPECT_EQ(message.detail, QString::fromUtf8(c.detail));
    }
}

TEST(GalleryEmptyState, DescriptionSearchButtonsFollowTheBreadthAndARunningSearch)
{
    GalleryEmptyStateInputs inputs{.findQueryHasConditions = true, .findQueryHasSemanticCondition = true};
    // Ends the test here when there is no button, because the lines below dereference it.
    ASSERT_TRUE(galleryEmptyStateMessage(inputs).button);
    EXPECT_EQ(galleryEmptyStateMessage(inputs).button->title, "Try Wide");
    EXPECT_TRUE(galleryEmptyStateMessage(inputs).button->enabled);
    inputs.isSearching = true;
    EXPECT_FALSE(galleryEmptyStateMessage(inputs).button->enabled) << "offered, but disabled while a search runs";
    EXPECT_TRUE(galleryEmptyStateMessage(inputs).button->help.startsWith("A search is already running."));
    inputs.breadthIsWide = true;
    EXPECT_FALSE(galleryEmptyStateMessage(inputs).button) << "nothing wider to try";

    // A fresh set of inputs also resets isSearching and breadthIsWide, so the index flags are
    // tested without them.
    inputs = {.findQueryHasConditions = true, .findQueryHasSemanticCondition = true, .searchIndexWasEmpty = true};
    EXPECT_TRUE(galleryEmptyStateMessage(inputs).title.startsWith("The search index hasn’t been built yet."));
    EXPECT_FALSE(galleryEmptyStateMessage(inputs).button);
    inputs.searchIndexFilledSinceEmpty = true;
    EXPECT_EQ(galleryEmptyStateMessage(inputs).button->title, "Search Again");
    // The seedless message takes over the title even though the index flags are still set.
    inputs.seedlessMessage = "That photo has no search vector yet.";
    EXPECT_EQ(galleryEmptyStateMessage(inputs).title, inputs.seedlessMessage);
}

using GalleryEmptyStateView = ovelmere::testing::GalleryCatalogueFixture;

TEST_F(GalleryEmptyStateView, SaysWhyTheGridIsEmptyInTheCasesOrder)
{
    PhotosView view(*m_preferences);
    view.resize(800, 600);
    view.show();
    QCoro::waitFor(view.loadPage(1));
    EXPECT_EQ(view.emptyStateTitle(), "No photos yet.");
    EXPECT_EQ(view.emptyStateDetail(), "Use File > Import to add a folder.");
    auto* title = view.findChild<QLabel*>("galleryEmptyTitle");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->accessibleName(), "No photos yet.");

    // Passing false catalogues four records without writing image files; the query below tests
    // file names and needs no pixels.
    addPhotos(roll("roll", 4), false);
    GalleryQueryState query;
    query.find.append(scopePredicate("filename_contains", "NO_SUCH_NAME"), coreapi::Connector::and_);
    QCoro::waitFor(view.applyQueryState(query));
    EXPECT_EQ(view.emptyStateTitle(), "No photos match this query.");
    EXPECT_EQ(view.emptyStateDetail(), "");

    // An empty query state lifts the filter, so the four photos added after the first load now
    // appear.
    QCoro::waitFor(view.applyQueryState({}));
    EXPECT_EQ(view.currentPageImages().size(), 4u);
    EXPECT_EQ(view.emptyStateTitle(), "") << "the grid shows";
}
