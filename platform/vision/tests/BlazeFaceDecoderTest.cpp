/*
 * Feeds hand-made network outputs to the decoder and checks box geometry, score, filtering and
 * overlap suppression, then checks the overlap measure by itself. The decoder tests start from
 * outputs in which no anchor passes and raise the few they need, so a returned box traces back to
 * a placed anchor. Raw offsets and sizes are in input pixels, which is why the expected values
 * divide by the size given to the constructor.
 */
#include "platform/vision/BlazeFaceDecoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace ovelmere::platform;

namespace {

struct RawOutputs {
    // A logit of -20 is a probability of about 2e-9, far below the 0.5 threshold used here, so
    // untouched anchors yield nothing.
    std::vector<float> scores = std::vector<float>(BlazeFaceDecoder::kAnchorCount, -20.0f);
    std::vector<float> regressors = std::vector<float>(BlazeFaceDecoder::kAnchorCount * 16, 0.0f);

    void place(size_t anchor, float logit, float dx, float dy, float width, float height)
    {
        scores[anchor] = logit;
        float* raw = &regressors[anchor * 16];
        raw[0] = dx;
        raw[1] = dy;
        raw[2] = width;
        raw[3] = height;
    }
};

}  // namespace

TEST(BlazeFaceDecoder, DecodesABoxAroundItsAnchor)
{
    RawOutputs raw;
    // Anchor 0 sits at the centre of the first 16×16 cell: (0.5/16, 0.5/16).
    raw.place(0, 4.0f, 8.0f, -8.0f, 64.0f, 32.0f);
    const auto boxes = BlazeFaceDecoder(256).decode(raw.scores, raw.regressors, 0.5f);

    ASSERT_EQ(boxes.size(), 1u);
    // The centre is 0.03125 + 0.03125 = 0.0625, and half the width is 0.125, so xMin is -0.0625:
    // boxes are not clipped to the image.
    EXPECT_NEAR(boxes[0].xMin, 0.5 / 16 + 8.0 / 256 - 0.125, 1e-9);
    EXPECT_NEAR(boxes[0].yMin, 0.5 / 16 - 8.0 / 256 - 0.0625, 1e-9);
    EXPECT_NEAR(boxes[0].width, 0.25, 1e-9);
    EXPECT_NEAR(boxes[0].height, 0.125, 1e-9);
    EXPECT_NEAR(boxes[0].score, 1.0 / (1.0 + std::exp(-4.0)), 1e-6);
}

TEST(BlazeFaceDecoder, DropsWeakBoxesAndSuppressesOverlapsInFavourOfTheStronger)
{
    RawOutputs raw;
    const size_t secondLayerFirst = 512;  // first anchor of the 8×8 grid, centre (1/16, 1/16)
    raw.place(secondLayerFirst, 2.0f, 0, 0, 40, 40);
    raw.place(secondLayerFirst + 1, 3.0f, 1, 1, 40, 40);        // same place, stronger
    // With six anchors a cell, 6 * 36 skips to cell 36, row 4 and column 4 of the grid, centred at
    // (0.5625, 0.5625).
    raw.place(secondLayerFirst + 6 * 36, 1.0f, 0, 0, 40, 40);   // far away, kept
    raw.place(100, -3.0f, 0, 0, 40, 40);                        // too weak

    const auto boxes = BlazeFaceDecoder(128).decode(raw.scores, raw.regressors, 0.5f);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_GT(boxes[0].score, boxes[1].score);
    EXPECT_NEAR(boxes[0].score, 1.0 / (1.0 + std::exp(-3.0)), 1e-6);
}

TEST(IntersectionOverUnion, MeasuresOverlapOfNormalisedRectangles)
{
    struct Case { VisionRect a; VisionRect b; double iou; };
    // In the third case the overlap is 0.25 * 0.5 = 0.125 and the union 0.25 + 0.25 - 0.125 =
    // 0.375, hence 1/3. The last case has a zero union, which must give 0 and not a division by
    // zero.
    const Case cases[] = {
        {{0, 0, 1, 1}, {0, 0, 1, 1}, 1.0},
        {{0, 0, 0.5, 1}, {0.5, 0, 0.5, 1}, 0.0},
        {{0, 0, 0.5, 0.5}, {0.25, 0, 0.5, 0.5}, 1.0 / 3.0},
        {{0, 0, 0, 0}, {0, 0, 0, 0}, 0.0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(intersectionOverUnion(c.a, c.b), c.iou, 1e-12);
}
