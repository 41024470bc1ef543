#pragma once

#include <cstdint>
#include <optional>

#include <QImage>
#include <QRectF>

namespace ovelmere::faces {

// The crop method stored with every face vector.
inline constexpr char kFaceCropMethod[] = "expanded_square_v1";

// How one crop was cut: pixel rectangles have their origin at the upper left.
struct FaceCropGeometry {
    int64_t sourceImageWidth = 0;
    int64_t sourceImageHeight = 0;
    QRectF normalizedBoundingBox{};  // as passed in: normalised, origin lower left
    QRectF facePixelRect{};
    QRectF expandedPixelRect{};      // the face widened by 35 % on every side, clipped to the image
    QRectF finalCropRect{};          // the square cut out, whole pixels
    int64_t outputWidth = 0;
    int64_t outputHeight = 0;
};

struct PreparedFaceCrop {
    QImage image{};
    FaceCropGeometry geometry{};
};

// Cuts the face's widened square out of `source` and, when `outputSide` is 1 or more, redraws
// it at outputSide x outputSide (a failed redraw keeps the cut as it is). None for a degenerate
// box, a box outside the image or an image below 2 pixels either way. Pure; any thread.
std::optional<PreparedFaceCrop> prepareFaceCrop(const QImage& source, int64_t outputSide,
                                                const QRectF& normalizedBoundingBox);

// The square centred on `rect`, its side the ceiling of the longer side, capped at the floor of
// the shorter side of `bounds` and never below 2, shifted (not shrunk) to lie inside `bounds`.
// A null rectangle when `rect` is empty or not finite or `bounds` is below 2 either way.
QRectF squareCropRect(const QRectF& rect, const QRectF& bounds);

}  // namespace ovelmere::faces
