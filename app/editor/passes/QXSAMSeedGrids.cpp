/*
 * Splits a byte grid into 8-connected regions and computes exact squared distances over boolean
 * grids. The distance field comes from a one-dimensional transform run over every column and then
 * over every row. The family labels are built on it: each usable ground mask is inverted so that
 * its own cells become the zero-distance sources, and the nearest family takes the cell. Grids are
 * row-major, and no state outlives a call.
 */
#include "app/editor/passes/QXSAMSeedGrids.h"

#include <algorithm>
#include <deque>
#include <limits>

namespace ovelmere::QXSAMDelineation {

namespace {

// The exact one-dimensional squared distance transform of `f` (n values, `stride` apart) by the
// lower envelope of parabolas, written back in place.
void transformLine(double* f, int64_t n, int64_t stride, std::vector<double>& values, std::vector<int64_t>& vertices,
                   std::vector<double>& bounds)
{
    if (n <= 0)
        return;
    values.resize(std::size_t(n));
    vertices.assign(std::size_t(n), 0);
    // One entry more than there are parabolas: parabola k is the lowest between bounds[k] and
    // bounds[k + 1].
    bounds.assign(std::size_t(n) + 1, 0);
    // Copied out first, because the last loop overwrites f while later cells still need the old
    // values.
    for (int64_t i = 0; i < n; ++i)
        values[std::size_t(i)] = f[i * stride];
    constexpr double infinity = std::numeric_limits<double>::infinity();
    // Where the parabolas rooted at q and v cross; q > v keeps the divisor positive. Two zeros at
    // v = 0 and q = 4 cross at (16 − 0) / 8 = 2. The values must be finite, as infinity minus
    // infinity would give NaN here.
    const auto intersection = [&values](int64_t q, int64_t v) {
        return ((values[std::size_t(q)] + double(q * q)) - (values[std::size_t(v)] + double(v * v))) / double(2 * q - 2 * v);
    };
    int64_t k = 0;
    bounds[0] = -infinity;
    bounds[1] = infinity;
    for (int64_t q = 1; q < n; ++q) {
        double s = intersection(q, vertices[std::size_t(k)]);
        // A crossing at or before the start of the last parabola means that one is lowest nowhere,
        // so it is dropped and the new one is tried against its predecessor.
        while (s <= bounds[std::size_t(k)]) {  // never past the first parabola: its bound is −∞
            --k;
            s = intersection(q, vertices[std::size_t(k)]);
        }
        ++k;
        vertices[std::size_t(k)] = q;
        bounds[std::size_t(k)] = s;
        bounds[std::size_t(k) + 1] = infinity;
    }
    k = 0;
    for (int64_t q = 0; q < n; ++q) {
        // q only rises, so k never has to go back and the whole line takes linear time.
        while (bounds[std::size_t(k) + 1] < double(q))
            ++k;
        const int64_t v = vertices[std::size_t(k)];
        f[q * stride] = double((q - v) * (q - v)) + values[std::size_t(v)];
    }
}

}  // namespace

std::vector<SeedComponent> seedComponents(const std::vector<std::uint8_t>& grid, int64_t width, int64_t height,
                                          double minimumFraction)
{
    std::vector<SeedComponent> components;
    if (width < 1 || height < 1 || int64_t(grid.size()) != width * height)
        return components;
    std::vector<bool> visited(grid.size(), false);
    std::deque<int64_t> queue;
    // A 100 × 50 grid with a fraction of 0.01 gives 50: a region of 49 cells is dropped, one of 50
    // stays.
    const double floor = minimumFraction * double(width) * double(height);
    for (int64_t start = 0; start < int64_t(grid.size()); ++start) {
        if (grid[std::size_t(start)] == 0 || visited[std::size_t(start)])
            continue;
        SeedComponent component{{}, 0, start % width, start / width, start % width, start / width};
        visited[std::size_t(start)] = true;
        queue.push_back(start);
        while (!queue.empty()) {
            const int64_t cell = queue.front();
            queue.pop_front();
            const int64_t x = cell % width, y = cell / width;
            component.memberIndices.push_back(cell);
            component.minX = std::min(component.minX, x);
            component.maxX = std::max(component.maxX, x);
            component.minY = std::min(component.minY, y);
            component.maxY = std::max(component.maxY, y);
            for (int64_t dy = -1; dy <= 1; ++dy)
                for (int64_t dx = -1; dx <= 1; ++dx) {
                    const int64_t nx = x + dx, ny = y + dy;
                    if ((dx == 0 && dy == 0) || nx < 0 || ny < 0 || nx >= width || ny >= height)
                        continue;
                    const int64_t next = ny * width + nx;
                    if (grid[std::size_t(next)] != 0 && !visited[std::size_t(next)]) {
                        // Marked when queued, not when taken out, or a cell with several
                        // neighbours in the region would be queued and counted more than once.
                        visited[std::size_t(next)] = true;
                        queue.push_back(next);
                    }
                }
        }
        component.pixelCount = int64_t(component.memberIndices.size());
        if (double(component.pixelCount) < floor)
            continue;
        // The flood collects cells in breadth-first order; callers are promised ascending indices.
        std::sort(component.memberIndices.begin(), component.memberIndices.end());
        components.push_back(std::move(component));
    }
    std::stable_sort(components.begin(), components.end(),
                     [](const SeedComponent& a, const SeedComponent& b) { return a.pixelCount > b.pixelCount; });
    return components;
}

double noSourceDistance(int64_t width, int64_t height)
{
    // Above every real squared distance, which is at most (width − 1)² + (height − 1)²: for 4 × 3
    // cells, 29 against 13. It stays finite for the parabola arithmetic.
    return double(width * width + height * height + 4);
}

std::vector<double> squaredDistanceField(const std::vector<bool>& grid, int64_t width, int64_t height)
{
    if (width * height <= 0)
        return {};
    const double far = noSourceDistance(width, height);
    std::vector<double> field(std::size_t(width * height));
    for (std::size_t i = 0; i < field.size(); ++i)
        field[i] = grid[i] ? far : 0.0;
    std::vector<double> values, bounds;
    std::vector<int64_t> vertices;
    // Squared distance splits into dy² + dx², so the row pass can add to the column result: 3
    // across and 4 down gives 16, then 25.
    for (int64_t x = 0; x < width; ++x)
        transformLine(field.data() + x, height, width, values, vertices, bounds);
    for (int64_t y = 0; y < height; ++y)
        transformLine(field.data() + y * width, width, 1, values, vertices, bounds);
    // Without any false cell nothing is nearer than the no-source value.
    for (double& value : field)
        value = std::min(value, far);
    return field;
}

std::vector<std::optional<Family>> nearestFamilyLabels(const std::vector<std::optional<std::vector<bool>>>& masks, int64_t width,
                                                       int64_t height)
{
    if (width * height < 1)
        return {};
    const std::size_t cells = std::size_t(width * height);
    std::vector<std::optional<Family>> labels(cells);
    std::vector<double> best(cells, std::numeric_limits<double>::infinity());
    for (std::size_t f = 0; f < std::size(kGroundFamilies) && f < masks.size(); ++f) {
        const std::optional<std::vector<bool>>& mask = masks[f];
        // An all-false mask has to be skipped: its field would hold the no-source value
        // everywhere, which still beats the initial infinity and would label cells.
        if (!mask || mask->size() != cells || std::none_of(mask->begin(), mask->end(), [](bool inside) { return inside; }))
            continue;
        std::vector<bool> outside(cells);
        for (std::size_t i = 0; i < cells; ++i)
            outside[i] = !(*mask)[i];
        const std::vector<double> distance = squaredDistanceField(outside, width, height);
        for (std::size_t i = 0; i < cells; ++i)
            if (distance[i] < best[i]) {
                best[i] = distance[i];
                labels[i] = kGroundFamilies[f];
            }
    }
    return labels;
}

}  // namespace ovelmere::QXSAMDelineation
