/*
 * Evaluates tone curves given as point lists or as weighted region offsets, and samples them into
 * tables. Point lists are normalised before interpolation, which relies on sorted, spaced points
 * that include both ends and fit the fixed arrays. The regional curve sanitises the boundaries,
 * derives a weight per region and adds the scaled amounts to the input. The RGB table chains both
 * forms between an sRGB encode and decode, while the five-region fit solves for amounts using the
 * same weights.
 */
#include "EditingCore/ConversionModels/ToneCurveEvaluator.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace ovelmere::editing::ToneCurveEvaluator {

namespace {

constexpr double kSpacing = ToneCurveSettings::minimumPointSpacing;
// A point moved against its neighbour sits exactly one spacing away; the subtraction can come out
// a rounding error short, which must not drop the neighbour.
constexpr double kSpacingTolerance = 1e-12;

double clampUnit(double value)
{
    // std::clamp would hand NaN back, since comparisons with it are false.
    if (std::isnan(value))
        return 0;
    return std::clamp(value, 0.0, 1.0);
}

// Quintic smootherstep.
double smootherStep(double t)
{
    return t * t * t * (t * (t * 6 - 15) + 10);
}

double encodeSRGB(double v)
{
    return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
}

double decodeSRGB(double v)
{
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

// Corrects an end slope m against its own secant and the neighbouring one; signs are
// read from the sign bit, so -0 counts as negative.
double correctedEndSlope(double m, double secant, double neighbour)
{
    if (m == 0)
        return 0;
    // The slope may not run against its own interval. With equal spacing and secants 1 and 4 the
    // estimate is (3 * 1 - 4) / 2 = -0.5, which becomes 0.
    if (std::signbit(m) != std::signbit(secant))
        return 0;
    // Where the curve turns after the end interval, the slope is limited to three times the
    // secant. Secants 1 and -4 give (3 + 4) / 2 = 3.5, which is cut to 3.
    if (std::signbit(secant) != std::signbit(neighbour) && std::abs(3 * secant) < std::abs(m))
        return 3 * secant;
    return m;
}

// The Hermite value of a list that is already normalised (or empty, meaning identity).
double evaluateNormalized(const std::vector<ToneCurvePoint>& normalized, double x)
{
    static const std::vector<ToneCurvePoint> identity{{0, 0}, {1, 1}};
    const std::vector<ToneCurvePoint>& p = normalized.empty() ? identity : normalized;
    x = clampUnit(x);
    const size_t n = p.size();
    if (n == 1)
        return clampUnit(p[0].y);
    // Two points have to be handled here: the end slopes below read h[n - 3], which needs at least
    // three.
    if (n == 2) {
        const double t = std::clamp((x - p[0].x) / std::max(p[1].x - p[0].x, 1e-12), 0.0, 1.0);
        return std::clamp(p[0].y + (p[1].y - p[0].y) * t, 0.0, 1.0);
    }

    std::array<double, ToneCurveSettings::maximumPointCount> h{};
    std::array<double, ToneCurveSettings::maximumPointCount> delta{};
    std::array<double, ToneCurveSettings::maximumPointCount> m{};
    for (size_t i = 0; i + 1 < n; ++i) {
        h[i] = std::max(p[i + 1].x - p[i].x, 1e-12);
        delta[i] = (p[i + 1].y - p[i].y) / h[i];
    }
    // One-sided three-point estimate from the two nearest secants, the nearer one weighing more;
    // correctedEndSlope then removes values that would make the curve overshoot.
    m[0] = ((2 * h[0] + h[1]) * delta[0] - h[0] * delta[1]) / (h[0] + h[1]);
    m[0] = correctedEndSlope(m[0], delta[0], delta[1]);
    m[n - 1] = ((2 * h[n - 2] + h[n - 3]) * delta[n - 2] - h[n - 2] * delta[n - 3]) / (h[n - 2] + h[n - 3]);
    m[n - 1] = correctedEndSlope(m[n - 1], delta[n - 2], delta[n - 3]);
    for (size_t k = 1; k + 1 < n; ++k) {
        const double left = delta[k - 1];
        const double right = delta[k];
        // At a peak, a valley or beside a flat interval the tangent is level, so the curve does
        // not swing past the point.
        if (left == 0 || right == 0 || std::signbit(left) != std::signbit(right)) {
            m[k] = 0;
            continue;
        }
        const double w1 = 2 * h[k] + h[k - 1];
        const double w2 = h[k] + 2 * h[k - 1];
        // Weighted harmonic mean of the two secants, which leans towards the flatter one. With
        // equal spacing, secants 1 and 3 give 6 / (3 / 1 + 3 / 3) = 1.5, not 2.
        m[k] = (w1 + w2) / (w1 / left + w2 / right);
    }

    // k is the right end of the interval that holds x. An x on an inner point uses the interval to
    // its left and x = 0 uses the first, so k is at least 1 and i cannot underflow.
    size_t k = n - 1;
    for (size_t j = 1; j < n; ++j) {
        if (x <= p[j].x) {
            k = j;
            break;
        }
    }
    const size_t i = k - 1;
    const double t = std::clamp((x - p[i].x) / h[i], 0.0, 1.0);
    const double t2 = t * t;
    const double t3 = t2 * t;
    // Cubic Hermite basis. The slopes are per unit of x while t runs 0...1 across the interval,
    // hence the factor h[i].
    const double value = p[i].y * (2 * t3 - 3 * t2 + 1) + h[i] * m[i] * (t3 - 2 * t2 + t)
        + p[k].y * (3 * t2 - 2 * t3) + h[i] * m[k] * (t3 - t2);
    return std::clamp(value, std::min(p[i].y, p[k].y), std::max(p[i].y, p[k].y));
}

// boundaryCount boundaries in ascending order and one amount more than that. In the four-region
// model the last slot of each array is filler and is not read.
struct Regions {
    std::array<double, 4> boundaries{};
    std::array<double, 5> amounts{};
    size_t boundaryCount = 0;
};

// The model's boundaries (sanitised) and amounts in region order.
Regions regionsOf(const ToneCurveSettings& settings)
{
    ToneCurveSettings s = settings;
    s.normalizeBoundaries();
    Regions r;
    if (s.parametricModel == ToneCurveParametricModel::fiveRegion) {
        r.boundaries = {s.shadowBoundary, s.midpointBoundary, s.lightBoundary, s.highlightBoundary};
        r.amounts = {s.parametricShadows, s.parametricDarks, s.parametricMidtones, s.parametricLights,
                     s.parametricHighlights};
        r.boundaryCount = 4;
    } else {
        // The four-region model uses neither lightBoundary nor parametricMidtones.
        r.boundaries = {s.shadowBoundary, s.midpointBoundary, s.highlightBoundary, 0};
        r.amounts = {s.parametricShadows, s.parametricDarks, s.parametricLights, s.parametricHighlights, 0};
        r.boundaryCount = 3;
    }
    return r;
}

// Each boundary gets a smooth step, and a region's weight is the step at its left minus the step
// at its right. The envelope fades all weights to 0 at x = 0, and at x = 1 as well while the last
// boundary lies below 1, so the end tones stay put.
std::vector<double> weightsOf(const Regions& r, double x)
{
    x = clampUnit(x);
    const size_t m = r.boundaryCount;
    std::array<double, 5> widths{};
    widths[0] = r.boundaries[0];
    for (size_t j = 1; j < m; ++j)
        widths[j] = r.boundaries[j] - r.boundaries[j - 1];
    widths[m] = 1 - r.boundaries[m - 1];

    std::array<double, 4> steps{};
    for (size_t j = 0; j < m; ++j) {
        // Half of the narrower neighbouring region on each side, so adjacent steps touch at most
        // and do not overlap. For boundaries 0.25, 0.5 and 0.75 at x = 0.5 the steps are 1, 0.5
        // and 0, which gives the weights 0, 0.5, 0.5 and 0.
        const double half = 0.5 * std::min(widths[j], widths[j + 1]);
        const double start = r.boundaries[j] - half;
        const double end = r.boundaries[j] + half;
        steps[j] = smootherStep(std::clamp((x - start) / std::max(end - start, 1e-12), 0.0, 1.0));
    }
    const double first = r.boundaries[0];
    const double last = r.boundaries[m - 1];
    const double envelope = smootherStep(std::clamp(x / std::max(first, 1e-12), 0.0, 1.0))
        * (1 - smootherStep(std::clamp((x - last) / std::max(1 - last, 1e-12), 0.0, 1.0)));

    std::vector<double> weights(m + 1);
    for (size_t region = 0; region <= m; ++region) {
        double raw = 0;
        if (region == 0)
            raw = 1 - steps[0];
        else if (region == m)
            raw = steps[m - 1];
        else
            raw = steps[region - 1] - steps[region];
        weights[region] = envelope * std::max(raw, 0.0);
    }
    return weights;
}

// Amounts are limited to -100...100 here, at the point of use; 50 gives 0.09, and a non-finite
// amount has no effect.
double liftOf(double amount)
{
    if (!std::isfinite(amount))
        return 0;
    if (amount <= -100)
        return -maximumLift;
    return std::min(amount, 100.0) / 100 * maximumLift;
}

}  // namespace

std::vector<ToneCurvePoint> normalizedPoints(const std::vector<ToneCurvePoint>& points)
{
    if (points.empty())
        return {};
    std::vector<ToneCurvePoint> cleaned;
    cleaned.reserve(points.size() + 2);
    for (const ToneCurvePoint& point : points) {
        // A non-finite x lands in the middle, and a non-finite y falls back to x, that is, onto
        // the identity line.
        double x = std::isfinite(point.x) ? point.x : 0.5;
        x = std::clamp(x, 0.0, 1.0);
        double y = std::isfinite(point.y) ? point.y : x;
        y = std::clamp(y, 0.0, 1.0);
        // Points near an end become exactly 0 or 1, which the exact comparisons further down
        // depend on.
        if (x > 1 - kSpacing)
            x = 1;
        else if (x < kSpacing)
            x = 0;
        cleaned.push_back({x, y});
    }
    // Stable, so that of several points with the same x the one given first comes first and is the
    // one kept below.
    std::stable_sort(cleaned.begin(), cleaned.end(),
                     [](const ToneCurvePoint& a, const ToneCurvePoint& b) { return a.x < b.x; });

    std::vector<ToneCurvePoint> kept;
    kept.reserve(cleaned.size() + 2);
    // Measures from the last kept point, not from the last one seen, so a dense run is thinned to
    // the spacing rather than dropped whole.
    for (const ToneCurvePoint& point : cleaned)
        if (kept.empty() || point.x - kept.back().x >= kSpacing - kSpacingTolerance)
            kept.push_back(point);

    if (kept.front().x == 0)
        kept.front().x = 0.0;  // folds -0 into +0
    else
        kept.insert(kept.begin(), ToneCurvePoint{0, 0});
    if (kept.back().x != 1)
        kept.push_back({1, 1});
    if (kept.size() > static_cast<size_t>(ToneCurveSettings::maximumPointCount)) {
        // The surplus is cut from the points before the end: of 18 points, 0 to 14 and 17 remain,
        // and the curve still reaches x = 1.
        const ToneCurvePoint last = kept.back();
        kept.resize(ToneCurveSettings::maximumPointCount - 1);
        kept.push_back(last);
    }
    return kept;
}

// Normalises the list on every call. Loops over many samples should normalise once and use
// evaluateNormalized, as the table builders do.
double pointCurveValue(const std::vector<ToneCurvePoint>& points, double x)
{
    return evaluateNormalized(normalizedPoints(points), x);
}

std::vector<double> parametricWeights(const ToneCurveSettings& settings, double x)
{
    return weightsOf(regionsOf(settings), x);
}

double parametricValue(const ToneCurveSettings& settings, double x)
{
    x = clampUnit(x);
    const Regions regions = regionsOf(settings);
    const std::vector<double> weights = weightsOf(regions, x);
    double value = x;
    const size_t count = std::min(weights.size(), regions.boundaryCount + 1);
    // The offsets add up on top of x. With boundaries 0.25, 0.5 and 0.75 and only darks at 100, x
    // = 0.5 gives 0.5 + 0.18 * 0.5 = 0.59.
    for (size_t k = 0; k < count; ++k)
        value += liftOf(regions.amounts[k]) * weights[k];
    return std::clamp(value, 0.0, 1.0);
}

// Linear least squares: finds the five amounts whose weighted offsets come closest to the offset
// of the source curve. Point lists are carried over from fourRegion untouched, and at() throws
// when fewer than four boundaries are given.
std::pair<ToneCurveSettings, double> fiveRegionFit(const ToneCurveSettings& fourRegion,
                                                   const std::vector<double>& boundaries)
{
    ToneCurveSettings result = fourRegion;
    result.parametricModel = ToneCurveParametricModel::fiveRegion;
    result.shadowBoundary = boundaries.at(0);
    result.midpointBoundary = boundaries.at(1);
    result.lightBoundary = boundaries.at(2);
    result.highlightBoundary = boundaries.at(3);
    result.parametricShadows = 0;
    result.parametricDarks = 0;
    result.parametricMidtones = 0;
    result.parametricLights = 0;
    result.parametricHighlights = 0;
    result.normalizeBoundaries();

    constexpr int kSamples = 257;
    // Taken after normalizeBoundaries, so the weights belong to the boundaries that the result
    // really carries.
    const Regions fitted = regionsOf(result);
    double matrix[5][6] = {};
    for (int i = 0; i < kSamples; ++i) {
        const double x = i / 256.0;
        const double target = parametricValue(fourRegion, x) - x;
        std::vector<double> row = weightsOf(fitted, x);
        // Scales weights to output per unit of amount, 0.0018 at full weight, so the solution
        // comes out directly in amount units.
        for (double& a : row)
            a *= maximumLift / 100;
        for (int j = 0; j < 5; ++j) {
            for (int k = 0; k < 5; ++k)
                matrix[j][k] += row[j] * row[k];
            matrix[j][5] += row[j] * target;
        }
    }
    // Keeps the system solvable when a region has no weight at any sample, as with a shadow
    // boundary of 0. Its row is then zero apart from this term, and its amount solves to 0.
    for (int k = 0; k < 5; ++k)
        matrix[k][k] += 1e-12;

    double solution[5] = {};
    bool singular = false;
    // Gauss-Jordan elimination with row pivoting; column 5 carries the right-hand side and ends up
    // as the solution.
    for (int c = 0; c < 5 && !singular; ++c) {
        int pivotRow = c;
        for (int row = c + 1; row < 5; ++row)
            if (std::abs(matrix[row][c]) > std::abs(matrix[pivotRow][c]))
                pivotRow = row;
        if (pivotRow != c)
            std::swap(matrix[pivotRow], matrix[c]);
        // A copy is needed, because the division below overwrites matrix[c][c] first; factor is
        // copied for the same reason.
        const double pivot = matrix[c][c];
        if (std::abs(pivot) <= 1e-18) {
            singular = true;
            break;
        }
        for (int col = c; col < 6; ++col)
            matrix[c][col] /= pivot;
        for (int row = 0; row < 5; ++row) {
            if (row == c || matrix[row][c] == 0)
                continue;
            const double factor = matrix[row][c];
            for (int col = c; col < 6; ++col)
                matrix[row][col] -= factor * matrix[c][col];
        }
    }
    // A singular system leaves all amounts at 0.
    if (!singular)
        for (int k = 0; k < 5; ++k)
            solution[k] = std::clamp(matrix[k][5], -100.0, 100.0);

    result.parametricShadows = solution[0];
    result.parametricDarks = solution[1];
    result.parametricMidtones = solution[2];
    result.parametricLights = solution[3];
    result.parametricHighlights = solution[4];

    // Measured on the finished settings, so it includes the effect of clamping the amounts.
    // convertToFiveRegion ranks its candidates by this value.
    double maximumError = 0;
    for (int i = 0; i < kSamples; ++i) {
        const double x = i / 256.0;
        maximumError = std::max(maximumError, std::abs(parametricValue(fourRegion, x) - parametricValue(result, x)));
    }
    return {result, maximumError};
}

std::vector<float> rgbLookupTable(const ToneCurveSettings& settings, int count)
{
    const ToneCurveSettings s = settings.normalized();
    // At least two samples, which also keeps samples - 1 from being 0.
    const int samples = count < 3 ? 2 : count;
    std::vector<float> table;
    table.reserve(static_cast<size_t>(samples) * 3);
    for (int i = 0; i < samples; ++i) {
        const double input = static_cast<double>(i) / (samples - 1);
        // The order matters: regional curve, then master list, then the channel's own list on the
        // master's output, all on encoded tone.
        const double master = evaluateNormalized(s.masterPoints, parametricValue(s, encodeSRGB(input)));
        table.push_back(static_cast<float>(decodeSRGB(evaluateNormalized(s.redPoints, master))));
        table.push_back(static_cast<float>(decodeSRGB(evaluateNormalized(s.greenPoints, master))));
        table.push_back(static_cast<float>(decodeSRGB(evaluateNormalized(s.bluePoints, master))));
    }
    return table;
}

// Input and output are both encoded tone here; luminanceGain does the conversion from and to
// linear when it reads the table.
std::vector<float> luminanceSamples(const ToneCurveSettings& settings, int count)
{
    const std::vector<ToneCurvePoint> points = normalizedPoints(settings.luminancePoints);
    const int last = count < 3 ? 1 : count - 1;
    std::vector<float> samples;
    samples.reserve(static_cast<size_t>(last) + 1);
    for (int i = 0; i <= last; ++i)
        samples.push_back(static_cast<float>(evaluateNormalized(points, static_cast<double>(i) / last)));
    return samples;
}

double luminanceGain(const std::vector<float>& table, double x)
{
    const size_t n = table.size();
    if (n < 2)
        return 1;
    x = clampUnit(x);
    const double encoded = encodeSRGB(x);
    const double position = encoded * static_cast<double>(n - 1);
    // At full white the position can reach the last entry, so both indices are held to n - 1.
    const size_t i = std::min(n - 1, static_cast<size_t>(std::floor(position)));
    const size_t j = std::min(n - 1, i + 1);
    const double f = position - static_cast<double>(i);
    const double v = (1 - f) * table[i] + f * table[j];
    // The floor on the divisor keeps the gain finite at black.
    return decodeSRGB(v) / std::max(x, 1e-5);
}

}  // namespace ovelmere::editing::ToneCurveEvaluator
