/*
 * Weighs one piece of cells by its crop votes, surface, colour and position, and returns the water
 * class it should take or nothing. A single walk over the piece gathers the sums, histograms and
 * per-line counts, and threshold rules chosen by o then read the finished figures. The first rule
 * that holds decides. The class itself comes from one of three tallies, namely strong overrides,
 * plain overrides or raw votes, so each rule also settles which tally is believed.
 */
#include "EditingCore/SceneAnalysis/LookalikeWater.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "EditingCore/SceneAnalysis/SceneGridPrimitives.h"

namespace ovelmere::editing::QXSceneFamilyRefinement {

namespace {

using namespace QXSceneAnalysis;

// Maps 0 to 1 onto bins 0 to 1000, which is why the histograms have 1001 entries. For example,
// 0.0375 falls into bin 37, and values above 1 share the last bin.
int64_t histogramBin(float value)
{
    if (value <= 0)
        return 0;
    return int64_t(std::floor(std::min(value, 1.0f) * 1000.0f));
}

// Gives the share of rows or columns in which the evidence is present, so that votes bunched in
// one corner score low. Lines with 3 or fewer piece cells are ignored. A line of 90 cells needs
// ceil(4.5) = 5 evidence cells and one of 30 needs 2. With no line left the result is 0, because
// the divisor is at least 1.
double coverage(const std::vector<int64_t>& counts, const std::vector<int64_t>& evidenceCounts)
{
    int64_t rows = 0, covered = 0;
    for (size_t i = 0; i < counts.size(); ++i) {
        if (counts[i] <= 3)
            continue;
        ++rows;
        if (evidenceCounts[i] >= std::max<int64_t>(2, int64_t(std::ceil(0.05 * double(counts[i])))))
            ++covered;
    }
    return double(covered) / double(rows < 2 ? 1 : rows);
}

}  // namespace

// The caller must supply override, vote and resolved arrays that cover the piece, since they are
// indexed without a size check; the raw and family arrays may be absent. Without family arrays
// familyFraction stays 0 and only the two voteClass rules can hold. Without raw evidence neither
// of those can.
std::optional<int32_t> waterClassForLookalikePiece(int32_t o, const std::vector<int64_t>& piece,
                                                   const QXSceneImageFeatures& f, const std::vector<bool>& large,
                                                   const ResolutionEvidence& ev, const ClassFamilyTable& table)
{
    const int64_t w = f.width, h = f.height, N = w * h, n = int64_t(piece.size());
    // The size floor grows with the frame from 256 cells. At N = 100000, class 191 needs 1000
    // cells and classes 192 and 159 need 2000. The limits 25599 and 12799 are where N / 100 and N
    // / 50 reach 256.
    if (o == 191) {
        if (n < std::max<int64_t>(256, N > 25599 ? N / 100 : 0))
            return std::nullopt;
    } else if (o == 192 || o == 159) {
        if (n < std::max<int64_t>(256, N > 12799 ? N / 50 : 0))
            return std::nullopt;
    } else {
        return std::nullopt;
    }
    const bool hasRaw = int64_t(ev.rawCropEvidence.size()) == N;
    const bool hasFamily = int64_t(ev.winningFamilies.size()) == N && int64_t(ev.familyWinningVotes.size()) == N &&
                           int64_t(ev.familyVoteMargins.size()) == N;
    int64_t minRow = h, maxRow = -1, minColumn = w, maxColumn = -1;
    std::vector<int64_t> rowCount(size_t(h), 0), colCount(size_t(w), 0);
    std::vector<int64_t> voteRows(size_t(h), 0), voteColumns(size_t(w), 0), familyRows(size_t(h), 0),
        familyColumns(size_t(w), 0);
    int64_t bottomCount = 0, contacts = 0, waterVoteCells = 0, familyWaterCells = 0, overrideWaterCells = 0,
            strongWaterCells = 0;
    std::vector<int64_t> bottomColumns;
    std::set<int64_t> rowsTouching, columnsTouching;
    double waterR = 0, waterG = 0, waterB = 0, waterL = 0;
    std::vector<int64_t> gradientHistogram(1001, 0), textureHistogram(1001, 0);
    double gradient = 0, texture = 0, saturation = 0, r = 0, g = 0, b = 0, logLuma = 0;
    std::map<int32_t, int64_t> voteTotals, overrideCounts, strongCounts;
    for (int64_t cell : piece) {
        const size_t i = size_t(cell);
        const int64_t row = cell / w, column = cell % w;
        minRow = std::min(minRow, row);
        maxRow = std::max(maxRow, row);
        minColumn = std::min(minColumn, column);
        maxColumn = std::max(maxColumn, column);
        ++rowCount[size_t(row)];
        ++colCount[size_t(column)];
        if (row == h - 1) {
            ++bottomCount;
            bottomColumns.push_back(column);
        }
        // Only neighbours set in large and similar to the cell count. Their colour is summed per
        // contact, so a neighbour touched by two piece cells weighs twice in the water averages.
        for (int64_t neighbour : fourNeighbours(cell, w, h)) {
            if (!large[size_t(neighbour)] || !looselySimilar(cell, neighbour, f))
                continue;
            ++contacts;
            rowsTouching.insert(row);
            columnsTouching.insert(column);
            waterR += f.chromaR[size_t(neighbour)];
            waterG += f.chromaG[size_t(neighbour)];
            waterB += f.chromaB[size_t(neighbour)];
            waterL += f.logLuma[size_t(neighbour)];
        }
        ++gradientHistogram[size_t(histogramBin(f.gradientMagnitude[i]))];
        ++textureHistogram[size_t(histogramBin(f.localTexture[i]))];
        gradient += f.gradientMagnitude[i];
        texture += f.localTexture[i];
        saturation += f.saturation[i];
        r += f.chromaR[i];
        g += f.chromaG[i];
        b += f.chromaB[i];
        logLuma += f.logLuma[i];
        if (hasRaw) {
            const QXSceneRawCropEvidence& e = ev.rawCropEvidence[i];
            if (e.waterVotes() > 0) {
                ++waterVoteCells;
                ++voteRows[size_t(row)];
                ++voteColumns[size_t(column)];
            }
            voteTotals[155] += e.seaVotes;
            voteTotals[148] += e.riverVotes;
            voteTotals[178] += e.otherWaterVotes;
        }
        if (hasFamily && ev.winningFamilies[i] == uint8_t(QXSceneFamily::water) && ev.familyWinningVotes[i] > 1 &&
            ev.familyVoteMargins[i] >= 1) {
            ++familyWaterCells;
            ++familyRows[size_t(row)];
            ++familyColumns[size_t(column)];
        }
        const int32_t resolved = ev.resolvedClassIDs[i];
        const bool waterResolved = ev.cropOverrode[i] && familyOf(table, resolved) == QXSceneFamily::water;
        // This tally includes the strong one below, so strongFraction never exceeds
        // overrideFraction. A cell with 3 votes and a margin of 1 counts here only.
        if (waterResolved && ev.winningVotes[i] > 1 && ev.voteMargins[i] >= 1) {
            ++overrideWaterCells;
            ++overrideCounts[resolved];
        }
        if (waterResolved && ev.winningVotes[i] >= 3 && ev.voteMargins[i] >= 2) {
            ++strongWaterCells;
            ++strongCounts[resolved];
        }
    }
    const double count = double(n);
    const int64_t rowSpan = maxRow - minRow + 1, colSpan = maxColumn - minColumn + 1;
    const double meanGradient = gradient / count, meanTexture = texture / count, meanSaturation = saturation / count;
    const double meanR = r / count, meanG = g / count, meanB = b / count, meanLogLuma = logLuma / count;
    const double familyRowCoverage = coverage(rowCount, familyRows), familyColumnCoverage = coverage(colCount, familyColumns);
    const double voteRowCoverage = coverage(rowCount, voteRows), voteColumnCoverage = coverage(colCount, voteColumns);
    const double familyFraction = double(familyWaterCells) / count, overrideFraction = double(overrideWaterCells) / count;
    const double strongFraction = double(strongWaterCells) / count, voteFraction = double(waterVoteCells) / count;
    // The better of the two directions counts, so a long shore along one side is enough even if it
    // covers few lines of the other.
    const double touch = std::max(double(rowsTouching.size()) / double(std::max<int64_t>(1, rowSpan)),
                                  double(columnsTouching.size()) / double(std::max<int64_t>(1, colSpan)));
    // At least 1 is used to avoid dividing by zero. Without contacts the water averages are then 0
    // and mean nothing, but the one rule that reads them asks for 8 contacts first.
    const double contactCount = double(std::max<int64_t>(1, contacts));
    const double dR = meanR - waterR / contactCount, dG = meanG - waterG / contactCount, dB = meanB - waterB / contactCount;
    const double waterColourDistance = std::sqrt(dR * dR + dG * dG + dB * dB);
    const double waterLogLuma = waterL / contactCount;
    const double gradientP90 = upperDecilePosition(gradientHistogram, n);
    const double textureP90 = upperDecilePosition(textureHistogram, n);
    const std::optional<int32_t> strongClass = dominantWaterClass(strongCounts, strongWaterCells, 3, 5, false);
    const std::optional<int32_t> overrideClass = dominantWaterClass(overrideCounts, overrideWaterCells, 9, 10, false);
    const int64_t voteSum = voteTotals[155] + voteTotals[148] + voteTotals[178];
    const std::optional<int32_t> voteClass = dominantWaterClass(voteTotals, voteSum, 1, 2, true);
    const bool touchesBottom = maxRow == h - 1;
    // The decile limits stand beside the means because a low mean can hide a rough part of the
    // piece. Every limit of veryFlat is tighter, so a very flat piece is also flat.
    const bool flat = meanGradient <= 0.035 && gradientP90 <= 0.075 && meanTexture <= 0.035 && textureP90 <= 0.075;
    const bool veryFlat = meanGradient <= 0.025 && gradientP90 <= 0.05 && meanTexture <= 0.02 && textureP90 <= 0.04;

    if (o == 192) {
        if (strongClass && strongWaterCells > 0 && familyWaterCells > 0 && flat && familyColumnCoverage >= 0.75 &&
            familyRowCoverage >= 0.75 && strongFraction >= 0.2 && familyFraction >= 0.5)
            return strongClass;
        return std::nullopt;
    }
    if (o == 191) {
        // Strong overrides need the least support: a quarter of the cells with water as winning
        // family and 15% strong cells, provided the surface is flat.
        if (strongClass && familyFraction >= 0.25 && strongFraction >= 0.15 && familyRowCoverage >= 0.75 &&
            familyColumnCoverage >= 0.25 && flat)
            return strongClass;
        // Plain overrides are weaker evidence, so they must cover three quarters of the piece, and
        // the piece must also touch similar cells of large, be saturated and be very flat.
        if (overrideClass && familyFraction >= 0.75 && overrideFraction >= 0.75 && familyRowCoverage >= 0.75 &&
            familyColumnCoverage >= 0.75 && contacts >= 8 && touch >= 0.5 && meanSaturation >= 0.35 && veryFlat)
            return overrideClass;
        // Raw votes are believed only for a wide piece on the bottom edge whose colour and
        // brightness match the water it touches. Blue must exceed red by 0.04, while green may
        // exceed blue by at most 0.02.
        if (voteClass && voteFraction >= 0.25 && voteRowCoverage >= 0.4 && voteColumnCoverage >= 0.6 && touchesBottom &&
            colSpan >= 2 * rowSpan && contacts >= 8 && touch >= 0.25 && meanSaturation >= 0.25 && meanB - meanR >= 0.04 &&
            meanG - 0.02 <= meanB && waterColourDistance <= 0.08 && std::fabs(meanLogLuma - waterLogLuma) <= 0.35 &&
            meanGradient <= 0.03 && gradientP90 <= 0.06 && meanTexture <= 0.025 && textureP90 <= 0.05)
            return voteClass;
        // A piece of at least a quarter of the frame passes with only 7.5% evidence, as long as
        // that evidence is spread over its rows and columns. It needs no contact with large.
        if (overrideClass && 4 * n >= N && familyFraction >= 0.075 && overrideFraction >= 0.075 &&
            familyRowCoverage >= 0.3 && familyColumnCoverage >= 0.24 && meanSaturation >= 0.35 && veryFlat)
            return overrideClass;
        return std::nullopt;
    }
    // From here on o is 159, as the other classes have returned. A span of 41 columns gives 21 for
    // the half and 11 for the quarter.
    const double bottomHalf = std::ceil(double(colSpan) * 0.5), bottomQuarter = std::ceil(double(colSpan) * 0.25);
    // The piece must be a strip at least four times as wide as it is high, with half its width on
    // the bottom row and a quarter of it unbroken. The strong-cell floor is 128 and follows n /
    // 200 from 25600 cells on, where both are equal.
    if (strongClass && familyFraction >= 0.2 && strongWaterCells >= (n <= 25599 ? 128 : n / 200) &&
        familyRowCoverage >= 0.75 && familyColumnCoverage >= 0.24 && colSpan >= 4 * rowSpan && touchesBottom &&
        double(bottomCount) >= std::max(4.0, bottomHalf) &&
        double(longestConsecutiveRun(bottomColumns)) >= std::max(4.0, bottomQuarter))
        return strongClass;
    const int64_t run = longestConsecutiveRun(bottomColumns);
    // Where the rules for 191 and 192 ask for a smooth surface, this one asks for a rough one, in
    // a thin strip across at least 90% of the frame width. The bottom row may have a gap if it is
    // 98% filled: with 200 columns, 196 cells in two runs of 98 pass.
    if (voteClass && hasRaw && 2 * waterVoteCells >= n && 10 * colSpan >= 9 * w && h >= 6 * rowSpan &&
        colSpan >= 8 * rowSpan && touchesBottom && 10 * bottomCount >= 9 * colSpan &&
        (10 * run >= 9 * colSpan || 100 * bottomCount >= 98 * colSpan) && meanSaturation >= 0.25 &&
        meanGradient >= 0.035 && gradientP90 >= 0.07 && meanTexture >= 0.035 && textureP90 >= 0.07)
        return voteClass;
    return std::nullopt;
}

}  // namespace ovelmere::editing::QXSceneFamilyRefinement
