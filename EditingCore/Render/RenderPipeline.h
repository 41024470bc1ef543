#pragma once

#include <optional>
#include <vector>

#include "EditingCore/ConversionModels/FilmTypes.h"
#include "EditingCore/ConversionModels/NegativeConversionRecipe.h"
#include "EditingCore/Image/FloatImage.h"
#include "EditingCore/Render/GlobalToneStages.h"
#include "EditingCore/Render/MaskLayerStage.h"
#include "EditingCore/Render/RenderCaches.h"
#include "EditingCore/Render/RenderOutputs.h"
#include "EditingCore/Stages/EngineErrors.h"
#include "EditingCore/Stages/EngineResults.h"

namespace ovelmere::editing {

// The film type the render treats the image as: colour for a positive; otherwise the recipe's
// choice, or for automatic the analysis's detected type (colour without an analysis).
FilmType effectiveFilmType(const NegativeConversionRecipe& recipe, const std::optional<NegativeAutoAnalysis>& analysis);

// The graph's run of per-pixel global stages, in order and without the neutral ones: levels,
// midpoint, exposure, vibrance, contrast and saturation, then (colour film only) temperature and
// tint and colour balance. The render applies them in one pass over each row.
std::vector<PixelStage> globalPixelStages(const NegativeConversionRecipe& recipe, bool colour);

// The recipe reduced to what acts before the global dehaze stage: the key of its evidence.
NegativeConversionRecipe dehazeUpstreamRecipe(const NegativeConversionRecipe& recipe);

// The one render graph of the engine, evaluated at once on all cores: heal spots, negative
// conversion, calibration, levels, midpoint, exposure, vibrance, contrast and saturation,
// temperature and tint and colour balance (not for black-and-white film), monochrome mix, tone
// curve, presence, dehaze, colour grading, output sharpening, mask layers, then rotation,
// straighten and crop. Neighbouring per-pixel stages run fused unless `passes` asks for them one by
// one; both give the same values. Fails with renderFailed for an empty source or a failed dehaze evaluation.
EngineResult<FloatImage> buildRenderPipeline(RenderCaches& caches, const ImageHandle& source,
                                             const NegativeConversionRecipe& recipe, const std::optional<NegativeAutoAnalysis>& analysis,
                                             const ComponentMaskMap& componentMasks, double detailScale,
                                             RenderPasses passes = RenderPasses::fused);

// The same graph stopped before the geometry stage (what measurements and range sources read).
EngineResult<FloatImage> buildRenderPipelineWithoutGeometry(RenderCaches& caches, const ImageHandle& source,
                                                            const NegativeConversionRecipe& recipe,
                                                            const std::optional<NegativeAutoAnalysis>& analysis,
                                                            const ComponentMaskMap& componentMasks, double detailScale,
                                                            RenderPasses passes = RenderPasses::fused);

// The graph at detail scale 1 as stages over each pixel on its own, in the order the render runs
// them, when nothing in it reads other pixels or the whole image: no heal spots, a per-pixel
// conversion with neutral calibration, a per-pixel tone curve, neutral presence, dehaze, output
// sharpening and geometry, and no mask layers. Applied in place to each row of the source they give
// buildRenderPipeline's image, so rows can be rendered as they arrive. Nothing otherwise.
std::optional<std::vector<PixelStage>> perPixelRenderStages(const NegativeConversionRecipe& recipe,
                                                            const std::optional<NegativeAutoAnalysis>& analysis);

// The graph's image as previewBitmap encodes it, and at detail scale 1 reduced as
// limitLongEdgeLanczos reduces it to `maxLongEdge` and encoded as exportBitmap encodes it. Without
// rotation, straighten, crop or reduction, the last pass over rows encodes each row as it finishes
// instead of writing a float image.
EngineResult<PreviewBitmap> buildPreviewBitmap(RenderCaches& caches, const ImageHandle& source, const NegativeConversionRecipe& recipe,
                                               const std::optional<NegativeAutoAnalysis>& analysis, const ComponentMaskMap& componentMasks,
                                               double detailScale, RenderPasses passes = RenderPasses::fused,
                                               PreviewLayout layout = PreviewLayout::rgba);
EngineResult<ExportBitmap> buildExportBitmap(RenderCaches& caches, const ImageHandle& source, const NegativeConversionRecipe& recipe,
                                             const std::optional<NegativeAutoAnalysis>& analysis, std::optional<int> maxLongEdge,
                                             const ComponentMaskMap& componentMasks, RenderPasses passes = RenderPasses::fused);

}  // namespace ovelmere::editing
