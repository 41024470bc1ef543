#pragma once

#include <optional>

#include "EditingCore/ConversionModels/Geometry.h"

namespace ovelmere::editing {

// Crop, quarter-turn and straighten geometry of a recipe. Points and rectangles are
// normalised to the frame they refer to ((0, 0) top-left, (1, 1) bottom-right); image
// sizes are in pixels. Quarter turns are whole degrees reduced modulo 360 (only 90, 180
// and 270 move anything); straighten angles are degrees clamped to -45...45. Pure
// functions, callable from any thread.
namespace CropGeometry {

inline constexpr double maximumStraightenDegrees = 45;

double clampedStraightenDegrees(double degrees);
// Bw x Bh = (W|cos| + H|sin|) x (W|sin| + H|cos|) at the clamped angle.
SizeD straightenedCanvasSize(const SizeD& imageSize, double degrees);

// 90: (x, y) -> (y, 1 - x); 180: (1 - x, 1 - y); 270: (1 - y, x).
PointD rotatedPoint(const PointD& point, int degrees);
// The inverse of rotatedPoint for the same angle.
PointD unrotatedPoint(const PointD& point, int degrees);
// The rectangle spanned by both corners through rotatedPoint / unrotatedPoint.
RectD rotatedRect(const RectD& rect, int degrees);
RectD unrotatedRect(const RectD& rect, int degrees);

// The usable crop: the rectangle intersected with the unit square; nothing (no crop) when
// they do not meet, when the part is narrower or shorter than 0.02, or when it covers the
// whole frame (origin within 0.0005 of the corner, both sides at least 0.999).
std::optional<RectD> validatedCropRect(const RectD& rect);

// A crop on the straightened canvas shrunk about its centre (or re-centred when its centre
// lies outside) so that it stays inside the image rotated by the angle, with a margin of
// 0.002 x the smaller image side. Unchanged for an angle of 0, a crop without area or an
// image without area.
RectD straightenedCropRect(const RectD& crop, double degrees, const SizeD& imageSize);

// A point normalised to the straightened canvas, normalised to the image; and the inverse.
PointD straightenedPoint(const PointD& point, double degrees, const SizeD& imageSize);
PointD unstraightenedPoint(const PointD& point, double degrees, const SizeD& imageSize);

// The normalised crop to apply for a stored crop (or none), a quarter turn, a straighten
// angle and the image size; nothing when there is nothing to crop.
std::optional<RectD> effectiveCropRect(const std::optional<RectD>& crop, int rotationDegrees,
                                       double straightenDegrees, const SizeD& imageSize);
// The same crop in canvas pixels (the straightened canvas when the angle is not 0), made
// integral and kept inside the canvas.
std::optional<RectD> effectivePixelCropRect(const std::optional<RectD>& crop, int rotationDegrees,
                                            double straightenDegrees, const SizeD& imageSize);
// A crop quarter-turned and put into pixels of W x H without straightening.
RectD pixelCropRect(const RectD& crop, int degrees, const SizeD& imageSize);

}  // namespace CropGeometry
}  // namespace ovelmere::editing
