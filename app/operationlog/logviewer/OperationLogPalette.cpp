#include "app/operationlog/logviewer/OperationLogPalette.h"

#include <QPainter>
#include <QPixmap>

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
    const QColor colour = severity == "error" ? logFailureRed() : severity == "warning" ? logWarningYellow()
                                                                                          : logSecondaryText();
    QPixmap mark(14, 14);
    mark.fill(Qt::transparent);
    QPainter painter(&mark);
    painter.setRenderHint(QPainter::Antialiasing);
    if (severity == "error" || severity == "warning") {
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
    } else {
        painter.setPen(QPen(colour, 1.5));
        painter.setBrush(Qt::NoBrush);
    }
    painter.drawEllipse(QRectF(1.5, 1.5, 11, 11));
    painter.setPen(QPen(severity == "error" || severity == "warning" ? logWindowBackground() : colour, 1.8));
    painter.drawLine(QPointF(7, 4), QPointF(7, 8));
    painter.drawPoint(QPointF(7, 10.5));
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
