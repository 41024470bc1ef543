/*
 * Checks which route decodeRAWDisplay() takes for a file and what it reports when there is no
 * image. An ordinary JPEG comes back as an image not marked as developed RAW, while broken,
 * missing and online-only files come back as results with an error text. Calling get() on each
 * decode blocks until its result is there.
 */
#include "app/editor/EditorRawDisplayDecode.h"

#include <fstream>

#include <sys/xattr.h>

#include <gtest/gtest.h>

#include "platform/files/CloudPlaceholderMark.h"
#include "platform/imageio/testing/PropertyFixtureFiles.h"
#include "platform/testing/TempDir.h"

namespace ovelmere {
namespace {

TEST(EditorRawDisplayDecode, NonRawFilesAndUndevelopableRawFilesGoToTheLoader)
{
    testing::TempDir dir;
    testing::writeJpegFixture(dir / "photo.jpg", 64, 48, nullptr);
    const RawDisplayDecodeResult jpeg = decodeRAWDisplay(dir / "photo.jpg").get();
    ASSERT_TRUE(jpeg.ok()) << jpeg.error;
    EXPECT_FALSE(jpeg.developedAsRaw);
    EXPECT_EQ(jpeg.image->width, 64);
    EXPECT_EQ(jpeg.image->height, 48);
    // The fourth channel is alpha; 65535 is the 16-bit maximum, so a JPEG comes out fully opaque.
    EXPECT_EQ(jpeg.image->pixel(3, 3)[3], 65535);

    // A RAW name (upper-case extension included) that LibRaw cannot develop: the loader decides.
    for (const char* name : {"broken.DNG", "broken.CR3"}) {
        SCOPED_TRACE(name);
        std::ofstream(dir / name) << "not a camera file";
        const RawDisplayDecodeResult broken = decodeRAWDisplay(dir / name).get();
        EXPECT_FALSE(broken.ok());
        EXPECT_FALSE(broken.developedAsRaw);
        // The error has to name the file, so the user can tell which one failed.
        EXPECT_NE(broken.error.find(name), std::string::npos) << broken.error;
    }
    // A missing file is reported in the result like other failures, not thrown out of get().
    const RawDisplayDecodeResult missing = decodeRAWDisplay(dir / "gone.nef").get();
    EXPECT_FALSE(missing.ok());
    EXPECT_FALSE(missing.error.empty());
}

TEST(EditorRawDisplayDecode, AProvidersPlaceholderIsRefusedAsOnlineOnlyWithoutBeingRead)
{
    testing::TempDir dir;
    testing::writeJpegFixture(dir / "photo.jpg", 64, 48, nullptr);  // whole bytes: only the mark refuses it
    std::ofstream(dir / "scan.dng") << "not a camera file";
    for (const char* name : {"photo.jpg", "scan.dng"}) {
        SCOPED_TRACE(name);
        // Not every file system stores user attributes. Without the mark there is nothing to test,
        // so the test is skipped, not failed.
        if (::setxattr((dir / name).c_str(), platform::kProviderPlaceholderAttribute, "1", 1, 0) != 0)
            GTEST_SKIP() << "this file system keeps no user attributes";
        const RawDisplayDecodeResult decoded = decodeRAWDisplay(dir / name).get();
        EXPECT_FALSE(decoded.ok());
        EXPECT_FALSE(decoded.developedAsRaw);
        // The text is the same for the intact JPEG and the undecodable DNG, so the mark takes
        // precedence over any decoding error.
        EXPECT_EQ(decoded.error, std::string("Online-only file not downloaded: ") + name);
    }
}

}  // namespace
}  // namespace ovelmere
