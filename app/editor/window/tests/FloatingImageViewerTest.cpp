/*
 * Exercises the floating viewer from its sizing rule to its menus, with real windows, real files
 * in a temporary folder and alerts answered by script. Most tests open a viewer, wait until the
 * model stops decoding, and then compare the model's state with what the content view shows.
 * Viewers live in a list shared by the whole process, and the cascade position depends on it, so
 * tests close what they opened. Downloads are played by a registry whose callback writes the bytes
 * into a placeholder file. An answerer has to exist before the step that raises its alert.
 */
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>
#include <sys/xattr.h>

#include "app/browse/panes/SinglePhotoDownloadOverlay.h"
#include "app/cloud/CloudFileClass.h"
#include "app/cloud/CloudMaterializeTriggerRegistry.h"
#include "app/cloud/SinglePhotoDownload.h"
#include "app/cloud/testing/CloudPlaceholderFiles.h"
#include "app/editor/tests/EditorTestFixture.h"
#include "app/editor/window/FloatingImageViewerWindow.h"
#include "app/gallery/common/ImageHelpers.h"
#include "app/gallery/menus/GalleryAlerts.h"
#include "app/infrastructure/widgets/TextScale.h"
#include "app/thumbnails/cache/ThumbnailCacheBuilder.h"
#include "platform/video/testing/VideoFixtureWriter.h"

namespace fs = std::filesystem;
using namespace ovelmere;
using Kind = FloatingViewerFallbackReason::Kind;
using ovelmere::testing::AlertAnswerer;
using ovelmere::testing::EditorFixture;

namespace {

// Leaves every other field at its default, so the size table depends on these three values alone.
coreapi::ImageRecord sized(int64_t width, int64_t height, int32_t rotation = 0)
{
    coreapi::ImageRecord record{};
    record.pixelWidth = width;
    record.pixelHeight = height;
    record.rotation = rotation;
    return record;
}

// Opens a viewer and waits for its loading to end; the caller closes it.
FloatingImageViewerWindowController* openAndLoad(EditorFixture& fixture, const coreapi::ImageRecord& record,
                                                 FloatingViewerServices services = {})
{
    // Callers can pass services holding only the callbacks they care about; without this line such
    // a viewer would not get the fixture's preferences.
    if (!services.preferences)
        services.preferences = &fixture.preferences;
    FloatingImageViewerWindowController* viewer = FloatingImageViewerWindowController::openViewer(record, services);
    // Decoding here covers a download as well: the flag drops only once the picture or the
    // fallback is settled. An EXPECT rather than an ASSERT, because a function that returns a
    // value cannot use ASSERT; after a timeout the viewer is still returned.
    EXPECT_TRUE(QTest::qWaitFor([viewer] { return !viewer->model().isDecoding(); }, 20000));
    return viewer;
}

// Works on its own copy of the list, since closing a viewer takes it out of the open ones. The
// deferred deletes are then delivered by hand: Qt holds them back until control returns to an
// event loop, and a test body may end before that happens.
void closeAll()
{
    const std::vector<FloatingImageViewerWindowController*> open = FloatingImageViewerWindowController::openViewers();
    for (FloatingImageViewerWindowController* viewer : open)
        viewer->window()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Describes a file on disk the way the catalogue would, but without pixel sizes. The id is fixed
// at 7, which the download tests compare against. The path needs an extension: substr(1) drops the
// dot and throws on an empty string. A file that cannot be measured gets the size -1 instead of an
// exception.
coreapi::ImageRecord recordFor(const fs::path& path)
{
    coreapi::ImageRecord record{};
    record.id = 7;
    record.filePath = path.string();
    record.fileName = path.filename().string();
    record.fileExtension = path.extension().string().substr(1);
    std::error_code error;
    record.fileSize = static_cast<int64_t>(fs::file_size(path, error));
    return record;
}

}  // namespace

// The common height of 585 is 65 % of the 900 pixel screen, and the width follows from the aspect:
// 585 / 1.5 = 390. The panorama would be 585 x 6 = 3510 wide, so it is capped at 80 % of 1440 =
// 1152; its height would then be 192 and is raised to 240. Without usable sizes the width is 585 x
// 1.5 = 877.5, rounded to 878.
TEST(FloatingImageViewerWindowController, InitialSizesFollowTheAspectTheRotationAndTheScreen)
{
    const QRect screen(0, 0, 1440, 900);
    struct Case {
        coreapi::ImageRecord record;
        QSize expected;
    } const cases[] = {
        {sized(4000, 6000), {390, 585}},         // portrait: aspect 1.5
        {sized(6000, 4000, 90), {390, 585}},     // a landscape turned a quarter is sized as portrait
        {sized(6000, 4000, -270), {390, 585}},   // -270 counts as 90
        {sized(12000, 2000), {1152, 240}},       // a panorama: capped at 80 % wide, raised to 240 high
        {sized(0, 4000), {878, 585}},            // no width: the 2:3 aspect
        {coreapi::ImageRecord{}, {878, 585}},
    };
    // The message names the failing row, since all rows share this one expectation; value_or
    // covers the record that has no sizes at all.
    for (const Case& c : cases)
        EXPECT_EQ(FloatingImageViewerWindowController::initialContentSize(c.record, screen), c.expected)
            << c.record.pixelWidth.value_or(0) << " x " << c.record.pixelHeight.value_or(0) << " turned " << c.record.rotation;
}

// Separates the reasons by what is found at the path: something unreadable, nothing, or a volume
// that is absent. Only the last case consults the lookup, so the other calls pass an empty one.
TEST(FloatingViewerFallbackReason, DiagnosisAndTheirTexts)
{
    ovelmere::testing::TempDir dir;
    const fs::path unreadable = dir.path() / "broken.jpg";
    // The temporary stream closes at the end of the statement, so the bytes are on disk before the
    // diagnosis looks at them.
    std::ofstream(unreadable) << "not a picture";
    // Builds a lookup with a fixed answer: true for a network volume, false for a local drive,
    // nullopt when nothing is remembered. It also checks that it is asked about the volume's root
    // and not about the whole file path.
    const auto remembered = [](std::optional<bool> answer) {
        return [answer](const std::string& root) -> std::optional<bool> {
            EXPECT_EQ(root, "/mnt/OvelmereCardNotHere");
            return answer;
        };
    };
    // The volume must not exist on the machine running the test. Its root is the first two parts
    // of the path, and the last part of that root is the name shown in the messages.
    const std::string onCard = "/mnt/OvelmereCardNotHere/DCIM/IMG_1.JPG";
    EXPECT_EQ(FloatingViewerFallbackReason::diagnose(unreadable.string(), {}).kind, Kind::originalUnreadable);
    EXPECT_EQ(FloatingViewerFallbackReason::diagnose((dir.path() / "gone.jpg").string(), {}).kind, Kind::originalMissing);
    EXPECT_EQ(FloatingViewerFallbackReason::diagnose(dir.path().string(), {}).kind, Kind::originalMissing)
        << "a folder at the path counts as missing";
    const FloatingViewerFallbackReason local = FloatingViewerFallbackReason::diagnose(onCard, remembered(false));
    EXPECT_EQ(local, (FloatingViewerFallbackReason{Kind::driveNotConnected, "OvelmereCardNotHere"}));
    EXPECT_EQ(local.summary(), "drive “OvelmereCardNotHere” is not connected");
    EXPECT_EQ(FloatingViewerFallbackReason::diagnose(onCard, remembered(true)).summary(),
              "network volume “OvelmereCardNotHere” is not reachable");
    EXPECT_EQ(FloatingViewerFallbackReason::diagnose(onCard, remembered(std::nullopt)).summary(),
              "volume “OvelmereCardNotHere” is not available");
    EXPECT_EQ(FloatingViewerFallbackReason{Kind::originalMissing}.summary(),
              "the original was not found at its cataloged location");
    EXPECT_EQ(FloatingViewerFallbackReason{Kind::cloudDeclined}.summary(),
              "the original is in the cloud and was not downloaded");
}

// Three viewers are needed to see the cascade: two give one offset, and the third shows that the
// offset repeats.
TEST(FloatingImageViewerWindowController, ViewersCascadeFromACentredFirstAndEscapeClosesOne)
{
    EditorFixture fixture;
    coreapi::ImageRecord a = fixture.photo("a.jpg", 120, 80);
    // Only this record gets pixel sizes, so that both forms of the window title appear in one
    // test.
    a.pixelWidth = 120;
    a.pixelHeight = 80;
    const coreapi::ImageRecord b = fixture.photo("b.jpg", 80, 120);
    const coreapi::ImageRecord c = fixture.photo("c.jpg", 90, 90);
    FloatingImageViewerWindowController* first = openAndLoad(fixture, a);
    FloatingImageViewerWindowController* second = openAndLoad(fixture, b);
    FloatingImageViewerWindowController* third = openAndLoad(fixture, c);
    ASSERT_EQ(FloatingImageViewerWindowController::openViewers().size(), 3u);
    EXPECT_EQ(first->window()->objectName(), "floating-image-viewer");
    EXPECT_EQ(first->window()->windowTitle(), "a.jpg — 120 × 80") << "the name, then the pixel size";
    EXPECT_EQ(first->window()->accessibleName(), "a.jpg");
    EXPECT_EQ(second->window()->windowTitle(), "b.jpg") << "no pixel size known: the name alone";
    EXPECT_NE(first->window(), second->window()) << "a window is never reused";
    // Compares the steps with each other instead of with a fixed number, so the cascade distance
    // can change without breaking the test. The two checks below add the direction, right and
    // down; equal steps alone would also hold if no window moved.
    EXPECT_EQ(second->window()->pos() - first->window()->pos(), third->window()->pos() - second->window()->pos());
    EXPECT_GT(third->window()->pos().x(), second->window()->pos().x());
    EXPECT_GT(third->window()->pos().y(), second->window()->pos().y());

    // Escape closes the second exactly; the others stay and the cascade goes on from where it was.
    const QPoint cascade = FloatingImageViewerWindowController::cascadePoint();
    // The key goes to the second window directly, so the result does not depend on which window
    // the desktop has made active.
    QTest::keyClick(second->window(), Qt::Key_Escape);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The remaining viewers keep the order in which they were opened, and the comparison relies on
    // it.
    EXPECT_EQ(FloatingImageViewerWindowController::openViewers(),
              (std::vector<FloatingImageViewerWindowController*>{first, third}));
    EXPECT_EQ(FloatingImageViewerWindowController::cascadePoint(), cascade);

    // With every viewer closed the next opens centred again.
    const QPoint centred = first->window()->pos();
    // The first window's position has to be read before this call, which destroys the window.
    closeAll();
    EXPECT_EQ(FloatingImageViewerWindowController::cascadePoint(), QPoint(0, 0));
    FloatingImageViewerWindowController* again = openAndLoad(fixture, a);
    // The same photo is opened again on purpose: a centred position depends on the window's size,
    // and another aspect would give another position.
    EXPECT_EQ(again->window()->pos(), centred);
    closeAll();
}

// Each source has its own picture size (300 x 200, 96 x 64, 40 x 30), so the size of the displayed
// image tells which source it came from.
TEST(FloatingImageViewerModel, ShowsThePhotoTheVideosPosterFrameOrTheCachedThumbnailWithWhy)
{
    EditorFixture fixture;
    // A photo is shown from its own file, upright and no larger than 4096 pixels.
    FloatingImageViewerWindowController* photo = openAndLoad(fixture, fixture.photo("photo.jpg", 300, 200));
    EXPECT_EQ(photo->model().displayImage().size(), QSize(300, 200));
    EXPECT_FALSE(photo->model().fallbackReason());
    // isVisibleTo asks whether the widget would show if the window did, so the check does not
    // depend on the window being mapped on a screen.
    EXPECT_TRUE(photo->contentView()->picture()->isVisibleTo(photo->window()));
    EXPECT_FALSE(photo->contentView()->banner()->isVisibleTo(photo->window()));

    // A video shows its poster frame.
    const fs::path clip = fixture.dir.path() / "photos" / "clip.mp4";
    // The clip has to be a real, decodable video, because the poster frame is taken from its
    // content.
    ovelmere::testing::writeVideoFixture(clip, {.width = 96, .height = 64});
    FloatingImageViewerWindowController* video = openAndLoad(fixture, recordFor(clip));
    EXPECT_TRUE(video->model().isVideo());
    EXPECT_EQ(video->model().displayImage().size(), QSize(96, 64));

    // A photo whose file is gone shows its cached thumbnail and says why.
    const fs::path gone = fixture.dir.path() / "photos" / "gone.jpg";
    platform::RasterImage thumbnail = platform::RasterImage::make(40, 30, platform::PixelType::uint8);
    // The cache location is derived from the photo's path, so the thumbnail has to be stored under
    // exactly the path the record carries. The photo itself is not created at any point.
    ASSERT_TRUE(writeThumbnailPNG(thumbnail, ThumbnailCacheBuilder::cacheURL(gone.string()), std::nullopt));
    coreapi::ImageRecord missing{};
    missing.id = 9;
    missing.filePath = gone.string();
    missing.fileName = "gone.jpg";
    missing.fileExtension = "jpg";
    FloatingImageViewerWindowController* fallback = openAndLoad(fixture, missing);
    EXPECT_EQ(fallback->model().displayImage().size(), QSize(40, 30));
    // An ASSERT, because the next line dereferences the reason.
    ASSERT_TRUE(fallback->model().fallbackReason());
    EXPECT_EQ(fallback->model().fallbackReason()->kind, Kind::originalMissing);
    EXPECT_TRUE(fallback->contentView()->banner()->isVisibleTo(fallback->window()));
    // The accessible name is the plain sentence; the visible text carries markup for the coloured
    // symbol, so the two are checked separately.
    EXPECT_EQ(fallback->contentView()->banner()->accessibleName(),
              "Preview from thumbnail cache — the original was not found at its cataloged location");
    EXPECT_TRUE(fallback->contentView()->banner()->text().contains("color: rgb(255,204,0);\">⚠</span>"))
        << "the symbol is yellow, apart from the white message";

    // Without a thumbnail either: "No preview available" and the reason, capitalised.
    missing.filePath = (fixture.dir.path() / "photos" / "never.jpg").string();
    FloatingImageViewerWindowController* nothing = openAndLoad(fixture, missing);
    EXPECT_TRUE(nothing->model().displayImage().isNull());
    EXPECT_TRUE(nothing->contentView()->noPreview()->isVisibleTo(nothing->window()));
    EXPECT_EQ(nothing->contentView()->noPreviewReason()->text(), "The original was not found at its cataloged location");
    closeAll();
}

// Both files exist on disk, so neither case is a missing original; what differs is whether the
// user is merely told or is asked.
TEST(FloatingImageViewerModel, EmptyAndOnlineOnlyFilesAreToldAndNeverDownloadedUnasked)
{
    EditorFixture fixture;
    // A zero-byte file: the alert, then the damaged reason.
    const fs::path empty = fixture.dir.path() / "photos" / "empty.jpg";
    std::ofstream(empty).close();
    {
        // The answerer lives in its own block so that it is gone before the one for the second
        // file is made, and each counts only its own alerts.
        AlertAnswerer answers({QStringLiteral("OK")});
        FloatingImageViewerWindowController* viewer = openAndLoad(fixture, recordFor(empty));
        ASSERT_EQ(answers.seen().size(), 1u);
        EXPECT_EQ(answers.seen()[0].title, "This photo can’t be opened");
        EXPECT_EQ(answers.seen()[0].informativeText, "The file on disk is 0 bytes. There is nothing to download.");
        ASSERT_TRUE(viewer->model().fallbackReason());
        EXPECT_EQ(viewer->model().fallbackReason()->kind, Kind::cloudDamaged);
    }

    // An online-only file: the offer; declined, the placeholder is left alone.
    const fs::path online = fixture.dir.path() / "photos" / "online.jpg";
    // The placeholder is a copy of a decodable photo. Had the viewer read it, a picture would
    // appear, so the null image below shows that the file was left unread and not that decoding
    // failed.
    fs::copy_file(fixture.photo("local.jpg").filePath, online);
    // The attribute alone marks the file as online only; its bytes stay in place. Some file
    // systems refuse user attributes, and the test is then skipped because the state cannot be set
    // up.
    if (setxattr(online.c_str(), kProviderPlaceholderAttribute, "1", 1, 0) != 0)
        GTEST_SKIP() << "this file system keeps no user attributes";
    // Taken after the mark is set, so the later comparison covers only what the viewer does.
    const auto before = fs::last_write_time(online);
    AlertAnswerer answers({QStringLiteral("Cancel")});
    FloatingImageViewerWindowController* viewer = openAndLoad(fixture, recordFor(online));
    ASSERT_EQ(answers.seen().size(), 1u);
    EXPECT_EQ(answers.seen()[0].title, "Download this photo to view it?");
    EXPECT_EQ(answers.seen()[0].informativeText, "This photo is online only.");
    EXPECT_EQ(answers.seen()[0].buttons, (QStringList{"Download", "Cancel"}));
    ASSERT_TRUE(viewer->model().fallbackReason());
    EXPECT_EQ(viewer->model().fallbackReason()->kind, Kind::cloudDeclined);
    EXPECT_TRUE(viewer->model().displayImage().isNull()) << "the placeholder was not read";
    EXPECT_EQ(fs::last_write_time(online), before);
    closeAll();
}

// Runs the whole accepted path: the offer, the provider's write, the decoding of the fetched file
// and the callback to the application.
TEST(FloatingImageViewerModel, ADownloadedOriginalIsShownAndItsThumbnailAndTheTabsAreTold)
{
    EditorFixture fixture;
    const fs::path photo = fixture.photo("local.jpg").filePath;
    const fs::path online = fixture.dir.path() / "photos" / "fetched.jpg";
    const int64_t size = static_cast<int64_t>(fs::file_size(photo));
    if (!ovelmere::testing::makeCloudPlaceholder(online, size))
        GTEST_SKIP() << "this file system keeps no user attributes";
    // The provider writes the original's bytes and drops its mark.
    CloudMaterializeTriggerRegistry registry([photo](const fs::path& path) -> std::optional<std::string> {
        // The placeholder already occupies the path, so without overwrite_existing the copy would
        // fail.
        fs::copy_file(photo, path, fs::copy_options::overwrite_existing);
        // The mark goes last, after the bytes are complete; nullopt then reports success, where a
        // string would carry an error.
        ovelmere::testing::clearCloudPlaceholderMark(path);
        return std::nullopt;
    });
    // Filled through a reference held by the callback, so it has to outlive the viewer's download.
    // It collects ids in a list rather than setting a flag, which makes a second call visible.
    std::vector<int64_t> downloaded;
    coreapi::ImageRecord record = recordFor(online);
    AlertAnswerer answers({QStringLiteral("Download")});
    FloatingImageViewerWindowController* viewer = openAndLoad(
        fixture, record,
        {.cloudRegistry = &registry,
         .originalDownloaded = [&](const coreapi::ImageRecord& fetched) { downloaded.push_back(fetched.id); }});
    ASSERT_EQ(answers.seen().size(), 1u);
    EXPECT_EQ(answers.seen()[0].title, "Download this photo to view it?");
    EXPECT_EQ(downloaded, std::vector<int64_t>{record.id}) << "told once, for this photo";
    EXPECT_FALSE(viewer->model().fallbackReason()) << "the picture is the original's";
    EXPECT_FALSE(viewer->model().displayImage().isNull());
    EXPECT_FALSE(viewer->model().isDownloading());
    closeAll();
}

// The pill follows the viewer's download record and its Cancel stops it; a viewer closed while
// its download runs leaves it running, and its end still rebuilds the thumbnail and is told.
TEST(FloatingImageViewerModel, ADownloadOutlivesItsClosedViewerAndTheCancelStopsItsRecord)
{
    EditorFixture fixture;
    const fs::path photo = fixture.photo("local.jpg").filePath;
    const int64_t size = static_cast<int64_t>(fs::file_size(photo));
    // The provider's read waits until the test lets the bytes arrive.
    const auto provider = [photo](std::shared_ptr<std::atomic<bool>> release) {
        return [release, photo](const fs::path& path) -> std::optional<std::string> {
            // This loop blocks its thread until the flag is set, so the registry must run it away
            // from the test's thread; there it would wait for a release that could not come. The
            // flag is atomic because two threads use it.
            while (!release->load())
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            fs::copy_file(photo, path, fs::copy_options::overwrite_existing);
            ovelmere::testing::clearCloudPlaceholderMark(path);
            return std::nullopt;
        };
    };

    const fs::path stopped = fixture.dir.path() / "photos" / "stopped.jpg";
    if (!ovelmere::testing::makeCloudPlaceholder(stopped, size))
        GTEST_SKIP() << "this file system keeps no user attributes";
    {
        const auto release = std::make_shared<std::atomic<bool>>(false);
        CloudMaterializeTriggerRegistry registry(provider(release));
        FloatingViewerServices services{.preferences = &fixture.preferences, .cloudRegistry = &registry};
        AlertAnswerer answers({QStringLiteral("Download")});
        FloatingImageViewerWindowController* viewer =
            FloatingImageViewerWindowController::openViewer(recordFor(stopped), services);
        ASSERT_TRUE(QTest::qWaitFor([viewer] { return viewer->model().materializeDownload() != nullptr; }, 20000));
        // Keeping a share of the record lets the test look at it after the model has dropped its
        // own.
        const std::shared_ptr<SinglePhotoDownload> download = viewer->model().materializeDownload();
        EXPECT_EQ(download->filePath(), stopped.string());
        EXPECT_EQ(download->byteCount(), std::optional<int64_t>(size));
        EXPECT_FALSE(download->isApple());
        SinglePhotoDownloadOverlay* pill = viewer->contentView()->pill();
        EXPECT_TRUE(pill->isVisibleTo(viewer->window()));
        EXPECT_EQ(pill->labelText(), singlePhotoDownloadPillLabel(*download));
        pill->cancelButton()->click();
        EXPECT_TRUE(download->isCancelRequested());
        // The flag is still false here, so loading ends because of the cancel and not because the
        // bytes arrived. A cancelled download is reported in the same way as a declined one.
        ASSERT_TRUE(QTest::qWaitFor([viewer] { return !viewer->model().isDecoding(); }, 20000));
        ASSERT_TRUE(viewer->model().fallbackReason());
        EXPECT_EQ(viewer->model().fallbackReason()->kind, Kind::cloudDeclined);
        EXPECT_FALSE(viewer->model().materializeDownload());
        closeAll();
        // Cancelling does not end the provider's loop, which looks only at this flag; without the
        // store its thread would keep polling.
        release->store(true);
    }

    // A new flag that starts as false; the first one is already set and would let the bytes
    // through at once.
    const auto release = std::make_shared<std::atomic<bool>>(false);
    const fs::path later = fixture.dir.path() / "photos" / "later.jpg";
    ASSERT_TRUE(ovelmere::testing::makeCloudPlaceholder(later, size));
    CloudMaterializeTriggerRegistry registry(provider(release));
    std::vector<int64_t> downloaded;
    FloatingViewerServices services{
        .preferences = &fixture.preferences,
        .cloudRegistry = &registry,
        .originalDownloaded = [&](const coreapi::ImageRecord& fetched) { downloaded.push_back(fetched.id); }};
    AlertAnswerer answers({QStringLiteral("Download")});
    // A QPointer turns null when the controller is destroyed, which the end of this test depends
    // on; a plain pointer would dangle.
    QPointer<FloatingImageViewerWindowController> viewer =
        FloatingImageViewerWindowController::openViewer(recordFor(later), services);
    // The close has to fall within the download; a viewer closed earlier would have nothing left
    // to wait for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewer->model().isDownloading(); }, 20000));
    viewer->window()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(FloatingImageViewerWindowController::openViewers().empty());
    // The deferred deletes have just been delivered, so a controller that still exists was kept on
    // purpose. It has already left the list of open viewers.
    ASSERT_TRUE(viewer) << "the model waits for its download";
    release->store(true);
    // Waiting for the end also keeps the registry and the list alive for as long as the download
    // refers to them.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !downloaded.empty(); }, 20000));
    EXPECT_EQ(downloaded, std::vector<int64_t>{7});
    EXPECT_TRUE(QTest::qWaitFor([&] { return viewer.isNull(); }, 20000)) << "and then goes";
}

// Placement is checked by both routes, the button's menu and the model, and each must move the
// pane.
TEST(FloatingImageViewerContentView, ThePlacementMovesThePaneAndIsRememberedAndTheMenuOpensTheFile)
{
    EditorFixture fixture;
    // Stored before the viewer opens, since the model takes up its placement from the preferences;
    // an unknown number falls back to hidden.
    fixture.preferences.setInteger("floatingViewerExifPlacement", 7);
    FloatingImageViewerWindowController* viewer = openAndLoad(fixture, fixture.photo("a.jpg", 120, 80));
    FloatingImageViewerContentView* content = viewer->contentView();
    EXPECT_EQ(viewer->model().exifPlacement(), FloatingViewerExifPlacement::hidden) << "7 is no placement";
    EXPECT_FALSE(content->detailsPane()->isVisibleTo(viewer->window()));
    EXPECT_EQ(content->placementButton()->accessibleName(), "EXIF pane placement");
    EXPECT_EQ(content->placementButton()->toolTip(), "Show EXIF information");

    QStringList choices;
    // Only the checkable entries are placements, so the section title is left out of the
    // comparison.
    for (QAction* choice : content->placementButton()->menu()->actions())
        if (choice->isCheckable())
            choices << choice->text();
    EXPECT_EQ(choices, (QStringList{"No EXIF", "EXIF on Left", "EXIF on Right"}));
    content->placementButton()->menu()->actions().at(2)->trigger();  // after the section title: EXIF on Left
    EXPECT_EQ(viewer->model().exifPlacement(), FloatingViewerExifPlacement::left);
    EXPECT_EQ(fixture.preferences.integerValue("floatingViewerExifPlacement"), 1);
    EXPECT_TRUE(content->detailsPane()->isVisibleTo(viewer->window()));
    EXPECT_EQ(content->detailsPane()->width(), 280);
    EXPECT_LT(content->detailsPane()->x(), content->picture()->parentWidget()->x());
    // Set on the model, without the menu, to show that the view follows the model. The events are
    // processed first so that the new layout is in place before positions are compared.
    viewer->model().setExifPlacement(FloatingViewerExifPlacement::right);
    QCoreApplication::processEvents();
    EXPECT_GT(content->detailsPane()->x(), content->picture()->parentWidget()->x());

    // The menu is built without a parent, so the test owns it and must delete it.
    std::unique_ptr<QMenu> menu(content->buildContextMenu(nullptr));
    QStringList items;
    for (QAction* item : menu->actions())
        items << (item->isSeparator() ? QStringLiteral("—") : item->text());
    EXPECT_EQ(items, (QStringList{"Open", "Open With", "—", "Reveal in the file manager"}));

    // A text size chosen while the viewer is open reaches its texts at once.
    const double before = content->noPreviewTitle()->font().pointSizeF();
    // The stored value 3 goes with the factor 1.55 used below. The first label is waited for
    // because the change arrives through the event loop; the other two are then expected to have
    // changed as well.
    fixture.preferences.setInteger(kTextSizePreferenceKey, 3);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return content->noPreviewTitle()->font().pointSizeF() == scaledFontPointSize(TextStyle::body, 1.55); },
        60000))
        << "was " << before;
    EXPECT_DOUBLE_EQ(content->banner()->font().pointSizeF(), scaledFontPointSize(TextStyle::caption, 1.55));
    EXPECT_DOUBLE_EQ(content->pill()->cancelButton()->font().pointSizeF(), scaledFontPointSize(TextStyle::caption2, 1.55));
    closeAll();
    // Changing the size once more after the close would reach any listener left behind by the
    // viewer.
    fixture.preferences.setInteger(kTextSizePreferenceKey, 0);  // a closed viewer no longer listens
    QCoreApplication::processEvents();
}

// A photo that cannot be handed to another application says so in the open-failure alert: the
// viewer's "Open" on a file gone since it was shown, and the alert with no message at all.
TEST(FloatingImageViewerContentView, AFileThatCannotBeHandedOutIsToldInTheOpenFailureAlert)
{
    EditorFixture fixture;
    const coreapi::ImageRecord photo = fixture.photo("gone.jpg", 120, 80);
    FloatingImageViewerWindowController* viewer = openAndLoad(fixture, photo);
    // Removed only after loading has ended, so the viewer shows the picture and the failure comes
    // from Open alone.
    fs::remove(photo.filePath);
    // One answer for each alert: the first from the menu, the second from the direct call.
    AlertAnswerer answers({QStringLiteral("OK"), QStringLiteral("OK")});
    // The menu has to stay alive until the action has been triggered, because the action found in
    // it belongs to it.
    std::unique_ptr<QMenu> menu(viewer->contentView()->buildContextMenu(nullptr));
    QAction* open = nullptr;
    for (QAction* item : menu->actions())
        if (item->text() == QStringLiteral("Open"))
            open = item;
    ASSERT_TRUE(open);
    open->trigger();
    // Open finishes later through the event loop, so its alert is waited for; the direct call
    // below has been answered by the time it returns.
    ASSERT_TRUE(QTest::qWaitFor([&] { return answers.seen().size() == 1; }, 20000));
    presentOpenForEditingFailure(viewer->window(), QString());
    ASSERT_EQ(answers.seen().size(), 2u);
    const QStringList texts{QStringLiteral("The file “gone.jpg” could not be found."), QString()};
    for (size_t i = 0; i < answers.seen().size(); ++i) {
        const ovelmere::testing::SeenAlert& seen = answers.seen()[i];
        EXPECT_EQ(seen.title, QStringLiteral("Couldn’t open the photo for editing"));
        EXPECT_EQ(seen.informativeText, texts[int(i)]);
        EXPECT_EQ(seen.buttons, QStringList{QStringLiteral("OK")});
        EXPECT_EQ(seen.icon, QMessageBox::Warning);
    }
    closeAll();
}

// The companion application is offered first when the application says so for the photo.
TEST(FloatingImageViewerContentView, TheMenuOffersTheCompanionOnlyWhenItIsOfferedForThePhoto)
{
    EditorFixture fixture;
    const coreapi::ImageRecord photo = fixture.photo("n.jpg", 120, 80);
    // Both answers run against the same photo, so only the service's reply can change the menu.
    for (const bool offered : {false, true}) {
        SCOPED_TRACE(offered ? "offered" : "not offered");
        std::vector<std::string> opened;
        FloatingViewerServices services;
        services.offersCompanion = [offered](const coreapi::ImageRecord&) { return offered; };
        services.openInCompanion = [&opened](const coreapi::ImageRecord& record) { opened.push_back(record.filePath); };
        FloatingImageViewerWindowController* viewer = openAndLoad(fixture, photo, services);
        std::unique_ptr<QMenu> menu(viewer->contentView()->buildContextMenu(nullptr));
        ASSERT_FALSE(menu->actions().isEmpty());
        QAction* first = menu->actions().front();
        // One comparison covers both passes: the companion must come first when offered, and must
        // not come first otherwise.
        EXPECT_EQ(first->text() == QStringLiteral("Open in Vantelle"), offered);
        if (offered) {
            // Triggering calls the service directly, so the path can be compared without waiting.
            first->trigger();
            EXPECT_EQ(opened, std::vector<std::string>{photo.filePath});
        }
        closeAll();
    }
}
