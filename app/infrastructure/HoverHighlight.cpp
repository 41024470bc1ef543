/*
 * Draws a rounded hover fill behind the items of a view and leaves the rest of each item to the
 * standard delegate; apply() prepares a view for it.
 */
#include "app/infrastructure/HoverHighlight.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QPainterPath>

namespace ovelmere {

void HoverHighlight::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem plain(option);
    if (option.state & QStyle::State_MouseOver) {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(option.rect), 4, 4);
        painter->fillPath(shape, kFill);
        painter->restore();
        // The base delegate gets the state without the hover flag, so the style does not add its
        // own hover look over this fill.
        plain.state &= ~QStyle::State_MouseOver;
    }
    QStyledItemDelegate::paint(painter, plain, index);
}

void HoverHighlight::apply(QAbstractItemView* view)
{
    view->setMouseTracking(true);
    view->viewport()->setAttribute(Qt::WA_Hover);
    view->setItemDelegate(new HoverHighlight(view));
}

}  // namespace ovelmere
