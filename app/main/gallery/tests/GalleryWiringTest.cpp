/*
 * Drives the launched application through menu actions, clicks, signals and hooks, and checks that
 * a change in one part reaches the others: gallery page, detail panel, browse table, sidebars,
 * query headers and job strip. The fixture starts a fresh application for each test, and a test
 * catalogues the photos it needs before it acts. Loads, decodes and catalogue reads finish through
 * the event loop, so their results are polled with waitUntil. An expectation placed directly after
 * a call, without a wait, states that the effect is there when the call returns. Several tests
 * call a hook or emit a signal themselves in place of the slow work that would normally lead to
 * it.
 */
#include "app/main/application/OvelmereApp.h"

#include <algorithm>
#include <set>

#include <QApplication>
#include <fstream>
#include <QDialog>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QElapsedTimer>
#include <QMenu>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QWindow>
#include <QTimer>
#include <gtest/gtest.h>

#include "app/applephotos/ApplePhotosDownloadFolder.h"
#include "app/browse/dates/DateCopyActions.h"
#include "app/browse/dates/DateNavigationView.h"
#include "app/browse/panes/DetailImageRegion.h"
#include "app/browse/panes/DetailPanelView.h"
#include "app/browse/table/BrowseTableModel.h"
#include "app/browse/view/BrowseView.h"
#include "app/cloud/testing/CloudPlaceholderFiles.h"
#include "app/editor/window/FloatingImageViewerWindow.h"
#include "app/export/CopyService.h"
#include "app/export/CopyToDestinationService.h"
#include "app/export/ExportServices.h"
#include "app/faces/FaceRecognitionIndexBuilder.h"
#include "app/fileimport/materialize/MaterializeService.h"
#include "app/folders/sidebar/SourceLocationsView.h"
#include "app/gallery/commands/GalleryActions.h"
#include "app/gallery/commands/GalleryCopyCommands.h"
#include "app/gallery/common/ImageHelpers.h"
#include "app/gallery/faces/GalleryFaceRecognitionMenu.h"
#include "app/gallery/faces/GalleryFaceSearch.h"
#include "app/gallery/grid/GalleryGridView.h"
#include "app/gallery/grid/GalleryPageBar.h"
#include "app/gallery/grid/GalleryThumbnailLoader.h"
#include "app/gallery/grid/GalleryThumbnailSizePill.h"
#include "app/gallery/grid/PaginationPillView.h"
#include "app/gallery/menus/GalleryActionRoutes.h"
#include "app/gallery/panes/GalleryBottomStrips.h"
#include "app/gallery/panes/GalleryPanelLayout.h"
#include "app/gallery/panes/GallerySidePanel.h"
#include "app/gallery/search/GallerySearchModel.h"
#include "app/gallery/tab/PhotosView.h"
#include "app/gallery/tests/GalleryTestCatalogue.h"
#include "app/infrastructure/files/CopyDestinationBookmarkStore.h"
#include "app/infrastructure/queues/SimilarGroupingIdentifier.h"
#include "app/infrastructure/testing/ModalAlerts.h"
#include "app/launch/ActiveTabCommandCenter.h"
#include "app/launch/BeveledSizeSlider.h"
#include "app/launch/LaunchSequence.h"
#include "app/launch/MainWindow.h"
#include "app/main/gallery/tests/GalleryWiringFixture.h"
#include "app/main/tests/LaunchedApplication.h"
#include "app/operationlog/processingstatus/ProcessingServiceStates.h"
#include "app/operationlog/processingstatus/ProcessingStatusSources.h"
#include "app/operationlog/strip/BackupRestoreStatus.h"
#include "app/operationlog/strip/BuildSummaryStatus.h"
#include "app/operationlog/strip/CloudNoticeStatus.h"
#include "app/operationlog/strip/ImportInterruptionStatus.h"
#include "app/operationlog/strip/SyncPendingStatus.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "app/query/FilterSegment.h"
#include "app/query/QueryHeaderBar.h"
#include "app/query/QueryHeaderMediaControl.h"
#include "app/search/SemanticSearchRunner.h"
#include "app/thumbnails/builder/PhotosThumbnailBuilder.h"
#include "app/thumbnails/cache/ThumbnailCacheBuilder.h"
#include "app/thumbnails/cache/ThumbnailFileStamps.h"
#include "app/thumbnails/cache/ThumbnailStampBackfill.h"
#include "app/thumbnails/plan/ThumbnailBuildPlanCoordinator.h"
#include "app/wholemachine/libraries/WholeMachineLibraryRecords.h"
#include "platform/imageio/ImageWriter.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere;
using namespace ovelmere::gallerywiringtest;
using ovelmere::testing::solidImage;
using ovelmere::testing::titlesOf;
using ovelmere::testing::waitUntil;

// All three photos carry the keyword the query asks for. Taking it off one of them must therefore
// drop that photo from the page, which is how the reload shows itself: three records become two.
TEST_F(GalleryWiring, RemovingTheQuerysKeywordFromTheSelectionConfirmsThenClearsItAndReloads)
{
    const std::vector<int64_t> ids = addPhotos({QColor(200, 40, 40), QColor(40, 200, 40), QColor(40, 40, 200)});
    ASSERT_EQ(QCoro::waitFor(coreapi::assignKeywordForIds(ids, {"Beach"})), 3u);
    showPage(3);
    // The predicate is written straight into the tab's state, so findQueryDidChange has to be
    // called to announce it. Awaiting loadPage then makes sure the record picked below comes from
    // the filtered page.
    m_photos->tabState().findPredicates = {coreapi::QueryPredicate{.kind = "keyword_has", .value = "Beach"}};
    m_photos->findQueryDidChange();
    QCoro::waitFor(m_photos->loadPage(1));
    ASSERT_EQ(m_photos->currentPageImages().size(), 3u);
    const coreapi::ImageRecord chosen = m_photos->currentPageImages().front();
    m_photos->replaceSelection({chosen.filePath}, {{chosen.filePath, chosen}}, {}, 0, 0);

    // Must exist before the action is triggered, because the confirmation opens as a result of it
    // and needs an answer for the removal to go on.
    ovelmere::testing::AlertAnswerer answerer({"Remove"});
    std::unique_ptr<QMenu> menu(m_photos->actions().galleryContextMenu(0, nullptr));
    // The number in the title counts the selected photos, not those carrying the keyword: 1 here,
    // although three have it.
    QAction* remove = ovelmere::testing::actionNamed(*menu, "Remove Keyword \"Beach\" (1)");
    ASSERT_TRUE(remove) << titlesOf(*menu).join(" | ").toStdString();
    remove->trigger();
    ASSERT_TRUE(waitUntil([&] { return !m_photos->isLoading() && m_photos->currentPageImages().size() == 2u; }))
        << "the photo left the query's page";
    // Checked after the reload, when the whole exchange is over: exactly one question was asked.
    ASSERT_EQ(answerer.seen().size(), 1u);
    EXPECT_EQ(answerer.seen().front().title, "Remove keyword \"Beach\" from 1 photo?");
    EXPECT_TRUE(m_photos->selection().empty());
    for (const coreapi::ImageRecord& record : m_photos->currentPageImages())
        EXPECT_NE(record.id, chosen.id);
}

// Clicks each segment in turn and checks three results together: the names on the page, the count
// in the sources sidebar and the look of the chosen segment.
TEST_F(GalleryWiring, TheMediaControlOfThePhotosTabFiltersTheGalleryAndShowsWhichIsChosen)
{
    addPhotos({QColor(200, 40, 40), QColor(40, 200, 40)});
    const std::filesystem::path clip = m_folders.root() / "roll" / "clip.mov";
    std::filesystem::create_directories(clip.parent_path());
    // Only a record is catalogued and no clip.mov is written. The filter works from what the
    // catalogue says, here isVideo, so the file's content is not needed.
    coreapi::ImageMetadata video;
    video.filePath = clip.string();
    video.fileName = "clip.mov";
    video.fileExtension = "mov";
    video.fileSize = 10;
    video.isVideo = true;
    QCoro::waitFor(coreapi::ingestMetadataWithResult({video}));
    showPage(3);
    auto* control = m_photos->findChild<QueryHeaderMediaControl*>();
    ASSERT_TRUE(control);
    m_app->mainWindow().resize(1600, 900);  // wide enough for the header to show the control
    m_app->mainWindow().show();
    ASSERT_TRUE(waitUntil([&] { return control->isVisible(); }));
    QToolButton* segments[3] = {};
    for (QToolButton* button : control->findChildren<QToolButton*>()) {
        const QString name = button->accessibleName();
        // Every name other than "Both" and "Stills" lands in slot 2. If a segment were missing or
        // renamed, a slot would stay null and the assertion below would stop the test.
        segments[name == "Both" ? 0 : name == "Stills" ? 1 : 2] = button;
    }
    ASSERT_TRUE(segments[0] && segments[1] && segments[2]);
    // A set, so the comparison does not depend on the gallery's sort order.
    auto shownNames = [&] {
        std::set<std::string> names;
        for (const coreapi::ImageRecord& record : m_photos->currentPageImages())
            names.insert(record.fileName);
        return names;
    };
    // Samples the middle column two pixels below the top edge, to read the button's fill and not
    // its text.
    auto fillOf = [](QToolButton* button) {
        return button->grab().toImage().pixelColor(button->width() / 2, 2);
    };

    m_photos->panelLayout()->setSourcesPanelCollapsed(false);
    auto* sources = m_app->mainWindow().findChild<SourceLocationsView*>();
    ASSERT_TRUE(sources);

    struct Case { int segment; std::set<std::string> shown; };
    // The order matters. The page starts with all three files, so beginning with "Both" would pass
    // even if the click did nothing. As listed, the expected page goes from three files to one,
    // then two, then three, and each click has to change it.
    const Case cases[] = {
        {2, {"clip.mov"}},
        {1, {"IMG_0.jpg", "IMG_1.jpg"}},
        {0, {"IMG_0.jpg", "IMG_1.jpg", "clip.mov"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(segments[c.segment]->text().toStdString());
        QTest::mouseClick(segments[c.segment], Qt::LeftButton);
        EXPECT_TRUE(waitUntil([&] { return !m_photos->isLoading() && shownNames() == c.shown; }))
            << shownNames().size() << " shown";
        EXPECT_TRUE(segments[c.segment]->isChecked());
        EXPECT_TRUE(waitUntil([&] { return sources->totalCount() == static_cast<int64_t>(c.shown.size()); }))
            << "the sources sidebar counts " << sources->totalCount();
        // The chosen segment is filled differently from the other two.
        const QColor chosen = fillOf(segments[c.segment]);
        for (int other = 0; other < 3; ++other) {
            if (other == c.segment)
                continue;
            // The two differences are added because two fills can be close in lightness and still
            // differ in blue. A lightness of 200 against 180 and a blue of 200 against 175 give 20
            // + 25 = 45, which is enough; either one alone would not be.
            EXPECT_GT(std::abs(chosen.lightness() - fillOf(segments[other]).lightness()) +
                              std::abs(chosen.blue() - fillOf(segments[other]).blue()),
                          40)
                    << chosen.name().toStdString() << " against " << fillOf(segments[other]).name().toStdString();
        }
    }
    // The live choice lasts for the session: the launch default stays as the settings hold it.
    EXPECT_EQ(m_app->preferences().integerValue("photosMediaTypeDefault"), 2);
}

// Both side panels take width from the gallery, so the bar under it becomes narrow and its
// controls come close to each other. The test narrows the window step by step and compares their
// rectangles each time.
TEST_F(GalleryWiring, TheThumbnailSizeSliderStaysClearOfThePagePillWithTheSidePanelsOpen)
{
    // Five photos at two a page make three pages, which gives the page pill something to page
    // through. Set before the photos are loaded, so the first page already has two.
    m_app->preferences().setInteger("imagesPerPage", 2);
    addPhotos({QColor(200, 40, 40), QColor(40, 200, 40), QColor(40, 40, 200), QColor(200, 200, 40), QColor(9, 9, 9)});
    showPage(2);
    m_app->mainWindow().resize(1280, 800);
    m_app->mainWindow().show();
    m_photos->panelLayout()->setSourcesPanelCollapsed(false);
    m_photos->panelLayout()->setDetailPanelCollapsed(false);
    GalleryPageBar* bar = m_photos->pageBar();
    ASSERT_TRUE(waitUntil([&] { return bar->isVisible() && m_photos->pagePill()->isVisible(); }));
    for (int width : {1280, 1000, 900}) {
        SCOPED_TRACE(width);
        m_app->mainWindow().resize(width, 800);
        // Lets the resize and the layouts it causes run, so the geometry read below belongs to the
        // new width.
        QApplication::processEvents();
        GalleryThumbnailSizePill* size = m_photos->sizePill();
        ASSERT_TRUE(size->isVisible());
        // The slider sits inside the size pill, so its own position is relative to that. It is
        // mapped into the bar's coordinates, the ones the page pill's geometry is compared in.
        const QRect slider(size->slider()->mapTo(bar, QPoint(0, 0)), size->slider()->size());
        EXPECT_FALSE(slider.intersects(m_photos->pagePill()->geometry()))
            << "bar " << bar->width() << " wide, slider at " << slider.x() << ", page pill at "
            << m_photos->pagePill()->x() << "+" << m_photos->pagePill()->width();
        EXPECT_LE(slider.right(), bar->width());
        EXPECT_LE(slider.bottom(), bar->height());
    }
}

// Follows one panel through its uses: a double click opens it, a plain click changes its photo,
// its signal reaches the tab's layout, and a right click brings up the photo's menu. The colours
// are far apart, so the sampled pixel tells which file was decoded.
TEST_F(GalleryWiring, TheDetailPanelDecodesTheOpenedPhotoAndItsPictureOpensThePhotosMenu)
{
    const QColor red(220, 20, 20), blue(20, 20, 220);
    addPhotos({red, blue});
    showPage(2);
    auto* panel = m_app->mainWindow().findChild<DetailPanelView*>();
    ASSERT_TRUE(panel);

    // A double click opens the photo in the panel, whose picture is decoded from the file.
    m_photos->handleDoubleClick(rowOf("IMG_0.jpg"));
    ASSERT_TRUE(waitUntil([&] { return near(pictureCentre(*panel), red); })) << "the red photo is drawn";
    // With the panel open a plain click on another photo shows and decodes that one.
    m_photos->handlePlainClick(rowOf("IMG_1.jpg"));
    ASSERT_TRUE(waitUntil([&] { return near(pictureCentre(*panel), blue); })) << "the blue photo is drawn";

    // The height the user drags the picture to is kept by the tab.
    emit panel->imageRegionHeightChanged(240);
    EXPECT_EQ(m_photos->panelLayout()->detailPanelImageRegionHeight(), 240);

    // A right click on the picture opens the menu of the photo shown.
    DetailImageRegion* picture = panel->imageRegion();
    ASSERT_TRUE(picture->isVisible());
    // Pressed on the window, as the window system delivers a click, so that Qt makes the context-menu event.
    QWindow* window = m_app->mainWindow().windowHandle();
    ASSERT_TRUE(window);
    // The click goes to the window, so the picture's centre is converted to window coordinates
    // first.
    const QPoint inWindow = picture->mapTo(&m_app->mainWindow(), picture->rect().center());
    QTest::mouseClick(window, Qt::RightButton, Qt::NoModifier, inWindow);
    QMenu* menu = nullptr;
    // The popup is looked up through the application because the test never gets a pointer to it;
    // the panel creates it when the event arrives.
    ASSERT_TRUE(waitUntil([&] {
        menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        return menu != nullptr;
    })) << "a menu pops up";
    EXPECT_EQ(titlesOf(*menu), (QStringList{"Open in Ovelmere Editor…", "Open", "Open With", "-",
                                            "Reveal in the file manager", "-", "Find Photos Like This One", "-",
                                            "Set Flag", "Set Color Label", "Set Rating", "Keyword…"}));
    // The guarded pointer turns null when the menu is destroyed, so the wait proves that closing
    // deletes it and does not merely hide it.
    QPointer<QMenu> shown(menu);
    menu->close();
    EXPECT_TRUE(waitUntil([&] { return shown.isNull(); })) << "the closed menu goes away";
}

// Opening the collapsed Detail panel shows the selected photo, as a click does once it is open;
// it says no photo is selected only when none is.
TEST_F(GalleryWiring, OpeningTheDetailPanelShowsTheSelectedPhoto)
{
    const QColor red(220, 20, 20), green(20, 200, 20), blue(20, 20, 220);
    addPhotos({red, green, blue});
    showPage(3);
    auto* panel = m_app->mainWindow().findChild<DetailPanelView*>();
    ASSERT_TRUE(panel);
    // The test relies on the panel starting collapsed, because every click of the toggle below
    // flips the state.
    ASSERT_TRUE(m_photos->detailPanelCollapsed());
    // An empty name matches any button, so the restriction to direct children is what picks the
    // panel's own toggle and not a button deeper inside.
    QToolButton* toggle = m_photos->detailPanel()->findChild<QToolButton*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_TRUE(toggle);
    // No record becomes an empty string, so "" below means that the panel shows no photo.
    const auto shown = [&] {
        const std::optional<coreapi::ImageRecord> record = m_photos->detailPanelRecord();
        return record ? record->fileName : std::string();
    };

    // Nothing selected: the panel opens empty and says so.
    toggle->click();
    ASSERT_FALSE(m_photos->detailPanelCollapsed());
    EXPECT_EQ(shown(), "");
    EXPECT_EQ(panel->placeholderText(), QStringLiteral("Double-click a photo to view it"));
    EXPECT_EQ(panel->infoPlaceholderText(), QStringLiteral("No photo selected"));
    toggle->click();
    ASSERT_TRUE(m_photos->detailPanelCollapsed());

    // One photo selected while the panel is collapsed: opening it shows and decodes that photo.
    m_photos->handlePlainClick(rowOf("IMG_2.jpg"));
    EXPECT_EQ(shown(), "") << "a collapsed panel is left as it is";
    toggle->click();
    EXPECT_EQ(shown(), "IMG_2.jpg");
    EXPECT_EQ(panel->infoPlaceholderText(), QString());
    EXPECT_TRUE(waitUntil([&] { return near(pictureCentre(*panel), blue); })) << "the blue photo is drawn";

    // Several selected: the photo the last click started from.
    toggle->click();
    m_photos->handlePlainClick(rowOf("IMG_2.jpg"));
    // This click adds IMG_0 to the selection and makes it the starting point, so the panel prefers
    // it to IMG_2, which was selected first.
    m_photos->handleCmdClick(rowOf("IMG_0.jpg"));
    toggle->click();
    EXPECT_EQ(shown(), "IMG_0.jpg");
    EXPECT_TRUE(waitUntil([&] { return near(pictureCentre(*panel), red); })) << "the red photo is drawn";

    // A Ctrl click that drops the anchor's photo leaves the first selected photo in display order.
    toggle->click();
    // The selection grows from {2} to {2, 1} to {2, 1, 0}, and the second click on IMG_0 takes it
    // out again. That leaves {1, 2} selected while the last click points at a photo that no longer
    // is.
    m_photos->handlePlainClick(rowOf("IMG_2.jpg"));
    m_photos->handleCmdClick(rowOf("IMG_1.jpg"));
    m_photos->handleCmdClick(rowOf("IMG_0.jpg"));
    m_photos->handleCmdClick(rowOf("IMG_0.jpg"));
    toggle->click();
    const std::vector<coreapi::ImageRecord>& page = m_photos->currentPageImages();
    // The display order is not assumed. With IMG_1 and IMG_2 selected, the first record on the
    // page that is not IMG_0 is the first selected one, whichever way the page is sorted.
    const auto firstSelected = std::find_if(page.begin(), page.end(), [&](const coreapi::ImageRecord& record) {
        return record.fileName != "IMG_0.jpg";
    });
    ASSERT_NE(firstSelected, page.end());
    EXPECT_EQ(shown(), firstSelected->fileName);
}

// Calls the hook that follows a download, without downloading anything, and watches for the
// thumbnail file to come back.
TEST_F(GalleryWiring, AnOriginalTheDetailPanelDownloadedHasItsThumbnailBuiltAgain)
{
    addPhotos({QColor(30, 200, 30)});
    showPage(1);
    PhotosThumbnailBuilder& builder = m_app->thumbnailBuilder();
    // Any build set off by cataloguing the photo must be over first. Otherwise it could write the
    // file after the removal below, and the test would pass without the hook having done anything.
    QCoro::waitFor(builder.waitUntilIdle());
    ASSERT_TRUE(waitUntil([&] { return !builder.isBuilding(); }));
    const coreapi::ImageRecord record = m_photos->currentPageImages().front();
    const std::filesystem::path cached = ThumbnailCacheBuilder::cacheURL(record.filePath);
    std::filesystem::remove(cached);
    ASSERT_TRUE(m_photos->hooks().originalDownloaded);
    m_photos->hooks().originalDownloaded(record);
    EXPECT_TRUE(waitUntil([&] { return std::filesystem::exists(cached); })) << "the builder made its thumbnail";
}

// What the face-recognition submenu knows of the page's photos is read again once the face index changes.
TEST_F(GalleryWiring, AChangedFaceIndexHasTheGalleryAskAgainWhatItsMenusOffer)
{
    addPhotos({QColor(30, 30, 200)});
    showPage(1);
    const int64_t id = m_photos->currentPageImages().front().id;
    GalleryFaceRecognitionMenu& menu = m_photos->actions().faceMenu();
    // The states arrive some time after the page, so the known one can be read only when its entry
    // exists.
    ASSERT_TRUE(waitUntil([&] { return menu.menuStates().contains(id); }));
    const coreapi::FaceRecognitionMenuState known = menu.menuStates().at(id);
    coreapi::FaceRecognitionMenuState stale = known;
    // Seven more than the real count, so the planted state is certain to differ from the
    // catalogue's. Finding the old state again afterwards can then only mean that it was replaced.
    stale.faceObservationCount = known.faceObservationCount + 7;
    menu.applyFaceRecognitionMenuStates({stale}, {id});
    // Nothing in the index has really changed, which is why the state read again must equal the
    // one known before.
    emit m_app->faceIndex().faceRecognitionIndexDidChange();
    EXPECT_TRUE(waitUntil([&] { return menu.menuStates().contains(id) && menu.menuStates().at(id) == known; }))
        << "the state was read again from the catalogue";
}

// A finished catalogue import starts the gallery afresh: the query header's query goes with the tab's.
TEST_F(GalleryWiring, AFinishedCatalogImportClearsTheQueryTheHeaderShows)
{
    addPhotos({QColor(200, 200, 30)});
    GallerySearchModel* search = m_photos->searchModel();
    ASSERT_TRUE(search);
    // The header's model passes its query on to the tab with a delay. The wait makes sure the tab
    // has really taken it up, so that clearing it is a real change.
    search->setSegments({FilterSegment::make(segment::Filename{FilenameMode::contains, QStringLiteral("IMG")})});
    ASSERT_TRUE(waitUntil([&] { return !m_photos->tabState().findPredicates.empty(); }));
    m_photos->lightroomImportDidComplete();
    EXPECT_TRUE(search->segments().empty());
    // Delivers query changes still queued from before the clearing. One that arrived late would
    // put the old predicates back, and the next check would catch it.
    QCoreApplication::processEvents();
    EXPECT_TRUE(m_photos->tabState().findPredicates.empty()) << "the cleared query does not come back";
}

// When the tab widens past the sidebar (here after a catalogue import) the folder or dates the
// sidebar highlighted are dropped there too, and the scope of no selection reaches the gallery.
TEST_F(GalleryWiring, WideningPastTheSidebarClearsTheFolderOrDatesItHighlighted)
{
    addPhotos({QColor(200, 200, 30)});
    showPage(1);
    const std::string folder = (m_folders.root() / "roll").string();
    auto* sidebar = m_app->mainWindow().findChild<SourceLocationsView*>();
    auto* dates = m_app->mainWindow().findChild<DateNavigationView*>();
    ASSERT_TRUE(sidebar && dates);

    // Selecting in the sidebar reaches the tab's state within the call, as the unpolled assertion
    // after it requires.
    sidebar->selectFolder(folder, Qt::NoModifier);
    ASSERT_EQ(m_photos->tabState().browseSelection, BrowseSelection::sources({folder}));
    m_photos->lightroomImportDidComplete();
    EXPECT_TRUE(sidebar->pathFilters().empty());
    EXPECT_EQ(m_photos->tabState().browseSelection.kind, BrowseSelection::Kind::none);
    // With the folder gone, the tab waits to be told which sources count. If the sidebar did not
    // answer, the scope would stay pending and the gallery would not finish loading.
    EXPECT_TRUE(waitUntil([&] { return !m_photos->tabState().sourceScopeIsPending() && !m_photos->isLoading(); }))
        << "the sidebar decides the scope of no selection";

    // The same round for the dates. No photo was taken on this day (the fixture's are from
    // 2024:05:01), which does not matter, since only the highlight and the tab's selection are
    // checked.
    dates->setDateSelection(std::set<std::string>{"2024:01:01"});
    ASSERT_EQ(m_photos->tabState().browseSelection.kind, BrowseSelection::Kind::dates);
    m_photos->lightroomImportDidComplete();
    EXPECT_FALSE(dates->dateSelection());
    EXPECT_EQ(m_photos->tabState().browseSelection.kind, BrowseSelection::Kind::none);
}

// The browse view's thumbnail cells remake a thumbnail older than its photo once the stamp
// backfill has come to it, and reload when a build wrote thumbnails.
TEST_F(GalleryWiring, BrowseThumbnailsFollowTheStampBackfillAndTheBuildersCacheChanges)
{
    // Marks the stamp backfill as finished, the state in which an outdated thumbnail is made
    // again.
    m_app->preferences().setBool(ThumbnailStampBackfill::kDoneKey, true);
    const std::vector<int64_t> ids = addPhotos({QColor(220, 20, 20)});
    ASSERT_EQ(ids.size(), 1u);
    const std::string photo = (m_folders.root() / "roll" / "IMG_0.jpg").string();
    const std::filesystem::path cache = ThumbnailCacheBuilder::cacheURL(photo);
    // Plants a green picture without a stamp where the red photo's thumbnail belongs. The colour
    // tells later whether the cell shows this old file or a new one.
    ASSERT_TRUE(writeThumbnailPNG(solidImage(32, 24, 20, 230, 20), cache, std::nullopt));
    setFileDates(cache, 1000000000);  // older than the photo
    BrowseView* browse = m_app->mainWindow().findChild<BrowseView*>();
    ASSERT_TRUE(browse);
    QCoro::waitFor(browse->loadPage(1));
    ASSERT_EQ(browse->images().size(), 1u);
    // Reads the picture through the model's thumbnail role, as a cell does. While there is none,
    // the colour is invalid and the waits go on.
    const auto centre = [&] {
        const QImage shown = browse->tableModel()->index(0, 0).data(BrowseTableModel::thumbnailRole).value<QImage>();
        return shown.isNull() ? QColor() : shown.pixelColor(shown.width() / 2, shown.height() / 2);
    };
    // The planted thumbnail has a red of 20 and the photo one of 220, so a value over 180 can come
    // only from the photo.
    ASSERT_TRUE(waitUntil([&] { return centre().isValid() && centre().red() > 180; }))
        << "the stale green thumbnail is made again from the red photo";

    // This one carries the photo's current stamp, so it counts as up to date and is not made again
    // from the red photo. Blue therefore appears only if the cell drops what it holds and reads
    // the cache file once more.
    ASSERT_TRUE(writeThumbnailPNG(solidImage(32, 24, 20, 20, 230), cache, fileStamp(photo)));
    emit m_app->thumbnailBuilder().thumbnailCacheDidChange();
    EXPECT_TRUE(waitUntil([&] { return centre().isValid() && centre().blue() > 180; }))
        << "the thumbnail a build wrote shows";
    // Lets loads still under way finish before the fixture takes the application down.
    browse->thumbnailLoader()->waitForIdle();
}

// With the browse tab in front the Edit menu's selection commands read and act on its selection.
TEST_F(GalleryWiring, TheEditMenuFollowsTheBrowseSelectionWhileTheBrowseTabIsInFront)
{
    addPhotos({QColor(10, 10, 200), QColor(200, 10, 10)});
    BrowseView* browse = m_app->mainWindow().findChild<BrowseView*>();
    ASSERT_TRUE(browse);
    QCoro::waitFor(browse->loadPage(1));
    ASSERT_EQ(browse->images().size(), 2u);
    ActiveTabCommandCenter& center = m_app->commandCenter();
    // Names the front tab directly, without a click on it; the command center publishes the
    // registration of the tab it is told is in front.
    center.setActiveTab(ActiveTabCommandCenter::Tab::browse);
    browse->setSelectedIDs({browse->images().front().id});
    // This is a copy, so its state stays as it was at this moment. The later checks ask the center
    // again, while the copied actions are still called.
    std::optional<ActiveTabCommandCenter::Registration> published = center.currentRegistration();
    ASSERT_TRUE(published) << "the browse tab publishes its selection";
    EXPECT_EQ(published->state.selectionCount, 1);
    EXPECT_EQ(published->state.resizedCount, 1);
    ASSERT_TRUE(published->actions.copy && published->actions.zip && published->actions.resized &&
                published->actions.resizedCustom && published->actions.selectAll);
    // A default destination chosen in the settings reaches the menu state with no new selection.
    EXPECT_FALSE(published->state.defaultDestinationSet);
    // A real folder is needed, as it becomes the default destination and is deleted again further
    // down.
    ovelmere::testing::TempDir out;
    ASSERT_TRUE(m_app->exports().copyToDefault().setDefaultDestination(std::filesystem::canonical(out.path()), false));
    EXPECT_TRUE(waitUntil([&] { return center.currentRegistration()->state.defaultDestinationSet; }));
    // A remembered folder out of reach is still set: the state reads its display path, not a resolve.
    std::filesystem::remove_all(out.path());
    // A new selection makes the tab publish its state afresh, now with the destination folder gone
    // from the disk.
    browse->setSelectedIDs({browse->images().back().id});
    EXPECT_TRUE(center.currentRegistration()->state.defaultDestinationSet);
    published->actions.selectAll();
    EXPECT_TRUE(waitUntil([&] { return browse->selectedIDs().size() == 2; })) << "Select All selects the whole query";
    EXPECT_TRUE(waitUntil([&] { return center.currentRegistration()->state.selectionCount == 2; }));
    // The commands take the photos in the order the table shows them, then the others by id.
    for (const Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
        browse->table()->horizontalHeader()->setSortIndicator(1, order);  // File Name
        const std::vector<coreapi::ImageRecord>& shown = browse->tableModel()->records();
        ASSERT_EQ(shown.size(), 2u);
        // Two ids stand for photos the table does not show. If the descending table lists ids 2
        // and 1, the answer is 2, 1, -7, 1000000: the first two follow the table, while the others
        // keep their numeric order at the end in both directions.
        const std::set<int64_t> picked{shown[0].id, shown[1].id, -7, 1'000'000};
        EXPECT_EQ(browse->orderedSelection(picked), (std::vector<int64_t>{shown[0].id, shown[1].id, -7, 1'000'000}))
            << order;
    }
    center.setActiveTab(ActiveTabCommandCenter::Tab::photos);
}

// A download made in a viewer window has to be known to the rest of the application. The viewer's
// callback is called directly here, in place of a finished download.
TEST_F(GalleryWiring, AViewerOpenedFromTheGalleryReloadsTheTabsWhenItDownloadsTheOriginal)
{
    addPhotos({QColor(200, 30, 30)});
    showPage(1);
    const coreapi::ImageRecord record = m_photos->currentPageImages().front();
    ASSERT_TRUE(m_photos->hooks().openInViewer);
    m_photos->hooks().openInViewer(record);
    ASSERT_EQ(FloatingImageViewerWindowController::openViewers().size(), 1u);
    FloatingImageViewerWindowController* viewer = FloatingImageViewerWindowController::openViewers().front();
    // The viewer decodes the photo first, and its services are looked at only when that is over.
    ASSERT_TRUE(waitUntil([&] { return !viewer->model().isDecoding(); }));
    ASSERT_TRUE(viewer->model().services().cloudRegistry) << "the viewer downloads through the app's requests";
    ASSERT_TRUE(viewer->model().services().originalDownloaded);

    auto* materialize = m_app->findChild<MaterializeService*>();
    ASSERT_TRUE(materialize);
    // Both spies must be attached before the callback runs: the first signal is sent during the
    // call, as the count read directly after it shows. The page reload takes longer and is waited
    // for.
    QSignalSpy announced(materialize, &MaterializeService::materializeDidComplete);
    QSignalSpy reloaded(m_photos, &PhotosView::pageShown);
    viewer->model().services().originalDownloaded(record);
    EXPECT_EQ(announced.count(), 1) << "told as a materialize run that healed a file is told";
    EXPECT_TRUE(waitUntil([&] { return reloaded.count() > 0; })) << "the gallery reloads its page";
    viewer->window()->close();
    // Carries out deletions the close has put off while the application still exists; an ordinary
    // pass over the events may leave them pending.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Runs the same four ids through the collapsing step twice, with the preference on and off, and
// compares the ids that remain and their order.
TEST_F(GalleryWiring, FaceSearchResultsCollapseTheStacksTheGalleryCollapses)
{
    const std::vector<int64_t> ids = addPhotos({QColor(200, 0, 0), QColor(190, 0, 0), QColor(0, 200, 0), QColor(0, 0, 200)});
    ASSERT_EQ(ids.size(), 4u);
    // The first two photos are one look-alike stack, as the grouping stores it.
    std::vector<coreapi::SimilarPhotoGroupMember> members;
    // Both rows name the first photo as representative, its own row included, so the stack is the
    // pair ids[0] and ids[1]. The other two photos belong to no group.
    for (uint32_t rank = 0; rank < 2; ++rank)
        members.push_back({.imageId = ids[rank], .groupId = 5, .representativeId = ids[0], .memberRank = rank,
                           .threshold = 0.5});
    ASSERT_EQ(QCoro::waitFor(coreapi::replaceSimilarPhotoGroups(members, kSimilarGroupingIdentifier)), 2u);
    m_app->preferences().setBool("collapseSimilarPhotos", true);

    // Of the stack only its representative stays: ids[1] goes and the order of the rest is kept,
    // so four ids become three.
    auto collapsing = m_photos->actions().faces().collapseFaceSearchSimilarStacks(ids);
    EXPECT_EQ(QCoro::waitFor(collapsing), (std::vector<int64_t>{ids[0], ids[2], ids[3]}));
    m_app->preferences().setBool("collapseSimilarPhotos", false);
    auto keeping = m_photos->actions().faces().collapseFaceSearchSimilarStacks(ids);
    EXPECT_EQ(QCoro::waitFor(keeping), ids) << "stacks are not collapsed when the gallery does not collapse them";
}

// Sets a summary on the cache builder as a finished build would leave it, and follows it into the
// processing snapshot and the strip. Dismissing it must travel the same way back.
TEST_F(GalleryWiring, TheCacheBuildersLastSummaryShowsInTheJobStripUntilDismissed)
{
    auto* cache = m_app->findChild<ThumbnailCacheBuilder*>();
    ASSERT_TRUE(cache);
    cache->setLastBuildSummary(ThumbnailCacheBuildSummary{.built = 3, .failed = 1});
    const auto& state = m_app->processingSources().snapshot().thumbnailCache;
    ASSERT_TRUE(state && state->lastBuildSummary);
    EXPECT_EQ(state->lastBuildSummary->built, 3);
    BuildSummaryStatus* status = nullptr;
    // The strip's item is looked up repeatedly because it may be created only after the summary is
    // known.
    ASSERT_TRUE(waitUntil([&] { return (status = m_app->mainWindow().findChild<BuildSummaryStatus*>()) != nullptr; }));
    EXPECT_EQ(status->text()->text(), QStringLiteral("Built 3 · 1 failed"));
    // The click has to clear the summary at its source, the builder. Were only the label hidden,
    // the snapshot would still carry it, which the last check rules out.
    status->dismissButton()->click();
    EXPECT_FALSE(cache->lastBuildSummary());
    EXPECT_FALSE(m_app->processingSources().snapshot().thumbnailCache->lastBuildSummary);
}

// The indexing state is set once on the shared sources, and each of the two headers must show it.
TEST_F(GalleryWiring, BothQueryHeadersCarryTheSearchIndexNoteOfTheProcessingStatus)
{
    auto bars = m_app->mainWindow().findChildren<QueryHeaderBar*>();
    ASSERT_EQ(bars.size(), 2);
    // The note counts what is left: 10 photos in all less 7 processed gives the 3 expected below.
    m_app->processingSources().setSearch(
        SearchIndexState{.isBuilding = true, .totalCount = 10, .processedCount = 7, .reachedIndexingStep = true});
    for (QueryHeaderBar* bar : bars) {
        auto* note = bar->indexNoteSlot()->findChild<QLabel*>(QStringLiteral("semanticIndexNote"));
        ASSERT_TRUE(note);
        EXPECT_EQ(note->text(), QStringLiteral("3 photos not indexed yet"));
        // Gives the header a description condition, the kind of query the index matters to, after
        // which the note's slot may no longer be hidden.
        bar->setQuery({FilterSegment::make(segment::LooksLike{QStringLiteral("sea"), SemanticBreadth::medium, true})},
                      {});
        // isHidden looks only at the widget's own flag. isVisible would also be false for a header
        // whose tab is not in front.
        EXPECT_FALSE(bar->indexNoteSlot()->isHidden());
    }
    // A default state has nothing building and nothing left to index, so the notes must go.
    m_app->processingSources().setSearch(SearchIndexState{});
    for (QueryHeaderBar* bar : bars)
        EXPECT_TRUE(bar->indexNoteSlot()->findChild<QLabel*>(QStringLiteral("semanticIndexNote"))->isHidden())
            << "a complete index leaves no note";
}

// Covers two things a changed query sets off: the name of the photo a look-alike condition refers
// to is looked up, and a search result without its condition is forgotten.
TEST_F(GalleryWiring, AQueryChangeNamesItsLookAlikeSeedAndRemovingTheConditionEndsTheDescriptionSearch)
{
    const std::vector<int64_t> ids = addPhotos({QColor(200, 0, 0)});
    ASSERT_EQ(ids.size(), 1u);
    auto* runner = m_app->findChild<SemanticSearchRunner*>();
    ASSERT_TRUE(runner);
    GallerySearchModel* query = m_photos->searchModel();
    ASSERT_TRUE(query);
    // A look-alike condition that comes back without its seed's name, as from a saved query.
    query->setSegments({FilterSegment::make(segment::SimilarTo{ids[0], std::nullopt, SemanticBreadth::medium, true})});
    // The lookup reads the catalogue, so the name arrives later. The photo's id is the key under
    // which it is kept.
    ASSERT_TRUE(waitUntil([&] { return m_photos->tabState().seedNamesByID.contains(ids[0]); }))
        << "the query change looks its seed up";
    EXPECT_EQ(m_photos->tabState().seedNamesByID.at(ids[0]), "IMG_0.jpg");

    // Plants the result of a search that found nothing, for the gallery's tab only. It has to be
    // there first, or its absence at the end would prove nothing.
    runner->setOutcome(SemanticSearchOutcome{.isProblem = true, .message = "No photos match."}, SemanticSearchTab::gallery);
    ASSERT_TRUE(runner->outcome(SemanticSearchTab::gallery));
    query->setSegments({});
    // The runner is asked only after the empty query has reached the tab, since it is that change
    // which ends the search.
    ASSERT_TRUE(waitUntil([&] { return m_photos->tabState().findPredicates.empty(); }));
    EXPECT_FALSE(runner->outcome(SemanticSearchTab::gallery)) << "the runner forgot the tab's search";
}

// Calls the route with the photo's path and checks that a dialog really appears, which shows that
// the route is connected to the application's folder grants.
TEST_F(GalleryWiring, CullingTheSelectionFirstAsksForTheFoldersNoGrantCovers)
{
    addPhotos({QColor(200, 0, 0)});
    showPage(1);
    GalleryActionRoutes& routes = m_photos->actions().routes();
    ASSERT_TRUE(routes.promptForMissingAccess) << "the culling of the selection asks the application's grants";
    // The photo's folder has no grant: a folder panel asks for it (closed here, as a skip).
    QString asked;
    // The wait below does not return while the folder panel is open, so nothing after it could
    // close the panel. The timer has to be running beforehand: every 20 ms it looks for a modal
    // window, notes its title and closes it.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            asked = modal->windowTitle();
            modal->close();
        }
    });
    watch.start(20);
    QCoro::waitFor(routes.promptForMissingAccess({m_photos->currentPageImages().front().filePath}));
    // The title is filled in only when a modal window was found, so an empty one means that none
    // was shown.
    EXPECT_FALSE(asked.isEmpty()) << "a folder panel was shown";
}

// Triggers the View menu's command with the main window free, then with a sheet over it, and
// counts the focus requests the headers receive.
TEST_F(GalleryWiring, DescriptionSearchFocusesTheFrontTabsFieldUnlessASheetCoversIt)
{
    QMenu* view = m_app->menu(QStringLiteral("View"));
    ASSERT_TRUE(view);
    QAction* command = nullptr;
    // The command is found by its label, so renaming the menu entry breaks this test.
    for (QAction* action : view->actions())
        if (action->text() == QStringLiteral("Description Search"))
            command = action;
    ASSERT_TRUE(command);
    EXPECT_EQ(command->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F));
    EXPECT_TRUE(command->isEnabled());
    auto bars = m_app->mainWindow().findChildren<QueryHeaderBar*>();
    ASSERT_EQ(bars.size(), 2);
    // Adds up the requests of both bars. A total of 1 then shows that one bar took the command and
    // the other did not.
    const auto requests = [&] {
        int total = 0;
        for (QueryHeaderBar* bar : bars)
            total += bar->focusRequests();
        return total;
    };
    command->trigger();
    EXPECT_EQ(requests(), 1) << "only the bar of the tab in front takes it";

    // A sheet over the main window covers the field: the command waits for it to close.
    QDialog sheet(&m_app->mainWindow());
    sheet.setWindowModality(Qt::WindowModal);
    sheet.show();
    ASSERT_TRUE(waitUntil([&] { return !command->isEnabled(); }));
    command->trigger();
    // Still the single request from before the sheet opened.
    EXPECT_EQ(requests(), 1);
    sheet.hide();
    // Hiding the sheet is enough to bring the command back, with no further action.
    ASSERT_TRUE(waitUntil([&] { return command->isEnabled(); }));
}

// Checks the panel outside its picture: the information section must offer the same menu, and
// dragging the divider must reach the gallery's layout.
TEST_F(GalleryWiring, TheWholeDetailPanelOpensThePhotosMenuWhichAsksAboutTheCompanion)
{
    addPhotos({QColor(200, 0, 0)});
    showPage(1);
    GalleryActionRoutes& routes = m_photos->actions().routes();
    ASSERT_TRUE(routes.offersCompanion && routes.openInCompanion);
    m_photos->handleDoubleClick(rowOf("IMG_0.jpg"));
    auto* panel = m_app->mainWindow().findChild<DetailPanelView*>();
    ASSERT_TRUE(panel);
    // The header clicked below has a place on the screen only once the panel is open and visible.
    ASSERT_TRUE(waitUntil([&] { return panel->isVisible() && !m_photos->detailPanelCollapsed(); }));

    // A right click on the information section's header, away from the picture, opens the photo's menu too.
    QToolButton* title = nullptr;
    for (QToolButton* button : panel->findChildren<QToolButton*>())
        if (button->text() == QStringLiteral("EXIF"))
            title = button;
    // The section is found by its caption, so the test stops here if that changes or the section
    // is not shown.
    ASSERT_TRUE(title && title->isVisible());
    const QPoint inWindow = title->mapTo(&m_app->mainWindow(), title->rect().center());
    QTest::mouseClick(m_app->mainWindow().windowHandle(), Qt::RightButton, Qt::NoModifier, inWindow);
    QMenu* menu = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        return menu != nullptr;
    })) << "a menu pops up";
    // No film-negative verdict and no companion installed: "Open in Vantelle" stays out.
    EXPECT_FALSE(routes.offersCompanion(m_photos->currentPageImages().front()));
    EXPECT_EQ(titlesOf(*menu).mid(0, 2), (QStringList{"Open in Ovelmere Editor…", "Open"}));
    // As in the test of the picture's menu, the guard turning null shows that the closed menu was
    // deleted.
    QPointer<QMenu> shown(menu);
    menu->close();
    EXPECT_TRUE(waitUntil([&] { return shown.isNull(); }));

    // Dragging the divider under the picture asks the gallery for the panel width that fits the photo.
    QSignalSpy asked(panel, &DetailPanelView::preferredPanelWidthChanged);
    panel->dividerDragChanged(200);
    ASSERT_EQ(asked.count(), 1);
    const std::optional<double> width = m_photos->panelLayout()->detailPanelWidthOverride();
    ASSERT_TRUE(width);
    // Compared with the value the signal carried and not with a fixed number: what matters is that
    // the layout takes over exactly the width the panel asked for.
    EXPECT_DOUBLE_EQ(*width, asked.last().at(0).toDouble());
    panel->dividerDragEnded();
}

// Sets the online-only count on the plan coordinator and follows it into the job strip row, then
// uses both of the notice's buttons and checks what each leaves behind.
TEST_F(GalleryWiring, TheLaunchsOnlineOnlyCountFolderChangesAndInterruptedImportsShowInTheGallerysJobStripRow)
{
    GalleryBottomStrips* strips = m_photos->bottomStrips();
    ASSERT_TRUE(strips);
    // Every one of these items lives in the gallery's row, hidden while it has nothing to say.
    auto* sync = strips->findChild<SyncPendingStatus*>();
    auto* interruption = strips->findChild<ImportInterruptionStatus*>();
    auto* backup = strips->findChild<BackupRestoreStatus*>();
    auto* cloud = strips->findChild<CloudNoticeStatus*>();
    ASSERT_TRUE(sync && interruption && backup && cloud);
    // isVisibleTo asks whether an item would show if the strips did, so the answers do not depend
    // on the main window being on screen.
    for (QWidget* item : std::initializer_list<QWidget*>{sync, interruption, backup, cloud})
        EXPECT_FALSE(item->isVisibleTo(strips));

    // The launch check found online-only photos: the row says how many; dismiss remembers the count.
    ThumbnailBuildPlanCoordinator& plan = m_app->thumbnailPlan();
    plan.setLaunchCloudNoticeCount(3);
    EXPECT_TRUE(cloud->isVisibleTo(strips));
    EXPECT_TRUE(strips->jobStripRow()->isVisibleTo(strips));
    EXPECT_EQ(cloud->text()->text().toStdString(), "3 photos are online-only — build to include them.");
    // Dismissing clears the current count to 0 but stores the 3 that was dismissed, so the two
    // checks below expect different numbers.
    cloud->dismissButton()->click();
    EXPECT_EQ(plan.launchCloudNoticeCount(), 0);
    EXPECT_EQ(m_app->preferences().integerValue(ThumbnailBuildPlanCoordinator::kDismissedKey), 3);
    EXPECT_FALSE(cloud->isVisibleTo(strips));

    // Build clears the count and asks for the build plan.
    plan.setLaunchCloudNoticeCount(2);
    ASSERT_TRUE(cloud->isVisibleTo(strips));
    cloud->buildButton()->click();
    EXPECT_EQ(plan.launchCloudNoticeCount(), 0);
    EXPECT_FALSE(cloud->isVisibleTo(strips));
    // Build starts work on the plan; letting it end keeps it from running on into the teardown.
    EXPECT_TRUE(waitUntil([&] { return !plan.isReclassifying(); }));
}
