/*
 * Declares the steps that judge a patch of cells whose family was changed: growComponent collects
 * the connected cells, componentEvidence condenses them into one record of position, colour,
 * texture and vote measures, and acceptComponent turns that record into yes or no. The shared
 * `visited` mask carries state from one growth to the next, so the same mask has to be passed for
 * every seed in a scan.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "EditingCore/SceneAnalysis/SceneAnalysisTypes.h"
#include "EditingCore/SceneAnalysis/SceneClasses.h"

namespace ovelmere::editing::QXSceneFamilyRefinement {

// One component of cells the crops moved to another family, condensed for its acceptance rule.
struct ComponentEvidence {
    QXSceneFamily family = QXSceneFamily::other;
    std::vector<int64_t> indices;
    int64_t count = 0;
    int64_t minimumRow = 0, maximumRow = 0, minimumColumn = 0, maximumColumn = 0;
    double centroidRow = 0;
    bool touchesTop = false, touchesBottom = false, touchesSide = false, touchesTrustedCore = false;
    double sourceBuiltFraction = 0;
    std::optional<int32_t> dominantClassID;
    double dominantClassFraction = 0;
    double meanLuma = 0, meanSaturation = 0, meanChromaR = 0, meanChromaG = 0, meanChromaB = 0;
    double chromaVariance = 0, logLumaVariance = 0;
    double meanGradient = 0, meanTexture = 0, meanBoundaryGradient = 0;
    double strongConsensusFraction = 0, meanWinningVotes = 0, meanVoteMargin = 0;
};

// Breadth-first from `seed` over changed cells of the family (water: colour-continuous steps too);
// marks `visited` and returns the cells in growth order.
std::vector<int64_t> growComponent(int64_t seed, QXSceneFamily family, const std::vector<bool>& changed,
                                   const std::vector<int32_t>& working, const QXSceneImageFeatures& features,
                                   const ClassFamilyTable& table, std::vector<bool>& visited);
// Takes `cells` by value, so a caller that no longer needs the list can move it in.
ComponentEvidence componentEvidence(QXSceneFamily family, std::vector<int64_t> cells, const QXSceneImageFeatures& features,
                                    const std::vector<int32_t>& working, const std::vector<bool>& changed,
                                    const std::vector<uint8_t>& fullFamily, const std::vector<bool>& trustedSupport,
                                    const ClassFamilyTable& table, const std::vector<uint8_t>& winningVotes,
                                    const std::vector<uint8_t>& voteMargins);
// The grid size is passed separately because the evidence holds its rows, columns and count in
// cells, with nothing to scale them against.
bool acceptComponent(const ComponentEvidence& evidence, int64_t width, int64_t height);

}  // namespace ovelmere::editing::QXSceneFamilyRefinement
