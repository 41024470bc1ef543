/*
 * Makes the water and sky pixel masks and the per-cell ground family labels that one composition
 * lends to another, and keeps them by analysis key. Each maker runs inside KeyedCache::valueFor,
 * so composing happens on a miss only and a hit returns a copy. The makers start from seed grids
 * of the analysis and pass them to compose; the two mask makers fall back to enlarging the seed
 * when no composed pixels come back. The caches are one process-wide object with no lock of its
 * own.
 */
#include "app/editor/passes/QXSAMNeighbours.h"

#include <algorithm>
#include <deque>
#include <utility>

#include "EditingCore/SceneAnalysis/ColourGuidedSky.h"
#include "EditingCore/SceneAnalysis/SceneClassMasks.h"
#include "app/editor/passes/QXSAMComposition.h"
#include "app/editor/passes/QXSAMRefinement.h"

namespace ovelmere::QXSAMDelineation {

namespace {

using Result = editing::QXSceneAnalysis::Result;
using Mask = std::optional<std::vector<std::uint8_t>>;

// The two most recent values by analysis key; a hit does not reorder.
template <typename Value>
struct KeyedCache {
    std::deque<std::pair<editing::QXSceneAnalysisKey, Value>> entries;

    // Only the key is compared. Whatever else `make` captures, such as the proxy, must be the same
    // for equal keys, or a hit returns the value made from the earlier one.
    template <typename Make>
    Value valueFor(const editing::QXSceneAnalysisKey& key, Make make)
    {
        for (const auto& entry : entries)
            if (entry.first == key)
                return entry.second;
        // Runs before anything is inserted, so an exception leaves the cache as it was. An absent
        // mask is stored like any other value and is not made again.
        Value value = make();
        entries.emplace_back(key, value);
        // After keys A, B and then C, A is dropped even if it was the last one hit.
        while (entries.size() > 2)
            entries.pop_front();
        return value;
    }
};

struct NeighbourCaches {
    KeyedCache<Mask> water, sky;
    KeyedCache<SceneArbitration> arbitration;
};

NeighbourCaches& caches()
{
    static auto* shared = new NeighbourCaches();  // lives until exit
    return *shared;
}

bool hasCell(const std::vector<std::uint8_t>& grid)
{
    return std::any_of(grid.begin(), grid.end(), [](std::uint8_t cell) { return cell != 0; });
}

}  // namespace

Mask cachedWaterPixels(const Result& analysis, const editing::SceneImage& proxy)
{
    return caches().water.valueFor(analysis.key, [&]() -> Mask {
        const std::vector<std::uint8_t> seed = editing::QXSceneAnalysis::waterSubtypeMask(analysis, familyClassIDs(Family::water));
        if (!hasCell(seed))
            return std::nullopt;
        ComposedOutcome outcome = compose(Family::water, seed, analysis, proxy, nullptr, true);
        if (outcome.pixels)
            return std::move(outcome.pixels);
        return resampledMask(seed, analysis.width, analysis.height, proxy.width, proxy.height);
    });
}

Mask cachedSkyPixels(const Result& analysis, const editing::SceneImage& proxy)
{
    return caches().sky.valueFor(analysis.key, [&]() -> Mask {
        const std::vector<std::uint8_t> seed = editing::QXSceneAnalysis::classMask(analysis, familyClassIDs(Family::sky));
        if (!hasCell(seed))
            return std::nullopt;
        ComposedOutcome outcome = compose(Family::sky, seed, analysis, proxy, nullptr, true);
        if (outcome.pixels)
            return std::move(outcome.pixels);
        if (const std::optional<std::vector<std::uint8_t>> rgba = rgbaPixels(proxy)) {
            std::vector<std::uint8_t> guided =
                editing::QXSkyMask::upsampleGuidedByColour(seed, analysis.width, analysis.height, *rgba, proxy.width, proxy.height);
            // The guided result is taken only at exactly the proxy's pixel count; any other length
            // falls through to plain enlargement of the cells.
            if (int64_t(guided.size()) == proxy.width * proxy.height)
                return guided;
        }
        return resampledMask(seed, analysis.width, analysis.height, proxy.width, proxy.height);
    });
}

SceneArbitration sceneArbitration(const Result& analysis, const editing::SceneImage& proxy)
{
    return caches().arbitration.valueFor(analysis.key, [&] {
        const int64_t cells = std::max<int64_t>(0, analysis.width) * std::max<int64_t>(0, analysis.height);
        std::vector<std::optional<std::vector<bool>>> confirmed;
        for (Family family : kGroundFamilies) {
            const std::vector<std::uint8_t> seed = editing::QXSceneAnalysis::classMask(analysis, familyClassIDs(family));
            const ComposedOutcome outcome = compose(family, seed, analysis, proxy, nullptr, false);
            // Stays all false for a family without accepted components and is still appended, so
            // the entries keep the order of kGroundFamilies.
            std::vector<bool> cellsOfFamily(std::size_t(cells), false);
            for (const SeedComponent& component : outcome.acceptedComponents)
                for (int64_t index : component.memberIndices)
                    if (index >= 0 && index < cells)
                        cellsOfFamily[std::size_t(index)] = true;
            confirmed.emplace_back(std::move(cellsOfFamily));
        }
        return SceneArbitration{analysis.width, analysis.height, nearestFamilyLabels(confirmed, analysis.width, analysis.height)};
    });
}

void formUnion(const Mask& source, int64_t width, int64_t height, Mask& target)
{
    if (!source || width < 0 || height < 0 || int64_t(source->size()) != width * height)
        return;
    if (!target) {
        target = source;
        return;
    }
    // Bounded by both sizes because the target's length is not checked. Source {0, 7, 0} on target
    // {255, 0, 0} gives {255, 255, 0}.
    for (std::size_t i = 0; i < source->size() && i < target->size(); ++i)
        if ((*source)[i] != 0)
            (*target)[i] = 255;
}

void resetNeighbourCaches()
{
    caches() = {};
}

}  // namespace ovelmere::QXSAMDelineation
