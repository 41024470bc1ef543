/*
 * Pins the gallery tile's layout arithmetic to literal numbers, without painting or opening a
 * window. A tile width, and for some tests a text scale, goes into a geometry object, and the
 * rectangles it returns are compared with hand-worked values. Most cases use a 200-wide tile,
 * whose image box (6, 40, 188, 188) is the base for the name line, stars, stack pill and grid
 * positions. The last test checks the string that identifies a page of records.
 */
#include "app/gallery/grid/GalleryTileGeometry.h"

#include <gtest/gtest.h>

#include "app/gallery/tab/GalleryPageSignature.h"

using namespace ovelmere;

TEST(GalleryTileGeometry, TileAndImageBoxFollowTheTileWidth)
{
    struct Case { double side; double imageHeight; double tileHeight; };
    // The tile height is the image height plus 88, which equals s + 76 only while s − 12 is not
    // negative. At 8 the image height stops at 0 rather than −4, so the tile stays 88 high instead
    // of shrinking to 84.
    const Case cases[] = {
        {200, 188, 276},  // s − 12 and s + 76
        {120, 108, 196},
        {12, 0, 88},      // no room left for an image
        {8, 0, 88},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.side);
        const GalleryTileGeometry geometry(c.side);
        EXPECT_EQ(geometry.imageHeight(), c.imageHeight);
        EXPECT_EQ(geometry.tileHeight(), c.tileHeight);
        EXPECT_EQ(geometry.imageBox(), QRectF(6, 40, c.imageHeight, c.imageHeight));
        EXPECT_EQ(geometry.nameRect().top(), 40 + c.imageHeight + 4);
    }
    EXPECT_EQ(GalleryTileGeometry(200).imageBox(true), QRectF(6, 40, 176, 188)) << "a stack leaves room for its deck";
    EXPECT_EQ(GalleryTileGeometry(8).displayedImageRect({640, 480}), QRectF(6, 40, 0, 0));
}

TEST(GalleryTileGeometry, TheNameLineGrowsWithTheTextScaleAndPushesTheStarsDown)
{
    struct Case { double scale; double namePixels; double nameHeight; };
    // The name's pixel size is ten times the scale but at least 11, and its line grows in step
    // from 16. At 1.4 the line is about 20.36 high, so the stars start near 256.36 instead of 252
    // and the tile grows by the same 4.36.
    const Case cases[] = {
        {1.1, 11, 16},       // the smallest size: s + 76
        {1.4, 14, 16 * 1.4 / 1.1},
        {1.55, 15.5, 16 * 1.55 / 1.1},
        {0.8, 11, 16},       // never below the smallest size
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        const GalleryTileGeometry geometry(200, c.scale);
        EXPECT_NEAR(geometry.namePixelSize(), c.namePixels, 1e-9);
        EXPECT_EQ(geometry.imageBox(), QRectF(6, 40, 188, 188)) << "the picture keeps its place";
        EXPECT_EQ(geometry.nameRect(), QRectF(0, 232, 200, c.nameHeight));
        EXPECT_NEAR(geometry.starRect(1).top(), 232 + c.nameHeight + 4, 1e-9);
        EXPECT_NEAR(geometry.tileHeight(), 188 + 40 + 32 + c.nameHeight, 1e-9);
        EXPECT_LE(geometry.starRect(1).bottom(), geometry.tileHeight() - 12) << "the stars stay inside the card";
        EXPECT_EQ(geometry.starAt(geometry.starRect(3).center()), 3);
    }
}

TEST(GalleryTileGeometry, FitsImagesIntoTheBoxCentred)
{
    const GalleryTileGeometry geometry(200);  // box (6, 40, 188, 188)
    // The longer side fills the box and the spare length is halved: 400 × 200 becomes 188 × 94,
    // leaving 94 and so 47 above and below.
    EXPECT_EQ(geometry.displayedImageRect({400, 200}), QRectF(6, 40 + 47, 188, 94));
    EXPECT_EQ(geometry.displayedImageRect({100, 200}), QRectF(6 + 47, 40, 94, 188));
    EXPECT_EQ(geometry.displayedImageRect({0, 0}), QRectF(6, 40, 188, 188)) << "an empty size counts as square";
}

TEST(GalleryTileGeometry, CountsColumnsAndPlacesTilesRowByRow)
{
    struct Case { double side; double width; int columns; };
    // One gap of 6 leads the row and each column then takes s + 6, rounded down: 994 / 206 gives
    // 4. The count never falls below one, and a side of 0 gives one column too, not the 165 that
    // 994 / 6 would.
    const Case cases[] = {
        {200, 1000, 4},  // (1000 − 6) / 206
        {200, 212, 1},   // not more than s + 12
        {200, 213, 1},
        {100, 224, 2},
        {0, 1000, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.side) + " in " + std::to_string(c.width));
        EXPECT_EQ(GalleryTileGeometry(c.side).columnCount(c.width), c.columns);
    }
    const GalleryTileGeometry geometry(200);
    // Indexes run from zero along the row. With four columns, index 5 is the second tile of the
    // second row, one step of 206 across and 282 down.
    EXPECT_EQ(geometry.tileRect(0, 4), QRectF(6, 6, 200, 276));
    EXPECT_EQ(geometry.tileRect(5, 4), QRectF(6 + 206, 6 + 282, 200, 276));
    // Five tiles in four columns need two rows, with a gap of 6 above, between and below them. An
    // empty page has no height at all, not even the gaps.
    EXPECT_EQ(geometry.contentHeight(5, 4), 6 + 276 + 6 + 276 + 6);
    EXPECT_EQ(geometry.contentHeight(0, 4), 0);
}

TEST(GalleryTileGeometry, WidensTheStackPillForLongerCounts)
{
    const GalleryTileGeometry geometry(200);  // stacked box (6, 40, 176, 188), right edge 182
    struct Case { uint32_t count; double width; };
    // The pill's right edge stays 4 inside the stacked box, at 178, so longer counts grow it to
    // the left: its left edge is at 144 for 2 but at 127 for 1000.
    const Case cases[] = {{2, 34}, {99, 39}, {1000, 51}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        EXPECT_EQ(geometry.stackPillRect(c.count), QRectF(182 - 4 - c.width, 44, c.width, 17));
    }
}

TEST(GalleryTileGeometry, FindsTheStarUnderAPoint)
{
    const GalleryTileGeometry geometry(200);  // stars from x 62, 16 apart, at y 252
    struct Case { QPointF point; int star; };
    // The point (75, 255) falls in the gap between the first star and the second at 78, (62, 240)
    // lies above the row, and both give 0, meaning no star.
    const Case cases[] = {
        {{62, 252}, 1}, {{73, 263}, 1}, {{78, 255}, 2}, {{130, 255}, 5}, {{75, 255}, 0}, {{62, 240}, 0}, {{100, 100}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.point.x()) + "," + std::to_string(c.point.y()));
        EXPECT_EQ(geometry.starAt(c.point), c.star);
    }
}

TEST(GalleryPageSignature, NamesCountFirstAndLastIds)
{
    auto records = [](std::initializer_list<int64_t> ids) {
        std::vector<coreapi::ImageRecord> list;
        for (int64_t id : ids)
            list.push_back(coreapi::ImageRecord{.id = id});
        return list;
    };
    // The middle id 9 leaves no trace in the signature. A single record is both first and last,
    // and an empty page uses −1 for both ids.
    EXPECT_EQ(galleryPageSignature(records({7, 9, 12})), "3#7#12");
    EXPECT_EQ(galleryPageSignature(records({5})), "1#5#5");
    EXPECT_EQ(galleryPageSignature({}), "0#-1#-1");
}
