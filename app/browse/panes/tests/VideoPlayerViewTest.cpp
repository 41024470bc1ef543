#include "app/browse/panes/VideoPlayerView.h"

#include <QMediaPlayer>
#include <QPushButton>
#include <QSlider>
#include <QVideoWidget>
#include <gtest/gtest.h>

#include "app/infrastructure/testing/ModalAlerts.h"

using namespace ovelmere;

// The same player handed over again stays as it is; another player takes the picture over and the
// first one lets it go. The inline controls say what they do.
TEST(VideoPlayerView, ReplacesItsPlayerOnlyForAnotherPlayerObject)
{
    ovelmere::testing::ensureApplication();
    VideoPlayerView view;
    QMediaPlayer first;
    QMediaPlayer second;
    view.setPlayer(&first);
    EXPECT_EQ(first.videoOutput(), view.videoWidget());
    // Another output set meanwhile would be taken back by a second hand-over; the same player is left alone.
    first.setVideoOutput(nullptr);
    view.setPlayer(&first);
    EXPECT_EQ(first.videoOutput(), nullptr) << "the same player object is not set again";

    first.setVideoOutput(view.videoWidget());
    view.setPlayer(&second);
    EXPECT_EQ(view.player(), &second);
    EXPECT_EQ(second.videoOutput(), view.videoWidget());
    EXPECT_EQ(first.videoOutput(), nullptr);

    auto* playPause = view.findChild<QPushButton*>(QStringLiteral("videoPlayPause"));
    auto* fullScreen = view.findChild<QPushButton*>(QStringLiteral("videoFullScreen"));
    auto* position = view.findChild<QSlider*>(QStringLiteral("videoPosition"));
    ASSERT_TRUE(playPause && fullScreen && position);
    EXPECT_EQ(playPause->accessibleName(), "Play");
    EXPECT_EQ(fullScreen->accessibleName(), "Enter Full Screen");
    EXPECT_EQ(position->accessibleName(), "Playback position");
    view.setPlayer(nullptr);
    EXPECT_FALSE(playPause->isEnabled()) << "without a player there is nothing to play";
    EXPECT_EQ(second.videoOutput(), nullptr);
}
