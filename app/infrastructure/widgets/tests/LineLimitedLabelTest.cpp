/*
 * Checks how a label limited to two lines wraps, shortens and paints its text. The first tests ask
 * the label for its lines and height at a given width, with no painting. The last one grabs the
 * label as an image, finds the rows that hold ink, and then sends tooltip events to it. Widths and
 * heights are measured in the label's own font, so the expectations hold whatever font the
 * platform supplies.
 */
#include "app/infrastructure/widgets/LineLimitedLabel.h"

#include <QHelpEvent>
#include <QImage>
#include <QToolTip>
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
    // Measured from the text's own opening words plus 4 pixels to spare, so that the long text
    // needs far more than two lines at this width.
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
    // The height counts the lines shown, not the lines the whole text would need.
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
    // The space at which the text wraps belongs to neither line, so joining with one space gives
    // the text back.
    EXPECT_EQ(two.join(QLatin1Char(' ')), label.text());

    // Shown in a window that narrow, the label knows it is elided.
    label.setText(longText);
    label.resize(width, label.heightForWidth(width));
    // The answer follows the label's present size: the same text is elided at the narrow width and
    // whole again at the wide one.
    EXPECT_TRUE(label.isElided());
    label.resize(wide, label.heightForWidth(wide));
    EXPECT_FALSE(label.isElided());
}

TEST(LineLimitedLabel, ALineBreakEndsALine)
{
    ovelmere::testing::ensureApplication();
    LineLimitedLabel label(2);
    const QString wide(QStringLiteral("Search index failed.\nCheck the models folder.\nThen try again."));
    // Wider than the three sentences together, so nothing but a line break can end a line here.
    const int width = label.fontMetrics().horizontalAdvance(wide) + 20;
    label.setText(wide);
    bool elided = false;
    const QStringList lines = label.shownLines(width, &elided);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], QStringLiteral("Search index failed."));
    EXPECT_TRUE(elided) << "a third line is left out";
    label.setText(QStringLiteral("Search index failed.\nCheck the models folder."));
    // The flag is still true from the call before, so this also checks that a text that fits sets
    // it back to false.
    EXPECT_EQ(label.shownLines(width, &elided),
              (QStringList{QStringLiteral("Search index failed."), QStringLiteral("Check the models folder.")}));
    EXPECT_FALSE(elided);
}

namespace {

// The rows of `image` that hold ink: pixels far from the top-left corner's colour.
std::vector<int> inkedRows(const QImage& image)
{
    // The corner pixel stands for the background, so the label must paint no ink there.
    const QColor ground = image.pixelColor(0, 0);
    std::vector<int> rows;
    // Rows are visited from top to bottom and listed once each, so the first and last entries are
    // the top and bottom edges of the ink. The lightness runs from 0 to 255, and a difference of
    // 60 or less, such as the faint edge of a smoothed glyph, does not count.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (std::abs(image.pixelColor(x, y).lightness() - ground.lightness()) > 60) {
                rows.push_back(y);
                break;
            }
    return rows;
}

}  // namespace

// Drawn, every line is whole within the label, and a label given one line's height draws one;
// the tooltip shows the whole text only when some of it is left out.
TEST(LineLimitedLabel, DrawsWholeLinesWithinItsHeightAndTellsTheRestInItsTooltip)
{
    ovelmere::testing::ensureApplication();
    LineLimitedLabel label(2);
    QPalette palette = label.palette();
    // White on a filled black ground gives the greatest lightness difference, well beyond the
    // threshold of inkedRows.
    palette.setColor(QPalette::Window, Qt::black);
    palette.setColor(QPalette::WindowText, Qt::white);
    label.setPalette(palette);
    label.setAutoFillBackground(true);
    const QString longText = QStringLiteral("Search isn’t available on this computer right now. The search index needs "
                                            "the description search model in the models folder.");
    label.setText(longText);
    const int width = label.fontMetrics().horizontalAdvance(QStringLiteral("Search isn’t available on")) + 4;
    const int spacing = label.fontMetrics().lineSpacing();
    label.resize(width, 2 * spacing);
    const std::vector<int> two = inkedRows(label.grab().toImage());
    ASSERT_FALSE(two.empty());
    // The ink of a single line spans less than one line spacing, so a greater span takes a second
    // line.
    EXPECT_GT(two.back() - two.front(), spacing) << "two lines of ink";
    EXPECT_GT(two.front(), 0) << "the first line is not cut at the top";
    // Rows count from 0, so the last row of a label two spacings tall is 2 * spacing - 1.
    EXPECT_LE(two.back(), 2 * spacing - 1) << "the last line lies within the label";

    // The limit is still two lines, but the height has room for one; the text then counts as
    // elided by what the height leaves out.
    label.resize(width, spacing);
    const std::vector<int> one = inkedRows(label.grab().toImage());
    ASSERT_FALSE(one.empty());
    EXPECT_LT(one.back() - one.front(), spacing) << "one line of ink";
    EXPECT_TRUE(label.isElided());

    label.show();
    // The tooltip event is sent directly instead of waiting for the pointer to rest on the label.
    QHelpEvent help(QEvent::ToolTip, QPoint(2, 2), label.mapToGlobal(QPoint(2, 2)));
    QCoreApplication::sendEvent(&label, &help);
    EXPECT_EQ(QToolTip::text(), longText);
    QToolTip::hideText();
    label.setText(QStringLiteral("Short."));
    // The short text is whole, so the same event must now bring up the tooltip that was set from
    // outside.
    label.setToolTip(QStringLiteral("The parent's words"));
    QCoreApplication::sendEvent(&label, &help);
    EXPECT_EQ(QToolTip::text(), QStringLiteral("The parent's words")) << "a text that fits leaves the tooltip alone";
    QToolTip::hideText();
}
