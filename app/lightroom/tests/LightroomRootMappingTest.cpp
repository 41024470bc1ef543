/*
 * Checks that a path recorded under /Volumes is read at the folder of the same name below one of
 * the given mount roots, and is otherwise left as recorded. The first test maps single paths
 * against folders in a temporary directory. The second writes a small catalog and checks that
 * images, keywords, sidecars and the lookup by id agree on the mapped path.
 */
#include "app/lightroom/LightroomRootMapping.h"

#include <gtest/gtest.h>

#include "app/lightroom/LightroomCatalogReader.h"
#include "app/lightroom/testing/LightroomCatalogFixture.h"
#include "platform/testing/TempDir.h"

namespace ovelmere {
namespace {

using testing::TempDir;

TEST(LightroomRootMapping, ReadsAVolumeRootAtTheMountedVolumeOfTheSameName)
{
    TempDir dir;
    const std::string media = (dir / "media").native();
    const std::string mnt = (dir / "mnt").native();
    std::filesystem::create_directories(media + "/Shoot 2019");
    // "Shoot 2019" exists under both roots, and the expected result lies under media, so the root
    // listed first wins.
    std::filesystem::create_directories(mnt + "/Shoot 2019");
    std::filesystem::create_directories(mnt + "/Other");
    LightroomRootMapping mapping({media, mnt});

    struct Case { std::string recorded; std::string read; };
    // Just the volume folders exist, not the files below them, so mapping may not depend on the
    // file being there. A volume named ".." is refused, and /VolumesX shows that the prefix must
    // end at a slash.
    const Case cases[] = {
        {"/Volumes/Shoot 2019/RAW/a.CR2", media + "/Shoot 2019/RAW/a.CR2"},
        {"/Volumes/Other/b.jpg", mnt + "/Other/b.jpg"},
        {"/Volumes/Absent/c.jpg", "/Volumes/Absent/c.jpg"},
        {"/Volumes/../etc/passwd", "/Volumes/../etc/passwd"},
        {"/Users/ann/Pictures/d.jpg", "/Users/ann/Pictures/d.jpg"},
        {"/VolumesX/e.jpg", "/VolumesX/e.jpg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.recorded);
        EXPECT_EQ(mapping.map(c.recorded), c.read);
    }
}

TEST(LightroomRootMapping, TheReaderGivesMappedPathsEverywhere)
{
    TempDir dir;
    const std::string media = (dir / "media").native();
    std::filesystem::create_directories(media + "/CARD");
    const auto catalog = dir / "Catalog.lrcat";
    {
        // The inner block destroys the fixture before the reader opens the same catalog.
        testing::LightroomCatalogFixture fixture(catalog);
        const int64_t folder = fixture.addFolder(fixture.addRoot("/Volumes/CARD/"), "DCIM/");
        const int64_t image = fixture.addImage({.folder = folder, .baseName = "A", .extension = "CR2",
                                                .sidecarExtensions = "JPG"});
        fixture.tagImage(image, fixture.addKeyword("k", std::nullopt));
    }
    auto opened = LightroomCatalogReader::open(catalog, nullptr);
    ASSERT_TRUE(opened.reader);
    // The roots are set before the cursor is opened, so the first batch is already mapped.
    opened.reader->setRemovableMountRoots({media});
    ASSERT_FALSE(opened.reader->openImageCursor());
    const std::string expected = media + "/CARD/DCIM/A.CR2";
    EXPECT_EQ(opened.reader->nextImageBatch(10).at(0).filePath, expected);
    EXPECT_EQ(opened.reader->readKeywordAssignments().value.at(0).filePath, expected);
    // A sidecar row is identified by its master, so the path expected here is the CR2, not the
    // JPG.
    EXPECT_EQ(opened.reader->readJPEGSidecars().value.at(0).masterFilePath, expected);
    EXPECT_EQ(opened.reader->readImageFilesById().value.begin()->second.filePath, expected);
}

}  // namespace
}  // namespace ovelmere
