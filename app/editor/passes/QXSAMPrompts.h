#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "app/editor/passes/QXSAMEmbedding.h"
#include "app/editor/passes/QXSAMSeedGrids.h"

namespace ovelmere::QXSAMDelineation {

// Water is prompted with a box around the component and a few interior maxima; every other
// family with interior points alone.
enum class PromptMode : std::uint8_t { boxAndMaxima, pointsOnly };
PromptMode promptMode(Family family);

// A prompt position in seed-grid cells (cell (x, y) covers x…x+1, y…y+1).
struct PromptPoint {
    double x = 0;
    double y = 0;
    bool operator==(const PromptPoint&) const = default;
};
// Corners (x0, y0, x1, y1) in cells.
using PromptBox = std::array<double, 4>;

// Up to 10 cell centres spread over the component, the deepest first, none closer to another than
// 2 % of the grid's diagonal.
std::vector<PromptPoint> interiorPoints(const SeedComponent& component, int64_t gridWidth, int64_t gridHeight);
// Up to 5 centres of the component's largest inscribed discs, each clearing its disc.
std::vector<PromptPoint> distanceMaxima(const SeedComponent& component, int64_t gridWidth, int64_t gridHeight);
// The box of the component's cells: (minX, minY, maxX + 1, maxY + 1).
PromptBox componentBox(const SeedComponent& component);

// What the prompt encoder receives: positions on its 1024 × 1024 input and their labels (1 a
// point, 2 and 3 the box's top-left and bottom-right corners), box corners first.
struct EncodedPrompt {
    std::vector<PromptPoint> points{};
    std::vector<float> labels{};
};
inline constexpr std::size_t kMaximumPromptPoints = 14;
EncodedPrompt encodedPrompt(const std::optional<PromptBox>& box, const std::vector<PromptPoint>& points, int64_t gridWidth,
                            int64_t gridHeight);

// The mask the decoder rates best among its first three scores (equal scores keep the lower
// index; a NaN never wins): index 0 and −∞ without scores.
std::pair<int64_t, float> bestMaskIndex(const std::vector<float>& scores);

inline constexpr int64_t kLowResSide = 256;
// Plane `index` of a [batch, M, 256, 256] array read through its element strides (batch 0), as
// 65,536 floats row by row; none for another shape or an index at or past M.
std::optional<std::vector<float>> pickLowResMask(const float* values, const std::vector<int64_t>& shape,
                                                 const std::vector<int64_t>& strides, int64_t index);
// A low-resolution mask bilinearly sampled to width × height: 255 where the logit is above 0.
// All zero for a mask that does not hold 65,536 values.
std::vector<std::uint8_t> upsampledMask(const std::vector<float>& lowRes, int64_t width, int64_t height);

// The decoder's best mask for one prompt and its score; no mask (score 0) when there are no or
// too many prompt points, a run fails or an output is missing or of the wrong shape.
struct DecodedMask {
    std::optional<std::vector<float>> lowRes{};
    float score = 0;
};
// Runs the loaded prompt encoder and mask decoder on the embedding. A failed run is logged and
// affects only this prompt.
DecodedMask decodeMask(const SAMModelState& models, const Embedding& embedding, const std::optional<PromptBox>& box,
                       const std::vector<PromptPoint>& points, int64_t gridWidth, int64_t gridHeight);

}  // namespace ovelmere::QXSAMDelineation
