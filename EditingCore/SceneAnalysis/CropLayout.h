#pragma once

#include <cstdint>
#include <vector>

#include "EditingCore/SceneAnalysis/SceneAnalysisTypes.h"
#include "EditingCore/SceneAnalysis/SceneClasses.h"

namespace ovelmere::editing::QXSceneAnalysis {

// Where the nine square crops of a source lie, how they cover it, and what each analysis cell
// learns from them. Sizes are source pixels; all divisions are integer divisions.

// Nine placements in row-major order for a source of at least 1 x 1, else none.
std::vector<CropPlacement> cropLayout(int64_t width, int64_t height);
std::vector<int64_t> cropOrigins(int64_t extent, int64_t side, int64_t count);
std::vector<CropPrediction> placeholderCropPredictions(int64_t width, int64_t height, CropPrediction::Status status);
// One prediction per placement, in layout order; a placement without one is notAttempted.
std::vector<CropPrediction> alignCropPredictions(const std::vector<CropPrediction>& predictions, int64_t width,
                                                 int64_t height);
bool layoutHasCompleteCoverage(int64_t width, int64_t height);
// Share of up to 256 x 256 sample points lying in at least two distinct crop rectangles.
double consensusCoverageFraction(int64_t width, int64_t height);
// The source index under the centre of `cell` of `cellCount` cells.
int64_t sourceIndex(int64_t cell, int64_t cellCount, int64_t sourceCount);

// What the crops see at one source point.
struct CropPointEvidence {
    int64_t coveringGeometries = 0;
    int64_t validGeometries = 0;
    std::vector<std::pair<int32_t, int64_t>> classVotes;  // distinct classes in first-vote order

    int64_t totalVotes() const;
    int64_t votesFor(int32_t classID) const;
};
CropPointEvidence cropEvidenceAt(const std::vector<CropPrediction>& predictions, int64_t px, int64_t py);
QXSceneRawCropEvidence rawCropEvidence(const CropPointEvidence& evidence);

struct CropFamilyTallies {
    std::vector<uint8_t> familyVotes;     // cell x 6 + family
    std::vector<uint8_t> validGeometries;  // one per cell
};
CropFamilyTallies cropFamilyTallies(const std::vector<CropPrediction>& predictions, int64_t gridWidth,
                                    int64_t gridHeight, int64_t sourceWidth, int64_t sourceHeight,
                                    const ClassFamilyTable& table);

}  // namespace ovelmere::editing::QXSceneAnalysis
