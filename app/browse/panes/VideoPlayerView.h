#pragma once

#include <QMediaPlayer>
#include <QPointer>
#include <QWidget>

class QPushButton;
class QSlider;
class QVideoWidget;

namespace ovelmere {

// A video with its player's inline controls: play or pause, the playback position and a
// full-screen toggle. The player is replaced only by a different player object, so an update
// that hands over the same player keeps its playback as it is. Main thread.
class VideoPlayerView : public QWidget {
    Q_OBJECT
public:
    explicit VideoPlayerView(QWidget* parent = nullptr);

    QMediaPlayer* player() const { return m_player; }
    // The view shows `player` (none: nothing); it does not own it.
    void setPlayer(QMediaPlayer* player);
    QVideoWidget* videoWidget() const { return m_video; }

private:
    void refreshControls();

    QVideoWidget* m_video = nullptr;
    QPushButton* m_playPause = nullptr;
    QSlider* m_position = nullptr;
    QPushButton* m_fullScreen = nullptr;
    QPointer<QMediaPlayer> m_player;
    QList<QMetaObject::Connection> m_playerConnections;
};

}  // namespace ovelmere
