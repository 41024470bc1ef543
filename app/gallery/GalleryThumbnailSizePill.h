#pragma once

#include <QWidget>

class QSlider;

namespace ovelmere {

// The floating pill under the grid with the thumbnail-size slider: 100 to 400 points in steps
// of 10. The regular form says "Size" beside a wide slider; the compact one shows a symbol and a
// narrower slider. Widths scale with the text scale capped at 1.25, insets and corners with the
// full scale. Main thread.
class GalleryThumbnailSizePill : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMinimumSize = 100;
    static constexpr int kMaximumSize = 400;
    static constexpr int kStep = 10;

    GalleryThumbnailSizePill(bool compact, double textScale, QWidget* parent = nullptr);

    int thumbnailSize() const;
    void setThumbnailSize(int size);
    QSlider* slider() const { return m_slider; }

    // Any size, snapped to the slider's steps and range.
    static int snapped(int size);

signals:
    void thumbnailSizeChanged(int size);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QSlider* m_slider = nullptr;
    double m_scale = 1.0;
};

}  // namespace ovelmere
