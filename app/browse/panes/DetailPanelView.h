#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QImage>
#include <QSizeF>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "app/ovelmerecore/OvelmereCoreRecords.h"

class QLabel;
class QMenu;
class QMediaPlayer;
class QPushButton;
class QScrollArea;
class QSplitter;
class QStackedWidget;
class QTimer;
class QToolButton;

namespace ovelmere {

class DetailImageRegion;
class ExifInfoView;
class SinglePhotoDownload;
class SinglePhotoDownloadOverlay;
class VideoPlayerView;
class KeywordStore;

// The detail panel beside the gallery: the opened photo or video with its badges, an inline
// player for videos, the progress of a decode, and a collapsible "EXIF" section with the photo
// information panel, split from the picture by a divider the user drags. The host gives it its
// title and collapse control, passes everything in and hears the user's actions as signals.
// Hidden by its host and shown again, or given a record after none, it shows the photo
// information as a newly made panel does: its groups at their first states. Main thread.
class DetailPanelView : public QWidget {
    Q_OBJECT
public:
    explicit DetailPanelView(KeywordStore* keywordStore, QWidget* parent = nullptr);
    ~DetailPanelView() override;

    void setItem(std::optional<coreapi::ImageRecord> record, bool isVideo,
                 std::optional<coreapi::VideoDetails> videoDetails);
    void setDecodedImage(QImage image);
    void setDecoding(bool decoding);
    // The download of the shown photo's online-only original (none: no download).
    void setDownload(std::shared_ptr<SinglePhotoDownload> download);
    // What the pill's Cancel does; left empty, it stops the download the panel was given.
    void setCancelDownloadAction(std::function<void()> action) { m_cancelDownload = std::move(action); }
    SinglePhotoDownloadOverlay* downloadOverlay() const { return m_downloadOverlay; }
    // Starts inline playback of the shown video's file, unless the file is online only or its
    // allocation cannot be read.
    QCoro::Task<void> playVideo();
    bool isPlaying() const;
    // Pauses the inline player and lets it go; the play button stands over the picture again.
    void dropPlayer();

    // The user's text scale for every text of the panel and its photo information.
    void setTextScale(double textScale);
    double textScale() const { return m_textScale; }
    bool isExifSectionExpanded() const { return m_exifExpanded; }
    // Each opening shows the photo information as a newly made panel does: its groups at their first states.
    void setExifSectionExpanded(bool expanded);
    // The stored height of the picture, negative when not set.
    double imageRegionHeight() const { return m_imageRegionHeight; }
    void setImageRegionHeight(double height);

    // How tall the picture above the information is, in points, for a body `availableHeight`
    // tall and `availableWidth` wide. `ratio` is the photo's height over its width (none: unknown).
    static double largestImageRegionHeight(double availableHeight);
    static std::optional<double> fittedImageRegionHeight(std::optional<double> ratio, double availableHeight,
                                                         double availableWidth);
    // The stored height (negative: not set), else the fitted one, else half the body; within 100 … largest.
    static double resolvedImageRegionHeight(std::optional<double> ratio, double stored, double availableHeight,
                                            double availableWidth);
    // The panel width at which a picture `height` tall shows the whole photo.
    static std::optional<double> preferredPanelWidth(std::optional<double> ratio, double height);
    // The decoded picture's proportion, else the record's pixel size's.
    std::optional<double> imageHeightToWidthRatio() const;
    // The divider between picture and information: dragged so the picture is `height` tall, and released.
    void dividerDragChanged(double height);
    void dividerDragEnded();
    bool isDividerResizeActive() const { return m_dividerResizeActive; }

    // The menu a right click on the picture opens for the photo shown (none: no menu); the
    // panel shows it and deletes it once closed.
    void setContextMenuContent(std::function<QMenu*(const coreapi::ImageRecord&, QWidget* parent)> content)
    {
        m_contextMenuContent = std::move(content);
    }

    DetailImageRegion* imageRegion() const { return m_image; }
    ExifInfoView* infoView() const { return m_info; }
    QMediaPlayer* player() const { return m_player; }
    QString placeholderText() const;
    QString infoPlaceholderText() const;

signals:
    void imageRegionHeightChanged(double height);
    // While the divider is dragged the panel asks for the width that shows the whole photo
    // (within 320 … 680), and tells when the drag that asked ended.
    void preferredPanelWidthChanged(double width);
    void preferredPanelWidthChangeEnded();
    void openFloatingViewerRequested();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // A right click anywhere on the open panel (its own controls aside) opens the photo's menu.
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void updateScreen();
    void placeOverlays();
    void showContextMenu(const QPoint& globalPosition);
    // Gives the picture the resolved height of the body's present size.
    void layOutImageRegion();
    void refitImageRegion(double width, double height);
    void releaseDividerResize();
    void storeImageRegionHeight(double height);
    void applyTextScale();

    KeywordStore* m_keywordStore = nullptr;
    std::function<QMenu*(const coreapi::ImageRecord&, QWidget* parent)> m_contextMenuContent{};
    std::optional<coreapi::ImageRecord> m_record{};
    bool m_isVideo = false;
    bool m_isDecoding = false;
    std::shared_ptr<SinglePhotoDownload> m_download;
    std::function<void()> m_cancelDownload{};
    SinglePhotoDownloadOverlay* m_downloadOverlay = nullptr;
    bool m_hiddenByHost = false;  // hidden with respect to its parent, as a host's collapsed strip hides it
    double m_textScale = 1.0;
    bool m_exifExpanded = true;
    double m_imageRegionHeight = -1;
    std::optional<double> m_dragStartHeight{};
    bool m_dividerResizeActive = false;
    std::optional<QSizeF> m_deferredBodySize{};
    QTimer* m_dividerRelease = nullptr;

    QWidget* m_body = nullptr;
    QSplitter* m_split = nullptr;
    QStackedWidget* m_pictureStack = nullptr;
    DetailImageRegion* m_image = nullptr;
    QPushButton* m_playButton = nullptr;
    VideoPlayerView* m_video = nullptr;
    QMediaPlayer* m_player = nullptr;
    QToolButton* m_exifHeader = nullptr;
    QScrollArea* m_infoScroll = nullptr;
    QStackedWidget* m_infoStack = nullptr;
    QLabel* m_noPhoto = nullptr;
    ExifInfoView* m_info = nullptr;
};

}  // namespace ovelmere
