#pragma once

#include <QColor>
#include <QPainter>
#include <QPixmap>

namespace ovelmere {

// The picture's shape filled with `colour`, as a symbol image is drawn: a style sheet's colour never
// reaches a picture.
inline QPixmap tinted(QPixmap picture, const QColor& colour)
{
    if (picture.isNull())
        return picture;
    QPainter painter(&picture);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(picture.rect(), colour);
    painter.end();
    return picture;
}

}  // namespace ovelmere
