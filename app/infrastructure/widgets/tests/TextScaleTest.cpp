/*
 * Checks that a text style's point size is its base size times the scale, and that the fixed-pitch
 * font is either one the platform supplies or a request for monospace.
 */
#include "app/infrastructure/widgets/TextScale.h"

#include <QFontInfo>
#include <QStringList>
#include <gtest/gtest.h>

using namespace ovelmere;

TEST(TextScale, UsesFixedBaseSizesTimesTheScale)
{
    struct Case { TextStyle style; double scale; double points; };
    const Case cases[] = {
        {TextStyle::caption, 1.0, 11},   {TextStyle::largeTitle, 1.0, 26}, {TextStyle::body, 1.2, 15.6},
        {TextStyle::callout, 1.0, 12},   {TextStyle::footnote, 1.55, 15.5}, {TextStyle::title2, 1.0, 17},
        {TextStyle::subheadline, 1.1, 12.1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.style));
        // Compared with a tolerance because products such as 13 × 1.2 = 15.6 are not exact in
        // binary.
        EXPECT_NEAR(scaledFontPointSize(c.style, c.scale), c.points, 1e-9);
    }
}

TEST(TextScale, TheFixedPitchFontIsDrawnFixedPitchOrAskedForAsMonospace)
{
    const QFont font = fixedPitchFont(9.5);
    EXPECT_DOUBLE_EQ(font.pointSizeF(), 9.5);
    if (QFontInfo(font).fixedPitch() && font.styleHint() != QFont::TypeWriter)
        return;  // the platform's own fixed font already is
    // Reached when the resolved font is not fixed pitch or carries the typewriter hint; the
    // request itself must then ask for monospace.
    EXPECT_TRUE(font.fixedPitch());
    EXPECT_EQ(font.styleHint(), QFont::TypeWriter);
    EXPECT_TRUE(font.families().contains(QStringLiteral("monospace")));
}
