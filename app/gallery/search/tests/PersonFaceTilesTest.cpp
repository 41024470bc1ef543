/*
 * Checks how face tiles are cut out of cached thumbnails, using single-colour images so that the
 * centre pixel of a tile tells which photo it came from. The fixture writes thumbnails to the
 * cache location derived from a photo path and builds face records pointing at those paths. One
 * test passes records straight to the cutting function, while the other goes through the
 * asynchronous loader, which reads the fixture's catalogue.
 */
#include "app/gallery/search/PersonFaceTiles.h"

#include <gtest/gtest.h>

#include "app/gallery/common/ImageHelpers.h"
#include "app/gallery/tests/GalleryTestCatalogue.h"
#include "app/thumbnails/cache/ThumbnailCacheBuilder.h"

using namespace ovelmere;
using ovelmere::testing::solidImage;

namespace {

class PersonFaceTilesTest : public ovelmere::testing::GalleryCatalogueFixture {
protected:
    // A cached thumbnail for `path`: one colour all over.
    void cache(const std::string& path, uint8_t red, uint8_t green, uint8_t blue)
    {
        ASSERT_TRUE(writeThumbnailPNG(solidImage(200, 100, red, green, blue), ThumbnailCacheBuilder::cacheURL(path),
                                      std::nullopt));
    }

    // Only name, path and width vary. Read as fractions of the 200 by 100 thumbnail, the default
    // box is 40 by 40 pixels (0.2 * 200 and 0.4 * 100), so it is already square like the tile.
    static coreapi::PersonRepresentativeFaceRecord face(const std::string& name, const std::string& path,
                                                        double width = 0.2)
    {
        coreapi::PersonRepresentativeFaceRecord record;
        record.personName = name;
        record.analyzedFilePath = path;
        record.boundingBoxX = 0.4;
        record.boundingBoxY = 0.3;
        record.boundingBoxWidth = width;
        record.boundingBoxHeight = 0.4;
        return record;
    }
};

}  // namespace

TEST_F(PersonFaceTilesTest, CutsEachNamedFaceFromItsCachedThumbnailAndSkipsWhatCannotBeCut)
{
    const std::string red = folderPath("people") + "/red.jpg";
    const std::string blue = folderPath("people") + "/blue.jpg";
    const std::string uncached = folderPath("people") + "/uncached.jpg";
    cache(red, 220, 10, 10);
    cache(blue, 10, 10, 220);

    // Dee appears twice with different colours, so the order of the records decides the outcome:
    // red is cut first, then blue takes its place in the map.
    const std::map<QString, QImage> tiles = personFaceTiles(
        {face("Anna", red), face("Bo", uncached), face("Cara", red, 0.0), face("Dee", red), face("Dee", blue)}, 72);

    EXPECT_EQ(tiles.size(), 2u) << "no cache file and an empty box give no tile";
    ASSERT_TRUE(tiles.contains(QStringLiteral("Anna")));
    const QImage& anna = tiles.at(QStringLiteral("Anna"));
    EXPECT_EQ(anna.size(), QSize(72, 72));
    EXPECT_GT(anna.pixelColor(36, 36).red(), 200);
    ASSERT_TRUE(tiles.contains(QStringLiteral("Dee")));
    EXPECT_GT(tiles.at(QStringLiteral("Dee")).pixelColor(36, 36).blue(), 200) << "a later face of a name replaces it";
}

TEST_F(PersonFaceTilesTest, ACatalogueWithoutNamedPeopleGivesNoTiles)
{
    // The loader is a coroutine; waitFor blocks the test until it has its result.
    auto loading = loadPersonFaceTiles(72);
    EXPECT_TRUE(QCoro::waitFor(loading).empty());
}
