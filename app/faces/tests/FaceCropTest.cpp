/*
 * Checks the geometry that leads from a detector's box to a square crop, and the pixels of the
 * result. Most of the work goes through prepareFaceCrop() on a plain one-colour picture, while the
 * last test calls squareCropRect() directly with rectangles that are hard to reach that way.
 * Expected values are exact pixel positions, so a change to the widening or rounding shows up
 * here.
 */
#include "app/faces/FaceCrop.h"

#include <limits>

#include <gtest/gtest.h>

namespace ovelmere::faces {
namespace {

QImage picture(int width, int height)
{
    QImage image(width, height, QImage::Format_RGBA8888);
    image.fill(QColor(90, 120, 150));
    return image;
}

TEST(FaceCrop, SquaresTheWidenedBoxInsideTheImage)
{
    struct Case {
        const char* what;
        int width, height;
        // Fractions of the image with y counted up from the bottom edge. For the tiny face the top
        // row is therefore (1 - 0.5 - 0.00375) × 800 = 397.
        QRectF box;
        QRectF square;  // null: no crop
    };
    const Case cases[] = {
        // 3 x 3 pixels widen to about 5.1, so the side is 6.
        {"tiny face", 1000, 800, QRectF(0.5, 0.5, 0.003, 0.00375), QRectF(498, 395, 6, 6)},
        {"zero width", 1000, 800, QRectF(0.5, 0.5, 0, 0.1), QRectF()},
        // At the left border the widened box is clipped and the square shifted inward, not shrunk.
        {"left border", 1000, 1000, QRectF(0, 0.4, 0.1, 0.1), QRectF(0, 465, 170, 170)},
        {"face larger than the short side", 400, 300, QRectF(-0.2, -0.2, 1.4, 1.4), QRectF(50, 0, 300, 300)},
        {"box outside the image", 400, 300, QRectF(1.5, 1.5, 0.1, 0.1), QRectF()},
        {"image below 2 pixels", 1, 300, QRectF(0, 0, 1, 1), QRectF()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto crop = prepareFaceCrop(picture(c.width, c.height), 0, c.box);
        if (c.square.isNull()) {
            EXPECT_FALSE(crop);
            continue;
        }
        ASSERT_TRUE(crop);
        EXPECT_EQ(crop->geometry.finalCropRect, c.square);
        EXPECT_EQ(crop->image.width(), int(c.square.width())) << "output side 0 keeps the square's own size";
        EXPECT_EQ(crop->geometry.outputWidth, int64_t(c.square.width()));
    }
}

TEST(FaceCrop, FlipsTheLowerLeftOriginAndRedrawsAtTheOutputSide)
{
    // The box reaches up to 0.8 + 0.1 = 0.9, so its top lies 0.1 × 1000 = 100 pixels from the
    // upper edge. Widening adds 35 pixels on each side: 400 - 35 = 365, and 100 + 70 = 170 wide.
    const auto crop = prepareFaceCrop(picture(1000, 1000), 150, QRectF(0.4, 0.8, 0.1, 0.1));
    ASSERT_TRUE(crop);
    EXPECT_EQ(crop->geometry.facePixelRect, QRectF(400, 100, 100, 100));
    EXPECT_EQ(crop->geometry.expandedPixelRect, QRectF(365, 65, 170, 170));
    EXPECT_EQ(crop->image.size(), QSize(150, 150));
    EXPECT_EQ(crop->geometry.outputWidth, 150);
    EXPECT_EQ(crop->geometry.sourceImageWidth, 1000);
    // The pixels are the picture's, scaled, not a blank canvas.
    EXPECT_EQ(crop->image.pixelColor(75, 75).rgb(), QColor(90, 120, 150).rgb());
}

TEST(FaceCrop, RefusesDegenerateRectangles)
{
    const QRectF bounds(0, 0, 100, 100);
    EXPECT_TRUE(squareCropRect(QRectF(10, 10, 0, 5), bounds).isNull());
    EXPECT_TRUE(squareCropRect(QRectF(10, 10, std::numeric_limits<double>::infinity(), 5), bounds).isNull());
    // Bounds only 1.5 pixels wide cannot hold the smallest allowed square of 2, so the answer is a
    // null rectangle.
    EXPECT_TRUE(squareCropRect(QRectF(0, 0, 1, 1), QRectF(0, 0, 1.5, 100)).isNull());
    // Never below 2 pixels.
    EXPECT_EQ(squareCropRect(QRectF(50, 50, 0.5, 0.5), bounds), QRectF(49, 49, 2, 2));
}

}  // namespace
}  // namespace ovelmere::faces
