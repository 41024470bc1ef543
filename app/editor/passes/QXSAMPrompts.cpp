/*
 * Turns a seed component into a prompt for the mask decoder and the decoder's answer into a pixel
 * mask. interiorPoints, distanceMaxima and componentBox work in seed-grid cells, and encodedPrompt
 * is the one step that scales cells to the encoder's input. decodeMask feeds that prompt through
 * the prompt encoder, joins the result with the image embedding in the mask decoder and keeps the
 * best-scored plane. That plane is still low-resolution logits; upsampledMask interpolates and
 * thresholds it separately. Nothing here keeps state between calls.
 */
#include "app/editor/passes/QXSAMPrompts.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include <onnxruntime_cxx_api.h>

namespace ovelmere::QXSAMDelineation {

namespace {

// The component's box widened by a cell on every side away from the grid's edge, and the squared
// distance of each of its cells to the nearest non-member cell of the box.
struct LocalField {
    int64_t x0 = 0, y0 = 0, width = 0, height = 0;
    std::vector<double> values{};
    // Takes grid coordinates, not box coordinates; the cell must lie inside the box.
    double at(int64_t x, int64_t y) const { return values[std::size_t((y - y0) * width + (x - x0))]; }
};

LocalField localField(const SeedComponent& component, int64_t gridWidth, int64_t gridHeight)
{
    LocalField field;
    // The extra ring supplies non-member cells to measure distance from. Columns 3 to 5 of a
    // 10-wide grid give x0 = 2 and a width of 5. At the grid's edge no ring is added, so the edge
    // itself does not count as outside and a component touching it can be deepest right there.
    field.x0 = component.minX > 0 ? component.minX - 1 : component.minX;
    field.y0 = component.minY > 0 ? component.minY - 1 : component.minY;
    const int64_t x1 = component.maxX < gridWidth - 1 ? component.maxX + 1 : component.maxX;
    const int64_t y1 = component.maxY < gridHeight - 1 ? component.maxY + 1 : component.maxY;
    field.width = x1 - field.x0 + 1;
    field.height = y1 - field.y0 + 1;
    std::vector<bool> members(std::size_t(field.width * field.height), false);
    // Every member must lie within the component's minimum and maximum, since its position in the
    // box is used as an index without a check.
    for (int64_t index : component.memberIndices)
        members[std::size_t((index / gridWidth - field.y0) * field.width + (index % gridWidth - field.x0))] = true;
    field.values = squaredDistanceField(members, field.width, field.height);
    return field;
}

PromptPoint centreOf(int64_t index, int64_t gridWidth)
{
    return {double(index % gridWidth) + 0.5, double(index / gridWidth) + 0.5};
}

// Element strides of a dense row-major array.
std::vector<int64_t> denseStrides(const std::vector<int64_t>& shape)
{
    // Shape {1, 5, 2} gives {10, 2, 1}: the last axis steps by one element, each earlier axis by
    // the size of everything behind it.
    std::vector<int64_t> strides(shape.size(), 1);
    for (std::size_t i = shape.size(); i-- > 1;)
        strides[i - 1] = strides[i] * shape[i];
    return strides;
}

// Straight-line distance in cells between two row-major indices. On a 100-wide grid 203 is (3, 2)
// and 606 is (6, 6), which are 5 apart.
double cellDistance(int64_t a, int64_t b, int64_t gridWidth)
{
    const double dx = double(a % gridWidth - b % gridWidth), dy = double(a / gridWidth - b / gridWidth);
    return std::sqrt(dx * dx + dy * dy);
}

}  // namespace

PromptMode promptMode(Family family)
{
    return family == Family::water ? PromptMode::boxAndMaxima : PromptMode::pointsOnly;
}

PromptBox componentBox(const SeedComponent& component)
{
    // The maxima are inclusive cell numbers, so one is added to reach the far edge: columns 3 to 5
    // span 3 to 6, and a single cell still gives a box one cell wide.
    return {double(component.minX), double(component.minY), double(component.maxX + 1), double(component.maxY + 1)};
}

// Farthest-point sampling: starts at the deepest member, then repeatedly adds the member farthest
// from all those already chosen. `nearest` holds each member's distance to its closest chosen
// cell, so one pass per added point keeps it current.
std::vector<PromptPoint> interiorPoints(const SeedComponent& component, int64_t gridWidth, int64_t gridHeight)
{
    if (component.memberIndices.empty() || gridWidth < 1 || gridHeight < 1)
        return {};
    const LocalField field = localField(component, gridWidth, gridHeight);
    const std::vector<int64_t>& members = component.memberIndices;
    std::size_t first = 0;
    // The strict comparison keeps the earliest member among equally deep ones, which makes the
    // result depend on the order of memberIndices.
    for (std::size_t i = 1; i < members.size(); ++i)
        if (field.at(members[i] % gridWidth, members[i] / gridWidth) > field.at(members[first] % gridWidth, members[first] / gridWidth))
            first = i;
    std::vector<int64_t> chosen{members[first]};
    std::vector<double> nearest(members.size());
    for (std::size_t i = 0; i < members.size(); ++i)
        nearest[i] = cellDistance(members[i], chosen.front(), gridWidth);
    // A 400 × 300 grid has a diagonal of 500 cells, so its points are at least 10 cells apart.
    const double spacing = 0.02 * std::sqrt(double(gridWidth * gridWidth + gridHeight * gridHeight));
    while (chosen.size() < 10) {
        const std::size_t farthest = std::size_t(std::max_element(nearest.begin(), nearest.end()) - nearest.begin());
        // Also ends the loop for small components: once every member is chosen, all distances are
        // 0, which is below the positive spacing. A chosen cell has distance 0 too and so is not
        // picked twice.
        if (nearest[farthest] < spacing)
            break;
        chosen.push_back(members[farthest]);
        for (std::size_t i = 0; i < members.size(); ++i)
            nearest[i] = std::min(nearest[i], cellDistance(members[i], members[farthest], gridWidth));
    }
    std::vector<PromptPoint> points;
    for (int64_t index : chosen)
        points.push_back(centreOf(index, gridWidth));
    return points;
}

std::vector<PromptPoint> distanceMaxima(const SeedComponent& component, int64_t gridWidth, int64_t gridHeight)
{
    if (component.memberIndices.empty() || gridWidth < 1 || gridHeight < 1)
        return {};
    LocalField field = localField(component, gridWidth, gridHeight);
    std::vector<PromptPoint> points;
    for (int round = 0; round < 5; ++round) {
        const auto peak = std::max_element(field.values.begin(), field.values.end());  // first of equal maxima
        if (!(*peak > 0))
            break;
        const int64_t local = int64_t(peak - field.values.begin());
        const int64_t lx = local % field.width, ly = local / field.width;
        points.push_back({double(field.x0 + lx) + 0.5, double(field.y0 + ly) + 0.5});
        // The peak holds a squared distance. A peak of 9 clears radius 3: the cell at offset (3,
        // 0) goes, the one at (3, 1) stays because 10 > 9. The peak's own cell is cleared in each
        // round, so the next round must find another one.
        const double r = std::max(std::sqrt(*peak), 1.0);
        const int64_t reach = int64_t(std::floor(r)) + 1;
        for (int64_t y = std::max<int64_t>(0, ly - reach); y <= std::min(field.height - 1, ly + reach); ++y)
            for (int64_t x = std::max<int64_t>(0, lx - reach); x <= std::min(field.width - 1, lx + reach); ++x)
                if (double((x - lx) * (x - lx) + (y - ly) * (y - ly)) <= r * r)
                    field.values[std::size_t(y * field.width + x)] = 0;
    }
    return points;
}

EncodedPrompt encodedPrompt(const std::optional<PromptBox>& box, const std::vector<PromptPoint>& points, int64_t gridWidth,
                            int64_t gridHeight)
{
    EncodedPrompt prompt;
    // The axes scale separately because the proxy is stretched to a square. On a 128 × 64 grid the
    // factors are 8 and 16, so the cell centre (10.5, 5.5) becomes (84, 88). Both grid sides must
    // be at least 1.
    const double sx = 1024.0 / double(gridWidth), sy = 1024.0 / double(gridHeight);
    const auto add = [&](double x, double y, float label) {
        prompt.points.push_back({x * sx, y * sy});
        prompt.labels.push_back(label);
    };
    if (box) {
        // Minimum and maximum are taken per axis, so a box given with swapped corners still yields
        // the top-left one first.
        add(std::min((*box)[0], (*box)[2]), std::min((*box)[1], (*box)[3]), 2);
        add(std::max((*box)[0], (*box)[2]), std::max((*box)[1], (*box)[3]), 3);
    }
    for (const PromptPoint& point : points)
        add(point.x, point.y, 1);
    return prompt;
}

std::pair<int64_t, float> bestMaskIndex(const std::vector<float>& scores)
{
    if (scores.empty())
        return {0, -std::numeric_limits<float>::infinity()};
    // A leading NaN is replaced by −∞ because no score would compare greater than NaN. {NaN, 0.4,
    // 0.4, 0.9} gives index 1 with 0.4: the tie keeps the earlier index and the fourth score is
    // not read.
    std::pair<int64_t, float> best{0, std::isnan(scores[0]) ? -std::numeric_limits<float>::infinity() : scores[0]};
    for (std::size_t i = 1; i < std::min<std::size_t>(3, scores.size()); ++i)
        if (best.second < scores[i])
            best = {int64_t(i), scores[i]};
    return best;
}

std::optional<std::vector<float>> pickLowResMask(const float* values, const std::vector<int64_t>& shape,
                                                 const std::vector<int64_t>& strides, int64_t index)
{
    if (!values || shape.size() != 4 || strides.size() != 4 || shape[0] < 1 || index < 0 || index >= shape[1] || shape[2] != kLowResSide ||
        shape[3] != kLowResSide)
        return std::nullopt;
    std::vector<float> plane(std::size_t(kLowResSide * kLowResSide));
    // Strides count floats, not bytes. With dense strides {196608, 65536, 256, 1}, index 2 starts
    // at element 131072. The batch stride is not needed, as only batch 0 is read.
    const int64_t origin = strides[1] * index;
    for (int64_t i = 0; i < kLowResSide; ++i)
        for (int64_t j = 0; j < kLowResSide; ++j)
            plane[std::size_t(i * kLowResSide + j)] = values[origin + i * strides[2] + j * strides[3]];
    return plane;
}

std::vector<std::uint8_t> upsampledMask(const std::vector<float>& lowRes, int64_t width, int64_t height)
{
    std::vector<std::uint8_t> mask(std::size_t(std::max<int64_t>(0, width * height)), 0);
    if (lowRes.size() != std::size_t(kLowResSide * kLowResSide) || width < 1 || height < 1)
        return mask;
    // Source position along an axis: the output centre mapped back, clamped into the mask.
    struct Sample {
        int64_t lower, upper;
        double weight;
    };
    const auto samples = [](int64_t count) {
        std::vector<Sample> axis(static_cast<std::size_t>(count));
        for (int64_t i = 0; i < count; ++i) {
            // Pixel centres are mapped to pixel centres. For 512 outputs, i = 0 gives −0.25,
            // clamped to 0, and i = 1 gives 0.25: a quarter of the way from sample 0 to sample 1.
            // At 255 both neighbours are sample 255, so no read passes the end.
            double s = 256.0 / double(count) * (double(i) + 0.5) - 0.5;
            s = s <= 0 ? 0 : (s > 255 ? 255 : s);
            const int64_t lower = int64_t(std::floor(s));
            axis[std::size_t(i)] = {lower, std::min<int64_t>(lower + 1, 255), s - double(lower)};
        }
        return axis;
    };
    const std::vector<Sample> rows = samples(height), columns = samples(width);
    const auto m = [&lowRes](int64_t y, int64_t x) { return double(lowRes[std::size_t(y * kLowResSide + x)]); };
    for (int64_t i = 0; i < height; ++i) {
        const Sample& r = rows[std::size_t(i)];
        for (int64_t j = 0; j < width; ++j) {
            const Sample& c = columns[std::size_t(j)];
            // The logits are blended before the threshold, so the outline can fall between
            // samples: from −1 to 3 it crosses zero a quarter of the way along. Thresholding first
            // would leave blocky edges.
            const double v = (1 - r.weight) * ((1 - c.weight) * m(r.lower, c.lower) + c.weight * m(r.lower, c.upper)) +
                             r.weight * ((1 - c.weight) * m(r.upper, c.lower) + c.weight * m(r.upper, c.upper));
            mask[std::size_t(i * width + j)] = v > 0 ? 255 : 0;
        }
    }
    return mask;
}

DecodedMask decodeMask(const SAMModelState& models, const Embedding& embedding, const std::optional<PromptBox>& box,
                       const std::vector<PromptPoint>& points, int64_t gridWidth, int64_t gridHeight)
{
    const EncodedPrompt prompt = encodedPrompt(box, points, gridWidth, gridHeight);
    const int64_t count = int64_t(prompt.points.size());
    // Checked before any tensor is built, so an empty prompt or an unloaded model costs no run.
    // Five maxima with a box make 7 entries and ten interior points make 10, both within the
    // limit.
    if (count == 0 || count > int64_t(kMaximumPromptPoints) || !models.promptEncoder || !models.maskDecoder)
        return {};
    const std::vector<int64_t> pointShape{1, count, 2}, labelShape{1, count};
    const std::vector<int64_t> pointStrides = denseStrides(pointShape), labelStrides = denseStrides(labelShape);
    std::vector<float> pointValues(std::size_t(2 * count), 0.0f), labelValues(std::size_t(count), 0.0f);
    for (int64_t i = 0; i < count; ++i) {
        pointValues[std::size_t(i * pointStrides[1])] = float(prompt.points[std::size_t(i)].x);
        pointValues[std::size_t(i * pointStrides[1] + pointStrides[2])] = float(prompt.points[std::size_t(i)].y);
        labelValues[std::size_t(i * labelStrides[1])] = prompt.labels[std::size_t(i)];
    }
    // Declared outside the try block so that they outlive the sessions' output values.
    std::optional<SAMTensor> scores, masks;
    try {
        Ort::Session& encoder = *models.promptEncoder;
        Ort::Session& decoder = *models.maskDecoder;
        Ort::Value encoderInputs[] = {inputTensor(encoder, "points", pointShape, pointValues),
                                      inputTensor(encoder, "labels", labelShape, labelValues)};
        const char* encoderInputNames[] = {"points", "labels"};
        const char* encoderOutputNames[] = {"sparse_embeddings", "dense_embeddings"};
        std::vector<Ort::Value> encoded =
            encoder.Run(Ort::RunOptions{nullptr}, encoderInputNames, encoderInputs, 2, encoderOutputNames, 2);
        const std::optional<SAMTensor> sparse = tensorValues(encoded[0]), dense = tensorValues(encoded[1]);
        if (!sparse || !dense)
            return {};
        // Must stay in the same order as decoderInputNames, because the loop pairs them by
        // position. The names also differ from the encoder's outputs, which are plural.
        const SAMTensor* decoderValues[] = {&embedding.imageEmbedding, &*sparse, &*dense, &embedding.featsS0, &embedding.featsS1};
        const char* decoderInputNames[] = {"image_embedding", "sparse_embedding", "dense_embedding", "feats_s0", "feats_s1"};
        std::vector<Ort::Value> decoderInputs;
        for (std::size_t i = 0; i < 5; ++i)
            decoderInputs.push_back(inputTensor(decoder, decoderInputNames[i], decoderValues[i]->shape, decoderValues[i]->values));
        const char* decoderOutputNames[] = {"scores", "low_res_masks"};
        std::vector<Ort::Value> decoded =
            decoder.Run(Ort::RunOptions{nullptr}, decoderInputNames, decoderInputs.data(), 5, decoderOutputNames, 2);
        scores = tensorValues(decoded[0]);
        masks = tensorValues(decoded[1]);
    } catch (const Ort::Exception& error) {
        writeLogLine(std::string("QXSAMDelineation: prompt decode failed: ") + error.what());
        return {};
    }
    if (!scores || !masks)
        return {};
    const auto [index, score] = bestMaskIndex(scores->values);
    // The index comes from the scores alone; a mask output with too few planes is caught by
    // pickLowResMask, which then returns none.
    std::optional<std::vector<float>> chosen = pickLowResMask(masks->values.data(), masks->shape, denseStrides(masks->shape), index);
    if (!chosen)
        return {};
    return {std::move(chosen), score};
}

}  // namespace ovelmere::QXSAMDelineation
