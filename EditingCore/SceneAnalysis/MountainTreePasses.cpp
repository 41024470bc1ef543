/*
 * Converts mountain cells of a class grid to tree in four separate passes: three weigh foliage
 * colour and texture against the support of seed cells, and one fills small enclosed pockets. The
 * full grid decides which cells are open to change and is never written; the working grid is taken
 * by value, edited and returned, so one pass's result can feed the next. The spreading passes
 * gather connected cells that look like foliage and then convert a group as a whole or leave it
 * alone, judged by how its size compares with the evidence inside it. Flag vectors span the whole
 * grid and share its row-major cell index.
 */
#include "EditingCore/SceneAnalysis/MountainTreePasses.h"

#include <algorithm>
#include <cmath>

#include "EditingCore/SceneAnalysis/SceneGridPrimitives.h"

namespace ovelmere::editing::QXSceneFamilyRefinement {

namespace {

using namespace QXSceneAnalysis;

constexpr int32_t kMountain = 192, kTree = 184;

// The product is computed with an overflow check first, because the size comparisons below mean
// nothing if the cell count has wrapped.
bool consistent(const QXSceneImageFeatures& f, const std::vector<int32_t>& full, const std::vector<int32_t>& working,
                const std::vector<QXSceneRawCropEvidence>& raw, const std::vector<bool>& seeds)
{
    int64_t n = 0;
    if (f.width < 1 || f.height < 1 || __builtin_mul_overflow(f.width, f.height, &n))
        return false;
    return int64_t(full.size()) == n && int64_t(working.size()) == n && int64_t(raw.size()) == n &&
           int64_t(seeds.size()) == n && int64_t(f.luma.size()) == n && int64_t(f.chromaR.size()) == n;
}

// Works as a distance despite its name: 0 means alike and 1 is the maximum, since each term is
// capped at 1 and the weights add up to 1. The larger gradient of the two cells is used, so an
// edge on either side separates them. Gradient 0.2, log-luma difference 0.2 and chroma distance
// 0.1 give 0.09 + 0.05 + 0.09 = 0.23, just too far for the 0.22 limit of pass A.
double similarity(const QXSceneImageFeatures& f, int64_t a, int64_t b)
{
    const double gradient = std::min(double(std::max(f.gradientMagnitude[size_t(a)], f.gradientMagnitude[size_t(b)])), 1.0);
    const double luma = std::min(std::fabs(double(f.logLuma[size_t(a)]) - f.logLuma[size_t(b)]), 1.0);
    const double chroma = std::min(3.0 * double(chromaDistance(f, a, b)), 1.0);
    return 0.45 * gradient + 0.25 * luma + 0.3 * chroma;
}

double R(const QXSceneImageFeatures& f, int64_t k) { return f.chromaR[size_t(k)]; }
double G(const QXSceneImageFeatures& f, int64_t k) { return f.chromaG[size_t(k)]; }
double B(const QXSceneImageFeatures& f, int64_t k) { return f.chromaB[size_t(k)]; }

// Full-frame mountain regions, one at a time.
template <typename Visit>
void forEachMountainRegion(const std::vector<int32_t>& full, int64_t w, int64_t h, Visit visit)
{
    std::vector<bool> visited(full.size(), false);
    for (int64_t seed = 0; seed < int64_t(full.size()); ++seed)
        if (!visited[size_t(seed)] && full[size_t(seed)] == kMountain)
            visit(growRegion(seed, w, h, visited, [&](int64_t, int64_t to) { return full[size_t(to)] == kMountain; }));
}

}  // namespace

// Links tree-like cells by colour and brightness, and converts a linked group when seeds make up
// at least a fifth of it.
std::vector<int32_t> spreadTreeOverMountainA(const QXSceneImageFeatures& f, const std::vector<int32_t>& full,
                                             std::vector<int32_t> working,
                                             const std::vector<QXSceneRawCropEvidence>& raw,
                                             const std::vector<bool>& candidates)
{
    if (!consistent(f, full, working, raw, candidates))
        return working;
    const int64_t w = f.width, h = f.height, n = w * h;
    std::vector<bool> treeLike(size_t(n), false), seeds = candidates;
    for (int64_t k = 0; k < n; ++k) {
        const size_t i = size_t(k);
        // A cell still marked mountain needs at least one tree vote from the crops to take part;
        // cells already turned to tree take part without that, because they carry the seeds.
        const bool considered = full[i] == kMountain && (working[i] == kTree || (working[i] == kMountain && raw[i].treeVotes >= 1));
        if (!considered)
            continue;
        const double blueExcess = B(f, k) - std::max(R(f, k), G(f, k)), greenExcess = G(f, k) - std::max(R(f, k), B(f, k));
        // In this branch blue is the strongest channel, so the green test could not pass anyway.
        // What changes is that texture from 0.018 to just under 0.02 no longer suffices, and the
        // gradient alone decides.
        if (blueExcess >= 0.055 && f.localTexture[i] < 0.02f)
            treeLike[i] = !(f.gradientMagnitude[i] < 0.016f);
        else
            treeLike[i] = greenExcess >= 0.012 || f.localTexture[i] >= 0.018f || f.gradientMagnitude[i] >= 0.016f;
        // Discarding seeds that do not look like trees lets the early return below skip the
        // grouping when no usable seed is left.
        if (!treeLike[i])
            seeds[i] = false;
    }
    if (std::none_of(seeds.begin(), seeds.end(), [](bool s) { return s; }))
        return working;
    std::vector<bool> visited(size_t(n), false);
    for (int64_t start = 0; start < n; ++start) {
        if (!treeLike[size_t(start)] || visited[size_t(start)])
            continue;
        // The limit applies to each step between neighbours, not to the group as a whole, so
        // colour may drift gradually across a large group.
        const auto group = growRegion(start, w, h, visited, [&](int64_t from, int64_t to) {
            return treeLike[size_t(to)] && similarity(f, from, to) < 0.22;
        });
        const int64_t seedCount = std::count_if(group.begin(), group.end(), [&](int64_t c) { return bool(seeds[size_t(c)]); });
        // With 10 seeds a group may have up to 50 cells, while 51 leaves it untouched. Seeds count
        // towards the size as well.
        if (seedCount >= 8 && int64_t(group.size()) <= 5 * seedCount)
            for (int64_t c : group)
                if (working[size_t(c)] == kMountain)
                    working[size_t(c)] = kTree;
    }
    return working;
}

// Looser than pass A: neighbours join on eligibility alone, without a similarity test, and seeds
// may be far sparser, but at least 32 are required.
std::vector<int32_t> spreadTreeOverMountainB(const QXSceneImageFeatures& f, const std::vector<int32_t>& full,
                                             std::vector<int32_t> working,
                                             const std::vector<QXSceneRawCropEvidence>& raw,
                                             const std::vector<bool>& seeds)
{
    if (!consistent(f, full, working, raw, seeds))
        return working;
    const int64_t w = f.width, h = f.height;
    std::vector<bool> eligible(full.size(), false), visited(full.size(), false);
    forEachMountainRegion(full, w, h, [&](const std::vector<int64_t>& region) {
        for (int64_t k : region) {
            const size_t i = size_t(k);
            const bool foliage = G(f, k) - B(f, k) >= 0.04 && R(f, k) - G(f, k) <= 0.012 && f.saturation[i] >= 0.1f &&
                                 f.localTexture[i] >= 0.025f && f.gradientMagnitude[i] >= 0.02f;
            // A seed is eligible whatever its colour, whereas other cells must pass the foliage
            // test on their own.
            eligible[i] = (working[i] == kTree || working[i] == kMountain) && (seeds[i] || foliage);
        }
        for (int64_t k : region) {
            if (!eligible[size_t(k)] || visited[size_t(k)])
                continue;
            const auto group = growRegion(k, w, h, visited, [&](int64_t, int64_t to) { return bool(eligible[size_t(to)]); });
            const int64_t m = int64_t(group.size());
            const int64_t d = std::count_if(group.begin(), group.end(), [&](int64_t c) { return bool(seeds[size_t(c)]); });
            // The group needs 32 seeds and also 32 cells that are not seeds, so there is something
            // substantial to gain. With exactly 32 seeds, sizes from 64 to 1024 qualify.
            if (d >= 32 && m - d >= 32 && m <= 32 * d)
                for (int64_t c : group)
                    if (working[size_t(c)] == kMountain)
                        working[size_t(c)] = kTree;
        }
        // Clearing the flags keeps eligibility confined to the region being visited; the visited
        // flags can stay because regions do not overlap.
        for (int64_t k : region)
            eligible[size_t(k)] = false;
    });
    return working;
}

// Treats each mountain region in two rounds. The first round converts nothing and only measures
// the largest convincing foliage group; the second converts groups within a budget derived from
// that size and the seed count. A region without seeds can therefore still change if its own
// foliage is strong enough.
std::vector<int32_t> spreadTreeOverMountainC(const QXSceneImageFeatures& f, const std::vector<int32_t>& full,
                                             std::vector<int32_t> working,
                                             const std::vector<QXSceneRawCropEvidence>& raw,
                                             const std::vector<bool>& seeds)
{
    if (!consistent(f, full, working, raw, seeds))
        return working;
    const int64_t w = f.width, h = f.height, n = w * h;
    std::vector<bool> examined(size_t(n), false), foliage(size_t(n), false), primary(size_t(n), false),
        strong(size_t(n), false), visited(size_t(n), false);
    forEachMountainRegion(full, w, h, [&](const std::vector<int64_t>& region) {
        double seedGB = 0, seedRG = 0, seedSaturation = 0, seedTexture = 0, seedGradient = 0, seedLogLuma = 0;
        int64_t seedCount = 0;
        for (int64_t k : region)
            if (seeds[size_t(k)]) {
                ++seedCount;
                seedGB += G(f, k) - B(f, k);
                seedRG += R(f, k) - G(f, k);
                seedSaturation += f.saturation[size_t(k)];
                seedTexture += f.localTexture[size_t(k)];
                seedGradient += f.gradientMagnitude[size_t(k)];
                seedLogLuma += f.logLuma[size_t(k)];
            }
        // The floor of 1 avoids dividing by zero in a region without seeds. The resulting zero
        // means do no harm, as they are read only when there are at least 32 seeds.
        const double divisor = double(std::max<int64_t>(seedCount, 1));
        seedGB /= divisor, seedRG /= divisor, seedSaturation /= divisor, seedTexture /= divisor, seedGradient /= divisor,
            seedLogLuma /= divisor;
        const bool manySeeds = seedCount >= 32;
        for (int64_t k : region) {
            const size_t i = size_t(k);
            // Cells already turned to tree are left out, so seeds shape the means and the budget
            // here but are not members of the groups.
            if (working[i] != kMountain)
                continue;
            const double r = R(f, k), g = G(f, k), b = B(f, k), s = f.saturation[i];
            // Primary green beats both red and blue, while secondary green lets red lead slightly.
            // Chroma 0.35, 0.34, 0.30 fails the first because green is below red, but passes the
            // second with g - b = 0.04 and r - g = 0.01. The secondary kind counts only in regions
            // with many seeds.
            const bool primaryGreen = 2 * g - r - b >= 0.02 && g - r >= 0.01;
            const bool secondaryGreen = g - b >= 0.03 && r - g <= 0.03;
            if (!(f.localTexture[i] >= 0.025f && f.gradientMagnitude[i] >= 0.02f))
                continue;
            bool isExamined = false;
            // Brighter cells need much more saturation, 0.22, than darker ones, which pass from
            // 0.07 to 0.1 depending on the kind of green and on the seeds.
            if (f.logLuma[i] > -0.4f)
                isExamined = s >= 0.22 && (primaryGreen || (secondaryGreen && manySeeds));
            else
                isExamined = (primaryGreen && s >= (seedCount == 0 ? 0.07 : 0.08)) || (secondaryGreen && manySeeds && s >= 0.1);
            if (!isExamined)
                continue;
            examined[i] = true;
            // Differs from the examined flag only in regions without seeds, where a saturation
            // between 0.07 and 0.08 is examined but does not count as foliage for the first round.
            foliage[i] = s >= 0.08;
            primary[i] = primaryGreen;
            strong[i] = f.localTexture[i] >= 0.035f && f.gradientMagnitude[i] >= 0.025f &&
                        ((s >= 0.12 && 2 * g - r - b >= 0.03 && g - r >= 0.015) ||
                         (s >= 0.14 && manySeeds && g - b >= 0.055 && r - g <= 0.02));
        }
        // Cells of the same kind of green join freely; crossing from one kind to the other also
        // requires a close match.
        const auto joinsGroup = [&](const std::vector<bool>& mask) {
            return [&](int64_t from, int64_t to) {
                return mask[size_t(to)] && (primary[size_t(from)] == primary[size_t(to)] || similarity(f, from, to) < 0.18);
            };
        };
        int64_t largestAccepted = 0;
        for (int64_t k : region) {
            if (!foliage[size_t(k)] || visited[size_t(k)])
                continue;
            const auto group = growRegion(k, w, h, visited, joinsGroup(foliage));
            const int64_t size = int64_t(group.size());
            const int64_t strongCount = std::count_if(group.begin(), group.end(), [&](int64_t c) { return bool(strong[size_t(c)]); });
            // At the minimum of 512 cells this takes 282 strong ones, since 281 fall just short of
            // 55 percent.
            if (size >= 512 && 100 * strongCount >= 55 * size && meanValue(f.localTexture, group) >= 0.065)
                largestAccepted = std::max(largestAccepted, size);
        }
        // The second round regroups the same cells under a wider mask, so the marks of the first
        // must go.
        for (int64_t k : region)
            visited[size_t(k)] = false;
        if (manySeeds || largestAccepted > 0) {
            // The budget is shared by the whole region and spent in scan order. With 40 seeds and
            // no accepted group it is 320 cells: after a group of 200 is converted, one of 150 is
            // refused, yet a later one of 100 still fits.
            int64_t budget = 8 * std::max(seedCount, largestAccepted);
            for (int64_t k : region) {
                if (!examined[size_t(k)] || visited[size_t(k)])
                    continue;
                const auto group = growRegion(k, w, h, visited, joinsGroup(examined));
                const int64_t size = int64_t(group.size());
                const int64_t strongCount =
                    std::count_if(group.begin(), group.end(), [&](int64_t c) { return bool(strong[size_t(c)]); });
                bool convert = size >= 8 && strongCount >= 2 && 100 * strongCount >= 15 * size && size <= budget;
                const bool mixed = std::any_of(group.begin(), group.end(), [&](int64_t c) { return !primary[size_t(c)]; });
                // Groups containing secondary green are less certain, so they must also be larger
                // and resemble the average seed in colour, saturation, texture, gradient and
                // brightness.
                if (convert && manySeeds && mixed) {
                    double gb = 0, rg = 0;
                    for (int64_t c : group) {
                        gb += G(f, c) - B(f, c);
                        rg += R(f, c) - G(f, c);
                    }
                    gb /= double(size), rg /= double(size);
                    // The tolerances scale with the seed means but have fixed minimums. A seed
                    // mean of 0.1 for green minus blue allows the group to go down to 0.04, and a
                    // seed saturation of 0.4 requires at least 0.18.
                    convert = size >= 128 && gb >= seedGB - std::max(0.6 * std::fabs(seedGB), 0.05) &&
                              rg <= std::max(seedRG + 0.02, 0.01) &&
                              meanValue(f.saturation, group) >= std::max(0.45 * seedSaturation, 0.1) &&
                              meanValue(f.localTexture, group) >= std::max(0.45 * seedTexture, 0.025) &&
                              meanValue(f.gradientMagnitude, group) >= std::max(0.45 * seedGradient, 0.02) &&
                              std::fabs(meanValue(f.logLuma, group) - seedLogLuma) <= 0.65;
                }
                if (!convert)
                    continue;
                for (int64_t c : group)
                    if (full[size_t(c)] == kMountain && working[size_t(c)] == kMountain)
                        working[size_t(c)] = kTree;
                budget -= size;
            }
        }
        // These vectors are reused for the next region, so all flags of this one are reset.
        for (int64_t k : region) {
            const size_t i = size_t(k);
            examined[i] = foliage[i] = primary[i] = strong[i] = visited[i] = false;
        }
    });
    return working;
}

// Islands are connected through diagonals too, so two separate ones never touch, and converting
// one cannot affect the verdict on another.
std::vector<int32_t> enclosedMountainIslandsToTree(const std::vector<int32_t>& full, std::vector<int32_t> working,
                                                   int64_t w, int64_t h, const ClassFamilyTable& table)
{
    int64_t n = 0;
    if (w < 1 || h < 1 || __builtin_mul_overflow(w, h, &n) || int64_t(full.size()) != n || int64_t(working.size()) != n)
        return working;
    const auto mountain = [&](int64_t k) { return full[size_t(k)] == kMountain && working[size_t(k)] == kMountain; };
    std::vector<bool> visited(size_t(n), false), inGroup(size_t(n), false);
    for (int64_t seed = 0; seed < n; ++seed) {
        if (visited[size_t(seed)] || !mountain(seed))
            continue;
        std::vector<int64_t> group{seed};
        visited[size_t(seed)] = true;
        // The group doubles as the queue of the flood fill. It is walked by index because
        // push_back may reallocate it.
        for (size_t next = 0; next < group.size(); ++next)
            for (int64_t neighbour : eightNeighbours(group[next], w, h))
                if (!visited[size_t(neighbour)] && mountain(neighbour)) {
                    visited[size_t(neighbour)] = true;
                    group.push_back(neighbour);
                }
        // Tested only after the fill is complete, so that a large area is marked visited in full
        // and its remainder is not mistaken for a small island.
        if (group.size() > 16)
            continue;
        for (int64_t k : group)
            inGroup[size_t(k)] = true;
        bool enclosed = true;
        for (int64_t k : group) {
            const int64_t r = k / w, c = k % w;
            // A cell on the frame edge has unknown surroundings, so its island does not count as
            // enclosed.
            if (r == 0 || r == h - 1 || c == 0 || c == w - 1)
                enclosed = false;
            for (int64_t neighbour : eightNeighbours(k, w, h))
                if (!inGroup[size_t(neighbour)] && familyOf(table, working[size_t(neighbour)]) != QXSceneFamily::vegetation)
                    enclosed = false;
        }
        for (int64_t k : group) {
            inGroup[size_t(k)] = false;
            if (enclosed)
                working[size_t(k)] = kTree;
        }
    }
    return working;
}

}  // namespace ovelmere::editing::QXSceneFamilyRefinement
