#pragma once

#include <span>
#include <vector>

#include "platform/vision/VisionTypes.h"

namespace ovelmere::platform {

// Turns BlazeFace's raw outputs into face boxes. The model sees a square input of
// `inputSize` pixels; its 896 anchors lie on a 16×16 grid (2 a cell) and an 8×8 grid
// (6 a cell). Boxes come out in the model input's own normalised coordinates
// (origin top-left, y downwards); callers map them back to the image.
class BlazeFaceDecoder {
public:
    struct Box {
        double xMin = 0;
        double yMin = 0;
        double width = 0;
        double height = 0;
        float score = 0;
    };

    static constexpr size_t kAnchorCount = 896;
    static constexpr size_t kValuesPerAnchor = 16;

    explicit BlazeFaceDecoder(int inputSize);

    // scores: one logit per anchor; regressors: 16 values per anchor (centre offset,
    // size, then six key points). Boxes below `minScore` are dropped, overlapping ones
    // (IoU above `maxOverlap`) suppressed in favour of the higher score.
    std::vector<Box> decode(std::span<const float> scores, std::span<const float> regressors, float minScore,
        double maxOverlap = 0.3) const;

private:
    struct Anchor {
        double x = 0;
        double y = 0;
    };
    int m_inputSize;
    std::vector<Anchor> m_anchors;
};

}  // namespace ovelmere::platform
