#pragma once

#include <string>
#include <vector>

#include "EditingCore/ModelPasses/TileModel.h"

namespace ovelmere::editing {

// Stand-ins for missing model files, under their own version tags so that caches and recipes
// say what made a result.

// Non-local-means colour denoise of one 512 tile, or of any area of an image. It works on 8-bit codes; only
// its change is added to the input, so untouched detail keeps 16-bit precision. A pixel's result
// reads its 21-pixel search window of 7-pixel patches, so its reach is 13 pixels. An area runs as
// parts of a few hundred pixels with their reach around them, all in one loop on all cores, and
// gives exactly what one cv::fastNlMeansDenoisingColored call over the whole area gives.
class ClassicalDenoiseModel : public TileModel {
public:
    static constexpr int kReach = 21 / 2 + 7 / 2;
    static const std::string& version();
    const std::string& modelVersion() const override { return version(); }
    int64_t side() const override { return 512; }
    std::vector<float> predict(const std::vector<float>& tile) const override;
    bool predictsConcurrently() const override { return true; }
    int64_t reach() const override { return kReach; }
    void predictArea(const Raster16& source, TilePixelRect area, Raster16& result, const AreaRun& run) const override;
};

// Telea inpainting of the masked part of one 512 tile; pixels outside the mask are returned as
// they came in.
class ClassicalInpainter : public TileInpainter {
public:
    static const std::string& version();
    const std::string& modelVersion() const override { return version(); }
    std::vector<float> inpaint(const std::vector<float>& image, const std::vector<float>& mask) const override;
};

}  // namespace ovelmere::editing
