#include "app/main/application/OvelmereApp.h"

#include <algorithm>
#include <set>

#include <QApplication>
#include <fstream>
#include <QDialog>
#include <QFileDialog>
#include <QLabel>
#include <QElapsedTimer>
#include <QMenu>
#include <QSignalSpy>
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
#include "app/main/tests/LaunchedApplication.h"
#include "app/operationlog/processingstatus/ProcessingServiceStates.h"
#include "app/operationlog/processingstatus/ProcessingStatusSources.h"
#include "app/operationlog/strip/BackupRestoreStatus.h"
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
using ovelmere::testing::solidImage;
using ovelmere::testing::titlesOf;
using ovelmere::testing::waitUntil;

namespace {

// The application launched offscreen in isolated user folders, with a few real photos catalogued.
class GalleryWiring : public ::testing::Test {
protected:
    void SetUp() override
    {
        ovelmere::testing::ensureApplication();
        m_app = std::make_unique<OvelmereApp>(OvelmereApp::Options{.terminate = [] {}});
        ASSERT_TRUE(ovelmere::testing::startAndAwaitLaunch(*m_app)) << "the launch ends";
        m_photos = m_app->mainWindow().findChild<PhotosView*>();
        ASSERT_TRUE(m_photos);
    }

    // Writes solid JPEGs of these colours into "roll" and catalogues them.
    std::vector<int64_t> addPhotos(const std::vector<QColor>& colours)
    {
        std::vector<coreapi::ImageMetadata> metadata;
        const std::filesystem::path roll = m_folders.root() / "roll";
        std::filesystem::create_directories(roll);
        for (size_t number = 0; number < colours.size(); ++number) {
            const std::filesystem::path path = roll / ("IMG_" + std::to_string(number) + ".jpg");
            const QColor& colour = colours[number];
            EXPECT_TRUE(platform::writeImage(solidImage(96, 64, static_cast<uint8_t>(colour.red()),
                                                        static_cast<uint8_t>(colour.green()),
                                                        static_cast<uint8_t>(colour.blue())),
                                             path.string(), {})
                            .ok());
            coreapi::ImageMetadata photo;
            photo.filePath = path.string();
            photo.fileName = path.filename().string();
            photo.fileExtension = "jpg";
            photo.fileSize = std::filesystem::file_size(path);
            photo.pixelWidth = 96;
            photo.pixelHeight = 64;
            photo.createdTimestamp = 1700000000;
            photo.modifiedTimestamp = 1700000000;
            photo.captureDatetime = "2024:05:01 10:00:0" + std::to_string(number);
            metadata.push_back(photo);
        }
        auto ingesting = coreapi::ingestMetadataWithResult(std::move(metadata));
        return QCoro::waitFor(ingesting).imageIds;
    }

    void showPage(size_t photos)
    {
        m_photos->catalogueDidChange();
        ASSERT_TRUE(waitUntil([&] { return !m_photos->isLoading() && m_photos->currentPageImages().size() == photos; }))
            << "the gallery shows the catalogued photos";
    }

    // Catalogues "cloud/IMG_9.jpg", a provider's placeholder: its size stands, none of its bytes
    // are here. Answers the folder, or an empty path when the file system keeps no mark.
    std::filesystem::path catalogueOnlineOnlyPhoto(const std::string& captured = {})
    {
        const std::filesystem::path cloud = m_folders.root() / "cloud";
        std::filesystem::create_directories(cloud);
        const std::filesystem::path placeholder = cloud / "IMG_9.jpg";
        std::ofstream(placeholder).flush();
        std::filesystem::resize_file(placeholder, 4'000'000);
        if (!ovelmere::testing::markCloudPlaceholder(placeholder))
            return {};
        coreapi::ImageMetadata photo;
        photo.filePath = placeholder.string();
        photo.fileName = "IMG_9.jpg";
        photo.fileExtension = "jpg";
        photo.fileSize = 4'000'000;
        photo.pixelWidth = 64;
        photo.pixelHeight = 48;
        photo.captureDatetime = captured;
        auto ingesting = coreapi::ingestMetadataWithResult({photo});
        if (QCoro::waitFor(ingesting).imageIds.size() != 1u)
            return {};
        return cloud;
    }

    int rowOf(const std::string& name) const
    {
        const std::vector<coreapi::ImageRecord>& records = m_photos->currentPageImages();
        for (size_t row = 0; row < records.size(); ++row)
            if (records[row].fileName == name)
                return static_cast<int>(row);
        return -1;
    }

    // The colour in the middle of the detail panel's picture as drawn.
    QColor pictureCentre(DetailPanelView& panel) const
    {
        DetailImageRegion* region = panel.imageRegion();
        const QRectF picture = region->pictureRect();
        if (picture.isEmpty())
            return {};
        return region->grab().toImage().pixelColor(picture.center().toPoint());
    }

    ovelmere::testing::IsolatedUserFolders m_folders;
    std::unique_ptr<OvelmereApp> m_app;
    PhotosView* m_photos = nullptr;
};

bool near(const QColor& seen, const QColor& wanted)
{
    return std::abs(seen.red() - wanted.red()) < 40 && std::abs(seen.green() - wanted.green()) < 40 &&
           std::abs(seen.blue() - wanted.blue()) < 40;
}

}  // namespace

TEST_F(GalleryWiring, RemovingTheQuerysKeywordFromTheSelectionConfirmsThenClearsItAndReloads)
{
    const std::vector<int64_t> ids = addPhotos({QColor(200, 40, 40), QColor(40, 200, 40), QColor(40, 40, 200)});
    ASSERT_EQ(QCoro::waitFor(coreapi::assignKeywordForIds(ids, {"Beach"})), 3u);
    showPage(3);
    m_photos->tabState().findPredicates = {coreapi::QueryPredicate{.kind = "keyword_has", .value = "Beach"}};
    m_photos->findQueryDidChange();
    QCoro::waitFor(m_photos->loadPage(1));
    ASSERT_EQ(m_photos->currentPageImages().size(), 3u);
    const coreapi::ImageRecord chosen = m_photos->currentPageImages().front();
    m_photos->replaceSelection({chosen.filePath}, {{chosen.filePath, chosen}}, {}, 0, 0);

    ovelmere::testing::AlertAnswerer answerer({"Remove"});
    std::unique_ptr<QMenu> menu(m_photos->actions().galleryContextMenu(0, nullptr));
    QAction* remove = ovelmere::testing::actionNamed(*menu, "Remove Keyword \"Beach\" (1)");
    ASSERT_TRUE(remove) << titlesOf(*menu).join(" | ").toStdString();
    remove->trigger();
    ASSERT_TRUE(waitUntil([&] { return !m_photos->isLoading() && m_photos->currentPageImages().size() == 2u; }))
        << "the photo left the query's page";
    ASSERT_EQ(answerer.seen().size(), 1u);
    EXPECT_EQ(answerer.seen().front().title, "Remove keyword \"Beach\" from 1 photo?");
    EXPECT_TRUE(m_photos->selection().empty());
    for (const coreapi::ImageRecord& record : m_photos->currentPageImages())
        EXPECT_NE(record.id, chosen.id);
}

TEST_F(GalleryWiring, TheMediaControlOfThePhotosTabFiltersTheGalleryAndShowsWhichIsChosen)
{
    addPhotos({QColor(200, 40, 40), QColor(40, 200, 40)});
    const std::filesystem::path clip = m_folders.root() / "roll" / "clip.mov";
    std::filesystem::create_directories(clip.parent_path());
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
        segments[name == "Both" ? 0 : name == "Stills" ? 1 : 2] = button;
    }
    ASSERT_TRUE(segments[0] && segments[1] && segments[2]);
    auto shownNames = [&] {
        std::set<std::string> names;
        for (const coreapi::ImageRecord& record : m_photos->currentPageImages())
            names.insert(record.fileName);
        return names;
    };
    auto fillOf = [](QToolButton* button) {
        return button->grab().toImage().pixelColor(button->width() / 2, 2);
    };

    m_photos->panelLayout()->setSourcesPanelCollapsed(false);
    auto* sources = m_app->mainWindow().findChild<SourceLocationsView*>();
    ASSERT_TRUE(sources);

    struct Case { int segment; std::set<std::string> shown; };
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
            EXPECT_GT(std::abs(chosen.lightness() - fillOf(segments[other]).lightness()) +
                              std::abs(chosen.blue() - fillOf(segments[other]).blue()),
                          40)
                    << chosen.name().toStdString() << " against " << fillOf(segments[other]).name().toStdString();
        }
    }
    // The live choice lasts for the session: the launch default stays as the settings hold it.
    EXPECT_EQ(m_app->preferences().integerValue("photosMediaTypeDefault"), 2);
}

TEST_F(GalleryWiring, TheThumbnailSizeSliderStaysClearOfThePagePillWithTheSidePanelsOpen)
{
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
        QApplication::processEvents();
        GalleryThumbnailSizePill* size = m_photos->sizePill();
        ASSERT_TRUE(size->isVisible());
        const QRect slider(size->slider()->mapTo(bar, QPoint(0, 0)), size->slider()->size());
        EXPECT_FALSE(slider.intersects(m_photos->pagePill()->geometry()))
            << "bar " << bar->width() << " wide, slider at " << slider.x() << ", page pill at "
            << m_photos->pagePill()->x() << "+" << m_photos->pagePill()->width();
        EXPECT_LE(slider.right(), bar->width());
        EXPECT_LE(slider.bottom(), bar->height());
    }
}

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
    const QPoint inWindow = picture->mapTo(&m_app->mainWindow(), picture->rect().center());
    QTest::mouseClick(window, Qt::RightButton, Qt::NoModifier, inWindow);
    QMenu* menu = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        return menu != nullptr;
    })) << "a menu pops up";
    EXPECT_EQ(titlesOf(*menu), (QStringList{"Open in Ovelmere Editor…", "Open", "Open With", "-",
                                            "Reveal in File Manager", "-", "Find Photos Like This One", "-",
                                            "Set Flag", "Set Color Label", "Set Rating", "Keyword…"}));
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
    ASSERT_TRUE(m_photos->detailPanelCollapsed());
    QToolButton* toggle = m_photos->detailPanel()->findChild<QToolButton*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_TRUE(toggle);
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
    m_photos->handleCmdClick(rowOf("IMG_0.jpg"));
    toggle->click();
    EXPECT_EQ(shown(), "IMG_0.jpg");
    EXPECT_TRUE(waitUntil([&] { return near(pictureCentre(*panel), red); })) << "the red photo is drawn";

    // A Ctrl click that drops the anchor's photo leaves the first selected photo in display order.
    toggle->click();
    m_photos->handlePlainClick(rowOf("IMG_2.jpg"));
    m_photos->handleCmdClick(rowOf("IMG_1.jpg"));
    m_photos->handleCmdClick(rowOf("IMG_0.jpg"));
    m_photos->handleCmdClick(rowOf("IMG_0.jpg"));
    toggle->click();
    const std::vector<coreapi::ImageRecord>& page = m_photos->currentPageImages();
    const auto firstSelected = std::find_if(page.begin(), page.end(), [&](const coreapi::ImageRecord& record) {
        return record.fileName != "IMG_0.jpg";
    });
    ASSERT_NE(firstSelected, page.end());
    EXPECT_EQ(shown(), firstSelected->fileName);
}

TEST_F(GalleryWiring, AnOriginalTheDetailPanelDownloadedHasItsThumbnailBuiltAgain)
{
    addPhotos({QColor(30, 200, 30)});
    showPage(1);
    PhotosThumbnailBuilder& builder = m_app->thumbnailBuilder();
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
    ASSERT_TRUE(waitUntil([&] { return menu.menuStates().contains(id); }));
    const coreapi::FaceRecognitionMenuState known = menu.menuStates().at(id);
    coreapi::FaceRecognitionMenuState stale = known;
    stale.faceObservationCount = known.faceObservationCount + 7;
    menu.applyFaceRecognitionMenuStates({stale}, {id});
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
    search->setSegments({FilterSegment::make(segment::Filename{FilenameMode::contains, QStringLiteral("IMG")})});
    ASSERT_TRUE(waitUntil([&] { return !m_photos->tabState().findPredicates.empty(); }));
    m_photos->lightroomImportDidComplete();
    EXPECT_TRUE(search->segments().empty());
    QCoreApplication::processEvents();
    EXPECT_TRUE(m_photos->tabState().findPredicates.empty()) << "the cleared query does not come back";
}

// The browse view's thumbnail cells remake a thumbnail older than its photo once the stamp
// backfill has come to it, and reload when a build wrote thumbnails.
TEST_F(GalleryWiring, BrowseThumbnailsFollowTheStampBackfillAndTheBuildersCacheChanges)
{
    m_app->preferences().setBool(ThumbnailStampBackfill::kDoneKey, true);
    const std::vector<int64_t> ids = addPhotos({QColor(220, 20, 20)});
    ASSERT_EQ(ids.size(), 1u);
    const std::string photo = (m_folders.root() / "roll" / "IMG_0.jpg").string();
    const std::filesystem::path cache = ThumbnailCacheBuilder::cacheURL(photo);
    ASSERT_TRUE(writeThumbnailPNG(solidImage(32, 24, 20, 230, 20), cache, std::nullopt));
    setFileDates(cache, 1000000000);  // older than the photo
    BrowseView* browse = m_app->mainWindow().findChild<BrowseView*>();
    ASSERT_TRUE(browse);
    QCoro::waitFor(browse->loadPage(1));
    ASSERT_EQ(browse->images().size(), 1u);
    const auto centre = [&] {
        const QImage shown = browse->tableModel()->index(0, 0).data(BrowseTableModel::thumbnailRole).value<QImage>();
        return shown.isNull() ? QColor() : shown.pixelColor(shown.width() / 2, shown.height() / 2);
    };
    ASSERT_TRUE(waitUntil([&] { return centre().isValid() && centre().red() > 180; }))
        << "the stale green thumbnail is made again from the red photo";

    ASSERT_TRUE(writeThumbnailPNG(solidImage(32, 24, 20, 20, 230), cache, fileStamp(photo)));
    emit m_app->thumbnailBuilder().thumbnailCacheDidChange();
    EXPECT_TRUE(waitUntil([&] { return centre().isValid() && centre().blue() > 180; }))
        << "the thumbnail a build wrote shows";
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
    center.setActiveTab(ActiveTabCommandCenter::Tab::browse);
    browse->setSelectedIDs({browse->images().front().id});
    std::optional<ActiveTabCommandCenter::Registration> published = center.currentRegistration();
    ASSERT_TRUE(published) << "the browse tab publishes its selection";
    EXPECT_EQ(published->state.selectionCount, 1);
    EXPECT_EQ(published->state.resizedCount, 1);
    ASSERT_TRUE(published->actions.copy && published->actions.zip && published->actions.resized &&
                published->actions.resizedCustom && published->actions.selectAll);
    published->actions.selectAll();
    EXPECT_TRUE(waitUntil([&] { return browse->selectedIDs().size() == 2; })) << "Select All selects the whole query";
    EXPECT_TRUE(waitUntil([&] { return center.currentRegistration()->state.selectionCount == 2; }));
    center.setActiveTab(ActiveTabCommandCenter::Tab::photos);
}

TEST_F(GalleryWiring, AViewerOpenedFromTheGalleryReloadsTheTabsWhenItDownloadsTheOriginal)
{
    addPhotos({QColor(200, 30, 30)});
    showPage(1);
    const coreapi::ImageRecord record = m_photos->currentPageImages().front();
    ASSERT_TRUE(m_photos->hooks().openInViewer);
    m_photos->hooks().openInViewer(record);
    ASSERT_EQ(FloatingImageViewerWindowController::openViewers().size(), 1u);
    FloatingImageViewerWindowController* viewer = FloatingImageViewerWindowController::openViewers().front();
    ASSERT_TRUE(waitUntil([&] { return !viewer->model().isDecoding(); }));
    ASSERT_TRUE(viewer->model().services().cloudRegistry) << "the viewer downloads through the app's requests";
    ASSERT_TRUE(viewer->model().services().originalDownloaded);

    auto* materialize = m_app->findChild<MaterializeService*>();
    ASSERT_TRUE(materialize);
    QSignalSpy announced(materialize, &MaterializeService::materializeDidComplete);
    QSignalSpy reloaded(m_photos, &PhotosView::pageShown);
    viewer->model().services().originalDownloaded(record);
    EXPECT_EQ(announced.count(), 1) << "told as a materialize run that healed a file is told";
    EXPECT_TRUE(waitUntil([&] { return reloaded.count() > 0; })) << "the gallery reloads its page";
    viewer->window()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(GalleryWiring, FaceSearchResultsCollapseTheStacksTheGalleryCollapses)
{
    const std::vector<int64_t> ids = addPhotos({QColor(200, 0, 0), QColor(190, 0, 0), QColor(0, 200, 0), QColor(0, 0, 200)});
    ASSERT_EQ(ids.size(), 4u);
    // The first two photos are one look-alike stack, as the grouping stores it.
    std::vector<coreapi::SimilarPhotoGroupMember> members;
    for (uint32_t rank = 0; rank < 2; ++rank)
        members.push_back({.imageId = ids[rank], .groupId = 5, .representativeId = ids[0], .memberRank = rank,
                           .threshold = 0.5});
    ASSERT_EQ(QCoro::waitFor(coreapi::replaceSimilarPhotoGroups(members, kSimilarGroupingIdentifier)), 2u);
    m_app->preferences().setBool("collapseSimilarPhotos", true);

    auto collapsing = m_photos->actions().faces().collapseFaceSearchSimilarStacks(ids);
    EXPECT_EQ(QCoro::waitFor(collapsing), (std::vector<int64_t>{ids[0], ids[2], ids[3]}));
    m_app->preferences().setBool("collapseSimilarPhotos", false);
    auto keeping = m_photos->actions().faces().collapseFaceSearchSimilarStacks(ids);
    EXPECT_EQ(QCoro::waitFor(keeping), ids) << "stacks are not collapsed when the gallery does not collapse them";
}

TEST_F(GalleryWiring, BothQueryHeadersCarryTheSearchIndexNoteOfTheProcessingStatus)
{
    auto bars = m_app->mainWindow().findChildren<QueryHeaderBar*>();
    ASSERT_EQ(bars.size(), 2);
    m_app->processingSources().setSearch(
        SearchIndexState{.isBuilding = true, .totalCount = 10, .processedCount = 7, .reachedIndexingStep = true});
    for (QueryHeaderBar* bar : bars) {
        auto* note = bar->indexNoteSlot()->findChild<QLabel*>(QStringLiteral("semanticIndexNote"));
        ASSERT_TRUE(note);
        EXPECT_EQ(note->text(), QStringLiteral("3 photos not indexed yet"));
        bar->setQuery({FilterSegment::make(segment::LooksLike{QStringLiteral("sea"), SemanticBreadth::medium, true})},
                      {});
        EXPECT_FALSE(bar->indexNoteSlot()->isHidden());
    }
    m_app->processingSources().setSearch(SearchIndexState{});
    for (QueryHeaderBar* bar : bars)
        EXPECT_TRUE(bar->indexNoteSlot()->findChild<QLabel*>(QStringLiteral("semanticIndexNote"))->isHidden())
            << "a complete index leaves no note";
}

TEST_F(GalleryWiring, RemovingTheLookAlikeConditionEndsTheGallerysDescriptionSearch)
{
    auto* runner = m_app->findChild<SemanticSearchRunner*>();
    ASSERT_TRUE(runner);
    m_photos->tabState().findPredicates = {coreapi::QueryPredicate{.kind = "looks_like", .value = "a red car"}};
    m_photos->findQueryDidChange();
    runner->setOutcome(SemanticSearchOutcome{.isProblem = true, .message = "No photos match."}, SemanticSearchTab::gallery);
    ASSERT_TRUE(runner->outcome(SemanticSearchTab::gallery));

    m_photos->tabState().findPredicates = {coreapi::QueryPredicate{.kind = "filename", .value = "IMG"}};
    m_photos->findQueryDidChange();
    EXPECT_FALSE(runner->outcome(SemanticSearchTab::gallery)) << "the runner forgot the tab's search";
}

TEST_F(GalleryWiring, TheGallerysRoutesReadTheThumbnailBuilderTheCopyDefaultAndFeedTheCopyStrip)
{
    addPhotos({QColor(200, 0, 0), QColor(0, 200, 0), QColor(0, 0, 200)});
    GalleryActionRoutes& routes = m_photos->actions().routes();
    PhotosThumbnailBuilder& builder = m_app->thumbnailBuilder();
    ASSERT_TRUE(routes.thumbnailsAreBuilding);
    QCoro::waitFor(builder.waitUntilIdle());
    // The photos' own pass may hand on to another before the builder rests.
    EXPECT_TRUE(waitUntil([&] { return !builder.isBuilding(); }));
    EXPECT_FALSE(routes.thumbnailsAreBuilding());
    bool sawBuilding = false;
    bool agreed = true;
    QObject::connect(&builder, &PhotosThumbnailBuilder::stateChanged, [&] {
        sawBuilding |= builder.isBuilding();
        agreed &= routes.thumbnailsAreBuilding() == builder.isBuilding();
    });
    builder.start({}, true, true);
    // The request may wait for the writer admission before it builds.
    EXPECT_TRUE(waitUntil([&] { return sawBuilding; }));
    QCoro::waitFor(builder.waitUntilIdle());
    EXPECT_TRUE(waitUntil([&] { return !builder.isBuilding(); }));
    EXPECT_TRUE(agreed) << "the route answers what the builder does";
    EXPECT_FALSE(routes.thumbnailsAreBuilding());

    // The default copy destination set in the settings is the gallery's, and its menu state says so.
    ASSERT_TRUE(routes.defaultDestination);
    EXPECT_FALSE(routes.defaultDestination());
    ovelmere::testing::TempDir out;
    const std::filesystem::path folder = std::filesystem::canonical(out.path());
    ASSERT_TRUE(m_app->exports().copyToDefault().setDefaultDestination(folder, false));
    ASSERT_TRUE(routes.defaultDestination());
    EXPECT_EQ(*routes.defaultDestination(), folder);
    showPage(3);
    m_photos->handlePlainClick(0);
    const std::optional<ActiveTabCommandCenter::Registration> published = m_app->commandCenter().currentRegistration();
    ASSERT_TRUE(published);
    EXPECT_TRUE(published->state.defaultDestinationSet);

    // While a gallery copy gathers its photos the copy service, and so its strip, is preparing.
    CopyService& copy = m_app->exports().copy();
    EXPECT_FALSE(copy.state().isPreparing);
    emit m_photos->actions().copies().preparingChanged(true);
    EXPECT_TRUE(copy.state().isPreparing);
    emit m_photos->actions().copies().preparingChanged(false);
    EXPECT_FALSE(copy.state().isPreparing);
}

TEST_F(GalleryWiring, CullingTheSelectionFirstAsksForTheFoldersNoGrantCovers)
{
    addPhotos({QColor(200, 0, 0)});
    showPage(1);
    GalleryActionRoutes& routes = m_photos->actions().routes();
    ASSERT_TRUE(routes.promptForMissingAccess) << "the culling of the selection asks the application's grants";
    // The photo's folder has no grant: a folder panel asks for it (closed here, as a skip).
    QString asked;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            asked = modal->windowTitle();
            modal->close();
        }
    });
    watch.start(20);
    QCoro::waitFor(routes.promptForMissingAccess({m_photos->currentPageImages().front().filePath}));
    EXPECT_FALSE(asked.isEmpty()) << "a folder panel was shown";
}

TEST_F(GalleryWiring, ADateRowOffersItsCopiesAndTheirGatheringShowsAsPreparing)
{
    auto* dates = m_app->mainWindow().findChild<DateNavigationView*>();
    ASSERT_TRUE(dates);
    std::unique_ptr<QMenu> menu(dates->makeRowMenu("2024:05:", nullptr));
    ASSERT_TRUE(menu) << "the row has its menu";
    EXPECT_EQ(titlesOf(*menu), (QStringList{"Copy To…", "Copy Resized", "Copy and Import To…", "Copy to Zip…", "-",
                                            "Copy To, Including Duplicates…",
                                            "Copy and Import To, Including Duplicates…"}));

    DateCopyActions* actions = dates->copyActions();
    ASSERT_TRUE(actions);
    EXPECT_TRUE(actions->canMaterialize()) << "the dates' online-only originals come back through the materialize service";
    CopyService& copy = m_app->exports().copy();
    emit actions->preparingChanged(true);
    EXPECT_TRUE(copy.state().isPreparing);
    emit actions->preparingChanged(false);
    EXPECT_FALSE(copy.state().isPreparing);

    // A copy of a day is the copy service's run.
    addPhotos({Qt::red, Qt::green});
    const std::filesystem::path folder = m_folders.root() / "copies";
    std::filesystem::create_directories(folder);
    QCoro::waitFor(actions->runDateCopy({"2024:05:01"}, true, folder));
    ASSERT_TRUE(waitUntil([&] { return !copy.state().isCopying && copy.state().copiedCount == 2; }));
    EXPECT_EQ(copy.state().currentDestination, std::optional<std::filesystem::path>(folder));
    EXPECT_TRUE(std::filesystem::exists(folder / "IMG_0.jpg"));
    EXPECT_TRUE(std::filesystem::exists(folder / "IMG_1.jpg"));
}

TEST_F(GalleryWiring, TheDateTreeHoldsBackCatalogueReloadsWhileAScanEverythingRunGoesOn)
{
    auto* dates = m_app->mainWindow().findChild<DateNavigationView*>();
    ASSERT_TRUE(dates);
    WholeMachineJobState& job = WholeMachineJobState::shared();
    job.enter();
    EXPECT_TRUE(m_photos->wholeMachineScanRunning());
    const uint64_t before = dates->loadsStarted();
    // A change reloads at once unless one did in the last 30 s; the others wait for the window's end.
    m_photos->catalogueDidChange();
    m_photos->catalogueDidChange();
    m_photos->catalogueDidChange();
    const bool held = dates->hasPendingReload();
    const uint64_t whileRunning = dates->loadsStarted();
    job.leave();
    EXPECT_TRUE(held);
    EXPECT_LE(whileRunning, before + 1);
    EXPECT_FALSE(dates->hasPendingReload()) << "the end of the run loads what waited";
    EXPECT_EQ(dates->loadsStarted(), whileRunning + 1);
    const uint64_t after = dates->loadsStarted();
    m_photos->catalogueDidChange();
    EXPECT_EQ(dates->loadsStarted(), after + 1) << "outside a run every change reloads";
}

TEST_F(GalleryWiring, DescriptionSearchFocusesTheFrontTabsFieldUnlessASheetCoversIt)
{
    QMenu* view = m_app->menu(QStringLiteral("View"));
    ASSERT_TRUE(view);
    QAction* command = nullptr;
    for (QAction* action : view->actions())
        if (action->text() == QStringLiteral("Description Search"))
            command = action;
    ASSERT_TRUE(command);
    EXPECT_EQ(command->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F));
    EXPECT_TRUE(command->isEnabled());
    auto bars = m_app->mainWindow().findChildren<QueryHeaderBar*>();
    ASSERT_EQ(bars.size(), 2);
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
    EXPECT_EQ(requests(), 1);
    sheet.hide();
    ASSERT_TRUE(waitUntil([&] { return command->isEnabled(); }));
}

TEST_F(GalleryWiring, TheEditMenusCopyCommandsFollowTheGallerySelectionAndCopyIt)
{
    addPhotos({QColor(200, 0, 0), QColor(0, 200, 0)});
    showPage(2);
    ovelmere::testing::TempDir out;
    const std::filesystem::path folder = std::filesystem::canonical(out.path());
    ASSERT_TRUE(m_app->exports().copyToDefault().setDefaultDestination(folder, false));
    // Offscreen windows are not activated by the window system.
    QApplication::setActiveWindow(&m_app->mainWindow());
    m_photos->grid()->setFocus();
    ASSERT_TRUE(waitUntil([&] { return m_app->commandCenter().mainWindowIsKey(); }));

    QMenu* edit = m_app->menu(QStringLiteral("Edit"));
    ASSERT_TRUE(edit);
    const auto named = [edit](const QString& prefix) -> QAction* {
        for (QAction* action : edit->actions())
            if (action->text().startsWith(prefix))
                return action;
        return nullptr;
    };
    ASSERT_TRUE(named("Copy to Default Destination"));
    EXPECT_FALSE(named("Copy to Default Destination")->isEnabled()) << "nothing is selected";

    m_photos->handlePlainClick(rowOf("IMG_1.jpg"));
    QAction* toDefault = named("Copy to Default Destination");
    ASSERT_TRUE(toDefault);
    EXPECT_EQ(toDefault->text(), "Copy to Default Destination (1)");
    EXPECT_TRUE(toDefault->isEnabled());
    EXPECT_EQ(named("Copy with duplicates")->text(), "Copy with duplicates (1)");
    m_app->preferences().setBool("copyJpegHalvesOnly", true);
    emit edit->aboutToShow();
    EXPECT_EQ(named("Copy with duplicates")->text(), "Copy with duplicates (1, JPEG only)");
    m_app->preferences().setBool("copyJpegHalvesOnly", false);

    toDefault->trigger();
    EXPECT_TRUE(waitUntil([&] { return std::filesystem::exists(folder / "IMG_1.jpg"); }))
        << "the selected photo is copied to the default destination";
    EXPECT_FALSE(std::filesystem::exists(folder / "IMG_0.jpg"));
}

// The folder panel takes the window's activation, and no window manager gives it back: once the
// panel has closed and its copy ended, the Edit menu offers the copy commands again for the photos
// still selected.
TEST_F(GalleryWiring, TheEditMenusCopyCommandsComeBackOnceACopyToAChosenFolderEnds)
{
    addPhotos({QColor(200, 0, 0), QColor(0, 200, 0)});
    showPage(2);
    ovelmere::testing::TempDir out;
    const std::filesystem::path folder = std::filesystem::canonical(out.path());
    QApplication::setActiveWindow(&m_app->mainWindow());
    m_photos->grid()->setFocus();
    ActiveTabCommandCenter& center = m_app->commandCenter();
    ASSERT_TRUE(waitUntil([&] { return center.mainWindowIsKey(); }));
    m_photos->handlePlainClick(rowOf("IMG_1.jpg"));

    QMenu* edit = m_app->menu(QStringLiteral("Edit"));
    ASSERT_TRUE(edit);
    const auto named = [edit](const QString& title) -> QAction* {
        for (QAction* action : edit->actions())
            if (action->text() == title)
                return action;
        return nullptr;
    };
    emit edit->aboutToShow();
    QAction* copy = named(QStringLiteral("Copy (1)"));
    ASSERT_TRUE(copy);
    ASSERT_TRUE(copy->isEnabled());

    bool panelSeen = false;
    QTimer driver;
    driver.setInterval(5);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* panel = qobject_cast<QFileDialog*>(widget); panel && panel->isVisible()) {
                panelSeen = true;
                panel->selectFile(QString::fromStdString(folder.string()));
                QMetaObject::invokeMethod(panel, "accept", Qt::QueuedConnection);
                return;
            }
    });
    driver.start();
    copy->trigger();
    driver.stop();
    ASSERT_TRUE(panelSeen) << "the copy asks for its folder";
    CopyService& copies = m_app->exports().copy();
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(folder / "IMG_1.jpg") && !copies.state().isCopying; }))
        << "the selected photo is copied to the chosen folder";
    ASSERT_EQ(m_photos->selection().size(), 1u) << "the photo is still selected";

    EXPECT_TRUE(waitUntil([&] { return center.mainWindowIsKey(); })) << "the main window is in front again";
    emit edit->aboutToShow();
    for (const QString title : {"Copy (1)", "Copy and Import (1)", "Copy to Zip… (1)", "Copy with duplicates (1)",
                                "Copy and Import with duplicates (1)"}) {
        SCOPED_TRACE(title.toStdString());
        ASSERT_TRUE(named(title));
        EXPECT_TRUE(named(title)->isEnabled());
    }
}

TEST_F(GalleryWiring, TheSelectionMenuStateFollowsTheCopyDefaultWithoutASelectionChange)
{
    addPhotos({QColor(200, 0, 0), QColor(0, 200, 0)});
    showPage(2);
    m_photos->handlePlainClick(rowOf("IMG_1.jpg"));
    const auto published = [&] { return m_app->commandCenter().currentRegistration(); };
    ASSERT_TRUE(published());
    EXPECT_FALSE(published()->state.defaultDestinationSet);

    // Only the default destination changes: the Edit menu's state is published again.
    ovelmere::testing::TempDir out;
    ASSERT_TRUE(m_app->exports().copyToDefault().setDefaultDestination(std::filesystem::canonical(out.path()), false));
    EXPECT_TRUE(waitUntil([&] { return published() && published()->state.defaultDestinationSet; }));
    m_app->preferences().remove(CopyToDestinationService::kDefaultKey);  // as Clear in the settings does
    EXPECT_TRUE(waitUntil([&] { return published() && !published()->state.defaultDestinationSet; }));
}

TEST_F(GalleryWiring, AJpegOnlyZipRunsAsTheZipServicesRunAndCountsItsSkippedRawPhotos)
{
    addPhotos({QColor(200, 0, 0), QColor(0, 200, 0)});
    // A RAW file with no JPEG beside it.
    const std::filesystem::path raw = m_folders.root() / "roll" / "DSC_9.NEF";
    std::ofstream(raw) << "raw";
    coreapi::ImageMetadata photo;
    photo.filePath = raw.string();
    photo.fileName = raw.filename().string();
    photo.fileExtension = "nef";
    photo.fileSize = 3;
    photo.createdTimestamp = 1700000000;
    photo.modifiedTimestamp = 1700000000;
    photo.captureDatetime = "2024:05:01 10:00:09";
    auto ingesting = coreapi::ingestMetadataWithResult({photo});
    ASSERT_EQ(QCoro::waitFor(ingesting).imageIds.size(), 1u);
    showPage(3);
    m_photos->handlePlainClick(rowOf("IMG_0.jpg"));
    m_photos->handleCmdClick(rowOf("IMG_1.jpg"));
    m_photos->handleCmdClick(rowOf("DSC_9.NEF"));
    ASSERT_EQ(m_photos->selection().size(), 3u);

    ovelmere::testing::TempDir out;
    const std::filesystem::path archive = std::filesystem::canonical(out.path()) / "Export.zip";
    m_photos->actions().routes().chooseArchive = [archive](QWidget*, QString) { return archive; };
    m_photos->actions().copies().startZipCommand(false, true);
    const auto resultLine = [&]() -> QString {
        for (QLabel* label : m_app->mainWindow().findChildren<QLabel*>())
            if (label->isVisible() && label->text().contains(QStringLiteral("without a JPEG skipped")))
                return label->text();
        return {};
    };
    ASSERT_TRUE(waitUntil([&] { return !resultLine().isEmpty(); })) << "the ZIP's result line shows in the gallery";
    EXPECT_TRUE(resultLine().contains(QStringLiteral("1 photo without a JPEG skipped (JPEG only)")))
        << resultLine().toStdString();
    EXPECT_TRUE(std::filesystem::exists(archive));
}

TEST_F(GalleryWiring, TheWholeDetailPanelOpensThePhotosMenuWhichAsksAboutTheCompanion)
{
    addPhotos({QColor(200, 0, 0)});
    showPage(1);
    GalleryActionRoutes& routes = m_photos->actions().routes();
    ASSERT_TRUE(routes.offersCompanion && routes.openInCompanion);
    m_photos->handleDoubleClick(rowOf("IMG_0.jpg"));
    auto* panel = m_app->mainWindow().findChild<DetailPanelView*>();
    ASSERT_TRUE(panel);
    ASSERT_TRUE(waitUntil([&] { return panel->isVisible() && !panel->isCollapsed(); }));

    // A right click on the information section's header, away from the picture, opens the photo's menu too.
    QToolButton* title = nullptr;
    for (QToolButton* button : panel->findChildren<QToolButton*>())
        if (button->text() == QStringLiteral("EXIF"))
            title = button;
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
    QPointer<QMenu> shown(menu);
    menu->close();
    EXPECT_TRUE(waitUntil([&] { return shown.isNull(); }));

    // Dragging the divider under the picture asks the gallery for the panel width that fits the photo.
    QSignalSpy asked(panel, &DetailPanelView::preferredPanelWidthChanged);
    panel->dividerDragChanged(200);
    ASSERT_EQ(asked.count(), 1);
    const std::optional<double> width = m_photos->panelLayout()->detailPanelWidthOverride();
    ASSERT_TRUE(width);
    EXPECT_DOUBLE_EQ(*width, asked.last().at(0).toDouble());
    panel->dividerDragEnded();
}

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
    for (QWidget* item : std::initializer_list<QWidget*>{sync, interruption, backup, cloud})
        EXPECT_FALSE(item->isVisibleTo(strips));

    // The launch check found online-only photos: the row says how many; dismiss remembers the count.
    ThumbnailBuildPlanCoordinator& plan = m_app->thumbnailPlan();
    plan.setLaunchCloudNoticeCount(3);
    EXPECT_TRUE(cloud->isVisibleTo(strips));
    EXPECT_TRUE(strips->jobStripRow()->isVisibleTo(strips));
    EXPECT_EQ(cloud->text()->text().toStdString(), "3 photos are online-only — build to include them.");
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
    EXPECT_TRUE(waitUntil([&] { return !plan.isReclassifying(); }));
}

TEST_F(GalleryWiring, TheDateTreeCountsFollowTheCatalogueChangesTheGalleryHears)
{
    auto* dates = m_app->mainWindow().findChild<DateNavigationView*>();
    ASSERT_TRUE(dates);
    ASSERT_TRUE(waitUntil([&] { return !dates->isLoading(); }));
    EXPECT_EQ(dates->totalCount(), 0);
    addPhotos({QColor(200, 0, 0), QColor(0, 200, 0), QColor(0, 0, 200)});
    m_photos->catalogueDidChange();
    EXPECT_TRUE(waitUntil([&] { return !dates->isLoading() && dates->totalCount() == 3; })) << dates->totalCount();
    EXPECT_EQ(dates->sortedYears(), std::vector<std::string>{"2024"});
}

// A photo of an Apple Photos library goes to another application or the file manager as a copy in
// the Apple Photos download folder, catalogued once; asked again, the same copy is handed out.
TEST_F(GalleryWiring, ALibraryPhotoIsHandedOutAsACataloguedCopyInTheDownloadFolder)
{
    const std::filesystem::path library = m_folders.root() / "Pictures/Photos Library.photoslibrary/originals/A";
    std::filesystem::create_directories(library);
    const std::filesystem::path original = library / "ASSET-1.jpeg";
    ASSERT_TRUE(platform::writeImage(solidImage(64, 48, 10, 200, 30), original.string(), {}).ok());
    coreapi::ImageMetadata photo;
    photo.filePath = original.string();
    photo.fileName = "ASSET-1.jpeg";
    photo.fileExtension = "jpeg";
    photo.fileSize = std::filesystem::file_size(original);
    photo.pixelWidth = 64;
    photo.pixelHeight = 48;
    photo.externalSourceId = "ASSET-1";
    QCoro::waitFor(coreapi::mergeLightroomRecords({photo}));  // keeps the external source id, as an import does
    const std::vector<coreapi::ImageRecord> imported = QCoro::waitFor(coreapi::imagesPageById(photo.fileName));
    ASSERT_EQ(imported.size(), 1u);
    const std::vector<int64_t> ids{imported[0].id};
    const std::vector<int64_t> ordinary = addPhotos({Qt::red});
    const std::filesystem::path copies = m_folders.root() / "Copies";
    std::filesystem::create_directories(copies);
    ASSERT_TRUE(setApplePhotosDownloadFolder(m_app->preferences(), copies));
    showPage(2);

    std::vector<coreapi::ImageRecord> records;
    for (const int64_t id : {ids[0], ordinary[0]})
        for (const coreapi::ImageRecord& record : m_photos->currentPageImages())
            if (record.id == id)
                records.push_back(record);
    ASSERT_EQ(records.size(), 2u);
    const GalleryActionRoutes& routes = m_photos->actions().routes();
    ASSERT_TRUE(routes.editableFiles);
    const std::vector<std::string> files = QCoro::waitFor(routes.editableFiles(records));
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(std::filesystem::path(files[0]).parent_path(), copies);
    EXPECT_EQ(std::filesystem::file_size(files[0]), std::filesystem::file_size(original));
    EXPECT_EQ(files[1], records[1].filePath) << "a photo outside a library is handed out as it is";
    auto counting = coreapi::getImageCountForFilters(copies.string(), "", false, false, coreapi::MediaType::both);
    EXPECT_EQ(QCoro::waitFor(counting), 1) << "the copy is catalogued";

    EXPECT_EQ(QCoro::waitFor(routes.editableFiles({records[0]})), std::vector<std::string>{files[0]});
    auto recounting = coreapi::getImageCountForFilters(copies.string(), "", false, false, coreapi::MediaType::both);
    EXPECT_EQ(QCoro::waitFor(recounting), 1) << "a reused copy is not catalogued again";
}

// The sources sidebar asks the application's materialize service whether the chosen folder holds
// online-only originals, and offers "Materialize…" on it when it does.
TEST_F(GalleryWiring, TheSidebarOffersMaterializeOnAFolderWithOnlineOnlyOriginals)
{
    const std::filesystem::path cloud = catalogueOnlineOnlyPhoto();
    ASSERT_FALSE(cloud.empty());

    auto* sidebar = m_app->mainWindow().findChild<SourceLocationsView*>();
    ASSERT_TRUE(sidebar);
    sidebar->selectFolder(cloud.string(), Qt::NoModifier);
    ASSERT_TRUE(waitUntil([&] { return sidebar->sourcesMaterializable(); }));
    EXPECT_TRUE(sidebar->offersMaterialize(cloud.string()));
}

// The date tree asks the same service about the selected dates and offers "Materialize…" first.
TEST_F(GalleryWiring, TheDateTreeOffersMaterializeOnSelectedDatesWithOnlineOnlyOriginals)
{
    ASSERT_FALSE(catalogueOnlineOnlyPhoto("2023:08:09 10:00:00").empty());

    auto* dates = m_app->mainWindow().findChild<DateNavigationView*>();
    ASSERT_TRUE(dates);
    dates->setDateSelection(std::set<std::string>{"2023:08:09"});
    ASSERT_TRUE(waitUntil([&] { return dates->datesMaterializable(); }));
    std::unique_ptr<QMenu> menu(dates->makeRowMenu("2023:08:09", nullptr));
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->actions().first()->text(), QStringLiteral("Materialize\u2026"));
}

// The copy commands' folder panel, in the gallery and the date tree alike, says "Copy Here" and
// adds the chosen folder to the Copy To list.
TEST_F(GalleryWiring, ACopysChosenFolderJoinsTheCopyToList)
{
    const std::filesystem::path gallery = m_folders.root() / "Gallery copies";
    const std::filesystem::path byDate = m_folders.root() / "Date copies";
    std::filesystem::create_directories(gallery);
    std::filesystem::create_directories(byDate);
    std::filesystem::path answer;
    QString prompt;
    QTimer driver;
    driver.setInterval(5);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* panel = qobject_cast<QFileDialog*>(widget); panel && panel->isVisible()) {
                prompt = panel->labelText(QFileDialog::Accept);
                panel->selectFile(QString::fromStdString(answer.string()));
                QMetaObject::invokeMethod(panel, "accept", Qt::QueuedConnection);
                return;
            }
    });
    driver.start();
    answer = gallery;
    const GalleryActionRoutes& routes = m_photos->actions().routes();
    ASSERT_TRUE(routes.chooseFolder);
    const std::optional<std::filesystem::path> chosen =
        routes.chooseFolder(&m_app->mainWindow(), QStringLiteral("Select a destination folder to copy photos to"),
                            QStringLiteral("Copy Here"), std::nullopt);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(std::filesystem::canonical(*chosen), std::filesystem::canonical(gallery));

    answer = byDate;
    auto* dates = m_app->mainWindow().findChild<DateNavigationView*>();
    ASSERT_TRUE(dates && dates->copyActions());
    prompt.clear();
    QCoro::waitFor(dates->copyActions()->beginDateCopy({"1999:"}, true, false));
    driver.stop();
    EXPECT_EQ(prompt, QStringLiteral("Copy Here"));

    const auto stored = m_app->copyDestinations().load();
    ASSERT_TRUE(std::holds_alternative<BookmarkDictionary>(stored));
    std::set<std::string> remembered;
    for (const auto& [path, bookmark] : std::get<BookmarkDictionary>(stored))
        remembered.insert(std::filesystem::canonical(path).string());
    EXPECT_TRUE(remembered.contains(std::filesystem::canonical(gallery).string()));
    EXPECT_TRUE(remembered.contains(std::filesystem::canonical(byDate).string()));
}
