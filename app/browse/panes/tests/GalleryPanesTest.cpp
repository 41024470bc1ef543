/*
 * Drives the gallery's panes as a user would, through clicks, collapsed panels and answered
 * alerts, and reads the outcome from widgets and drawn pixels. A typical test fills the catalogue,
 * builds a PhotosView inside GalleryPanes, opens a record through the detail flow and waits for
 * the decode before it looks. Work that ends later is met with QCoro::waitFor or waitUntil, and
 * alerts get their answers from an AlertAnswerer set up before the call that raises them.
 * SinglePhotoDownloadTracker::shared outlives a test, so what a test begins there it must finish.
 */
#include "app/browse/panes/GalleryPanes.h"
#include "app/browse/panes/VideoPlayerView.h"

#include <algorithm>
#include <functional>
#include <limits>

#include <QImage>
#include <QLabel>
#include <QMediaPlayer>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>
#include <QUrl>

#include "app/browse/dates/DateNavigationView.h"
#include "app/browse/panes/DetailImageRegion.h"
#include "app/browse/panes/DetailPanelView.h"
#include "app/browse/panes/ExifInfoView.h"
#include "app/browse/panes/SinglePhotoDownloadOverlay.h"
#include "app/browse/tests/BrowseCatalogueFixture.h"
#include "app/cloud/SinglePhotoDownload.h"
#include "app/cloud/testing/CloudPlaceholderFiles.h"
#include "app/gallery/commands/GalleryCloudOnlyFlows.h"
#include "app/gallery/panes/GalleryDetailDecoder.h"
#include "app/gallery/panes/GalleryPanelLayout.h"
#include "app/gallery/panes/GallerySidePanel.h"
#include "app/gallery/tab/PhotosView.h"
#include "app/infrastructure/widgets/TextScale.h"
#include "platform/video/testing/VideoFixtureWriter.h"

using namespace ovelmere;
using namespace ovelmere::testing;

namespace {

// Adds a video clip to the catalogue fixture. The record is made by hand with a fixed id and is
// not entered in the catalogue, so a test can show it but must not look it up there.
class GalleryPanesFixture : public BrowseCatalogueFixture {
protected:
    // A 64 × 48 clip of `frames` frames written into the fixture's folder, as the catalogue lists it.
    coreapi::ImageRecord videoClip(int frames)
    {
        const std::filesystem::path clip = m_folders.root() / "clip.mp4";
        ovelmere::testing::writeVideoFixture(clip, {.width = 64, .height = 48, .frames = frames});
        coreapi::ImageRecord record;
        record.id = 99;
        record.filePath = clip.string();
        record.fileName = "clip.mp4";
        record.pixelWidth = 64;
        record.pixelHeight = 48;
        return record;
    }
};

// The box of the dark badge pixels (the flag's disc, the rating's capsule) within `area` of a
// picture drawn on mid grey.
QRect darkBadgeBox(const QImage& shown, const QRect& area)
{
    // Starts empty and grows pixel by pixel to the smallest box around the matches. An area
    // without a dark pixel gives an empty box, which the caller must rule out before it compares
    // sizes.
    QRect box;
    for (int x = area.left(); x <= area.right(); ++x)
        for (int y = area.top(); y <= area.bottom(); ++y) {
            const QColor c = shown.pixelColor(x, y);
            // The brightest channel has to be below 80: the background at 128 fails this, and so
            // does a yellow star, whose red and green are high.
            if (std::max({c.red(), c.green(), c.blue()}) < 80)
                box |= QRect(x, y, 1, 1);
        }
    return box;
}

// Opens the record as the gallery does and waits until the panel's decode has ended.
void openInDetail(PhotosView& photos, GalleryPanes& panes, const coreapi::ImageRecord& record)
{
    QCoro::waitFor(GalleryCloudOnlyFlows::openInDetailPanel(&photos, record));
    const GalleryDetailDecoder* decoder = panes.findChild<GalleryDetailDecoder*>();
    // A failed ASSERT in this helper leaves the helper, not the test that called it; the caller's
    // own expectations still run.
    ASSERT_TRUE(decoder);
    // The flow can return while the picture is still being decoded, so the panel is looked at only
    // after decodingPath has emptied.
    ASSERT_TRUE(waitUntil([&] { return !decoder->decodingPath(); })) << record.filePath;
}

// Clicks the Detail column's toggle named `name` ("Hide Detail", "Show Detail") once it shows.
bool clickDetailToggle(PhotosView& photos, const QString& name)
{
    // The button is looked up again on every poll, since it may become visible only later. A
    // timeout gives false and clicks nothing, so the caller's ASSERT stops the test.
    QToolButton* found = nullptr;
    if (!waitUntil([&] {
            for (QToolButton* button : photos.detailPanel()->findChildren<QToolButton*>())
                if (button->accessibleName() == name && button->isVisible())
                    found = button;
            return found != nullptr;
        }))
        return false;
    found->click();
    return true;
}

}  // namespace

TEST_F(GalleryPanesFixture, TheDetailPanelShowsTheOpenedPhotoWithItsBadgesAndInformation)
{
    const std::vector<int64_t> ids = addPhotos({"2024:05:17 10:00:00"});
    // Flag, label and rating are written before the record is read, because the record handed to
    // the panel holds the values of that moment.
    QCoro::waitFor(coreapi::updateFlagForIds(ids, std::string("pick")));
    QCoro::waitFor(coreapi::updateColorLabelForIds(ids, std::string("green")));
    QCoro::waitFor(coreapi::updateRatingForIds(ids, 3));
    const coreapi::ImageRecord record = QCoro::waitFor(coreapi::getImagesForIds(ids)).front();

    auto* photos = new PhotosView(*m_preferences);
    GalleryPanes panes(*m_preferences, *photos, nullptr);
    std::vector<int64_t> viewed;
    // The hooks are taken out, changed in one place and put back, so the others stay as they were.
    PhotosViewHooks hooks = photos->hooks();
    hooks.openInViewer = [&](const coreapi::ImageRecord& opened) { viewed.push_back(opened.id); };
    photos->setHooks(std::move(hooks));
    panes.resize(1400, 800);
    panes.show();
    DetailPanelView* detail = panes.detailPanel();
    EXPECT_TRUE(photos->detailPanelCollapsed()) << "the panel starts collapsed";
    EXPECT_EQ(panes.accessibleName(), QStringLiteral("Photos"));
    EXPECT_EQ(detail->placeholderText(), QStringLiteral("Double-click a photo to view it"));
    EXPECT_EQ(detail->infoPlaceholderText(), QStringLiteral("No photo selected"));
    for (const QLabel* label : detail->findChildren<QLabel*>()) {
        if (label->text() == QStringLiteral("No photo selected")) {
            EXPECT_EQ(label->alignment(), Qt::AlignLeading | Qt::AlignTop) << "it starts the section's first line";
        }
    }

    openInDetail(*photos, panes, record);
    EXPECT_FALSE(photos->detailPanelCollapsed()) << "opening a photo opens the panel";
    EXPECT_FALSE(detail->imageRegion()->pictureRect().isEmpty()) << "the decoded preview is shown";
    EXPECT_EQ(detail->imageRegion()->badgeDescription(), QStringLiteral("Picked, green label, 3 stars"));
    EXPECT_EQ(detail->infoView()->rowValue("File", "Name"), QStringLiteral("IMG_00000.jpg"));
    EXPECT_EQ(detail->infoPlaceholderText(), QString());
    for (const QScrollArea* scroll : detail->findChildren<QScrollArea*>())
        if (scroll->accessibleName() == QStringLiteral("Photo information")) {
            EXPECT_EQ(scroll->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn) << "its indicator always shows";
        }
    EXPECT_EQ(detail->placeholderText(), QStringLiteral("No preview")) << "what shows when the picture cannot be had";
    // The double-click reaches the replaced hook with the record, and the hook notes the id in
    // place of opening a viewer.
    QTest::mouseDClick(detail->imageRegion(), Qt::LeftButton);
    EXPECT_EQ(viewed, std::vector<int64_t>{record.id}) << "a double-click on the picture opens the photo in a viewer";
    // Checks visibility as well as text, since a label hidden by the collapse can still be a child
    // of the panel.
    const auto titleShown = [&] {
        for (const QLabel* label : photos->detailPanel()->findChildren<QLabel*>())
            if (label->text() == QStringLiteral("Detail") && label->isVisible())
                return true;
        return false;
    };
    EXPECT_TRUE(titleShown()) << "the open panel's header names it";
    ASSERT_TRUE(clickDetailToggle(*photos, QStringLiteral("Hide Detail")));
    EXPECT_FALSE(titleShown()) << "collapsed, only the toggle stays";
    ASSERT_TRUE(clickDetailToggle(*photos, QStringLiteral("Show Detail")));
    QToolButton* exif = nullptr;
    for (QToolButton* button : detail->findChildren<QToolButton*>())
        if (button->accessibleName() == QStringLiteral("EXIF"))
            exif = button;
    ASSERT_TRUE(exif);
    EXPECT_EQ(exif->accessibleDescription(), QStringLiteral("Expanded"));
    EXPECT_EQ(exif->toolTip(), QStringLiteral("Activate to collapse EXIF information"));
    ExifInfoView* info = detail->infoView();
    // Both groups are set against their starting state, Capture open and File closed, so a reset
    // and a kept state cannot look alike.
    info->setGroupExpanded("Capture", false);
    info->setGroupExpanded("File", true);
    // Presenting the same record in an open panel is a refresh and must keep the user's groups;
    // closing and reopening the section, just below, does reset them.
    photos->presentInDetailPanel(record);
    EXPECT_TRUE(info->isGroupExpanded("File")) << "the open panel keeps its groups as the user left them";
    exif->click();
    EXPECT_FALSE(detail->isExifSectionExpanded());
    EXPECT_EQ(exif->accessibleDescription(), QStringLiteral("Collapsed"));
    EXPECT_EQ(exif->toolTip(), QStringLiteral("Activate to expand EXIF information"));
    exif->click();
    EXPECT_TRUE(detail->isExifSectionExpanded());
    EXPECT_TRUE(info->isGroupExpanded("Capture")) << "opened again, the groups start as in a new panel";
    EXPECT_FALSE(info->isGroupExpanded("File"));
    EXPECT_EQ(info->rowValue("File", "Name"), QStringLiteral("IMG_00000.jpg")) << "still showing the photo";
    // So do they where the information comes back after the panel showed none.
    const std::pair<const char*, std::function<void()>> returns[] = {
        {"the panel collapsed to its strip and reopened", [&] {
             // Inside a lambda a failed ASSERT ends the lambda alone; the group checks after
             // comeBack still run.
             ASSERT_TRUE(clickDetailToggle(*photos, QStringLiteral("Hide Detail")));
             ASSERT_TRUE(clickDetailToggle(*photos, QStringLiteral("Show Detail")));
         }},
        {"a record after \"No photo selected\"", [&] {
             photos->clearDetailPanel();
             EXPECT_EQ(detail->infoPlaceholderText(), QStringLiteral("No photo selected"));
             photos->presentInDetailPanel(record);
         }},
    };
    // Each way back starts from changed groups again; without that the second round would find the
    // defaults left by the first and prove nothing.
    for (const auto& [moment, comeBack] : returns) {
        SCOPED_TRACE(moment);
        info->setGroupExpanded("Capture", false);
        info->setGroupExpanded("File", true);
        comeBack();
        EXPECT_TRUE(info->isGroupExpanded("Capture"));
        EXPECT_FALSE(info->isGroupExpanded("File"));
    }
}

TEST_F(GalleryPanesFixture, TheDatesPanelHasOneTitle)
{
    auto* photos = new PhotosView(*m_preferences);  // the panes take it into their layout
    GalleryPanes panes(*m_preferences, *photos, nullptr);
    panes.resize(1400, 800);
    panes.show();
    photos->datesPanel()->setCollapsed(false);
    int titles = 0;
    // A bool adds as 0 or 1, so this counts the visible labels with that text.
    for (const QLabel* label : photos->findChildren<QLabel*>())
        titles += label->text() == QStringLiteral("Dates") && label->isVisible();
    EXPECT_EQ(titles, 1) << "the side panel's title, not the date view's own as well";
    // Its one collapse control is the calendar in a 22-point square, alone in the collapsed strip.
    GallerySidePanel& dates = *photos->datesPanel();
    // The lookup takes the name as an argument because the control's name changes with its state,
    // from Hide Dates to Show Dates.
    const auto datesToggle = [&](const QString& name) -> QToolButton* {
        for (QToolButton* button : dates.findChildren<QToolButton*>())
            if (button->accessibleName() == name && button->isVisible())
                return button;
        return nullptr;
    };
    ASSERT_TRUE(waitUntil([&] { return datesToggle(QStringLiteral("Hide Dates")) != nullptr; }));
    QToolButton* calendar = datesToggle(QStringLiteral("Hide Dates"));
    EXPECT_EQ(calendar->size(), QSize(22, 22));
    // The face is an icon or, without one, a calendar character, so the test accepts either.
    EXPECT_TRUE(!calendar->icon().isNull() || calendar->text() == QStringLiteral("\u25A6")) << calendar->text().toStdString();
    dates.setCollapsed(true);
    QCoreApplication::processEvents();
    // Comparing pointers shows that one button serves both states, rather than a second one taking
    // its place in the strip.
    ASSERT_EQ(datesToggle(QStringLiteral("Show Dates")), calendar);
    EXPECT_TRUE(!calendar->icon().isNull() || calendar->text() == QStringLiteral("\u25A6")) << "the same face";
    const QImage strip = dates.grab().toImage();
    int light = 0;
    // The scan starts 4 pixels below the button and takes greys above 180 as writing. One light
    // pixel in the rest of the strip is enough to fail.
    for (int y = calendar->geometry().bottom() + 4; y < strip.height(); ++y)
        for (int x = 0; x < strip.width(); ++x)
            light += qGray(strip.pixel(x, y)) > 180 ? 1 : 0;
    EXPECT_EQ(light, 0) << "no title down the strip";
    dates.setCollapsed(false);

    // So has the detail panel: "Detail", with one toggle that hides and shows it.
    photos->detailPanel()->setCollapsed(false);
    // Counts the visible widgets among those that match. Both arguments are generic, so one helper
    // serves tool buttons and labels.
    const auto shown = [&](const auto& widgets, const auto& matches) {
        return std::count_if(widgets.begin(), widgets.end(), [&](const auto* w) { return matches(w) && w->isVisible(); });
    };
    const auto toggles = [&] {
        return shown(photos->findChildren<QToolButton*>(), [](const QToolButton* button) {
            return button->accessibleName() == QStringLiteral("Hide Detail");
        });
    };
    // The wait asks for at least one and the next line for exactly one, so a duplicate fails as a
    // count of 2 and not as a timeout.
    EXPECT_TRUE(waitUntil([&] { return toggles() >= 1; })) << "the toggle moved into the title row is shown";
    EXPECT_EQ(toggles(), 1);
    EXPECT_EQ(shown(photos->findChildren<QLabel*>(),
                    [](const QLabel* label) { return label->text() == QStringLiteral("Detail"); }),
              1);
    // Hidden in the strip and shown again, the panel's photo information starts its groups afresh.
    ExifInfoView* info = panes.detailPanel()->infoView();
    info->setGroupExpanded("File", true);
    photos->detailPanel()->setCollapsed(true);
    photos->detailPanel()->setCollapsed(false);
    EXPECT_FALSE(info->isGroupExpanded("File"));

    // The open panel's content takes the whole height under the title, not half of it.
    QCoreApplication::processEvents();
    // Four fifths of the panel's height is the bar: in a panel 780 tall the content must have more
    // than 624. The events processed just before let the layout run.
    const int content = photos->datesPanel()->content()->height();
    EXPECT_GT(content, photos->datesPanel()->height() * 8 / 10) << content << " of " << photos->datesPanel()->height();
}

TEST_F(GalleryPanesFixture, TheDateSelectionIsAnnouncedAsAScope)
{
    addPhotos({"2024:05:17 10:00:00", "2023:01:02 07:00:00"});
    auto* photos = new PhotosView(*m_preferences);
    GalleryPanes panes(*m_preferences, *photos, nullptr);
    // The starting value is no real scope, so a signal that did not arrive cannot pass for an
    // empty one.
    std::vector<std::string> scope{"unset"};
    QObject::connect(&panes, &GalleryPanes::dateScopeChanged, [&](const std::vector<std::string>& tags) { scope = tags; });
    QCoro::waitFor(panes.dateTree()->loadDates());
    panes.dateTree()->select("2024:", Qt::NoModifier);
    // Control adds to the selection. 2024 was picked first, yet the scope lists 2023 before it, so
    // the order of the clicks does not decide the order of the tags.
    panes.dateTree()->select("2023:", Qt::ControlModifier);
    EXPECT_EQ(scope, (std::vector<std::string>{"2023:", "2024:"}));
    panes.dateTree()->select("", Qt::NoModifier);
    EXPECT_TRUE(scope.empty());
    // The extension counts whatever its case: MOV in capitals is a video, while heic is not.
    EXPECT_TRUE(GalleryPanes::isVideoPath("/a/clip.MOV"));
    EXPECT_FALSE(GalleryPanes::isVideoPath("/a/photo.heic"));
}

TEST_F(GalleryPanesFixture, AVideoShowsItsPosterAndPlaysInline)
{
    const coreapi::ImageRecord record = videoClip(24);

    auto* photos = new PhotosView(*m_preferences);
    GalleryPanes panes(*m_preferences, *photos, nullptr);
    panes.resize(1400, 800);
    panes.show();
    openInDetail(*photos, panes, record);
    DetailPanelView* detail = panes.detailPanel();
    EXPECT_FALSE(detail->imageRegion()->pictureRect().isEmpty()) << "the poster frame";
    EXPECT_EQ(detail->infoView()->groupTitles().at(2), QStringLiteral("Video"));
    // The play button over the picture, not the player's own controls.
    QPushButton* play = nullptr;
    for (QPushButton* button : detail->findChildren<QPushButton*>())
        if (button->accessibleName() == QStringLiteral("Play video"))
            play = button;
    ASSERT_NE(play, nullptr);
    EXPECT_TRUE(play->isVisible());
    // Rounding to whole pixels can put the two centres a little apart, hence the allowance of 2
    // pixels, horizontal and vertical distance added together.
    const QPoint middle = detail->imageRegion()->pictureRect().center().toPoint();
    EXPECT_LE((play->geometry().center() - middle).manhattanLength(), 2) << "it stands on the middle of the picture";
    // Without a decoded preview only "No preview" shows.
    detail->setDecodedImage(QImage());
    EXPECT_EQ(detail->placeholderText(), QStringLiteral("No preview"));
    EXPECT_FALSE(play->isVisible()) << "no play button without a picture";
    openInDetail(*photos, panes, record);
    ASSERT_TRUE(play->isVisible()) << "the poster decoded again";
    play->click();
    // The click may return before a player exists, so the test waits for one before it looks at
    // the source.
    ASSERT_TRUE(waitUntil([&] { return detail->player() != nullptr; }));
    EXPECT_EQ(detail->player()->source(), QUrl::fromLocalFile(QString::fromStdString(record.filePath)));
    EXPECT_FALSE(play->isVisible()) << "the player takes the picture's place";
    auto* shown = detail->findChild<VideoPlayerView*>();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->player(), detail->player()) << "shown with its inline controls";

    // An online-only clip is not read to play it: the user is asked, and declines the download.
    const std::filesystem::path online = m_folders.root() / "online.mp4";
    // A copy is marked as online-only, so the first clip stays readable and its player can be seen
    // to go when the other record opens.
    std::filesystem::copy_file(record.filePath, online);
    ASSERT_TRUE(markCloudPlaceholder(online));
    coreapi::ImageRecord elsewhere = record;
    elsewhere.id = 100;
    elsewhere.filePath = online.string();
    elsewhere.fileName = "online.mp4";
    // Latches on the first download announced, so one that came and went between the checks would
    // still be noticed.
    bool downloaded = false;
    QObject::connect(photos, &PhotosView::detailPanelMaterializeDownloadChanged, &panes,
                     [&](const std::shared_ptr<SinglePhotoDownload>& download) { downloaded |= download != nullptr; });
    {
        // Declines in the alert. The record still becomes the one shown, as the path below proves,
        // but no download starts for it.
        AlertAnswerer answerer({QStringLiteral("Cancel")});
        openInDetail(*photos, panes, elsewhere);
        ASSERT_EQ(answerer.seen().size(), 1u);
        EXPECT_EQ(answerer.seen()[0].title, QStringLiteral("Download this photo to view it?"));
    }
    EXPECT_EQ(photos->detailPanelFilePath(), elsewhere.filePath);
    EXPECT_EQ(detail->player(), nullptr) << "another video drops the player";
    EXPECT_EQ(shown->player(), nullptr);
    // Asking for playback directly, past the play button, must end without a player too.
    QCoro::waitFor(detail->playVideo());
    EXPECT_EQ(detail->player(), nullptr);
    EXPECT_FALSE(downloaded);
}

// Collapsing the gallery's Detail panel stops a video playing in it: the player is paused and let
// go, and the reopened panel offers the play button again.
TEST_F(GalleryPanesFixture, CollapsingTheDetailPanelPausesAndDropsItsPlayer)
{
    // Ten times as many frames as in the test above, so the clip is still running when the panel
    // is collapsed.
    const coreapi::ImageRecord record = videoClip(240);
    auto* photos = new PhotosView(*m_preferences);
    GalleryPanes panes(*m_preferences, *photos, nullptr);
    panes.resize(1400, 800);
    panes.show();
    DetailPanelView* detail = panes.detailPanel();
    photos->presentInDetailPanel(record);
    // The hook starts the decode directly, without the opening flow. The poster has to arrive
    // first, since the play button checked further down needs a picture to stand on.
    photos->hooks().decodeDetailPanelImage(record, false);
    ASSERT_TRUE(waitUntil([&] { return !detail->imageRegion()->pictureRect().isEmpty(); })) << "the poster";
    QCoro::waitFor(detail->playVideo());
    // A QPointer turns null with its object, so the test can watch the player go after the panel
    // has dropped it.
    QPointer<QMediaPlayer> player = detail->player();
    ASSERT_TRUE(player);
    ASSERT_EQ(player->playbackState(), QMediaPlayer::PlayingState);
    QPushButton* play = nullptr;
    for (QPushButton* button : detail->findChildren<QPushButton*>())
        if (button->accessibleName() == QStringLiteral("Play video"))
            play = button;
    ASSERT_TRUE(play);

    // The side panel's own toggle, as the user collapses the panel.
    const auto toggle = [&](const QString& name) {
        QToolButton* found = nullptr;
        if (!waitUntil([&] {
                for (QToolButton* button : photos->detailPanel()->findChildren<QToolButton*>())
                    if (button->accessibleName() == name && button->isVisible())
                        found = button;
                return found != nullptr;
            }))
            return false;
        found->click();
        return true;
    };
    ASSERT_TRUE(toggle(QStringLiteral("Hide Detail")));
    ASSERT_TRUE(photos->detailPanelCollapsed());
    EXPECT_EQ(detail->player(), nullptr);
    EXPECT_EQ(detail->findChild<VideoPlayerView*>()->player(), nullptr);
    // Two states are right here: the player is gone already, or it awaits deletion and no longer
    // plays. One left playing until its deletion would go on behind a closed panel.
    EXPECT_TRUE(!player || player->playbackState() != QMediaPlayer::PlayingState) << "it stops playing at once";
    // deleteLater waits for an event loop that the test does not return to, so the deletion is
    // delivered by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(player.isNull()) << "and is let go";

    ASSERT_TRUE(toggle(QStringLiteral("Show Detail")));
    ASSERT_FALSE(photos->detailPanelCollapsed());
    EXPECT_EQ(detail->player(), nullptr) << "nothing plays until asked";
    EXPECT_TRUE(play->isVisible());
    QCoro::waitFor(detail->playVideo());
    ASSERT_TRUE(detail->player());
    EXPECT_EQ(detail->player()->playbackState(), QMediaPlayer::PlayingState) << "played again from the button";

    // A play asked for once the panel is collapsed (its file check ending after the collapse)
    // starts nothing.
    ASSERT_TRUE(toggle(QStringLiteral("Hide Detail")));
    ASSERT_EQ(detail->player(), nullptr);
    QCoro::waitFor(detail->playVideo());
    EXPECT_EQ(detail->player(), nullptr);
}

// Viewing an online-only photo the user agreed to download shows the download's pill over the
// panel's picture, with a Cancel that stops it; the pill leaves with the download.
TEST_F(GalleryPanesFixture, TheDetailPanelShowsTheDownloadOfAnOnlineOnlyOriginalWithCancel)
{
    const std::vector<int64_t> ids = addPhotos({"2024:05:17 10:00:00"});
    coreapi::ImageRecord record = QCoro::waitFor(coreapi::getImagesForIds(ids)).front();
    // Cutting the file to nothing and then lengthening it leaves 5,000,000 bytes without content:
    // the file has its length but, where the file system supports holes, no blocks behind it.
    std::filesystem::resize_file(record.filePath, 0);
    std::filesystem::resize_file(record.filePath, 5'000'000);  // its bytes are elsewhere now
    ASSERT_TRUE(ovelmere::testing::markCloudPlaceholder(record.filePath));
    // The record was read while the file still had its first size, so the new one is set by hand
    // to agree with the disk.
    record.fileSize = 5'000'000;
    auto* photos = new PhotosView(*m_preferences);
    GalleryPanes panes(*m_preferences, *photos, nullptr);
    panes.resize(1400, 800);
    panes.show();
    DetailPanelView* detail = panes.detailPanel();
    QString shown;
    bool overlayShown = false;
    // Connected as queued, so the lambda runs after the receivers called directly have brought the
    // overlay up to date; run at once, it could read the label too early. It needs an event loop
    // for that, which the waitFor below provides.
    QObject::connect(photos, &PhotosView::detailPanelMaterializeDownloadChanged, detail,
                     [&](const std::shared_ptr<SinglePhotoDownload>& download) {
                         // The signal also reports the end of a download, with null; that must not
                         // overwrite what was noted while it ran.
                         if (!download)
                             return;
                         shown = detail->downloadOverlay()->labelText();
                         overlayShown = detail->downloadOverlay()->isVisible();
                         // The user stops it from the pill.
                         QMetaObject::invokeMethod(detail->downloadOverlay()->cancelButton(), &QPushButton::click,
                                                   Qt::QueuedConnection);
                     },
                     Qt::QueuedConnection);
    AlertAnswerer answerer({QStringLiteral("Download")});
    // Returns when the whole flow is over, which the cancel brings about. The pill's state was
    // noted on the way because it is gone by now.
    QCoro::waitFor(GalleryCloudOnlyFlows::openInDetailPanel(photos, record));
    ASSERT_EQ(answerer.seen().size(), 1u);
    EXPECT_EQ(answerer.seen()[0].title, QStringLiteral("Download this photo to view it?"));
    EXPECT_TRUE(overlayShown);
    EXPECT_TRUE(shown.startsWith(QStringLiteral("Downloading "))) << shown.toStdString();
    // The overlay serves for loading as well, so being visible is no error by itself: it must not
    // be visible with a download's text.
    EXPECT_FALSE(detail->downloadOverlay()->isVisible() &&
                 detail->downloadOverlay()->labelText().startsWith(QStringLiteral("Downloading")))
        << "the pill left with the download";

    // A download stands in the picture's place: a picture held meanwhile is drawn, with its
    // badges, only once the download is gone. Around the pill the region looks as without a picture.
    coreapi::ImageRecord flagged = record;
    flagged.flag = "pick";
    detail->setItem(flagged, false, std::nullopt);
    detail->setImageRegionHeight(300);  // the same size with a picture as without
    DetailImageRegion* region = detail->imageRegion();
    // On a screen with a pixel ratio of 2 the grab is twice as large; scaled to the widget's size,
    // its pixels can be addressed with widget coordinates.
    const auto drawn = [&] { return region->grab().toImage().scaled(region->size()); };
    detail->setDownload(std::make_shared<SinglePhotoDownload>(record.filePath, 5'000'000, false));
    // The first grab, taken with no image held, is the measure for the second, taken with a red
    // one.
    detail->setDecodedImage(QImage());
    const QImage withoutPicture = drawn();
    QImage red(400, 300, QImage::Format_RGB32);
    red.fill(Qt::red);
    detail->setDecodedImage(red);
    const QImage withPicture = drawn();
    // The pill's own area is left out of the comparison, since its estimated bar may move between
    // the two grabs.
    const QRect pill = detail->downloadOverlay()->geometry();
    int differing = 0;
    for (int x = 0; x < region->width(); ++x)
        for (int y = 0; y < region->height(); ++y)
            if (!pill.contains(x, y) && withPicture.pixel(x, y) != withoutPicture.pixel(x, y))
                ++differing;
    EXPECT_EQ(differing, 0) << "neither the picture nor its flag under the pill";
    detail->setDownload(nullptr);
    const QRectF picture = region->pictureRect();
    ASSERT_FALSE(picture.isEmpty());
    // Half-way down the left edge, 4 pixels in, the red is clear of the flag at the upper left.
    // Wide limits leave room for what scaling does to the colour.
    const QColor colour = drawn().pixelColor(picture.toRect().topLeft() + QPoint(4, int(picture.height()) / 2));
    EXPECT_TRUE(colour.red() > 200 && colour.green() < 60 && colour.blue() < 60) << "the picture once it is gone";
}

// The pill and its Cancel belong to the photo shown: a download of another photo neither shows
// nor stops from the panel, and shows again with its photo. A listed download of the shown photo
// (a rotation's) stands in when the panel has none of its own; a path no longer downloading shows none.
TEST_F(GalleryPanesFixture, TheDetailPanelShowsAndCancelsOnlyTheDownloadOfThePhotoItShows)
{
    const std::vector<int64_t> ids = addPhotos({"2024:05:17 10:00:00", "2024:05:18 10:00:00"});
    const std::vector<coreapi::ImageRecord> records = QCoro::waitFor(coreapi::getImagesForIds(ids));
    ASSERT_EQ(records.size(), 2u);
    const coreapi::ImageRecord& a = records[0];
    const coreapi::ImageRecord& b = records[1];
    auto* photos = new PhotosView(*m_preferences);
    GalleryPanes panes(*m_preferences, *photos, nullptr);
    panes.resize(1400, 800);
    panes.show();
    DetailPanelView* detail = panes.detailPanel();
    SinglePhotoDownloadTracker& tracker = SinglePhotoDownloadTracker::shared();
    // This download is handed to the panel and not begun in the tracker, while listed comes from
    // the tracker; the steps tell the two sources apart.
    const auto own = std::make_shared<SinglePhotoDownload>(a.filePath, 5'000'000, false);
    std::shared_ptr<SinglePhotoDownload> listed;

    struct Step {
        const char* moment;
        std::function<void()> change;
        // A pointer to the shared_ptr, not a copy: listed is still empty when the table is built
        // and gets its download when its step runs.
        const std::shared_ptr<SinglePhotoDownload>* shown;  // none: no pill
    };
    // Each step builds on the state left by the one before, so their order matters. When A comes
    // back in the fourth step, its download shows again without being handed over a second time.
    const Step steps[] = {
        {"A downloading in the panel", [&] {
             photos->presentInDetailPanel(a);
             photos->setMaterializing(a.filePath, true);
             photos->showDetailPanelDownload(own);
         }, &own},
        {"local B shown meanwhile", [&] { photos->presentInDetailPanel(b); }, nullptr},
        {"B's rotation downloads it", [&] {
             listed = tracker.begin(b.filePath, 2'000'000, false);
             // Beginning the download puts it in the tracker; marking the path as materializing is
             // the other half. The last step shows for A that no pill appears once the mark is
             // taken away.
             photos->setMaterializing(b.filePath, true);
         }, &listed},
        {"A shown again", [&] { photos->presentInDetailPanel(a); }, &own},
        {"A no longer downloading", [&] { photos->setMaterializing(a.filePath, false); }, nullptr},
    };
    const auto clickCancel = [&] { detail->downloadOverlay()->cancelButton()->click(); };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.moment);
        step.change();
        // Read after the change, since the step itself may have filled the pointer's target.
        const std::shared_ptr<SinglePhotoDownload> expected = step.shown ? *step.shown : nullptr;
        EXPECT_EQ(photos->detailPanelMaterializeDownload(), expected);
        // A visible overlay with the loading text is no download, so visibility and wording count
        // together.
        const bool pill = detail->downloadOverlay()->isVisible()
                          && detail->downloadOverlay()->labelText().startsWith(QStringLiteral("Downloading"));
        EXPECT_EQ(pill, expected != nullptr);
        if (expected) {
            EXPECT_EQ(detail->downloadOverlay()->labelText(), singlePhotoDownloadPillLabel(*expected));
        }
        // Holds in the second step alone: B is shown without a download while A's is still under
        // way. The button is clicked from code, hidden or not, and the click must not reach A's.
        if (step.shown == nullptr && photos->detailPanelFilePath() == b.filePath) {
            clickCancel();
            EXPECT_FALSE(own->isCancelRequested()) << "another photo's download is not stopped from here";
        }
        if (step.shown == &listed) {
            clickCancel();
            EXPECT_TRUE(listed->isCancelRequested());
            EXPECT_FALSE(own->isCancelRequested());
        }
    }
    clickCancel();
    EXPECT_FALSE(own->isCancelRequested()) << "a path no longer downloading has nothing to stop";
    // With the mark back, the same click reaches the download kept for A. The mark thus decides
    // whether Cancel has a target, and clearing it did not throw the download away.
    photos->setMaterializing(a.filePath, true);
    clickCancel();
    EXPECT_TRUE(own->isCancelRequested());
    // The tracker is shared by the tests in this process: a download left listed would fail the
    // sparse-file test below, which expects an empty list.
    tracker.finish(listed);
}

// A sparse file on this disk, without a provider's mark, is no cloud photo: opening it says what
// it is, with OK only, and downloads nothing.
TEST_F(GalleryPanesFixture, TheDetailPanelSaysASparseOriginalIsOneWithoutOfferingADownload)
{
    const std::vector<int64_t> ids = addPhotos({"2024:05:18 10:00:00"});
    coreapi::ImageRecord record = QCoro::waitFor(coreapi::getImagesForIds(ids)).front();
    std::filesystem::resize_file(record.filePath, 0);
    std::filesystem::resize_file(record.filePath, 5'000'000);
    // Without a value here the file does not count as a local one lacking its blocks, so the case
    // under test cannot be set up on this disk.
    if (!unallocatedLocalFileSize(record.filePath))
        GTEST_SKIP() << "the photos folder is not on a local disk";
    record.fileSize = 5'000'000;
    auto* photos = new PhotosView(*m_preferences);
    GalleryPanes panes(*m_preferences, *photos, nullptr);
    panes.resize(1400, 800);
    panes.show();
    // OK is the one answer prepared, and the button list checked below shows that no Download
    // stood beside it.
    AlertAnswerer answerer({QStringLiteral("OK")});
    QCoro::waitFor(GalleryCloudOnlyFlows::openInDetailPanel(photos, record));
    ASSERT_EQ(answerer.seen().size(), 1u);
    EXPECT_EQ(answerer.seen()[0].title, QStringLiteral("This photo can\u2019t be opened"));
    // The path appears as the record has it and the length as plain digits, not rounded to
    // megabytes.
    EXPECT_EQ(answerer.seen()[0].informativeText.toStdString(),
              "Could not read \"" + record.filePath +
                  "\": it is 5000000 bytes long but has no blocks allocated on this disk (a sparse file).");
    EXPECT_EQ(answerer.seen()[0].buttons, QStringList{QStringLiteral("OK")});
    EXPECT_TRUE(SinglePhotoDownloadTracker::shared().downloads().empty());
}

// While the panel decodes, its pill counts the file's bytes only when the size is one a signed
// 64-bit count holds, less one.
TEST_F(GalleryPanesFixture, TheLoadingPillNamesOnlyASizeItCanCount)
{
    DetailPanelView panel(nullptr);
    panel.resize(400, 700);
    panel.show();
    // That is 9223372036854775806. One more is the largest signed value and already goes
    // uncounted, as does 0.
    const uint64_t largest = uint64_t(std::numeric_limits<int64_t>::max()) - 1;
    struct Case {
        uint64_t size;
        bool counted;
    };
    for (const Case& c : {Case{0, false}, Case{5'000'000, true}, Case{largest, true}, Case{largest + 1, false},
                          Case{std::numeric_limits<uint64_t>::max(), false}}) {
        coreapi::ImageRecord record;
        // Keeps the id small and positive: 5,000,000 gives 1 and the largest counted size gives
        // 807. A direct cast of the topmost unsigned value would give −1.
        record.id = static_cast<int64_t>(c.size % 1000) + 1;
        record.filePath = "/p/a.jpg";
        record.fileName = "a.jpg";
        record.fileSize = c.size;
        panel.setItem(record, false, std::nullopt);
        panel.setDecoding(true);
        // A counted size shows as a wording other than the plain one, so the check does not depend
        // on how the bytes are written out.
        EXPECT_EQ(panel.downloadOverlay()->labelText() != QStringLiteral("Loading original\u2026"), c.counted) << c.size;
        panel.setDecoding(false);
    }
}

// The marks lie on the visible picture: the label's border and its rounded swatch at the upper
// right, yellow stars on a dark capsule at the lower left.
TEST_F(GalleryPanesFixture, ThePicturesMarksAreDrawnOnThePictureInTheirColours)
{
    QImage grey(400, 300, QImage::Format_RGB32);
    grey.fill(QColor(128, 128, 128));
    DetailImageRegion region;
    region.resize(400, 300);
    region.setImage(grey);
    region.setBadges(std::string("pick"), std::string("green"), uint8_t(3));
    const QImage shown = region.grab().toImage().scaled(400, 300);
    const QRectF picture = region.pictureRect();
    // Loose limits for green, as smoothed edges and scaling blend it a little; the picture's mid
    // grey fails on green and on red alike.
    const auto isGreen = [](QColor c) { return c.green() > 150 && c.red() < 120 && c.blue() < 150; };
    // One pixel inside the left edge at mid-height lies on the border, away from the badges in the
    // corners.
    EXPECT_TRUE(isGreen(shown.pixelColor(int(picture.left()) + 1, int(picture.center().y())))) << "the border";
    // Counting back from the picture's right edge, 8 is the gap, 16 the swatch's side and 2 the
    // way in from its corner: with the edge at 392 the column is 392 − 8 − 16 + 2 = 370.
    EXPECT_TRUE(isGreen(shown.pixelColor(int(picture.right()) - 8 - 16 + 2, int(picture.top()) + 8 + 2)))
        << "the swatch is a rounded square, filled near its corner";
    bool yellow = false;
    // One yellow pixel within an area 72 wide and 32 high will do, so the test does not hang on
    // where a star's outline falls. White fails on blue, the grey on red.
    for (int x = int(picture.left()) + 8; x < int(picture.left()) + 80; ++x)
        for (int y = int(picture.bottom()) - 40; y < int(picture.bottom()) - 8; ++y) {
            const QColor c = shown.pixelColor(x, y);
            yellow = yellow || (c.red() > 200 && c.green() > 170 && c.blue() < 90);
        }
    EXPECT_TRUE(yellow) << "the stars are yellow";
}

// A photo catalogued without its size is landscape by its decoded picture: the panel takes the
// landscape width once the picture is there.
TEST_F(GalleryPanesFixture, TheDecodedPictureDecidesTheDetailPanelsLandscapeWidth)
{
    const std::vector<int64_t> ids = addPhotos({"2024:05:17 10:00:00"});  // 24 × 16, no stored size
    const coreapi::ImageRecord record = QCoro::waitFor(coreapi::getImagesForIds(ids)).front();
    // With a stored width the panel could tell the shape before a decode, and the test would pass
    // without proving its point.
    ASSERT_FALSE(record.pixelWidth && *record.pixelWidth > 0);
    auto* photos = new PhotosView(*m_preferences);
    GalleryPanes panes(*m_preferences, *photos, nullptr);
    panes.resize(1400, 800);
    panes.show();
    QCoro::waitFor(GalleryCloudOnlyFlows::openInDetailPanel(photos, record));
    // The flow may return before the picture is there, and until then the shape of such a photo is
    // not known.
    ASSERT_TRUE(waitUntil([&] { return !panes.detailPanel()->imageRegion()->pictureRect().isEmpty(); }));
    // 24 × 16 is wider than tall, so the decoded picture alone is enough to make the panel
    // landscape.
    EXPECT_TRUE(photos->panelLayout()->detailPanelIsLandscape());
    EXPECT_EQ(photos->panelLayout()->openDetailWidth(), GalleryPanelLayout::detailPanelLandscapeWidth);
}

// Every text follows the user's text size, the picture's badges too: the flag's disc and the
// rating's capsule grow with their symbols.
TEST_F(GalleryPanesFixture, TheDetailPanelFollowsTheTextSize)
{
    // The size is set before the views are built, so the first two checks cover the scale taken at
    // the start and the later change covers the update of a living panel.
    m_preferences->setInteger(kTextSizePreferenceKey, 0);
    auto* photos = new PhotosView(*m_preferences);
    GalleryPanes panes(*m_preferences, *photos, nullptr);
    panes.resize(1400, 800);
    panes.show();
    DetailPanelView* detail = panes.detailPanel();
    EXPECT_DOUBLE_EQ(detail->textScale(), textScaleForPreference(0));
    EXPECT_DOUBLE_EQ(detail->infoView()->textScale(), textScaleForPreference(0));
    ASSERT_TRUE(clickDetailToggle(*photos, QStringLiteral("Show Detail")));
    DetailImageRegion* region = detail->imageRegion();
    QImage grey(400, 300, QImage::Format_RGB32);
    grey.fill(QColor(128, 128, 128));
    // The picture goes straight into the region, so no file has to be decoded. The badges below
    // leave out the colour label, which keeps its border and swatch out of the measurement, and
    // five stars make the capsule wide enough for its growth to show.
    region->setImage(grey);
    region->setBadges(std::string("pick"), std::nullopt, uint8_t(5));
    // The column lays itself out after the click: measure once the picture has its room.
    ASSERT_TRUE(waitUntil([&] { return region->pictureRect().width() >= 100; }));
    // The flag in the picture's upper left quarter, the rating in its lower half.
    const auto badges = [&] {
        const QImage shown = region->grab().toImage().scaled(region->size());
        const QRect picture = region->pictureRect().toRect();
        // Half the size in both directions from the top left corner, so the flag is measured
        // without the capsule; the lower half does the same for the stars.
        const QRect upperLeft(picture.topLeft(), picture.size() / 2);
        const QRect lower(picture.left(), picture.center().y(), picture.width(), picture.height() / 2);
        return std::pair(darkBadgeBox(shown, upperLeft), darkBadgeBox(shown, lower));
    };
    const auto [smallFlag, smallRating] = badges();
    // Empty boxes would make the growth checks below meaningless, so they are ruled out first.
    ASSERT_FALSE(smallFlag.isEmpty());
    ASSERT_FALSE(smallRating.isEmpty());

    m_preferences->setInteger(kTextSizePreferenceKey, 3);
    // The panel takes the new size from the preference some time after it is set, so the second
    // measurement waits until the scale has arrived.
    ASSERT_TRUE(waitUntil([&] { return detail->textScale() == textScaleForPreference(3); }));
    EXPECT_DOUBLE_EQ(detail->infoView()->textScale(), textScaleForPreference(3));
    const auto [largeFlag, largeRating] = badges();
    // The margins ask for more than a rounding difference: 3 pixels in height for both badges, and
    // 10 in width for the capsule, which is 2 for each of the five stars.
    EXPECT_GE(largeFlag.height(), smallFlag.height() + 3) << "the flag's disc";
    EXPECT_GE(largeRating.height(), smallRating.height() + 3) << "the rating's capsule";
    EXPECT_GE(largeRating.width(), smallRating.width() + 10) << "five wider stars";
}
