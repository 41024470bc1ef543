/*
 * Outlines the water surface of a frame and gives each of its cells a water subtype, with -1
 * elsewhere. Seeds come from cells already classed as water and from crop votes; a best-first
 * search then spreads from them over cells of similar appearance. delineate validates the input,
 * sets up the shared Surface and alternates growth with the absorption of objects, since each can
 * open new cells to the other, before small holes are filled once at the end. Seed profiles are
 * fixed before growth, so accepted cells don't shift the limits.
 */
#include "EditingCore/SceneAnalysis/WaterSurface.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "EditingCore/SceneAnalysis/SceneClasses.h"
#include "EditingCore/SceneAnalysis/SceneGridPrimitives.h"

namespace ovelmere::editing::QXWaterMask {

namespace {

using namespace QXSceneAnalysis;

// Growth enters open cells freely and owned cells only with a crop vote or a hint. Object cells
// are taken as whole components by absorbObjects. Cells of kind none are closed to both, though
// fillEnclosedGaps can still take them.
enum class CandidateKind : uint8_t { none = 0, open = 1, owned = 2, object = 3 };

// Appearance and bounding box of one seed region, against which growth measures new cells. The box
// limits are inclusive.
struct SeedProfile {
    int32_t classID = 178;
    std::vector<int64_t> indices;
    int64_t minimumRow = 0, maximumRow = 0, minimumColumn = 0, maximumColumn = 0;
    float meanLogLuma = 0, meanSaturation = 0, meanChromaR = 0, meanChromaG = 0, meanChromaB = 0;
    float chromaSpread = 0, logLumaSpread = 0, gradientP90 = 0, textureP90 = 0;
};

// Snapshot of a cell's path at the time it was queued. The cost is the worst step along the path,
// not a sum, and the distance counts steps from the surface.
struct FrontierNode {
    float cost = 0;
    int64_t distance = 0;
    int64_t index = 0;
    int64_t profileIndex = 0;
    int32_t classID = 0;
};

// Costs within 1e-6 count as equal; then the shorter path, the lower class, the lower profile and
// the lower cell index decide. The fixed tie-breaks keep equal costs from being settled by the
// order of pushes.
bool before(const FrontierNode& a, const FrontierNode& b)
{
    if (std::fabs(a.cost - b.cost) > 1e-6f)
        return a.cost < b.cost;
    if (a.distance != b.distance)
        return a.distance < b.distance;
    if (a.classID != b.classID)
        return a.classID < b.classID;
    if (a.profileIndex != b.profileIndex)
        return a.profileIndex < b.profileIndex;
    return a.index < b.index;
}

// A binary min-heap in the order above; stale nodes are skipped by the caller, never removed.
class FrontierQueue {
public:
    bool empty() const { return m_nodes.empty(); }
    // The new node climbs from the end until its parent comes first. A node at position 4 is
    // compared with position 1, then with position 0.
    void push(FrontierNode node)
    {
        m_nodes.push_back(node);
        for (size_t i = m_nodes.size() - 1; i > 0;) {
            const size_t parent = (i - 1) / 2;
            if (!before(m_nodes[i], m_nodes[parent]))
                break;
            std::swap(m_nodes[i], m_nodes[parent]);
            i = parent;
        }
    }
    // The queue must not be empty. The last node moves to the root and sinks towards the smaller
    // child, which restores the heap order.
    FrontierNode pop()
    {
        const FrontierNode first = m_nodes.front();
        m_nodes.front() = m_nodes.back();
        m_nodes.pop_back();
        for (size_t i = 0;;) {
            const size_t left = 2 * i + 1, right = left + 1;
            size_t smallest = i;
            if (left < m_nodes.size() && before(m_nodes[left], m_nodes[smallest]))
                smallest = left;
            if (right < m_nodes.size() && before(m_nodes[right], m_nodes[smallest]))
                smallest = right;
            if (smallest == i)
                break;
            std::swap(m_nodes[i], m_nodes[smallest]);
            i = smallest;
        }
        return first;
    }

private:
    std::vector<FrontierNode> m_nodes;
};

bool isWaterClass(int32_t id)
{
    return id == 155 || id == 148 || id == 178;
}

// Ties go to sea, then to river: counts of 2, 2 and 1 give 155. With no votes at all the result is
// 178.
int32_t majorityClass(int64_t sea, int64_t river, int64_t other)
{
    if (sea >= 1 && sea >= river && sea >= other)
        return 155;
    if (river >= 1 && river >= other)
        return 148;
    return 178;
}

float clampTo(float value, float low, float high)
{
    return std::min(std::max(value, low), high);
}

// Breadth-first components over cells where `member` holds, started in index order.
template <typename Member, typename Visit>
void forEachComponent(int64_t w, int64_t h, Member member, Visit visit)
{
    std::vector<bool> visited(size_t(w * h), false);
    // A component is listed in full before visit runs. The visitors in use only take their own
    // cells out of membership, so changing the surface during the scan doesn't disturb later
    // components.
    for (int64_t start = 0; start < w * h; ++start) {
        if (visited[size_t(start)] || !member(start))
            continue;
        visit(growRegion(start, w, h, visited, [&](int64_t, int64_t to) { return member(to); }));
    }
}

// Values are binned in hundredths and clamped to 0 to 1: 0.234 lands in bin 23 and anything above
// 1 in bin 100.
float percentile90(const std::vector<float>& plane, const std::vector<int64_t>& cells)
{
    std::vector<int64_t> histogram(101, 0);
    for (int64_t cell : cells)
        ++histogram[size_t(std::min<int64_t>(100, std::max<int64_t>(0, int64_t(std::round(plane[size_t(cell)] * 100.0f)))))];
    return float(upperDecilePosition(histogram, int64_t(cells.size())));
}

// The subtypes of the seed cells must be written before this runs, since the profile's class is
// their majority. Regions below minSize get no profile but remain part of the surface. Profiles
// keep the order of the regions, and that order later breaks ties.
std::vector<SeedProfile> buildSeedProfiles(const std::vector<std::vector<int64_t>>& regions,
                                           const std::vector<int32_t>& subtypes, const QXSceneImageFeatures& f,
                                           int64_t minSize)
{
    const int64_t w = f.width;
    std::vector<SeedProfile> profiles;
    for (const std::vector<int64_t>& cells : regions) {
        if (int64_t(cells.size()) < minSize)
            continue;
        SeedProfile p;
        p.indices = cells;
        int64_t sea = 0, river = 0, other = 0;
        // These start values lie outside any grid, so the first cell sets all four limits.
        p.minimumRow = p.minimumColumn = std::numeric_limits<int64_t>::max();
        p.maximumRow = p.maximumColumn = -1;
        double logLuma = 0, saturation = 0, r = 0, g = 0, b = 0;
        for (int64_t cell : cells) {
            sea += subtypes[size_t(cell)] == 155;
            river += subtypes[size_t(cell)] == 148;
            other += subtypes[size_t(cell)] == 178;
            p.minimumRow = std::min(p.minimumRow, cell / w);
            p.maximumRow = std::max(p.maximumRow, cell / w);
            p.minimumColumn = std::min(p.minimumColumn, cell % w);
            p.maximumColumn = std::max(p.maximumColumn, cell % w);
            logLuma += f.logLuma[size_t(cell)];
            saturation += f.saturation[size_t(cell)];
            r += f.chromaR[size_t(cell)];
            g += f.chromaG[size_t(cell)];
            b += f.chromaB[size_t(cell)];
        }
        p.classID = sea >= 1 && sea >= river && sea >= other ? 155 : river >= 1 && river >= other ? 148 : 178;
        const double count = double(std::max<size_t>(1, cells.size()));
        p.meanLogLuma = float(logLuma / count);
        p.meanSaturation = float(saturation / count);
        p.meanChromaR = float(r / count);
        p.meanChromaG = float(g / count);
        p.meanChromaB = float(b / count);
        // The spreads need the finished means, hence a second pass. Chroma spread is the root mean
        // square distance from the mean colour over all three channels.
        double chromaSquares = 0, logLumaSquares = 0;
        for (int64_t cell : cells) {
            const double dr = f.chromaR[size_t(cell)] - p.meanChromaR, dg = f.chromaG[size_t(cell)] - p.meanChromaG,
                         db = f.chromaB[size_t(cell)] - p.meanChromaB, dl = f.logLuma[size_t(cell)] - p.meanLogLuma;
            chromaSquares += dr * dr + dg * dg + db * db;
            logLumaSquares += dl * dl;
        }
        p.chromaSpread = float(std::sqrt(chromaSquares / count));
        p.logLumaSpread = float(std::sqrt(logLumaSquares / count));
        p.gradientP90 = percentile90(f.gradientMagnitude, cells);
        p.textureP90 = percentile90(f.localTexture, cells);
        profiles.push_back(std::move(p));
    }
    return profiles;
}

// Measures the gap to each bounding box, not to the seed cells. For a box of rows 10 to 20 and
// columns 5 to 9, a cell at row 8 and column 12 has a gap of 2 + 3 = 5. Inside a box the gap is 0,
// and the first profile wins a tie. Without profiles the result is -1, which the caller must not
// use as an index.
int64_t nearestProfile(int64_t cell, int64_t w, const std::vector<SeedProfile>& profiles)
{
    const int64_t row = cell / w, column = cell % w;
    int64_t best = -1, bestGap = std::numeric_limits<int64_t>::max();
    for (size_t i = 0; i < profiles.size(); ++i) {
        const SeedProfile& p = profiles[i];
        const int64_t rows = row < p.minimumRow ? p.minimumRow - row : row > p.maximumRow ? row - p.maximumRow : 0;
        const int64_t columns = column < p.minimumColumn   ? p.minimumColumn - column
                                : column > p.maximumColumn ? column - p.maximumColumn
                                                           : 0;
        if (rows + columns < bestGap) {
            bestGap = rows + columns;
            best = int64_t(i);
        }
    }
    return best;
}

// State shared by growth, absorption and filling. A subtype is meaningful only where inSurface is
// set, and a cell that joins the surface must get both together. The features are held by
// reference and must outlive this object.
struct Surface {
    const QXSceneImageFeatures& f;
    int64_t w, h;
    std::vector<bool> inSurface;
    std::vector<int32_t> subtypes;
    std::vector<CandidateKind> kinds;
    std::vector<bool> oneView, twoView, hints;
};

// Spreads the surface by a search in which a path costs as much as its worst step, so a poor step
// can't be averaged away by good ones. Reached cells are only provisional: they join the surface,
// or not, as whole components once the queue is empty. Returns the number of cells accepted.
int64_t growWaterSurface(Surface& s, const std::vector<SeedProfile>& profiles, int64_t& rejected)
{
    const QXSceneImageFeatures& f = s.f;
    const int64_t w = s.w, h = s.h, n = w * h;
    const float infinity = std::numeric_limits<float>::infinity();
    std::vector<float> cost(size_t(n), infinity);
    std::vector<int64_t> distance(size_t(n), std::numeric_limits<int64_t>::max());
    std::vector<int64_t> profileOf(size_t(n), -1);
    const int64_t maxDistance = std::max(w, h);
    const auto growable = [&](int64_t cell) {
        return s.kinds[size_t(cell)] == CandidateKind::open || s.kinds[size_t(cell)] == CandidateKind::owned;
    };
    FrontierQueue queue;
    for (int64_t cell = 0; cell < n; ++cell) {
        if (!s.inSurface[size_t(cell)])
            continue;
        const Neighbours around = fourNeighbours(cell, w, h);
        // Surface cells without a growable neighbour have nowhere to spread, so they stay out of
        // the queue.
        if (std::none_of(around.begin(), around.end(), growable))
            continue;
        // The profile is that of the nearest box, so a seed too small to have its own still grows
        // by a neighbour's limits.
        const int64_t p = nearestProfile(cell, w, profiles);
        cost[size_t(cell)] = 0;
        distance[size_t(cell)] = 0;
        profileOf[size_t(cell)] = p;
        queue.push({0, 0, cell, p, profiles[size_t(p)].classID});
    }
    while (!queue.empty()) {
        const FrontierNode node = queue.pop();
        const size_t c = size_t(node.index);
        // A cell is queued again whenever a better path reaches it. A node that no longer matches
        // the recorded profile, cost and distance is outdated and must not spread.
        if (profileOf[c] != node.profileIndex || std::fabs(cost[c] - node.cost) > 1e-6f || distance[c] != node.distance)
            continue;
        const SeedProfile& p = profiles[size_t(node.profileIndex)];
        for (int64_t target : fourNeighbours(node.index, w, h)) {
            const size_t t = size_t(target);
            if (!growable(target) || s.inSurface[t] || node.distance >= maxDistance)
                continue;
            // A cell that already has another class needs at least one crop water vote or a hint
            // before it can be taken.
            if (s.kinds[t] == CandidateKind::owned && !s.oneView[t] && !s.hints[t])
                continue;
            const bool two = s.twoView[t];
            // Two crop water votes lift the limits on position and darkness; other cells have to
            // stay near the seed's box.
            if (!two) {
                const int64_t boxWidth = p.maximumColumn - p.minimumColumn + 1, boxHeight = p.maximumRow - p.minimumRow + 1;
                // A box at least as wide as tall limits only upward growth. If it is 10 rows high
                // in a frame of 480 rows, growth may rise 60 rows above it; downward and sideways
                // it is free.
                if (boxWidth >= boxHeight) {
                    const int64_t reach = std::max<int64_t>(6, std::min(std::max(6 * boxHeight, h / 16), h / 6));
                    if (target / w < p.minimumRow - reach)
                        continue;
                } else {
                    // A box taller than wide limits sideways growth instead. With 10 columns in a
                    // frame of 640, the reach is 30 columns on either side.
                    const int64_t reach = std::max<int64_t>(6, std::min(std::max(3 * boxWidth, w / 24), w / 6));
                    const int64_t column = target % w;
                    if (column < p.minimumColumn - reach || column > p.maximumColumn + reach)
                        continue;
                }
                if (f.luma[t] < 0.03f)
                    continue;
            }
            // Limits widen with the variation inside the seed, within fixed bounds. A chroma
            // spread of 0.02 gives 0.12; a perfectly even seed still gets 0.075, so slight noise
            // doesn't stop growth.
            float cl = clampTo(3.5f * p.chromaSpread + 0.05f, 0.075f, 0.145f);
            float ll = clampTo(3.0f * p.logLumaSpread + 0.4f, 0.65f, 1.35f);
            float tl = clampTo(1.35f * p.textureP90 + 0.025f, 0.12f, 0.38f);
            float gl = clampTo(1.35f * p.gradientP90 + 0.025f, 0.18f, 0.42f);
            const float dr = f.chromaR[t] - p.meanChromaR, dg = f.chromaG[t] - p.meanChromaG, db = f.chromaB[t] - p.meanChromaB;
            const float dc = std::sqrt(dr * dr + dg * dg + db * db);
            const float dl = std::fabs(f.logLuma[t] - p.meanLogLuma);
            const float ds = std::fabs(f.saturation[t] - p.meanSaturation);
            if (!two && (dc > cl || dl > ll || ds > 0.34f))
                continue;
            // With two votes the chroma limit of 0.12 becomes 0.168. The limits themselves are
            // scaled too, so the ratios below stay relative to what was allowed.
            if (two) {
                if (dc > 1.4f * cl || dl > 1.4f * ll || ds > 1.0f)
                    continue;
                cl *= 1.4f;
                ll *= 1.4f;
                tl *= 1.6f;
                gl *= 1.6f;
            }
            if (f.localTexture[t] > tl || f.gradientMagnitude[t] > gl)
                continue;
            // The worst ratio counts, discounted by votes: 0.8 costs 0.36 with two votes, 0.56
            // with one and 0.8 with none. Saturation is a gate above and adds no cost.
            float appearance = std::max({dc / cl, dl / ll, f.localTexture[t] / tl, f.gradientMagnitude[t] / gl});
            appearance *= two ? 0.45f : s.oneView[t] ? 0.7f : 1.0f;
            // These limits compare the two adjacent cells. They stop growth at a sharp edge even
            // when the cells on both sides resemble the profile.
            const float el = clampTo(1.45f * p.gradientP90 + 0.025f, 0.22f, 0.48f);
            const float pairChroma = chromaDistance(f, node.index, target);
            const float pairLogLuma = std::fabs(f.logLuma[c] - f.logLuma[t]);
            const float pairGradient = std::max(f.gradientMagnitude[c], f.gradientMagnitude[t]);
            if (pairChroma > 0.17f || pairLogLuma > 1.35f || pairGradient > el)
                continue;
            // Including the node's own cost keeps the cost from falling along a path.
            const float k = std::max({node.cost, appearance, pairChroma / 0.17f, pairLogLuma / 1.35f, pairGradient / el});
            if (k > 1.0f)
                continue;
            const int64_t newDistance = node.distance + 1;
            // An unreached cell has infinite cost, so the first path to it wins here. Equal costs
            // fall back on the same tie-breaks as the queue, apart from the cell index.
            bool better = k < cost[t] - 1e-6f;
            if (!better && std::fabs(k - cost[t]) <= 1e-6f) {
                const int32_t currentClass = profileOf[t] >= 0 ? profiles[size_t(profileOf[t])].classID : INT32_MAX;
                better = newDistance < distance[t] ||
                         (newDistance == distance[t] &&
                          (p.classID < currentClass || (p.classID == currentClass && node.profileIndex < profileOf[t])));
            }
            if (!better)
                continue;
            cost[t] = k;
            distance[t] = newDistance;
            profileOf[t] = node.profileIndex;
            queue.push({k, newDistance, target, node.profileIndex, p.classID});
        }
    }
    int64_t accepted = 0;
    // Set anew rather than added up, because rejected cells remain candidates and may be rejected
    // again in the next pass. The caller is left with the count of the last pass.
    rejected = 0;
    forEachComponent(
        w, h,
        [&](int64_t cell) { return !s.inSurface[size_t(cell)] && profileOf[size_t(cell)] >= 0 && std::isfinite(cost[size_t(cell)]); },
        [&](const std::vector<int64_t>& cells) {
            double costs = 0, texture = 0, gradient = 0, oneView = 0;
            for (int64_t cell : cells) {
                costs += cost[size_t(cell)];
                texture += f.localTexture[size_t(cell)];
                gradient += f.gradientMagnitude[size_t(cell)];
                oneView += s.oneView[size_t(cell)] ? 1 : 0;
            }
            const double count = double(cells.size());
            // A component must be calm on average and either cheap or backed by votes. With a mean
            // cost of 0.7, 100 cells need 15 that have a crop water vote.
            if (texture / count <= 0.35 && gradient / count <= 0.4 && (costs / count <= 0.6 || oneView / count >= 0.15)) {
                for (int64_t cell : cells) {
                    s.inSurface[size_t(cell)] = true;
                    s.kinds[size_t(cell)] = CandidateKind::none;
                    // Cells of one component may have been reached from different profiles, and
                    // each takes the class of its own.
                    s.subtypes[size_t(cell)] = profiles[size_t(profileOf[size_t(cell)])].classID;
                }
                accepted += int64_t(cells.size());
            } else {
                rejected += int64_t(cells.size());
            }
        });
    return accepted;
}

// Decides for each connected group of object cells whether it belongs to the surface, judging by
// crop votes and by how much of its outline touches water. Returns the number of cells absorbed.
int64_t absorbObjects(Surface& s, int64_t minObject)
{
    const int64_t w = s.w, h = s.h, n = w * h;
    int64_t absorbed = 0;
    forEachComponent(
        w, h, [&](int64_t cell) { return s.kinds[size_t(cell)] == CandidateKind::object; },
        [&](const std::vector<int64_t>& cells) {
            const int64_t size = int64_t(cells.size());
            int64_t one = 0, two = 0, boundary = 0, surface = 0;
            int32_t subtype = -1;
            for (int64_t cell : cells) {
                one += s.oneView[size_t(cell)] ? 1 : 0;
                two += s.twoView[size_t(cell)] ? 1 : 0;
                for (int64_t neighbour : fourNeighbours(cell, w, h)) {
                    if (s.kinds[size_t(neighbour)] == CandidateKind::object)
                        continue;
                    // Counts pairs of cells, so an outside cell touching two object cells counts
                    // twice. The frame edge adds nothing.
                    ++boundary;
                    if (s.inSurface[size_t(neighbour)]) {
                        ++surface;
                        if (subtype < 0)
                            subtype = s.subtypes[size_t(neighbour)];
                    }
                }
            }
            // Without a boundary the objects fill the whole frame, and the fraction below would
            // divide by zero.
            if (boundary == 0)
                return;
            const double surfaceFraction = double(surface) / double(boundary);
            // In a group of 100 cells, 25 need at least one water vote and 8 at least two.
            const bool strong = double(one) / double(size) >= 0.25 && double(two) / double(size) >= 0.08;
            const bool byVotes = size <= n / 2 && strong && surfaceFraction >= 0.25;
            // A group above minObject needs the votes and a quarter of its outline on water. A
            // smaller one may also pass without votes if 40 percent of its outline is water.
            if (!(size > minObject ? byVotes : byVotes || surfaceFraction >= 0.4))
                return;
            for (int64_t cell : cells) {
                s.inSurface[size_t(cell)] = true;
                s.kinds[size_t(cell)] = CandidateKind::none;
                s.subtypes[size_t(cell)] = subtype < 0 ? 178 : subtype;
            }
            absorbed += size;
        });
    return absorbed;
}

// Fills holes of at most largestHole cells that are enclosed by surface. Kinds are left unchanged,
// which fits its place as the last step: nothing reads them afterwards.
int64_t fillEnclosedGaps(Surface& s, int64_t largestHole)
{
    const int64_t w = s.w, h = s.h;
    int64_t filled = 0;
    forEachComponent(
        w, h,
        [&](int64_t cell) { return !s.inSurface[size_t(cell)] && s.kinds[size_t(cell)] != CandidateKind::object; },
        [&](const std::vector<int64_t>& cells) {
            if (int64_t(cells.size()) > largestHole)
                return;
            int32_t subtype = -1;
            for (int64_t cell : cells) {
                const Neighbours around = fourNeighbours(cell, w, h);
                // One cell on the frame edge rejects the whole hole, since the surface can't
                // surround it there.
                if (around.count < 4)
                    return;
                for (int64_t neighbour : around) {
                    // A hole next to an object that was not absorbed is left open as well.
                    if (s.kinds[size_t(neighbour)] == CandidateKind::object && !s.inSurface[size_t(neighbour)])
                        return;
                    if (s.inSurface[size_t(neighbour)] && subtype < 0)
                        subtype = s.subtypes[size_t(neighbour)];
                }
            }
            if (subtype < 0)
                return;
            for (int64_t cell : cells) {
                s.inSurface[size_t(cell)] = true;
                s.subtypes[size_t(cell)] = subtype;
            }
            filled += int64_t(cells.size());
        });
    return filled;
}

}  // namespace

// Returns the given ids unchanged together with the subtypes and the pixel counts. If a check
// fails, the subtypes are all -1 and the diagnostics keep their initial values. The checks come
// first because the later steps index the planes without testing sizes.
Output delineate(const QXSceneImageFeatures& f, const std::vector<int32_t>& full, const std::vector<int32_t>& ids,
                 const std::vector<int32_t>& givenResolved, const std::vector<bool>& cropOverrode,
                 const std::vector<uint8_t>& winningVotes, const std::vector<uint8_t>& voteMargins,
                 const std::vector<QXSceneRawCropEvidence>& evidence)
{
    const std::vector<int32_t>& resolved = givenResolved.empty() ? ids : givenResolved;
    const int64_t w = f.width, h = f.height;
    int64_t n = 0;
    Output out{ids, std::vector<int32_t>(ids.size(), -1), {}};
    const auto inRange = [](const std::vector<int32_t>& values) {
        return std::all_of(values.begin(), values.end(), [](int32_t id) { return id >= -1 && id <= 200; });
    };
    // The product is tested for overflow before it serves as the expected size of the planes.
    if (w < 1 || h < 1 || __builtin_mul_overflow(w, h, &n))
        return out;
    const auto hasN = [&](const auto& values) { return int64_t(values.size()) == n; };
    if (!hasN(full) || !hasN(ids) || !hasN(resolved) || !inRange(resolved) || !hasN(cropOverrode) ||
        !hasN(winningVotes) || !hasN(voteMargins) || !hasN(evidence) || !inRange(full) || !inRange(ids))
        return out;
    // Votes must nest: at most 9 covering, valid within covering, and water plus class 16 within
    // valid. With 6 valid votes, 5 for water and 2 for class 16 are refused.
    for (const QXSceneRawCropEvidence& e : evidence)
        if (e.coveringGeometryVotes > 9 || e.validGeometryVotes > e.coveringGeometryVotes ||
            e.waterVotes() + e.class16Votes > e.validGeometryVotes)
            return out;
    if (!featuresAreValid(f, n))
        return out;

    Diagnostics& d = out.diagnostics;
    d.inputWasValid = true;
    const ClassFamilyTable table = classFamilyTable();
    Surface s{f, w, h, std::vector<bool>(size_t(n), false), std::vector<int32_t>(size_t(n), -1),
              std::vector<CandidateKind>(size_t(n), CandidateKind::none), std::vector<bool>(size_t(n)),
              std::vector<bool>(size_t(n)), std::vector<bool>(size_t(n), false)};
    std::vector<bool> core(size_t(n), false);
    for (int64_t k = 0; k < n; ++k) {
        core[size_t(k)] = familyOf(table, ids[size_t(k)]) == QXSceneFamily::water;
        s.oneView[size_t(k)] = evidence[size_t(k)].waterVotes() >= 1;
        s.twoView[size_t(k)] = evidence[size_t(k)].waterVotes() >= 2;
    }
    const int64_t coreCount = std::count(core.begin(), core.end(), true);
    const int64_t oneCount = std::count(s.oneView.begin(), s.oneView.end(), true);
    // Without a water class or a vote there is nothing to grow from. The result is empty, but the
    // input still counts as valid.
    if (coreCount == 0 && oneCount == 0)
        return out;
    d.semanticCorePixels = coreCount;
    d.rawOneViewPixels = oneCount;
    d.rawTwoViewPixels = std::count(s.twoView.begin(), s.twoView.end(), true);

    std::vector<std::vector<int64_t>> seeds;
    const int64_t minCore = n < 16000 ? 8 : n / 2000;
    forEachComponent(
        w, h, [&](int64_t cell) { return core[size_t(cell)]; },
        [&](const std::vector<int64_t>& cells) {
            const int64_t size = int64_t(cells.size());
            int64_t valid2 = 0, wet2 = 0;
            for (int64_t cell : cells) {
                valid2 += evidence[size_t(cell)].validGeometryVotes >= 2 ? 1 : 0;
                wet2 += s.twoView[size_t(cell)] ? 1 : 0;
            }
            // A core is dropped when the crops saw enough of it and disagreed. Of 1000 cells, 600
            // with two valid votes but only 90 with two water votes lead to rejection. Cores of up
            // to minCore cells, or with too few valid votes, are kept.
            if (size > minCore && size <= 2 * valid2 && double(wet2) / double(size) < 0.1) {
                d.rejectedCorePixels += size;
                return;
            }
            for (int64_t cell : cells) {
                s.inSurface[size_t(cell)] = true;
                const int32_t id = ids[size_t(cell)];
                // A water-family class other than the three subtypes is recorded as 178.
                s.subtypes[size_t(cell)] = isWaterClass(id) ? id : 178;
            }
            d.validatedCorePixels += size;
            seeds.push_back(cells);
        });

    const int64_t minRaw = n < 24000 ? 16 : n / 1500;
    forEachComponent(
        w, h,
        [&](int64_t cell) {
            const size_t i = size_t(cell);
            // Runs after the core seeds and takes what they left, which can include well-voted
            // cells of a rejected core.
            return s.twoView[i] && !s.inSurface[i] && !isObjectClass(table, ids[i]) && ids[i] != 187 && full[i] != 187;
        },
        [&](const std::vector<int64_t>& cells) {
            if (int64_t(cells.size()) < minRaw)
                return;
            int64_t sea = 0, river = 0, other = 0;
            for (int64_t cell : cells) {
                sea += evidence[size_t(cell)].seaVotes;
                river += evidence[size_t(cell)].riverVotes;
                other += evidence[size_t(cell)].otherWaterVotes;
            }
            // The votes of the whole component settle one class for all its cells, whereas core
            // cells keep their own.
            const int32_t id = majorityClass(sea, river, other);
            for (int64_t cell : cells) {
                s.inSurface[size_t(cell)] = true;
                s.subtypes[size_t(cell)] = id;
            }
            d.rawSeedPixels += int64_t(cells.size());
            seeds.push_back(cells);
        });

    // In a frame of 1000000 cells a core seed needs more than 500 cells to be tested at all, but
    // 1000 to get a profile. A seed of 600 belongs to the surface without shaping the limits.
    const std::vector<SeedProfile> profiles = buildSeedProfiles(seeds, s.subtypes, f, std::max(minCore, n / 1000));
    // Kinds are assigned once all seeds are placed, so every cell outside the surface gets its
    // role from the class it holds now.
    for (int64_t k = 0; k < n; ++k) {
        const size_t i = size_t(k);
        if (s.inSurface[i])
            continue;
        const int32_t x = ids[i], y = full[i], z = resolved[i];
        if (x == 187 || y == 187)
            s.kinds[i] = CandidateKind::none;
        else if (isObjectClass(table, x))
            s.kinds[i] = CandidateKind::object;
        else
            s.kinds[i] = isUnlabelledClass(x) ? CandidateKind::open : CandidateKind::owned;
        const bool waterEvidence =
            familyOf(table, y) == QXSceneFamily::water || familyOf(table, z) == QXSceneFamily::water;
        // A hint marks a cell that another classification calls water while the current one
        // doesn't. Cells of a rejected core still have a water class, so they get no hint and
        // growth needs a crop vote to take them back.
        s.hints[i] = waterEvidence && (x == -1 || familyOf(table, x) != QXSceneFamily::water);
    }
    // If no seed was large enough for a profile, the surface stays as the seeds left it.
    if (!profiles.empty()) {
        const int64_t minObject = n < 8000 ? 32 : n / 250;
        // An absorbed object can give growth a new edge to start from, and grown cells can raise
        // an object's share of water. The loop ends early once a pass changes nothing.
        for (int pass = 0; pass < 3; ++pass) {
            const int64_t grown = growWaterSurface(s, profiles, d.rejectedComponentPixels);
            d.grownSurfacePixels += grown;
            const int64_t absorbed = absorbObjects(s, minObject);
            d.absorbedObjectPixels += absorbed;
            if (grown == 0 && absorbed == 0)
                break;
        }
        const int64_t shortSide = std::min(w, h);
        // A short side of 480 allows holes of 12 cells, and one below 320 allows 8. Filled cells
        // are counted as grown.
        d.grownSurfacePixels += fillEnclosedGaps(s, shortSide > 319 ? shortSide / 40 : 8);
    }
    d.surfacePixels = std::count(s.inSurface.begin(), s.inSurface.end(), true);
    out.surfaceSubtypes = std::move(s.subtypes);
    return out;
}

}  // namespace ovelmere::editing::QXWaterMask
