/*
 * Cuts a portrait for each detected person out of the photo as it appears after rotation. Face and
 * outline rectangles arrive in unit coordinates of the unrotated photo, so the mask is sampled
 * with them as they are, while framing first turns them and then scales them to pixels of the
 * turned photo. The result holds one entry per person in the order given, so callers can match the
 * two lists by index.
 */
#include "app/editor/model/EditorPersonHeadshots.h"

#include <algorithm>
#include <cmath>

#include <QTransform>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include "EditingCore/ConversionModels/CropGeometry.h"
#include "app/editor/common/EditorModelTypes.h"

namespace ovelmere {

namespace {

using editing::RectD;

constexpr double kShape = 31.0 / 36.0;  // width ÷ height

// The rectangle turned, standardised and cut to the unit square; none when nothing is left.
std::optional<RectD> turnedUnitRect(const editing::StoredRect& rect, int degrees)
{
    RectD turned = editing::CropGeometry::rotatedRect(rect.rect(), degrees);
    // Negative extents are flipped before clipping, which needs ordered edges. A box at x 0.9 with
    // width 0.3 is then cut to 0.9 to 1.0.
    if (turned.width < 0)
        turned = {turned.x + turned.width, turned.y, -turned.width, turned.height};
    if (turned.height < 0)
        turned = {turned.x, turned.y + turned.height, turned.width, -turned.height};
    const double left = std::max(0.0, turned.x), top = std::max(0.0, turned.y);
    const double right = std::min(1.0, turned.x + turned.width), bottom = std::min(1.0, turned.y + turned.height);
    if (!(right > left) || !(bottom > top))
        return std::nullopt;
    return RectD{left, top, right - left, bottom - top};
}

bool intersects(const RectD& a, const RectD& b)
{
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

bool insideMask(const QImage& mask, const editing::StoredRect& face)
{
    // The lookup below reads one byte per pixel, so another format would give wrong values.
    if (mask.width() < 1 || mask.height() < 1 || mask.format() != QImage::Format_Grayscale8)
        return false;
    const double cx = face.x + face.width / 2, cy = face.y + face.height / 2;
    if (!std::isfinite(cx) || !std::isfinite(cy))
        return false;
    // A centre at exactly 1.0 in a mask 100 wide gives column 100, which the clamp brings back to
    // 99.
    const int column = std::clamp(int(std::floor(cx * mask.width())), 0, mask.width() - 1);
    const int row = std::clamp(int(std::floor(cy * mask.height())), 0, mask.height() - 1);
    return mask.constScanLine(row)[column] >= 128;
}

std::optional<QImage> headshot(const QImage& turned, const EditorPersonInstance& person, int degrees)
{
    const std::optional<RectD> box = turnedUnitRect(person.anchor.bounds, degrees);
    if (!box)
        return std::nullopt;
    std::optional<RectD> face;
    for (const editing::StoredRect& candidate : person.anchor.faceBounds) {
        if (!insideMask(person.mask, candidate))
            continue;
        const std::optional<RectD> shown = turnedUnitRect(candidate, degrees);
        // The strict comparison keeps the earlier of two equally large faces.
        if (shown && intersects(*shown, *box) && (!face || shown->width * shown->height > face->width * face->height))
            face = shown;
    }
    // Framed in pixels of the turned photo, so the portrait is 31:36 whatever the photo's shape.
    const double tw = turned.width(), th = turned.height();
    const auto toPixels = [tw, th](const RectD& r) { return RectD{r.x * tw, r.y * th, r.width * tw, r.height * th}; };
    double cx = 0, cy = 0, w = 0, h = 0;
    if (face) {
        const RectD f = toPixels(*face);
        cx = f.x + f.width / 2;
        // The centre sits below the face to leave room for shoulders: a face 100 pixels tall gets
        // a frame at least 285 tall, centred 45 pixels under the face's middle.
        cy = f.y + f.height / 2 + 0.45 * f.height;
        const double w1 = std::max(2.25 * f.width, 2.85 * f.height * kShape);
        h = std::max(2.85 * f.height, 2.25 * f.width / kShape);
        w = std::max(w1, h * kShape);
    } else {
        const RectD b = toPixels(*box);
        // Without a face the height follows the outline's width, held between 0.34 and 0.52 of its
        // height. An outline of 200 by 1000 gives 330, raised to 340.
        const double k = std::max(std::min(1.65 * b.width, 0.52 * b.height), 0.34 * b.height);
        cx = b.x + b.width / 2;
        cy = b.y + 0.48 * k;
        const double w0 = std::max(1.18 * b.width, k * kShape);
        h = std::max(k, 1.18 * b.width / kShape);
        w = w0 <= h * kShape ? h * kShape : w0;
    }
    h = std::max(h, w / kShape);
    w = std::max(w, h * kShape);
    // One factor for both sides keeps the shape; a frame 1250 wide in a photo 1000 wide shrinks to
    // at most 0.8.
    const double q = std::min({tw / w, th / h, 1.0});
    w *= q;
    h *= q;
    // A frame that overhangs an edge is slid inside instead of trimmed, which would change its
    // shape.
    const double x = std::min(std::max(0.0, tw - w), std::max(0.0, cx - w / 2));
    const double y = std::min(std::max(0.0, th - h), std::max(0.0, cy - h / 2));
    // Aligning rounds outwards, so the result can pass the photo's edge and is cut back to it.
    const QRect pixels = QRectF(x, y, w, h).toAlignedRect().intersected(turned.rect());
    if (pixels.width() < 1 || pixels.height() < 1)
        return std::nullopt;
    return turned.copy(pixels);
}

}  // namespace

std::vector<std::optional<QImage>> personHeadshotsOfTurned(const QImage& turned, const std::vector<EditorPersonInstance>& instances,
                                                           int degrees)
{
    std::vector<std::optional<QImage>> entries;
    for (const EditorPersonInstance& person : instances)
        entries.push_back(turned.isNull() ? std::nullopt : headshot(turned, person, degrees));
    return entries;
}

QCoro::Task<std::vector<std::optional<QImage>>> personHeadshots(QImage image, std::vector<EditorPersonInstance> instances,
                                                                int64_t rotationDegrees)
{
    const int degrees = normalizedDegrees(rotationDegrees);
    // A quarter turn counter-clockwise per 90 degrees, as the recipe's rotation shows the photo.
    QFuture<QImage> turning = QtConcurrent::run([image, degrees] {
        // Qt's positive angles turn clockwise on an image whose y axis points down, hence the
        // minus sign.
        return degrees == 0 ? image : image.transformed(QTransform().rotate(-degrees));
    });
    const QImage turned = co_await turning;
    co_return personHeadshotsOfTurned(turned, instances, degrees);
}

}  // namespace ovelmere
