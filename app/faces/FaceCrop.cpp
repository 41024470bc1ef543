/*
 * Turns a normalised face box into a square picture of the face. The box is converted to pixels,
 * widened, clipped to the image and made square; that square is copied out and, if asked for,
 * redrawn at a fixed size. The rectangle of each stage is returned with the picture.
 */
#include "app/faces/FaceCrop.h"

#include <algorithm>
#include <cmath>

#include <QPainter>

namespace ovelmere::faces {

QRectF squareCropRect(const QRectF& rect, const QRectF& bounds)
{
    const bool finite = std::isfinite(rect.x()) && std::isfinite(rect.y()) && std::isfinite(rect.width())
        && std::isfinite(rect.height());
    if (!finite || !(rect.width() > 0) || !(rect.height() > 0) || bounds.width() < 2 || bounds.height() < 2)
        return {};
    const double limit = std::floor(std::min(bounds.width(), bounds.height()));
    const double wanted = std::max(std::ceil(rect.width()), std::ceil(rect.height()));
    const double side = std::max(std::min(limit, wanted), 2.0);
    // For a width of 200 and a side of 81, a centre at 195 gives 154, which the clamp below pulls
    // back to 119 so that the square ends at the edge. The side never exceeds the bounds, so both
    // clamps can hold together.
    double x = std::floor(rect.center().x() - side * 0.5);
    x = std::max(x, bounds.left());
    x = std::min(x, bounds.left() + bounds.width() - side);
    double y = std::floor(rect.center().y() - side * 0.5);
    y = std::max(y, bounds.top());
    y = std::min(y, bounds.top() + bounds.height() - side);
    return {x, y, side, side};
}

std::optional<PreparedFaceCrop> prepareFaceCrop(const QImage& source, int64_t outputSide,
                                                const QRectF& normalizedBoundingBox)
{
    if (source.isNull())
        return std::nullopt;
    const double width = source.width();
    const double height = source.height();
    const QRectF box = normalizedBoundingBox.normalized();
    // Flips the vertical axis: with a height of 1000, a box at 0.2 and 0.3 high starts at pixel
    // row 500.
    const QRectF face(box.left() * width, (1.0 - box.top() - box.height()) * height, box.width() * width,
                      box.height() * height);
    const QRectF image(0, 0, width, height);
    const double dx = 0.35 * face.width();
    const double dy = 0.35 * face.height();
    // A face outside the image leaves an empty intersection, which comes back from squareCropRect
    // as a null rectangle and ends in no crop.
    const QRectF expanded = face.adjusted(-dx, -dy, dx, dy).intersected(image);
    const QRectF square = squareCropRect(expanded, image);
    if (square.width() < 2 || square.height() < 2)
        return std::nullopt;
    QImage cut = source.copy(square.toRect());
    if (cut.isNull())
        return std::nullopt;
    if (outputSide >= 1 && (cut.width() != outputSide || cut.height() != outputSide)) {
        const int side = int(outputSide);
        QImage scaled(side, side, QImage::Format_RGBA8888_Premultiplied);
        if (!scaled.isNull()) {
            scaled.fill(Qt::transparent);
            QPainter painter(&scaled);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(QRectF(0, 0, double(outputSide), double(outputSide)), cut);
            // The painter must release the image before it is moved.
            painter.end();
            cut = std::move(scaled);
        }
    }
    return PreparedFaceCrop{
        .image = cut,
        .geometry = {.sourceImageWidth = source.width(),
                     .sourceImageHeight = source.height(),
                     .normalizedBoundingBox = normalizedBoundingBox,
                     .facePixelRect = face,
                     .expandedPixelRect = expanded,
                     .finalCropRect = square,
                     .outputWidth = cut.width(),
                     .outputHeight = cut.height()},
    };
}

}  // namespace ovelmere::faces
