/*
 * Checks what selects photos in PhotosView and what then acts on them: clicks, keys, catalogue
 * changes, pairing toggles, double clicks and menus. Input goes either straight to the view's
 * handlers or through QTest events on the grid, and results are read back from the view or from
 * hooks that record their calls. Loads that return a task are awaited with QCoro::waitFor(); work
 * set off by a preference, a menu or a page jump gives the test nothing to await, so it polls with
 * waitUntil(). Where a row may have moved, it is looked up again by file path.
 */
#include "app/gallery/tab/PhotosView.h"

#include <filesystem>
#include <fstream>

#include <QAccessible>
#include <QImage>
#include <QMenu>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "app/collections/CatalogueCurationLease.h"
#include "app/gallery/commands/GalleryActions.h"
#include "app/gallery/common/EditorSaveDestinationCoordinator.h"
#include "app/gallery/grid/GalleryGridModel.h"
#include "app/gallery/grid/GalleryGridView.h"
#include "app/gallery/grid/GalleryTileDelegate.h"
#include "app/gallery/grid/GalleryTileGeometry.h"
#include "app/gallery/menus/GalleryActionRoutes.h"
#include "app/gallery/tab/tests/PhotosViewFixture.h"
#include "app/infrastructure/testing/ModalAlerts.h"
#include "app/infrastructure/widgets/FlagSymbol.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "platform/imageio/ImageWriter.h"
#include "platform/video/testing/VideoFixtureWriter.h"

using namespace ovelmere;
using ovelmere::testing::PhotosViewFixture;
using ovelmere::testing::actionNamed;
using ovelmere::testing::solidImage;
using ovelmere::testing::titlesOf;
using ovelmere::testing::waitUntil;
namespace fs = std::filesystem;

TEST_F(PhotosViewFixture, ClicksSelectByTheirKindAndTheSelectionOutlivesPageChanges)
{
    // The page size is left as the fixture has it. The test needs page 1 to end before row 50 and
    // page 2 to hold at least four photos.
    addPhotos(60, true);
    PhotosView view(*m_preferences);
    view.show();
    QCoro::waitFor(view.loadPage(1));
    const auto& records = view.currentPageImages();
    // Reads the current page on each call, so the same row numbers name other photos once page 2
    // is shown.
    auto pathsAt = [&](std::initializer_list<int> rows) {
        std::set<std::string> paths;
        for (int row : rows)
            paths.insert(view.currentPageImages()[static_cast<size_t>(row)].filePath);
        return paths;
    };

    view.handleShiftClick(4);
    EXPECT_EQ(view.selection(), pathsAt({4})) << "a shift click without an anchor is a plain click";
    view.handleShiftClick(2);
    EXPECT_EQ(view.selection(), pathsAt({2, 3, 4})) << "backwards from the anchor";
    view.handleShiftClick(6);
    EXPECT_EQ(view.selection(), pathsAt({2, 3, 4, 5, 6})) << "a second range adds to the first";
    EXPECT_EQ(view.selectionAnchorIndex(), 4);
    view.handleCmdClick(3);
    EXPECT_EQ(view.selection(), pathsAt({2, 4, 5, 6}));
    view.handlePlainClick(9);
    EXPECT_EQ(view.selection(), pathsAt({9}));
    view.handleCmdClick(9);
    EXPECT_TRUE(view.selection().empty());
    EXPECT_EQ(view.selectionAnchorIndex(), 9);
    view.handlePlainClick(50);
    view.handleCmdClick(-1);
    EXPECT_TRUE(view.selection().empty()) << "clicks past the page are ignored";

    view.handlePlainClick(1);
    // The path is kept rather than the row, because row 1 of page 2 is a different photo.
    const std::string kept = records[1].filePath;
    QCoro::waitFor(view.loadPage(2));
    EXPECT_EQ(view.selection(), std::set<std::string>{kept});
    QCoro::waitFor(view.loadPage(1));
    // The selection is held by path, so the grid can mark the photo again when its page comes
    // back.
    EXPECT_TRUE(view.gridModel()->isSelected(1));

    // A jump to another page starts a shift-click range afresh there.
    view.handlePlainClick(2);
    view.handleShiftClick(5);
    // Makes sure there is an anchor and an extent to lose; otherwise the checks after the jump
    // would prove nothing.
    ASSERT_EQ(view.selectionExtentIndex(), 5);
    view.goToPage(2);
    // goToPage() is not awaited, so the wait asks for both the page number and its records.
    ASSERT_TRUE(waitUntil([&] { return view.currentPage() == 2 && !view.currentPageImages().empty(); }));
    EXPECT_FALSE(view.selectionAnchorIndex());
    EXPECT_FALSE(view.selectionExtentIndex());
    view.handleShiftClick(3);
    EXPECT_EQ(view.selection(), pathsAt({3})) << "the shift click is a plain click on the new page";
}

TEST_F(PhotosViewFixture, MouseClicksAreHitTestedByTheTile)
{
    addPhotos(10, true);
    PhotosView view(*m_preferences);
    view.resize(1100, 800);
    view.show();
    QCoro::waitFor(view.loadPage(1));
    GalleryGridView* grid = view.grid();
    // Built from the grid's own tile width, so the star's place computed here matches the tile
    // that is clicked.
    const GalleryTileGeometry geometry(grid->tileWidth());
    auto centreOf = [&](int row) { return grid->visualRect(grid->model()->index(row, 0)).center(); };

    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, centreOf(1));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::ControlModifier, centreOf(3));
    EXPECT_EQ(view.selection().size(), 2u);
    // The Ctrl click left the anchor on row 3, so the range is 3 to 5. Added to the selected rows
    // 1 and 3, it makes four photos.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::ShiftModifier | Qt::ControlModifier, centreOf(5));
    EXPECT_EQ(view.selection().size(), 4u) << "shift wins over Ctrl: rows 1, 3, 4, 5";

    QSignalSpy rated(grid->tileDelegate(), &GalleryTileDelegate::starClicked);
    // The star's rectangle is relative to its tile, so the tile's top left corner is added to get
    // a point in the viewport. Row 7 has to be in view for the click to land, which the window
    // size above provides.
    const QPoint star = grid->visualRect(grid->model()->index(7, 0)).topLeft() + geometry.starRect(3).center().toPoint();
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, star);
    ASSERT_EQ(rated.count(), 1);
    EXPECT_EQ(rated.at(0).at(0).toInt(), 7);
    EXPECT_EQ(rated.at(0).at(1).toInt(), 3);
    EXPECT_EQ(view.selection().size(), 4u) << "a star click never selects";
}

TEST_F(PhotosViewFixture, CatalogueChangeDropsSelectedPhotosThatLeftTheCatalogue)
{
    addPhotos(5, true);
    m_preferences->setInteger("imagesPerPage", 2);
    PhotosView view(*m_preferences);
    view.show();
    QCoro::waitFor(view.loadPage(1));
    view.handlePlainClick(0);
    view.handleCmdClick(1);
    // Read before the removal and the reload, after which row 1 may be another photo.
    const std::string stays = view.currentPageImages()[1].filePath;
    auto removing = coreapi::removeImagesByIds({view.currentPageImages()[0].id});
    ASSERT_EQ(QCoro::waitFor(removing), 1u);

    // A change that arrives while another page is on its way drops that answer.
    QSignalSpy shown(&view, &PhotosView::pageShown);
    // Page 2 is requested but not awaited, so its load can still be under way when the follow-up
    // starts. Waiting for both tasks afterwards gives the late answer its chance to do harm: had
    // it been shown, the page would be 2 or pageShown would have come twice.
    auto pending = view.loadPage(2);
    QCoro::waitFor(view.followUpCatalogueChange());
    QCoro::waitFor(pending);
    EXPECT_EQ(view.currentPage(), 1);
    ASSERT_EQ(shown.count(), 1);
    EXPECT_EQ(shown.at(0).at(0).toInt(), 1);
    EXPECT_EQ(view.totalCount(), 4u);
    EXPECT_EQ(view.selection(), std::set<std::string>{stays});
}

TEST_F(PhotosViewFixture, ScreenReadersReadTheTilesRowsAndSelection)
{
    addPhotos(8, true);
    PhotosView view(*m_preferences);
    view.resize(1100, 800);
    view.show();
    QCoro::waitFor(view.loadPage(1));
    QAccessibleInterface* grid = QAccessible::queryAccessibleInterface(view.grid());
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->role(), QAccessible::List);
    EXPECT_EQ(grid->text(QAccessible::Name), "Photos");
    ASSERT_NE(grid->tableInterface(), nullptr);
    EXPECT_EQ(grid->tableInterface()->rowCount(), 8);
    ASSERT_EQ(grid->childCount(), 8);
    for (int row = 0; row < 8; ++row) {
        QAccessibleInterface* tile = grid->child(row);
        ASSERT_NE(tile, nullptr);
        EXPECT_EQ(tile->text(QAccessible::Name).toStdString(), view.currentPageImages()[static_cast<size_t>(row)].fileName);
        EXPECT_EQ(tile->role(), QAccessible::ListItem);
        EXPECT_EQ(grid->indexOfChild(tile), row);
    }

    view.activateWindow();
    // A widget has keyboard focus only while its window is active, and the focused states below
    // depend on it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    view.grid()->setFocus();
    // Gives the arrow keys a known start: Right moves from tile 0 to tile 1 and selects it alone,
    // as a plain click would.
    view.grid()->setCurrentIndex(view.gridModel()->index(0));
    QTest::keyClick(view.grid(), Qt::Key_Right);
    EXPECT_EQ(view.selection(), std::set<std::string>{view.currentPageImages()[1].filePath});
    EXPECT_TRUE(grid->child(1)->state().focused);
    QTest::keyClick(view.grid(), Qt::Key_Down, Qt::ShiftModifier);
    // Shift+Down extends from tile 1 to the one below it, held to the last tile, 7. With four
    // columns that is tile 5, and rows 1 to 5 are five photos, so the index also serves as the
    // expected count.
    const int below = std::min(1 + view.grid()->columnCount(), 7);
    EXPECT_EQ(grid->tableInterface()->selectedRowCount(), below);
    // Focus goes with the moving end of the range, while the tile it started from stays selected.
    EXPECT_TRUE(grid->child(below)->state().focused);
    EXPECT_FALSE(grid->child(1)->state().focused);
    EXPECT_TRUE(grid->child(1)->state().selected);
    EXPECT_FALSE(grid->child(0)->state().selected);
}

TEST_F(PhotosViewFixture, DoubleClickOpensTheDetailPanelAndEmptyFilesAreRefused)
{
    addPhotos(2, true);
    // The file is emptied after it was catalogued, so the catalogue's record dates from when it
    // still had content.
    fs::resize_file(pathOf(0), 0);
    // Declared before the view, so both outlive the hooks that refer to them.
    std::vector<std::pair<std::string, bool>> decoded;
    int turns = 0;
    PhotosView view(*m_preferences);
    PhotosViewHooks hooks;
    hooks.decodeDetailPanelImage = [&decoded](const coreapi::ImageRecord& record, bool skipCloudCheck) {
        decoded.emplace_back(record.fileName, skipCloudCheck);
    };
    hooks.rotatePhoto = [&turns](coreapi::ImageRecord, bool) -> QCoro::Task<void> {
        ++turns;
        co_return;
    };
    view.setHooks(std::move(hooks));
    view.resize(1100, 800);
    view.show();
    QCoro::waitFor(view.loadPage(1));
    ASSERT_TRUE(view.detailPanelCollapsed());

    const int local = rowOf(view, pathOf(1));
    QTest::mouseDClick(view.grid()->viewport(), Qt::LeftButton, {}, pointIn(view, local, QPointF(60, 80)));
    ASSERT_TRUE(waitUntil([&] { return view.detailPanelRecord().has_value(); }));
    EXPECT_EQ(view.selection(), std::set<std::string>{pathOf(1)});
    EXPECT_FALSE(view.detailPanelCollapsed());
    EXPECT_EQ(view.detailPanelFilePath(), pathOf(1));
    // The flag is skipCloudCheck. The panel was collapsed, so the plain click inside the double
    // click decoded nothing, and the only entry comes from opening the panel.
    EXPECT_EQ(decoded, (std::vector<std::pair<std::string, bool>>{{"IMG_0001.jpg", true}})) << "no second cloud check";

    {
        ovelmere::testing::AlertAnswerer answerer({"OK", "OK"});
        // With the panel open, the double click's plain click shows and decodes the photo first.
        view.handleDoubleClick(rowOf(view, pathOf(0)));
        // One decode was recorded before. The plain click adds the second and the one after the
        // alert adds the third, both with the cloud check left on.
        ASSERT_TRUE(waitUntil([&] { return answerer.seen().size() == 1 && decoded.size() == 3; }));
        EXPECT_EQ(decoded[1], (std::pair<std::string, bool>{"IMG_0000.jpg", false}));
        EXPECT_EQ(view.detailPanelFilePath(), pathOf(0));
        view.startRotateTask(rowOf(view, pathOf(0)), true);
        ASSERT_TRUE(waitUntil([&] { return answerer.seen().size() == 2; }));
        EXPECT_EQ(answerer.seen()[0].title, "This photo can’t be opened");
        EXPECT_EQ(answerer.seen()[0].informativeText, "The file on disk is 0 bytes. There is nothing to download.");
        EXPECT_EQ(answerer.seen()[0].buttons, QStringList{"OK"});
        EXPECT_EQ(answerer.seen()[1].title, "This photo can’t be rotated");
    }
    EXPECT_EQ(decoded.back(), (std::pair<std::string, bool>{"IMG_0000.jpg", false})) << "after an alert, with the check";
    EXPECT_EQ(turns, 0) << "an empty file is never turned";
    // A photo with content does reach the hook, which shows that the count of 0 above comes from
    // the empty file and not from a hook that is never called.
    view.startRotateTask(rowOf(view, pathOf(1)), false);
    ASSERT_TRUE(waitUntil([&] { return turns == 1; }));
}

TEST_F(PhotosViewFixture, APairingToggleKeepsEachSelectedPhotoOrItsPartner)
{
    addPhotos(3, true);
    const std::string jpeg = (m_folders.root() / "roll" / "PAIR.jpg").string();
    const std::string raw = (m_folders.root() / "roll" / "PAIR.nef").string();
    ASSERT_TRUE(platform::writeImage(solidImage(64, 48, 220, 20, 20), jpeg, {}).ok());
    { std::ofstream(raw) << "raw bytes"; }
    // The .nef holds only text, which is enough because catalogue() takes name, extension and size
    // without decoding anything. The two files share their folder and the stem PAIR.
    catalogue({jpeg, raw});
    m_preferences->setBool("showRawJpegPairsAsOne", false);
    PhotosView view(*m_preferences);
    view.show();
    QCoro::waitFor(view.loadPage(1));
    // With pairing off, the three numbered photos and both files of the pair count separately, so
    // 3 + 2 = 5. Pairing them later leaves 4.
    ASSERT_EQ(view.totalCount(), 5u);
    view.handlePlainClick(rowOf(view, raw));
    view.handleCmdClick(rowOf(view, pathOf(1)));
    const int epoch = view.gallerySelectionEpoch();

    // The spy has to exist before the preference changes, or the reload's signal could be missed.
    QSignalSpy shown(&view, &PhotosView::pageShown);
    m_preferences->setBool("showRawJpegPairsAsOne", true);
    ASSERT_TRUE(waitUntil([&] { return shown.count() >= 1 && !view.isLoading(); }));
    EXPECT_EQ(view.totalCount(), 4u);
    EXPECT_EQ(view.selection(), (std::set<std::string>{jpeg, pathOf(1)})) << "the RAW's partner stands for it";
    // Swapping the RAW for its partner replaces the selection as a whole, which counts as one step
    // of the epoch however many photos it holds.
    EXPECT_EQ(view.gallerySelectionEpoch(), epoch + 1);

    // Without this, the signal from the first toggle would satisfy the next wait at once.
    shown.clear();
    m_preferences->setBool("showRawJpegPairsAsOne", false);
    ASSERT_TRUE(waitUntil([&] { return shown.count() >= 1 && !view.isLoading(); }));
    EXPECT_EQ(view.selection(), (std::set<std::string>{jpeg, pathOf(1)})) << "still in scope, kept as they are";
}

TEST_F(PhotosViewFixture, APairingToggleReloadsAroundThePhotoWhosePlaceTheGridKeeps)
{
    addPhotos(20, true);
    PhotosView view(*m_preferences);
    view.show();
    // Small enough that twenty photos do not fit, so there is something to scroll.
    view.resize(700, 420);
    QCoro::waitFor(view.loadPage(1));
    QScrollBar* bar = view.grid()->verticalScrollBar();
    ASSERT_TRUE(waitUntil([&] { return bar->maximum() > 0; }));
    const int columns = view.grid()->columnCount();
    // The photo chosen below is second in its row, so a single column will not do. Its index is 3
    // × columns + 1, which stays within the twenty photos for up to six columns: 3 × 6 + 1 = 19.
    ASSERT_GE(columns, 2);
    // The second photo of the fourth row, so that the top left photo in view is another one.
    const std::string kept = view.currentPageImages()[static_cast<size_t>(3 * columns + 1)].filePath;
    const auto tileTop = [&] { return view.grid()->visualRect(view.gridModel()->index(rowOf(view, kept))).top(); };
    // The tile's top is relative to the viewport, so adding the scroll value gives its place in
    // the whole grid. From 0, with the tile at 600, the bar goes to 560 and the tile ends up 40
    // pixels below the top, with part of the row above still in view.
    bar->setValue(std::min(bar->maximum(), bar->value() + tileTop() - 40));
    view.handlePlainClick(rowOf(view, kept));  // the grid keeps the selected photo's place
    // If the selected photo were also the top left one, the test could not tell which of the two
    // the reload was built around.
    ASSERT_NE(view.grid()->placeKeyRow(), std::optional<int>(rowOf(view, kept)));

    QSignalSpy shown(&view, &PhotosView::pageShown);
    // The catalogue has no pairs, so the toggle leaves the same photos and only the reload is put
    // to the test.
    m_preferences->setBool("showRawJpegPairsAsOne", false);
    ASSERT_TRUE(waitUntil([&] { return shown.count() >= 1 && !view.isLoading(); }));
    EXPECT_EQ(view.galleryAnchorPath(), kept);
    // The anchor is the selected photo, looked up twice: it stays selected as itself.
    EXPECT_EQ(view.selection(), (std::set<std::string>{kept}));
    EXPECT_EQ(view.selectionRecords().at(kept).filePath, kept);
}

TEST_F(PhotosViewFixture, TheTileMenuActsOnItsPhotoAndTheDetailMenuWaitsForABackup)
{
    addPhotos(2, true);
    const std::string video = (m_folders.root() / "roll" / "CLIP.MOV").string();
    ovelmere::testing::writeVideoFixture(video, {});
    catalogue({video});
    // The hook reads this variable by reference, so the test can start and end a backup by
    // assigning to it.
    bool backingUp = false;
    std::vector<std::string> edited;
    PhotosView view(*m_preferences);
    CatalogueCurationLease lease;
    EditorSaveDestinationCoordinator editorSaves;
    view.installCommands(lease, editorSaves);
    PhotosViewHooks hooks;
    hooks.backupOrRestoreRunning = [&backingUp] { return backingUp; };
    hooks.openInEditor = [&edited](const coreapi::ImageRecord& record, bool) { edited.push_back(record.fileName); };
    view.setHooks(std::move(hooks));
    view.show();
    QCoro::waitFor(view.loadPage(1));

    // The menu is made without a parent, so the test owns it and has to delete it.
    std::unique_ptr<QMenu> photoMenu(view.galleryTileMenu(rowOf(view, pathOf(1)), nullptr));
    ASSERT_TRUE(photoMenu);
    EXPECT_EQ(titlesOf(*photoMenu).mid(0, 4), (QStringList{"Open in Ovelmere Editor…", "Open", "Open With", "-"}));
    actionNamed(*photoMenu, "Open in Ovelmere Editor…")->trigger();
    EXPECT_EQ(edited, std::vector<std::string>{"IMG_0001.jpg"});
    // The tile menu's title carries the number of photos it acts on; the detail panel's menu
    // further down has no number.
    QMenu* ratings = actionNamed(*photoMenu, "Set Rating (1)")->menu();
    ASSERT_NE(ratings, nullptr);
    actionNamed(*ratings, QStringLiteral("\u2605\u2605\u2605"))->trigger();
    // The rating is stored asynchronously, so the test waits until the page's own record shows it.
    // The row is looked up on each try in case the page was reloaded.
    ASSERT_TRUE(waitUntil([&] {
        return view.currentPageImages()[static_cast<size_t>(rowOf(view, pathOf(1)))].rating == std::optional<uint8_t>(3);
    }));

    std::unique_ptr<QMenu> videoMenu(view.galleryTileMenu(rowOf(view, video), nullptr));
    EXPECT_FALSE(titlesOf(*videoMenu).contains("Open in Ovelmere Editor…")) << "an upper-case MOV is a video";
    EXPECT_FALSE(titlesOf(*videoMenu).contains("Rotate Left"));
    // A row past the page gives no menu at all, not an empty one.
    EXPECT_EQ(view.galleryTileMenu(99, nullptr), nullptr);

    EXPECT_EQ(view.detailPanelContextMenu(nullptr), nullptr) << "no photo in the panel";
    view.presentInDetailPanel(view.currentPageImages()[static_cast<size_t>(rowOf(view, pathOf(0)))]);
    // Set before the menu is built, as the disabled items are read from the finished menu. Only
    // the four that change the photo's curation are greyed; Open stays available.
    backingUp = true;
    std::unique_ptr<QMenu> detailMenu(view.detailPanelContextMenu(nullptr));
    EXPECT_EQ(titlesOf(*detailMenu), (QStringList{"Open in Ovelmere Editor…", "Open", "Open With", "-",
                                                  "Reveal in the file manager", "-", "Set Flag", "Set Color Label",
                                                  "Set Rating", "Keyword…"}));
    for (const QString curation : {"Set Flag", "Set Color Label", "Set Rating", "Keyword…"})
        EXPECT_FALSE(actionNamed(*detailMenu, curation)->isEnabled()) << curation.toStdString();
    // Each flag choice carries its flag picture: outlined, filled, struck through.
    QMenu* flagChoices = actionNamed(*detailMenu, "Set Flag")->menu();
    ASSERT_TRUE(flagChoices);
    // QIcon has no comparison, so the icons are rendered at one size and compared as images.
    std::vector<QImage> pictures;
    for (QAction* choice : flagChoices->actions()) {
        ASSERT_FALSE(choice->icon().isNull()) << choice->text().toStdString();
        pictures.push_back(choice->icon().pixmap(32, 32).toImage());
    }
    ASSERT_EQ(pictures.size(), 3u);
    EXPECT_NE(pictures[0], pictures[1]);
    EXPECT_NE(pictures[1], pictures[2]);
    EXPECT_EQ(pictures[1], flagSymbolIcon(FlagSymbol::filled).pixmap(32, 32).toImage()) << "Pick shows the filled flag";
    EXPECT_TRUE(actionNamed(*detailMenu, "Open")->isEnabled());

    // The companion application is offered where it applies, for the panel's photo only.
    std::vector<std::string> handedOver;
    // A reference to the routes the view itself uses, so what is assigned here applies to the
    // menus built afterwards.
    GalleryActionRoutes& routes = view.actions().routes();
    routes.offersCompanion = [video](const coreapi::ImageRecord& record) { return record.filePath == video; };
    routes.openInCompanion = [&handedOver](const coreapi::ImageRecord& record) { handedOver.push_back(record.fileName); };
    backingUp = false;
    std::unique_ptr<QMenu> photoDetail(view.detailPanelContextMenu(nullptr));
    EXPECT_FALSE(titlesOf(*photoDetail).contains("Open in Vantelle"));
    view.presentInDetailPanel(view.currentPageImages()[static_cast<size_t>(rowOf(view, video))]);
    std::unique_ptr<QMenu> videoDetail(view.detailPanelContextMenu(nullptr));
    EXPECT_EQ(titlesOf(*videoDetail).mid(0, 3), (QStringList{"Open in Vantelle", "Open", "Open With"}))
        << "no editor for an upper-case MOV";
    actionNamed(*videoDetail, "Open in Vantelle")->trigger();
    EXPECT_EQ(handedOver, std::vector<std::string>{"CLIP.MOV"});

    // Open and Reveal go through the file check: a file that went away is reported, not handed on.
    std::filesystem::remove(video);
    // Declared outside the block so that the alerts outlive the answerer that collected them.
    std::vector<ovelmere::testing::SeenAlert> seen;
    {
        ovelmere::testing::AlertAnswerer answerer({"OK", "OK"});
        // This menu was built while the file still existed, so the check has to run when the
        // action is triggered. Both alerts are expected by the time trigger() returns, as nothing
        // is waited for.
        actionNamed(*videoDetail, "Open")->trigger();
        actionNamed(*videoDetail, "Reveal in the file manager")->trigger();
        seen = answerer.seen();
    }
    ASSERT_EQ(seen.size(), 2u);
    // Title and text are joined, so the test does not depend on which of them names the file.
    for (const auto& alert : seen)
        EXPECT_TRUE((alert.title + alert.informativeText).contains(QStringLiteral("“CLIP.MOV” could not be found")))
            << (alert.title + alert.informativeText).toStdString();
}
