#include "app/infrastructure/widgets/LineLimitedLabel.h"

#include <gtest/gtest.h>

#include "app/infrastructure/testing/ModalAlerts.h"

using namespace ovelmere;

TEST(LineLimitedLabel, WrapsIntoItsLinesAndElidesTheLastOnlyWhenTheTextNeedsMore)
{
    ovelmere::testing::ensureApplication();
    LineLimitedLabel label(2);
    const QString longText =
        QStringLiteral("Search isn’t available on this computer right now. The search index needs the description "
                       "search model: put the model files in the models folder and choose File ▸ Build Search Index.");
    label.setText(longText);
    const int width = label.fontMetrics().horizontalAdvance(QStringLiteral("Search isn’t available on this")) + 4;

    bool elided = false;
    const QStringList lines = label.shownLines(width, &elided);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(elided);
    EXPECT_TRUE(lines[1].endsWith(QChar(0x2026))) << lines[1].toStdString();
    for (const QString& line : lines)
        EXPECT_LE(label.fontMetrics().horizontalAdvance(line), width) << line.toStdString();
    EXPECT_TRUE(longText.startsWith(lines[0])) << "the first line is the text's own start";
    EXPECT_EQ(label.text(), longText) << "the text itself stays whole";
    EXPECT_EQ(label.heightForWidth(width), 2 * label.fontMetrics().lineSpacing());

    // Wide enough for it all: the lines are the text, nothing elided, one line tall.
    const int wide = label.fontMetrics().horizontalAdvance(longText) + 20;
    const QStringList whole = label.shownLines(wide, &elided);
    EXPECT_FALSE(elided);
    EXPECT_EQ(whole, QStringList{longText});
    EXPECT_EQ(label.heightForWidth(wide), label.fontMetrics().lineSpacing());

    // A text of two lines exactly is shown whole.
    label.setText(QStringLiteral("Search isn’t available on this computer"));
    const QStringList two = label.shownLines(width, &elided);
    EXPECT_FALSE(elided);
    EXPECT_EQ(two.join(QLatin1Char(' ')), label.text());

    // Shown in a window that narrow, the label knows it is elided.
    label.setText(longText);
    label.resize(width, label.heightForWidth(width));
    EXPECT_TRUE(label.isElided());
    label.resize(wide, label.heightForWidth(wide));
    EXPECT_FALSE(label.isElided());
}
