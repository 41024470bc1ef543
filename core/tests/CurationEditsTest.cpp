// Rating, flag, colour-label and rotation edits of the named photos only.
#include "keywords/CurationEdits.h"

#include <gtest/gtest.h>

#include "CurationCatalogueFixture.h"
#include "platform/log/testing/LogLines.h"

namespace ovelmere::core {
namespace {

class CurationEdits : public testing::CurationCatalogue {
protected:
    // Reads any column as text, so numbers and words compare alike, and shows NULL as "<null>".
    // The column name is joined into the statement because a parameter can stand only for a value;
    // the id is bound.
    std::string column(const char* name, int64_t id)
    {
        return value<std::optional<std::string>>(std::string("SELECT CAST(") + name + " AS VARCHAR) FROM images WHERE id = ?",
                                                 {id})
            .value_or("<null>");
    }
};

TEST_F(CurationEdits, ByIdsChangeOnlyTheNamedPhotos)
{
    const int64_t raw = photo("/p/a.CR3", "raw");
    const int64_t jpeg = photo("/p/a.jpg");
    // 999 names no photo and adds nothing to the count. The rating 9 is stored as given, with no
    // upper limit applied.
    EXPECT_EQ(updateRatingForIds({jpeg, 999}, 9), 1u);
    EXPECT_EQ(updateRatingForIds({jpeg}, 9), 1u);  // the same value still counts the row
    EXPECT_EQ(column("rating", jpeg), "9");
    EXPECT_EQ(column("rating", raw), "<null>");
    // Zero clears the rating: the column becomes NULL, not 0.
    EXPECT_EQ(updateRatingForIds({jpeg}, 0), 1u);
    EXPECT_EQ(column("rating", jpeg), "<null>");

    EXPECT_EQ(updateFlagForIds({raw, jpeg}, "pick"), 2u);
    EXPECT_EQ(updateFlagForIds({raw}, std::nullopt), 1u);
    EXPECT_EQ(column("flag", raw), "<null>");
    EXPECT_EQ(column("flag", jpeg), "pick");
    EXPECT_EQ(updateColorLabelForIds({raw}, "purple"), 1u);
    EXPECT_EQ(column("color_label", raw), "purple");
    EXPECT_EQ(updateRatingForIds({}, 3), 0u);

    // A long list (a whole-library selection) names the same rows, repeats and unknown ids included.
    std::vector<int64_t> many(3000, 999);
    // Of the 3000 ids, 2998 are unknown and two name the same photo, so the answer is 1: rows are
    // counted, not mentions.
    many[10] = raw;
    many[2999] = raw;
    EXPECT_EQ(updateColorLabelForIds(many, "green"), 1u);
    EXPECT_EQ(column("color_label", raw) + "|" + column("color_label", jpeg), "green|<null>");
}

TEST_F(CurationEdits, RejectedValuesChangeNothing)
{
    const int64_t id = photo("/p/a.jpg");
    platform::testing::startLogLines();
    // The match is exact in case: "Pick" is refused although "pick" is a valid flag.
    EXPECT_EQ(updateFlagForIds({id}, "Pick"), 0u);
    // The value is checked even when no ids are given, so the refusal is still logged. "none" is
    // no way to clear a flag either; std::nullopt is.
    EXPECT_EQ(updateColorLabelForIds({}, "orange"), 0u);
    EXPECT_FALSE(updateImageColorLabel("/p/a.jpg", "Red"));
    EXPECT_FALSE(updateImageFlag("/p/a.jpg", "none"));
    EXPECT_EQ(platform::testing::takeLogLines(),
              "Rejected invalid flag value 'Pick' for bulk update\n"
              "Rejected invalid color label 'orange' for bulk update\n"
              "Rejected invalid color label 'Red' for /p/a.jpg\n"
              "Rejected invalid flag value 'none' for /p/a.jpg\n");
    EXPECT_EQ(column("flag", id), "<null>");
    EXPECT_EQ(column("color_label", id), "<null>");
}

TEST_F(CurationEdits, ByPathAnswerWhetherAPhotoChanged)
{
    // The apostrophe in the path shows that it reaches the statement as data and doesn't end a
    // quoted text.
    const int64_t id = photo("/p/it's.jpg");
    EXPECT_TRUE(updateImageRating("/p/it's.jpg", 4));
    EXPECT_TRUE(updateImageFlag("/p/it's.jpg", "reject"));
    EXPECT_TRUE(updateImageColorLabel("/p/it's.jpg", "green"));
    // The angle is kept as given: 450 is not reduced to 90.
    EXPECT_TRUE(updateImageRotation("/p/it's.jpg", 450));
    EXPECT_EQ(column("rating", id) + column("flag", id) + column("color_label", id) + column("rotation", id),
              "4rejectgreen450");
    EXPECT_TRUE(updateImageColorLabel("/p/it's.jpg", std::nullopt));
    EXPECT_EQ(column("color_label", id), "<null>");

    platform::testing::startLogLines();
    // A valid value for an unknown path also answers false, but with its own log line, which tells
    // it apart from a refused value.
    EXPECT_FALSE(updateImageFlag("/p/missing.jpg", "pick"));
    EXPECT_EQ(platform::testing::takeLogLines(), "No image found with file_path: /p/missing.jpg\n");
}

}  // namespace
}  // namespace ovelmere::core
