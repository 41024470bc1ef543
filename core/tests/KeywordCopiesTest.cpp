// Keyword rows copied across RAW+JPEG stem groups and between chosen photos.
#include "keywords/KeywordCopies.h"

#include <gtest/gtest.h>

#include "CurationCatalogueFixture.h"
#include "platform/log/testing/LogLines.h"

namespace ovelmere::core {
namespace {

using V = std::vector<std::string>;

class KeywordCopies : public testing::CurationCatalogue {};

TEST_F(KeywordCopies, MirrorFillsBothSidesOfEveryStemGroupOnce)
{
    const int64_t raw = photo("/s/IMG_1.CR3", "raw");
    const int64_t jpeg = photo("/s/IMG_1.jpg", "jpeg");
    const int64_t heif = photo("/s/IMG_1.heic", "heif");
    const int64_t raw2 = photo("/s/IMG_2.CR3", "raw");
    const int64_t jpeg2 = photo("/s/IMG_2.jpg", "jpeg");
    const int64_t elsewhere = photo("/t/IMG_1.jpg", "jpeg");
    keywordRow(raw, "A", 1, 2);
    keywordRow(jpeg, "B", 0, 1, true);
    keywordRow(raw2, "A");
    keywordRow(jpeg2, "A", 0);  // a hidden row blocks the copy

    // A goes to the JPEG and the HEIF, B (hidden, a collection row) back to the RAW.
    EXPECT_EQ(mirrorKeywordRowsAcrossPairs(), 3u);
    EXPECT_EQ(rowsOf(jpeg), (V{"A:1:2", "B:0:1"}));
    EXPECT_EQ(rowsOf(heif), (V{"A:1:2"}));
    EXPECT_EQ(rowsOf(raw), (V{"A:1:2", "B:0:1"}));
    EXPECT_EQ(rowsOf(jpeg2), (V{"A:0:1"}));
    EXPECT_TRUE(rowsOf(elsewhere).empty());
    EXPECT_TRUE(value<bool>("SELECT collection FROM keyword WHERE image_id = ? AND path = 'B'", {raw}));
    // The HEIF is no partner of the JPEG: it gets B from the RAW on the next run, then nothing moves.
    EXPECT_EQ(mirrorKeywordRowsAcrossPairs(), 1u);
    EXPECT_EQ(rowsOf(heif), (V{"A:1:2", "B:0:1"}));
    EXPECT_EQ(mirrorKeywordRowsAcrossPairs(), 0u);
}

TEST_F(KeywordCopies, CopyForPairsIsOneTransaction)
{
    const int64_t a = photo("/p/a.jpg");
    const int64_t b = photo("/p/b.jpg");
    const int64_t c = photo("/p/c.jpg");
    keywordRow(a, "A", 1, 3);
    keywordRow(a, "Old", 0);
    keywordRow(b, "A", 0);

    EXPECT_EQ(copyKeywordRowsForImagePairs({a, a, a}, {b, c, a}), 3u);
    EXPECT_EQ(rowsOf(b), (V{"A:0:1", "Old:0:1"}));
    EXPECT_EQ(rowsOf(c), (V{"A:1:3", "Old:0:1"}));
    EXPECT_EQ(copyKeywordRowsForImagePairs({}, {}), 0u);

    platform::testing::startLogLines();
    EXPECT_EQ(copyKeywordRowsForImagePairs({a, b, c}, {b, c}), 0u);
    EXPECT_EQ(copyKeywordRowsForImagePairs({}, {b, c}), 0u);
    EXPECT_EQ(platform::testing::takeLogLines(),
              "copy_keyword_rows_for_image_pairs: id arrays differ in length (3 vs 2)\n"
              "copy_keyword_rows_for_image_pairs: id arrays differ in length (0 vs 2)\n");
}

}  // namespace
}  // namespace ovelmere::core
