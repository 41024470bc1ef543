/*
 * Paints the thumbnail cell onto transparent images and reads single pixels back, so position and
 * colour are checked without a view. A standard item model supplies the table model's roles
 * directly. The first test covers the layout in both directions, the second the colours of the
 * tint and the cloud, with and without a selection.
 */
#include "app/browse/table/BrowseThumbnailDelegate.h"

#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QStandardItemModel>
#include <gtest/gtest.h>

#include "app/browse/table/BrowseTableModel.h"
#include "app/infrastructure/testing/ModalAlerts.h"

using namespace ovelmere;

TEST(BrowseThumbnailDelegate, TheSquareSitsAtTheCellsLeadingEdgeWithTheStackBadgeInItsBottomTrailingCorner)
{
    ovelmere::testing::ensureApplication();
    constexpr int side = 64;
    // Square and plain red, so once scaled it covers the whole 64-point square and a red pixel
    // marks the thumbnail.
    QImage red(10, 10, QImage::Format_ARGB32);
    red.fill(Qt::red);
    QStandardItemModel model(1, 1);
    const QModelIndex index = model.index(0, 0);
    model.setData(index, red, BrowseTableModel::thumbnailRole);
    model.setData(index, 12u, BrowseTableModel::stackCountRole);
    BrowseThumbnailDelegate delegate;
    delegate.setSide(side);

    // A cell wider than the square: the column's 8 spare points lie past the square's trailing side.
    struct Case { Qt::LayoutDirection direction; int squareLeft; };
    const Case cases[] = {{Qt::LeftToRight, 0}, {Qt::RightToLeft, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.direction == Qt::LeftToRight ? "left to right" : "right to left");
        // The size the delegate's own hint gives for this side, 72 by 68.
        QImage canvas(side + 8, side + 4, QImage::Format_ARGB32);
        canvas.fill(Qt::transparent);
        QStyleOptionViewItem option;
        option.rect = canvas.rect();
        option.direction = c.direction;
        {
            // The inner scope ends the painter before the pixels are read.
            QPainter painter(&canvas);
            delegate.paint(&painter, option, index);
        }
        const int top = 2;  // centred in the cell's height
        const int middle = top + side / 2;
        EXPECT_EQ(canvas.pixelColor(c.squareLeft, middle), QColor(Qt::red));
        EXPECT_EQ(canvas.pixelColor(c.squareLeft + side - 1, middle), QColor(Qt::red));
        // The pixel just past the square, x = 64 or x = 7, must be untouched, which shows that the
        // spare points fall on the trailing side.
        EXPECT_EQ(canvas.pixelColor(c.squareLeft == 0 ? side : c.squareLeft - 1, middle).alpha(), 0);

        // The badge keeps 2 points from the square's bottom and trailing sides.
        const int badgeRow = top + side - 2 - 2;  // inside the badge's bottom padding, below the text
        // Row 62 lies in the badge's bottom padding, which spans 62 to 64. Left to right, the
        // badge ends at 62, so x = 63 shows the image, 55 the dark fill and 8 the image again;
        // mirrored, the same probes are x = 8, 16 and 63.
        const int trailingEdge = c.direction == Qt::LeftToRight ? c.squareLeft + side - 1 : c.squareLeft;
        const int inward = c.direction == Qt::LeftToRight ? -1 : 1;
        EXPECT_EQ(canvas.pixelColor(trailingEdge, badgeRow), QColor(Qt::red)) << "outside the badge";
        // Black at alpha 183 over full red leaves a red of about 72, well under the limit.
        EXPECT_LT(canvas.pixelColor(trailingEdge + inward * 8, badgeRow).red(), 128) << "on the badge's dark fill";
        EXPECT_EQ(canvas.pixelColor(trailingEdge + inward * (side - 9), badgeRow), QColor(Qt::red))
            << "the badge is small and stays at the trailing corner";
    }
}

TEST(BrowseThumbnailDelegate, TheSquaresTintAndTheCloudGlyphAreInTheSecondaryTextColour)
{
    ovelmere::testing::ensureApplication();
    constexpr int side = 64;
    BrowseThumbnailDelegate delegate;
    delegate.setSide(side);
    // Primary, secondary and selected text far apart, so that a pixel tells which one was used; no
    // highlight is painted under a selected row.
    QStyleOptionViewItem base;
    base.palette.setColor(QPalette::Text, Qt::red);
    base.palette.setColor(QPalette::PlaceholderText, Qt::blue);
    base.palette.setColor(QPalette::HighlightedText, Qt::green);
    base.palette.setColor(QPalette::Highlight, Qt::transparent);
    // A themed icon brings its own colours, so with one just the tint is checked; the text glyph
    // drawn in its absence is what takes the secondary colour.
    const bool themedCloud = !QIcon::fromTheme(QStringLiteral("cloud-download")).isNull();

    struct Case { const char* name; bool onlineOnly; bool selected; };
    // The loading case has neither an image nor an ended load, so the tint is all that gets
    // painted.
    const Case cases[] = {{"loading", false, false}, {"online only", true, false}, {"online only, selected", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStandardItemModel model(1, 1);
        const QModelIndex index = model.index(0, 0);
        model.setData(index, c.onlineOnly, BrowseTableModel::onlineOnlyRole);
        QImage canvas(side, side, QImage::Format_ARGB32);
        canvas.fill(Qt::transparent);
        QStyleOptionViewItem option = base;
        option.rect = canvas.rect();
        if (c.selected)
            option.state |= QStyle::State_Selected;
        const auto expected = [&c](const QColor& pixel) { return c.selected ? pixel.green() : pixel.blue(); };
        {
            QPainter painter(&canvas);
            delegate.paint(&painter, option, index);
        }
        // An opacity of 0.12 comes to an alpha of about 31, under the limit of 64. The image
        // format keeps colour apart from alpha, so even this faint tint reads 255 in its own
        // channel.
        const QColor tint = canvas.pixelColor(5, 5);  // inside the rounded corner, away from the glyph
        EXPECT_GT(tint.alpha(), 0);
        EXPECT_LT(tint.alpha(), 64) << "a faint tint";
        EXPECT_EQ(tint.red(), 0);
        EXPECT_EQ(expected(tint), 255);
        if (!c.onlineOnly || themedCloud)
            continue;
        // The glyph's most opaque pixel, in the middle 0.42 of the square.
        QColor strongest(Qt::transparent);
        // A glyph side of 0.42 centred in the square spans 0.29 to 0.71 of it, here pixels 18 to
        // 44.
        for (int y = side * 29 / 100; y < side * 71 / 100; ++y)
            for (int x = side * 29 / 100; x < side * 71 / 100; ++x)
                if (canvas.pixelColor(x, y).alpha() > strongest.alpha())
                    strongest = canvas.pixelColor(x, y);
        EXPECT_GT(strongest.alpha(), 128) << "the cloud glyph is drawn";
        EXPECT_LT(strongest.red(), 32);
        EXPECT_GT(expected(strongest), 200);
    }
}
