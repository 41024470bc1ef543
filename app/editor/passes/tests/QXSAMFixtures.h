#pragma once

#include <functional>
#include <string>
#include <vector>

#include "EditingCore/SceneAnalysis/SceneAnalysisTypes.h"
#include "app/editor/passes/QXSAMDelineation.h"
#include "platform/ml/testing/TinyOnnxModels.h"
#include "platform/testing/TempDir.h"

namespace ovelmere::testing {

// The three SAM stand-ins in a folder the compositions use, for the fixture's lifetime. The
// decoder's planes are the image's red, green and blue above half brightness; `scores` (plus the
// mean prompt point times `pointWeights`) pick one.
struct SAMModelsFixture {
    TempDir folder;

    explicit SAMModelsFixture(const std::vector<float>& scores, const std::vector<std::vector<float>>& pointWeights = {},
                              int64_t maskSide = 256)
    {
        using namespace QXSAMDelineation;
        writeSAMImageEncoderModel(folder / (std::string(kImageEncoder) + ".onnx"), 1.0f / 255.0f);
        writeSAMPromptEncoderModel(folder / (std::string(kPromptEncoder) + ".onnx"));
        writeSAMMaskDecoderModel(folder / (std::string(kMaskDecoder) + ".onnx"), scores, 0.5f, maskSide, pointWeights);
        resetForTesting();
        useModelsFolder(folder.path());
    }
    ~SAMModelsFixture() { QXSAMDelineation::resetForTesting(); }
};

struct RGB {
    std::uint8_t r = 0, g = 0, b = 0;
};

// An opaque proxy coloured pixel by pixel.
inline editing::SceneImage proxyImage(int64_t width, int64_t height, const std::function<RGB(int64_t x, int64_t y)>& colour)
{
    editing::SceneImage image{width, height, std::vector<std::uint8_t>(std::size_t(width * height * 4), 255)};
    for (int64_t y = 0; y < height; ++y)
        for (int64_t x = 0; x < width; ++x) {
            const RGB c = colour(x, y);
            std::uint8_t* pixel = &image.rgba[std::size_t((y * width + x) * 4)];
            pixel[0] = c.r;
            pixel[1] = c.g;
            pixel[2] = c.b;
        }
    return image;
}

// One analysis cell: its resolved class (−1 none), scene family and water-surface subtype (−1 none).
struct AnalysisCell {
    int32_t classID = -1;
    editing::QXSceneFamily family = editing::QXSceneFamily::other;
    int32_t subtype = -1;
};

// An analysis of a grid of cells under a new key for a proxy of the given size.
inline editing::QXSceneAnalysis::Result analysisOf(int64_t gridWidth, int64_t gridHeight, int64_t proxyWidth, int64_t proxyHeight,
                                                   const std::function<AnalysisCell(int64_t x, int64_t y)>& cell)
{
    editing::QXSceneAnalysis::Result result;
    result.key = {editing::Uuid::random(), proxyWidth, proxyHeight, "test-analysis"};
    result.width = gridWidth;
    result.height = gridHeight;
    for (int64_t y = 0; y < gridHeight; ++y)
        for (int64_t x = 0; x < gridWidth; ++x) {
            const AnalysisCell c = cell(x, y);
            result.resolvedClassIDs.push_back(c.classID);
            result.families.push_back(c.family);
            result.waterSurfaceSubtypes.push_back(c.subtype);
        }
    return result;
}

// The rows of a column that a mask holds, as a string of '#' and '.' from the top.
inline std::string columnOf(const std::vector<std::uint8_t>& mask, int64_t width, int64_t x)
{
    std::string column;
    for (std::size_t i = std::size_t(x); i < mask.size(); i += std::size_t(width))
        column += mask[i] != 0 ? '#' : '.';
    return column;
}

}  // namespace ovelmere::testing
