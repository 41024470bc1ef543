/*
 * Decides, cell by cell and region by region, which of the crops' class overrides replace the
 * full-frame class. refine first checks that its input arrays agree with each other, and hands
 * back the resolved classes unchanged if they do not. It then edits one working grid in a fixed
 * order: building protection, trusted-core restoration, acceptance or rejection of connected
 * components, and tree and foliage passes. Water and ownership proposals are not written into that
 * grid but collected in a separate deferred grid, where -1 means no proposal.
 */
#include "EditingCore/SceneAnalysis/FamilyRefinement.h"

#include <algorithm>
#include <set>

#include "EditingCore/SceneAnalysis/ComponentAcceptance.h"
#include "EditingCore/SceneAnalysis/ConsensusResolution.h"
#include "EditingCore/SceneAnalysis/LateOwnershipPasses.h"
#include "EditingCore/SceneAnalysis/MountainTreePasses.h"
#include "EditingCore/SceneAnalysis/ProtectedBuildingStructure.h"
#include "EditingCore/SceneAnalysis/RefinementEvidenceValidation.h"
#include "EditingCore/SceneAnalysis/SceneClasses.h"
#include "EditingCore/SceneAnalysis/SceneGridPrimitives.h"
#include "EditingCore/SceneAnalysis/TerrainWaterProposals.h"
#include "EditingCore/SceneAnalysis/TrustedRegions.h"

namespace ovelmere::editing::QXSceneFamilyRefinement {

namespace {

using namespace QXSceneAnalysis;

// -1 stands for a cell without a class and is allowed; anything else must be one of the 201 class
// ids.
bool inIdRange(const std::vector<int32_t>& ids)
{
    return std::all_of(ids.begin(), ids.end(), [](int32_t id) { return id >= -1 && id <= 200; });
}

bool overridesAreConsistent(const std::vector<int32_t>& full, const std::vector<int32_t>& resolved,
                            const std::vector<bool>& overrode, const std::vector<uint8_t>& votes,
                            const std::vector<uint8_t>& margins, bool hasRawEvidence, const ClassFamilyTable& table)
{
    for (size_t i = 0; i < full.size(); ++i) {
        // Without an override the cell must still hold the full-frame class, or -1 if that class
        // was cleared.
        if (!overrode[i]) {
            if (resolved[i] != full[i] && resolved[i] != -1)
                return false;
            continue;
        }
        // An override must really change the class and rest on at least 2 votes with a lead of at
        // least 1.
        if (resolved[i] == full[i] || resolved[i] == -1 || votes[i] < 2 || margins[i] < 1)
            return false;
        const QXSceneFamily from = familyOf(table, full[i]), to = familyOf(table, resolved[i]);
        // An override has to change the family too. The one exception is within the family other,
        // where an unlabelled class may become a labelled one.
        if (from == to && !(from == QXSceneFamily::other && isUnlabelledClass(full[i]) && !isUnlabelledClass(resolved[i])))
            return false;
        if (to == QXSceneFamily::other && !hasRawEvidence)
            return false;
    }
    return true;
}

// The tree, dirt and water classes the raw evidence counts must be the ones of the class table.
bool sceneClassTableIsAsExpected(const ClassFamilyTable& table)
{
    // Compares the id list exactly, so an added id fails just like a missing one. refine writes
    // and tests literal ids such as 184, and supplied raw evidence is refused when the table no
    // longer matches them.
    const auto hasClass = [](MaskKind kind, const char* token, std::vector<int32_t> ids) {
        for (const QXSemanticMask::SceneClass& sceneClass : QXSemanticMask::sceneClasses(kind))
            if (sceneClass.token == token)
                return sceneClass.classIDs == ids;
        return false;
    };
    std::set<int32_t> water;
    for (const QXSemanticMask::SceneClass& sceneClass : QXSemanticMask::sceneClasses(MaskKind::water))
        water.insert(sceneClass.classIDs.begin(), sceneClass.classIDs.end());
    return hasClass(MaskKind::vegetation, "tree", {184}) && hasClass(MaskKind::land, "dirt", {194}) &&
           table[184] == QXSceneFamily::vegetation && table[194] == QXSceneFamily::land &&
           water == std::set<int32_t>{155, 148, 178} && table[155] == QXSceneFamily::water &&
           table[148] == QXSceneFamily::water && table[178] == QXSceneFamily::water && table[16] == QXSceneFamily::other;
}

}  // namespace

// Checks all inputs before touching a class; from then on each step reads what the previous ones
// left in the working grid, so their order is part of the result. Family arrays and raw evidence
// are optional, and the steps that need them are skipped or get neutral grids when they are
// absent.
Output refine(const QXSceneImageFeatures& features, const std::vector<int32_t>& full,
              const std::vector<int32_t>& resolved, const std::vector<bool>& overrode,
              const std::vector<uint8_t>& votes, const std::vector<uint8_t>& margins,
              const std::vector<uint8_t>& winningFamilies, const std::vector<uint8_t>& familyVotes,
              const std::vector<uint8_t>& familyMargins, const std::vector<QXSceneRawCropEvidence>& rawEvidence)
{
    const int64_t w = features.width, h = features.height;
    int64_t n = 0;
    // n is meaningful only when this is true; the overflow test runs last, on sides already known
    // to be positive.
    const bool sizeValid = w >= 1 && h >= 1 && !__builtin_mul_overflow(w, h, &n);
    // The rejected result still carries grids of full size where the size is known, so a caller
    // can index them. inputWasValid is set to true only on the path that passes all checks.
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
    // The three family arrays come together or not at all; a partial set rejects the input.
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
    // A lead cannot exceed the winner's own votes: 3 votes with a margin of 4 reject everything.
    for (int64_t cell = 0; cell < n; ++cell)
        if (margins[size_t(cell)] > votes[size_t(cell)])
            return invalid();
    if (familyComplete && !familyEvidenceIsConsistent(0, n, familyVotes, familyMargins, winningFamilies, overrode,
                                                      resolved, table, votes, margins))
        return invalid();
    if (!rawEvidence.empty() &&
        (!hasN(rawEvidence) || !familyComplete || !sceneClassTableIsAsExpected(table) ||
         !rawEvidenceIsConsistent(0, n, rawEvidence, overrode, resolved, full, votes, familyVotes, winningFamilies,
                                  table, margins, familyMargins)))
        return invalid();
    // Comes before the first step that reads feature values; up to here only width and height were
    // used.
    if (!featuresAreValid(features, n))
        return invalid();

    // The checks above accept raw evidence only with complete family arrays, so rawComplete
    // implies familyComplete from here on.
    const bool rawComplete = hasN(rawEvidence);
    Output out;
    out.diagnostics.inputWasValid = true;
    const std::vector<uint8_t> fullFamily = familyGrid(full, table);
    // Computed once from the resolved classes and used three times: to write 197 into the working
    // grid, as input to the late water mask, and as the returned protectedBuiltWaterPixels.
    const std::vector<bool> protectedBuilding = protectedBuildingStructure(features, full, resolved, resolved);
    const ResolutionEvidence evidence{resolved,        overrode,      votes, margins, winningFamilies,
                                      familyVotes,     familyMargins, rawEvidence};
    // Works from the resolved evidence and not from the working grid, so later edits do not
    // influence these proposals.
    out.deferredWaterClassIDs = familyComplete ? terrainWaterProposals(features, full, evidence, table)
                                               : std::vector<int32_t>(size_t(n), -1);
    std::vector<int32_t> working = resolved;
    for (int64_t cell = 0; cell < n; ++cell)
        if (protectedBuilding[size_t(cell)])
            working[size_t(cell)] = 197;
    // Taken after the building cells were written, so the trusted regions see 197 there.
    const std::vector<uint8_t> currentFamily = familyGrid(working, table);
    const std::vector<bool> waterOverBuilding =
        rawComplete ? cropWaterOverBuilding(features, full, working, overrode, votes, margins, rawEvidence, table)
                    : std::vector<bool>(size_t(n), false);
    const auto [trustedCore, trustedSupport] =
        trustedRegions(features, fullFamily, currentFamily, votes, margins,
                       familyComplete ? winningFamilies : std::vector<uint8_t>(size_t(n), kNoSceneFamily));
    const std::vector<bool> objectInterior = objectInteriors(features, full, fullFamily);
    // Names the tree-over-mountain cells that may keep their override inside a trusted core. Tree
    // votes must exceed half the winning votes, and those must exceed half the covering crops: 4
    // winning votes with 3 tree votes and 7 covering crops pass (4 < 6, 7 < 8), but 8 covering
    // crops fail. Equal family and class counts mean that no other class added to the family's
    // votes.
    const auto treeOverMountain = [&](size_t i) {
        if (!rawComplete || !familyComplete || full[i] != 192 || working[i] != 184 || resolved[i] != 184 ||
            winningFamilies[i] != uint8_t(QXSceneFamily::vegetation) || votes[i] < 2 || margins[i] < 1 ||
            familyVotes[i] != votes[i] || familyMargins[i] != margins[i])
            return false;
        const QXSceneRawCropEvidence& e = rawEvidence[i];
        if (e.treeVotes < 2 || votes[i] >= 2 * e.treeVotes || e.coveringGeometryVotes < 2 ||
            e.coveringGeometryVotes >= 2 * votes[i])
            return false;
        // A smooth, flat cell with a clear blue lead loses the exemption. Chroma B 0.30 against R
        // 0.22 and G 0.24 leads by 0.06, enough if texture and gradient are low as well.
        const bool blueSmoothFlat =
            double(features.chromaB[i]) - std::max(double(features.chromaR[i]), double(features.chromaG[i])) >= 0.055 &&
            features.localTexture[i] < 0.02f && features.gradientMagnitude[i] < 0.016f;
        return !blueSmoothFlat;
    };
    std::vector<bool> changed(size_t(n), false);
    // Sorts each override that enters land or a later family and differs from the full-frame
    // family. It is undone in a trusted core or in the interior of a labelled object, and
    // otherwise marked in changed for the component review. Each decision reads the working grid
    // only at its own cell, so the scan order does not matter here.
    for (int64_t cell = 0; cell < n; ++cell) {
        const size_t i = size_t(cell);
        const int32_t id = working[i];
        if (!overrode[i] || id < 0 || id > 200)
            continue;
        const uint8_t family = uint8_t(familyOf(table, id));
        if (family < uint8_t(QXSceneFamily::land) || family == fullFamily[i])
            continue;
        if (trustedCore[i] && !treeOverMountain(i) && !waterOverBuilding[i]) {
            working[i] = full[i];
            ++out.diagnostics.protectedFullCorePixels;
        } else if (fullFamily[i] == uint8_t(QXSceneFamily::other) && !isUnlabelledClass(full[i]) && objectInterior[i]) {
            working[i] = full[i];
        } else {
            changed[i] = true;
        }
    }
    // Shared by all growComponent calls and tested before a new start, so that a region is judged
    // once, as a whole.
    std::vector<bool> visited(size_t(n), false);
    for (int64_t cell = 0; cell < n; ++cell) {
        if (!changed[size_t(cell)] || visited[size_t(cell)])
            continue;
        const QXSceneFamily family = familyOf(table, working[size_t(cell)]);
        std::vector<int64_t> cells = growComponent(cell, family, changed, working, features, table, visited);
        ++out.diagnostics.consideredComponents;
        // This evidence hides the ResolutionEvidence of the same name inside the loop; the late
        // ownership step below uses the outer one. The cell list is moved in, so it is read back
        // through indices.
        const ComponentEvidence evidence = componentEvidence(family, std::move(cells), features, working, changed,
                                                             fullFamily, trustedSupport, table, votes, margins);
        if (acceptComponent(evidence, w, h)) {
            ++out.diagnostics.acceptedComponents;
            out.diagnostics.acceptedPixels += evidence.count;
        } else {
            ++out.diagnostics.rejectedComponents;
            out.diagnostics.rejectedPixels += evidence.count;
            // The whole component falls back to the full-frame classes. Components found later in
            // the scan are judged against the grid with this already undone.
            for (int64_t c : evidence.indices)
                working[size_t(c)] = full[size_t(c)];
        }
    }
    if (rawComplete) {
        // The candidates are fixed after the component review and before the spreading passes. All
        // three passes start from the same cells, and trees added by one do not become candidates
        // for the next.
        std::vector<bool> mountainTreeCandidates(size_t(n), false);
        for (int64_t cell = 0; cell < n; ++cell)
            mountainTreeCandidates[size_t(cell)] =
                full[size_t(cell)] == 192 && working[size_t(cell)] == 184 && rawEvidence[size_t(cell)].treeVotes > 1;
        working = spreadTreeOverMountainA(features, full, std::move(working), rawEvidence, mountainTreeCandidates);
        working = spreadTreeOverMountainB(features, full, std::move(working), rawEvidence, mountainTreeCandidates);
        working = spreadTreeOverMountainC(features, full, std::move(working), rawEvidence, mountainTreeCandidates);
        working = enclosedMountainIslandsToTree(full, std::move(working), w, h, table);
        // Must follow the tree passes, because it reads the working grid they produce.
        const std::vector<bool> lateWater =
            lateWaterMask(features, full, resolved, working, protectedBuilding, overrode, rawEvidence, table);
        // Fills only cells that have no proposal yet. Terrain water thus comes before late water,
        // and late water before the late ownership proposals.
        for (int64_t cell = 0; cell < n; ++cell)
            if (lateWater[size_t(cell)] && out.deferredWaterClassIDs[size_t(cell)] == -1)
                out.deferredWaterClassIDs[size_t(cell)] = resolved[size_t(cell)];
        if (familyComplete) {
            const std::vector<int32_t> late = lateOwnershipProposals(features, full, working, evidence, table);
            for (size_t i = 0; i < late.size() && i < out.deferredWaterClassIDs.size(); ++i)
                if (out.deferredWaterClassIDs[i] == -1 && late[i] != -1)
                    out.deferredWaterClassIDs[i] = late[i];
            // Runs last because it overrules the rest: the cell becomes 184 and its deferred
            // proposal is cleared, so no water or ownership proposal remains on it.
            const std::vector<bool> foliage = foliageCloseUpTreeMask(features, full, rawEvidence);
            for (size_t i = 0; i < foliage.size(); ++i)
                if (foliage[i]) {
                    working[i] = 184;
                    out.deferredWaterClassIDs[i] = -1;
                }
        }
    }
    out.classIDs = std::move(working);
    // The mask from the start, not recomputed; later steps may have given some of its cells a
    // class other than 197.
    out.protectedBuiltWaterPixels = protectedBuilding;
    return out;
}

}  // namespace ovelmere::editing::QXSceneFamilyRefinement
