#pragma once

#include <QString>
#include <QWidget>

class QHBoxLayout;
class QLabel;


namespace ovelmere {

class BeveledSizeSlider;

// The floating pill under the grid with the thumbnail-size slider: 100 to 400 points in steps
// of 10 for the gallery, another range for the Browse table. The regular form says "Size" beside
// a wide slider; the compact one shows a symbol and a narrower slider. Widths scale with the
// text scale capped at 1.25, insets and corners with the full scale. Main thread.
class GalleryThumbnailSizePill : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMinimumSize = 100;
    static constexpr int kMaximumSize = 400;
    static constexpr int kStep = 10;

    // The slider's sizes and help.
    struct Range {
        int minimum = kMinimumSize;
        int maximum = kMaximumSize;
        int step = kStep;
        QString help = QStringLiteral("Thumbnail size: drag to make the photos larger or smaller");
    };
    // The Browse table's thumbnail sides: 32 to 256 in steps of 8.
    static Range tableRange();

    GalleryThumbnailSizePill(bool compact, double textScale, QWidget* parent = nullptr);
    GalleryThumbnailSizePill(bool compact, double textScale, QWidget* parent, Range range);

    int thumbnailSize() const;
    void setThumbnailSize(int size);
    BeveledSizeSlider* slider() const { return m_slider; }
    // Sizes the pill for another text scale, as it would be made for it.
    Q_INVOKABLE void setTextScale(double textScale);
    double textScale() const { return m_scale; }

    // Any size, snapped to the gallery slider's steps and range.
    static int snapped(int size);
    // Any size, snapped to this pill's steps and range.
    int snap(int size) const;

signals:
    void thumbnailSizeChanged(int size);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void applyScale();

    BeveledSizeSlider* m_slider = nullptr;
    QHBoxLayout* m_row = nullptr;
    QLabel* m_lead = nullptr;  // "Size", or the compact form's symbol
    bool m_compact = false;
    double m_scale = 1.0;
    Range m_range{};
};

}  // namespace ovelmere
