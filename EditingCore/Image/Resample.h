#pragma once

#include <vector>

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
// The area reduction of `resized` (ResampleFilter::area) from one size to a smaller one, a band of
// output rows at a time: the rows of a band can be reduced as soon as the source rows under them
// are there, while the rest of the source is still being written. Each output row takes the same
// values whichever bands it is reduced in, those `resized` gives.
class AreaReduction {
public:
    AreaReduction(int sourceWidth, int sourceHeight, int width, int height);
    // False when `resized` takes another path for these sizes (a whole factor on both axes, an
    // enlargement, an empty size): reduce the finished image with `resized` instead.
    bool applies() const { return m_applies; }
    int width() const { return m_width; }
    int height() const { return m_height; }
    // How many source rows, from the top, output rows [0, rowEnd) read.
    int sourceRowsFor(int rowEnd) const;
    // Writes output rows [begin, end) of `out` (width x height) from `source` (the source size),
    // whose rows [0, sourceRowsFor(end)) must be complete.
    void reduceRows(const FloatImage& source, FloatImage& out, int begin, int end) const;

private:
    struct Weight {
        int source;  // a source column (first float of its pixel) or row
        int target;  // an output column (first float of its pixel) or row
        float alpha;
    };
    static std::vector<Weight> weights(int sourceSize, int size, int stride, double scale);

    int m_width = 0;
    int m_height = 0;
    bool m_applies = false;
    std::vector<Weight> m_columns;
    std::vector<Weight> m_rows;
    std::vector<int> m_firstRowWeight;  // per output row, plus one past the last
};
// The image rotated counter-clockwise (as seen on screen) by `radians` about its centre onto a
// canvas of outWidth x outHeight whose centre takes the image's centre; bilinear sampling,
// transparent black outside the source.
FloatImage rotatedAboutCentre(const FloatImage& image, double radians, int outWidth, int outHeight);
// The same with the image's centre placed at (centreX, centreY) of the canvas (pixel units, origin
// at the canvas's top-left corner).
FloatImage rotatedAboutCentre(const FloatImage& image, double radians, int outWidth, int outHeight, double centreX, double centreY);

}  // namespace ovelmere::editing
