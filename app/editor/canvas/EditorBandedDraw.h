#pragma once

#include <QImage>
#include <QPainter>
#include <QRectF>

namespace ovelmere {

// Draws `image` into `target` as painter.drawImage(target, image) does, with the rows of the
// target split in bands drawn at once on all cores. Each band is a painter of its own on the same
// pixels, with the painter's device transform and render hints and a clip of whole rows of the
// painter's own clip, so each row is computed as the one painter computes it: the same pixels.
// Without a raster painter straight onto an image, a transform that only scales and translates,
// one clip rectangle, full opacity and source-over, the one painter draws. Call on the painting
// thread; it returns when every band is drawn.
void drawImageInBands(QPainter& painter, const QRectF& target, const QImage& image);

// As painter.fillRect(ground, colour) and then drawImageInBands(painter, target, image), with the
// bands spanning the ground's rows as well: each band fills its own rows of the ground before it
// draws into them, so the ground is written on all cores, each row just before the image over it.
void drawImageOnGroundInBands(QPainter& painter, const QRect& ground, const QColor& colour, const QRectF& target, const QImage& image);

}  // namespace ovelmere
