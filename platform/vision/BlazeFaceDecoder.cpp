/*
 * Turns anchor-relative model values into face boxes in two stages. The constructor lays out the
 * anchor centres; decode() pairs each with its logit and regressor values, drops weak or
 * degenerate boxes, then keeps the best of those that overlap. decode() changes no member, so one
 * decoder can serve repeated calls.
 */
#include "platform/vision/BlazeFaceDecoder.h"

#include <algorithm>
#include <cmath>

namespace ovelmere::platform {

namespace {

double overlap(const BlazeFaceDecoder::Box& a, const BlazeFaceDecoder::Box& b)
{
    return intersectionOverUnion({a.xMin, a.yMin, a.width, a.height}, {b.xMin, b.yMin, b.width, b.height});
}

}  // namespace

BlazeFaceDecoder::BlazeFaceDecoder(int inputSize) : m_inputSize(inputSize)
{
    struct Layer {
        int grid;
        int perCell;
    };
    // The order must match the scores: 16 × 16 × 2 = 512 anchors first, then 8 × 8 × 6 = 384. The
    // first centre lies at 0.5 / 16 = 0.03125.
    for (const Layer layer : {Layer{16, 2}, Layer{8, 6}}) {
        for (int row = 0; row < layer.grid; ++row)
            for (int column = 0; column < layer.grid; ++column)
                for (int i = 0; i < layer.perCell; ++i)
                    m_anchors.push_back({(column + 0.5) / layer.grid, (row + 0.5) / layer.grid});
    }
}

std::vector<BlazeFaceDecoder::Box> BlazeFaceDecoder::decode(
    std::span<const float> scores, std::span<const float> regressors, float minScore, double maxOverlap) const
{
    std::vector<Box> candidates;
    // The shortest of the three bounds the loop, so short input yields fewer boxes instead of a
    // read past the end.
    const size_t count = std::min({scores.size(), regressors.size() / kValuesPerAnchor, m_anchors.size()});
    const double scale = m_inputSize;
    for (size_t i = 0; i < count; ++i) {
        const float logit = std::clamp(scores[i], -100.0f, 100.0f);
        const float score = 1.0f / (1.0f + std::exp(-logit));
        // Written as a negation so that a NaN score is dropped too.
        if (!(score >= minScore))
            continue;
        const float* raw = regressors.data() + i * kValuesPerAnchor;
        const double centreX = raw[0] / scale + m_anchors[i].x;
        const double centreY = raw[1] / scale + m_anchors[i].y;
        const double width = raw[2] / scale;
        const double height = raw[3] / scale;
        if (!(width > 0 && height > 0))
            continue;
        candidates.push_back({centreX - width / 2, centreY - height / 2, width, height, score});
    }
    // Best first, so a box is suppressed only by one scoring at least as high; equal scores stay
    // in anchor order.
    std::stable_sort(candidates.begin(), candidates.end(), [](const Box& a, const Box& b) { return a.score > b.score; });
    std::vector<Box> kept;
    for (const Box& candidate : candidates) {
        const bool suppressed = std::any_of(kept.begin(), kept.end(),
            [&](const Box& k) { return overlap(k, candidate) > maxOverlap; });
        if (!suppressed)
            kept.push_back(candidate);
    }
    return kept;
}

}  // namespace ovelmere::platform
