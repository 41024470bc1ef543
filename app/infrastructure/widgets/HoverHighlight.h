#pragma once

#include <QColor>
#include <QStyledItemDelegate>

class QAbstractItemView;

namespace ovelmere {

// Lights up the row under the pointer of a list: a rounded rectangle (radius 4) of white at 10 %
// behind the row while the pointer is over it, nothing otherwise. The row itself is drawn as the
// standard delegate draws it, without the style's own hover look. Main thread.
class HoverHighlight : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Puts the highlight on a view's rows and has the view track the pointer for it.
    static void apply(QAbstractItemView* view);

    static inline const QColor kFill{255, 255, 255, 26};

protected:
    // Draws the highlight behind a row under the pointer; answers the row's option without the
    // style's hover state, for the standard drawing over it.
    static QStyleOptionViewItem paintHighlight(QPainter* painter, const QStyleOptionViewItem& option);
};

}  // namespace ovelmere
