#pragma once

#include <optional>
#include <vector>

#include <opencv2/core.hpp>

#include "EditingCore/ConversionModels/FilmTypes.h"
#include "EditingCore/ConversionModels/MaskLayer.h"
#include "EditingCore/ConversionModels/NegativeConversionRecipe.h"
#include "EditingCore/Image/FloatImage.h"
#include "EditingCore/Render/GlobalToneStages.h"
#include "EditingCore/Render/MaskRasterisation.h"
#include "EditingCore/Render/RenderCaches.h"
#include "EditingCore/Stages/EngineErrors.h"
#include "EditingCore/Stages/EngineResults.h"
#include "EditingCore/Stages/RenderCacheKeys.h"

namespace ovelmere::editing {

// A layer's components combined into one mask, in order: add takes the maximum, intersect the
// product, subtract multiplies by 1 - m; the first component's mode is ignored. Semantic
// components whose prepared bitmap is blank are never inverted into a full selection, and a
// layer resting only on such detections is not inverted either. Nothing when no component
// produced a mask.
std::optional<cv::Mat> combinedMask(RenderCaches& caches, const MaskLayer& layer, const MaskSources& sources);

// Whether a mask bitmap selects nothing: MaskBitmap::isBlank of its 8-bit rendering, the red,
// green and blue bytes of every pixel (a float mask's alpha is always opaque and carries no mask
// value). A bitmap that cannot be examined (null or without pixels) is not blank. Any thread.
bool isBlankMaskBitmap(const FloatImage& bitmap);
bool isBlankMaskBitmap(const ImageHandle& bitmap);

// How the render runs its per-pixel stages: fused into one pass over each row where they follow one
// another, or each over the whole image in turn (the reference the fused form must match).
enum class RenderPasses { fused, stageByStage };

// What the mask-layer stage receives from the pipeline besides the image and the recipe.
struct MaskStageContext {
    FilmType filmType = FilmType::colorNegative;
    const ComponentMaskMap* componentMasks = nullptr;
    ObjectIdentity sourceIdentity{};
    std::vector<DehazeMaskBitmapIdentity> maskIdentities{};
    double detailScale = 1;
    RenderPasses passes = RenderPasses::fused;
};

// The mask layers run inside a pass over rows, when every layer that renders has a per-pixel chain
// and a mask drawn from positions alone (gradients and brushes, which read no pixels): each row is
// then given the values the layer-by-layer form gives it. Gradient rows are drawn as they are
// applied; brushes and feathered gradients keep their whole-extent masks.
class MaskLayerRows {
public:
    // Nothing when some layer cannot run by rows (range and semantic masks, chains with a tone
    // curve, presence, dehaze or grading). `extent` gives the size (its pixels are not read). Prunes
    // the engine's brush raster cache to the recipe's brush components first.
    static std::optional<MaskLayerRows> of(RenderCaches& caches, const FloatImage& extent, const NegativeConversionRecipe& recipe,
                                           const MaskStageContext& context);

    // What one thread reuses from row to row.
    struct Scratch {
        std::vector<float> adjusted, mask, part;
    };
    Scratch scratch() const;
    // Row y of the extent, in place, through every layer in turn.
    void apply(int y, float* row, Scratch& scratch) const;
    // Every row of an image of the extent's size, on all cores.
    void applyTo(FloatImage& image) const;

    // One component's part in a layer's mask: drawn row by row (gradients without edge feather) or
    // read from its whole-extent mask (brushes, feathered gradients).
    struct Part {
        std::optional<GradientMaskRows> rows;
        cv::Mat whole;
        bool inverted = false;
        bool first = false;  // starts the combination; the others combine by `mode`
        MaskCombineMode mode = MaskCombineMode::add;
    };
    struct Layer {
        std::vector<PixelStage> stages;
        std::vector<Part> parts;
        bool inverted = false;
    };

private:
    // Row y of a layer's combined mask into mask[0 .. width), `scratch` of the same width.
    void combinedMaskRow(const Layer& layer, int y, float* mask, float* scratch) const;

    std::vector<Layer> m_layers;
    int m_width = 0;
};

// Every enabled layer with renderable adjustments and a mask: its local chain run on the current
// image and blended back through its mask, layer after layer. Layers whose chains are per-pixel and
// whose masks read no pixels run as one pass over rows with the same values. Range masks are measured on the
// stage's input. Prunes the engine's brush raster cache to the recipe's brush components first.
EngineResult<FloatImage> applyMaskLayers(RenderCaches& caches, FloatImage image, const NegativeConversionRecipe& recipe,
                                         const MaskStageContext& context);

// The evidence key of layer `index`'s local dehaze: the recipe without geometry and compounds,
// its layers cut after `index`, that layer's dehaze and grading reset.
DehazeEvidenceCacheKey localDehazeEvidenceKey(const NegativeConversionRecipe& recipe, std::size_t index, const MaskStageContext& context);

// input x m + background x (1 - m), in place on `background`.
void blendThroughMask(const FloatImage& input, FloatImage& background, const cv::Mat& mask);

}  // namespace ovelmere::editing
