/*
 * Checks text that is shortened in its middle, so that its start and its end both stay readable.
 * The first test calls the line-breaking function by itself; the others place the label in a row
 * or give it a size, and compare the text it shows with its tooltip and height. The tooltip has to
 * follow the shortening through resizes and font changes. Widths come from font metrics, so no
 * test depends on a particular font.
 */
#include "app/infrastructure/widgets/MiddleElidedLabel.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <gtest/gtest.h>

#include "app/infrastructure/testing/ModalAlerts.h"

using namespace ovelmere;

TEST(MiddleElidedLines, ShortenOnlyATextThatNeedsMoreLines)
{
    ovelmere::testing::ensureApplication();
    const QFont font = QApplication::font();
    const QFontMetrics metrics(font);
    const int width = metrics.horizontalAdvance(QStringLiteral("abcdefghij")) + 2;
    // Starts as true, so the first call has to write false for the check to pass.
    bool elided = true;
    EXPECT_EQ(middleElidedLines(QStringLiteral("short.jpg"), font, width, 2, &elided), QStringList{"short.jpg"});
    EXPECT_FALSE(elided);
    // 19 characters at a width of about ten letters: too long for one line, but not for two. There
    // is no space to break at, so the line ends inside the word and joining with nothing restores
    // the text.
    const QStringList two = middleElidedLines(QStringLiteral("abcdefghijklmno.jpg"), font, width, 2, &elided);
    EXPECT_EQ(two.join(QString()), QStringLiteral("abcdefghijklmno.jpg")) << "two lines need no shortening";
    EXPECT_FALSE(elided);

    // 5 + 80 + 7 = 92 characters, against a single line about twenty letters wide.
    const QString longText = QStringLiteral("start") + QString(80, QLatin1Char('x')) + QStringLiteral("end.jpg");
    const QStringList one = middleElidedLines(longText, font, width * 2, 1, &elided);
    ASSERT_EQ(one.size(), 1);
    EXPECT_TRUE(elided);
    EXPECT_TRUE(one[0].startsWith(QStringLiteral("start")) && one[0].endsWith(QStringLiteral("end.jpg")))
        << one[0].toStdString();
    EXPECT_LE(metrics.horizontalAdvance(one[0]), width * 2);

    // Narrower than anything but the ellipsis: the ellipsis; no width at all: nothing.
    EXPECT_EQ(middleElidedLines(longText, font, 1, 1), QStringList{QString(QChar(0x2026))});
    // Zero width gives an empty list, not a list with an empty line, even though two lines are
    // allowed.
    EXPECT_EQ(middleElidedLines(longText, font, 0, 2), QStringList{});
}

// One line in a row beside a fixed neighbour: it takes what the row leaves, down to "…", and
// tells the whole text in its tooltip only while it is shortened, also after a font change.
TEST(MiddleElidedLabel, AOneLineLabelShrinksToWhatItsRowLeavesAndTellsTheWholeTextWhileShortened)
{
    ovelmere::testing::ensureApplication();
    const QString whole = QStringLiteral("Readable at /media/u/A Card With A Rather Long Name From The Camera Shop");
    QWidget row;
    auto* layout = new QHBoxLayout(&row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* label = new MiddleElidedLabel(whole, &row);
    layout->addWidget(label);
    layout->addStretch(1);
    auto* status = new QWidget(&row);
    status->setFixedWidth(60);
    layout->addWidget(status);
    EXPECT_FALSE(label->hasHeightForWidth());
    EXPECT_EQ(label->accessibleName(), whole);

    // The extra 200 pixels cover the neighbour's 60 and the layout's gaps, with room left over.
    const int wide = label->fontMetrics().horizontalAdvance(whole) + 200;
    row.resize(wide, 30);
    row.show();
    // Lets the layout and resize events arrive before the label is asked what it shows.
    QApplication::processEvents();
    EXPECT_EQ(label->shownText(), whole);
    EXPECT_FALSE(label->isElided());
    EXPECT_TRUE(label->toolTip().isEmpty());

    QFont larger = label->font();
    // Three times the size needs about three times the width, far more than the spare room in the
    // row. No events are processed afterwards, so the label must work out its text again as part
    // of the font change.
    larger.setPointSizeF(larger.pointSizeF() * 3);
    label->setFont(larger);
    EXPECT_TRUE(label->isElided()) << "the larger font no longer fits the same width";
    EXPECT_EQ(label->toolTip(), whole);
    // A default QFont drops the label's own font, and the text fits again.
    label->setFont(QFont());
    EXPECT_TRUE(label->toolTip().isEmpty());

    const int ellipsis = label->fontMetrics().horizontalAdvance(QChar(0x2026));
    // The second width is the ellipsis, the neighbour's 60 and one gap. It has to come last,
    // because the check after the loop reads the label as this pass leaves it.
    for (const int width : {200, ellipsis + 60 + layout->spacing()}) {
        row.resize(width, 30);
        QApplication::processEvents();
        const QString shown = label->shownText();
        EXPECT_LE(label->fontMetrics().horizontalAdvance(shown), label->contentsRect().width()) << shown.toStdString();
        EXPECT_LE(label->geometry().right(), status->geometry().left()) << "it leaves the neighbour its room";
        EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
        EXPECT_EQ(label->text(), whole);
        EXPECT_EQ(label->toolTip(), whole);
    }
    EXPECT_EQ(label->shownText(), QString(QChar(0x2026))) << "at its smallest, the ellipsis alone";
}

TEST(MiddleElidedLabel, ALabelOfSeveralLinesIsAsTallAsTheLinesItShowsAtAWidth)
{
    ovelmere::testing::ensureApplication();
    MiddleElidedLabel label(QStringLiteral("start") + QString(200, QLatin1Char('x')) + QStringLiteral("end.jpg"), 2);
    const int spacing = label.fontMetrics().lineSpacing();
    const int width = label.fontMetrics().horizontalAdvance(QString(30, QLatin1Char('x')));
    EXPECT_TRUE(label.hasHeightForWidth());
    EXPECT_EQ(label.heightForWidth(width), 2 * spacing);
    // The limit of two lines is a maximum: where the text fits on one line, the height is one
    // line.
    EXPECT_EQ(label.heightForWidth(label.fontMetrics().horizontalAdvance(label.text()) + 20), spacing);
    label.resize(width, label.heightForWidth(width));
    label.show();
    QApplication::processEvents();
    const QStringList lines = label.shownLines();
    ASSERT_EQ(lines.size(), 2);
    // The cut falls in the middle of the two lines taken together, so the first keeps the start
    // and the second keeps the end.
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("start")) && lines[1].endsWith(QStringLiteral("end.jpg")));
    EXPECT_EQ(label.toolTip(), label.text());
}
