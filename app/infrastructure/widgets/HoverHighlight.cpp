/*
 * Fills a rounded shape behind the hovered row, then hands the standard delegate an option that no
 * longer says the row is hovered. The caller's option stays untouched, since the change is made on
 * a copy.
 */
#include "app/infrastructure/widgets/HoverHighlight.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QPainterPath>

namespace ovelmere {

QStyleOptionViewItem HoverHighlight::paintHighlight(QPainter* painter, const QStyleOptionViewItem& option)
{
    QStyleOptionViewItem plain(option);
    if (option.state & QStyle::State_MouseOver) {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(option.rect), 4, 4);
        painter->fillPath(shape, kFill);
        painter->restore();
        plain.state &= ~QStyle::State_MouseOver;
    }
    return plain;
}

void HoverHighlight::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The argument is evaluated before the call, so the highlight lies beneath the row's content.
    QStyledItemDelegate::paint(painter, paintHighlight(painter, option), index);
}

void HoverHighlight::apply(QAbstractItemView* view)
{
    view->setMouseTracking(true);
    view->viewport()->setAttribute(Qt::WA_Hover);
    // The view does not take ownership of a delegate; passing it as parent ties the delegate's
    // lifetime to it.
    view->setItemDelegate(new HoverHighlight(view));
}

}  // namespace ovelmere
