#include "app/operationlog/logviewer/OperationLogPalette.h"

#include <cmath>
#include <numbers>

#include <QPainter>
#include <QPixmap>
#include <QPolygonF>

namespace ovelmere {

QColor logWindowBackground()
{
    return QColor(26, 26, 26);
}

QColor logFailureRed()
{
    return QColor(255, 105, 97);
}

QColor logWarningYellow()
{
    return QColor(255, 214, 10);
}

QColor logSecondaryText()
{
    return QColor(181, 181, 181);
}

QIcon severityIcon(const std::string& severity)
{
    // The marks differ in shape as well as colour: an octagon with a cross, a triangle with an
    // exclamation mark, a ring with an i.
    QPixmap mark(14, 14);
    mark.fill(Qt::transparent);
    QPainter painter(&mark);
    painter.setRenderHint(QPainter::Antialiasing);
    if (severity == "error") {
        QPolygonF octagon;
        for (int corner = 0; corner < 8; ++corner) {
            const qreal angle = (22.5 + 45.0 * corner) * std::numbers::pi / 180.0;
            octagon << QPointF(7 + 6.4 * std::cos(angle), 7 + 6.4 * std::sin(angle));
        }
        painter.setPen(Qt::NoPen);
        painter.setBrush(logFailureRed());
        painter.drawPolygon(octagon);
        painter.setPen(QPen(logWindowBackground(), 1.8, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(4.6, 4.6), QPointF(9.4, 9.4));
        painter.drawLine(QPointF(9.4, 4.6), QPointF(4.6, 9.4));
    } else if (severity == "warning") {
        painter.setPen(Qt::NoPen);
        painter.setBrush(logWarningYellow());
        painter.drawPolygon(QPolygonF{{QPointF(7, 0.8), QPointF(13.4, 12.6), QPointF(0.6, 12.6)}});
        painter.setPen(QPen(logWindowBackground(), 1.8, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(7, 5), QPointF(7, 8.4));
        painter.drawPoint(QPointF(7, 10.6));
    } else {
        painter.setPen(QPen(logSecondaryText(), 1.4));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(QRectF(1.2, 1.2, 11.6, 11.6));
        painter.setPen(QPen(logSecondaryText(), 1.8, Qt::SolidLine, Qt::RoundCap));
        painter.drawPoint(QPointF(7, 4.2));
        painter.drawLine(QPointF(7, 6.4), QPointF(7, 10));
    }
    return QIcon(mark);
}

QString severityName(const std::string& severity)
{
    if (severity == "error")
        return QStringLiteral("Error");
    if (severity == "warning")
        return QStringLiteral("Warning");
    return QStringLiteral("Info");
}

}  // namespace ovelmere
