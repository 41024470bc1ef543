/*
 * Feeds hand-built tensors to the reader that turns segmentation output into a class grid. Inputs
 * are either score volumes, where the best of 201 classes is picked per cell, or maps that already
 * hold ids. Helpers build memory layouts and scores with a known answer, and the tests then vary
 * axis order, strides, element type and values to separate readable tensors from rejected ones.
 */
#include "EditingCore/SceneAnalysis/DetrSegmentation.h"

#include <cmath>

#include <gtest/gtest.h>

namespace ovelmere::editing::QXSceneAnalysis {
namespace {

TensorView contiguous(std::vector<int64_t> shape, const std::vector<float>& data)
{
    std::vector<int64_t> strides(shape.size(), 1);
    // Strides are counted in elements and grow from the last axis backwards: shape {1, 201, 2, 3}
    // gives {1206, 6, 3, 1}.
    for (size_t i = shape.size(); i-- > 1;)
        strides[i - 1] = strides[i] * shape[i];
    // The view receives a raw pointer into data, so the vector must outlive it. The tests
    // therefore keep their data in named locals.
    return {std::move(shape), std::move(strides), TensorView::ElementType::float32, data.data(), int64_t(data.size())};
}

// Scores for a 2 x 3 grid whose best class at cell i is `best[i]`.
std::vector<float> scoresClassFirst(const std::vector<int32_t>& best)
{
    // Each class owns a run of best.size() scores. With six cells, best[0] = 187 sets index 187 *
    // 6 + 0 = 1122.
    std::vector<float> data(201 * best.size(), 0.0f);
    for (size_t cell = 0; cell < best.size(); ++cell)
        data[size_t(best[cell]) * best.size() + cell] = 1.0f;
    return data;
}

TEST(ReadClassGrid, ScoreVolumesInEitherAxisOrder)
{
    const std::vector<int32_t> best{187, 184, 1, 0, 200, 155};
    const std::vector<float> classFirst = scoresClassFirst(best);
    const auto leading = readClassGrid(contiguous({1, 201, 2, 3}, classFirst));
    ASSERT_TRUE(leading);
    EXPECT_EQ(leading->classIDs, best);
    EXPECT_EQ(leading->width, 3);
    EXPECT_EQ(leading->height, 2);

    std::vector<float> classLast(201 * 6, 0.0f);
    // Here each cell owns a run of 201 scores, so cell 1 with class 184 sets index 1 * 201 + 184 =
    // 385.
    for (size_t cell = 0; cell < 6; ++cell)
        classLast[cell * 201 + size_t(best[cell])] = 1.0f;
    const auto last = readClassGrid(contiguous({2, 3, 201}, classLast));
    ASSERT_TRUE(last);
    EXPECT_EQ(last->classIDs, best);

    const std::vector<float> ties(201 * 6, 0.5f);  // equal scores: the lowest class
    EXPECT_EQ(readClassGrid(contiguous({201, 2, 3}, ties))->classIDs, std::vector<int32_t>(6, 0));
}

TEST(ReadClassGrid, RejectsBadLayoutsAndValues)
{
    // All three axes have length 201, so nothing tells which one holds the classes.
    const std::vector<float> cube(201 * 201 * 201, 0.0f);
    EXPECT_FALSE(readClassGrid(contiguous({201, 201, 201}, cube)));
    std::vector<float> nonFinite = scoresClassFirst({1, 1, 1, 1, 1, 1});
    // One NaN among 1206 scores is enough to reject the whole tensor.
    nonFinite[7] = NAN;
    EXPECT_FALSE(readClassGrid(contiguous({201, 2, 3}, nonFinite)));
    const std::vector<float> flat(201, 0.0f);
    EXPECT_FALSE(readClassGrid(contiguous({201, 1}, flat)));  // one used axis

    const std::vector<int8_t> bytes(6, 1);
    // The ids are all 1 and in range, so the element type alone causes the rejection.
    TensorView int8{{2, 3}, {3, 1}, TensorView::ElementType::other, bytes.data(), 6};
    EXPECT_FALSE(readClassGrid(int8));

    const std::vector<float> ids(6, 3.0f);
    TensorView shared = contiguous({2, 3}, ids);
    shared.strides = {1, 1};  // rows and columns share elements
    EXPECT_FALSE(readClassGrid(shared));
    TensorView pastEnd = contiguous({2, 3}, ids);
    // With a row stride of 4 the last cell sits at 1 * 4 + 2 = 6, one past the six elements.
    pastEnd.strides = {4, 1};
    EXPECT_FALSE(readClassGrid(pastEnd));
}

TEST(ReadClassGrid, IdMapsHoldWholeIdsOnly)
{
    struct Case { float value; std::optional<int32_t> id; };
    // A tiny rounding error is tolerated and 12.00005 becomes 12, but 12.3 is not rounded. The
    // valid ids run from 0 to 200 inclusive.
    const Case cases[] = {{12.00005f, 12}, {12.3f, std::nullopt}, {-1.0f, std::nullopt}, {201.0f, std::nullopt},
                          {200.0f, 200}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const std::vector<float> map(6, c.value);
        const auto grid = readClassGrid(contiguous({1, 2, 3}, map));
        // ASSERT ends the test on a mismatch, so the dereference of c.id below is reached only
        // when it holds a value.
        ASSERT_EQ(grid.has_value(), c.id.has_value());
        if (grid) {
            EXPECT_EQ(grid->classIDs, std::vector<int32_t>(6, *c.id));
        }
    }
    const std::vector<double> doubles{1, 2, 3, 4};
    TensorView wide{{2, 2}, {2, 1}, TensorView::ElementType::float64, doubles.data(), 4};
    EXPECT_EQ(readClassGrid(wide)->classIDs, (std::vector<int32_t>{1, 2, 3, 4}));
    const std::vector<uint16_t> halves{0x4000, 0x3c00, 0x0000, 0x4200};  // 2, 1, 0, 3
    TensorView half{{2, 2}, {2, 1}, TensorView::ElementType::float16, halves.data(), 4};
    EXPECT_EQ(readClassGrid(half)->classIDs, (std::vector<int32_t>{2, 1, 0, 3}));
}

TEST(ClassGridValidated, ChecksSizeAndRange)
{
    EXPECT_TRUE(ClassGrid::validated({0, 200}, 2, 1));
    EXPECT_FALSE(ClassGrid::validated({0, 201}, 2, 1));
    EXPECT_FALSE(ClassGrid::validated({0, 1, 2}, 2, 1));
    // Zero ids do match a 0 x 0 size, but an empty grid is still refused.
    EXPECT_FALSE(ClassGrid::validated({}, 0, 0));
}

}  // namespace
}  // namespace ovelmere::editing::QXSceneAnalysis
