/*
 * Looks for an even film border along the edges of a 16-bit bitmap, either brighter or darker than
 * the picture inside. The perimeter is cut into numbered segments, and each edge strip is compared
 * with strips further in until the luminance steps; the strip then becomes a tile if it is uniform
 * enough. Similar neighbouring tiles are joined into the largest connected group, which is
 * summarised and finally copied into the detection signals. The bright and dark searches share
 * this path and differ in the pixels they accept, the direction of the step and their limits.
 */
#include <algorithm>
#include <cmath>

#include "EditingCore/NegativeDetection/NegativeSignalPort.h"

namespace ovelmere::editing::NegativeSignalPort {

namespace rules = NegativePixelRules;

namespace {

// These numbers are stored in the tiles and serve as map keys in tilesBySide.
enum Side : int64_t { top = 0, bottom = 1, left = 2, right = 3 };

Rect clipped(const NegativeSignalBitmap& bitmap, Rect r)
{
    // Rectangles are half open. One that lies wholly outside the bitmap ends up with its end at or
    // before its start, so loops over it run zero times.
    return {std::max<int64_t>(r.x0, 0), std::max<int64_t>(r.y0, 0), std::min(r.x1, bitmap.width), std::min(r.y1, bitmap.height)};
}

// Median luminance of the pixels of `rect` that pass `accept`; empty under 16 of them.
template <typename Accept>
std::optional<double> medianLuminanceOf(const NegativeSignalBitmap& bitmap, Rect rect, Accept accept)
{
    const Rect r = clipped(bitmap, rect);
    const auto& linear = rules::linear16();
    std::vector<double> values;
    for (int64_t y = r.y0; y < r.y1; ++y)
        for (int64_t x = r.x0; x < r.x1; ++x) {
            const uint16_t* p = bitmap.pixel(x, y);
            if (accept(p))
                values.push_back(rules::luminance(linear[p[0]], linear[p[1]], linear[p[2]]));
        }
    if (values.size() < 16)
        return std::nullopt;
    return rules::quantile(values, 0.5);
}

// Tests only the upper end: a code of 0 passes, while 65471 in any one channel fails. A dark
// border may be close to black, so low codes have to count as samples here.
bool noCodeAboveValid(const uint16_t* p)
{
    return p[0] <= 65470 && p[1] <= 65470 && p[2] <= 65470;
}

struct TileRules {
    bool dark = false;
    double minimumLuminance = 0;
};

// Measures one edge strip and returns a tile only if it passes every test in turn: enough usable
// pixels, luminance, contrast to the inside, even channels and even hue. `inside` is the median
// luminance of the inner strip that search found at `depth`.
std::optional<BorderTile> evaluateTile(const NegativeSignalBitmap& bitmap, Rect edgeStrip, int64_t side, double inside,
    const TileRules& tileRules, int64_t position, int64_t count, int64_t depth)
{
    const Rect r = clipped(bitmap, edgeStrip);
    std::vector<Pixel> samples;
    int64_t rejected = 0;
    for (int64_t y = r.y0; y < r.y1; ++y)
        for (int64_t x = r.x0; x < r.x1; ++x) {
            const uint16_t* p = bitmap.pixel(x, y);
            if (tileRules.dark ? noCodeAboveValid(p) : rules::isValid(p))
                samples.push_back(pixelAt(bitmap, x, y));
            else
                ++rejected;
        }
    const auto sampled = static_cast<int64_t>(samples.size());
    // At most one percent of the pixels may be rejected: 10 of 1000 pass, 11 do not. The count is
    // tested first, so the division never sees an empty strip.
    if (sampled < 16 || static_cast<double>(rejected) / static_cast<double>(sampled + rejected) > 0.01)
        return std::nullopt;

    std::vector<double> reds, greens, blues, lums, rg, bg;
    for (const Pixel& p : samples) {
        reds.push_back(p.red);
        greens.push_back(p.green);
        blues.push_back(p.blue);
        lums.push_back(p.luminance);
        rg.push_back(p.logRedGreen);
        bg.push_back(p.logBlueGreen);
    }
    auto medianOf = [](std::vector<double> v) { return rules::quantile(v, 0.5); };
    const double mR = medianOf(reds), mG = medianOf(greens), mB = medianOf(blues), mL = medianOf(lums);

    double contrast = 0;
    // Contrast is formed so that a real border lies above 1 in both cases: inside over edge for
    // dark, edge over inside for bright. For dark tiles the divisor is at least 0.001 and the
    // result at most 100, so an edge of 0.0005 against 0.3 gives 100 and not 600. The negated
    // comparisons also turn away NaN.
    if (tileRules.dark) {
        if (!(mL <= 0.1))
            return std::nullopt;
        contrast = std::min(inside / std::max(mL, 0.001), 100.0);
    } else {
        if (!(mL >= tileRules.minimumLuminance))
            return std::nullopt;
        contrast = mL / rules::guarded(inside);
    }
    if (!(contrast >= 1.08))
        return std::nullopt;
    if (std::max({relativeSpread(reds, mR), relativeSpread(greens, mG), relativeSpread(blues, mB)}) > 0.12)
        return std::nullopt;

    // Near black, small differences between channels swing the log ratios widely, so a dark tile
    // below 0.02 is not judged by hue.
    const bool hueTest = !tileRules.dark || mL >= 0.02;
    if (hueTest) {
        const double c1 = medianOf(rg), c2 = medianOf(bg);
        // Distances are taken from the tile's median colour. Using the 90th percentile lets a few
        // stray pixels pass.
        std::vector<double> distances;
        for (const Pixel& p : samples)
            distances.push_back(std::hypot(p.logRedGreen - c1, p.logBlueGreen - c2));
        if (rules::quantile(distances, 0.9) > (tileRules.dark ? 0.1 : 0.06))
            return std::nullopt;
    }
    // The values are matched to the fields by position, and several neighbours are doubles, so a
    // changed field order would swap them without a compile error.
    return BorderTile{side, position, count, mR, mG, mB, mL, rules::logRatio(mR, mG), rules::logRatio(mB, mG), contrast, depth};
}

// The strip of segment k (of n) on `side`, `distance` pixels from the edge, `thickness` thick.
Rect strip(int64_t width, int64_t height, int64_t side, int64_t k, int64_t n, int64_t distance, int64_t thickness, bool inner)
{
    const int64_t length = (side == top || side == bottom) ? width : height;
    // Multiplying before dividing makes each segment end where the next begins and the last end
    // exactly at `length`. With 1000 pixels and 24 segments the first two are 0 to 41 and 41 to
    // 83.
    int64_t from = k * length / n;
    int64_t to = (k + 1) * length / n;
    if (inner) {
        // Deeper in, the first and last segments would still lie in the border of the adjoining
        // side. They are slid away from the corner by the depth, keeping their length: at distance
        // 16, 0 to 41 becomes 16 to 57.
        const int64_t shift = k == 0 ? distance : (k == n - 1 ? -distance : 0);
        from += shift;
        to += shift;
    }
    switch (side) {
    case top: return {from, distance, to, distance + thickness};
    case bottom: return {from, height - distance - thickness, to, height - distance};
    case left: return {distance, from, distance + thickness, to};
    default: return {width - distance - thickness, from, width - distance, to};
    }
}

// `k` counts along the side from left to right or top to bottom, as strip expects, while
// `position` counts clockwise around the whole perimeter.
struct Segment {
    int64_t side = 0;
    int64_t k = 0;
    int64_t n = 0;
    int64_t position = 0;
};

// Segments clockwise from the top-left corner.
std::vector<Segment> perimeterWalk(const PerimeterGeometry& g)
{
    std::vector<Segment> walk;
    // Bottom and left run `k` backwards so that positions stay consecutive around the corners.
    // With h = 24 and v = 12, position 35 is the lowest segment on the right and position 36 the
    // rightmost at the bottom.
    const int64_t h = g.horizontalSegments, v = g.verticalSegments;
    for (int64_t j = 0; j < h; ++j)
        walk.push_back({top, j, h, j});
    for (int64_t j = 0; j < v; ++j)
        walk.push_back({right, j, v, h + j});
    for (int64_t j = 0; j < h; ++j)
        walk.push_back({bottom, h - 1 - j, h, h + v + j});
    for (int64_t j = 0; j < v; ++j)
        walk.push_back({left, v - 1 - j, v, 2 * h + v + j});
    return walk;
}

// Gives at most one tile per segment. The edge strip is measured once and compared with inner
// strips of the same thickness at growing depth; a strip without a median or without a step sends
// the search deeper.
template <typename EdgeMedian, typename Transition, typename MakeTile>
std::vector<BorderTile> search(const NegativeSignalBitmap& bitmap, EdgeMedian edgeMedian, Transition transition, MakeTile makeTile)
{
    const PerimeterGeometry g = perimeterGeometry(bitmap.width, bitmap.height);
    std::vector<BorderTile> tiles;
    for (const Segment& s : perimeterWalk(g)) {
        const Rect edge = strip(bitmap.width, bitmap.height, s.side, s.k, s.n, 0, g.edgeDepth, false);
        const auto e = edgeMedian(edge);
        if (!e)
            continue;
        for (int64_t m : g.multipliers) {
            const int64_t depth = g.edgeDepth * m;
            const auto inside = edgeMedian(strip(bitmap.width, bitmap.height, s.side, s.k, s.n, depth, g.edgeDepth, true));
            if (!inside || !transition(*e, *inside))
                continue;
            if (auto tile = makeTile(edge, s, *inside, g.perimeterCount, depth))
                tiles.push_back(*tile);
            // The first depth with a step decides the segment, even if makeTile refused the tile;
            // deeper strips are not tried after that.
            break;
        }
    }
    return tiles;
}

bool adjacent(const BorderTile& a, const BorderTile& b)
{
    const int64_t difference = std::abs(a.perimeterPosition - b.perimeterPosition);
    // The perimeter is a ring: with 72 positions, 71 and 0 differ by 71 but are one step apart.
    // Across a corner up to three steps count as adjacent, because the segments nearest the corner
    // may have given no tile.
    const int64_t circular = std::min(difference, a.perimeterCount - difference);
    return circular == 1 || (a.side != b.side && circular <= 3);
}

// Tries each tile as a seed, collects the tiles compatible with it and splits them into connected
// runs along the perimeter. Comparing with the seed, and not from neighbour to neighbour, keeps a
// slow gradient from chaining unlike tiles together.
template <typename Compatible>
std::optional<BorderSummary> summarise(const std::vector<BorderTile>& tiles, Compatible compatible)
{
    if (tiles.empty())
        return std::nullopt;
    std::vector<BorderTile> best;
    for (const BorderTile& seed : tiles) {
        std::vector<const BorderTile*> candidates;
        for (const BorderTile& t : tiles)
            if (compatible(t, seed))
                candidates.push_back(&t);
        std::vector<bool> visited(candidates.size(), false);
        for (size_t start = 0; start < candidates.size(); ++start) {
            if (visited[start])
                continue;
            visited[start] = true;
            std::vector<size_t> stack{start};
            std::vector<BorderTile> group;
            while (!stack.empty()) {
                const size_t taken = stack.back();
                stack.pop_back();
                group.push_back(*candidates[taken]);
                for (size_t other = 0; other < candidates.size(); ++other) {
                    if (!visited[other] && adjacent(*candidates[taken], *candidates[other])) {
                        // Marking on push, not on pop, keeps a tile from entering the stack twice
                        // through two neighbours.
                        visited[other] = true;
                        stack.push_back(other);
                    }
                }
            }
            // The comparison is strict, so among equally large groups the earliest found stays.
            if (group.size() > best.size())
                best = std::move(group);
        }
    }
    std::vector<BorderTile> kept;
    int64_t supportedSides = 0;
    for (const auto& [side, sideTiles] : tilesBySide(best)) {
        // A lone tile on a side is no support for that side and is dropped before the count below.
        // Eight tiles on top and one on the right leave eight tiles and one side.
        if (sideTiles.size() < 2)
            continue;
        ++supportedSides;
        kept.insert(kept.end(), sideTiles.begin(), sideTiles.end());
    }
    if (kept.size() < 8)
        return std::nullopt;
    std::vector<double> reds, greens, blues, contrasts;
    for (const BorderTile& t : kept) {
        reds.push_back(t.red);
        greens.push_back(t.green);
        blues.push_back(t.blue);
        contrasts.push_back(t.insideContrast);
    }
    BorderSummary summary;
    summary.red = rules::quantile(reds, 0.5);
    summary.green = rules::quantile(greens, 0.5);
    summary.blue = rules::quantile(blues, 0.5);
    summary.channelRatio = std::max({summary.red, summary.green, summary.blue})
        / rules::guarded(std::min({summary.red, summary.green, summary.blue}));
    summary.tileCount = static_cast<int64_t>(kept.size());
    summary.sideCount = supportedSides;
    // The 10th percentile serves as the minimum, so one weak tile among many does not set the
    // value.
    summary.minimumInsideContrast = rules::quantile(contrasts, 0.1);
    return summary;
}

double logLuminanceRatio(const BorderTile& a, const BorderTile& b)
{
    // The distance is in doublings: a limit of 0.35 allows a factor of about 1.27. The floor keeps
    // the logarithm finite for black.
    return std::abs(std::log2(std::max(a.luminance, 0.000001) / std::max(b.luminance, 0.000001)));
}

double logDepthRatio(const BorderTile& a, const BorderTile& b)
{
    // Depths in one search are a common edge depth times a doubling multiplier, so a limit of 1
    // allows neighbouring depth steps, such as 2 and 4, but not 2 and 8.
    return std::abs(std::log2(static_cast<double>(std::max<int64_t>(a.transitionDepth, 1))
        / static_cast<double>(std::max<int64_t>(b.transitionDepth, 1))));
}

double chromaDistance(const BorderTile& a, const BorderTile& b)
{
    return std::hypot(a.logRedGreen - b.logRedGreen, a.logBlueGreen - b.logBlueGreen);
}

}  // namespace

// Derives the segments and search depths from the image size. For 1000 x 667 there are 24 and 16
// segments, 80 in all, and an edge depth of 3; the multipliers run to 32, since 3 * 16 = 48 is
// still below the limit of 80 and 3 * 32 = 96 is not.
PerimeterGeometry perimeterGeometry(int64_t width, int64_t height)
{
    PerimeterGeometry g;
    g.horizontalSegments = 24;
    g.verticalSegments = std::max<int64_t>(std::llround(24.0 * static_cast<double>(height) / static_cast<double>(std::max<int64_t>(width, 1))), 12);
    g.perimeterCount = 2 * (g.horizontalSegments + g.verticalSegments);
    const int64_t shorter = std::min(width, height);
    // The minimum of 2 also makes the loop below end: with a depth of 0 the product would never
    // reach a positive limit.
    g.edgeDepth = std::max<int64_t>(std::llround(0.004 * static_cast<double>(shorter)), 2);
    g.multipliers = {2, 4, 8};
    const auto limit = static_cast<int64_t>(std::trunc(0.12 * static_cast<double>(shorter)));
    while (g.edgeDepth * g.multipliers.back() < limit)
        g.multipliers.push_back(g.multipliers.back() * 2);
    return g;
}

std::optional<double> medianLuminance(const NegativeSignalBitmap& bitmap, Rect rect)
{
    return medianLuminanceOf(bitmap, rect, [](const uint16_t* p) { return rules::isValid(p); });
}

std::optional<double> darkMedianLuminance(const NegativeSignalBitmap& bitmap, Rect rect)
{
    return medianLuminanceOf(bitmap, rect, noCodeAboveValid);
}

std::optional<BorderTile> borderTile(const NegativeSignalBitmap& bitmap, Rect edgeStrip, int64_t side, double insideLuminance,
    double minimumLuminance, int64_t perimeterPosition, int64_t perimeterCount, int64_t transitionDepth)
{
    return evaluateTile(bitmap, edgeStrip, side, insideLuminance, {false, minimumLuminance}, perimeterPosition,
        perimeterCount, transitionDepth);
}

std::optional<BorderTile> darkBorderTile(const NegativeSignalBitmap& bitmap, Rect edgeStrip, int64_t side,
    double insideLuminance, int64_t perimeterPosition, int64_t perimeterCount, int64_t transitionDepth)
{
    // The 0 is a placeholder, as the minimum luminance is read only for bright tiles.
    return evaluateTile(bitmap, edgeStrip, side, insideLuminance, {true, 0}, perimeterPosition, perimeterCount, transitionDepth);
}

double relativeSpread(std::vector<double> values, double median)
{
    if (values.empty())
        return 0;
    const double p90 = rules::quantile(values, 0.9);
    const double p10 = rules::quantile(values, 0.1);
    // The floor on the divisor keeps dark strips from failing on tiny differences: a median of
    // 0.001 with a spread of 0.001 gives 0.05, not 1.
    return (p90 - p10) / std::max(median, 0.02);
}

std::map<int64_t, std::vector<BorderTile>> tilesBySide(const std::vector<BorderTile>& tiles)
{
    std::map<int64_t, std::vector<BorderTile>> bySide;
    for (const BorderTile& t : tiles)
        bySide[t.side].push_back(t);
    return bySide;
}

std::vector<BorderTile> searchBrightBorder(const NegativeSignalBitmap& bitmap, double minimumLuminance)
{
    return search(
        bitmap, [&](Rect r) { return medianLuminance(bitmap, r); },
        [](double edge, double inside) { return edge / rules::guarded(inside) >= 1.08; },
        [&](Rect edge, const Segment& s, double inside, int64_t count, int64_t depth) {
            return borderTile(bitmap, edge, s.side, inside, minimumLuminance, s.position, count, depth);
        });
}

std::vector<BorderTile> searchDarkBorder(const NegativeSignalBitmap& bitmap)
{
    return search(
        bitmap, [&](Rect r) { return darkMedianLuminance(bitmap, r); },
        // An edge strip brighter than 0.1 never starts a dark tile.
        [](double edge, double inside) { return edge <= 0.1 && inside / std::max(edge, 0.001) >= 1.08; },
        [&](Rect edge, const Segment& s, double inside, int64_t count, int64_t depth) {
            return darkBorderTile(bitmap, edge, s.side, inside, s.position, count, depth);
        });
}

std::optional<BorderSummary> borderSummary(const std::vector<BorderTile>& tiles)
{
    return summarise(tiles, [](const BorderTile& t, const BorderTile& s) {
        return chromaDistance(t, s) <= 0.1 && logLuminanceRatio(t, s) <= 0.35 && logDepthRatio(t, s) <= 1;
    });
}

std::optional<BorderSummary> darkBorderSummary(const std::vector<BorderTile>& tiles)
{
    return summarise(tiles, [](const BorderTile& t, const BorderTile& s) {
        // Hue counts only if both tiles are bright enough to have a dependable one.
        const bool chromaApplies = t.luminance >= 0.02 && s.luminance >= 0.02;
        if (chromaApplies && chromaDistance(t, s) > 0.1)
            return false;
        // Near black a ratio is too strict: 0.001 and 0.004 are two doublings apart, yet differ by
        // only 0.003 and count as close.
        const bool luminanceClose = std::abs(t.luminance - s.luminance) <= 0.01 || logLuminanceRatio(t, s) <= 0.35;
        return luminanceClose && logDepthRatio(t, s) <= 1;
    });
}

// The two found flags are set in either case. Without a summary the other fields of that border
// keep whatever values they had.
void fillBorderFields(NegativeDetectionSignals& s, const std::optional<BorderSummary>& bright,
    const std::optional<BorderSummary>& dark)
{
    s.borderFound = bright.has_value();
    if (bright) {
        s.borderTileCount = bright->tileCount;
        s.borderSideCount = bright->sideCount;
        s.borderMinimumInsideContrast = bright->minimumInsideContrast;
        s.borderRed = bright->red;
        s.borderGreen = bright->green;
        s.borderBlue = bright->blue;
        // Computed from the three channel medians, so it need not equal the median of the tile
        // luminances.
        s.borderLuminance = rules::luminance(bright->red, bright->green, bright->blue);
        s.borderChannelRatio = bright->channelRatio;
        s.borderRedGreenRatio = bright->red / rules::guarded(bright->green);
        s.borderGreenBlueRatio = bright->green / rules::guarded(bright->blue);
        // Orange here means red over green and green over blue by at least 5 percent each. The two
        // ratios are read back from the optional fields, so they must be assigned first.
        s.borderHasOrangeMaskDirection = bright->channelRatio >= 1.2 && *s.borderRedGreenRatio >= 1.05 && *s.borderGreenBlueRatio >= 1.05;
        // Summaries of tiles from the searches above already have 8 tiles with a contrast of 1.08
        // or more, so in practice the number of sides decides.
        s.borderHasSupportedGeometry = bright->tileCount >= 8 && bright->sideCount >= 2 && bright->minimumInsideContrast >= 1.08;
    }
    s.darkBorderFound = dark.has_value();
    if (dark) {
        s.darkBorderTileCount = dark->tileCount;
        s.darkBorderSideCount = dark->sideCount;
        s.darkBorderMinimumInsideContrast = dark->minimumInsideContrast;
        s.darkBorderRed = dark->red;
        s.darkBorderGreen = dark->green;
        s.darkBorderBlue = dark->blue;
        s.darkBorderLuminance = rules::luminance(dark->red, dark->green, dark->blue);
        s.darkBorderHasSupportedGeometry = dark->tileCount >= 8 && dark->sideCount >= 2 && dark->minimumInsideContrast >= 1.08;
    }
}

}  // namespace ovelmere::editing::NegativeSignalPort
