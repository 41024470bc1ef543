/*
 * Crops, reorients, resizes and rotates float images, building a new image for each changed
 * result. The whole-image functions copy pixels in parallel rows or hand the work to OpenCV, which
 * writes straight into the output's memory. The area reduction can also run in bands: its
 * constructor builds one weight table per axis and a per-row index into the row table,
 * sourceRowsFor reads from them how much source a band needs, and reduceRows applies them. Those
 * tables do not change after construction, so bands may be reduced in any order once their source
 * rows are ready.
 */
#include "EditingCore/Image/Resample.h"

#include <algorithm>
#include <cmath>
#include <cfloat>
#include <cstring>

#include <opencv2/imgproc.hpp>

#include "EditingCore/Image/Parallel.h"

namespace ovelmere::editing {
namespace {

int interpolation(ResampleFilter filter)
{
    switch (filter) {
    case ResampleFilter::nearest:
        return cv::INTER_NEAREST;
    case ResampleFilter::linear:
        return cv::INTER_LINEAR;
    case ResampleFilter::area:
        return cv::INTER_AREA;
    case ResampleFilter::cubic:
        return cv::INTER_CUBIC;
    case ResampleFilter::lanczos:
        return cv::INTER_LANCZOS4;
    }
    // Reached only by a value outside the enumerators, such as one made by a cast; it then
    // resamples linearly.
    return cv::INTER_LINEAR;
}

}  // namespace

FloatImage cropped(const FloatImage& image, PixelRect rect)
{
    const int x0 = std::max(rect.x, 0);
    const int y0 = std::max(rect.y, 0);
    const int x1 = std::min(rect.right(), image.width());
    const int y1 = std::min(rect.bottom(), image.height());
    // A rectangle that misses the image leaves an end at or before its start, so this test must
    // come before the sizes are used. On a 3 x 2 image, {1, 1, 5, 5} clips to x 1..3 and y 1..2,
    // which is 2 x 1 pixels.
    if (x1 <= x0 || y1 <= y0)
        return {};
    FloatImage out = FloatImage::uninitialized(x1 - x0, y1 - y0);
    parallelRows(out.height(), [&](int begin, int end) {
        for (int y = begin; y < end; ++y)
            std::memcpy(out.row(y), image.pixel(x0, y0 + y), out.rowFloats() * sizeof(float));
    });
    return out;
}

FloatImage oriented(const FloatImage& image, int exifOrientation)
{
    const int w = image.width();
    const int h = image.height();
    const bool swaps = exifOrientation >= 5 && exifOrientation <= 8;
    if (exifOrientation < 2 || exifOrientation > 8)
        return image;
    // Codes 5 to 8 exchange rows and columns, so a 3 x 2 source gives a 2 x 3 output. With code 6
    // its pixel (0, 0) then reads source (0, 1), the bottom left corner.
    FloatImage out = FloatImage::uninitialized(swaps ? h : w, swaps ? w : h);
    // For each output pixel (x, y) the source pixel it shows.
    auto source = [&](int x, int y) -> std::pair<int, int> {
        switch (exifOrientation) {
        case 2: return {w - 1 - x, y};
        case 3: return {w - 1 - x, h - 1 - y};
        case 4: return {x, h - 1 - y};
        case 5: return {y, x};
        case 6: return {y, h - 1 - x};
        case 7: return {w - 1 - y, h - 1 - x};
        default: return {w - 1 - y, x};  // 8
        }
    };
    parallelRows(out.height(), [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            float* o = out.row(y);
            for (int x = 0; x < out.width(); ++x, o += 4) {
                const auto [sx, sy] = source(x, y);
                std::memcpy(o, image.pixel(sx, sy), 4 * sizeof(float));
            }
        }
    });
    return out;
}

FloatImage resized(const FloatImage& image, int width, int height, ResampleFilter filter)
{
    if (width < 1 || height < 1 || image.empty())
        return {};
    // An unchanged size skips the filter altogether, so the pixels come back exactly as they were.
    if (width == image.width() && height == image.height())
        return image;
    FloatImage out = FloatImage::uninitialized(width, height);
    // A header over the memory of `out`. cv::resize keeps a destination that already has the right
    // size and type, so the result lands in `out` without a copy.
    cv::Mat target = out.mat();
    cv::resize(image.mat(), target, cv::Size(width, height), 0, 0, interpolation(filter));
    return out;
}

// The weights follow OpenCV's general area reduction (fractional factors): each output pixel is the
// sum of the source pixels it covers, a partly covered one by its covered part, over the cell's
// size; columns are summed first, then rows, in the same order and precision, so the values match.
AreaReduction::AreaReduction(int sourceWidth, int sourceHeight, int width, int height) : m_width(width), m_height(height)
{
    // Each early return leaves m_applies false and the tables empty, which sourceRowsFor and
    // reduceRows check before indexing.
    if (sourceWidth < 1 || sourceHeight < 1 || width < 1 || height < 1 || (width == sourceWidth && height == sourceHeight))
        return;
    // The reciprocal of a quotient, as OpenCV computes it; dividing the source size by the output
    // size directly could round differently in the last bit and change the weights.
    const double scaleX = 1.0 / (static_cast<double>(width) / sourceWidth);
    const double scaleY = 1.0 / (static_cast<double>(height) / sourceHeight);
    if (scaleX < 1 || scaleY < 1)
        return;
    // Both axes must be whole to be turned away. 300 x 200 to 150 x 137 has the factors 2 and
    // about 1.46, so it still uses the tables.
    const bool wholeFactors = std::abs(scaleX - std::round(scaleX)) < DBL_EPSILON && std::abs(scaleY - std::round(scaleY)) < DBL_EPSILON;
    if (wholeFactors)
        return;
    // Column entries are scaled by the channel count, so they are float offsets into a row; row
    // entries stay plain row numbers.
    m_columns = weights(sourceWidth, width, FloatImage::kChannels, scaleX);
    m_rows = weights(sourceHeight, height, 1, scaleY);
    // Every entry starts as the table's size, and the one past the last row keeps it as the end
    // mark. Walking backwards makes the lowest index of each output row the last one written,
    // hence its first weight.
    m_firstRowWeight.assign(static_cast<size_t>(height) + 1, static_cast<int>(m_rows.size()));
    for (size_t k = m_rows.size(); k-- > 0;)
        m_firstRowWeight[static_cast<size_t>(m_rows[k].target)] = static_cast<int>(k);
    m_applies = true;
}

// Lists, in rising target and source order, the share of each source sample in each output cell [d
// * scale, (d + 1) * scale). For 5 samples into 3 the scale is 1.667: cell 0 takes samples 0 and 1
// at 0.6 and 0.4, cell 1 takes samples 1, 2 and 3 at 0.2, 0.6 and 0.2, cell 2 takes samples 3 and
// 4 at 0.4 and 0.6.
std::vector<AreaReduction::Weight> AreaReduction::weights(int sourceSize, int size, int stride, double scale)
{
    std::vector<Weight> table;
    table.reserve(static_cast<size_t>(sourceSize) * 2);
    for (int d = 0; d < size; ++d) {
        const double from = d * scale;
        const double to = from + scale;
        const double cell = std::min(scale, sourceSize - from);
        int first = static_cast<int>(std::ceil(from));
        // The last cell ends at sourceSize, one past the final sample; the clamp keeps the index
        // in range and leaves that sample to the tail step below.
        int last = std::min(static_cast<int>(std::floor(to)), sourceSize - 1);
        first = std::min(first, last);
        // Overlaps of a thousandth of a sample or less are dropped, so rounding in `from` and `to`
        // adds no stray neighbour.
        if (first - from > 1e-3)
            table.push_back({(first - 1) * stride, d * stride, static_cast<float>((first - from) / cell)});
        for (int s = first; s < last; ++s)
            table.push_back({s * stride, d * stride, static_cast<float>(1.0 / cell)});
        if (to - last > 1e-3)
            table.push_back({last * stride, d * stride, static_cast<float>(std::min(std::min(to - last, 1.0), cell) / cell)});
    }
    return table;
}

int AreaReduction::sourceRowsFor(int rowEnd) const
{
    if (!m_applies || rowEnd <= 0)
        return 0;
    const int end = std::min(rowEnd, m_height);
    // The entry before the first weight of row `end` is the last weight of row end - 1, and
    // sources rise, so it names the lowest source row needed. Reducing 5 rows to 3, rowEnd 1 gives
    // 2 and rowEnd 2 gives 4.
    return m_rows[static_cast<size_t>(m_firstRowWeight[static_cast<size_t>(end)] - 1)].source + 1;
}

void AreaReduction::reduceRows(const FloatImage& source, FloatImage& out, int begin, int end) const
{
    if (!m_applies)
        return;
    const size_t floats = static_cast<size_t>(m_width) * FloatImage::kChannels;
    // Scratch space belongs to the call, so calls for separate bands have only their inputs and
    // `out` in common.
    std::vector<float> columns(floats);
    std::vector<float> sum(floats);
    for (int y = std::max(begin, 0); y < std::min(end, m_height); ++y) {
        std::fill(sum.begin(), sum.end(), 0.0f);
        for (int k = m_firstRowWeight[static_cast<size_t>(y)]; k < m_firstRowWeight[static_cast<size_t>(y) + 1]; ++k) {
            const Weight& row = m_rows[static_cast<size_t>(k)];
            const float* in = source.row(row.source);
            // Cleared for each source row. A row that straddles two output rows is summed again
            // for the second, so nothing has to be carried from one band to the next.
            std::fill(columns.begin(), columns.end(), 0.0f);
            float* c = columns.data();
            for (const Weight& column : m_columns) {
                const float* s = in + column.source;
                float* t = c + column.target;
                t[0] = t[0] + s[0] * column.alpha;
                t[1] = t[1] + s[1] * column.alpha;
                t[2] = t[2] + s[2] * column.alpha;
                t[3] = t[3] + s[3] * column.alpha;
            }
            const float beta = row.alpha;
            for (size_t i = 0; i < floats; ++i)
                sum[i] += beta * columns[i];
        }
        std::memcpy(out.row(y), sum.data(), floats * sizeof(float));
    }
}

FloatImage rotatedAboutCentre(const FloatImage& image, double radians, int outWidth, int outHeight)
{
    // Halving as doubles keeps the half pixel of an odd size: a width of 5 has its centre at 2.5.
    return rotatedAboutCentre(image, radians, outWidth, outHeight, outWidth / 2.0, outHeight / 2.0);
}

FloatImage rotatedAboutCentre(const FloatImage& image, double radians, int outWidth, int outHeight, double cxOut, double cyOut)
{
    if (outWidth < 1 || outHeight < 1 || image.empty())
        return {};
    // Rows run downwards, so an on-screen counter-clockwise turn is a clockwise one in
    // row/column coordinates: output (u, v) samples the source at R(-a)-mapped offsets.
    const double c = std::cos(radians);
    const double s = std::sin(radians);
    const double cxIn = image.width() / 2.0;
    const double cyIn = image.height() / 2.0;
    // Inverse map from output pixel to source pixel (cv::warpAffine with WARP_INVERSE_MAP).
    cv::Matx23d inverse(c, -s, 0, s, c, 0);
    // Rotation is about pixel centres, so 0.5 is added to the output position before turning and
    // taken off the source position after. For a quarter turn of a 4 x 4 image this gives x = 3 -
    // v and y = u, so output (0, 0) reads source (3, 0), the top right corner.
    inverse(0, 2) = cxIn - (c * cxOut - s * cyOut) - 0.5 + 0.5 * (c - s);
    inverse(1, 2) = cyIn - (s * cxOut + c * cyOut) - 0.5 + 0.5 * (s + c);
    FloatImage out = FloatImage::uninitialized(outWidth, outHeight);
    cv::Mat target = out.mat();
    // WARP_INVERSE_MAP says the matrix already leads from output to source; without it OpenCV
    // would invert it and turn the image the other way.
    cv::warpAffine(image.mat(), target, inverse, cv::Size(outWidth, outHeight), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                   cv::BORDER_CONSTANT, cv::Scalar(0, 0, 0, 0));
    return out;
}

}  // namespace ovelmere::editing
