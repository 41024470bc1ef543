#pragma once

#include <QAbstractItemDelegate>

namespace ovelmere {

// Paints a whole gallery tile from the grid's model: the bevelled card (lighter when
// selected), the thumbnail fitted into the image box, the flag, the colour label, the file
// name and five stars. Clicks are hit-tested here: a click on a star rates and never
// selects; any other click is reported by kind. Main thread.
class GalleryTileDelegate : public QAbstractItemDelegate {
    Q_OBJECT
public:
    enum class Click { plain, command, shift, twice };

    explicit GalleryTileDelegate(QObject* parent = nullptr);

    void setTileWidth(double width) { m_tileWidth = width; }
    double tileWidth() const { return m_tileWidth; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

signals:
    void tileClicked(int row, ovelmere::GalleryTileDelegate::Click click);
    void starClicked(int row, int rating);

private:
    double m_tileWidth = 200;
};

}  // namespace ovelmere
