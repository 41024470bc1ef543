#pragma once

#include <QWidget>

namespace ovelmere {

class GalleryBottomPillsLayout;
class GalleryThumbnailSizePill;
class PaginationPillView;

// The bar under the gallery grid: the thumbnail-size pill pinned right and the page pill. Of its
// arrangements the first that fits the bar's width is shown: the regular size pill with the page
// pill kept centred, else the compact size pill beside the page pill, else (narrower than the two
// pills at their smallest) the compact size pill on a line of its own under the page pill, so that
// neither ever covers the other. Both size pills hold the same size. Main thread.
class GalleryPageBar : public QWidget {
    Q_OBJECT
public:
    GalleryPageBar(int thumbnailSize, double textScale, QWidget* parent = nullptr);
    ~GalleryPageBar() override;

    PaginationPillView* pagePill() const { return m_page; }
    // The size pill shown now.
    GalleryThumbnailSizePill* sizePill() const;
    bool isCompact() const { return m_compactShown; }
    bool isStacked() const { return m_stacked; }
    // Sizes both rows' pills and gaps for another text scale.
    Q_INVOKABLE void setTextScale(double textScale);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

signals:
    void thumbnailSizeChanged(int size);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();
    bool fitsOnOneLine(int width) const;
    int lineHeight() const;

    PaginationPillView* m_page = nullptr;
    GalleryThumbnailSizePill* m_regular = nullptr;
    GalleryThumbnailSizePill* m_compact = nullptr;
    // Not installed on the bar: each places its pair when its arrangement is the one shown.
    GalleryBottomPillsLayout* m_regularRow = nullptr;
    GalleryBottomPillsLayout* m_compactRow = nullptr;
    bool m_compactShown = false;
    bool m_stacked = false;
    double m_scale = 1.0;
};

}  // namespace ovelmere
