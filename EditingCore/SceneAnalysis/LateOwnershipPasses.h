#pragma once

#include <cstdint>
#include <vector>

#include "EditingCore/SceneAnalysis/LookalikeWater.h"

namespace ovelmere::editing::QXSceneFamilyRefinement {

// The refinement's last steps: water proposals the earlier passes left open, and tree forcing in
// close-ups of foliage.

struct ConnectedRegion {
    std::vector<int64_t> indices;
    int64_t minimumRow = 0, maximumRow = 0, minimumColumn = 0, maximumColumn = 0;
    int64_t rowTotal = 0, columnTotal = 0;
    bool touchesBorder = false;
};
// The 4-connected regions of true cells, in the order of their first cell.
std::vector<ConnectedRegion> connectedRegions(const std::vector<bool>& mask, int64_t width, int64_t height);
bool regionsAreScattered(const std::vector<ConnectedRegion>& regions, int64_t cellCount, int64_t width, int64_t height);

// Crop water over full-frame building that the building structure did not claim.
std::vector<bool> lateWaterMask(const QXSceneImageFeatures& features, const std::vector<int32_t>& full,
                                const std::vector<int32_t>& resolved, const std::vector<int32_t>& working,
                                const std::vector<bool>& protectedBuilding, const std::vector<bool>& cropOverrode,
                                const std::vector<QXSceneRawCropEvidence>& rawCropEvidence, const ClassFamilyTable& table);
// Water inside frames that are almost entirely trees; -1 = no proposal.
std::vector<int32_t> lateOwnershipProposals(const QXSceneImageFeatures& features, const std::vector<int32_t>& full,
                                            const std::vector<int32_t>& working, const ResolutionEvidence& evidence,
                                            const ClassFamilyTable& table);
// The full-frame tree cells of a close-up of foliage; all false otherwise.
std::vector<bool> foliageCloseUpTreeMask(const QXSceneImageFeatures& features, const std::vector<int32_t>& full,
                                         const std::vector<QXSceneRawCropEvidence>& rawCropEvidence);

}  // namespace ovelmere::editing::QXSceneFamilyRefinement
