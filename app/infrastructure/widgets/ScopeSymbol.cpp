#include "app/infrastructure/widgets/ScopeSymbol.h"

#include <algorithm>

#include <QApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>

namespace ovelmere {

namespace {

// Each picture is laid out on a 32-unit square and scaled to the square it is painted in.
constexpr double kGrid = 32;

void drawRing(QPainter& painter, const QColor& colour)
{
    painter.setPen(QPen(colour, 2.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QPointF(16, 16), 13.5, 13.5);
}

void drawPersonInRing(QPainter& painter, const QColor& colour)
{
    drawRing(painter, colour);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawEllipse(QPointF(16, 12.5), 5, 5);
    // The shoulders, cut off inside the ring and merging with it.
    QPainterPath inside;
    inside.addEllipse(QPointF(16, 16), 12.75, 12.75);
    QPainterPath shoulders;
    shoulders.addEllipse(QPointF(16, 29.5), 10, 9);
    painter.drawPath(inside.intersected(shoulders));
}

// The magnifier is a hole in the disc, cut from its outline rather than cleared, so the picture
// never erases what it is painted on.
void drawMagnifierDisc(QPainter& painter, const QColor& colour)
{
    QPainterPath disc;
    disc.addEllipse(QPointF(16, 16), 14.75, 14.75);
    QPainterPath lens;
    lens.addEllipse(QPointF(14, 14), 5.5, 5.5);
    QPainterPath handle;
    handle.moveTo(18.25, 18.25);
    handle.lineTo(22.5, 22.5);
    QPainterPathStroker stroker;
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setWidth(2.75);
    QPainterPath magnifier = stroker.createStroke(lens);
    stroker.setWidth(3.25);
    magnifier = magnifier.united(stroker.createStroke(handle));
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawPath(disc.subtracted(magnifier));
}

void drawCardStack(QPainter& painter, const QColor& colour)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawRoundedRect(QRectF(3, 12, 26, 17), 3, 3);
    painter.drawRoundedRect(QRectF(6, 7.5, 20, 3), 1.5, 1.5);
    painter.drawRoundedRect(QRectF(9.5, 3, 13, 3), 1.5, 1.5);
}

void drawNarrowingLinesInRing(QPainter& painter, const QColor& colour)
{
    drawRing(painter, colour);
    painter.setPen(QPen(colour, 2.5, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(9, 11.5), QPointF(23, 11.5));
    painter.drawLine(QPointF(11.5, 16), QPointF(20.5, 16));
    painter.drawLine(QPointF(14, 20.5), QPointF(18, 20.5));
}

class ScopeSymbolEngine : public QIconEngine {
public:
    ScopeSymbolEngine(ScopeSymbol symbol, QColor colour)
        : m_symbol(symbol)
        , m_colour(colour)
    {
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override
    {
        const double side = std::min(rect.width(), rect.height());
        if (side <= 0)
            return;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->translate(rect.x() + (rect.width() - side) / 2, rect.y() + (rect.height() - side) / 2);
        painter->scale(side / kGrid, side / kGrid);
        if (mode == QIcon::Disabled)
            painter->setOpacity(0.4);
        switch (m_symbol) {
        case ScopeSymbol::personInRing:
            drawPersonInRing(*painter, m_colour);
            break;
        case ScopeSymbol::magnifierDisc:
            drawMagnifierDisc(*painter, m_colour);
            break;
        case ScopeSymbol::cardStack:
            drawCardStack(*painter, m_colour);
            break;
        case ScopeSymbol::narrowingLinesInRing:
            drawNarrowingLinesInRing(*painter, m_colour);
            break;
        }
        painter->restore();
    }

    // Drawn to order: every size asked for is the size given.
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap pixmap(size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return pixmap;
    }

    QIconEngine* clone() const override { return new ScopeSymbolEngine(m_symbol, m_colour); }

private:
    ScopeSymbol m_symbol;
    QColor m_colour;
};

}  // namespace

QIcon scopeSymbolIcon(ScopeSymbol symbol, QColor colour)
{
    if (!colour.isValid())
        colour = QApplication::palette().color(QPalette::Text);
    return QIcon(new ScopeSymbolEngine(symbol, colour));
}

}  // namespace ovelmere
