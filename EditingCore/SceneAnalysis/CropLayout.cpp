/*
 * Splits a source image into nine square crops and turns the class grids predicted for them into
 * votes at source points and analysis cells. cropLayout fixes the geometry, and the placeholder,
 * alignment and coverage functions rebuild it from width and height instead of passing it around,
 * so equal sizes give equal placements. cropEvidenceAt collects the votes at one point;
 * rawCropEvidence and cropFamilyTallies then pack such votes into bytes, by class or by family. No
 * state is kept between calls.
 */
#include "EditingCore/SceneAnalysis/CropLayout.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ovelmere::editing::QXSceneAnalysis {

namespace {

using Wide = __int128;

// Ends are exclusive. A sum beyond int64 becomes the largest int64, so a huge rectangle still
// compares as reaching far right or down instead of wrapping to a negative end.
int64_t saturatingEnd(int64_t start, int64_t length)
{
    int64_t end = 0;
    return __builtin_add_overflow(start, length, &end) ? std::numeric_limits<int64_t>::max() : end;
}

// Sweeps half-open intervals in start order and fails at the first gap. An interval may begin
// exactly at the current reach: [0,100) and [100,200) cover 200. The vector is taken by value
// because it is sorted here.
bool axisCovered(std::vector<std::pair<int64_t, int64_t>> intervals, int64_t extent)
{
    if (extent <= 0 || intervals.empty())
        return false;
    std::sort(intervals.begin(), intervals.end());
    if (intervals.front().first > 0)
        return false;
    int64_t reach = intervals.front().second;
    for (const auto& [start, end] : intervals) {
        if (start > reach)
            return false;
        reach = std::max(reach, end);
    }
    return reach >= extent;
}

bool rectContains(const PixelRect& rect, int64_t px, int64_t py)
{
    return rect.width > 0 && rect.height > 0 && px >= rect.x && px < saturatingEnd(rect.x, rect.width) &&
           py >= rect.y && py < saturatingEnd(rect.y, rect.height);
}

}  // namespace

std::vector<int64_t> cropOrigins(int64_t extent, int64_t side, int64_t count)
{
    // A single crop is centred. Returning here also keeps count - 1 from being zero in the
    // division below.
    if (count < 2)
        return {std::max<int64_t>(0, (extent - side) / 2)};
    std::vector<int64_t> origins;
    // The first origin is 0 and the last is extent - side, so both borders are touched. For extent
    // 1200, side 600 and count 3 the span is 600 and the origins are 0, 300 and 600.
    const double span = double(std::max<int64_t>(0, extent - side));
    for (int64_t i = 0; i < count; ++i)
        origins.push_back(int64_t(std::round(span * double(i) / double(count - 1))));
    return origins;
}

std::vector<CropPlacement> cropLayout(int64_t width, int64_t height)
{
    if (width < 1 || height < 1)
        return {};
    const int64_t longSide = std::max(width, height);
    const int64_t shortSide = std::min(width, height);
    const double ratio = double(longSide) / double(shortSide);
    int64_t columns = 3, rows = 3, side = std::min(shortSide, (longSide + 1) / 2);
    // Elongated sources get a single strip of nine crops as large as the short side; others get 3
    // x 3 crops of about half the long side. 2000 x 1000 has ratio 2, so side 1000 and steps of
    // 125 along x. 1200 x 800 has ratio 1.5, so side 600 with x origins 0, 300, 600 and y origins
    // 0, 100, 200.
    if (ratio >= 1.65) {
        side = shortSide;
        columns = width > height ? 9 : 1;
        rows = width > height ? 1 : 9;
    }
    const std::vector<int64_t> xs = cropOrigins(width, side, columns);
    const std::vector<int64_t> ys = cropOrigins(height, side, rows);
    std::vector<CropPlacement> placements;
    for (int64_t row = 0; row < rows; ++row)
        for (int64_t column = 0; column < columns; ++column)
            placements.push_back({row, column, PixelRect{xs[size_t(column)], ys[size_t(row)], side, side}});
    return placements;
}

std::vector<CropPrediction> placeholderCropPredictions(int64_t width, int64_t height, CropPrediction::Status status)
{
    std::vector<CropPrediction> predictions;
    for (const CropPlacement& placement : cropLayout(width, height))
        predictions.push_back({placement.row, placement.column, placement.rect, std::nullopt, status});
    return predictions;
}

std::vector<CropPrediction> alignCropPredictions(const std::vector<CropPrediction>& predictions, int64_t width,
                                                 int64_t height)
{
    std::vector<CropPrediction> aligned;
    for (const CropPlacement& placement : cropLayout(width, height)) {
        // Matching goes by row and column only. The first match wins and keeps its own sourceRect
        // and status, while predictions outside the layout are dropped.
        const auto found = std::find_if(predictions.begin(), predictions.end(), [&](const CropPrediction& p) {
            return p.row == placement.row && p.column == placement.column;
        });
        if (found != predictions.end())
            aligned.push_back(*found);
        else
            aligned.push_back({placement.row, placement.column, placement.rect, std::nullopt,
                               CropPrediction::Status::notAttempted});
    }
    return aligned;
}

// The placements are every pairing of the x and y origins with one common side, so checking the
// two axes separately is enough. Very long strips fail: 1000 x 100 has starts 0 and 113 with side
// 100, which leaves a gap.
bool layoutHasCompleteCoverage(int64_t width, int64_t height)
{
    const std::vector<CropPlacement> layout = cropLayout(width, height);
    if (layout.size() != 9)
        return false;
    std::vector<std::pair<int64_t, int64_t>> horizontal, vertical;
    for (const CropPlacement& placement : layout) {
        horizontal.emplace_back(placement.rect.x, saturatingEnd(placement.rect.x, placement.rect.width));
        vertical.emplace_back(placement.rect.y, saturatingEnd(placement.rect.y, placement.rect.height));
    }
    return axisCovered(horizontal, width) && axisCovered(vertical, height);
}

double consensusCoverageFraction(int64_t width, int64_t height)
{
    if (width < 1 || height < 1)
        return 0;
    const std::vector<CropPlacement> layout = cropLayout(width, height);
    // Identical rectangles count once, since repeated crops are no independent second look. In a 1
    // x 1 source all nine coincide, so the fraction is 0.
    std::vector<PixelRect> distinct;
    for (const CropPlacement& placement : layout)
        if (std::find(distinct.begin(), distinct.end(), placement.rect) == distinct.end())
            distinct.push_back(placement.rect);
    const int64_t sx = std::min<int64_t>(width, 256), sy = std::min<int64_t>(height, 256);
    int64_t counted = 0;
    for (int64_t r = 0; r < sy; ++r) {
        // Samples sit at the centres of equal bands. With a height up to 256 this visits each row
        // once; with 1000 rows the first sample is row 1 and the last row 998.
        const int64_t y = std::min<int64_t>(height - 1, int64_t(Wide(2 * r + 1) * height / (2 * sy)));
        for (int64_t c = 0; c < sx; ++c) {
            const int64_t x = std::min<int64_t>(width - 1, int64_t(Wide(2 * c + 1) * width / (2 * sx)));
            int64_t containing = 0;
            for (const PixelRect& rect : distinct)
                containing += rectContains(rect, x, y) ? 1 : 0;
            counted += containing >= 2 ? 1 : 0;
        }
    }
    return double(counted) / double(sx * sy);
}

int64_t sourceIndex(int64_t cell, int64_t cellCount, int64_t sourceCount)
{
    if (cellCount < 1 || sourceCount < 1)
        return 0;
    // Cells outside the grid are clamped to its edge. Cell 2 of 4 over 100 source pixels gives 5 *
    // 100 / 8 = 62.
    const int64_t k = cell < 1 ? 0 : std::min(cell, cellCount - 1);
    return std::min<int64_t>(sourceCount - 1, int64_t(Wide(2 * k + 1) * sourceCount / (Wide(2) * cellCount)));
}

int64_t CropPointEvidence::totalVotes() const
{
    int64_t total = 0;
    for (const auto& [id, votes] : classVotes)
        total += votes;
    return total;
}

int64_t CropPointEvidence::votesFor(int32_t classID) const
{
    for (const auto& [id, votes] : classVotes)
        if (id == classID)
            return votes;
    return 0;
}

CropPointEvidence cropEvidenceAt(const std::vector<CropPrediction>& predictions, int64_t px, int64_t py)
{
    // One entry per distinct rectangle, so repeated predictions for the same crop cannot vote
    // twice.
    struct Seen {
        PixelRect rect;
        bool hasClass = false;
        int32_t classID = -1;
        bool conflicting = false;
    };
    std::vector<Seen> seen;
    for (const CropPrediction& prediction : predictions) {
        const PixelRect& rect = prediction.sourceRect;
        int64_t ignored = 0;
        const bool usable = rect.width >= 1 && rect.height >= 1 && !__builtin_add_overflow(rect.x, rect.width, &ignored) &&
                            !__builtin_add_overflow(rect.y, rect.height, &ignored);
        if (!usable || !rectContains(rect, px, py))
            continue;
        // The rectangle is recorded before its grid is looked at. A crop without a usable grid
        // therefore still counts as covering the point, though it casts no vote.
        auto entry = std::find_if(seen.begin(), seen.end(), [&](const Seen& s) { return s.rect == rect; });
        if (entry == seen.end()) {
            seen.push_back({rect});
            entry = seen.end() - 1;
        }
        if (!prediction.grid || prediction.grid->width < 1 || prediction.grid->height < 1)
            continue;
        const ClassGrid& grid = *prediction.grid;
        const int64_t dx = std::min(rect.width - 1, px - rect.x), dy = std::min(rect.height - 1, py - rect.y);
        // Takes the grid cell under the pixel's centre, with each axis scaled on its own. In a 600
        // pixel wide crop with a 448 wide grid, offset 300 gives 601 * 448 / 1200 = 224.
        const int64_t gx = std::min<int64_t>(grid.width - 1, int64_t(Wide(2 * dx + 1) * grid.width / (Wide(2) * rect.width)));
        const int64_t gy =
            std::min<int64_t>(grid.height - 1, int64_t(Wide(2 * dy + 1) * grid.height / (Wide(2) * rect.height)));
        const int32_t classID = grid.classIDs[size_t(gy * grid.width + gx)];
        if (!entry->hasClass) {
            entry->hasClass = true;
            entry->classID = classID;
        } else if (entry->classID != classID) {
            entry->conflicting = true;
        }
    }
    CropPointEvidence evidence;
    evidence.coveringGeometries = int64_t(seen.size());
    for (const Seen& s : seen) {
        // A rectangle whose predictions disagree is left out entirely: classes 155 and 184 for one
        // rectangle give one covering geometry and no valid one. Each remaining rectangle adds
        // exactly one vote, so totalVotes() equals validGeometries.
        if (!s.hasClass || s.conflicting)
            continue;
        ++evidence.validGeometries;
        auto vote = std::find_if(evidence.classVotes.begin(), evidence.classVotes.end(),
                                 [&](const auto& entry) { return entry.first == s.classID; });
        if (vote == evidence.classVotes.end())
            evidence.classVotes.emplace_back(s.classID, 1);
        else
            ++vote->second;
    }
    return evidence;
}

QXSceneRawCropEvidence rawCropEvidence(const CropPointEvidence& evidence)
{
    // Without the cap a count of 300 would wrap to 44 in a byte. The values below fill the struct
    // by position, so their order must follow its field order.
    const auto cap = [](int64_t value) { return uint8_t(std::min<int64_t>(255, value)); };
    return {cap(evidence.coveringGeometries), cap(evidence.totalVotes()), cap(evidence.votesFor(155)),
            cap(evidence.votesFor(148)),      cap(evidence.votesFor(178)), cap(evidence.votesFor(16)),
            cap(evidence.votesFor(184)),      cap(evidence.votesFor(187))};
}

CropFamilyTallies cropFamilyTallies(const std::vector<CropPrediction>& predictions, int64_t gridWidth,
                                    int64_t gridHeight, int64_t sourceWidth, int64_t sourceHeight,
                                    const ClassFamilyTable& table)
{
    CropFamilyTallies tallies;
    if (gridWidth < 1 || gridHeight < 1)
        return tallies;
    tallies.familyVotes.assign(size_t(gridWidth * gridHeight * 6), 0);
    tallies.validGeometries.assign(size_t(gridWidth * gridHeight), 0);
    for (int64_t row = 0; row < gridHeight; ++row) {
        const int64_t py = sourceIndex(row, gridHeight, sourceHeight);
        for (int64_t column = 0; column < gridWidth; ++column) {
            const int64_t cell = row * gridWidth + column;
            const CropPointEvidence evidence = cropEvidenceAt(predictions, sourceIndex(column, gridWidth, sourceWidth), py);
            for (const auto& [id, votes] : evidence.classVotes) {
                // Votes for different classes of one family add up, saturating at 255. The index
                // needs family values 0 to 5, matching the six slots per cell.
                uint8_t& count = tallies.familyVotes[size_t(cell * 6 + int64_t(familyOf(table, id)))];
                count = uint8_t(std::min<int64_t>(255, count + votes));
            }
            tallies.validGeometries[size_t(cell)] = uint8_t(std::min<int64_t>(255, evidence.validGeometries));
        }
    }
    return tallies;
}

}  // namespace ovelmere::editing::QXSceneAnalysis
