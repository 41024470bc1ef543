/*
 * Draws a flag picture into a 32 by 32 pixmap and wraps it in an icon. The pole comes first, then
 * the banner, stroked or filled, and for the slashed form a diagonal on top; the order matters
 * because the diagonal first erases part of what is already drawn.
 */
#include "app/infrastructure/widgets/FlagSymbol.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>

namespace ovelmere {

QIcon flagSymbolIcon(FlagSymbol symbol, QColor colour)
{
    if (!colour.isValid())
        colour = QApplication::palette().color(QPalette::Text);
    QPixmap pixmap(QSize(32, 32));
    // A new pixmap's content is undefined, so it is cleared before anything is drawn on it.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour, 3, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(8, 4), QPointF(8, 29));
    QPainterPath banner;
    banner.moveTo(8, 4);
    banner.lineTo(26, 4);
    // Halfway between 4 and 17, this point cuts the notch into the banner's free edge.
    banner.lineTo(21, 10.5);
    banner.lineTo(26, 17);
    banner.lineTo(8, 17);
    banner.closeSubpath();
    if (symbol == FlagSymbol::outline) {
        painter.setPen(QPen(colour, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
    } else {
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
    }
    painter.drawPath(banner);
    if (symbol == FlagSymbol::slashed) {
        // A clear gap on each side of the stroke keeps it apart from the flag.
        painter.setCompositionMode(QPainter::CompositionMode_Clear);
        // The erasing stroke is 6 wide and the visible one 3, which leaves a gap of 1.5 on either
        // side.
        painter.setPen(QPen(Qt::transparent, 6, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(4, 4), QPointF(28, 28));
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.setPen(QPen(colour, 3, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(4, 4), QPointF(28, 28));
    }
    painter.end();
    return QIcon(pixmap);
}

}  // namespace ovelmere
