#include "EditingCore/SceneAnalysis/FamilyRefinement.h"

#include <algorithm>

#include "EditingCore/SceneAnalysis/ConsensusResolution.h"
#include "EditingCore/SceneAnalysis/SceneClasses.h"
#include "EditingCore/SceneAnalysis/SceneGridPrimitives.h"

namespace ovelmere::editing::QXSceneFamilyRefinement {

namespace {

using namespace QXSceneAnalysis;

bool inIdRange(const std::vector<int32_t>& ids)
{
    return std::all_of(ids.begin(), ids.end(), [](int32_t id) { return id >= -1 && id <= 200; });
}

bool overridesAreConsistent(const std::vector<int32_t>& full, const std::vector<int32_t>& resolved,
                            const std::vector<bool>& overrode, const std::vector<uint8_t>& votes,
                            const std::vector<uint8_t>& margins, bool hasRawEvidence, const ClassFamilyTable& table)
{
    for (size_t i = 0; i < full.size(); ++i) {
        if (!overrode[i]) {
            if (resolved[i] != full[i] && resolved[i] != -1)
                return false;
            continue;
        }
        if (resolved[i] == full[i] || resolved[i] == -1 || votes[i] < 2 || margins[i] < 1)
            return false;
        const QXSceneFamily from = familyOf(table, full[i]), to = familyOf(table, resolved[i]);
        if (from == to && !(from == QXSceneFamily::other && isUnlabelledClass(full[i]) && !isUnlabelledClass(resolved[i])))
            return false;
        if (to == QXSceneFamily::other && !hasRawEvidence)
            return false;
    }
    return true;
}

}  // namespace

Output refine(const QXSceneImageFeatures& features, const std::vector<int32_t>& full,
              const std::vector<int32_t>& resolved, const std::vector<bool>& overrode,
              const std::vector<uint8_t>& votes, const std::vector<uint8_t>& margins,
              const std::vector<uint8_t>& winningFamilies, const std::vector<uint8_t>& familyVotes,
              const std::vector<uint8_t>& familyMargins, const std::vector<QXSceneRawCropEvidence>& rawEvidence)
{
    const int64_t w = features.width, h = features.height;
    int64_t n = 0;
    const bool sizeValid = w >= 1 && h >= 1 && !__builtin_mul_overflow(w, h, &n);
    const auto invalid = [&] {
        Output out;
        out.classIDs = resolved;
        if (sizeValid && int64_t(resolved.size()) == n) {
            out.deferredWaterClassIDs.assign(size_t(n), -1);
            out.protectedBuiltWaterPixels.assign(size_t(n), false);
        }
        return out;
    };
    if (!sizeValid)
        return invalid();
    const auto hasN = [&](const auto& values) { return int64_t(values.size()) == n; };
    if (!hasN(full) || !hasN(resolved) || !hasN(overrode) || !hasN(votes) || !hasN(margins))
        return invalid();
    const bool familyComplete = hasN(winningFamilies) && hasN(familyVotes) && hasN(familyMargins);
    const bool familyAbsent = winningFamilies.empty() && familyVotes.empty() && familyMargins.empty();
    if (!familyComplete && !familyAbsent)
        return invalid();
    if (!inIdRange(full) || !inIdRange(resolved))
        return invalid();
    const ClassFamilyTable table = classFamilyTable();
    if (!overridesAreConsistent(full, resolved, overrode, votes, margins, hasN(rawEvidence), table))
        return invalid();
    const std::vector<int64_t> objectSizes = objectComponentSizes(full, w, h, table);
    for (int64_t cell = 0; cell < n; ++cell)
        if (!overrideIsConsistent(cell, overrode, full, table, resolved, familyComplete, objectSizes, n, familyVotes,
                                  familyMargins))
            return invalid();
    for (int64_t cell = 0; cell < n; ++cell)
        if (margins[size_t(cell)] > votes[size_t(cell)])
            return invalid();
    if (!rawEvidence.empty() && (!hasN(rawEvidence) || !familyComplete))
        return invalid();
    if (!featuresAreValid(features, n))
        return invalid();

    // TODO: the component screening and the terrain, mountain-versus-tree, late-water and
    // building-structure passes are not built yet; valid input keeps the consensus classes.
    Output out;
    out.classIDs = resolved;
    out.deferredWaterClassIDs.assign(size_t(n), -1);
    out.protectedBuiltWaterPixels.assign(size_t(n), false);
    out.diagnostics.inputWasValid = true;
    return out;
}

}  // namespace ovelmere::editing::QXSceneFamilyRefinement
