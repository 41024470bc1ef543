#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

#include "EditingCore/ConversionModels/MaskComponent.h"
#include "EditingCore/Image/FloatImage.h"
#include "EditingCore/Stages/BrushRaster.h"
#include "EditingCore/Render/RenderCaches.h"
#include "EditingCore/Stages/EngineErrors.h"
#include "EditingCore/Stages/EngineResults.h"

namespace ovelmere::editing {

// Masks are single-channel float planes (CV_32F) of the extent's size, rows top-down, 1 selecting
// and 0 leaving untouched. Component coordinates are fractions of the extent, origin top left.

// What a component's mask is drawn from: the guide semantic bitmaps are upsampled against, the
// image range masks are measured on (both of the extent's size) and the prepared bitmaps.
struct MaskSources {
    const FloatImage& guide;
    const FloatImage& rangeSource;
    const ComponentMaskMap& componentMasks;
};

// The mask of one component over the whole extent, or nothing when it cannot produce one.
std::optional<cv::Mat> componentMask(RenderCaches& caches, const MaskComponent& component, const MaskSources& sources);

// A linear or radial gradient's mask over a width x height extent, evaluated one row at a time
// with the values the whole-extent mask has (before any edge feather), so a pass can draw the rows
// it applies without a whole-image mask.
class GradientMaskRows {
public:
    // Nothing for other kinds and for a linear gradient whose ends meet (no mask).
    static std::optional<GradientMaskRows> of(const MaskComponent& component, int width, int height);
    // Row y into row[0 .. width).
    void evaluate(int y, float* row) const;

private:
    bool m_linear = false;
    int m_width = 0;
    double m_x = 0, m_y = 0;  // linear: start; radial: centre
    double m_dx = 0, m_dy = 0, m_length2 = 1;
    double m_rx = 0, m_inner = 0, m_ramp = 0, m_cos = 1, m_sin = 0, m_squash = 1;
};

// Brush rasters: 2048 pixels on the longer side, the other side in proportion (at least 1).
std::pair<int64_t, int64_t> brushRasterSize(double extentWidth, double extentHeight);
// One stroke drawn into a tightly packed raster; `scratch` (the raster's size) serves erasing strokes.
void drawBrushStroke(std::vector<uint8_t>& raster, int64_t width, int64_t height, const MaskBrushStroke& stroke,
                     std::vector<uint8_t>& scratch);
// The component's raster for an extent, through the engine's brush raster cache: an unchanged
// stroke list is a lookup, appended strokes draw only the new ones.
std::shared_ptr<const BrushRaster> brushRaster(RenderCaches& caches, const MaskComponent& component, double extentWidth,
                                               double extentHeight);

// The mask widened (edgeFeather > 0) or narrowed (< 0): blurred by min(|e|, 1) x 0.025 x the longer
// side, then 2m or 2m - 1, clamped to 0..1. Unchanged for 0.
void applyEdgeFeather(cv::Mat& mask, double edgeFeather);

// 1 - m in place.
void invertMask(cv::Mat& mask);

}  // namespace ovelmere::editing
