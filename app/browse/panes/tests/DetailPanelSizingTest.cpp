#include "app/browse/panes/DetailPanelView.h"

#include <QSignalSpy>
#include <QSplitter>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "app/browse/panes/DetailImageRegion.h"
#include "app/infrastructure/testing/ModalAlerts.h"
#include "app/infrastructure/testing/WaitUntil.h"

using namespace ovelmere;

TEST(DetailPanelSizing, HeightsAndWidthsFollowThePhotosProportion)
{
    // A 4:3 landscape photo: height over width 0.75.
    const std::optional<double> landscape = 0.75;
    EXPECT_DOUBLE_EQ(DetailPanelView::largestImageRegionHeight(800), 684);
    EXPECT_DOUBLE_EQ(DetailPanelView::largestImageRegionHeight(200), 100) << "never below 100";
    // 456 wide: (456 − 24) × 0.75 + 8 = 332.
    EXPECT_EQ(DetailPanelView::fittedImageRegionHeight(landscape, 800, 456), std::optional<double>(332));
    EXPECT_EQ(DetailPanelView::fittedImageRegionHeight(5.0, 800, 456), std::optional<double>(680)) << "at most 85 %";
    EXPECT_EQ(DetailPanelView::fittedImageRegionHeight(0.01, 800, 456), std::optional<double>(100)) << "at least 100";
    EXPECT_EQ(DetailPanelView::fittedImageRegionHeight(std::nullopt, 800, 456), std::nullopt);

    struct Case {
        std::optional<double> ratio;
        double stored;
        double available;
        double resolved;
    };
    const Case cases[] = {
        {landscape, -1, 800, 332},     // unset: the fitted height
        {std::nullopt, -1, 800, 400},  // unset and unknown: half the body
        {landscape, 50, 800, 100},     // a stored height is kept within 100 …
        {landscape, 900, 800, 684},    // … and the largest
        {landscape, 300, 210, 100},    // a short body leaves 100 whatever is stored
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(DetailPanelView::resolvedImageRegionHeight(c.ratio, c.stored, c.available, 456), c.resolved)
            << c.stored << " in " << c.available;

    // The inverse of the fit: 332 tall needs the 456-point panel again.
    EXPECT_EQ(DetailPanelView::preferredPanelWidth(landscape, 332), std::optional<double>(456));
    EXPECT_EQ(DetailPanelView::preferredPanelWidth(std::nullopt, 332), std::nullopt);
    EXPECT_EQ(DetailPanelView::preferredPanelWidth(0.0, 332), std::nullopt);
}

TEST(DetailPanelSizing, DraggingTheDividerAsksForTheWidthThatFitsThePhotoAndSettles)
{
    ovelmere::testing::ensureApplication();
    DetailPanelView panel(nullptr);
    panel.resize(456, 900);
    panel.show();
    coreapi::ImageRecord record;
    record.id = 1;
    record.fileName = "a.jpg";
    record.filePath = "/p/a.jpg";
    record.pixelWidth = 4000;
    record.pixelHeight = 3000;
    panel.setItem(record, false, std::nullopt);
    ASSERT_EQ(panel.imageHeightToWidthRatio(), std::optional<double>(0.75));
    QSignalSpy widths(&panel, &DetailPanelView::preferredPanelWidthChanged);
    QSignalSpy ended(&panel, &DetailPanelView::preferredPanelWidthChangeEnded);

    // 308 tall shows the whole photo at (308 − 8) ÷ 0.75 + 24 = 424 points.
    panel.dividerDragChanged(308);
    ASSERT_EQ(widths.count(), 1);
    EXPECT_DOUBLE_EQ(widths.last().at(0).toDouble(), 424);
    EXPECT_TRUE(panel.isDividerResizeActive());
    // Far down the width is clamped to 680 and the height is the one that fits it.
    panel.dividerDragChanged(2000);
    EXPECT_DOUBLE_EQ(widths.last().at(0).toDouble(), 680);
    EXPECT_DOUBLE_EQ(panel.imageRegionHeight(), (680 - 24) * 0.75 + 8);

    panel.dividerDragEnded();
    EXPECT_EQ(ended.count(), 1);
    EXPECT_TRUE(panel.isDividerResizeActive()) << "a moment of settling follows the drag";
    EXPECT_TRUE(ovelmere::testing::waitUntil([&] { return !panel.isDividerResizeActive(); }));

    // The divider is an 8-point strip with a faint line across its middle, shown only while the
    // information is open.
    auto* split = panel.findChild<QSplitter*>();
    ASSERT_TRUE(split);
    QSplitterHandle* divider = split->handle(1);
    EXPECT_EQ(split->handleWidth(), 8);
    EXPECT_EQ(divider->cursor().shape(), Qt::SizeVerCursor);
    const QImage strip = divider->grab().toImage();
    EXPECT_NE(strip.pixelColor(strip.width() / 2, strip.height() / 2), strip.pixelColor(strip.width() / 2, 0))
        << "the line is drawn at the middle";
    panel.setExifSectionExpanded(false);
    EXPECT_TRUE(divider->isHidden());
    EXPECT_GT(split->sizes().at(0), split->height() - 80) << "the picture takes the height the closed section leaves";
    panel.setExifSectionExpanded(true);
    EXPECT_FALSE(divider->isHidden());

    // Without the photo's proportion a drag only sets the height.
    coreapi::ImageRecord unknown = record;
    unknown.id = 2;
    unknown.pixelWidth.reset();
    panel.setItem(unknown, false, std::nullopt);
    widths.clear();
    panel.dividerDragChanged(250);
    EXPECT_EQ(widths.count(), 0);
    EXPECT_DOUBLE_EQ(panel.imageRegionHeight(), 250);
    panel.dividerDragEnded();
}

namespace {

coreapi::ImageRecord detailRecord(int64_t id, std::optional<int64_t> pixelWidth, std::optional<int64_t> pixelHeight)
{
    coreapi::ImageRecord record;
    record.id = id;
    record.fileName = "a.jpg";
    record.filePath = "/p/a.jpg";
    record.pixelWidth = pixelWidth;
    record.pixelHeight = pixelHeight;
    return record;
}

// Drags the divider from its middle by `dy` and lets go.
void dragDivider(QSplitterHandle* divider, int dy)
{
    const QPoint start = divider->rect().center();
    QTest::mousePress(divider, Qt::LeftButton, {}, start);
    QTest::mouseMove(divider, start + QPoint(0, dy / 2));
    QTest::mouseMove(divider, start + QPoint(0, dy));
    QTest::mouseRelease(divider, Qt::LeftButton, {}, start + QPoint(0, dy));
}

}  // namespace

TEST(DetailPanelSizing, ThePictureCanBeAsLowAsOneHundredOnScreenAndWhenDragged)
{
    ovelmere::testing::ensureApplication();
    DetailPanelView panel(nullptr);
    panel.resize(456, 900);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    panel.setItem(detailRecord(1, std::nullopt, std::nullopt), false, std::nullopt);
    auto* split = panel.findChild<QSplitter*>();
    ASSERT_TRUE(split);

    // Dragged far up, the picture stops at 100, not at a taller floor of its own.
    panel.setImageRegionHeight(300);
    QCoreApplication::processEvents();
    ASSERT_EQ(split->sizes().at(0), 300);
    dragDivider(split->handle(1), -280);
    EXPECT_DOUBLE_EQ(panel.imageRegionHeight(), 100);
    EXPECT_EQ(split->sizes().at(0), 100);
    EXPECT_EQ(panel.imageRegion()->height(), 100);

    // A body 216 points tall or less leaves the picture 100 whatever is stored. The information
    // section's own minimum follows the fonts and the style; kept small, it lets the body be short
    // on any of them.
    split->widget(1)->setMinimumHeight(1);
    panel.setImageRegionHeight(300);
    panel.resize(456, 200);
    QCoreApplication::processEvents();
    ASSERT_LE(split->height(), 216);
    EXPECT_EQ(split->sizes().at(0), 100);
    EXPECT_EQ(panel.imageRegion()->height(), 100);
}

TEST(DetailPanelSizing, AWidthChangeRefitsTheStoredHeightAtOnceOrOnceTheDragHasSettled)
{
    ovelmere::testing::ensureApplication();
    DetailPanelView panel(nullptr);
    panel.resize(456, 900);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    panel.setItem(detailRecord(1, 4000, 3000), false, std::nullopt);
    auto* split = panel.findChild<QSplitter*>();
    ASSERT_TRUE(split);
    const auto fitted = [](int width) { return (width - 24) * 0.75 + 8; };

    // Unset, the height stays unset; a stored one becomes the fitted height of the new width.
    panel.resize(420, 900);
    QCoreApplication::processEvents();
    EXPECT_LT(panel.imageRegionHeight(), 0);
    panel.setImageRegionHeight(150);
    panel.resize(400, 900);
    QCoreApplication::processEvents();
    EXPECT_DOUBLE_EQ(panel.imageRegionHeight(), fitted(400));

    // While the drag settles a width change is held back, then refits once when it is over. The
    // settling timer is stopped and fired here, so a slow machine cannot end it early.
    panel.dividerDragChanged(308);
    panel.dividerDragEnded();
    auto* settle = panel.findChild<QTimer*>(QStringLiteral("dividerRelease"));
    ASSERT_TRUE(settle);
    ASSERT_TRUE(settle->isActive());
    settle->stop();
    const double dragged = panel.imageRegionHeight();
    panel.resize(500, 900);
    QCoreApplication::processEvents();
    EXPECT_TRUE(panel.isDividerResizeActive());
    EXPECT_DOUBLE_EQ(panel.imageRegionHeight(), dragged);
    QMetaObject::invokeMethod(settle, "timeout");
    EXPECT_FALSE(panel.isDividerResizeActive());
    EXPECT_DOUBLE_EQ(panel.imageRegionHeight(), fitted(500));
    EXPECT_EQ(split->sizes().at(0), static_cast<int>(fitted(500)));
}
