/*
 * Shows fifty photos in a BrowseView and follows the first and last rows through a scroll to the
 * bottom and back. Images are read through the table model's thumbnail role, while the view itself
 * reports which rows count as near, so the checks don't depend on how wide that margin is. Checks
 * that a row stays empty mean something only after the loader and the event loop have both been
 * drained.
 */
#include "app/browse/view/BrowseView.h"

#include <algorithm>

#include <QCoreApplication>
#include <QImage>
#include <QScrollBar>
#include <QTableView>

#include "app/browse/table/BrowseTableModel.h"
#include "app/browse/view/tests/BrowseViewFixture.h"
#include "app/gallery/grid/GalleryThumbnailLoader.h"

using namespace ovelmere;
using namespace ovelmere::testing;

namespace {

// A role that holds no image converts to a null QImage, so isNull() on the result means the row
// has no thumbnail.
QImage thumbnailOf(const BrowseView& view, int row)
{
    return view.tableModel()->index(row, 0).data(BrowseTableModel::thumbnailRole).value<QImage>();
}

bool nearThumbnailsShown(const BrowseView& view)
{
    // all_of is true for an empty range, so without the empty check a view with no near rows yet
    // would pass as fully loaded.
    const std::vector<int> rows = view.nearRows();
    return !rows.empty() &&
           std::all_of(rows.begin(), rows.end(), [&](int row) { return !thumbnailOf(view, row).isNull(); });
}

}  // namespace

// A page's rows hold thumbnails only near the viewport: one far below loads nothing until it is
// scrolled to, and one scrolled far away gives up its load and its image.
TEST_F(BrowseViewFixture, OnlyRowsNearTheViewportHoldThumbnails)
{
    addPhotos(50);
    BrowseView view(*m_preferences);
    view.resize(1200, 800);
    view.show();
    ASSERT_TRUE(waitUntil([&] { return !view.isLoading() && view.tableModel()->rowCount() == 50; }));
    ASSERT_TRUE(waitUntil([&] { return nearThumbnailsShown(view); }));
    const auto near = [&](int row) {
        const std::vector<int> rows = view.nearRows();
        return std::find(rows.begin(), rows.end(), row) != rows.end();
    };
    // Handling events can start more loads after the first idle, so the loader and the event loop
    // each get a second turn.
    const auto settle = [&] {
        view.thumbnailLoader()->waitForIdle();
        QCoreApplication::processEvents();
        view.thumbnailLoader()->waitForIdle();
        QCoreApplication::processEvents();
    };
    const int last = 49;
    ASSERT_TRUE(near(0));
    ASSERT_FALSE(near(last)) << "the page is several screens tall";
    settle();
    EXPECT_TRUE(thumbnailOf(view, last).isNull()) << "a row far below the viewport loads nothing";

    QScrollBar* bar = view.table()->verticalScrollBar();
    bar->setValue(bar->maximum());
    // No events are processed between the scroll and these checks, so the near rows must change
    // and row 0 must drop its image within setValue itself.
    ASSERT_TRUE(near(last));
    ASSERT_FALSE(near(0));
    EXPECT_TRUE(thumbnailOf(view, 0).isNull()) << "the row scrolled away gives its image up at once";
    ASSERT_TRUE(waitUntil([&] { return nearThumbnailsShown(view); }));
    settle();
    EXPECT_TRUE(thumbnailOf(view, 0).isNull()) << "no late result reaches a row out of view";

    bar->setValue(0);
    ASSERT_TRUE(waitUntil([&] { return nearThumbnailsShown(view); })) << "a row scrolled back loads again";
    EXPECT_TRUE(thumbnailOf(view, last).isNull());
}
