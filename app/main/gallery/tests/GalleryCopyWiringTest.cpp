/*
 * Launches the application and checks that its gallery, date tree, Edit menu, sources sidebar and
 * export services are really connected to one another, rather than testing them singly. The usual
 * path is to catalogue photos through the fixture, show a page, select rows by file name, run a
 * command or route, and then look at the service's state and at the files on disk. Much of the
 * work ends later, so conditions are polled with waitUntil before they are asserted. Modal panels
 * and alerts block the command that opens them, so whatever answers them is set up beforehand.
 */
#include "app/main/application/OvelmereApp.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <set>

#include <QApplication>
#include <fstream>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QElapsedTimer>
#include <QMenu>
#include <QPushButton>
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
#include "app/browse/view/BrowseCommands.h"
#include "app/browse/view/BrowseView.h"
#include "app/cloud/SinglePhotoDownload.h"
#include "app/cloud/testing/CloudPlaceholderFiles.h"
#include "app/editor/window/FloatingImageViewerWindow.h"
#include "app/export/CopyService.h"
#include "app/export/CopyToDestinationService.h"
#include "app/export/ExportServices.h"
#include "app/export/ResizedCustomExportSheet.h"
#include "app/export/ResizedExportService.h"
#include "app/export/ZipExportService.h"
#include "app/export/tests/ZipReadBack.h"
#include "app/faces/FaceRecognitionIndexBuilder.h"
#include "app/fileimport/commands/FileImportCommands.h"
#include "app/fileimport/materialize/MaterializeService.h"
#include "app/folders/sidebar/SourceLocationsView.h"
#include "app/gallery/commands/GalleryActions.h"
#include "app/gallery/commands/GalleryCopyCommands.h"
#include "app/gallery/common/EditorSaveDestinationCoordinator.h"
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
#include "app/main/gallery/GalleryExportStrips.h"
#include "app/main/gallery/tests/GalleryWiringFixture.h"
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
#include "app/main/passes/SearchIndexInstallation.h"
#include "app/search/SearchIndexBuilder.h"
#include "app/search/SemanticSearchRunner.h"
#include "app/thumbnails/builder/PhotosThumbnailBuilder.h"
#include "app/thumbnails/cache/ThumbnailCacheBuilder.h"
#include "app/thumbnails/cache/ThumbnailFileStamps.h"
#include "app/thumbnails/cache/ThumbnailStampBackfill.h"
#include "app/thumbnails/plan/ThumbnailBuildPlanCoordinator.h"
#include "app/wholemachine/libraries/WholeMachineLibraryRecords.h"
#include "platform/desktop/DesktopApplications.h"
#include "platform/imageio/ImageWriter.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere;
using namespace ovelmere::gallerywiringtest;
using ovelmere::testing::solidImage;
using ovelmere::testing::titlesOf;
using ovelmere::testing::waitUntil;

TEST_F(GalleryWiring, TheGallerysRoutesReadTheThumbnailBuilderTheCopyDefaultAndFeedTheCopyStrip)
{
    addPhotos({QColor(200, 0, 0), QColor(0, 200, 0), QColor(0, 0, 200)});
    GalleryActionRoutes& routes = m_photos->actions().routes();
    PhotosThumbnailBuilder& builder = m_app->thumbnailBuilder();
    ASSERT_TRUE(routes.thumbnailsAreBuilding);
    // Cataloguing the photos sets off a build of its own. It has to be over before the slot below
    // is connected, or its state changes would be taken for those of the build this test requests.
    QCoro::waitFor(builder.waitUntilIdle());
    // The photos' own pass may hand on to another before the builder rests.
    EXPECT_TRUE(waitUntil([&] { return !builder.isBuilding(); }));
    EXPECT_FALSE(routes.thumbnailsAreBuilding());
    bool sawBuilding = false;
    bool agreed = true;
    // Route and builder are compared inside the signal, because a build of three small photos can
    // begin and end between two polls. Both flags are sticky: one building state sets sawBuilding
    // for good, and one disagreement leaves agreed false whatever follows.
    QObject::connect(&builder, &PhotosThumbnailBuilder::stateChanged, [&] {
        sawBuilding |= builder.isBuilding();
        agreed &= routes.thumbnailsAreBuilding() == builder.isBuilding();
    });
    builder.start({}, true, true);
    // The request may wait for the writer admission before it builds.
    EXPECT_TRUE(waitUntil([&] { return sawBuilding; }));
    // sawBuilding only proves that the build began. The route's final answer is read after the
    // builder has come to rest again.
    QCoro::waitFor(builder.waitUntilIdle());
    EXPECT_TRUE(waitUntil([&] { return !builder.isBuilding(); }));
    EXPECT_TRUE(agreed) << "the route answers what the builder does";
    EXPECT_FALSE(routes.thumbnailsAreBuilding());

    // The default copy destination set in the settings is the gallery's, and its menu state says so.
    ASSERT_TRUE(routes.defaultDestination);
    // Nothing is set yet, so the folder is an empty optional and its display path an empty string.
    // The same two routes are asked again after the setting changes, which shows that they read
    // the current value on each call.
    EXPECT_FALSE(routes.defaultDestination());
    ASSERT_TRUE(routes.defaultDestinationDisplayPath);
    EXPECT_TRUE(routes.defaultDestinationDisplayPath().isEmpty());
    ovelmere::testing::TempDir out;
    // Temporary folders may be reached through symbolic links. Resolving the path first lets the
    // comparisons below match a destination that is reported in its resolved form.
    const std::filesystem::path folder = std::filesystem::canonical(out.path());
    ASSERT_TRUE(m_app->exports().copyToDefault().setDefaultDestination(folder, false));
    EXPECT_EQ(routes.defaultDestinationDisplayPath(), QFile::decodeName(folder.c_str()));
    ASSERT_TRUE(routes.defaultDestination());
    EXPECT_EQ(*routes.defaultDestination(), folder);
    showPage(3);
    m_photos->handlePlainClick(0);
    // The registration is copied here, so it has to be read after the click: a copy taken earlier
    // would still describe the state before the photo was selected.
    const std::optional<ActiveTabCommandCenter::Registration> published = m_app->commandCenter().currentRegistration();
    ASSERT_TRUE(published);
    EXPECT_TRUE(published->state.defaultDestinationSet);

    // While a gallery copy gathers its photos the copy service, and so its strip, is preparing.
    CopyService& copy = m_app->exports().copy();
    EXPECT_FALSE(copy.state().isPreparing);
    // The signal is emitted by hand, so no photos are gathered and no copy runs; what is checked
    // is the connection from the gallery's copies to the copy service. Both directions matter,
    // since a service left preparing counts as a busy writer, as the card import test below relies
    // on.
    emit m_photos->actions().copies().preparingChanged(true);
    EXPECT_TRUE(copy.state().isPreparing);
    emit m_photos->actions().copies().preparingChanged(false);
    EXPECT_FALSE(copy.state().isPreparing);
}

TEST_F(GalleryWiring, ADateRowOffersItsCopiesAndTheirGatheringShowsAsPreparing)
{
    auto* dates = m_app->mainWindow().findChild<DateNavigationView*>();
    ASSERT_TRUE(dates);
    // Date keys are written like the start of a capture time. "2024:05:" names a month and so
    // covers "2024:05:01 10:00:09", while "2024:05:01" further down names one day.
    std::unique_ptr<QMenu> menu(dates->makeRowMenu("2024:05:", nullptr));
    ASSERT_TRUE(menu) << "the row has its menu";
    EXPECT_EQ(titlesOf(*menu), (QStringList{"Copy To…", "Copy Resized", "Copy and Import To…", "Copy to Zip…", "-",
                                            "Copy To, Including Duplicates…",
                                            "Copy and Import To, Including Duplicates…"}));

    DateCopyActions* actions = dates->copyActions();
    ASSERT_TRUE(actions);
    EXPECT_TRUE(actions->canMaterialize()) << "the dates' online-only originals come back through the materialize service";

    // "Copy to Zip…" asks for the archive first, suggesting "Ovelmere Export.zip"; a cancelled
    // panel gathers nothing and writes nothing.
    QSignalSpy preparing(actions, &DateCopyActions::preparingChanged);
    // Both spies are connected before the command is triggered, so a gathering or a finished
    // archive announced while the panel is still open would be counted as well.
    QSignalSpy zipped(actions, &DateCopyActions::zipFinished);
    QString suggested;
    QTimer driver;
    driver.setInterval(5);
    // Triggering the command opens the panel and does not return until it has closed, so the panel
    // can only be answered from inside its own event loop. This timer does that: it notes the
    // suggested name and then queues the rejection, so that the slot has returned before the panel
    // closes.
    QObject::connect(&driver, &QTimer::timeout, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* panel = qobject_cast<QFileDialog*>(widget); panel && panel->isVisible()) {
                if (!panel->selectedFiles().isEmpty())
                    suggested = QFileInfo(panel->selectedFiles().front()).fileName();
                QMetaObject::invokeMethod(panel, "reject", Qt::QueuedConnection);
                return;
            }
    });
    driver.start();
    QAction* zip = nullptr;
    for (QAction* action : menu->actions())
        if (action->text() == QStringLiteral("Copy to Zip…"))
            zip = action;
    // The loop above leaves a null pointer when no title matches. The assertion ends the test
    // there instead of triggering through it.
    ASSERT_TRUE(zip);
    zip->trigger();
    driver.stop();
    EXPECT_EQ(suggested, "Ovelmere Export.zip");
    // Work queued while the panel closed gets its turn before the spies are read. Without this, a
    // count of zero could just mean that a signal had not been delivered yet.
    QApplication::processEvents();
    EXPECT_EQ(preparing.count(), 0) << "nothing is gathered after a cancelled panel";
    EXPECT_EQ(zipped.count(), 0);
    CopyService& copy = m_app->exports().copy();
    emit actions->preparingChanged(true);
    EXPECT_TRUE(copy.state().isPreparing);
    emit actions->preparingChanged(false);
    EXPECT_FALSE(copy.state().isPreparing);

    // A copy of a day is the copy service's run.
    addPhotos({Qt::red, Qt::green});
    const std::filesystem::path folder = m_folders.root() / "copies";
    std::filesystem::create_directories(folder);
    // The task ends once the day's photos have been handed to the copy service, which may still be
    // copying them. The destination folder is passed in, so no panel opens.
    QCoro::waitFor(actions->runDateCopy({"2024:05:01"}, true, folder));
    // The two conditions belong together: isCopying is also false before the run has begun, and
    // the count reaches 2 while the run may still be finishing.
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
    // The job state is shared by the whole process, so enter() needs its leave() below. Between
    // the two there are only EXPECT checks, which let the test go on when they fail; an ASSERT
    // there could return early and leave the job entered for later tests.
    job.enter();
    EXPECT_TRUE(m_photos->wholeMachineScanRunning());
    // Counts are compared with this starting value because launching has already loaded the tree.
    // If it is 5, the first change takes it to 6, or leaves it at 5 when a load happened within
    // the window. The other changes merge into one pending reload, which leave() turns into 7 or
    // 6.
    const uint64_t before = dates->loadsStarted();
    // A change reloads at once unless one did in the last 30 s; the others wait for the window's end.
    m_photos->catalogueDidChange();
    m_photos->catalogueDidChange();
    m_photos->catalogueDidChange();
    // Both values are read before leave(), which clears the pending reload and starts one more
    // load. Read afterwards, they would no longer tell what was held back during the run.
    const bool held = dates->hasPendingReload();
    const uint64_t whileRunning = dates->loadsStarted();
    job.leave();
    EXPECT_TRUE(held);
    EXPECT_LE(whileRunning, before + 1);
    EXPECT_FALSE(dates->hasPendingReload()) << "the end of the run loads what waited";
    // Exactly one more load is expected, although several changes were waiting: they are answered
    // together, not one by one.
    EXPECT_EQ(dates->loadsStarted(), whileRunning + 1);
    const uint64_t after = dates->loadsStarted();
    m_photos->catalogueDidChange();
    EXPECT_EQ(dates->loadsStarted(), after + 1) << "outside a run every change reloads";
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
    // The copy commands are offered while the main window is the active one, so the command centre
    // has to have noticed the activation before the menu is read. Otherwise a disabled command
    // could mean a missing activation instead of a missing selection.
    ASSERT_TRUE(waitUntil([&] { return m_app->commandCenter().mainWindowIsKey(); }));

    QMenu* edit = m_app->menu(QStringLiteral("Edit"));
    ASSERT_TRUE(edit);
    // The titles end in a count that changes with the selection, so actions are looked up by how
    // they begin. The lookup is repeated after a change instead of keeping a pointer to an action
    // from an earlier state of the menu.
    const auto named = [edit](const QString& prefix) -> QAction* {
        for (QAction* action : edit->actions())
            if (action->text().startsWith(prefix))
                return action;
        return nullptr;
    };
    ASSERT_TRUE(named("Copy to Default Destination"));
    EXPECT_FALSE(named("Copy to Default Destination")->isEnabled()) << "nothing is selected";

    // The row is found by file name, so the test does not depend on how the page happens to be
    // sorted.
    m_photos->handlePlainClick(rowOf("IMG_1.jpg"));
    QAction* toDefault = named("Copy to Default Destination");
    ASSERT_TRUE(toDefault);
    EXPECT_EQ(toDefault->text(), "Copy to Default Destination (1)");
    EXPECT_TRUE(toDefault->isEnabled());
    EXPECT_EQ(named("Copy with duplicates")->text(), "Copy with duplicates (1)");
    m_app->preferences().setBool("copyJpegHalvesOnly", true);
    // Emitting aboutToShow has the effect of opening the menu, which is when the changed
    // preference is expected to show in the title.
    emit edit->aboutToShow();
    EXPECT_EQ(named("Copy with duplicates")->text(), "Copy with duplicates (1, JPEG only)");
    // The preference goes back before the command is triggered, so the copy that follows is an
    // ordinary one and not limited to JPEG files.
    m_app->preferences().setBool("copyJpegHalvesOnly", false);

    toDefault->trigger();
    EXPECT_TRUE(waitUntil([&] { return std::filesystem::exists(folder / "IMG_1.jpg"); }))
        << "the selected photo is copied to the default destination";
    // The other photo is on the same page but not selected, so its absence shows that the command
    // copied the selection and not the page.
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
    // Titles are compared whole here. "Copy (1)", "Copy and Import (1)" and "Copy with duplicates
    // (1)" all begin with "Copy", so a lookup by beginning could return the wrong command.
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
                // The flag tells a command that asked for its folder from one that returned
                // without opening a panel. Without it, the second case would only show up later,
                // as a copy that never arrives.
                panelSeen = true;
                panel->selectFile(QString::fromStdString(folder.string()));
                // Accepting is queued so that the timer's slot returns first; the panel then
                // closes from its own event loop, and with that trigger() below returns.
                QMetaObject::invokeMethod(panel, "accept", Qt::QueuedConnection);
                return;
            }
    });
    driver.start();
    copy->trigger();
    driver.stop();
    ASSERT_TRUE(panelSeen) << "the copy asks for its folder";
    CopyService& copies = m_app->exports().copy();
    // The file can already exist while the run is still finishing, and the commands are expected
    // back only after its end, so both are waited for.
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(folder / "IMG_1.jpg") && !copies.state().isCopying; }))
        << "the selected photo is copied to the chosen folder";
    // This is a precondition of the loop below: had the copy dropped the selection, the titles
    // would lack their "(1)" and the lookups would fail for another reason than the one tested.
    ASSERT_EQ(m_photos->selection().size(), 1u) << "the photo is still selected";

    EXPECT_TRUE(waitUntil([&] { return center.mainWindowIsKey(); })) << "the main window is in front again";
    emit edit->aboutToShow();
    for (const QString title : {"Copy (1)", "Copy and Import (1)", "Copy to Zip… (1)", "Copy with duplicates (1)",
                                "Copy and Import with duplicates (1)"}) {
        SCOPED_TRACE(title.toStdString());
        // A missing title ends the test here, before the null pointer would be used in the next
        // line. The trace names the title that was looked for.
        ASSERT_TRUE(named(title));
        EXPECT_TRUE(named(title)->isEnabled());
    }
}

TEST_F(GalleryWiring, TheSelectionMenuStateFollowsTheCopyDefaultWithoutASelectionChange)
{
    addPhotos({QColor(200, 0, 0), QColor(0, 200, 0)});
    showPage(2);
    m_photos->handlePlainClick(rowOf("IMG_1.jpg"));
    // This is a function and not a stored value, because a registration copied once would stay as
    // it was. Each call fetches the current one, which the polling below depends on.
    const auto published = [&] { return m_app->commandCenter().currentRegistration(); };
    ASSERT_TRUE(published());
    EXPECT_FALSE(published()->state.defaultDestinationSet);

    // Only the default destination changes: the Edit menu's state is published again.
    ovelmere::testing::TempDir out;
    ASSERT_TRUE(m_app->exports().copyToDefault().setDefaultDestination(std::filesystem::canonical(out.path()), false));
    EXPECT_TRUE(waitUntil([&] { return published() && published()->state.defaultDestinationSet; }));
    // A remembered folder out of reach is still set: the state reads its display path, not a resolve.
    std::filesystem::remove_all(out.path());
    // Selecting the other photo makes the gallery publish its state anew, now that the folder is
    // gone. Without the click, the value read below could be the one published while the folder
    // still existed.
    m_photos->handlePlainClick(rowOf("IMG_0.jpg"));
    ASSERT_TRUE(published());
    EXPECT_TRUE(published()->state.defaultDestinationSet);
    m_app->preferences().remove(CopyToDestinationService::kDefaultKey);  // as Clear in the settings does
    // An empty display path means that no default is set. It follows the removal of the stored
    // folder, so neither of the two still names a destination when the state is published.
    m_app->exports().copyToDefault().setDefaultDisplayPath(QString());
    EXPECT_TRUE(waitUntil([&] { return published() && !published()->state.defaultDestinationSet; }));
    // The display path read at launch writes no preference: it is followed all the same.
    m_app->exports().copyToDefault().setDefaultDisplayPath(QStringLiteral("/media/photographer/Archive"));
    EXPECT_TRUE(waitUntil([&] { return published() && published()->state.defaultDestinationSet; }));
}

TEST_F(GalleryWiring, AJpegOnlyZipRunsAsTheZipServicesRunAndCountsItsSkippedRawPhotos)
{
    addPhotos({QColor(200, 0, 0), QColor(0, 200, 0)});
    // A RAW file with no JPEG beside it.
    const std::filesystem::path raw = m_folders.root() / "roll" / "DSC_9.NEF";
    // These three bytes are not a readable image, which is enough for a photo that is to be
    // skipped. Their number matches the fileSize of 3 given below.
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
    // The photo is catalogued directly, not through addPhotos, so the test makes sure that it got
    // its id. It is the third photo that the page shown next has to hold.
    ASSERT_EQ(QCoro::waitFor(ingesting).imageIds.size(), 1u);
    showPage(3);
    m_photos->handlePlainClick(rowOf("IMG_0.jpg"));
    // A plain click replaces the selection, a command click adds to it: the size goes from 1 to 2
    // to 3.
    m_photos->handleCmdClick(rowOf("IMG_1.jpg"));
    m_photos->handleCmdClick(rowOf("DSC_9.NEF"));
    ASSERT_EQ(m_photos->selection().size(), 3u);

    ovelmere::testing::TempDir out;
    const std::filesystem::path archive = std::filesystem::canonical(out.path()) / "Export.zip";
    // Replacing the route answers the question for the archive at once, so no panel opens. The
    // path is captured by value, so the route keeps its own copy.
    m_photos->actions().routes().chooseArchive = [archive](QWidget*, QString) { return archive; };
    // The second argument asks for JPEG files only. The two JPEG photos go into the archive, and
    // the RAW photo, having no JPEG beside it, becomes the "1 photo" of the result line.
    m_photos->actions().copies().startZipCommand(false, true);
    // Hidden labels are passed over, so a line that exists but is covered by another strip does
    // not count. An empty string means that no such line is shown, which is what the wait below
    // tests for.
    const auto resultLine = [&]() -> QString {
        for (QLabel* label : m_app->mainWindow().findChildren<QLabel*>())
            if (label->isVisible() && label->text().contains(QStringLiteral("without a JPEG skipped")))
                return label->text();
        return {};
    };
    // The search index pass the new photos start fails here without its model; its newer notice
    // would stand over the ZIP's line, so it is dismissed whenever it shows.
    search::SearchIndexBuilder& searchIndex = m_app->searchIndex().builder();
    // The condition does work as well as testing: on each poll it clears a notice from the search
    // index, because one can appear at any time during the wait and would take the row from the
    // ZIP's result.
    ASSERT_TRUE(waitUntil([&] {
        if (searchIndex.state().lastFailureNotice)
            searchIndex.dismissFailureNotice();
        return !resultLine().isEmpty();
    })) << "the ZIP's result line shows in the gallery";
    EXPECT_TRUE(resultLine().contains(QStringLiteral("1 photo without a JPEG skipped (JPEG only)")))
        << resultLine().toStdString();
    EXPECT_TRUE(std::filesystem::exists(archive));
}

namespace {

// The save panel as the user saw it.
struct SeenArchivePanel {
    QString title;
    QString prompt;
    QString nameLabel;
    QString suggestedName;
};

// Answers the next save panel by typing `typed` into its name field, and records how it looked.
class ArchivePanelAnswerer {
public:
    explicit ArchivePanelAnswerer(QString typed)
        : m_typed(std::move(typed))
    {
        // The timer starts with the object, so an answerer has to be made before the command that
        // opens the panel. Its slot uses this object's members; the timer is the last of them and
        // is therefore destroyed first, so no tick can reach a member that is already gone.
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            // Having recorded a panel also marks the work as done: later ticks return here, so one
            // answerer answers one panel. A test that expects several panels makes a new answerer
            // for each.
            if (m_seen)
                return;
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* panel = qobject_cast<QFileDialog*>(widget);
                if (!panel || !panel->isVisible())
                    continue;
                // This is the object name Qt gives the name field of its own file dialog. If the
                // field is not found, the suggested name is recorded as empty and the panel is
                // accepted with whatever it holds.
                auto* name = panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                // The look of the panel is recorded before anything is typed. In the other order,
                // suggestedName would hold the test's own text instead of the application's
                // suggestion.
                m_seen = SeenArchivePanel{panel->windowTitle(), panel->labelText(QFileDialog::Accept),
                                          panel->labelText(QFileDialog::FileName), name ? name->text() : QString()};
                // Typed in full: a selection in the list would race the panel's directory reading.
                if (name)
                    name->setText(m_typed);
                // The acceptance is queued and not called directly, because it may raise the
                // question about replacing a file. That question then runs from the event loop and
                // not from inside this slot.
                QMetaObject::invokeMethod(panel, "accept", Qt::QueuedConnection);
                return;
            }
        });
        m_timer.start();
    }
    // Empty until a panel has been answered, so callers can wait on it. The reference is valid for
    // as long as the answerer lives.
    const std::optional<SeenArchivePanel>& seen() const { return m_seen; }

private:
    QString m_typed;
    std::optional<SeenArchivePanel> m_seen;
    QTimer m_timer;
};

}  // namespace

// The gallery's and Browse's "Copy to Zip…" ask through the ZIP service's panel; an archive the
// user agreed there to replace is replaced, not refused as changed meanwhile.
TEST_F(GalleryWiring, ZipCommandsAskThroughTheZipServicesPanelAndReplaceAnArchiveTheUserAgreedTo)
{
    const std::vector<int64_t> ids = addPhotos({QColor(200, 0, 0), QColor(0, 200, 0)});
    showPage(2);
    m_photos->handlePlainClick(rowOf("IMG_0.jpg"));
    m_photos->handleCmdClick(rowOf("IMG_1.jpg"));
    ASSERT_EQ(m_photos->selection().size(), 2u);
    ovelmere::testing::TempDir out;
    const std::filesystem::path archive = std::filesystem::canonical(out.path()) / "Roll.zip";
    ZipExportService& zips = m_app->exports().zip();
    BrowseView* browse = m_app->mainWindow().findChild<BrowseView*>();
    ASSERT_TRUE(browse);

    // Both ways of starting end in the same service. The gallery zips its current selection, while
    // Browse is given the ids directly and is waited for until its task has ended.
    const auto galleryZip = [&] { m_photos->actions().copies().startZipCommand(false, false); };
    const auto browseZip = [&] { QCoro::waitFor(browsecommands::zipSelection(browse, ids, false, false)); };
    struct Case {
        const char* tab;
        std::function<void()> startZip;
        std::string typed;  // without its suffix the panel adds ".zip" and finds the file there
    };
    // The second row types the name without its suffix. "Roll" becomes "Roll.zip" in the panel, so
    // the existing file is found there too and the user is asked once, just as for the full name.
    for (const Case& row : {Case{"gallery", galleryZip, "Roll.zip"}, Case{"gallery", galleryZip, "Roll"},
                            Case{"browse", browseZip, "Roll.zip"}}) {
        SCOPED_TRACE(std::string(row.tab) + ", typed " + row.typed);
        // Written afresh for each row, which also overwrites the archive of the row before. The
        // file is then plain text, so the entries read at the end can only come from an archive
        // made in this row.
        std::ofstream(archive) << "an older archive";
        // The service keeps its last result between rows, so the mere presence of one proves
        // nothing from the second row on. The wait below looks for an id that differs from this
        // one; in the first row there may be none, and then any result counts as new.
        const std::optional<QUuid> previous =
            zips.lastResult() ? std::optional(zips.lastResult()->id) : std::optional<QUuid>();
        ArchivePanelAnswerer panel(QString::fromStdString((archive.parent_path() / row.typed).string()));
        // This answers the panel's question about replacing the file, and it has to exist before
        // the command starts, for the same reason as the panel's answerer.
        ovelmere::testing::AlertAnswerer replace({QStringLiteral("&Yes")});
        row.startZip();
        ASSERT_TRUE(waitUntil([&] { return panel.seen().has_value(); })) << "a save panel asks for the archive";
        EXPECT_EQ(panel.seen()->title.toStdString(), "Copy to Zip");
        EXPECT_EQ(panel.seen()->prompt.toStdString(), "Create Zip");
        EXPECT_EQ(panel.seen()->nameLabel.toStdString(), "Zip name:");
        EXPECT_EQ(panel.seen()->suggestedName.toStdString(), "Ovelmere Export.zip");
        EXPECT_EQ(replace.seen().size(), 1u) << "the panel asks before an existing file is replaced";
        ASSERT_TRUE(waitUntil([&] {
            return !zips.state().isZipping && zips.lastResult() && zips.lastResult()->id != previous;
        })) << "the ZIP service runs the archive";
        EXPECT_EQ(zips.lastResult()->finalizeError, std::nullopt);
        EXPECT_EQ(zips.lastResult()->zippedCount, 2);
        std::set<std::string> names;
        // Only the last part of each entry's name is compared, so the check does not depend on
        // folders inside the archive. Equal sets mean that both photos are there and nothing else
        // is.
        for (const auto& [name, entry] : ovelmere::testing::readZipEntries(archive))
            names.insert(std::filesystem::path(name).filename().string());
        EXPECT_EQ(names, (std::set<std::string>{"IMG_0.jpg", "IMG_1.jpg"})) << "the older archive is replaced";
    }
}

// A copy that failed for a photo keeps its end state until the next result: a second copy takes it
// away as it starts, not when it ends. A result is shown once, however often its run is announced.
TEST_F(GalleryWiring, ACopysEndStateGoesAsTheNextCopyStartsAndShowsOncePerResult)
{
    addPhotos({QColor(200, 0, 0), QColor(0, 200, 0)});
    auto* strips = m_app->findChild<GalleryExportStrips*>();
    ASSERT_TRUE(strips);
    const GalleryExportEndStates& ends = strips->endStates();
    CopyService& copy = m_app->exports().copy();
    const std::filesystem::path roll = m_folders.root() / "roll";
    // The relative path says where the copy goes below the destination, the candidate which file
    // it is read from. A group here has one of each, so one group stands for one photo.
    const auto groupOf = [&](const std::string& name) {
        return CopyGroup{.destinationRelativePaths = {name}, .candidates = {(roll / name).string()}};
    };
    const std::filesystem::path first = m_folders.root() / "first";
    std::filesystem::create_directories(first);
    // A different file already under the destination's name makes that photo fail instead of being
    // overwritten. IMG_0 is copied and IMG_1 is not, which gives "Copied 1 of 2 · 1 failed".
    std::ofstream(first / "IMG_1.jpg") << "someone else's file";
    copy.start({groupOf("IMG_0.jpg"), groupOf("IMG_1.jpg")}, 2, first, 0, {}, false, {});
    ASSERT_TRUE(waitUntil([&] { return !copy.isRunning() && ends.copyEndStateVisible(); }));
    EXPECT_EQ(strips->resultText(GalleryJobStrip::copyResult), QStringLiteral("Copied 1 of 2 · 1 failed"));

    // Read as the second run clears the service's result, before it copies anything.
    std::optional<bool> shownAtStart;
    QString textAtStart;
    // The context object of the connection below. It is declared after the two variables the slot
    // writes to and so destroyed before them, which ends the connection while they still exist.
    QObject watching;
    // The absence of a last result marks the moment the second run has cleared the first one's. Qt
    // calls slots in the order they were connected, so listeners connected earlier have already
    // handled this signal when the values are read. Later signals are ignored once a value has
    // been recorded.
    QObject::connect(&copy, &CopyService::stateChanged, &watching, [&] {
        if (copy.lastResult() || shownAtStart)
            return;
        shownAtStart = ends.copyEndStateVisible();
        textAtStart = strips->resultText(GalleryJobStrip::copyResult);
    });
    const std::filesystem::path second = m_folders.root() / "second";
    std::filesystem::create_directories(second);
    copy.start({groupOf("IMG_0.jpg")}, 1, second, 0, {}, false, {});
    ASSERT_TRUE(waitUntil([&] { return !copy.isRunning() && copy.lastResult(); }));
    // Guards against a slot that never found the result cleared; without a recorded value the next
    // line would read an empty optional.
    ASSERT_TRUE(shownAtStart);
    EXPECT_FALSE(*shownAtStart) << "the first copy's end state goes as the second starts";
    EXPECT_TRUE(textAtStart.isEmpty()) << textAtStart.toStdString();
    EXPECT_EQ(strips->resultText(GalleryJobStrip::copyResult), QStringLiteral("Copied 1 of 1"));

    // It went well and hides itself; the same result announced again does not bring it back.
    ASSERT_TRUE(waitUntil([&] { return !ends.copyEndStateVisible(); }));
    // Both announcements repeat the result that was already shown and has hidden itself. The end
    // state has to recognise it as the same result instead of showing whatever is announced.
    emit copy.runFinished(*copy.lastResult());
    emit copy.stateChanged();
    EXPECT_FALSE(ends.copyEndStateVisible());
}

// A card import's copy starts at once when nothing holds the catalogue, and waits behind a
// catalogue mutation in progress until it ends. It runs inside its own import, which the writers'
// busy check counts, so a busy check answering busy (here the gallery's copy preparing) does not
// keep it waiting.
TEST_F(GalleryWiring, ACardImportsCopyWaitsForACatalogueMutationButNotForTheBusyWriters)
{
    addPhotos({QColor(200, 0, 0)});
    EditorSaveDestinationCoordinator* saves = m_app->editorSaves();
    ASSERT_TRUE(saves);
    CopyService& cardCopies = m_app->imports().cardCopies();
    CopyService& galleryCopy = m_app->exports().copy();
    const std::filesystem::path photo = m_folders.root() / "roll" / "IMG_0.jpg";
    struct Case {
        const char* name;
        bool mutationHeld;
        bool writersBusy;
    };
    for (const Case& row : {Case{"free", false, false}, Case{"held", true, false}, Case{"held-busy", true, true}}) {
        SCOPED_TRACE(row.name);
        // Cataloguing the photo, or the row before, may have left writers at work. They have to be
        // done first, or the copy in the "free" row might wait for them and the check that it
        // starts at once would fail.
        ASSERT_TRUE(ovelmere::testing::writersSettled(*m_app));
        const std::filesystem::path destination = m_folders.root() / row.name;
        std::filesystem::create_directories(destination);
        // The service's last result outlives a row, so a finished copy is recognised by an id that
        // differs from this one.
        const std::optional<QUuid> before =
            cardCopies.lastResult() ? std::optional(cardCopies.lastResult()->id) : std::nullopt;
        const auto copied = [&] {
            return !cardCopies.isRunning() && cardCopies.lastResult() && cardCopies.lastResult()->id != before;
        };
        std::optional<EditorSaveDestinationCoordinator::ExternalCatalogueMutation> mutation;
        if (row.mutationHeld) {
            // The value returned identifies the mutation and is handed back below to end it. The
            // copy must not begin while it is held.
            mutation = saves->beginExternalCatalogueMutation();
            ASSERT_TRUE(mutation);
        }
        if (row.writersBusy) {
            galleryCopy.setPreparing(true);
            // Makes sure of the row's premise: if a preparing gallery copy did not count as a busy
            // writer, the "held-busy" row would merely repeat the "held" one.
            ASSERT_TRUE(saves->writersBusy());
        }

        cardCopies.start({CopyGroup{.destinationRelativePaths = {"IMG_0.jpg"}, .candidates = {photo.string()}}}, 1,
                         destination, 0, {}, false, {});
        if (!row.mutationHeld) {
            // No events are processed between start() and this check, so a copy that started from
            // a queued call or a timer would fail it.
            EXPECT_TRUE(cardCopies.isRunning()) << "the copy starts at once";
        } else {
            EXPECT_FALSE(cardCopies.isRunning()) << "the copy waits for the mutation";
            // A waiting copy and a slow one look alike at first. Events are processed for three
            // admission intervals, so a deferred start gets several chances; at an interval of 100
            // ms the loop would last 300 ms. If the copy still has not begun, the mutation is what
            // holds it.
            QElapsedTimer held;
            held.start();
            while (held.elapsed() < 3 * EditorSaveDestinationCoordinator::kDeferredAdmissionInterval.count())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            EXPECT_FALSE(cardCopies.isRunning());
            EXPECT_FALSE(copied());
            EXPECT_FALSE(std::filesystem::exists(destination / "IMG_0.jpg"));
            // In the "held-busy" row the gallery copy is still preparing at this point. That the
            // card's copy finishes all the same shows that only the mutation held it back.
            saves->endExternalCatalogueMutation(*mutation);
        }
        ASSERT_TRUE(waitUntil(copied));
        EXPECT_EQ(cardCopies.lastResult()->copiedCount, 1);
        EXPECT_TRUE(std::filesystem::exists(destination / "IMG_0.jpg"));
        // A deferred request that stayed behind after its copy would mean that the wait was not
        // fully cleared up.
        EXPECT_FALSE(saves->hasDeferredWriterAdmission()) << "the admission was given back";
        // The flag is cleared after the copy has been seen to finish. Clearing it earlier would
        // hide a copy that had in fact been waiting for the busy writers.
        galleryCopy.setPreparing(false);
    }
}

// A copy that failed for a photo keeps its end state; the row's dismiss button after its line hides
// it, but is offered only while no job runs.
TEST_F(GalleryWiring, TheJobRowsDismissButtonHidesTheExportEndStatesWhileNoJobRuns)
{
    addPhotos({QColor(200, 0, 0), QColor(0, 200, 0)});
    auto* exports = m_app->findChild<GalleryExportStrips*>();
    ASSERT_TRUE(exports);
    const GalleryExportEndStates& ends = exports->endStates();
    CopyService& copy = m_app->exports().copy();
    const std::filesystem::path roll = m_folders.root() / "roll";
    const std::filesystem::path destination = m_folders.root() / "copies";
    std::filesystem::create_directories(destination);
    // The name is already taken by other content, so this photo fails. A failure is needed because
    // the end state of a fully successful copy hides itself, which would leave nothing to dismiss.
    std::ofstream(destination / "IMG_1.jpg") << "someone else's file";
    copy.start({CopyGroup{.destinationRelativePaths = {"IMG_0.jpg"}, .candidates = {(roll / "IMG_0.jpg").string()}},
                CopyGroup{.destinationRelativePaths = {"IMG_1.jpg"}, .candidates = {(roll / "IMG_1.jpg").string()}}},
               2, destination, 0, {}, false, {});
    ASSERT_TRUE(waitUntil([&] { return !copy.isRunning() && ends.copyEndStateVisible(); }));

    GalleryBottomStrips* strips = m_photos->bottomStrips();
    QPushButton* dismiss = nullptr;
    for (QPushButton* button : strips->findChildren<QPushButton*>())
        if (button->accessibleName() == QStringLiteral("Dismiss the export results"))
            dismiss = button;
    ASSERT_TRUE(dismiss);
    // Visibility is asked relative to the strips, so the answer depends on what the row shows or
    // hides and not on whether the window itself is on the screen.
    const auto resultLineShown = [&] {
        for (QLabel* label : strips->findChildren<QLabel*>())
            if (label->isVisibleTo(strips) && label->text() == QStringLiteral("Copied 1 of 2 · 1 failed"))
                return true;
        return false;
    };
    // The search index pass the new photos start fails here without its model; its newer notice
    // would stand over the copy's line, so it is dismissed whenever it shows.
    search::SearchIndexBuilder& searchIndex = m_app->searchIndex().builder();
    // The search index has to be at rest as well: while it builds, a job is running and the button
    // would rightly be hidden, even with the copy's line in place.
    ASSERT_TRUE(waitUntil([&] {
        if (searchIndex.state().lastFailureNotice)
            searchIndex.dismissFailureNotice();
        return !searchIndex.isBuilding() && resultLineShown();
    })) << "the copy's result line shows";
    EXPECT_TRUE(dismiss->isVisibleTo(strips)) << "offered after the copy's line";

    // A face index build starts: the end state stays, the button goes until the build ends.
    ProcessingStatusSources& sources = m_app->processingSources();
    // The state is put straight into the sources, so no faces are indexed. The row reacts within
    // the call, as the check on the next line does without waiting.
    sources.setFaces(FaceIndexState{.isBuilding = true, .totalFaces = 10});
    EXPECT_FALSE(dismiss->isVisibleTo(strips));
    EXPECT_TRUE(ends.copyEndStateVisible());
    // A default state is one that is not building, which ends the supposed job. The button has to
    // be back before it can be clicked.
    sources.setFaces(FaceIndexState{});
    ASSERT_TRUE(dismiss->isVisibleTo(strips));

    dismiss->click();
    EXPECT_FALSE(ends.copyEndStateVisible());
    // The one button serves the three export services. In this test only the copy has raised an
    // end state; the other two are checked to be down as well after the click.
    EXPECT_FALSE(ends.zipEndStateVisible());
    EXPECT_FALSE(ends.resizedEndStateVisible());
    EXPECT_FALSE(resultLineShown());
    EXPECT_FALSE(dismiss->isVisibleTo(strips));
}

TEST_F(GalleryWiring, TheDateTreeCountsFollowTheCatalogueChangesTheGalleryHears)
{
    auto* dates = m_app->mainWindow().findChild<DateNavigationView*>();
    ASSERT_TRUE(dates);
    // The load begun at launch has to end first. Otherwise the zero below could be the count of a
    // tree not yet loaded, and that load could deliver the new photos without the change being
    // heard.
    ASSERT_TRUE(waitUntil([&] { return !dates->isLoading(); }));
    EXPECT_EQ(dates->totalCount(), 0);
    addPhotos({QColor(200, 0, 0), QColor(0, 200, 0), QColor(0, 0, 200)});
    // The change is announced by hand: the gallery hears it and passes it on to the date tree,
    // which is the connection under test.
    m_photos->catalogueDidChange();
    // The old total stays readable while a reload is under way, so the count is tested together
    // with the end of loading.
    EXPECT_TRUE(waitUntil([&] { return !dates->isLoading() && dates->totalCount() == 3; })) << dates->totalCount();
    EXPECT_EQ(dates->sortedYears(), std::vector<std::string>{"2024"});
}

namespace {

// Catalogues `original` as the photo "ASSET-1" of an Apple Photos library, as an import does.
std::vector<coreapi::ImageRecord> catalogueLibraryPhoto(const std::filesystem::path& original)
{
    std::filesystem::create_directories(original.parent_path());
    // A real image is written before its record is filled in, because the file's size is read from
    // disk a few lines below.
    EXPECT_TRUE(platform::writeImage(solidImage(64, 48, 10, 200, 30), original.string(), {}).ok());
    coreapi::ImageMetadata photo;
    photo.filePath = original.string();
    photo.fileName = original.filename().string();
    photo.fileExtension = "jpeg";
    photo.fileSize = std::filesystem::file_size(original);
    photo.pixelWidth = 64;
    photo.pixelHeight = 48;
    photo.externalSourceId = "ASSET-1";
    QCoro::waitFor(coreapi::mergeLightroomRecords({photo}));  // keeps the external source id
    // The photo is looked up by its file name, and what comes back is the records found. Callers
    // check that there is exactly one before they use the first.
    return QCoro::waitFor(coreapi::imagesPageById(photo.fileName));
}

// Installs the companion as a program that writes down the file it was given into `received`.
void installCompanion(const std::filesystem::path& folder, const std::filesystem::path& received)
{
    const std::filesystem::path program = folder / "vantelle.sh";
    // The script writes its first argument without a line break, so the file's contents can be
    // compared with a path as they are. The shell creates the file before printf fills it, so
    // callers wait for contents and not for the file to exist. The quotes hold as long as the path
    // contains no single quote.
    std::ofstream(program) << "#!/bin/sh\nprintf '%s' \"$1\" > '" << received.string() << "'\n";
    // The script is started as a program, so it needs the execute permission, which a newly
    // written file does not have.
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    // Desktop entries of the user are looked up in this folder, so the variable has to be set
    // before this is called. With a private data folder, the entry is kept apart from the
    // applications installed on the machine.
    const std::filesystem::path applications = std::filesystem::path(std::getenv("XDG_DATA_HOME")) / "applications";
    std::filesystem::create_directories(applications);
    // The desktop entry specification replaces %f with a single file path, which reaches the
    // script as its first argument.
    std::ofstream(applications / platform::kVantelleDesktopId)
        << "[Desktop Entry]\nType=Application\nName=Vantelle\nExec=" << program.string() << " %f\n";
}

std::string contentsOf(const std::filesystem::path& file)
{
    // A file that does not exist reads as an empty string, the same as one that is still empty.
    // Callers can therefore poll for the contents before the program has run.
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

// A photo of an Apple Photos library goes to another application or the file manager as a copy in
// the Apple Photos download folder, catalogued once; asked again, the same copy is handed out.
TEST_F(GalleryWiring, ALibraryPhotoIsHandedOutAsACataloguedCopyInTheDownloadFolder)
{
    const std::filesystem::path original =
        m_folders.root() / "Pictures/Photos Library.photoslibrary/originals/A/ASSET-1.jpeg";
    const std::vector<coreapi::ImageRecord> imported = catalogueLibraryPhoto(original);
    ASSERT_EQ(imported.size(), 1u);
    const std::vector<int64_t> ids{imported[0].id};
    // An ordinary photo goes along with the library's, so one call shows both outcomes: the first
    // is copied, the second keeps its own path.
    const std::vector<int64_t> ordinary = addPhotos({Qt::red});
    const std::filesystem::path copies = m_folders.root() / "Copies";
    std::filesystem::create_directories(copies);
    ASSERT_TRUE(setApplePhotosDownloadFolder(m_app->preferences(), copies));
    showPage(2);

    std::vector<coreapi::ImageRecord> records;
    // The records are collected in the order of these ids, whatever the order of the page. The
    // answers are matched by position below, so files[0] has to belong to the library photo and
    // files[1] to the ordinary one.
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
    // An equal size suggests that the file was copied as it is; an image written anew would rarely
    // have the same number of bytes.
    EXPECT_EQ(std::filesystem::file_size(files[0]), std::filesystem::file_size(original));
    EXPECT_EQ(files[1], records[1].filePath) << "a photo outside a library is handed out as it is";
    // The count is limited to the download folder, which was empty at the start. The original and
    // the ordinary photo lie elsewhere and are not included, so 1 means the copy itself.
    auto counting = coreapi::getImageCountForFilters(copies.string(), "", false, false, coreapi::MediaType::both);
    EXPECT_EQ(QCoro::waitFor(counting), 1) << "the copy is catalogued";

    // The same path has to come back. A second copy would need another name in the folder, and
    // cataloguing it, or the first one again, could raise the count below from 1 to 2.
    EXPECT_EQ(QCoro::waitFor(routes.editableFiles({records[0]})), std::vector<std::string>{files[0]});
    auto recounting = coreapi::getImageCountForFilters(copies.string(), "", false, false, coreapi::MediaType::both);
    EXPECT_EQ(QCoro::waitFor(recounting), 1) << "a reused copy is not catalogued again";
}

// "Open in Vantelle" on a photo of an Apple Photos library hands the companion the photo's copy
// in the download folder, never the file inside the library.
TEST_F(GalleryWiring, TheCompanionIsHandedALibraryPhotosCopyOutsideTheLibrary)
{
    const std::filesystem::path original =
        m_folders.root() / "Pictures/Photos Library.photoslibrary/originals/B/ASSET-1.jpeg";
    const std::vector<coreapi::ImageRecord> imported = catalogueLibraryPhoto(original);
    ASSERT_EQ(imported.size(), 1u);
    const std::filesystem::path copies = m_folders.root() / "Copies";
    std::filesystem::create_directories(copies);
    ASSERT_TRUE(setApplePhotosDownloadFolder(m_app->preferences(), copies));
    const std::filesystem::path received = m_folders.root() / "received.txt";
    // The companion has to be installed before the route is used, since the route looks for a
    // program to hand the file to.
    installCompanion(m_folders.root(), received);

    const GalleryActionRoutes& routes = m_photos->actions().routes();
    ASSERT_TRUE(routes.openInCompanion);
    routes.openInCompanion(imported[0]);
    // The companion runs as a process of its own, so nothing it does has happened by the time the
    // route returns. What it wrote down is polled for.
    ASSERT_TRUE(waitUntil([&] { return !contentsOf(received).empty(); }));
    const std::filesystem::path handed(contentsOf(received));
    EXPECT_EQ(handed.parent_path(), copies) << handed;
    EXPECT_EQ(std::filesystem::file_size(handed), std::filesystem::file_size(original));
}

// An online-only original the user lets the companion's launcher download is handed over once
// its bytes are here, and the tabs reload as after a download that healed a file.
TEST_F(GalleryWiring, AnOriginalDownloadedForTheCompanionReloadsTheTabs)
{
    const std::filesystem::path cloud = catalogueOnlineOnlyPhoto();
    // An empty path means that the mark of an online-only file could not be set. The test is then
    // skipped, as nothing here could look like a cloud placeholder.
    if (cloud.empty())
        GTEST_SKIP() << "the file system keeps no user attributes";
    const std::filesystem::path received = m_folders.root() / "received.txt";
    installCompanion(m_folders.root(), received);
    const std::vector<coreapi::ImageRecord> records = QCoro::waitFor(coreapi::imagesPageById("IMG_9.jpg"));
    ASSERT_EQ(records.size(), 1u);
    auto* materialize = m_app->findChild<MaterializeService*>();
    ASSERT_TRUE(materialize);
    // Connected before the route is called, so an announcement made early in the download is
    // counted too.
    QSignalSpy announced(materialize, &MaterializeService::materializeDidComplete);

    // The route asks before it downloads. The answerer is there first and chooses "Download"; what
    // it saw is checked at the end.
    ovelmere::testing::AlertAnswerer answers({QStringLiteral("Download")});
    m_photos->actions().routes().openInCompanion(records[0]);
    SinglePhotoDownloadTracker& tracker = SinglePhotoDownloadTracker::shared();
    // The download has to be under way before the bytes are put in place. If they came earlier,
    // the file would no longer be online-only and the path tested here would not be taken.
    ASSERT_TRUE(waitUntil([&] { return tracker.download(records[0].filePath) != nullptr; }));
    // The provider brings the bytes and takes its mark away.
    const std::filesystem::path original = cloud / "IMG_9.jpg";
    // The bytes are written first and the mark is removed after them. In the other order, the file
    // would look downloaded while it still held the placeholder's contents.
    ASSERT_TRUE(platform::writeImage(solidImage(64, 48, 10, 200, 30), original.string(), {}).ok());
    ovelmere::testing::clearCloudPlaceholderMark(original);
    ASSERT_TRUE(waitUntil([&] { return !contentsOf(received).empty(); }));
    // This original lies outside a photo library, so it is handed over under its own path and not
    // as a copy.
    EXPECT_EQ(contentsOf(received), original.string());
    EXPECT_GE(announced.count(), 1) << "the tabs hear of the downloaded original";
    ASSERT_EQ(answers.seen().size(), 1u);
    EXPECT_EQ(answers.seen()[0].title, QStringLiteral("Download this photo to edit it?"));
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
    // The answer about the folder arrives after the selection, not with it, so it is waited for
    // before the sidebar is asked what it offers.
    ASSERT_TRUE(waitUntil([&] { return sidebar->sourcesMaterializable(); }));
    EXPECT_TRUE(sidebar->offersMaterialize(cloud.string()));
}

// The date tree asks the same service about the selected dates and offers "Materialize…" first.
TEST_F(GalleryWiring, TheDateTreeOffersMaterializeOnSelectedDatesWithOnlineOnlyOriginals)
{
    // The capture date is given so that the photo falls on a known day, the one selected below. It
    // differs from the date of the fixture's ordinary photos.
    ASSERT_FALSE(catalogueOnlineOnlyPhoto("2023:08:09 10:00:00").empty());

    auto* dates = m_app->mainWindow().findChild<DateNavigationView*>();
    ASSERT_TRUE(dates);
    dates->setDateSelection(std::set<std::string>{"2023:08:09"});
    ASSERT_TRUE(waitUntil([&] { return dates->datesMaterializable(); }));
    // The menu is made after the service has answered. Made earlier, it could lack the entry,
    // because the tree would not yet know about the day's originals.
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
    // The timer's slot sees both variables by reference, so one driver serves both panels: answer
    // is changed before the second one opens, and prompt tells what the panel's button said.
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
    // The route opens its panel and returns once the timer has accepted it, so the folder is there
    // without waiting. No starting folder is given.
    const std::optional<std::filesystem::path> chosen =
        routes.chooseFolder(&m_app->mainWindow(), QStringLiteral("Select a destination folder to copy photos to"),
                            QStringLiteral("Copy Here"), std::nullopt);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(std::filesystem::canonical(*chosen), std::filesystem::canonical(gallery));

    answer = byDate;
    auto* dates = m_app->mainWindow().findChild<DateNavigationView*>();
    ASSERT_TRUE(dates && dates->copyActions());
    // The gallery's prompt was passed in by this test, so it proves nothing about the date tree.
    // Clearing it means that the text compared below has to come from the second panel.
    prompt.clear();
    // Nothing was catalogued in this test, so the year 1999 holds no photos. The folder is asked
    // for all the same and has to be remembered even though nothing is copied into it.
    QCoro::waitFor(dates->copyActions()->beginDateCopy({"1999:"}, true, false));
    driver.stop();
    EXPECT_EQ(prompt, QStringLiteral("Copy Here"));

    const auto stored = m_app->copyDestinations().load();
    // The store answers with one of several alternatives; reading the dictionary without this
    // check would throw if the load had ended in another one.
    ASSERT_TRUE(std::holds_alternative<BookmarkDictionary>(stored));
    std::set<std::string> remembered;
    // The stored paths are resolved before they are compared, so a folder remembered through a
    // symbolic link still counts as the same one. Both folders exist, which resolving them
    // requires.
    for (const auto& [path, bookmark] : std::get<BookmarkDictionary>(stored))
        remembered.insert(std::filesystem::canonical(path).string());
    EXPECT_TRUE(remembered.contains(std::filesystem::canonical(gallery).string()));
    EXPECT_TRUE(remembered.contains(std::filesystem::canonical(byDate).string()));
}

// The custom resized export's sheet is gone before its folder is asked for, in the Copy To
// default; a cancel there exports nothing, a folder gets the copies.
TEST_F(GalleryWiring, TheCustomResizedExportAsksForItsFolderOnceItsSheetHasClosed)
{
    addPhotos({QColor(200, 0, 0)});
    showPage(1);
    // Two folders keep the place where the panel starts apart from the place the user chooses;
    // with a single one, an export into the default could not be told from a correct one.
    ovelmere::testing::TempDir defaultFolder;
    ovelmere::testing::TempDir chosenFolder;
    const std::filesystem::path start = std::filesystem::canonical(defaultFolder.path());
    ASSERT_TRUE(m_app->exports().copyToDefault().setDefaultDestination(start, false));
    GalleryActionRoutes& routes = m_photos->actions().routes();
    ASSERT_TRUE(routes.presentResizedCustomSheet);
    QStringList asked;
    std::optional<std::filesystem::path> startedIn;
    bool sheetShownWhenAsked = false;
    std::optional<std::filesystem::path> answer;
    // This takes the place of the folder panel: it records what it was asked with and returns the
    // current answer. An empty answer means that the user cancelled, which is how the first round
    // runs.
    routes.chooseFolder = [&](QWidget*, QString message, QString prompt, std::optional<std::filesystem::path> from) {
        asked = {message, prompt};
        startedIn = from;
        // Sheets already closed may still exist as children of the window, so their visibility is
        // tested and not their presence. One visible sheet is enough to set the flag.
        for (auto* sheet : m_app->mainWindow().findChildren<ResizedCustomExportSheet*>())
            sheetShownWhenAsked |= sheet->isVisible();
        return answer;
    };
    // The record of the last question is cleared first, so the second round cannot pass on what
    // the first one left. The export button is recognised as the default button of the sheet that
    // is visible. A failed assertion in here ends this function, not the whole test.
    const auto exportFromSheet = [&] {
        asked.clear();
        routes.presentResizedCustomSheet(m_photos->currentPageImages());
        QPushButton* exportButton = nullptr;
        for (auto* sheet : m_app->mainWindow().findChildren<ResizedCustomExportSheet*>())
            if (sheet->isVisible())
                for (QPushButton* button : sheet->findChildren<QPushButton*>())
                    if (button->isDefault())
                        exportButton = button;
        ASSERT_TRUE(exportButton);
        exportButton->click();
    };
    // Subfolders are searched too, so the count does not depend on how the export arranges its
    // files.
    const auto filesIn = [](const std::filesystem::path& folder) {
        size_t files = 0;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
            files += entry.is_regular_file() ? 1 : 0;
        return files;
    };

    exportFromSheet();
    EXPECT_EQ(asked, (QStringList{QStringLiteral("Select a destination folder for the resized copies"),
                                  QStringLiteral("Export Here")}));
    EXPECT_EQ(startedIn, start);
    EXPECT_FALSE(sheetShownWhenAsked) << "the sheet closes before the folder is asked for";
    const ResizedExportService& resized = m_app->exports().resized();
    // Gives an export started by mistake the chance to show itself before its absence is checked.
    QCoreApplication::processEvents();
    EXPECT_FALSE(resized.state().isExporting || resized.lastResult()) << "a cancelled folder exports nothing";

    answer = std::filesystem::canonical(chosenFolder.path());
    exportFromSheet();
    ASSERT_EQ(asked.size(), 2);
    // The result and the end of the run are waited for together, so the files are counted when the
    // service has finished writing.
    EXPECT_TRUE(waitUntil([&] { return resized.lastResult() && !resized.state().isExporting; }));
    EXPECT_EQ(filesIn(*answer), 1u) << "the copy lands in the chosen folder";
    // The default folder is where the panel starts, not where the copies go once another folder
    // has been chosen.
    EXPECT_EQ(filesIn(start), 0u);
}
