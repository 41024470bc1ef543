/*
 * Applies a recipe's quarter turn, straightening and crop to an image, in that order. Each step
 * works in the frame left by the one before, so the crop rectangle is carried through the same
 * turn and straightening before it is converted to pixels. The angle is clamped the same way in
 * geometry and geometryIsNeutral, and both use the same crop validation; these must change
 * together or the neutral test will no longer match what geometry does.
 */
#include "EditingCore/Stages/GeometryStage.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

#include "EditingCore/ConversionModels/CropGeometry.h"
#include "EditingCore/Image/Resample.h"

namespace ovelmere::editing {
namespace {

// The remainder keeps the sign of the dividend, so negatives need the extra 360: -90 becomes 270
// and 450 becomes 90. The result lies in 0 to 359.
int normalizedTurn(int64_t degrees)
{
    const auto q = static_cast<int>(degrees % 360);
    return q < 0 ? q + 360 : q;
}

// The normalised rectangle in pixels of `image`, rounded outward and kept inside it.
PixelRect pixelRect(const RectD& rect, const FloatImage& image)
{
    const double w = image.width();
    const double h = image.height();
    const double x0 = std::floor(rect.x * w);
    const double y0 = std::floor(rect.y * h);
    const double x1 = std::ceil((rect.x + rect.width) * w);
    const double y1 = std::ceil((rect.y + rect.height) * h);
    // Only the near edges are held at 0 and the far edges at the image size. A rectangle wholly
    // outside therefore gives a zero or negative size, which geometry tests for.
    const int left = static_cast<int>(std::max(x0, 0.0));
    const int top = static_cast<int>(std::max(y0, 0.0));
    const int right = static_cast<int>(std::min(x1, w));
    const int bottom = static_cast<int>(std::min(y1, h));
    return {left, top, right - left, bottom - top};
}

}  // namespace

int quarterTurnOrientation(int64_t rotationDegrees)
{
    switch (normalizedTurn(rotationDegrees)) {
    case 0:
        return 0;
    case 90:
        return 8;
    case 180:
        return 3;
    default:
        return 6;
    }
}

bool geometryIsNeutral(const NegativeConversionRecipe& recipe)
{
    const double straighten = std::clamp(recipe.straightenDegrees, -CropGeometry::maximumStraightenDegrees,
                                         CropGeometry::maximumStraightenDegrees);
    // A crop that fails validation counts as no crop, just as geometry ignores it.
    return quarterTurnOrientation(recipe.rotationDegrees) == 0 && straighten == 0 &&
           !(recipe.cropRect && CropGeometry::validatedCropRect(recipe.cropRect->rect()));
}

FloatImage geometry(FloatImage input, const NegativeConversionRecipe& recipe)
{
    const int turn = normalizedTurn(recipe.rotationDegrees);
    if (const int code = quarterTurnOrientation(recipe.rotationDegrees); code != 0)
        input = oriented(input, code);
    // Taken after the turn, which swaps the sides at 90 and 270, and before straightening replaces
    // the input with a larger canvas. The crop mapping below needs this size, not the canvas's.
    const SizeD turnedSize{static_cast<double>(input.width()), static_cast<double>(input.height())};

    const double straighten = std::clamp(recipe.straightenDegrees, -CropGeometry::maximumStraightenDegrees,
                                         CropGeometry::maximumStraightenDegrees);
    if (straighten != 0) {
        const double a = straighten * std::numbers::pi / 180;
        const double w = turnedSize.width;
        const double h = turnedSize.height;
        // The box that encloses the rotated image; absolute values make it the same for both
        // directions. For 400 by 300 at 5 degrees it is about 424.63 by 333.72.
        const double canvasWidth = std::abs(std::cos(a)) * w + std::abs(std::sin(a)) * h;
        const double canvasHeight = std::abs(std::sin(a)) * w + std::abs(std::cos(a)) * h;
        // Only the pixel size is rounded, here to 425 by 334. The centre comes from the unrounded
        // box, so its y is 334 - 166.86 = 167.14.
        const auto outWidth = static_cast<int>(std::lround(canvasWidth));
        const auto outHeight = static_cast<int>(std::lround(canvasHeight));
        // The image's centre goes to (W'/2, H'/2) measured from the canvas's bottom edge.
        input = rotatedAboutCentre(input, a, outWidth, outHeight, canvasWidth / 2, outHeight - canvasHeight / 2);
    }

    std::optional<RectD> crop;
    if (recipe.cropRect)
        crop = CropGeometry::validatedCropRect(recipe.cropRect->rect());
    if (!crop) {
        if (straighten == 0)
            return input;
        // Without a valid crop the full frame is used as the rectangle, which keeps the canvas's
        // empty corners out of the result.
        crop = CropGeometry::straightenedCropRect({0, 0, 1, 1}, straighten, turnedSize);
    } else {
        // The turn comes first because the straightening step expects a rectangle in the turned
        // frame, whose size it is given.
        crop = CropGeometry::rotatedRect(*crop, turn);
        if (straighten != 0)
            crop = CropGeometry::straightenedCropRect(*crop, straighten, turnedSize);
    }
    const PixelRect rect = pixelRect(*crop, input);
    // A crop that leaves no pixels is dropped, and the turned and straightened image is returned
    // whole, not empty.
    if (rect.width < 1 || rect.height < 1)
        return input;
    return cropped(input, rect);
}

}  // namespace ovelmere::editing
