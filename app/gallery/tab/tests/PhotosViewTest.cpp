/*
 * Drives a real PhotosView against a small catalogue built by the fixture and checks what it
 * shows, selects, anchors and reloads. A test typically adds photos, shows the view and runs
 * loadPage to its end with QCoro::waitFor, then reads the page, the grid model and the tab state.
 * Reloads that the view starts by itself, after a preference change or a finished job, return no
 * task to await, so those tests poll with waitUntil, often against a QSignalSpy on pageShown.
 * Fields reached through tabState() are written directly, and the new values reach the page only
 * through a later load or a notification call.
 */
#include "app/gallery/tab/PhotosView.h"

#include <algorithm>
#include <filesystem>
#include <map>

#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "app/gallery/commands/GalleryActions.h"
#include "app/gallery/common/SimilarGroupingIdentifier.h"
#include "app/gallery/faces/GalleryFaceRecognitionMenu.h"
#include "app/gallery/grid/GalleryGridModel.h"
#include "app/gallery/grid/GalleryGridView.h"
#include "app/gallery/grid/GalleryThumbnailLoader.h"
#include "app/gallery/grid/PaginationPillView.h"
#include "app/gallery/tab/tests/PhotosViewFixture.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"

using namespace ovelmere;
using ovelmere::testing::PhotosViewFixture;
using ovelmere::testing::waitUntil;
namespace fs = std::filesystem;

namespace {

// Judges a thumbnail by its centre pixel alone, with some tolerance instead of an exact colour. A
// null image has no valid pixel there, so its green value is 0 and the answer is false.
bool isGreenish(const QImage& image)
{
    const QColor centre = image.pixelColor(image.width() / 2, image.height() / 2);
    return centre.green() > 200 && centre.red() < 60;
}

}  // namespace

// Covers paging arithmetic as well as the cache. 120 photos at 50 a page give three pages: page 1
// runs from photo 119 down to 70, and page 3 holds the remaining 20, from 19 down to 0.
TEST_F(PhotosViewFixture, ShowsPageOneInCatalogueOrderFromTheCacheAlone)
{
    addPhotos(120, true);
    // Without originals, any tile that reached past the cache would stay blank.
    for (int number = 0; number < 120; ++number)
        fs::remove(pathOf(number));

    PhotosView view(*m_preferences);
    view.resize(1100, 800);
    view.show();
    QCoro::waitFor(view.loadPage(1));
    EXPECT_EQ(view.currentPage(), 1);
    EXPECT_EQ(view.totalCount(), 120u);
    EXPECT_EQ(view.pageCount(), 3);
    EXPECT_EQ(namesOf(view.currentPageImages()), expectedNames(119, 50));
    EXPECT_EQ(view.emptyStateTitle(), "");
    ASSERT_TRUE(waitUntil([&] { return nearThumbnailsShown(view); }));
    for (int row : view.grid()->visibleRows())
        EXPECT_TRUE(isGreenish(view.gridModel()->thumbnail(row))) << "row " << row;

    // Keeps whole records, not just names, so that the comparison after visiting page 3 also
    // notices a field that came back different.
    const std::vector<coreapi::ImageRecord> firstPage = view.currentPageImages();
    QCoro::waitFor(view.loadPage(3));
    EXPECT_EQ(namesOf(view.currentPageImages()), expectedNames(19, 20));
    QCoro::waitFor(view.loadPage(1));
    EXPECT_EQ(view.currentPageImages(), firstPage);

    // Out-of-range requests are treated differently at the two ends. Page 7 of 3 is clamped to 3,
    // while page 0 is ignored; had it been clamped too, the view would now be on page 1.
    QCoro::waitFor(view.loadPage(7));
    EXPECT_EQ(view.currentPage(), 3) << "a page past the end shows the last one";
    QCoro::waitFor(view.loadPage(0));
    EXPECT_EQ(view.currentPage(), 3) << "page 0 changes nothing";
}

// A page's tiles hold thumbnails only near the viewport: one far below loads nothing until it is
// scrolled to, and one scrolled far away gives up its load and its image.
TEST_F(PhotosViewFixture, OnlyTilesNearTheViewportHoldThumbnails)
{
    addPhotos(50, true);
    PhotosView view(*m_preferences);
    view.resize(1100, 800);
    view.show();
    QCoro::waitFor(view.loadPage(1));
    ASSERT_EQ(view.gridModel()->rowCount(), 50);
    ASSERT_TRUE(waitUntil([&] { return nearThumbnailsShown(view); }));
    // Asks about the rows the grid prepares for loading, not just the ones on screen, because a
    // tile may hold its thumbnail slightly before it becomes visible.
    const auto near = [&](int row) {
        const std::vector<int> rows = view.grid()->preparedRows();
        return std::find(rows.begin(), rows.end(), row) != rows.end();
    };
    // Lets outstanding thumbnail work finish before a test claims that nothing arrived. Waiting
    // for the loader alone is not enough, since its results may still be queued for this thread,
    // and processing them may start further loads; hence the second round.
    const auto settle = [&] {
        view.thumbnailLoader()->waitForIdle();
        QCoreApplication::processEvents();
        view.thumbnailLoader()->waitForIdle();
        QCoreApplication::processEvents();
    };
    const int last = 49;
    ASSERT_TRUE(near(0));
    ASSERT_FALSE(near(last)) << "the page is several screens tall";
    settle();
    EXPECT_TRUE(view.gridModel()->thumbnail(last).isNull()) << "a tile far below the viewport loads nothing";

    QScrollBar* bar = view.grid()->verticalScrollBar();
    // No events are processed between this call and the next three checks. Moving the bar must
    // therefore update the prepared rows and drop the far tile's image synchronously.
    bar->setValue(bar->maximum());
    ASSERT_TRUE(near(last));
    ASSERT_FALSE(near(0));
    EXPECT_TRUE(view.gridModel()->thumbnail(0).isNull()) << "the tile scrolled away gives its image up at once";
    ASSERT_TRUE(waitUntil([&] { return nearThumbnailsShown(view); }));
    EXPECT_TRUE(isGreenish(view.gridModel()->thumbnail(last)));
    // Repeats the null check after all pending work has been delivered. The earlier check shows
    // only that the image was dropped, not that a load still running could not put it back.
    settle();
    EXPECT_TRUE(view.gridModel()->thumbnail(0).isNull()) << "no late result reaches a tile out of view";

    bar->setValue(0);
    ASSERT_TRUE(waitUntil([&] { return nearThumbnailsShown(view); })) << "a tile scrolled back loads again";
    EXPECT_TRUE(view.gridModel()->thumbnail(last).isNull());
}

TEST_F(PhotosViewFixture, EmptyCatalogueSaysWhyTheGalleryIsEmpty)
{
    PhotosView view(*m_preferences);
    view.show();
    QCoro::waitFor(view.loadPage(1));
    EXPECT_EQ(view.emptyStateTitle(), "No photos yet.");
    EXPECT_FALSE(view.catalogReadFailed());
    auto* detail = view.findChild<QLabel*>("galleryEmptyDetail");
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(detail->text(), "Use File > Import to add a folder.");

    // The import flag changes the empty-state texts at once, in both directions, with no page load
    // in between.
    view.setImportRunning(true);
    EXPECT_EQ(view.emptyStateTitle(), "Importing…");
    EXPECT_EQ(detail->text(), "Photos appear when the import finishes.");
    view.setImportRunning(false);
    EXPECT_EQ(view.emptyStateTitle(), "No photos yet.");

    // While the next answer is on its way an empty page says it is loading, not why it is empty.
    auto* loading = view.findChild<QLabel*>("galleryLoading");
    auto* empty = view.findChild<QWidget*>("galleryEmptyState");
    ASSERT_TRUE(loading && empty);
    // The load starts inside the call and runs to its first suspension, so the loading state can
    // be examined before the task is awaited. The task is kept in a variable and finished below
    // while the view still exists.
    auto reloading = view.loadPage(1);
    // isVisible is true only when every ancestor is shown too, so these checks depend on the
    // earlier view.show().
    EXPECT_TRUE(loading->isVisible());
    EXPECT_FALSE(empty->isVisible());
    EXPECT_EQ(loading->foregroundRole(), QPalette::PlaceholderText) << "in the secondary style";
    EXPECT_EQ(loading->font().pointSizeF(), view.findChild<QLabel*>("galleryEmptyTitle")->font().pointSizeF());
    auto* bar = view.findChild<QWidget*>("galleryLoadingView")->findChild<QProgressBar*>();
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->width(), 240);
    QCoro::waitFor(reloading);
    EXPECT_FALSE(loading->isVisible());
    EXPECT_TRUE(empty->isVisible());
}

// Covers overlapping loads: the later request wins whichever answer comes first, and the overtaken
// one must end quietly.
TEST_F(PhotosViewFixture, OfTwoQuickPageChangesOnlyTheLastIsShown)
{
    addPhotos(120, true);
    PhotosView view(*m_preferences);
    view.show();
    QSignalSpy shown(&view, &PhotosView::pageShown);
    // Both loads are started before either is awaited; awaiting the first straight away would let
    // page 2 show and remove the overlap.
    auto second = view.loadPage(2);
    auto third = view.loadPage(3);
    // The overtaken task has to finish as well. One that never completed would hang here instead
    // of failing an expectation.
    QCoro::waitFor(second);
    QCoro::waitFor(third);
    EXPECT_EQ(view.currentPage(), 3);
    EXPECT_EQ(namesOf(view.currentPageImages()), expectedNames(19, 20));
    // Exactly one signal, carrying page 3, shows that page 2 was not displayed even briefly, which
    // the final state alone could not tell.
    ASSERT_EQ(shown.count(), 1);
    EXPECT_EQ(shown.at(0).at(0).toInt(), 3);
    EXPECT_FALSE(view.isLoading());
}

// A change that starts no load of its own makes the running load stale: it ends there, without
// showing its page or reading it again, and the tab stops saying it is loading.
TEST_F(PhotosViewFixture, AStaleLoadEndsWithoutShowingOrReadingItsPageAgain)
{
    addPhotos(120, true);
    PhotosView view(*m_preferences);
    view.show();
    QCoro::waitFor(view.loadPage(1));
    const std::vector<std::string> firstPage = namesOf(view.currentPageImages());
    QSignalSpy shown(&view, &PhotosView::pageShown);
    auto loading = view.loadPage(2);
    view.tabState().mediaType = coreapi::MediaType::stillsOnly;  // every photo is a still: page 2 exists
    QCoro::waitFor(loading);
    EXPECT_EQ(view.currentPage(), 1);
    EXPECT_EQ(namesOf(view.currentPageImages()), firstPage);
    EXPECT_EQ(shown.count(), 0);
    EXPECT_FALSE(view.isLoading());
    // The requested page is cleared as well as the loading flag, so later code cannot mistake the
    // abandoned page 2 for one still on its way.
    EXPECT_FALSE(view.requestedPage());
}

TEST_F(PhotosViewFixture, ShowsSimilarStacksAsOneTileWithTheirCount)
{
    addPhotos(4, true);
    // Photos 3, 2 and 1 form one stack; the core picks the photo that shows it.
    auto reading = coreapi::getImagesForIds(m_ids);
    // This local map hides the fixture's idOf function for the rest of the test. It is keyed by
    // file name, and indexing it with an unknown name would quietly insert id 0.
    std::map<std::string, int64_t> idOf;
    for (const coreapi::ImageRecord& record : QCoro::waitFor(reading))
        idOf[record.fileName] = record.id;
    std::vector<coreapi::SimilarPhotoGroupMember> members;
    // Ranks 0, 1 and 2 give IMG_0003, IMG_0002 and IMG_0001 at distances 0.0, 0.1 and 0.2, all
    // below the 0.5 threshold. IMG_0000 is left out and so remains a single photo.
    for (uint32_t rank = 0; rank < 3; ++rank)
        members.push_back({.imageId = idOf["IMG_000" + std::to_string(3 - rank) + ".jpg"], .groupId = 1,
                           .representativeId = idOf["IMG_0003.jpg"], .memberRank = rank,
                           .distanceToRepresentative = 0.1 * rank, .threshold = 0.5});
    auto grouping = coreapi::upsertSimilarPhotoGroupsForIds(m_ids, members, kSimilarGroupingIdentifier);
    QCoro::waitFor(grouping);

    PhotosView view(*m_preferences);
    view.show();
    QCoro::waitFor(view.loadPage(1));
    ASSERT_EQ(view.currentPageImages().size(), 2u);
    EXPECT_NE(view.currentPageImages()[0].fileName, "IMG_0000.jpg");
    EXPECT_EQ(view.currentPageImages()[1].fileName, "IMG_0000.jpg");
    // The total counts tiles rather than photos: one stack of three plus one single photo makes 2.
    // A stack count of 0, not 1, marks a tile that is no stack.
    EXPECT_EQ(view.totalCount(), 2u);
    EXPECT_EQ(view.gridModel()->stackCount(0), 3u);
    EXPECT_EQ(view.gridModel()->stackCount(1), 0u);

    QSignalSpy shown(&view, &PhotosView::pageShown);
    // Only the preference is written here. The view has to notice it and reload by itself, after
    // which all four photos have their own tile.
    m_preferences->setBool("collapseSimilarPhotos", false);
    ASSERT_TRUE(waitUntil([&] { return shown.count() == 1; })) << "a display setting reloads the page";
    EXPECT_EQ(view.currentPageImages().size(), 4u);
    EXPECT_EQ(view.gridModel()->stackCount(0), 0u);
}

TEST_F(PhotosViewFixture, AFaceSearchAndPickedCollectionsChooseThePhotos)
{
    addPhotos(6, true);
    PhotosView view(*m_preferences);
    view.show();
    QCoro::waitFor(view.loadPage(1));

    // The order is deliberately not catalogue order, so the expectations below can tell whether
    // the search's own order is kept.
    const std::vector<int64_t> faces{idOf(1), idOf(3), idOf(5), idOf(0)};
    const std::vector<int64_t> trip{idOf(2), idOf(4)};
    auto removing = coreapi::removeImagesByIds({idOf(3)});
    ASSERT_EQ(QCoro::waitFor(removing), 1u);
    m_preferences->setInteger("imagesPerPage", 2);
    // Gives the reload set off by the page-size preference time to run before the tab state is
    // changed underneath it.
    QTest::qWait(50);
    view.tabState().faceSearchTitle = "Ana · 4 photos";
    view.tabState().faceSearchResultIDs = faces;
    QCoro::waitFor(view.loadPage(1));
    // The removed photo still counts. With two ids a page, the list 1, 3, 5, 0 splits into {1, 3}
    // and {5, 0}, so page 1 shows only photo 1 and photo 5 does not move up to fill the gap.
    EXPECT_EQ(view.totalCount(), 4u);
    EXPECT_EQ(namesOf(view.currentPageImages()), (std::vector<std::string>{"IMG_0001.jpg"}))
        << "in the face search's order; a gone photo leaves a gap";
    QCoro::waitFor(view.loadPage(2));
    EXPECT_EQ(namesOf(view.currentPageImages()), (std::vector<std::string>{"IMG_0005.jpg", "IMG_0000.jpg"}));
    // The page pill under the grid follows the page and moves between pages.
    EXPECT_EQ(view.pagePill()->pageText(), QStringLiteral("Page 2 of 2"));
    for (QPushButton* button : view.pagePill()->findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("First"))
            button->click();
    ASSERT_TRUE(waitUntil([&] { return view.currentPage() == 1 && !view.isLoading(); }));
    EXPECT_EQ(view.pagePill()->pageText(), QStringLiteral("Page 1 of 2"));

    view.tabState().clearFaceSearch();
    auto labelling = coreapi::addCollectionLabelsForIds(trip, {"Trip"});
    QCoro::waitFor(labelling);
    // With the face search cleared, catalogue order applies again: the ids were labelled as 2, 4
    // but the page lists 4 before 2.
    view.tabState().collectionLabels = {"Trip"};
    QCoro::waitFor(view.loadPage(1));
    EXPECT_EQ(view.totalCount(), 2u);
    EXPECT_EQ(namesOf(view.currentPageImages()), (std::vector<std::string>{"IMG_0004.jpg", "IMG_0002.jpg"}));

    view.tabState().collectionLabels.clear();
    // A default-constructed scope counts as not yet settled. It gives zero photos, yet the pill
    // still reads one page, with all its buttons disabled.
    view.tabState().sourceGalleryReachabilityScope = {};
    QCoro::waitFor(view.loadPage(1));
    EXPECT_TRUE(view.currentPageImages().empty()) << "an unsettled sidebar shows nothing";
    EXPECT_EQ(view.totalCount(), 0u);
    EXPECT_FALSE(view.pagePill()->isHidden()) << "the page pill stays with no page to move to";
    EXPECT_EQ(view.pagePill()->pageText(), QStringLiteral("Page 1 of 1"));
    for (QPushButton* button : view.pagePill()->findChildren<QPushButton*>())
        EXPECT_FALSE(button->isEnabled()) << button->text().toStdString();
}

TEST_F(PhotosViewFixture, KeepingThePlaceLeavesAnIdenticalPageAloneAndAnAnchorIsHeld)
{
    addPhotos(20, true);
    PhotosView view(*m_preferences);
    view.show();
    QCoro::waitFor(view.loadPage(1));
    // The reload token rises by one whenever a page is published to the grid, so comparing it
    // tells a skipped publication from a repeated one even when the contents are equal.
    const int published = view.gridReloadToken();
    // The second argument asks to keep the place. An identical page is then not published at all,
    // while the plain load below publishes the same page again.
    QCoro::waitFor(view.loadPage(1, true));
    EXPECT_EQ(view.gridReloadToken(), published) << "unchanged";
    QCoro::waitFor(view.loadPage(1));
    EXPECT_EQ(view.gridReloadToken(), published + 1) << "published again";

    const int anchorToken = view.galleryAnchorToken();
    QCoro::waitFor(view.loadPage(1, false, int64_t{-5}));
    EXPECT_EQ(view.galleryAnchorToken(), anchorToken) << "an anchor off the page moves nothing";
    QCoro::waitFor(view.loadPage(1, false, idOf(7)));
    EXPECT_EQ(view.galleryAnchorPath(), pathOf(7));
    EXPECT_EQ(view.galleryAnchorPlacement(), GalleryAnchorPlacement::hold);

    // A held photo stays where it is on screen when its page comes back changed.
    view.resize(700, 420);
    QScrollBar* bar = view.grid()->verticalScrollBar();
    ASSERT_TRUE(waitUntil([&] { return bar->maximum() > 0; }));
    // Gives a tile's rectangle in viewport coordinates, so its top changes with scrolling. The row
    // is looked up afresh on every call because publishing may rebuild the model.
    const auto tileOf = [&](int number) {
        return view.grid()->visualRect(view.gridModel()->index(rowOf(view, pathOf(number))));
    };
    // Aims to put the tile 40 pixels below the viewport's top. With the bar at 0 and the tile at
    // 640, the value becomes 600; if the maximum were 500, the tile would stop at 140, which is
    // why the real top is measured afterwards.
    bar->setValue(std::min(bar->maximum(), bar->value() + tileOf(7).top() - 40));
    view.handlePlainClick(rowOf(view, pathOf(7)));  // the place kept is the selected photo's
    const int top = tileOf(7).top();
    ASSERT_GT(top, 0);
    QCoro::waitFor(coreapi::updateRatingForIds({idOf(7)}, 3));
    const int before = view.gridReloadToken();
    QCoro::waitFor(view.loadPage(1, false, idOf(7)));
    // Must hold before the position is compared, since a page that was not published would leave
    // the tile in place and prove nothing.
    ASSERT_EQ(view.gridReloadToken(), before + 1) << "the changed page was published";
    EXPECT_EQ(tileOf(7).top(), top);

    // Photos selected on another page join the page selection when their page shows.
    view.offPageSelectionIDs() = {idOf(3)};
    QCoro::waitFor(view.loadPage(1));
    EXPECT_TRUE(view.selection().contains(pathOf(3)));
}

// A newly written page forgets the face-recognition states known from before and asks for its
// photos' states again; a reload that leaves the page as it was asks for nothing.
TEST_F(PhotosViewFixture, ANewPageAsksItsFaceRecognitionStatesAfresh)
{
    addPhotos(3, true);
    PhotosView view(*m_preferences);
    view.show();
    QCoro::waitFor(view.loadPage(1));
    GalleryFaceRecognitionMenu& menu = view.actions().faceMenu();
    const int64_t id = view.currentPageImages().front().id;
    ASSERT_TRUE(waitUntil([&] { return menu.menuStates().contains(id); }));
    const coreapi::FaceRecognitionMenuState known = menu.menuStates().at(id);
    coreapi::FaceRecognitionMenuState outdated = known;
    // Makes the planted state differ from the true one, so finding the true value later proves a
    // new read and not a leftover.
    outdated.faceObservationCount = known.faceObservationCount + 7;
    const int64_t earlierPhoto = 424242;
    menu.applyFaceRecognitionMenuStates({outdated, {.imageId = earlierPhoto}}, {id, earlierPhoto});

    QCoro::waitFor(view.loadPage(1));
    EXPECT_FALSE(menu.menuStates().contains(earlierPhoto)) << "a state of another page is forgotten";
    EXPECT_FALSE(menu.menuStatesRequested().contains(earlierPhoto));
    // The request is already recorded when the load ends, but the answer arrives later, so only
    // the state itself needs waiting for.
    EXPECT_TRUE(menu.menuStatesRequested().contains(id));
    EXPECT_TRUE(waitUntil([&] { return menu.menuStates().contains(id) && menu.menuStates().at(id) == known; }))
        << "the page's state was read again";

    // Emptied first, so that any id found among the requests afterwards could only come from the
    // reload below.
    menu.forgetMenuStates();
    const int published = view.gridReloadToken();
    QCoro::waitFor(view.loadPage(1, true));
    ASSERT_EQ(view.gridReloadToken(), published) << "unchanged";
    EXPECT_TRUE(menu.menuStatesRequested().empty()) << "an unchanged page starts no lookups";
}

// Unlike the anchored loads of the earlier test, no anchor id is passed in here. The view has to
// choose the selected photo itself along three routes: a place-keeping reload, a plain reload and
// a finished job.
TEST_F(PhotosViewFixture, ReloadsThatKeepThePlaceHoldThePhotoTheGridKeeps)
{
    addPhotos(20, true);
    PhotosView view(*m_preferences);
    view.show();
    view.resize(700, 420);
    QCoro::waitFor(view.loadPage(1));
    QScrollBar* bar = view.grid()->verticalScrollBar();
    ASSERT_TRUE(waitUntil([&] { return bar->maximum() > 0; }));
    const auto tileOf = [&](int number) {
        return view.grid()->visualRect(view.gridModel()->index(rowOf(view, pathOf(number))));
    };
    bar->setValue(std::min(bar->maximum(), bar->value() + tileOf(7).top() - 40));
    view.handlePlainClick(rowOf(view, pathOf(7)));  // the place kept is the selected photo's
    const int top = tileOf(7).top();
    ASSERT_GT(top, 6) << "not at the top edge, where a top anchor would put it";

    // A curation edit reloads in place; the changed page is published, the photo stays put.
    QCoro::waitFor(coreapi::updateRatingForIds({idOf(7)}, 4));
    int before = view.gridReloadToken();
    // Asking to keep the place skips publication only for an identical page. The new rating makes
    // the record differ, so the token must rise here.
    QCoro::waitFor(view.loadPage(1, true));
    ASSERT_EQ(view.gridReloadToken(), before + 1);
    EXPECT_EQ(view.galleryAnchorPath(), pathOf(7));
    EXPECT_EQ(view.galleryAnchorPlacement(), GalleryAnchorPlacement::hold);
    EXPECT_EQ(tileOf(7).top(), top);

    // A plain reload of the same page (same count, first and last photo) whose records changed
    // keeps the place too: it does not jump to the top.
    QCoro::waitFor(coreapi::updateRatingForIds({idOf(7)}, 5));
    before = view.gridReloadToken();
    QCoro::waitFor(view.loadPage(1));
    ASSERT_EQ(view.gridReloadToken(), before + 1);
    EXPECT_GT(bar->value(), 0);
    EXPECT_EQ(tileOf(7).top(), top);

    // A finished job captures the anchor the same way before its reload.
    QCoro::waitFor(coreapi::updateRatingForIds({idOf(7)}, 2));
    before = view.gridReloadToken();
    // Created after the awaited loads, so the single signal counted below can only come from the
    // reload that the finished job starts without returning a task.
    QSignalSpy shown(&view, &PhotosView::pageShown);
    view.intelligentCullingDidComplete();
    ASSERT_TRUE(waitUntil([&] { return shown.count() == 1 && !view.isLoading(); }));
    ASSERT_EQ(view.gridReloadToken(), before + 1);
    EXPECT_EQ(tileOf(7).top(), top);
}

// Runs as one long sequence in which each step starts from the page, selection and signal count
// left by the one before, so steps cannot be reordered or removed alone.
TEST_F(PhotosViewFixture, ScopePageSizeAndFinishedJobsReloadAsTheirTriggersSay)
{
    addPhotos(120, true);
    PhotosView view(*m_preferences);
    view.show();
    QCoro::waitFor(view.loadPage(3));
    QSignalSpy shown(&view, &PhotosView::pageShown);
    // Page 3 of 50 starts at offset 100, and 100 / 20 = 5 full pages come before it, hence page 6.
    // Counting down from 119, offset 100 is photo 19.
    m_preferences->setInteger("imagesPerPage", 20);
    ASSERT_TRUE(waitUntil([&] { return shown.count() == 1 && !view.isLoading(); }));
    EXPECT_EQ(view.currentPage(), 6) << "the first photo of old page 3 (the 101st) is on new page 6";
    EXPECT_EQ(namesOf(view.currentPageImages()).front(), "IMG_0019.jpg");
    // A change while another page still loads keeps that page's first photo: page 2 of 20 holds
    // the 21st, which is on page 3 of 10.
    auto loading = view.loadPage(2);
    ASSERT_EQ(view.requestedPage(), 2);
    m_preferences->setInteger("imagesPerPage", 10);
    // Ends the load overtaken by the preference change; the wait after it is for the replacement.
    // Going back to 20 a page reverses the sum: page 3 of 10 starts at offset 20, which is page 2.
    QCoro::waitFor(loading);
    ASSERT_TRUE(waitUntil([&] { return !view.isLoading(); }));
    EXPECT_EQ(view.currentPage(), 3);
    m_preferences->setInteger("imagesPerPage", 20);
    ASSERT_TRUE(waitUntil([&] { return !view.isLoading() && view.currentPage() == 2; }));

    // The sidebar scope: pending shows nothing; settling it loads page 1; a settled scope that
    // differs from the last settled one resets the selection.
    view.handlePlainClick(0);
    // Restarts the count, so the totals 1 to 5 awaited below each stand for one further reload.
    shown.clear();
    view.setSourceScope({}, false);
    ASSERT_TRUE(waitUntil([&] { return shown.count() == 1 && !view.isLoading(); }));
    EXPECT_EQ(view.currentPage(), 1);
    EXPECT_TRUE(view.currentPageImages().empty());
    EXPECT_EQ(view.emptyStateTitle(), "") << "the loading view stands while the scope is pending";
    view.setSourceScope(SourceGalleryReachabilityScope::ordinary(), false);
    ASSERT_TRUE(waitUntil([&] { return shown.count() == 2 && !view.isLoading(); }));
    EXPECT_EQ(view.currentPageImages().size(), 20u);
    EXPECT_EQ(view.selection().size(), 1u) << "no scope was settled before";
    view.setSourceScope({SourceGalleryReachabilityScope::Kind::unavailableSelection, {}, {}, {"/gone"}}, false);
    ASSERT_TRUE(waitUntil([&] { return shown.count() == 3 && !view.isLoading(); }));
    EXPECT_TRUE(view.selection().empty()) << "a different settled scope resets the selection";
    EXPECT_TRUE(view.currentPageImages().empty());

    view.setSourceScope(SourceGalleryReachabilityScope::ordinary(), false);
    ASSERT_TRUE(waitUntil([&] { return shown.count() == 4 && !view.isLoading(); }));
    // Selects something first, as the check after the tab switch would pass trivially on an empty
    // selection.
    view.handlePlainClick(1);
    view.tabDidChange();
    EXPECT_TRUE(view.selection().empty()) << "a tab switch clears the selection";

    view.tabState().collectionLabels = {"Trip"};
    view.tabState().faceSearchTitle = "Ana";
    view.handlePlainClick(1);
    // The filters and the selection are cleared before the call returns, while the reload follows
    // later. The full 120 then shows that the label no longer narrows the page.
    view.lightroomImportDidComplete();
    EXPECT_TRUE(view.tabState().collectionLabels.empty());
    EXPECT_FALSE(view.tabState().faceSearchTitle);
    EXPECT_TRUE(view.selection().empty());
    ASSERT_TRUE(waitUntil([&] { return shown.count() == 5 && !view.isLoading(); }));
    EXPECT_EQ(view.totalCount(), 120u);

    // The sidebar: a new source folder waits for its scope; one date narrows by capture time.
    view.handlePlainClick(0);
    view.setSourceSelection({(m_folders.root() / "roll").string()});
    EXPECT_TRUE(view.selection().empty());
    EXPECT_EQ(view.tabState().sourceGalleryReachabilityScope.kind, SourceGalleryReachabilityScope::Kind::pending);
    view.setSourceScope(SourceGalleryReachabilityScope::ordinary(), false);
    ASSERT_TRUE(waitUntil([&] { return view.totalCount() == 120u && !view.isLoading(); }));
    // The text stops before the last digit of the seconds and matches as a prefix, covering
    // seconds 00 to 09. That leaves ten photos, numbers 9 down to 0.
    view.setDateSelection(std::set<std::string>{"2024:01:01 00:00:0"});
    EXPECT_EQ(view.tabState().sourceGalleryReachabilityScope.kind, SourceGalleryReachabilityScope::Kind::pending)
        << "leaving a source selection returns the scope to pending";
    ASSERT_TRUE(waitUntil([&] { return view.totalCount() == 10u && !view.isLoading(); }))
        << "while dates are browsed the pending source scope does not apply";
    EXPECT_EQ(namesOf(view.currentPageImages()), expectedNames(9, 10));
}

TEST_F(PhotosViewFixture, ACatalogueChangePrunesFaceSearchResultsAndOffPageSelections)
{
    addPhotos(4, true);
    PhotosView view(*m_preferences);
    view.show();
    QCoro::waitFor(view.loadPage(1));
    view.tabState().faceSearchTitle = "Ana · 3 photos";
    view.tabState().faceSearchResultIDs = {idOf(0), idOf(1), idOf(2)};
    // One id that is about to be removed and one that stays, so pruning must drop the first
    // without clearing the whole set.
    view.offPageSelectionIDs() = {idOf(1), idOf(3)};
    const int64_t gone = idOf(1);
    auto removing = coreapi::removeImagesByIds({gone});
    ASSERT_EQ(QCoro::waitFor(removing), 1u);

    // The title's number is rewritten from 3 to 2 and the remaining ids keep their order. The
    // total is then 2, from the search results, although three photos remain in the catalogue.
    QCoro::waitFor(view.followUpCatalogueChange());
    ASSERT_TRUE(waitUntil([&] { return !view.isLoading(); }));
    EXPECT_EQ(view.tabState().faceSearchTitle, "Ana · 2 photos");
    EXPECT_EQ(view.tabState().faceSearchResultIDs, (std::vector<int64_t>{idOf(0), idOf(2)}));
    EXPECT_EQ(view.offPageSelectionIDs().ids(), std::set<int64_t>{idOf(3)});
    EXPECT_EQ(view.totalCount(), 2u);
}

TEST_F(PhotosViewFixture, AFindQueryChangeNamesItsLookAlikeSeedsOnceAndReleasesTheSearchWhenItEnds)
{
    addPhotos(3, true);
    // Declared before the view because the hook holds a reference to it; the counter is then
    // destroyed after the view and outlives any call the hook may receive.
    int ended = 0;
    PhotosView view(*m_preferences);
    PhotosViewHooks hooks;
    hooks.descriptionSearchDidEnd = [&ended] { ++ended; };
    view.setHooks(std::move(hooks));
    view.show();
    QCoro::waitFor(view.loadPage(1));
    view.handlePlainClick(0);

    const int64_t seed = idOf(2);
    // The look-alike condition carries its seed as an id in text form. The readable name and path
    // are looked up after the notification, which is why they are awaited.
    view.tabState().findPredicates = {{.kind = "similar_to", .op = "medium", .value = std::to_string(seed)}};
    view.findQueryDidChange();
    EXPECT_TRUE(view.selection().empty()) << "a new query sentence clears the selection";
    ASSERT_TRUE(waitUntil([&] { return view.tabState().seedNamesByID.contains(seed); }));
    EXPECT_EQ(view.tabState().seedNamesByID.at(seed), "IMG_0002.jpg");
    EXPECT_EQ(view.tabState().seedPathsByID.at(seed), pathOf(2));
    EXPECT_TRUE(view.tabState().pendingSimilarSeedIDs().empty());
    EXPECT_EQ(ended, 0);

    view.tabState().findPredicates = {{.kind = "rating", .op = ">=", .stars = 1}};
    view.findQueryDidChange();
    EXPECT_EQ(ended, 1) << "the look-alike condition is gone";
    // The hook fires on the change from having a look-alike condition to having none. Here there
    // was none before either, so the count stays at 1.
    view.findQueryDidChange();
    EXPECT_EQ(ended, 1) << "only when it goes";
}
