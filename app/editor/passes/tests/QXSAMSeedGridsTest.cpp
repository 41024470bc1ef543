/*
 * Pins down, on small hand-made grids, the numeric steps between a seed grid and a pixel mask:
 * splitting the seed into components, measuring distances, labelling cells by family, placing
 * prompt points and reading the chosen mask plane back. The two grid helpers build row-major
 * inputs, and seedComponents also feeds the prompt tests, so a change in its bounds or order shows
 * up there too. Expected values are exact where ties and limits matter, and bounds where only
 * spacing or count is promised. The tests share no state.
 */
#include "app/editor/passes/QXSAMSeedGrids.h"

#include <cmath>

#include <gtest/gtest.h>

#include "app/editor/passes/QXSAMPrompts.h"

namespace ovelmere::QXSAMDelineation {
namespace {

// A cell (x, y) is stored at y * width + x, so on a 10-wide grid (6, 1) is index 16. The pairs
// must lie inside the grid; naming a cell twice changes nothing.
std::vector<std::uint8_t> gridWith(int64_t width, int64_t height, const std::vector<std::pair<int64_t, int64_t>>& cells)
{
    std::vector<std::uint8_t> grid(std::size_t(width * height), 0);
    for (const auto& [x, y] : cells)
        grid[std::size_t(y * width + x)] = 255;
    return grid;
}

// The far edges are exclusive: block(2, 2, 5, 5) covers 2 to 6 on both axes, hence the maxY of 6
// expected below.
std::vector<std::pair<int64_t, int64_t>> block(int64_t x0, int64_t y0, int64_t width, int64_t height)
{
    std::vector<std::pair<int64_t, int64_t>> cells;
    for (int64_t y = y0; y < y0 + height; ++y)
        for (int64_t x = x0; x < x0 + width; ++x)
            cells.push_back({x, y});
    return cells;
}

TEST(QXSAMSeedComponents, KeepComponentsAboveTheFloorLargestFirstInDiscoveryOrder)
{
    // 100 × 50 cells at 0.005: 25 cells stay, 24 go.
    std::vector<std::pair<int64_t, int64_t>> cells = block(2, 2, 5, 5);  // 25
    const auto small = block(20, 2, 4, 6);                                 // 24
    cells.insert(cells.end(), small.begin(), small.end());
    // The floor is inclusive: 5,000 cells × 0.005 = 25, so a component of exactly 25 cells
    // survives.
    const std::vector<SeedComponent> kept = seedComponents(gridWith(100, 50, cells), 100, 50, 0.005);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].pixelCount, 25);
    EXPECT_EQ(kept[0].minX, 2);
    EXPECT_EQ(kept[0].maxY, 6);
    EXPECT_TRUE(std::is_sorted(kept[0].memberIndices.begin(), kept[0].memberIndices.end()));

    // Diagonal neighbours join; equal sizes keep the order of their first cells.
    const std::vector<SeedComponent> found =
        seedComponents(gridWith(10, 10, {{5, 0}, {6, 1}, {1, 3}, {2, 4}, {8, 8}, {7, 7}, {6, 6}}), 10, 10, 0);
    // Size outranks discovery: the three-cell run is met last, from index 66, yet comes first. The
    // two pairs tie, so their first indices, 5 and 31, decide.
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].pixelCount, 3);  // the diagonal run (6,6)…(8,8)
    EXPECT_EQ(found[1].memberIndices, (std::vector<int64_t>{5, 16}));
    EXPECT_EQ(found[2].memberIndices, (std::vector<int64_t>{31, 42}));
    EXPECT_TRUE(seedComponents({1, 2, 3}, 2, 2, 0).empty());  // wrong size
}

TEST(QXSAMDistanceField, IsTheExactSquaredDistanceToTheNearestFalseCell)
{
    std::vector<bool> grid(25, true);
    // With no false cell there is nothing to measure to, so every cell holds width² + height² + 4
    // = 54, above the largest squared distance the grid allows, 4² + 4² = 32.
    EXPECT_EQ(squaredDistanceField(grid, 5, 5), std::vector<double>(25, 5 * 5 + 5 * 5 + 4));
    grid[12] = false;  // the middle
    const std::vector<double> field = squaredDistanceField(grid, 5, 5);
    EXPECT_EQ(field[12], 0);
    // Cell 0 is two columns and two rows from the middle, 2² + 2² = 8; cell 2 is two rows straight
    // above it, 2² = 4.
    EXPECT_EQ(field[0], 8);
    EXPECT_EQ(field[2], 4);
    EXPECT_EQ(field[24], 8);
    EXPECT_TRUE(squaredDistanceField({}, 0, 4).empty());

    // Against brute force on an irregular grid (the border is no source).
    const int64_t w = 13, h = 7;
    std::vector<bool> irregular(std::size_t(w * h));
    // 7919 leaves 10 when divided by 11, so the false cells are the multiples of 11, from 0 to 88.
    // On 13 columns they slant across the rows instead of lining up.
    for (int64_t i = 0; i < w * h; ++i)
        irregular[std::size_t(i)] = (i * 7919) % 11 != 0;
    const std::vector<double> exact = squaredDistanceField(irregular, w, h);
    for (int64_t i = 0; i < w * h; ++i) {
        // The search starts from the same no-source value as the field, 169 + 49 + 4 = 222 here.
        double best = double(w * w + h * h + 4);
        for (int64_t j = 0; j < w * h; ++j)
            if (!irregular[std::size_t(j)])
                best = std::min(best, double((i % w - j % w) * (i % w - j % w) + (i / w - j / w) * (i / w - j / w)));
        EXPECT_EQ(exact[std::size_t(i)], best) << i;
    }
}

TEST(QXSAMNearestFamily, LabelsEveryCellWithItsNearestGroundFamilyEarlierFamiliesWinningTies)
{
    // A 9 × 1 strip: land at column 0, buildings at column 4, vegetation empty.
    std::vector<bool> land(9, false), vegetation(9, false), buildings(9, false);
    land[0] = true;
    buildings[4] = true;
    const auto labels = nearestFamilyLabels({land, vegetation, buildings}, 9, 1);
    ASSERT_EQ(labels.size(), 9u);
    EXPECT_EQ(labels[1], Family::land);
    EXPECT_EQ(labels[2], Family::land);  // squared distance 4 from both: land first
    EXPECT_EQ(labels[3], Family::buildings);
    EXPECT_EQ(labels[8], Family::buildings);
    land[4] = true;  // overlapping buildings: land
    EXPECT_EQ(nearestFamilyLabels({land, std::nullopt, buildings}, 9, 1)[4], Family::land);
    // A family without cells, an absent family and one whose size does not match the 9 cells all
    // contribute nothing, so no cell gets a label.
    for (const auto& label : nearestFamilyLabels({std::vector<bool>(9, false), std::nullopt, std::vector<bool>(3, true)}, 9, 1))
        EXPECT_EQ(label, std::nullopt);
}

TEST(QXSAMPrompts, PointsSitDeepInsideTheComponentAndSpreadAlongIt)
{
    EXPECT_EQ(promptMode(Family::water), PromptMode::boxAndMaxima);
    EXPECT_EQ(promptMode(Family::sky), PromptMode::pointsOnly);

    // One cell in the middle: one point of each kind at its centre.
    const SeedComponent single = seedComponents(gridWith(9, 9, {{4, 4}}), 9, 9, 0).front();
    EXPECT_EQ(interiorPoints(single, 9, 9), (std::vector<PromptPoint>{{4.5, 4.5}}));
    EXPECT_EQ(distanceMaxima(single, 9, 9), (std::vector<PromptPoint>{{4.5, 4.5}}));
    // The whole grid: the first member starts, and one disc covers everything.
    const SeedComponent full = seedComponents(std::vector<std::uint8_t>(30, 1), 6, 5, 0).front();
    EXPECT_EQ(interiorPoints(full, 6, 5).front(), (PromptPoint{0.5, 0.5}));
    EXPECT_EQ(distanceMaxima(full, 6, 5).size(), 1u);

    // A long thin band: at most 10 points, none closer than 2 % of the diagonal.
    const SeedComponent band = seedComponents(gridWith(200, 20, block(0, 9, 200, 2)), 200, 20, 0).front();
    // The diagonal is about 201 cells, so the points must be at least 4.02 cells apart. Every pair
    // is compared because the points need not come in order along the band.
    const std::vector<PromptPoint> spread = interiorPoints(band, 200, 20);
    EXPECT_EQ(spread.size(), 10u);
    for (std::size_t a = 0; a < spread.size(); ++a)
        for (std::size_t b = a + 1; b < spread.size(); ++b)
            EXPECT_GE(std::hypot(spread[a].x - spread[b].x, spread[a].y - spread[b].y), 0.02 * std::hypot(200.0, 20.0));

    // A water component: box corners first, then at most 5 maxima.
    const SeedComponent lake = seedComponents(gridWith(40, 30, block(5, 5, 20, 10)), 40, 30, 0).front();
    const std::vector<PromptPoint> maxima = distanceMaxima(lake, 40, 30);
    EXPECT_LE(maxima.size(), 5u);
    const EncodedPrompt prompt = encodedPrompt(componentBox(lake), maxima, 40, 30);
    ASSERT_EQ(prompt.points.size(), 2 + maxima.size());
    EXPECT_EQ(prompt.labels[0], 2);
    EXPECT_EQ(prompt.labels[1], 3);
    // The box reaches the far edge of its last cell: columns 5 to 24 give x from 5 to 25. Each
    // axis is scaled to 1024 on its own, so the corners are about (128, 170.7) and (640, 512).
    EXPECT_EQ(prompt.points[0], (PromptPoint{5 * 1024.0 / 40, 5 * 1024.0 / 30}));
    EXPECT_EQ(prompt.points[1], (PromptPoint{25 * 1024.0 / 40, 15 * 1024.0 / 30}));
    // Grid 96 × 64: the centre (10.5, 20.5) goes to (112, 328).
    EXPECT_EQ(encodedPrompt(std::nullopt, {{10.5, 20.5}}, 96, 64).points, (std::vector<PromptPoint>{{112, 328}}));
}

TEST(QXSAMPrompts, TheBestScoredPlaneIsReadAndSampledToTheProxy)
{
    // Equal scores keep the lower index, a NaN score is passed over, and an empty list falls back
    // to index 0.
    EXPECT_EQ(bestMaskIndex({0.4f, 0.9f, 0.9f}), (std::pair<int64_t, float>{1, 0.9f}));
    EXPECT_EQ(bestMaskIndex({std::nanf(""), 0.1f}), (std::pair<int64_t, float>{1, 0.1f}));
    EXPECT_EQ(bestMaskIndex({0.3f}).first, 0);
    EXPECT_EQ(bestMaskIndex({}).first, 0);
    EXPECT_EQ(bestMaskIndex({0.1f, 0.2f, 0.3f, 0.9f}).first, 2);  // only the first three count

    // Three planes of a [1, 3, 256, 256] array: plane 1 is positive on its left half.
    const int64_t side = kLowResSide, plane = side * side;
    std::vector<float> values(std::size_t(3 * plane), -1);
    for (int64_t i = 0; i < side; ++i)
        for (int64_t j = 0; j < side / 2; ++j)
            values[std::size_t(plane + i * side + j)] = 2;
    // Strides count floats, not bytes: plane 1 starts 65,536 values in, which is where the loop
    // above wrote its 2s.
    const std::vector<int64_t> shape{1, 3, side, side}, strides{3 * plane, plane, side, 1};
    const std::optional<std::vector<float>> picked = pickLowResMask(values.data(), shape, strides, 1);
    ASSERT_TRUE(picked);
    EXPECT_EQ((*picked)[0], 2);
    EXPECT_EQ((*picked)[side - 1], -1);
    // A plane index past the last of the three, or planes that are not 256 × 256, yield no mask.
    EXPECT_FALSE(pickLowResMask(values.data(), shape, strides, 3));
    EXPECT_FALSE(pickLowResMask(values.data(), {1, 3, 128, 128}, strides, 0));

    // At 256 × 256 the signs come back exactly; at 1024 the edge lands between cells.
    const std::vector<std::uint8_t> same = upsampledMask(*picked, side, side);
    for (int64_t j = 0; j < side; ++j)
        EXPECT_EQ(same[std::size_t(5 * side + j)], j < side / 2 ? 255 : 0) << j;
    // Each cell now spans 4 pixels, so the sign change between columns 127 and 128 lies around
    // pixel 512. The checks take the pixels on either side and leave 512 itself open.
    const std::vector<std::uint8_t> large = upsampledMask(*picked, 1024, 1024);
    EXPECT_EQ(large[0], 255);
    EXPECT_EQ(large[511], 255);
    EXPECT_EQ(large[513], 0);
    // Ten values are not a full low-resolution plane, so the result has the requested 4 × 3 size
    // with nothing set.
    EXPECT_EQ(upsampledMask(std::vector<float>(10, 1), 4, 3), std::vector<std::uint8_t>(12, 0));
}

}  // namespace
}  // namespace ovelmere::QXSAMDelineation
