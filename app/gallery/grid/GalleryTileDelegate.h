#pragma once

#include <string>

#include <QAbstractItemDelegate>
#include <QFont>

#include "app/gallery/grid/GalleryTileGeometry.h"

namespace ovelmere {

// Paints a whole gallery tile from the grid's model: the bevelled card (lighter when
// selected), the thumbnail fitted into the image box (or a placeholder saying why there is
// none), the flag, the colour label, the cloud badge, the two rotate buttons (not on videos),
// the file name and five stars. Clicks are hit-tested here: a click on a rotate button turns
// the photo (nothing while its original downloads), a click on a star rates; neither selects.
// Any other click is reported by kind. Main thread.
class GalleryTileDelegate : public QAbstractItemDelegate {
    Q_OBJECT
public:
    enum class Click { plain, command, shift, twice };

    explicit GalleryTileDelegate(QObject* parent = nullptr);

    void setTileWidth(double width) { m_tileWidth = width; }
    double tileWidth() const { return m_tileWidth; }
    // The user's text scale, which sizes the file name and the line it sits on.
    void setTextScale(double scale) { m_textScale = scale; }
    double textScale() const { return m_textScale; }
    // The tiles' measures at the current width and text scale.
    GalleryTileGeometry tileGeometry() const { return GalleryTileGeometry(m_tileWidth, m_textScale); }
    // `base` at the file name's size.
    QFont nameFont(QFont base) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

    // Whether a tile of this record shows rotate buttons: every file but a video.
    static bool showsRotateButtons(const std::string& filePath);

signals:
    void tileClicked(int row, ovelmere::GalleryTileDelegate::Click click);
    void starClicked(int row, int rating);
    void rotateClicked(int row, bool left);

private:
    double m_tileWidth = 200;
    double m_textScale = GalleryTileGeometry::smallestTextScale;
};

}  // namespace ovelmere
