/*
 * Checks the arithmetic behind the gallery's panels: the detail width chosen from a picture's
 * shape, the limits on dragged widths, the window width that a set of open panels needs, and the
 * fitting of a window frame into the visible screen area. The shape and frame calculations are
 * static and depend only on their arguments. Overrides, collapsed flags and text scale live in a
 * GalleryPanelLayout object, so within a test the order of the calls matters.
 */
#include "app/gallery/panes/GalleryPanelLayout.h"

#include <gtest/gtest.h>

#include "app/infrastructure/testing/ModalAlerts.h"

using namespace ovelmere;

namespace {

// The sizes are optional so that a record with no stored size can be built too.
coreapi::ImageRecord sized(std::optional<uint32_t> width, std::optional<uint32_t> height, int32_t rotation)
{
    coreapi::ImageRecord record;
    record.pixelWidth = width;
    record.pixelHeight = height;
    record.rotation = rotation;
    return record;
}

}  // namespace

TEST(GalleryPanelLayout, DetailWidthFollowsTheRecordsShapeAndDragsAreClamped)
{
    ovelmere::testing::ensureApplication();
    EXPECT_EQ(GalleryPanelLayout::preferredDetailPanelWidth(sized(4000, 3000, 0)), 612);
    // A quarter turn swaps the sides: 4000 × 3000 is shown as 3000 × 4000, which gets the portrait
    // width. The half turn in the next check keeps the landscape width.
    EXPECT_EQ(GalleryPanelLayout::preferredDetailPanelWidth(sized(4000, 3000, -90)), 456) << "turned upright";
    EXPECT_EQ(GalleryPanelLayout::preferredDetailPanelWidth(sized(4000, 3000, 180)), 612);
    EXPECT_EQ(GalleryPanelLayout::preferredDetailPanelWidth(sized(3000, 3000, 0)), 456) << "a square is not landscape";
    EXPECT_EQ(GalleryPanelLayout::preferredDetailPanelWidth(sized(std::nullopt, std::nullopt, 0)), 456);

    GalleryPanelLayout layout;
    // The stored 3000 × 4000 is portrait and the decoded 400 × 300 is landscape; the width of 612
    // below shows which one won.
    layout.setDetailRecord(sized(3000, 4000, 0), QSize(400, 300));
    EXPECT_TRUE(layout.detailPanelIsLandscape()) << "a decoded picture decides over the stored size";
    layout.setDetailPanelCollapsed(false);
    EXPECT_EQ(layout.currentDetailWidth(), 612);
    // Dragged widths are held between 320 and 680: 100 becomes 320 and 900 becomes 680. The
    // splitter's own call further down obeys the same lower limit.
    layout.detailPanelPreferredWidthChanged(100);
    EXPECT_EQ(layout.detailPanelWidthOverride(), 320);
    EXPECT_TRUE(layout.detailPanelAspectResizeActive());
    layout.detailPanelPreferredWidthChanged(900);
    EXPECT_EQ(layout.detailPanelWidthOverride(), 680);
    layout.splitDetailWidthChanged(100);
    EXPECT_EQ(layout.detailPanelWidthOverride(), 320);
    // Read before the reset because the test checks the step of one, not an absolute value.
    const int token = layout.detailPanelWidthRequestToken();
    layout.resetDetailPanelSizing();
    EXPECT_FALSE(layout.detailPanelAspectResizeActive());
    EXPECT_EQ(layout.detailPanelWidthOverride(), std::nullopt);
    EXPECT_EQ(layout.detailPanelImageRegionHeight(), -1);
    EXPECT_EQ(layout.detailPanelWidthRequestToken(), token + 1);
}

TEST(GalleryPanelLayout, OpeningOneSidebarPanelClosesTheOtherAndWidthsScaleWithText)
{
    ovelmere::testing::ensureApplication();
    GalleryPanelLayout layout;
    layout.setSourcesPanelCollapsed(false);
    // Opening the dates panel is what collapses the sources panel opened just before.
    layout.setDatesPanelCollapsed(false);
    EXPECT_TRUE(layout.sourcesPanelCollapsed());
    EXPECT_FALSE(layout.datesPanelCollapsed());
    // The parts add up to 920 at text scale 1, with the grid at its full 560.
    EXPECT_EQ(layout.requiredWindowWidth(true, false, 44), 44 + 260 + 560 + 44 + 12);

    layout.setTextScale(2);
    // The sum is 1692. Text scale 2 doubles the panel's share from 240 to 480 but widens the grid
    // only by a quarter, from 560 to 700.
    EXPECT_EQ(layout.requiredWindowWidth(false, true, 456), 480 + 44 + 700 + 456 + 12)
        << "an open panel of 320 counts as 240 × 2; the grid as 560 × 1.25";
}

TEST(GalleryPanelLayout, WindowsGrowWithinTheVisibleAreaAndNeverShrink)
{
    // The area covers x from 0 to 1440 and y from 25 to 900, so a frame starting at y = 0 has to
    // move down.
    const QRect visible(0, 25, 1440, 875);
    struct Case {
        const char* name;
        QRect frame;
        double content;
        QRect fitted;
    };
    // In the third case the width grows to 1000; from x = 600 it would end at 1600, so the frame
    // moves left to 1440 − 1000 = 440. In the first case the wanted 1600 is cut to 1440, which
    // leaves only x = 0. A frame wider than its content keeps its width, while a height of 1000 is
    // cut to the 875 available.
    const Case cases[] = {
        {"wider than the screen allows", QRect(300, 100, 1000, 700), 1600, QRect(0, 100, 1440, 700)},
        {"already wide enough", QRect(100, 100, 1300, 700), 1000, QRect(100, 100, 1300, 700)},
        {"grows and moves left to fit", QRect(600, 100, 800, 700), 1000, QRect(440, 100, 1000, 700)},
        {"taller than the screen", QRect(0, 0, 800, 1000), 800, QRect(0, 25, 800, 875)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GalleryPanelLayout::fittedFrame(c.frame, 0, c.content, visible), c.fitted);
    }
}
