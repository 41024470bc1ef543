/*
 * Turns colour planes, contrast and crop votes into sky labels. After checking the planes, refine
 * either paints the photometric proposal, when there is no model, or edits the model's sky core in
 * a fixed order. Crop votes first remove core cells, lost sky is then restored, two colour models
 * are fitted to the remaining core, and candidates are grown from it breadth first. The order
 * matters because the colour fit, the column limits and the distances are computed from the core
 * as the votes left it. Rejected cells stay in a mask so that later steps do not take them back.
 */
#include "EditingCore/SceneAnalysis/SkyOwnership.h"

#include <algorithm>
#include <cmath>

#include "EditingCore/SceneAnalysis/SceneClasses.h"
#include "EditingCore/SceneAnalysis/SceneGridPrimitives.h"

namespace ovelmere::editing::QXSkyMask {

namespace {

using QXSceneAnalysis::chessboardDistance;
using QXSceneAnalysis::isUnlabelledClass;

constexpr int32_t kSky = 187;

struct Chroma {
    float r = 0, g = 0, b = 0;
};

// std::round sends halves away from zero, so a height of 125 gives a margin of 125 * 0.02 = 2.5,
// which becomes 3 rows.
int64_t roundHalfAway(double value)
{
    return int64_t(std::round(value));
}

// With a model, these are the labelled classes that refine may turn into sky, in both the restore
// step and the candidate step. Cells of other labelled classes outside the core keep their id.
bool isVegetationClass(int32_t id)
{
    return id == 184 || id == 193 || id == 119 || id == 64;
}

Chroma chromaOf(const QXSceneImageFeatures& f, int64_t k)
{
    return {f.chromaR[size_t(k)], f.chromaG[size_t(k)], f.chromaB[size_t(k)]};
}

float distance(const Chroma& a, const Chroma& b)
{
    const float dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
    return std::sqrt(dr * dr + dg * dg + db * db);
}

// Seven planes must hold n finite values within 0 to 1, and the fixed thresholds further down rely
// on that range. logLuma is checked for size and finiteness but not for range, since a logarithm
// of luma can be negative.
bool skyFeaturesAreValid(const QXSceneImageFeatures& f, int64_t n)
{
    const std::vector<float>* bounded[] = {&f.luma,       &f.chromaR,           &f.chromaG,     &f.chromaB,
                                           &f.saturation, &f.gradientMagnitude, &f.localTexture};
    if (int64_t(f.logLuma.size()) != n)
        return false;
    for (const auto* plane : bounded) {
        if (int64_t(plane->size()) != n)
            return false;
        for (float value : *plane)
            if (!std::isfinite(value) || value < 0.0f || value > 1.0f)
                return false;
    }
    return std::all_of(f.logLuma.begin(), f.logLuma.end(), [](float v) { return std::isfinite(v); });
}

// Components of `mask` grown up, down, left, right from cells in ascending order.
template <typename Visit>
void forEachComponent(const std::vector<bool>& mask, int64_t w, int64_t h, Visit visit)
{
    // Cells are marked when they are appended, so none enters a component twice. A component is
    // complete and fully marked before visit runs, which lets the callback clear its own cells in
    // the same mask without changing the components found later; refine does this when it rejects
    // core cells.
    std::vector<bool> visited(mask.size(), false);
    for (int64_t start = 0; start < int64_t(mask.size()); ++start) {
        if (!mask[size_t(start)] || visited[size_t(start)])
            continue;
        std::vector<int64_t> cells{start};
        visited[size_t(start)] = true;
        for (size_t next = 0; next < cells.size(); ++next) {
            const int64_t k = cells[next], r = k / w, c = k % w;
            // A neighbour outside the grid becomes -1. The column tests also stop the last cell of
            // a row from linking to the first cell of the next one.
            const int64_t around[4] = {r > 0 ? k - w : -1, r + 1 < h ? k + w : -1, c > 0 ? k - 1 : -1,
                                       c + 1 < w ? k + 1 : -1};
            for (int64_t b : around)
                if (b >= 0 && mask[size_t(b)] && !visited[size_t(b)]) {
                    visited[size_t(b)] = true;
                    cells.push_back(b);
                }
        }
        visit(cells);
    }
}

// Measures local contrast as the difference between the cells on both sides, clamped at the
// border, where the difference spans one step instead of two. The three chroma differences are
// summed and halved before they compete with luma: a luma difference of 0.03 and a chroma sum of
// 0.10 give max(0.03, 0.05) = 0.05.
std::vector<float> contrastMap(const QXSceneImageFeatures& f)
{
    const int64_t w = f.width, h = f.height;
    std::vector<float> contrast(size_t(w * h));
    for (int64_t r = 0; r < h; ++r)
        for (int64_t c = 0; c < w; ++c) {
            const int64_t left = r * w + std::max<int64_t>(0, c - 1), right = r * w + std::min(w - 1, c + 1);
            const int64_t up = std::max<int64_t>(0, r - 1) * w + c, down = std::min(h - 1, r + 1) * w + c;
            const auto diff = [&](const std::vector<float>& p, int64_t a, int64_t b) {
                return std::fabs(p[size_t(a)] - p[size_t(b)]);
            };
            const float lumaContrast = std::max(diff(f.luma, right, left), diff(f.luma, down, up));
            const float horizontal = diff(f.chromaR, right, left) + diff(f.chromaG, right, left) + diff(f.chromaB, right, left);
            const float vertical = diff(f.chromaR, down, up) + diff(f.chromaG, down, up) + diff(f.chromaB, down, up);
            contrast[size_t(r * w + c)] = std::max(lumaContrast, 0.5f * std::max(horizontal, vertical));
        }
    return contrast;
}

// Drops components that are small or barely touch the top row. Both limits start where the fixed
// value ends: 40000 / 5000 = 8 cells and 100 / 25 = 4 columns. A 640 x 480 grid needs 61 cells and
// a span of 25 columns.
std::vector<bool> keepTopAnchoredComponents(const std::vector<bool>& region, int64_t w, int64_t h)
{
    const int64_t n = w * h;
    const int64_t minSize = n >= 40000 ? n / 5000 : 8;
    const int64_t minSpan = w < 100 ? 4 : w / 25;
    std::vector<bool> kept(region.size(), false);
    forEachComponent(region, w, h, [&](const std::vector<int64_t>& cells) {
        // The span runs from the leftmost to the rightmost cell in row 0, gaps included. A
        // component without a cell in that row keeps high at -1, gets a span of 0 and is dropped
        // whatever its size.
        int64_t low = w, high = -1;
        for (int64_t k : cells)
            if (k < w) {
                low = std::min(low, k);
                high = std::max(high, k);
            }
        const int64_t span = high < 0 ? 0 : high - low + 1;
        if (int64_t(cells.size()) >= minSize && span >= minSpan)
            for (int64_t k : cells)
                kept[size_t(k)] = true;
    });
    return kept;
}

// Takes the maximum along rows and then along columns, which equals the maximum over a square of
// side 2 * radius + 1 at far fewer reads. Starting from 0 is correct only for planes without
// negative values, which holds for the validated luma plane.
std::vector<float> localMaximumFilter(const std::vector<float>& plane, int64_t w, int64_t h, int64_t radius)
{
    std::vector<float> rows(plane.size()), result(plane.size());
    for (int64_t r = 0; r < h; ++r)
        for (int64_t c = 0; c < w; ++c) {
            float m = 0;
            for (int64_t x = std::max<int64_t>(0, c - radius); x <= std::min(w - 1, c + radius); ++x)
                m = std::max(m, plane[size_t(r * w + x)]);
            rows[size_t(r * w + c)] = m;
        }
    for (int64_t r = 0; r < h; ++r)
        for (int64_t c = 0; c < w; ++c) {
            float m = 0;
            for (int64_t y = std::max<int64_t>(0, r - radius); y <= std::min(h - 1, r + radius); ++y)
                m = std::max(m, rows[size_t(y * w + c)]);
            result[size_t(r * w + c)] = m;
        }
    return result;
}

// Accepts two looks: blue clearly ahead of red and not behind green, or very bright with little
// saturation, as in a white overcast sky.
bool isSkyColoured(const QXSceneImageFeatures& f, int64_t k)
{
    const size_t i = size_t(k);
    if (f.chromaB[i] - f.chromaR[i] >= 0.06f && f.chromaB[i] >= f.chromaG[i])
        return true;
    return f.luma[i] > 0.82f && f.saturation[i] < 0.12f;
}

// Splits the core colours into a warm and a blue mean with a small two-cluster fit. The core must
// not be empty, or the starting means would divide by zero; refine returns early in that case.
std::pair<Chroma, Chroma> fitSkyColourModels(const QXSceneImageFeatures& f, const std::vector<int64_t>& core)
{
    std::vector<int64_t> sorted = core;
    std::stable_sort(sorted.begin(), sorted.end(), [&](int64_t a, int64_t b) {
        return f.chromaB[size_t(a)] - f.chromaR[size_t(a)] < f.chromaB[size_t(b)] - f.chromaR[size_t(b)];
    });
    // The starting means come from the tenth with the least and the tenth with the most blue over
    // red, with at least one cell: 250 core cells give 25 on each side, 7 cells give 1.
    const size_t b = core.size() < 10 ? 1 : core.size() / 10;
    const auto mean = [&](auto first, auto last) {
        double r = 0, g = 0, bl = 0;
        size_t count = 0;
        for (auto it = first; it != last; ++it, ++count) {
            r += f.chromaR[size_t(*it)];
            g += f.chromaG[size_t(*it)];
            bl += f.chromaB[size_t(*it)];
        }
        return Chroma{float(r / double(count)), float(g / double(count)), float(bl / double(count))};
    };
    Chroma warm = mean(sorted.begin(), sorted.begin() + std::ptrdiff_t(std::min(b, sorted.size())));
    Chroma blue = mean(sorted.end() - std::ptrdiff_t(std::min(b, sorted.size())), sorted.end());
    for (int iteration = 0; iteration < 4; ++iteration) {
        double sums[2][3] = {};
        size_t counts[2] = {};
        for (int64_t k : core) {
            const Chroma c = chromaOf(f, k);
            // Ties go to the warm model. If both starting colours coincide, the blue model
            // receives no cells and keeps its colour, because a mean is replaced only when its
            // count is above zero.
            const int model = distance(c, warm) <= distance(c, blue) ? 0 : 1;
            sums[model][0] += c.r;
            sums[model][1] += c.g;
            sums[model][2] += c.b;
            ++counts[model];
        }
        if (counts[0])
            warm = {float(sums[0][0] / double(counts[0])), float(sums[0][1] / double(counts[0])),
                    float(sums[0][2] / double(counts[0]))};
        if (counts[1])
            blue = {float(sums[1][0] / double(counts[1])), float(sums[1][1] / double(counts[1])),
                    float(sums[1][2] / double(counts[1]))};
    }
    return {warm, blue};
}

// Scores how well a clearly blue cell fits the sky models, where d is its distance to the nearer
// one. The score is 1 up to d = 0.04 and falls to 0 at 0.12, so the 0.25 that refine asks for
// means d of about 0.10 or less: (0.12 - 0.10) / 0.08 = 0.25.
float blueScore(const QXSceneImageFeatures& f, int64_t k, float d)
{
    const size_t i = size_t(k);
    if (f.chromaB[i] - f.chromaR[i] >= 0.1f && f.chromaB[i] - f.chromaG[i] >= 0.04f)
        return std::max(0.0f, std::min((0.12f - d) / 0.08f, 1.0f));
    return 0;
}

// Grows from the core through candidate cells, comparing direct neighbours, so a slow colour
// gradient can be followed over a long way. Drift is bounded by the candidate mask, whose tests
// refine has already applied. Core cells belong to the result without being candidates.
std::vector<bool> growSkyRegion(const QXSceneImageFeatures& f, const std::vector<bool>& core,
                                const std::vector<bool>& candidates, int64_t w, int64_t h)
{
    std::vector<bool> region = core;
    std::vector<int64_t> queue;
    for (int64_t k = 0; k < w * h; ++k)
        if (core[size_t(k)])
            queue.push_back(k);
    for (size_t next = 0; next < queue.size(); ++next) {
        const int64_t a = queue[next], r = a / w, c = a % w;
        const int64_t around[4] = {r > 0 ? a - w : -1, r + 1 < h ? a + w : -1, c > 0 ? a - 1 : -1,
                                   c + 1 < w ? a + 1 : -1};
        for (int64_t b : around) {
            if (b < 0 || !candidates[size_t(b)] || region[size_t(b)])
                continue;
            const float m = std::max(f.gradientMagnitude[size_t(a)], f.gradientMagnitude[size_t(b)]);
            const float s = std::fabs(f.chromaR[size_t(a)] - f.chromaR[size_t(b)]) +
                            std::fabs(f.chromaG[size_t(a)] - f.chromaG[size_t(b)]) +
                            std::fabs(f.chromaB[size_t(a)] - f.chromaB[size_t(b)]);
            // A step may be moderately steep or moderately different in colour, but not both. A
            // gradient of 0.2 with a chroma step of 0.05 passes, while the same gradient with a
            // chroma step of 0.1 stops the growth.
            if (m <= 0.32f && s <= 0.24f && (m <= 0.16f || s <= 0.055f)) {
                region[size_t(b)] = true;
                queue.push_back(b);
            }
        }
    }
    return region;
}

}  // namespace

// Rows are scanned downwards, so the last write in a column is its lowest mask row.
std::vector<int64_t> lowestRowsByColumn(const std::vector<bool>& mask, int64_t w, int64_t h)
{
    std::vector<int64_t> lowest(size_t(w), -1);
    for (int64_t r = 0; r < h; ++r)
        for (int64_t c = 0; c < w; ++c)
            if (mask[size_t(r * w + c)])
                lowest[size_t(c)] = r;
    // The half width of the widening is 4 columns for widths up to 159 and grows with the grid,
    // for example 640 / 32 = 20. Narrow gaps between sky columns thus take the lower limit of
    // their neighbours.
    const int64_t q = std::max<int64_t>(128, w) / 32;
    std::vector<int64_t> widened(size_t(w), -1);
    for (int64_t c = 0; c < w; ++c)
        for (int64_t x = std::max<int64_t>(0, c - q); x <= std::min(w - 1, c + q); ++x)
            widened[size_t(c)] = std::max(widened[size_t(c)], lowest[size_t(x)]);
    return widened;
}

// Learns a reference colour from the smoothest stretch of the top strip, floods outwards from
// matching cells, fills small holes and keeps the parts anchored at the top. The contrast limits
// are 0.045 for seeds, 0.075 for growth and 0.065 for filling, and the colour limits loosen in the
// same pattern.
std::vector<bool> proposeSkyFromFeatures(const QXSceneImageFeatures& f)
{
    const int64_t w = f.width, h = f.height, n = w * h;
    std::vector<bool> empty(size_t(n), false);
    const std::vector<float> contrast = contrastMap(f);
    const int64_t top = std::min(h, h < 60 ? int64_t(2) : h / 30);
    std::vector<bool> smooth(size_t(w), false);
    for (int64_t c = 0; c < w; ++c) {
        int64_t count = 0;
        for (int64_t r = 0; r < top; ++r)
            count += contrast[size_t(r * w + c)] < 0.045f ? 1 : 0;
        // A column counts as smooth when at least two thirds of its strip cells are calm. With 480
        // rows the strip has 16 rows, so 11 calm cells suffice (33 >= 32) and 10 do not.
        smooth[size_t(c)] = 3 * count >= 2 * top;
    }
    int64_t bestStart = 0, bestLength = 0;
    for (int64_t c = 0; c < w;) {
        if (!smooth[size_t(c)]) {
            ++c;
            continue;
        }
        int64_t end = c;
        while (end < w && smooth[size_t(end)])
            ++end;
        // The strict comparison keeps the leftmost run when two have the same length.
        if (end - c > bestLength) {
            bestStart = c;
            bestLength = end - c;
        }
        c = end;
    }
    if (bestLength < (w <= 95 ? 8 : w / 12))
        return empty;
    double sums[3] = {};
    int64_t samples = 0;
    for (int64_t r = 0; r < top; ++r)
        for (int64_t c = bestStart; c < bestStart + bestLength; ++c) {
            const int64_t k = r * w + c;
            if (contrast[size_t(k)] < 0.045f) {
                sums[0] += f.chromaR[size_t(k)];
                sums[1] += f.chromaG[size_t(k)];
                sums[2] += f.chromaB[size_t(k)];
                ++samples;
            }
        }
    if (samples == 0)
        return empty;
    const Chroma reference{float(sums[0] / double(samples)), float(sums[1] / double(samples)),
                           float(sums[2] / double(samples))};
    std::vector<bool> region(size_t(n), false);
    std::vector<int64_t> queue;
    // Seeds come from the full width of the strip, not just the run that gave the reference, so
    // sky on both sides of a tower or tree can start its own region.
    for (int64_t k = 0; k < top * w; ++k)
        if (contrast[size_t(k)] < 0.045f && distance(chromaOf(f, k), reference) < 0.075f) {
            region[size_t(k)] = true;
            queue.push_back(k);
        }
    for (size_t next = 0; next < queue.size(); ++next) {
        const int64_t a = queue[next], r = a / w, c = a % w;
        const int64_t around[4] = {r > 0 ? a - w : -1, r + 1 < h ? a + w : -1, c > 0 ? a - 1 : -1,
                                   c + 1 < w ? a + 1 : -1};
        // Growth compares with the fixed reference rather than with the previous cell, so the
        // colour cannot drift away step by step.
        for (int64_t b : around)
            if (b >= 0 && !region[size_t(b)] && contrast[size_t(b)] < 0.075f &&
                distance(chromaOf(f, b), reference) < 0.11f) {
                region[size_t(b)] = true;
                queue.push_back(b);
            }
    }
    const std::vector<int64_t> bottom = lowestRowsByColumn(region, w, h);
    const int64_t u = std::max<int64_t>(1, roundHalfAway(double(h) * 0.02));
    std::vector<bool> filled = region;
    for (int64_t k = 0; k < n; ++k) {
        const int64_t r = k / w, c = k % w;
        // Fills cells that the flood left out, down to u rows below the column's lowest region
        // row. The test reads region while writing filled, so a filled cell does not help to admit
        // others.
        if (!region[size_t(k)] && bottom[size_t(c)] >= 0 && r <= bottom[size_t(c)] + u && contrast[size_t(k)] < 0.065f &&
            distance(chromaOf(f, k), reference) < 0.095f)
            filled[size_t(k)] = true;
    }
    std::vector<bool> kept = keepTopAnchoredComponents(filled, w, h);
    int64_t v = 0, e = 0;
    for (int64_t k = 0; k < n; ++k) {
        v += kept[size_t(k)] ? 1 : 0;
        e += kept[size_t(k)] && k >= (h - 1) * w ? 1 : 0;
    }
    const float spread = std::max({reference.r, reference.g, reference.b}) - std::min({reference.r, reference.g, reference.b});
    // Discards the proposal when it covers at least 80 % of the grid, holds at least a quarter of
    // the bottom row and has a nearly neutral reference. A plain grey or white frame would
    // otherwise become sky from top to bottom.
    if (5 * v >= 4 * n && 4 * e >= w && spread < 0.055f)
        return empty;
    return kept;
}

RefineResult refine(const QXSceneImageFeatures& f, const std::vector<int32_t>& full, std::vector<int32_t> ids,
                    bool modelAvailable, const std::vector<QXSceneRawCropEvidence>& evidence,
                    const std::vector<bool>& cropOverrode, const std::vector<int32_t>& surface)
{
    const int64_t w = f.width, h = f.height;
    int64_t n = 0;
    // On bad dimensions or sizes the ids go back unchanged with default diagnostics. The overflow
    // check has to come before n is used to validate the planes.
    if (w < 1 || h < 1 || __builtin_mul_overflow(w, h, &n) || !skyFeaturesAreValid(f, n) ||
        int64_t(full.size()) != n || int64_t(ids.size()) != n)
        return {std::move(ids), {}};
    if (!modelAvailable) {
        const std::vector<bool> proposal = proposeSkyFromFeatures(f);
        for (int64_t k = 0; k < n; ++k)
            if (proposal[size_t(k)])
                ids[size_t(k)] = kSky;
        return {std::move(ids), {}};
    }
    std::vector<bool> core(size_t(n), false), fullSky(size_t(n), false), rejectedMask(size_t(n), false);
    for (int64_t k = 0; k < n; ++k) {
        core[size_t(k)] = ids[size_t(k)] == kSky;
        fullSky[size_t(k)] = full[size_t(k)] == kSky;
    }
    const auto coreCells = [&] {
        std::vector<int64_t> cells;
        for (int64_t k = 0; k < n; ++k)
            if (core[size_t(k)])
                cells.push_back(k);
        return cells;
    };
    // A list of the core cells in ascending order. It is a snapshot, so it must be rebuilt after
    // core changes, because the colour fit and the diagnostics read it.
    std::vector<int64_t> k = coreCells();
    if (k.empty())
        return {std::move(ids), {}};
    // Evidence of the wrong size is treated as absent: the vote steps are skipped, and vegetation
    // cells cannot become candidates.
    const bool hasEvidence = int64_t(evidence.size()) == n;
    const auto noWaterSurface = [&](int64_t cell) {
        return cell >= int64_t(surface.size()) || surface[size_t(cell)] == -1;
    };
    // Reads evidence without a size check, so hasEvidence must be tested first, as the order of
    // conditions in the candidate loop does.
    const auto dry = [&](int64_t cell) {
        const QXSceneRawCropEvidence& e = evidence[size_t(cell)];
        return e.seaVotes + e.riverVotes == 0 && e.otherWaterVotes == 0 && noWaterSurface(cell);
    };
    int64_t rejected = 0;
    Diagnostics d;
    // Describes the core after rejection and restoration but before growth, so k and core must
    // agree when it runs. Of several largest components of equal size, the first one found is
    // reported.
    const auto countDiagnostics = [&] {
        d.semanticCorePixels = int64_t(k.size());
        d.fullPassSkyPixels = std::count(fullSky.begin(), fullSky.end(), true);
        d.coreFullAgreePixels = std::count_if(k.begin(), k.end(), [&](int64_t c) { return fullSky[size_t(c)]; });
        if (int64_t(cropOverrode.size()) == n)
            d.cropCreatedCorePixels = std::count_if(k.begin(), k.end(), [&](int64_t c) { return cropOverrode[size_t(c)]; });
        if (hasEvidence) {
            d.oneViewCorePixels = std::count_if(k.begin(), k.end(), [&](int64_t c) { return evidence[size_t(c)].skyVotes >= 1; });
            d.twoViewCorePixels = std::count_if(k.begin(), k.end(), [&](int64_t c) { return evidence[size_t(c)].skyVotes >= 2; });
            for (int64_t c = 0; c < n; ++c)
                d.nonCoreTwoViewPixels += !core[size_t(c)] && evidence[size_t(c)].skyVotes >= 2 ? 1 : 0;
        }
        forEachComponent(core, w, h, [&](const std::vector<int64_t>& cells) {
            if (int64_t(cells.size()) <= d.largestCorePixels)
                return;
            d.largestCorePixels = int64_t(cells.size());
            d.largestCoreOneViewPixels = d.largestCoreTwoViewPixels = 0;
            if (hasEvidence)
                for (int64_t c : cells) {
                    d.largestCoreOneViewPixels += evidence[size_t(c)].skyVotes >= 1 ? 1 : 0;
                    d.largestCoreTwoViewPixels += evidence[size_t(c)].skyVotes >= 2 ? 1 : 0;
                }
        });
        d.rejectedCorePixels = rejected;
    };

    if (hasEvidence) {
        // At least 64 cells, or 0.05 % of the grid: 640 x 480 gives 153.6, rounded to 154.
        const int64_t minSize = std::max<int64_t>(64, roundHalfAway(double(n) * 0.0005));
        forEachComponent(core, w, h, [&](const std::vector<int64_t>& cells) {
            const double s = double(cells.size());
            int64_t valid2 = 0, anySky = 0, twoSky = 0;
            for (int64_t c : cells) {
                valid2 += evidence[size_t(c)].validGeometryVotes >= 2 ? 1 : 0;
                anySky += evidence[size_t(c)].skyVotes >= 1 ? 1 : 0;
                twoSky += evidence[size_t(c)].skyVotes >= 2 ? 1 : 0;
            }
            // Rejects a whole component when enough crops looked at it and hardly any saw sky. For
            // 200 cells that means at least 100 with two valid views, at most 9 with a sky vote
            // and at most 3 with two.
            if (int64_t(cells.size()) >= minSize && 2.0 * double(valid2) >= s && double(anySky) / s < 0.05 &&
                double(twoSky) / s < 0.02)
                for (int64_t c : cells) {
                    core[size_t(c)] = false;
                    rejectedMask[size_t(c)] = true;
                    ids[size_t(c)] = -1;
                    ++rejected;
                }
        });
        // Then judges single cells whatever the size of their component: three valid views without
        // one sky vote are enough to remove a cell.
        for (int64_t c = 0; c < n; ++c)
            if (core[size_t(c)] && evidence[size_t(c)].skyVotes == 0 && evidence[size_t(c)].validGeometryVotes >= 3) {
                core[size_t(c)] = false;
                rejectedMask[size_t(c)] = true;
                ids[size_t(c)] = -1;
                ++rejected;
            }
        if (rejected > 0) {
            k = coreCells();
            if (k.empty()) {
                countDiagnostics();
                return {std::move(ids), d};
            }
        }
        std::vector<bool> restore(size_t(n), false);
        // Looks for sky of the full pass that now carries a vegetation class. Cells rejected just
        // above are left out, and so are cells with water votes or a water surface.
        for (int64_t c = 0; c < n; ++c)
            restore[size_t(c)] = fullSky[size_t(c)] && !core[size_t(c)] && !rejectedMask[size_t(c)] &&
                                 isVegetationClass(ids[size_t(c)]) && dry(c);
        bool restored = false;
        forEachComponent(restore, w, h, [&](const std::vector<int64_t>& cells) {
            const double s = double(cells.size());
            int64_t oneView = 0, coloured = 0;
            for (int64_t c : cells) {
                oneView += evidence[size_t(c)].skyVotes >= 1 ? 1 : 0;
                coloured += isSkyColoured(f, c) ? 1 : 0;
            }
            // A restored component needs a sky vote on 5 % of its cells and a sky colour on 60 %,
            // so 200 cells need 10 and 120.
            if (int64_t(cells.size()) >= minSize && double(oneView) / s >= 0.05 && 5.0 * double(coloured) >= 3.0 * s) {
                for (int64_t c : cells) {
                    core[size_t(c)] = true;
                    ids[size_t(c)] = kSky;
                }
                restored = true;
            }
        });
        if (restored)
            k = coreCells();
    }

    const auto [warm, blue] = fitSkyColourModels(f, k);
    std::vector<bool> agree(size_t(n), false);
    for (int64_t c = 0; c < n; ++c)
        agree[size_t(c)] = fullSky[size_t(c)] && core[size_t(c)];
    const std::vector<int64_t> agreeBottom = lowestRowsByColumn(agree, w, h);
    const std::vector<int64_t> coreBottom = lowestRowsByColumn(core, w, h);
    const int64_t margin = roundHalfAway(double(h) * 0.02);
    const std::vector<int64_t> dist = chessboardDistance(core, w, h);
    const std::vector<float> localMax = localMaximumFilter(f.luma, w, h, 3);
    // Rates a cell against the brightest luma within three cells: 0 up to a ratio of 0.72 and 1
    // from 0.92, so the 0.2 used below means a ratio of about 0.76. This holds back dark twigs in
    // front of bright sky. Nearly black surroundings return 0 before the division.
    const auto relativeBrightness = [&](int64_t c) {
        const float m = localMax[size_t(c)];
        if (m <= 0.0001f)
            return 0.0f;
        return std::max(0.0f, std::min((f.luma[size_t(c)] / m - 0.72f) / 0.2f, 1.0f));
    };
    std::vector<bool> candidates(size_t(n), false);
    for (int64_t c = 0; c < n; ++c) {
        if (core[size_t(c)] || rejectedMask[size_t(c)])
            continue;
        const int64_t row = c / w, column = c % w;
        const int32_t x = ids[size_t(c)];
        const Chroma chroma = chromaOf(f, c);
        const float nearest = std::min(distance(chroma, warm), distance(chroma, blue));
        const bool bright = f.luma[size_t(c)] > 0.82f && f.saturation[size_t(c)] < 0.12f;
        if (!isUnlabelledClass(x)) {
            // A labelled cell needs evidence, a vegetation class and no sign of water. Two sky
            // votes then suffice at any distance from the core; with fewer votes it must lie
            // within 80 steps and look like sky.
            if (!hasEvidence || !isVegetationClass(x) || !dry(c))
                continue;
            if (evidence[size_t(c)].skyVotes >= 2)
                candidates[size_t(c)] = true;
            else if (dist[size_t(c)] <= 80)
                candidates[size_t(c)] = blueScore(f, c, nearest) >= 0.25f ||
                                        (nearest < 0.14f && relativeBrightness(c) >= 0.2f) || bright;
            continue;
        }
        // Unlabelled cells may not lie far below the known sky of their column. The limit comes
        // from cells where the full pass and the core agree, and from the core alone where the
        // column has none. With 480 rows the margin is 10, so a lowest row of 200 admits rows up
        // to 210.
        const int64_t bottom = agreeBottom[size_t(column)] >= 0 ? agreeBottom[size_t(column)] : coreBottom[size_t(column)];
        if (bottom < 0 || row > bottom + margin || dist[size_t(c)] > 80)
            continue;
        bool g = false;
        // Within six steps a looser colour match is enough if the cell is also bright for its
        // surroundings; farther out, up to 80 steps, it has to earn the blue score.
        if (dist[size_t(c)] <= 6 && (nearest < 0.14f || bright))
            g = relativeBrightness(c) >= 0.2f;
        candidates[size_t(c)] = g || blueScore(f, c, nearest) >= 0.25f;
    }
    // Being a candidate is not enough: a cell turns into sky only if the growth reaches it from
    // the core.
    const std::vector<bool> grown = growSkyRegion(f, core, candidates, w, h);
    for (int64_t c = 0; c < n; ++c)
        if (grown[size_t(c)] && !core[size_t(c)]) {
            ids[size_t(c)] = kSky;
            ++d.expandedPixels;
        }
    const int64_t expanded = d.expandedPixels;
    countDiagnostics();
    d.expandedPixels = expanded;
    return {std::move(ids), d};
}

}  // namespace ovelmere::editing::QXSkyMask
