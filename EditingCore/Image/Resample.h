#pragma once

#include "EditingCore/Image/FloatImage.h"

namespace ovelmere::editing {

enum class ResampleFilter {
    nearest,
    linear,
    area,     // box average: the choice for reductions
    cubic,
    lanczos,  // Lanczos-3 (8 x 8 taps)
};

// The part of the image inside `rect` (intersected with the image; empty when they miss).
FloatImage cropped(const FloatImage& image, PixelRect rect);
// The image turned and mirrored by an EXIF orientation code 1..8 (the view a viewer shows for a
// file stored with that code); any other code returns a copy.
FloatImage oriented(const FloatImage& image, int exifOrientation);
// New size by the given filter; sizes below 1 give an empty image.
FloatImage resized(const FloatImage& image, int width, int height, ResampleFilter filter);
// The image rotated counter-clockwise (as seen on screen) by `radians` about its centre onto a
// canvas of outWidth x outHeight whose centre takes the image's centre; bilinear sampling,
// transparent black outside the source.
FloatImage rotatedAboutCentre(const FloatImage& image, double radians, int outWidth, int outHeight);
// The same with the image's centre placed at (centreX, centreY) of the canvas (pixel units, origin
// at the canvas's top-left corner).
FloatImage rotatedAboutCentre(const FloatImage& image, double radians, int outWidth, int outHeight, double centreX, double centreY);

}  // namespace ovelmere::editing
