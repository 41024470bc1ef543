/*
 * Turns one mask component into a single-channel float mask the size of the guide image, or into
 * nothing when the component has nothing usable to draw. Dispatch is on the component's kind:
 * gradients are computed per row from pixel positions, brushes are painted into a cached 8-bit
 * raster and scaled, range masks weigh the colours of the range source, and semantic masks come
 * from prepared bitmaps. Except for range masks, the result then goes through the edge feather.
 * The row form of the gradients and the raster functions are also usable on their own, so a caller
 * can draw single rows without a whole mask.
 */
#include "EditingCore/Render/MaskRasterisation.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>

#include <opencv2/imgproc.hpp>
#include <opencv2/ximgproc.hpp>

#include "EditingCore/ConversionModels/MaskRangeSemantics.h"
#include "EditingCore/Image/Blur.h"
#include "EditingCore/Image/Parallel.h"
#include "EditingCore/Image/PixelFilters.h"
#include "EditingCore/Image/PixelPlanes.h"
#include "EditingCore/Image/SrgbTransfer.h"
#include "EditingCore/Stages/MaskRefinement.h"
#include "EditingCore/Stages/MeasurementFunctions.h"

namespace ovelmere::editing {
namespace {

// Brush strokes are painted at this long side whatever the size of the image, so one cached raster
// serves each extent that rounds to the same raster size.
constexpr int64_t kBrushRasterLongSide = 2048;
// Grid sides for the range cubes: ranges judged on linear values use the smaller one, ranges
// judged on encoded values the larger.
constexpr int kLinearCube = 33;
constexpr int kEncodedCube = 49;

using WeightFunction = std::function<double(double red, double green, double blue)>;

// Rows are handed out in bands to several threads, so `body` runs concurrently and may write only
// the row it is given.
template <typename Body>
void forEachMaskRow(cv::Mat& mask, const Body& body)
{
    parallelRows(mask.rows, [&](int begin, int end) {
        for (int y = begin; y < end; ++y)
            body(y, mask.ptr<float>(y));
    });
}

cv::Mat filledMask(int width, int height, float value)
{
    return cv::Mat(height, width, CV_32F, cv::Scalar(value));
}

// S(t) = t^2 (3 - 2t) on 0..1: the smooth ramp of the linear gradient.
double smoothRamp(double t)
{
    // Clamping first keeps positions beyond either end of the gradient at exactly 0 or 1; the
    // cubic would otherwise turn back, for example S(2) = 4 x (3 - 4) = -4.
    t = std::clamp(t, 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

#if defined(__SSE2__)
#pragma GCC push_options
#pragma GCC target("avx2")

// The pixels x .. of a linear gradient's row as the scalar form draws them, 1 - smoothRamp of
// ((x + 0.5 - originX) x dx + py x dy) / length2, four doubles a register; returns the pixel reached.
int linearRowFourLanes(float* row, int width, double originX, double dx, double along, double length2)
{
    // Needs a processor with AVX2, which the caller checks through runsEightLanes. Only whole
    // groups of four are drawn: a width of 10 returns 8, and the caller's scalar loop draws pixels
    // 8 and 9.
    const __m256d half = _mm256_set1_pd(0.5), origin = _mm256_set1_pd(originX), run = _mm256_set1_pd(dx), rise = _mm256_set1_pd(along);
    const __m256d length = _mm256_set1_pd(length2), zero = _mm256_setzero_pd(), one = _mm256_set1_pd(1), two = _mm256_set1_pd(2),
                  three = _mm256_set1_pd(3), four = _mm256_set1_pd(4);
    __m256d xs = _mm256_setr_pd(0, 1, 2, 3);
    int x = 0;
    for (; x + 4 <= width; x += 4, xs = _mm256_add_pd(xs, four)) {
        // The operations follow the scalar expression step by step, because a regrouped formula
        // would round differently and the last pixels of a row could then disagree with the rest.
        const __m256d position =
            _mm256_div_pd(_mm256_add_pd(_mm256_mul_pd(_mm256_sub_pd(_mm256_add_pd(xs, half), origin), run), rise), length);
        // std::clamp(t, 0, 1): t < 0 gives 0, else 1 < t gives 1, else t (NaN stays).
        __m256d t = _mm256_blendv_pd(position, one, _mm256_cmp_pd(one, position, _CMP_LT_OQ));
        // Both comparisons test the original position rather than the blended t, and both are
        // ordered, so a NaN fails each of them and passes through as it does in std::clamp.
        t = _mm256_blendv_pd(t, zero, _mm256_cmp_pd(position, zero, _CMP_LT_OQ));
        const __m256d ramp = _mm256_mul_pd(_mm256_mul_pd(t, t), _mm256_sub_pd(three, _mm256_mul_pd(two, t)));
        _mm_storeu_ps(row + x, _mm256_cvtpd_ps(_mm256_sub_pd(one, ramp)));
    }
    return x;
}

// The pixels begin .. end of a radial gradient's row as the scalar form draws them, four doubles
// a register; returns the pixel reached.
int radialRowFourLanes(float* row, int begin, int end, double originX, double qy, double cosine, double sine, double squash,
                       double inner, double radius, double rampWidth)
{
    const __m256d half = _mm256_set1_pd(0.5), origin = _mm256_set1_pd(originX), c = _mm256_set1_pd(cosine), s = _mm256_set1_pd(sine);
    const __m256d ySine = _mm256_set1_pd(qy * sine), yCosine = _mm256_set1_pd(qy * cosine), squashed = _mm256_set1_pd(squash);
    const __m256d innerRadius = _mm256_set1_pd(inner), outerRadius = _mm256_set1_pd(radius), ramp = _mm256_set1_pd(rampWidth);
    // Flipping the sign bit with -0.0 is the vector form of the scalar loop's -qx.
    const __m256d sign = _mm256_set1_pd(-0.0), four = _mm256_set1_pd(4);
    // Without a ramp the division below would be by zero, so the ramp value is then fixed at 0, as
    // in the scalar form.
    const bool ramps = rampWidth > 0;
    __m256d xs = _mm256_setr_pd(begin, begin + 1, begin + 2, begin + 3);
    int x = begin;
    for (; x + 4 <= end; x += 4, xs = _mm256_add_pd(xs, four)) {
        const __m256d qx = _mm256_sub_pd(_mm256_add_pd(xs, half), origin);
        const __m256d gx = _mm256_add_pd(_mm256_mul_pd(qx, c), ySine);
        const __m256d gy = _mm256_mul_pd(_mm256_add_pd(_mm256_mul_pd(_mm256_xor_pd(qx, sign), s), yCosine), squashed);
        const __m256d d = _mm256_sqrt_pd(_mm256_add_pd(_mm256_mul_pd(gx, gx), _mm256_mul_pd(gy, gy)));
        // The inner test includes equality and the outer one does not, matching `d <= m_inner` and
        // `d < m_rx` in evaluate. The final blend gives 1 inside, the ramp value between the radii
        // and 0 beyond.
        const __m128 inside = _mm256_cvtpd_ps(_mm256_cmp_pd(d, innerRadius, _CMP_LE_OQ));
        const __m128 within = _mm256_cvtpd_ps(_mm256_cmp_pd(d, outerRadius, _CMP_LT_OQ));
        const __m128 ramped = ramps ? _mm256_cvtpd_ps(_mm256_div_pd(_mm256_sub_pd(outerRadius, d), ramp)) : _mm_setzero_ps();
        // The masks, all ones as doubles, are NaNs as floats: only their being set matters below.
        const __m128 value = _mm_blendv_ps(_mm_and_ps(_mm_cmpunord_ps(within, within), ramped), _mm_set1_ps(1),
                                           _mm_cmpunord_ps(inside, inside));
        _mm_storeu_ps(row + x, value);
    }
    return x;
}

#pragma GCC pop_options
#endif

// The whole-image form of the gradient: it runs the same GradientMaskRows::evaluate that
// row-by-row callers use, so both give identical values. It returns nothing for a linear gradient
// whose two ends nearly coincide.
std::optional<cv::Mat> gradientMask(const MaskComponent& c, int width, int height)
{
    const std::optional<GradientMaskRows> rows = GradientMaskRows::of(c, width, height);
    if (!rows)
        return std::nullopt;
    cv::Mat mask(height, width, CV_32F);
    forEachMaskRow(mask, [&](int y, float* row) { rows->evaluate(y, row); });
    return mask;
}

std::optional<cv::Mat> brushMask(RenderCaches& caches, const MaskComponent& c, int width, int height)
{
    // Strokes without points paint nothing. Leaving here means that no blank raster is built and
    // stored for them, and the component counts as having no mask instead of an empty one.
    const bool anyPoints = std::any_of(c.brushStrokes.begin(), c.brushStrokes.end(), [](const MaskBrushStroke& s) { return !s.points.empty(); });
    if (!anyPoints || width < 1 || height < 1)
        return std::nullopt;
    const auto raster = brushRaster(caches, c, width, height);
    if (!raster || !raster->pixels)
        return std::nullopt;
    // This header wraps the raster's pixels without copying them. The const_cast is there only
    // because cv::Mat takes a mutable pointer; the pixels may be shared with the cache and must
    // only be read. `raster` keeps them alive until the resize is done.
    cv::Mat bytes(static_cast<int>(raster->height), static_cast<int>(raster->width), CV_8U, const_cast<uint8_t*>(raster->pixels->data()),
                  static_cast<std::size_t>(raster->bytesPerRow));
    cv::Mat scaled;
    cv::resize(bytes, scaled, cv::Size(width, height), 0, 0, cv::INTER_LINEAR);
    cv::Mat mask;
    // Maps bytes to 0..1, so 255 becomes 1 and 51 becomes 0.2.
    scaled.convertTo(mask, CV_32F, 1.0 / 255);
    return mask;
}

// The red channel of a prepared bitmap as a plane.
cv::Mat redPlane(const FloatImage& image)
{
    cv::Mat plane(image.height(), image.width(), CV_32F);
    parallelRows(image.height(), [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            const float* p = image.row(y);
            float* out = plane.ptr<float>(y);
            for (int x = 0; x < image.width(); ++x, p += 4)
                out[x] = p[0];
        }
    });
    return plane;
}

// Guide plane for the guided filter: luma computed on the stored values, then sRGB-encoded. The
// clamp keeps it within 0..1, the scale against which the filter's fixed 1e-4 regularisation is
// measured.
cv::Mat lumaPlane(const FloatImage& image)
{
    cv::Mat plane(image.height(), image.width(), CV_32F);
    parallelRows(image.height(), [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            const float* p = image.row(y);
            float* out = plane.ptr<float>(y);
            for (int x = 0; x < image.width(); ++x, p += 4)
                out[x] = clamp01(srgbEncodeFast(static_cast<float>(luma(p[0], p[1], p[2]))));
        }
    });
    return plane;
}

bool isHardSceneKind(MaskKind kind)
{
    return kind == MaskKind::sky || kind == MaskKind::land || kind == MaskKind::water || kind == MaskKind::vegetation ||
           kind == MaskKind::buildings;
}

// Looks up the prepared bitmap by the component's id. A missing, null or empty bitmap gives no
// mask at all, which is different from a mask that is zero everywhere.
std::optional<cv::Mat> semanticMask(RenderCaches& caches, const MaskComponent& c, const MaskSources& sources)
{
    const auto found = sources.componentMasks.find(c.id);
    if (found == sources.componentMasks.end() || !found->second || found->second->empty())
        return std::nullopt;
    const FloatImage& bitmap = *found->second;
    const int width = sources.guide.width(), height = sources.guide.height();
    cv::Mat mask = redPlane(bitmap);
    if (bitmap.width() != width || bitmap.height() != height) {
        // Edge-preserving upsampling: the bilinear enlargement refined by a guided filter whose
        // window spans one source pixel of the bitmap.
        cv::Mat enlarged;
        cv::resize(mask, enlarged, cv::Size(width, height), 0, 0, cv::INTER_LINEAR);
        // The radius follows the horizontal enlargement: a 500 pixel bitmap on a 3000 pixel guide
        // gives 6. The floor of 2 keeps a small window even when the bitmap is as wide as the
        // guide or wider.
        const int radius = std::max(2, static_cast<int>(std::lround(static_cast<double>(width) / std::max(1, bitmap.width()))));
        cv::Mat refined;
        cv::ximgproc::guidedFilter(lumaPlane(sources.guide), enlarged, refined, radius, 1e-4);
        mask = refined;
    }
    // Hard edges need all three conditions: the caches' setting, an edge feather of exactly 0 and
    // one of the scene kinds. Everything else keeps its soft values.
    if (caches.hardSceneMasksAtZeroEdge() && c.edgeFeather == 0 && isHardSceneKind(c.kind))
        forEachMaskRow(mask, [&](int, float* row) {
            // The small offset puts the cut just above one half: a value of exactly 0.5 becomes 0,
            // while 0.51 becomes 1.
            for (int x = 0; x < mask.cols; ++x)
                row[x] = row[x] - 0.000002f >= 0.5f ? 1.0f : 0.0f;
        });
    else
        forEachMaskRow(mask, [&](int, float* row) {
            // The guided filter fits local linear models and can overshoot, so values are brought
            // back into 0..1 before they are used as weights.
            for (int x = 0; x < mask.cols; ++x)
                row[x] = clamp01(row[x]);
        });
    return mask;
}

// The mask cube of `weight` over the range source: its grid coordinates are linear values, or
// sRGB-encoded values (the source encoded first) whose decoded values the weight receives.
cv::Mat rangeCubeMask(const FloatImage& source, int n, bool encoded, const WeightFunction& weight)
{
    // The grid must be in the same encoding as the pixels that look it up, hence the source is
    // encoded only together with the encoded grid.
    const std::optional<FloatImage> cube = encoded ? maskCubeOverEncodedGrid(linearToSrgb(source), n, weight, source.bounds())
                                                   : maskCubeOverLinearGrid(source, n, weight, source.bounds());
    // Starts at zero so that a cube that could not be made, or is empty, leaves a mask selecting
    // nothing; the component still counts as having a mask.
    cv::Mat mask(source.height(), source.width(), CV_32F, cv::Scalar(0));
    if (cube && !cube->empty())
        cv::extractChannel(cube->mat(), mask, 0);
    return mask;
}

// Used to require at least one complete sample before a range is built; a sample with one NaN or
// infinite coordinate does not count.
bool finiteLab(const MaskColorSample& s)
{
    return std::isfinite(s.lightness) && std::isfinite(s.a) && std::isfinite(s.b);
}

// The Rec. 709 weights sum to 1, so a neutral pixel keeps its value: r = g = b = 0.18 gives 0.18.
// The inputs must be linear.
double linearLuma(double r, double g, double b)
{
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

// The component's stored version selects how it is evaluated, and a missing version means the
// first semantics. A version that this function does not handle gives no mask rather than falling
// back to another rule.
std::optional<cv::Mat> colorRangeMask(const MaskComponent& c, const FloatImage& source)
{
    const int width = source.width(), height = source.height();
    const std::string version = c.rangeSemanticsVersion.value_or(std::string(MaskRangeSemantics::id));
    if (version == MaskRangeSemanticsV2::id) {
        if (!c.colorRangeContributions || c.colorRangeContributions->empty())
            return std::nullopt;
        const auto& contributions = *c.colorRangeContributions;
        // One contribution with a finite radius and at least one finite representative is enough.
        // The whole list is still passed on to colorWeight, including entries that fail this test.
        const bool usable = std::any_of(contributions.begin(), contributions.end(), [](const MaskColorRangeContribution& k) {
            return std::isfinite(k.baseRadius) && std::any_of(k.representatives.begin(), k.representatives.end(), finiteLab);
        });
        if (!usable)
            return std::nullopt;
        const double expansion = c.colorRangeExpansion.value_or(0);
        return rangeCubeMask(source, kEncodedCube, true, [&](double r, double g, double b) {
            const Lab lab = labFromLinearRGB(r, g, b);
            return MaskRangeSemanticsV2::colorWeight(contributions, lab.lightness, lab.a, lab.b, expansion, c.colorFeather);
        });
    }
    if (version != MaskRangeSemantics::id)
        return std::nullopt;
    // Only the first maximumColorSamples entries can qualify the component, so a finite sample
    // beyond that limit does not help. The minimum also keeps the iterator range inside a shorter
    // list.
    const std::size_t considered = std::min<std::size_t>(c.colorSamples.size(), MaskRangeSemantics::maximumColorSamples);
    if (!std::any_of(c.colorSamples.begin(), c.colorSamples.begin() + static_cast<std::ptrdiff_t>(considered), finiteLab))
        return std::nullopt;
    // A tolerance this large selects everything, so no pixel is measured. The check comes after
    // the sample check: without a finite sample, even this tolerance gives no mask.
    if (std::isfinite(c.colorTolerance) && c.colorTolerance >= MaskRangeSemantics::selectAllTolerance)
        return filledMask(width, height, 1);
    return rangeCubeMask(source, kLinearCube, false, [&](double r, double g, double b) {
        const Lab lab = labFromLinearRGB(r, g, b);
        return MaskRangeSemantics::colorWeight(c.colorSamples, lab.lightness, lab.a, lab.b, c.colorTolerance, c.colorFeather);
    });
}

// Works like colorRangeMask, but accepts one more version. The second and third versions share
// their contributions and weight function; the first reads the plain bounds of the component.
std::optional<cv::Mat> luminanceRangeMask(const MaskComponent& c, const FloatImage& source)
{
    const int width = source.width(), height = source.height();
    const std::string version = c.rangeSemanticsVersion.value_or(std::string(MaskRangeSemantics::id));
    const bool v3 = version == MaskRangeSemanticsV3::id;
    if (v3 || version == MaskRangeSemanticsV2::id) {
        if (!c.luminanceRangeContributions || c.luminanceRangeContributions->empty())
            return std::nullopt;
        const auto& contributions = *c.luminanceRangeContributions;
        const bool usable = std::any_of(contributions.begin(), contributions.end(), [](const MaskLuminanceRangeContribution& k) {
            return std::isfinite(k.baseLower) && std::isfinite(k.baseUpper);
        });
        if (!usable)
            return std::nullopt;
        const double low = c.luminanceRangeLowExpansion.value_or(0), high = c.luminanceRangeHighExpansion.value_or(0);
        // The third version differs in three linked ways: the finer grid, the encoded coordinates
        // and a lightness fraction instead of linear luma. The weight still receives decoded
        // values, so linearLuma is valid in both cases.
        return rangeCubeMask(source, v3 ? kEncodedCube : kLinearCube, v3, [&](double r, double g, double b) {
            const double y = linearLuma(r, g, b);
            const double value = v3 ? MaskRangeSemanticsV3::lightnessFraction(y) : y;
            return MaskRangeSemanticsV2::luminanceWeight(contributions, value, low, high, c.rangeLowFeather, c.rangeHighFeather);
        });
    }
    if (version != MaskRangeSemantics::id)
        return std::nullopt;
    if (!std::isfinite(c.rangeLower) || !std::isfinite(c.rangeUpper) || !std::isfinite(c.rangeLowFeather) || !std::isfinite(c.rangeHighFeather))
        return std::nullopt;
    // The full range without any feather selects every pixel, so it is filled directly. Any
    // feather, or bounds other than exactly 0 and 1, goes through the cube.
    if (c.rangeLowFeather == 0 && c.rangeHighFeather == 0 &&
        MaskRangeSemantics::orderedBounds(c.rangeLower, c.rangeUpper) == std::pair<double, double>{0, 1})
        return filledMask(width, height, 1);
    return rangeCubeMask(source, kLinearCube, false, [&](double r, double g, double b) {
        return MaskRangeSemantics::luminanceWeight(linearLuma(r, g, b), c.rangeLower, c.rangeUpper, c.rangeLowFeather, c.rangeHighFeather);
    });
}

}  // namespace

// Converts the component's fractions of the image into pixel units once, so that evaluate does
// only per-pixel work. The result is tied to this width and height and has to be made again for
// another size.
std::optional<GradientMaskRows> GradientMaskRows::of(const MaskComponent& c, int width, int height)
{
    GradientMaskRows rows;
    rows.m_width = width;
    if (c.kind == MaskKind::linearGradient) {
        const double sx = c.startX * width, sy = c.startY * height;
        const double ex = c.endX * width, ey = c.endY * height;
        // Ends within half a pixel on both axes give no direction to follow. Rejecting them also
        // keeps m_length2, the divisor in evaluate, above 0.25 for finite ends.
        if (std::abs(sx - ex) <= 0.5 && std::abs(sy - ey) <= 0.5)
            return std::nullopt;
        rows.m_linear = true;
        rows.m_x = sx;
        rows.m_y = sy;
        rows.m_dx = ex - sx;
        rows.m_dy = ey - sy;
        rows.m_length2 = rows.m_dx * rows.m_dx + rows.m_dy * rows.m_dy;
        return rows;
    }
    if (c.kind != MaskKind::radialGradient)
        return std::nullopt;
    // The floor of 0.002 keeps both radii above zero on a non-empty image, so the division for the
    // squash is defined. On a width of 3000 it amounts to 6 pixels.
    rows.m_rx = std::max(c.radiusX, 0.002) * width;
    const double ry = std::max(c.radiusY, 0.002) * height;
    // Radius at which the mask stops being full. With m_rx = 400, a feather of 0.5 gives 200 and a
    // feather of 1 gives 0; feathers up to 0.02 keep a thin rim of 2% so that the edge is not
    // jagged.
    rows.m_inner = c.feather <= 0.02 ? rows.m_rx * 0.98 : rows.m_rx * (1 - std::min(c.feather, 1.0));
    rows.m_x = c.centerX * width;
    rows.m_y = c.centerY * height;
    const double angle = c.radialAngleDegrees * std::numbers::pi / 180;
    rows.m_cos = std::cos(angle);
    rows.m_sin = std::sin(angle);
    // Vertical distances are multiplied by this so the ellipse can be tested as a circle of radius
    // m_rx. With radii 400 and 200 it is 2, and a point 200 below the centre counts as 400 away.
    rows.m_squash = rows.m_rx / ry;
    rows.m_ramp = rows.m_rx - rows.m_inner;
    return rows;
}

// Writes exactly m_width values for row y. It changes no field, so different threads may evaluate
// different rows of one object at the same time.
void GradientMaskRows::evaluate(int y, float* row) const
{
    if (m_linear) {
        const double py = y + 0.5 - m_y;
        // Projects the pixel centre on the line from start to end: 0 at the start, 1 at the end.
        // For a horizontal gradient from 100.5 to 300.5, pixel 150 gives 50 x 200 / 40000 = 0.25;
        // the ramp is then 0.15625 and the mask 0.84375.
        const auto position = [&](int x) { return ((x + 0.5 - m_x) * m_dx + py * m_dy) / m_length2; };
        // The position is monotonic along the row (each rounded step is), so a row whose ends lie
        // on the same side of the ramp has one value throughout.
        const double first = position(0), last = position(m_width - 1);
        // A vertical ramp (no horizontal run) has one position along the row too.
        if ((first <= 0 && last <= 0) || (first >= 1 && last >= 1) || m_dx == 0) {
            std::fill(row, row + m_width, static_cast<float>(1 - smoothRamp(first)));
            return;
        }
        // x carries over from the vector part to the scalar loop, which draws the remaining
        // pixels, or the whole row when the vector part did not run.
        int x = 0;
#if defined(__SSE2__)
        if (runsEightLanes())
            x = linearRowFourLanes(row, m_width, m_x, m_dx, py * m_dy, m_length2);
#endif
        for (; x < m_width; ++x)
            row[x] = static_cast<float>(1 - smoothRamp(position(x)));
        return;
    }
    const double qy = y + 0.5 - m_y;
    // The turn keeps lengths and the squash shrinks them at most to `squash`, so a row farther
    // than the radius from the centre (with room for rounding) lies wholly outside, and so do the
    // pixels of a row farther than that along it.
    const double reach = m_rx * (1 + 1e-9) / std::min(1.0, m_squash);
    // Reach is the larger of the two radii plus a tiny margin: radii 200 and 400 give a squash of
    // 0.5 and a reach of 400. Using m_rx alone would cut off tall ellipses.
    if (std::abs(qy) > reach) {
        std::fill(row, row + m_width, 0.0f);
        return;
    }
    // Clamping happens in double, before the cast, because converting a value outside the range of
    // int is undefined. `end` is exclusive: a centre of 500 with a reach of 400 gives pixels 99 up
    // to but not including 901.
    const int begin = static_cast<int>(std::clamp(std::floor(m_x - 0.5 - reach), 0.0, static_cast<double>(m_width)));
    const int end = static_cast<int>(std::clamp(std::ceil(m_x - 0.5 + reach) + 1, 0.0, static_cast<double>(m_width)));
    std::fill(row, row + begin, 0.0f);
    std::fill(row + end, row + m_width, 0.0f);
    int x = begin;
#if defined(__SSE2__)
    if (runsEightLanes())
        x = radialRowFourLanes(row, begin, end, m_x, qy, m_cos, m_sin, m_squash, m_inner, m_rx, m_ramp);
#endif
    for (; x < end; ++x) {
        const double qx = x + 0.5 - m_x;
        // Undo the turn (clockwise on screen by the angle), then the vertical squash.
        const double gx = qx * m_cos + qy * m_sin;
        const double gy = (-qx * m_sin + qy * m_cos) * m_squash;
        const double d = std::sqrt(gx * gx + gy * gy);
        float v = 0;
        // Full up to the inner radius, then a straight fall to 0 at m_rx, unlike the smooth ramp
        // of the linear gradient. With radii 200 and 400, a distance of 300 gives 0.5.
        if (d <= m_inner)
            v = 1;
        else if (d < m_rx)
            v = static_cast<float>(m_ramp > 0 ? (m_rx - d) / m_ramp : 0);
        row[x] = v;
    }
}

// Keeps the aspect ratio with the long side fixed: 6000 x 4000 becomes 2048 x 1365. The short side
// never falls below 1, even for very thin images. Both extents must be positive, since one of them
// is the divisor.
std::pair<int64_t, int64_t> brushRasterSize(double extentWidth, double extentHeight)
{
    const auto roundHalfAway = [](double v) { return static_cast<int64_t>(std::round(v)); };
    if (extentWidth >= extentHeight)
        return {kBrushRasterLongSide, std::max<int64_t>(1, roundHalfAway(extentHeight * kBrushRasterLongSide / extentWidth))};
    return {std::max<int64_t>(1, roundHalfAway(extentWidth * kBrushRasterLongSide / extentHeight)), kBrushRasterLongSide};
}

// Paints one stroke as overlapping round stamps along its points. `scratch` is touched only by
// erasing strokes and must then be as large as the raster; its contents on entry do not matter.
void drawBrushStroke(std::vector<uint8_t>& raster, int64_t width, int64_t height, const MaskBrushStroke& stroke,
                     std::vector<uint8_t>& scratch)
{
    if (stroke.points.empty())
        return;
    // The radius is a fraction of the width on both axes, so stamps stay round in portrait images
    // too.
    double n = stroke.radius * static_cast<double>(width);
    double soft = 0;
    // Written as a negation so that a NaN radius also ends up as the minimum of one pixel.
    if (!(n > 1)) {
        n = 1;
        soft = stroke.feather <= 0 ? 0.75 : std::clamp(stroke.feather, 0.75, 1.0);
    } else {
        // Width of the fading rim. It is at least 0.75 pixel, so that a stroke without feather
        // still has a smoothed edge.
        soft = std::max(0.75, n * std::clamp(stroke.feather, 0.0, 1.0));
    }
    const double coverageFull = std::clamp(stroke.intensity, 0.0, 1.0);
    // Stamps sit an eighth of the radius apart, close enough to merge into a line: a radius of 40
    // steps by 5 pixels, and small radii step by 1.
    const double spacing = std::max(1.0, n * 0.125);

    // An erasing stroke is first gathered in `scratch` and subtracted once at the end. Subtracting
    // stamp by stamp would erase again wherever neighbouring stamps overlap.
    std::vector<uint8_t>& target = stroke.erase ? scratch : raster;
    // The box starts out empty, with left past right and top past bottom, so a stroke lying wholly
    // off the raster leaves nothing to clear or subtract.
    int64_t left = width, right = -1, top = height, bottom = -1;
    if (stroke.erase) {
        for (const MaskBrushPoint& p : stroke.points) {
            const double cx = p.x * static_cast<double>(width), cy = p.y * static_cast<double>(height);
            left = std::min(left, std::max<int64_t>(0, static_cast<int64_t>(cx - n) - 1));
            right = std::max(right, std::min(width - 1, static_cast<int64_t>(cx + n) + 1));
            top = std::min(top, std::max<int64_t>(0, static_cast<int64_t>(cy - n) - 1));
            bottom = std::max(bottom, std::min(height - 1, static_cast<int64_t>(cy + n) + 1));
        }
        // The scratch is reused between strokes, so leftovers inside this box would be subtracted
        // a second time. Stamps between two points stay within the box of those points, so
        // clearing it is sufficient.
        for (int64_t y = top; y <= bottom; ++y)
            std::fill(scratch.begin() + y * width + left, scratch.begin() + y * width + right + 1, uint8_t{0});
    }

    const auto stamp = [&](double cx, double cy) {
        const int64_t x0 = std::max<int64_t>(0, static_cast<int64_t>(cx - n));
        const int64_t x1 = std::min(width - 1, static_cast<int64_t>(cx + n) + 1);
        const int64_t y0 = std::max<int64_t>(0, static_cast<int64_t>(cy - n));
        const int64_t y1 = std::min(height - 1, static_cast<int64_t>(cy + n) + 1);
        for (int64_t y = y0; y <= y1; ++y) {
            uint8_t* row = target.data() + y * width;
            for (int64_t x = x0; x <= x1; ++x) {
                const double ddx = static_cast<double>(x) - cx, ddy = static_cast<double>(y) - cy;
                const double d = std::sqrt(ddx * ddx + ddy * ddy);
                if (d >= n)
                    continue;
                // With n = 40, soft = 20 and full intensity, a distance of 30 gives 10 / 20 = 0.5,
                // which is stored as 127 because the cast drops the fraction.
                const double coverage = d <= n - soft ? coverageFull : coverageFull * (n - d) / soft;
                const auto value = static_cast<uint8_t>(std::clamp(coverage, 0.0, 1.0) * 255);
                // Taking the maximum keeps overlapping stamps and crossing strokes from adding up:
                // two strokes at half intensity stay at half where they meet.
                row[x] = std::max(row[x], value);
            }
        }
    };

    double qx = stroke.points.front().x * static_cast<double>(width), qy = stroke.points.front().y * static_cast<double>(height);
    // The first point is stamped by itself, so a stroke with a single point leaves a dot, and the
    // loop below can start each segment at j = 1 without repeating its beginning.
    stamp(qx, qy);
    for (std::size_t i = 1; i < stroke.points.size(); ++i) {
        const double px = stroke.points[i].x * static_cast<double>(width), py = stroke.points[i].y * static_cast<double>(height);
        // Rounding up keeps the steps no longer than the spacing: a distance of 12 at spacing 5
        // gives 3 steps of 4. A repeated point still gets one step, which also avoids dividing by
        // zero.
        const auto k = std::max<int64_t>(1, static_cast<int64_t>(std::ceil(std::hypot(px - qx, py - qy) / spacing)));
        for (int64_t j = 1; j <= k; ++j)
            stamp(qx + (px - qx) * static_cast<double>(j) / static_cast<double>(k), qy + (py - qy) * static_cast<double>(j) / static_cast<double>(k));
        qx = px;
        qy = py;
    }

    if (stroke.erase)
        for (int64_t y = top; y <= bottom; ++y)
            for (int64_t x = left; x <= right; ++x) {
                uint8_t& b = raster[y * width + x];
                const uint8_t e = scratch[y * width + x];
                // Subtraction stops at 0 instead of wrapping around: 200 less 127 leaves 73, while
                // 100 less 127 leaves 0.
                b = b < e ? 0 : static_cast<uint8_t>(b - e);
            }
}

// Tries the cache for exactly these strokes, then for a raster of their leading strokes, and
// otherwise paints from blank. The result is stored and returned as shared and read-only, so
// callers must not write to its pixels.
std::shared_ptr<const BrushRaster> brushRaster(RenderCaches& caches, const MaskComponent& component, double extentWidth,
                                               double extentHeight)
{
    const auto [width, height] = brushRasterSize(extentWidth, extentHeight);
    if (auto exact = caches.cachedBrushRaster(component.id, component.brushStrokes, width, height))
        return exact;
    std::vector<uint8_t> bytes;
    std::size_t skip = 0;
    // Strokes are applied in order and each depends only on what lies beneath it, so painting can
    // resume after the cached ones: with 11 of 12 strokes cached, only the last is drawn. The
    // bytes are copied because the cached raster must stay unchanged.
    if (auto prefix = caches.cachedBrushRasterPrefix(component.id, component.brushStrokes, width, height)) {
        if (auto copied = brushRasterBytes(prefix->raster, width, height)) {
            bytes = std::move(*copied);
            skip = static_cast<std::size_t>(prefix->cachedStrokeCount);
        }
    }
    // Reached with nothing cached or when the copy failed; `skip` is then still 0, so all strokes
    // are painted on the blank raster.
    if (bytes.empty())
        bytes.assign(static_cast<std::size_t>(width * height), 0);
    std::vector<uint8_t> scratch;
    for (std::size_t i = skip; i < component.brushStrokes.size(); ++i) {
        const MaskBrushStroke& stroke = component.brushStrokes[i];
        // Allocated at the first erasing stroke and kept for later ones, so components that only
        // paint never pay for it.
        if (stroke.erase && scratch.empty())
            scratch.assign(bytes.size(), 0);
        drawBrushStroke(bytes, width, height, stroke, scratch);
    }
    auto raster = std::make_shared<BrushRaster>();
    raster->width = width;
    raster->height = height;
    // Rows are packed without padding, as the y * width indexing in drawBrushStroke assumes.
    raster->bytesPerRow = width;
    raster->pixels = std::move(bytes);
    caches.storeBrushRaster(raster, component.id, BrushRasterKey{component.brushStrokes, width, height});
    return raster;
}

// Works in place and expects values in 0..1; a value outside that range would stay outside it.
void invertMask(cv::Mat& mask)
{
    forEachMaskRow(mask, [&](int, float* row) {
        for (int x = 0; x < mask.cols; ++x)
            row[x] = 1 - row[x];
    });
}

// Nothing means that the component takes no part in the layer, so callers have to tell it apart
// from a mask of zeros.
std::optional<cv::Mat> componentMask(RenderCaches& caches, const MaskComponent& component, const MaskSources& sources)
{
    const int width = sources.guide.width(), height = sources.guide.height();
    if (width < 1 || height < 1)
        return std::nullopt;
    std::optional<cv::Mat> mask;
    switch (component.kind) {
    case MaskKind::linearGradient:
    case MaskKind::radialGradient:
        mask = gradientMask(component, width, height);
        break;
    case MaskKind::brush:
        mask = brushMask(caches, component, width, height);
        break;
    case MaskKind::colorRange:
        // Range masks return at once and skip the edge feather below. They are measured on the
        // range source and take its size, whereas the other kinds take the size of the guide.
        return colorRangeMask(component, sources.rangeSource);
    case MaskKind::luminanceRange:
        return luminanceRangeMask(component, sources.rangeSource);
    default:
        if (!isSemantic(component.kind))
            return std::nullopt;
        mask = semanticMask(caches, component, sources);
        break;
    }
    if (mask)
        featherComponentMask(*mask, component);
    return mask;
}

}  // namespace ovelmere::editing
