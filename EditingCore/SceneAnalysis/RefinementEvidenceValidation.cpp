/*
 * Tests whether the votes, margins and winners recorded for each cell could all come from one real
 * count. Both public functions walk [first, end) and return false at the first impossible cell.
 * rawEvidenceIsConsistent hands each cell to rawCellIsConsistent, which narrows from the raw
 * counts to the winning family and then to the class of an overridden cell. Nothing is written or
 * kept between calls, and the vectors are indexed without bounds checks.
 */
#include "EditingCore/SceneAnalysis/RefinementEvidenceValidation.h"

#include <algorithm>

namespace ovelmere::editing::QXSceneFamilyRefinement {

namespace {

using QXSceneAnalysis::familyOf;

constexpr int kOther = 0, kSky = 1, kLand = 2, kWater = 3, kVegetation = 4, kBuilt = 5;

int familyValue(const ClassFamilyTable& table, int32_t id)
{
    return int(familyOf(table, id));
}

bool rawCellIsConsistent(const QXSceneRawCropEvidence& e, bool overrode, int32_t resolved, int32_t full,
                         int w, int fw, int b, const ClassFamilyTable& table, int vm, int fm)
{
    const int cov = e.coveringGeometryVotes, valid = e.validGeometryVotes, sea = e.seaVotes, river = e.riverVotes,
              otherW = e.otherWaterVotes, c16 = e.class16Votes, tree = e.treeVotes;
    // The margin gives back the runner-up family's count: fw 6 with fm 4 means runner 2. rest
    // holds all valid votes outside the winning family.
    const int water = sea + river + otherW, rest = valid - fw, runner = fw - fm;
    const bool none = b == int(kNoSceneFamily);
    if (cov > 9 || valid > cov)
        return false;
    if (overrode ? resolved == full : (resolved != full && resolved != -1))
        return false;
    if (valid < std::max({sea, river, otherW, c16, tree}) || valid < water + c16 + tree)
        return false;
    if (valid < w || valid < fw)
        return false;
    if (w > 0 && none)
        return false;
    // A group with two or more votes and over half of the covering ones must have won: water 3 of
    // 4 forces kWater, while 2 of 4 forces nothing.
    if ((water > 1 && cov < 2 * water && b != kWater) || (c16 > 1 && cov < 2 * c16 && b != kOther) ||
        (tree > 1 && cov < 2 * tree && b != kVegetation))
        return false;
    if (overrode && (none || w < 2 || b != familyValue(table, resolved) || vm < 1))
        return false;
    if (none)  // an overridden cell has a family by the rule above
        return true;
    if (b != kWater ? !(cov < 2 * fw) : !(fw == water && cov < 2 * water))
        return false;
    // Votes outside the winner exist exactly when a runner-up does, and at most five other
    // families share them, so the largest holds at least a fifth.
    if (runner < 0 || rest < runner || (valid == fw) != (fw == fm) || 5 * runner < rest)
        return false;
    int bound = 0;
    if (b == kOther) {
        if (fw < c16)
            return false;
        bound = std::max(water, tree);
    } else if (b == kVegetation) {
        if (fw < tree || rest < water + c16)
            return false;
        bound = std::max(c16, water);
    } else if (b == kWater) {
        bound = std::max(c16, tree);
    } else if (b == kSky || b == kLand || b == kBuilt) {
        if (rest < water + c16 + tree)
            return false;
        bound = std::max({c16, water, tree});
    }
    if (runner < bound)
        return false;
    // Outside kOther the class vote and the family vote must agree in count and margin. Cells
    // without an override are settled by this step; the rest concerns overridden cells only.
    if (w > 0 && b != kOther) {
        if (w != fw || fm != vm)
            return false;
        if (!overrode)
            return true;
    } else if (!overrode) {
        return true;
    }
    if (familyValue(table, resolved) == kWater) {
        // The resolved class needs over half of the water votes: for 148, river 3 and sea 2 pass
        // this test because 5 < 6. An id outside these three gets 0 and fails.
        const int own = resolved == 148 ? river : resolved == 178 ? otherW : resolved == 155 ? sea : 0;
        return b == kWater && own >= 2 && w == fw && water < 2 * own && fm == vm;
    }
    if (resolved == 184)
        return tree > 1 && b == kVegetation && w == fw && fw < 2 * tree && fm == vm;
    if (b != kOther)
        return true;
    // In kOther several classes share the family. dw counts its votes for classes other than the
    // winner, dm is the runner-up class's count and f the class 16 votes inside dw. The runner-up
    // must fit in this family or another: w 5 with vm 3 gives dm 2, so dw or runner must reach 2.
    const int dw = fw - w, dm = w - vm, f = resolved == 16 ? 0 : c16;
    const int maxWater = std::max({sea, river, otherW});
    if (fw < w || !QXSceneAnalysis::isObjectClass(table, resolved) || !(cov < 2 * w) || runner < 0 || dm < 0 ||
        valid - w < dm || (valid == w) != (w == vm) || dw - f < 0 || 200 * dm < valid - w || rest - water < 0 ||
        std::max(dw, runner) < dm || std::max({maxWater, f, std::max(dw - f, std::min(runner, rest - water))}) < dm ||
        dm < maxWater)
        return false;
    // When 16 won, its count is w itself; otherwise its votes lie within dw and cannot exceed the
    // runner-up's.
    return resolved == 16 ? c16 == w : (dw >= c16 && dm >= c16);
}

}  // namespace

bool familyEvidenceIsConsistent(int64_t first, int64_t end, const std::vector<uint8_t>& fwv,
                                const std::vector<uint8_t>& fmv, const std::vector<uint8_t>& families,
                                const std::vector<bool>& overrode, const std::vector<int32_t>& resolved,
                                const ClassFamilyTable& table, const std::vector<uint8_t>& winning,
                                const std::vector<uint8_t>& margins)
{
    for (int64_t cell = first; cell < end; ++cell) {
        const size_t i = size_t(cell);
        const int fw = fwv[i], fm = fmv[i], b = families[i];
        if (fw < fm)
            return false;
        if (b == int(kNoSceneFamily)) {
            if (fw != 0 || fm != 0)
                return false;
            continue;
        }
        if (fw < 2 || fm < 1)
            return false;
        if (overrode[i]) {
            const int resolvedFamily = familyValue(table, resolved[i]);
            if (b != resolvedFamily || winning[i] < 2 || margins[i] < 1 || (resolvedFamily == kWater && fw < winning[i]))
                return false;
        }
    }
    return true;
}

bool rawEvidenceIsConsistent(int64_t first, int64_t end, const std::vector<QXSceneRawCropEvidence>& evidence,
                             const std::vector<bool>& overrode, const std::vector<int32_t>& resolved,
                             const std::vector<int32_t>& full, const std::vector<uint8_t>& winning,
                             const std::vector<uint8_t>& familyWinning, const std::vector<uint8_t>& families,
                             const ClassFamilyTable& table, const std::vector<uint8_t>& margins,
                             const std::vector<uint8_t>& familyMargins)
{
    for (int64_t cell = first; cell < end; ++cell) {
        const size_t i = size_t(cell);
        // Neighbouring arguments are plain integers, so a swapped pair would still build and only
        // change the verdict.
        if (!rawCellIsConsistent(evidence[i], overrode[i], resolved[i], full[i], winning[i], familyWinning[i],
                                 families[i], table, margins[i], familyMargins[i]))
            return false;
    }
    return true;
}

}  // namespace ovelmere::editing::QXSceneFamilyRefinement
