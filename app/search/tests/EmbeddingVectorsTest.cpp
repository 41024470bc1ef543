/*
 * Pins the arithmetic on embedding vectors: scaling to unit length, cosine similarity, the byte
 * form used for storage, and the percentage given for a match. Input without a meaningful answer
 * has to come back as an empty optional or NaN, which keeps "no result" apart from a low score.
 */
#include "app/search/EmbeddingVectors.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace ovelmere::search {
namespace {

TEST(EmbeddingVectors, NormalisesOnlyVectorsWithAFiniteNonZeroNorm)
{
    const float infinity = std::numeric_limits<float>::infinity();
    EXPECT_FALSE(l2Normalized(std::vector<float>{}));
    EXPECT_FALSE(l2Normalized(std::vector<float>{0, 0, 0}));
    // An infinite component makes the norm infinite, and dividing infinity by it would put NaN in
    // the result, so the vector is refused.
    EXPECT_FALSE(l2Normalized(std::vector<float>{1, infinity}));
    // The norm is sqrt(9 + 16) = 5, which gives 3/5 and 4/5.
    const auto unit = l2Normalized(std::vector<float>{3, 4});
    ASSERT_TRUE(unit);
    EXPECT_FLOAT_EQ((*unit)[0], 0.6f);
    EXPECT_FLOAT_EQ((*unit)[1], 0.8f);
}

TEST(EmbeddingVectors, CosineIsUndefinedForMismatchedOrDegenerateVectors)
{
    std::vector<float> a(768), b(767);
    for (size_t i = 0; i < a.size(); ++i)
        a[i] = float(i % 13) - 6.0f;
    EXPECT_TRUE(std::isnan(cosineSimilarity(a, b)));
    EXPECT_TRUE(std::isnan(cosineSimilarity(std::vector<float>{}, std::vector<float>{})));
    EXPECT_TRUE(std::isnan(cosineSimilarity(std::vector<float>{0, 0}, std::vector<float>{1, 0})));
    EXPECT_NEAR(cosineSimilarity(a, a), 1.0, 1e-6);
    std::vector<float> negated(a);
    for (float& value : negated)
        value = -value;
    EXPECT_NEAR(cosineSimilarity(a, negated), -1.0, 1e-6);
}

TEST(EmbeddingVectors, StoresLittleEndianFloatBitsAndReadsThemBack)
{
    const std::vector<uint8_t> bytes = embeddingData(std::vector<float>{1.0f, -2.5f});
    // 1.0f is 0x3F800000 and -2.5f is 0xC0200000, written lowest byte first.
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x20, 0xC0}));
    EXPECT_TRUE(embeddingData(std::vector<float>{}).empty());
    EXPECT_EQ(embeddingFromData(bytes), (std::vector<float>{1.0f, -2.5f}));
    // Three bytes are not a whole number of four-byte floats.
    EXPECT_FALSE(embeddingFromData(std::vector<uint8_t>{1, 2, 3}));
}

TEST(EmbeddingVectors, MatchPercentFollowsEachKindsCalibration)
{
    struct Case {
        const char* kind;
        double similarity;
        std::optional<int> percent;
    };
    // The looks_like rows fit a line through 50 at 0.098947 and 100 at 0.162572: 0.13 gives 50 +
    // 50 × 0.031053 / 0.063625 ≈ 74.4, hence 74. Results outside 0 to 100 are clamped, while an
    // uncalibrated kind or a non-finite similarity gives no percentage.
    const Case cases[] = {
        {"looks_like", 0.098947, 50}, {"looks_like", 0.13, 74},  {"looks_like", 0.162572, 100},
        {"looks_like", 0.5, 100},     {"looks_like", 0.03, 0},   {"similar_to", 0.9, 77},
        {"similar_to", 0.95, 89},     {"similar_to", 1.2, 100},  {"similar_to", 0.5, 0},
        {"keyword_has", 0.9, std::nullopt}, {"looks_like", std::nan(""), std::nullopt},
        {"similar_to", std::numeric_limits<double>::infinity(), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " at " + std::to_string(c.similarity));
        EXPECT_EQ(matchPercent(c.kind, c.similarity), c.percent);
    }
}

}  // namespace
}  // namespace ovelmere::search
