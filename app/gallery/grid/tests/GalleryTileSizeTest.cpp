/*
 * Checks that enlarging the gallery's tiles brings sharper thumbnails and does not just stretch
 * the small ones. A photos view over a test catalogue loads a page at the smallest tile size, then
 * gets the largest size through the size pill's signal, and the image held by the grid model must
 * grow.
 */
#include "app/gallery/tab/PhotosView.h"

#include <gtest/gtest.h>

#include "app/collections/CatalogueCurationLease.h"
#include "app/gallery/common/EditorSaveDestinationCoordinator.h"
#include "app/gallery/grid/GalleryGridModel.h"
#include "app/gallery/grid/GalleryGridView.h"
#include "app/gallery/grid/GalleryThumbnailSizePill.h"
#include "app/gallery/tests/GalleryTestCatalogue.h"

using namespace ovelmere;
using ovelmere::testing::waitUntil;

namespace {

class GalleryTileSizeFixture : public ovelmere::testing::GalleryCatalogueFixture {};

int longEdge(const QImage& image)
{
    return std::max(image.width(), image.height());
}

}  // namespace

TEST_F(GalleryTileSizeFixture, ALargerTileLoadsItsThumbnailsAgainAtItsSize)
{
    const std::vector<ovelmere::testing::TestPhoto> photos = roll("roll", 2);
    addPhotos(photos, false);
    for (const auto& photo : photos)
        ASSERT_TRUE(platform::writeImage(ovelmere::testing::solidImage(1600, 1200, 30, 90, 200), pathOf(photo), {}).ok());
    // Both are declared before the view because locals are destroyed in reverse order, so they
    // outlive the view they are handed to.
    CatalogueCurationLease lease;
    EditorSaveDestinationCoordinator editorSaves;
    PhotosView view(*m_preferences);
    view.resize(1400, 900);
    view.show();
    view.installCommands(lease, editorSaves);
    // The small size is set before the page loads, so that the first thumbnails are the small ones
    // the later comparison needs.
    emit view.sizePill()->thumbnailSizeChanged(GalleryThumbnailSizePill::kMinimumSize);
    QCoro::waitFor(view.loadPage(1));
    ASSERT_TRUE(waitUntil([&] { return !view.gridModel()->thumbnail(0).isNull(); }));
    const int small = longEdge(view.gridModel()->thumbnail(0));

    emit view.sizePill()->thumbnailSizeChanged(GalleryThumbnailSizePill::kMaximumSize);
    EXPECT_EQ(view.grid()->tileWidth(), GalleryThumbnailSizePill::kMaximumSize);
    // Loading goes on in the background, so the test polls for the size. Waiting for a non-null
    // image would prove nothing, since row 0 already had one.
    EXPECT_TRUE(waitUntil([&] { return longEdge(view.gridModel()->thumbnail(0)) >= 3 * small; }))
        << "still " << longEdge(view.gridModel()->thumbnail(0)) << " pixels, loaded at " << small;
}
