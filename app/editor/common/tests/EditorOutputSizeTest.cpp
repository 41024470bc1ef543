#include "app/editor/common/EditorModelTypes.h"

#include <gtest/gtest.h>

namespace ovelmere {
namespace {

// The straightened box is rounded to whole pixels before the crop is taken from it: at 0.5°
// a 1000 x 667 photo's fitted crop is measured in a 1006 x 676 box, not 1005.78 x 675.70.
TEST(EditorOutputSize, TheStraightenedBoxIsRoundedBeforeTheCropIsTaken)
{
    struct Case { int rotation; double straighten; double width, height; };
    const Case cases[] = {
        {0, 0, 1000, 667},
        {90, 0, 667, 1000},
        {0, 0.5, 978, 658},
        {0, 1, 957, 648},
        {0, 6, 808, 584},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rotation) + "° turn, " + std::to_string(c.straighten) + "° straighten");
        editing::NegativeConversionRecipe recipe;
        recipe.rotationDegrees = c.rotation;
        recipe.straightenDegrees = c.straighten;
        const std::optional<editing::SizeD> size = displayedOutputSize(recipe, 1000, 667);
        ASSERT_TRUE(size);
        EXPECT_EQ(size->width, c.width);
        EXPECT_EQ(size->height, c.height);
    }
    EXPECT_FALSE(displayedOutputSize({}, 0, 667));
}

}  // namespace
}  // namespace ovelmere
