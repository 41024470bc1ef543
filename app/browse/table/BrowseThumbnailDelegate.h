#pragma once

#include <QStyledItemDelegate>

namespace ovelmere {

// Paints the photo cell of the browse table: a tinted square `side` points wide at the cell's
// leading edge with the thumbnail fitted into it, a photo glyph when no thumbnail could be
// had, and the size of a similar-photo stack in a badge at its bottom-trailing corner.
class BrowseThumbnailDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit BrowseThumbnailDelegate(QObject* parent = nullptr);

    void setSide(double side) { m_side = side; }
    double side() const { return m_side; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    double m_side = 64;
};

}  // namespace ovelmere
