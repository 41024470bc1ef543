/*
 * Lays a video surface over one row of controls and keeps that row in step with a player owned
 * elsewhere. The click and drag handlers pass orders to the player or the video widget and leave
 * the controls alone. The signals that answer, for the player's state, duration and position and
 * for full screen, lead to refreshControls, which reads the current state afresh. setPlayer moves
 * the video output and the signal connections from the old player to the new one and then
 * refreshes.
 */
#include "app/browse/panes/VideoPlayerView.h"

#include <algorithm>
#include <climits>

#include <QHBoxLayout>
#include <QIcon>
#include <QMediaPlayer>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QVBoxLayout>
#include <QVideoWidget>

namespace ovelmere {

VideoPlayerView::VideoPlayerView(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("videoPlayerView"));
    setAccessibleName(QStringLiteral("Video player"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_video = new QVideoWidget(this);
    m_video->setAccessibleName(QStringLiteral("Video"));
    column->addWidget(m_video, 1);

    auto* controls = new QHBoxLayout;
    controls->setContentsMargins(6, 4, 6, 4);
    m_playPause = new QPushButton(this);
    m_playPause->setObjectName(QStringLiteral("videoPlayPause"));
    m_playPause->setFlat(true);
    m_position = new QSlider(Qt::Horizontal, this);
    m_position->setObjectName(QStringLiteral("videoPosition"));
    m_position->setAccessibleName(QStringLiteral("Playback position"));
    m_fullScreen = new QPushButton(this);
    m_fullScreen->setObjectName(QStringLiteral("videoFullScreen"));
    m_fullScreen->setFlat(true);
    controls->addWidget(m_playPause);
    controls->addWidget(m_position, 1);
    controls->addWidget(m_fullScreen);
    column->addLayout(controls);

    connect(m_playPause, &QPushButton::clicked, this, [this] {
        if (!m_player)
            return;
        if (m_player->playbackState() == QMediaPlayer::PlayingState)
            m_player->pause();
        else
            m_player->play();
    });
    // sliderMoved comes from the user's drag and not from setValue, so the position that
    // refreshControls writes does not come back as a seek.
    connect(m_position, &QSlider::sliderMoved, this, [this](int milliseconds) {
        if (m_player)
            m_player->setPosition(milliseconds);
    });
    connect(m_fullScreen, &QPushButton::clicked, this, [this] { m_video->setFullScreen(!m_video->isFullScreen()); });
    connect(m_video, &QVideoWidget::fullScreenChanged, this, &VideoPlayerView::refreshControls);
    refreshControls();
}

void VideoPlayerView::setPlayer(QMediaPlayer* player)
{
    if (player == m_player)
        return;
    // The old player may live on after the swap; left connected, it would go on refreshing this
    // view.
    for (const QMetaObject::Connection& connection : m_playerConnections)
        disconnect(connection);
    m_playerConnections.clear();
    // Another view may have taken the old player's output in the meantime, and its picture must
    // not be cut off.
    if (m_player && m_player->videoOutput() == m_video)
        m_player->setVideoOutput(nullptr);
    m_player = player;
    if (player) {
        player->setVideoOutput(m_video);
        // The queued destroyed call runs once the player's destructor is over; m_player reads null
        // by then, so the buttons go disabled.
        m_playerConnections = {
            connect(player, &QMediaPlayer::playbackStateChanged, this, &VideoPlayerView::refreshControls),
            connect(player, &QMediaPlayer::durationChanged, this, &VideoPlayerView::refreshControls),
            connect(player, &QMediaPlayer::positionChanged, this, &VideoPlayerView::refreshControls),
            connect(player, &QObject::destroyed, this, &VideoPlayerView::refreshControls, Qt::QueuedConnection)};
    }
    refreshControls();
}

void VideoPlayerView::refreshControls()
{
    const bool playing = m_player && m_player->playbackState() == QMediaPlayer::PlayingState;
    m_playPause->setIcon(style()->standardIcon(playing ? QStyle::SP_MediaPause : QStyle::SP_MediaPlay));
    m_playPause->setAccessibleName(playing ? QStringLiteral("Pause") : QStringLiteral("Play"));
    m_playPause->setToolTip(m_playPause->accessibleName());
    m_playPause->setEnabled(m_player);
    const bool full = m_video->isFullScreen();
    m_fullScreen->setIcon(style()->standardIcon(full ? QStyle::SP_TitleBarNormalButton : QStyle::SP_TitleBarMaxButton));
    m_fullScreen->setAccessibleName(full ? QStringLiteral("Exit Full Screen") : QStringLiteral("Enter Full Screen"));
    m_fullScreen->setToolTip(m_fullScreen->accessibleName());
    m_fullScreen->setEnabled(m_player);
    const qint64 duration = m_player ? m_player->duration() : 0;
    m_position->setEnabled(duration > 0);
    // The range goes in before the value, because a slider clamps its value to the range: a
    // position of 5000 against a range still 0 to 0 would turn into 0. Milliseconds beyond
    // INT_MAX, some 24 days, are capped to fit an int.
    m_position->setRange(0, static_cast<int>(std::min<qint64>(duration, INT_MAX)));
    // During a drag the handle stays under the user's hand, though positions keep arriving from
    // playback.
    if (!m_position->isSliderDown())
        m_position->setValue(m_player ? static_cast<int>(std::min<qint64>(m_player->position(), INT_MAX)) : 0);
}

}  // namespace ovelmere
