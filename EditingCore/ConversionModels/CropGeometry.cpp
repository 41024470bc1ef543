/*
 * Turns a stored crop into the rectangle to cut from an image that may be quarter-turned and
 * straightened. effectiveCropRect applies the turn first, then straightenedCropRect shrinks the
 * result until it lies inside the tilted image, and effectivePixelCropRect scales that to canvas
 * pixels. Nothing here swaps the sides of imageSize for a quarter turn, so it is taken as the size
 * of the frame after the turn. The point functions come in pairs that undo each other.
 */
#include "EditingCore/ConversionModels/CropGeometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ovelmere::editing::CropGeometry {

namespace {

// The remainder keeps the sign of the dividend in C++, so -90 stays -90 and needs the added 360 to
// become 270; 450 becomes 90.
int quarterTurn(int degrees)
{
    const int reduced = degrees % 360;
    return reduced < 0 ? reduced + 360 : reduced;
}

double radians(double degrees)
{
    return degrees * std::numbers::pi / 180.0;
}

// A turn changes which corner is top left, so the rectangle is rebuilt from the minimum and the
// absolute differences.
RectD spanning(const PointD& a, const PointD& b)
{
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::abs(a.x - b.x), std::abs(a.y - b.y)};
}

// The largest scale k <= 1 that keeps the four corners of a crop centred at (ux, uy) with
// half-size (hw, hh), rotated by (c, s), inside the image's half-extents (lx, ly).
double fittingScale(double ux, double uy, double hw, double hh, double c, double s, double lx, double ly)
{
    // Starting at 1 means a crop is only ever shrunk, never enlarged.
    double k = 1;
    const double signs[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (const auto& sign : signs) {
        const double dx = sign[0] * hw;
        const double dy = sign[1] * hh;
        const double ox = c * dx - s * dy;
        const double oy = s * dx + c * dy;
        // The sign of the offset decides which side of the image the corner can reach, and a zero
        // offset sets no limit. A centre already outside gives a negative scale: with ux = 60, lx
        // = 50 and ox = 10, k is -1, which straightenedCropRect takes as its signal to re-centre.
        if (ox > 0)
            k = std::min(k, (lx - ux) / ox);
        else if (ox < 0)
            k = std::min(k, (-lx - ux) / ox);
        if (oy > 0)
            k = std::min(k, (ly - uy) / oy);
        else if (oy < 0)
            k = std::min(k, (-ly - uy) / oy);
    }
    return k;
}

// A frame without area has no rotated image to stay inside: the maps leave values as they are
// rather than divide by zero.
bool hasArea(const SizeD& size)
{
    return size.width > 0 && size.height > 0;
}

RectD toPixels(const RectD& rect, double width, double height)
{
    const RectD r = rect.standardized();
    return RectD{r.x * width, r.y * height, r.width * width, r.height * height}.integral();
}

}  // namespace

double clampedStraightenDegrees(double degrees)
{
    return std::clamp(degrees, -maximumStraightenDegrees, maximumStraightenDegrees);
}

// The canvas is the bounding box of the tilted image; the absolute values make equal positive and
// negative angles give the same size. For 400 x 300 at 45 degrees both sides are about 495.
SizeD straightenedCanvasSize(const SizeD& imageSize, double degrees)
{
    const double theta = radians(clampedStraightenDegrees(degrees));
    const double c = std::abs(std::cos(theta));
    const double s = std::abs(std::sin(theta));
    return {imageSize.width * c + imageSize.height * s, imageSize.width * s + imageSize.height * c};
}

PointD rotatedPoint(const PointD& point, int degrees)
{
    switch (quarterTurn(degrees)) {
    case 90: return {point.y, 1 - point.x};
    case 180: return {1 - point.x, 1 - point.y};
    case 270: return {1 - point.y, point.x};
    default: return point;
    }
}

PointD unrotatedPoint(const PointD& point, int degrees)
{
    switch (quarterTurn(degrees)) {
    case 90: return {1 - point.y, point.x};
    case 180: return {1 - point.x, 1 - point.y};
    case 270: return {point.y, 1 - point.x};
    default: return point;
    }
}

// Two opposite corners are enough because a quarter turn keeps the sides parallel to the axes. At
// 90 degrees, origin (0.1, 0.2) with size 0.3 x 0.4 becomes origin (0.2, 0.6) with size 0.4 x 0.3.
RectD rotatedRect(const RectD& rect, int degrees)
{
    const RectD r = rect.standardized();
    return spanning(rotatedPoint({r.x, r.y}, degrees), rotatedPoint({r.x + r.width, r.y + r.height}, degrees));
}

RectD unrotatedRect(const RectD& rect, int degrees)
{
    const RectD r = rect.standardized();
    return spanning(unrotatedPoint({r.x, r.y}, degrees), unrotatedPoint({r.x + r.width, r.y + r.height}, degrees));
}

std::optional<RectD> validatedCropRect(const RectD& rect)
{
    const std::optional<RectD> part = rect.intersection({0, 0, 1, 1});
    if (!part)
        return std::nullopt;
    // The size is tested after clipping: x = -0.5 with width 0.51 leaves only 0.01 and is dropped.
    if (part->width < 0.02 || part->height < 0.02)
        return std::nullopt;
    if (part->x <= 0.0005 && part->y <= 0.0005 && part->width >= 0.999 && part->height >= 0.999)
        return std::nullopt;
    return part;
}

RectD straightenedCropRect(const RectD& crop, double degrees, const SizeD& imageSize)
{
    const double angle = clampedStraightenDegrees(degrees);
    // The negated comparisons also catch a NaN side, which would otherwise spread through the fit.
    if (angle == 0 || !(crop.width > 0) || !(crop.height > 0) || !hasArea(imageSize))
        return crop;
    const double theta = radians(angle);
    const double s = std::sin(theta);
    const double c = std::cos(theta);
    const double imageWidth = imageSize.width;
    const double imageHeight = imageSize.height;
    const double canvasWidth = imageWidth * std::abs(c) + imageHeight * std::abs(s);
    const double canvasHeight = imageWidth * std::abs(s) + imageHeight * std::abs(c);
    const double margin = 0.002 * std::min(imageWidth, imageHeight);
    const double limitX = imageWidth / 2 - margin;
    const double limitY = imageHeight / 2 - margin;

    const double halfWidth = canvasWidth * crop.width / 2;
    const double halfHeight = canvasHeight * crop.height / 2;
    // The centre is measured from the middle of the canvas, the point the rotation turns about.
    double centerX = canvasWidth * crop.midX() - canvasWidth / 2;
    double centerY = canvasHeight * crop.midY() - canvasHeight / 2;

    // The crop is upright on the canvas while the image is tilted. Rotating the centre and corners
    // into the image's axes lets them be tested against an upright rectangle. A full crop of a 100
    // x 100 image at 45 degrees has a corner 100 from the centre against a limit of 49.8, so k =
    // 0.498 and the result is (0.251, 0.251) with size 0.498 x 0.498.
    double k = fittingScale(c * centerX - s * centerY, s * centerX + c * centerY, halfWidth, halfHeight, c, s,
                            limitX, limitY);
    if (!(k > 0)) {  // the centre lies outside the rotated image: re-centre on the canvas
        centerX = 0;
        centerY = 0;
        k = std::clamp(fittingScale(0, 0, halfWidth, halfHeight, c, s, limitX, limitY), 0.0, 1.0);
    }
    // Both sides shrink by the same k, so the crop keeps its proportions.
    return {(canvasWidth / 2 + centerX - halfWidth * k) / canvasWidth,
            (canvasHeight / 2 + centerY - halfHeight * k) / canvasHeight, k * crop.width, k * crop.height};
}

PointD straightenedPoint(const PointD& point, double degrees, const SizeD& imageSize)
{
    const double angle = clampedStraightenDegrees(degrees);
    if (angle == 0 || !hasArea(imageSize))
        return point;
    const double theta = radians(angle);
    const double c = std::cos(theta);
    const double s = std::sin(theta);
    const SizeD canvas = straightenedCanvasSize(imageSize, angle);
    const double dx = point.x * canvas.width - canvas.width / 2;
    const double dy = point.y * canvas.height - canvas.height / 2;
    // The result can fall outside 0...1, because the canvas corners are not covered by the image.
    return {(imageSize.width / 2 + c * dx - s * dy) / imageSize.width,
            (imageSize.height / 2 + s * dx + c * dy) / imageSize.height};
}

PointD unstraightenedPoint(const PointD& point, double degrees, const SizeD& imageSize)
{
    const double angle = clampedStraightenDegrees(degrees);
    if (angle == 0 || !hasArea(imageSize))
        return point;
    const double theta = radians(angle);
    const double c = std::cos(theta);
    const double s = std::sin(theta);
    const SizeD canvas = straightenedCanvasSize(imageSize, angle);
    const double ex = point.x * imageSize.width - imageSize.width / 2;
    const double ey = point.y * imageSize.height - imageSize.height / 2;
    // The terms in s have the opposite sign to those in straightenedPoint, which reverses the
    // rotation.
    return {(canvas.width / 2 + c * ex + s * ey) / canvas.width,
            (canvas.height / 2 - s * ex + c * ey) / canvas.height};
}

std::optional<RectD> effectiveCropRect(const std::optional<RectD>& crop, int rotationDegrees,
                                       double straightenDegrees, const SizeD& imageSize)
{
    const double angle = clampedStraightenDegrees(straightenDegrees);
    // The full frame is unchanged by a quarter turn, so without a crop the rotation is ignored. A
    // straighten angle still needs one, to cut off the canvas corners outside the image.
    if (!crop) {
        if (angle == 0)
            return std::nullopt;
        return straightenedCropRect({0, 0, 1, 1}, angle, imageSize);
    }
    const RectD turned = rotatedRect(*crop, rotationDegrees);
    if (angle == 0)
        return turned;
    return straightenedCropRect(turned, angle, imageSize);
}

std::optional<RectD> effectivePixelCropRect(const std::optional<RectD>& crop, int rotationDegrees,
                                            double straightenDegrees, const SizeD& imageSize)
{
    const std::optional<RectD> effective = effectiveCropRect(crop, rotationDegrees, straightenDegrees, imageSize);
    if (!effective)
        return std::nullopt;
    const double angle = clampedStraightenDegrees(straightenDegrees);
    // The effective crop is normalised to the canvas, so scaling it by the image size would
    // misplace it once an angle is set.
    const SizeD canvas = angle != 0 ? straightenedCanvasSize(imageSize, angle) : imageSize;
    return toPixels(*effective, canvas.width, canvas.height).intersection({0, 0, canvas.width, canvas.height});
}

RectD pixelCropRect(const RectD& crop, int degrees, const SizeD& imageSize)
{
    const RectD pixels = toPixels(rotatedRect(crop, degrees), imageSize.width, imageSize.height);
    // A crop that misses the image gives a default RectD, whereas effectivePixelCropRect returns
    // an empty optional.
    return pixels.intersection({0, 0, imageSize.width, imageSize.height}).value_or(RectD{});
}

}  // namespace ovelmere::editing::CropGeometry
