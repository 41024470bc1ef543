#include "app/gallery/grid/GalleryPlaceKeeper.h"

#include <QScrollBar>
#include <gtest/gtest.h>

#include "app/gallery/grid/GalleryAnchoredFlowLayout.h"
#include "app/gallery/grid/GalleryGridModel.h"
#include "app/gallery/grid/GalleryGridView.h"
#include "app/infrastructure/testing/ModalAlerts.h"

using namespace ovelmere;

namespace {

std::vector<coreapi::ImageRecord> records(int count, int firstNumber = 0)
{
    std::vector<coreapi::ImageRecord> out;
    for (int i = 0; i < count; ++i) {
        coreapi::ImageRecord record;
        record.id = firstNumber + i + 1;
        record.filePath = "/photos/IMG_" + std::to_string(firstNumber + i) + ".jpg";
        record.fileName = "IMG_" + std::to_string(firstNumber + i) + ".jpg";
        out.push_back(record);
    }
    return out;
}

// Where a tile sits relative to the top of the visible area.
double shownMidY(GalleryGridView& grid, int row)
{
    return grid.visualRect(grid.gridModel()->index(row)).center().y();
}

// A shown grid of 120-pixel tiles at `width` x `height`, holding `count` photos.
struct ShownGrid {
    // The application comes before any widget.
    bool applicationReady = (ovelmere::testing::ensureApplication(), true);
    GalleryGridModel model;
    GalleryGridView grid;
    ShownGrid(int width, int height, int count)
    {
        grid.setGridModel(&model);
        grid.setTileWidth(120);
        grid.resize(width, height);
        grid.show();
        model.setRecords(records(count));
    }
};

int rowOf(GalleryGridModel& model, const std::string& path)
{
    for (std::size_t row = 0; row < model.records().size(); ++row)
        if (model.records()[row].filePath == path)
            return static_cast<int>(row);
    return -1;
}

}  // namespace

TEST(GalleryAnchoredFlowLayout, ColumnsGapsAndTheAnchorShift)
{
    int count = 20;
    double width = 4 * 100 + 5 * 6;
    GalleryAnchoredFlowLayout layout([&] { return count; }, [&] { return width; });
    layout.itemSize = QSizeF(100, 150);
    EXPECT_EQ(layout.columnsAndGap(width), (std::pair<int, double>{4, 6}));
    EXPECT_EQ(layout.columnsAndGap(100 + 12), (std::pair<int, double>{1, 6})) << "no wider than one item";
    EXPECT_EQ(layout.columnsAndGap(500).first, 4);
    EXPECT_DOUBLE_EQ(layout.columnsAndGap(500).second, 20) << "the spare width spreads into the gaps";

    layout.anchor = GalleryAnchoredFlowLayout::Anchor{10, 1};
    EXPECT_EQ(layout.cell(0, 4), (std::pair<int64_t, int64_t>{0, 0})) << "a first row of one item";
    EXPECT_EQ(layout.cell(1, 4), (std::pair<int64_t, int64_t>{1, 0}));
    EXPECT_EQ(layout.cell(10, 4), (std::pair<int64_t, int64_t>{3, 1}));
    layout.anchor = GalleryAnchoredFlowLayout::Anchor{10, 9};  // clamped to the last column
    EXPECT_EQ(layout.cell(10, 4).second, 3);
    layout.anchor = GalleryAnchoredFlowLayout::Anchor{20, 1};  // past the items: ignored
    EXPECT_EQ(layout.cell(5, 4), (std::pair<int64_t, int64_t>{1, 1}));
    layout.anchor = GalleryAnchoredFlowLayout::Anchor{1, 3};  // index below its column: unshifted
    EXPECT_EQ(layout.cell(5, 4), (std::pair<int64_t, int64_t>{1, 1}));

    count = 0;
    layout.anchor.reset();
    EXPECT_DOUBLE_EQ(layout.contentHeight(), 6);
    EXPECT_TRUE(layout.itemsIn(QRectF(0, 0, 1000, 1000)).empty());
}

TEST(GalleryPlaceKeeper, KeepsTheTileUnderTheEyeAcrossAResizeAndAReload)
{
    ShownGrid shown(5 * 120 + 6 * 6 + 40, 500, 200);
    GalleryGridModel& model = shown.model;
    GalleryGridView& grid = shown.grid;
    QCoreApplication::processEvents();
    const int columnsBefore = grid.columnCount();
    ASSERT_GE(columnsBefore, 4);

    // The user scrolls into the middle; the place is the tile nearest the middle of the view.
    grid.verticalScrollBar()->setValue(2000);
    QCoreApplication::processEvents();
    const GalleryPlaceKeeper::Place place = grid.placeKeeper()->place();
    ASSERT_FALSE(place.isTop);
    const int row = rowOf(model, place.key.toStdString());
    ASSERT_GE(row, 0);
    const double midY = shownMidY(grid, row);

    // A narrower window: fewer columns, the same tile at the same height.
    grid.resize(3 * 120 + 4 * 6 + 40, 500);
    QCoreApplication::processEvents();
    ASSERT_LT(grid.columnCount(), columnsBefore);
    EXPECT_NEAR(shownMidY(grid, row), midY, 1.0);

    // A reload of the same page with one photo more at the front: the same photo, the same height.
    grid.setKeepsPlaceOnReset(true);
    auto more = records(1, 1000);
    auto page = records(200);
    more.insert(more.end(), page.begin(), page.end());
    model.setRecords(more);
    QCoreApplication::processEvents();
    const int moved = rowOf(model, place.key.toStdString());
    ASSERT_EQ(moved, row + 1);
    EXPECT_NEAR(shownMidY(grid, moved), midY, 1.0);

    // Another page starts at the top.
    model.setRecords(records(50, 5000));
    QCoreApplication::processEvents();
    EXPECT_EQ(grid.verticalScrollBar()->value(), 0);
    EXPECT_TRUE(grid.placeKeeper()->place().isTop);
}

TEST(GalleryPlaceKeeper, AMissingKeyClearsTheAnchorWithoutScrolling)
{
    ShownGrid shown(600, 400, 100);
    GalleryGridModel& model = shown.model;
    GalleryGridView& grid = shown.grid;
    grid.verticalScrollBar()->setValue(1500);
    QCoreApplication::processEvents();
    ASSERT_FALSE(grid.placeKeeper()->place().isTop);
    grid.anchoredLayout().anchor = GalleryAnchoredFlowLayout::Anchor{3, 1};
    const int before = grid.verticalScrollBar()->value();
    grid.setKeepsPlaceOnReset(true);
    model.setRecords(records(100, 700));
    QCoreApplication::processEvents();
    EXPECT_FALSE(grid.anchoredLayout().anchor.has_value());
    EXPECT_EQ(grid.anchoredLayout().bottomPadding, 0);
    EXPECT_EQ(grid.verticalScrollBar()->value(), before);
}

namespace {

// Counts the resizes of a widget.
class ResizeCounter : public QObject {
public:
    int count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Resize)
            ++count;
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace

// A page that no longer needs the scroll bar, with the photo kept in place that was measured while
// the bar still showed: the restored place must not bring the bar back, which narrows the view,
// moves the photo and hides the bar again without end (the window then never answers).
TEST(GalleryPlaceKeeper, AKeptPhotoOnAShorterPageSettles)
{
    ShownGrid shown(600, 400, 100);
    GalleryGridModel& model = shown.model;
    GalleryGridView& grid = shown.grid;
    QCoreApplication::processEvents();
    ASSERT_GT(grid.verticalScrollBar()->maximum(), 0);

    ResizeCounter resizes;
    grid.viewport()->installEventFilter(&resizes);
    grid.setKeepsPlaceOnReset(true);
    model.setRecords(records(1));
    grid.placeKeeper()->keep(QStringLiteral("/photos/IMG_0.jpg"));
    for (int round = 0; round < 100; ++round)
        QCoreApplication::processEvents();
    const int settled = resizes.count;
    for (int round = 0; round < 20; ++round)
        QCoreApplication::processEvents();
    EXPECT_EQ(resizes.count, settled) << "the view still resizes itself";
    EXPECT_LE(settled, 2);
    EXPECT_EQ(grid.verticalScrollBar()->value(), 0);
}
