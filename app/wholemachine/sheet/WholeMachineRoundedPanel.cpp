/*
 * Fills the whole widget with a rounded rectangle of one colour, leaving the corners outside it
 * unpainted.
 */
#include "app/wholemachine/sheet/WholeMachineRoundedPanel.h"

#include <QPainter>
#include <QPainterPath>

namespace ovelmere {

WholeMachineRoundedPanel::WholeMachineRoundedPanel(QColor fill, int radius, QWidget* parent)
    : QWidget(parent), m_fill(fill), m_radius(radius)
{
    // Painting uses m_fill; the palette entry serves children that inherit their Window colour
    // from this panel.
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, fill);
    setPalette(palette);
}

void WholeMachineRoundedPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), m_radius, m_radius);
    painter.fillPath(path, m_fill);
}

}  // namespace ovelmere
