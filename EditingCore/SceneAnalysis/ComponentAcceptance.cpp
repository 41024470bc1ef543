/*
 * Decides whether a connected group of relabelled cells is believable enough to keep its new
 * family. A group is grown from a seed cell, its colour, texture, votes and position are then
 * condensed into one evidence record, and that record is finally tested against rules for its
 * family. Growth and evidence share the same joining test, so the measured boundary matches the
 * rule by which the group was grown. The decision itself reads nothing but the evidence and the
 * grid size. Row 0 is the top of the picture throughout, which is why several rules treat high and
 * low groups differently.
 */
#include "EditingCore/SceneAnalysis/ComponentAcceptance.h"

#include <algorithm>
#include <map>

#include "EditingCore/SceneAnalysis/SceneGridPrimitives.h"

namespace ovelmere::editing::QXSceneFamilyRefinement {

namespace {

using namespace QXSceneAnalysis;

// Tests the target cell's change flag and family; the origin matters just for water, where the
// colour must also continue from one cell to the next. The origin's own family is not checked
// here.
bool joins(int64_t from, int64_t to, QXSceneFamily family, const std::vector<bool>& changed,
           const std::vector<int32_t>& working, const QXSceneImageFeatures& f, const ClassFamilyTable& table)
{
    return changed[size_t(to)] && familyOf(table, working[size_t(to)]) == family &&
           (family != QXSceneFamily::water || colourContinuous(from, to, f));
}

bool acceptLand(const ComponentEvidence& e, int64_t height, bool large, bool structured, bool wide, int64_t rowSpan,
                int64_t colSpan, double blueExcess)
{
    // Bluish, smooth and high in the picture without structure: refused before anything else can
    // speak for it.
    if (blueExcess >= 0.055 && e.meanTexture < 0.022 && e.meanGradient < 0.018 && e.centroidRow < 0.45 * double(height) &&
        !structured)
        return false;
    // A group centred in the top 24 % that does not reach the bottom has to touch a side; all
    // others pass. With height 100, a centroid at row 20 and no contact with either gives false.
    const bool edgeOpen = e.centroidRow < 0.24 * double(height) && !e.touchesBottom ? e.touchesSide : true;
    const bool lowChroma = e.chromaVariance <= 0.01, lowLuma = e.logLumaVariance <= 0.18;
    const bool supported = e.meanTexture >= 0.022 || structured || (lowChroma && lowLuma && wide);
    // Amounts to at least 8 columns and at least twice as many columns as rows: 3 rows need 8
    // columns, 5 rows need 10.
    const bool elongated = wide && (2 * rowSpan >= 8 ? colSpan >= 2 * rowSpan : colSpan > 7);
    const auto noCore = [&](bool k) { return k && supported && (large || structured); };
    // Structure already implies support, so in this branch even luma accepts the group outright,
    // and so does contact with the trusted core.
    if (elongated && structured && lowChroma) {
        if (lowLuma)
            return supported;
        if (e.touchesTrustedCore && supported)
            return true;
        return noCore(edgeOpen || e.meanTexture >= 0.022);
    }
    // Without a trusted neighbour the group has to be large or structured as well as supported and
    // open to the edge.
    if (!e.touchesTrustedCore)
        return noCore(edgeOpen);
    if (!supported)
        return false;
    if (structured || lowChroma)
        return true;
    // Reached with uneven chroma and no structure, so support came from texture. A small group
    // then needs even luma; a large one may pass on its position instead.
    return large ? (edgeOpen || lowLuma) : lowLuma;
}

bool acceptBuilt(const ComponentEvidence& e, int64_t height, bool large, bool structured, bool wide, double blueExcess)
{
    // The same idea as for land, with lower limits and no condition on height in the picture.
    if (blueExcess >= 0.055 && e.meanTexture < 0.018 && e.meanGradient < 0.016 && !structured)
        return false;
    // Both gradient limits lie above those for structured, so a group textured by gradient is
    // structured too. The later structure tests matter when local texture alone made it textured.
    const bool textured = e.meanGradient >= 0.023 || e.meanTexture >= 0.032 || e.meanBoundaryGradient >= 0.02;
    const bool lowLuma = e.logLumaVariance <= 0.18, lowChroma = e.chromaVariance <= 0.01;
    // Wide, pale and evenly coloured groups centred below 42 % of the height get easier terms: a
    // large one with even luma can pass without texture, even away from the trusted core.
    if (e.centroidRow >= 0.42 * double(height) && wide && e.meanSaturation <= 0.25 && lowChroma) {
        if (e.touchesTrustedCore)
            return lowLuma ? (textured || large) : (textured && (large || structured));
        return large ? (lowLuma || textured) : (textured && structured);
    }
    if (e.touchesTrustedCore && lowLuma)
        return textured || (e.meanGradient >= 0.014 && large && lowChroma);
    return textured && (large || structured);
}

bool acceptVegetation(const ComponentEvidence& e, bool large, bool structured, double fill, double greenExcess)
{
    const bool textured = e.meanTexture >= 0.025 || e.meanGradient >= 0.02;
    const bool decisive = e.strongConsensusFraction >= 0.9 && e.meanWinningVotes >= 3 && e.meanVoteMargin >= 1.5;
    const bool compactRough = e.meanTexture >= 0.04 && e.meanGradient >= 0.028 && fill <= 0.72;
    const bool green = greenExcess >= 0.024, lowChroma = e.chromaVariance <= 0.01;
    // An even green passes at any accepted size. An excess of 0.024 means, for instance, green at
    // 0.36 when the stronger of red and blue is at 0.33.
    if (lowChroma && green)
        return true;
    if (structured)
        return large ? (textured || green) : (textured && (decisive || compactRough));
    // A small group without structure needs everything at once: even colour, a trusted neighbour,
    // clear votes and texture.
    if (!large)
        return lowChroma && e.touchesTrustedCore && decisive && textured;
    // Even greens have returned above, so this accepts large groups whose green varies.
    if (green)
        return true;
    if (lowChroma && e.touchesTrustedCore)
        return textured;
    return textured && (e.meanSaturation >= 0.05 || compactRough);
}

bool acceptWater(const ComponentEvidence& e, int64_t width, int64_t height, bool large, bool structured, bool wide,
                 int64_t rowSpan, int64_t colSpan, double fill)
{
    const double h = double(height);
    const bool edgeOpen = e.centroidRow < 0.28 * h && !e.touchesBottom ? e.touchesSide : true;
    const bool textured = e.meanTexture >= 0.04 || e.meanGradient >= 0.035;
    const bool bright = e.meanLuma >= 0.68 && e.meanSaturation <= 0.12;
    const bool decisive = e.strongConsensusFraction >= 0.9 && e.meanWinningVotes >= 3 && e.meanVoteMargin >= 1.5 &&
                          textured && structured;
    // Whole-number division: 5 columns give k = 7, so 7 rows are tall and 8 are tallish. A single
    // column is handled apart, since k = 1 would make a lone cell tall.
    const int64_t k = 3 * colSpan / 2;
    const bool tall = colSpan <= 1 ? rowSpan > 1 : rowSpan >= k;
    const bool tallish = rowSpan > k;
    const bool decisiveTall = decisive && tall;
    // Contains the tall case, so decisiveTall implies decisiveLoose. The returns below rely on
    // this, as fine is then true as well.
    const bool decisiveLoose = decisive && (fill < 0.58 || e.touchesBottom || tall);
    const bool neutral = std::max({e.meanChromaR, e.meanChromaG, e.meanChromaB}) -
                                 std::min({e.meanChromaR, e.meanChromaG, e.meanChromaB}) <=
                             0.045 &&
                         e.meanSaturation <= 0.09;
    const bool builtTall = tallish && e.sourceBuiltFraction >= 0.75 && !e.touchesTrustedCore;
    const bool narrowBright = bright && textured && colSpan < width / 3 && !e.touchesBottom && fill >= 0.45;
    bool needsDecision = false;
    // The first matching shape settles the question, even with false. In a grid 100 columns wide,
    // a neutral, wide, filled group needs clear votes at 32 columns but not at 33, whatever
    // narrowBright says.
    if (e.centroidRow < 0.62 * h && tallish && !e.touchesBottom && e.meanTexture < 0.03 && !e.touchesSide)
        needsDecision = e.meanGradient < 0.026 || narrowBright;
    else if (neutral && wide && fill >= 0.55 && structured)
        needsDecision = colSpan < width / 3;
    else
        needsDecision = narrowBright;
    // An empty dominant class compares unequal to 178, so a tie between classes cannot count here.
    const bool mostlyOtherWater = e.dominantClassID == 178 && e.dominantClassFraction >= 0.9;

    // A tall group that came mostly from built cells is refused, unless one class dominates and
    // the votes are decisive.
    if (builtTall && !(mostlyOtherWater && decisiveTall))
        return false;
    if (needsDecision && !decisiveLoose)
        return false;
    // Uneven chroma needs decisive votes; everything below can take even chroma as given.
    if (e.chromaVariance > 0.01)
        return decisiveLoose && (edgeOpen || decisiveTall);
    const bool fine = e.meanTexture <= 0.1 || decisiveLoose;
    const bool open = wide || e.touchesBottom || e.touchesSide || structured || decisiveLoose;
    if (e.logLumaVariance <= 0.18 || e.meanTexture <= 0.075) {
        if (e.touchesTrustedCore) {
            if (large)
                return open;
            // The condition groups as (colSpan > 1 || decisiveTall). A single column has to be
            // decisive, while broader groups need only be fine.
            return colSpan > 1 || decisiveTall ? fine : decisiveLoose;
        }
        if (large)
            return (edgeOpen || decisiveTall) && open;
        if (colSpan < 2)
            return decisiveTall ? fine : (edgeOpen && decisiveLoose);
        return (edgeOpen || decisiveTall) && fine;
    }
    // Here luma is uneven and texture exceeds 0.075, so a group that is not wide must be decisive.
    const bool wideFine = wide ? fine : decisiveLoose;
    const bool wideOne = wide || decisiveLoose;
    if (!e.touchesTrustedCore || e.meanTexture > 0.09) {
        // Texture above 0.075 also makes the group textured, so contact with the trusted core is
        // enough for reach; without it, position decides.
        const bool reach = e.touchesTrustedCore ? (edgeOpen || textured) : edgeOpen;
        if (large)
            return (reach || decisiveTall) && wideOne;
        if (colSpan < 2)
            return decisiveTall ? wideFine : (reach && decisiveLoose);
        return (reach || decisiveTall) && wideFine;
    }
    if (large)
        return wideOne;
    return colSpan > 1 || decisiveTall ? wideFine : decisiveLoose;
}

}  // namespace

// Cell numbers refer to the grid of f, row by row. Cells already visited are passed on by
// reference, so the search state outlives the call.
std::vector<int64_t> growComponent(int64_t seed, QXSceneFamily family, const std::vector<bool>& changed,
                                   const std::vector<int32_t>& working, const QXSceneImageFeatures& f,
                                   const ClassFamilyTable& table, std::vector<bool>& visited)
{
    return growRegion(seed, f.width, f.height, visited,
                      [&](int64_t from, int64_t to) { return joins(from, to, family, changed, working, f, table); });
}

// Makes one pass over the cells for sums and flags, then divides by the count. The cells must not
// be empty, or the means become NaN and the minimum row and column keep their start values. Every
// per-cell array is indexed by the same cell number.
ComponentEvidence componentEvidence(QXSceneFamily family, std::vector<int64_t> cells, const QXSceneImageFeatures& f,
                                    const std::vector<int32_t>& working, const std::vector<bool>& changed,
                                    const std::vector<uint8_t>& fullFamily, const std::vector<bool>& trustedSupport,
                                    const ClassFamilyTable& table, const std::vector<uint8_t>& votes,
                                    const std::vector<uint8_t>& margins)
{
    const int64_t w = f.width, h = f.height;
    ComponentEvidence e;
    e.family = family;
    e.count = int64_t(cells.size());
    e.minimumRow = e.minimumColumn = INT64_MAX;
    e.maximumRow = e.maximumColumn = -1;
    double rows = 0, built = 0, strong = 0, luma = 0, saturation = 0, r = 0, g = 0, b = 0, squares = 0, logLuma = 0,
           logSquares = 0, gradient = 0, texture = 0, boundary = 0, boundaryCount = 0, winning = 0, margin = 0;
    std::map<int32_t, int64_t> classCounts;
    for (int64_t cell : cells) {
        const size_t i = size_t(cell);
        const int64_t row = cell / w, column = cell % w;
        e.minimumRow = std::min(e.minimumRow, row);
        e.maximumRow = std::max(e.maximumRow, row);
        e.minimumColumn = std::min(e.minimumColumn, column);
        e.maximumColumn = std::max(e.maximumColumn, column);
        rows += double(row);
        e.touchesTop = e.touchesTop || row == 0;
        e.touchesBottom = e.touchesBottom || row == h - 1;
        e.touchesSide = e.touchesSide || column == 0 || column == w - 1;
        // Counts the family from before the change, whereas the class counts below use the working
        // labels.
        built += fullFamily[i] == uint8_t(QXSceneFamily::builtEnvironment) ? 1 : 0;
        strong += votes[i] >= 2 && margins[i] >= 1 ? 1 : 0;
        winning += votes[i];
        margin += margins[i];
        ++classCounts[working[i]];
        luma += f.luma[i];
        saturation += f.saturation[i];
        r += f.chromaR[i];
        g += f.chromaG[i];
        b += f.chromaB[i];
        squares += double(f.chromaR[i]) * f.chromaR[i] + double(f.chromaG[i]) * f.chromaG[i] +
                   double(f.chromaB[i]) * f.chromaB[i];
        logLuma += f.logLuma[i];
        logSquares += double(f.logLuma[i]) * f.logLuma[i];
        gradient += f.gradientMagnitude[i];
        texture += f.localTexture[i];
        for (int64_t neighbour : fourNeighbours(cell, w, h)) {
            // Counts contacts, not cells, so a cell with two foreign neighbours adds twice. For
            // water, two cells of the same group also count when their colours do not continue, as
            // they may be joined by another route.
            if (!joins(cell, neighbour, family, changed, working, f, table)) {
                boundary += std::max(f.gradientMagnitude[i], f.gradientMagnitude[size_t(neighbour)]);
                ++boundaryCount;
            }
            if (trustedSupport[size_t(neighbour)] && fullFamily[size_t(neighbour)] == uint8_t(family))
                e.touchesTrustedCore = true;
        }
    }
    const double count = double(e.count);
    e.centroidRow = rows / count;
    e.sourceBuiltFraction = built / count;
    e.strongConsensusFraction = strong / count;
    e.meanWinningVotes = winning / count;
    e.meanVoteMargin = margin / count;
    int64_t best = 0, holders = 0;
    for (const auto& [id, n] : classCounts) {
        if (n > best) {
            best = n;
            holders = 1;
            e.dominantClassID = id;
        } else if (n == best) {
            ++holders;
        }
    }
    // On a tie there is no dominant class, but the fraction stays: counts of 4, 4 and 1 give no id
    // and 4 / 9.
    if (holders != 1)
        e.dominantClassID.reset();
    e.dominantClassFraction = double(best) / count;
    e.meanLuma = luma / count;
    e.meanSaturation = saturation / count;
    e.meanChromaR = r / count;
    e.meanChromaG = g / count;
    e.meanChromaB = b / count;
    // The mean square minus the square of the mean, summed over three channels. Rounding can push
    // an even group slightly below zero, hence the lower bound.
    e.chromaVariance = std::max(0.0, squares / count - (e.meanChromaR * e.meanChromaR + e.meanChromaG * e.meanChromaG +
                                                        e.meanChromaB * e.meanChromaB));
    const double meanLogLuma = logLuma / count;
    e.logLumaVariance = std::max(0.0, logSquares / count - meanLogLuma * meanLogLuma);
    e.meanGradient = gradient / count;
    e.meanTexture = texture / count;
    // A group that fills the grid has no boundary and gets 0, so it must prove structure by its
    // inner gradient.
    e.meanBoundaryGradient = boundaryCount > 0 ? boundary / boundaryCount : 0;
    // Moved last, since the loop and the count above still need the cells.
    e.indices = std::move(cells);
    return e;
}

bool acceptComponent(const ComponentEvidence& e, int64_t width, int64_t height)
{
    const int64_t m = std::min(width, height);
    // Both limits grow with the shorter side and join without a jump: 768 / 256 = 3 and 640 / 64 =
    // 10. A shorter side of 1024 cells asks for 4 cells, and 16 to be large.
    const int64_t minCount = m < 768 ? 3 : m / 256;
    const int64_t minLarge = m < 640 ? 10 : m / 64;
    if (e.count < minCount)
        return false;
    // These two families have just the minimum size to meet.
    if (e.family == QXSceneFamily::other || e.family == QXSceneFamily::sky)
        return true;
    const bool large = e.count >= minLarge;
    const bool structured = e.meanBoundaryGradient >= 0.014 || e.meanGradient >= 0.018;
    const int64_t rowSpan = e.maximumRow - e.minimumRow + 1, colSpan = e.maximumColumn - e.minimumColumn + 1;
    // The share of the bounding box that is covered: 6 cells in 3 rows and 4 columns give 0.5. The
    // spans include both ends, so neither can be 0.
    const double fill = double(e.count) / double(rowSpan * colSpan);
    const bool wide = colSpan >= rowSpan;
    // Positive when blue exceeds both other channels, and negative when either is stronger.
    const double blueExcess = e.meanChromaB - std::max(e.meanChromaR, e.meanChromaG);
    const double greenExcess = e.meanChromaG - std::max(e.meanChromaR, e.meanChromaB);
    switch (e.family) {
    case QXSceneFamily::land: return acceptLand(e, height, large, structured, wide, rowSpan, colSpan, blueExcess);
    case QXSceneFamily::builtEnvironment: return acceptBuilt(e, height, large, structured, wide, blueExcess);
    case QXSceneFamily::vegetation: return acceptVegetation(e, large, structured, fill, greenExcess);
    case QXSceneFamily::water: return acceptWater(e, width, height, large, structured, wide, rowSpan, colSpan, fill);
    default: return true;
    }
}

}  // namespace ovelmere::editing::QXSceneFamilyRefinement
