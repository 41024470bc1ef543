/*
 * Checks that the EXIF capture date comes back as the stored text for a local JPEG, and that a
 * file without EXIF, a missing file and a marked placeholder give nothing.
 */
#include "app/cloud/CaptureDateText.h"

#include <sys/xattr.h>

#include <gtest/gtest.h>

#include "app/cloud/CloudFileClass.h"
#include "platform/imageio/testing/PropertyFixtureFiles.h"
#include "platform/testing/TempDir.h"

namespace ovelmere {
namespace {

TEST(CaptureDateText, IsReadOnlyFromALocalFileThatStatesIt)
{
    testing::TempDir folder;
    const testing::FixtureTags tags;
    testing::writeJpegFixture(folder / "local.jpg", 16, 12, &tags);
    // Carries the same tags as local.jpg, so once it is marked, an empty answer for it can come
    // only from the mark and not from a lack of data.
    testing::writeJpegFixture(folder / "online.jpg", 16, 12, &tags);
    testing::writePngFixture(folder / "plain.png", 8, 8, nullptr);
    EXPECT_EQ(exifCaptureDateText(folder / "local.jpg"), std::optional<std::string>("2024:05:06 07:08:09"))
        << "the text as stored";
    EXPECT_FALSE(exifCaptureDateText(folder / "plain.png")) << "a PNG without EXIF";
    EXPECT_FALSE(exifCaptureDateText(folder / "missing.jpg"));
    // A provider's placeholder is left unopened, whatever its bytes would say.
    if (::setxattr((folder / "online.jpg").c_str(), kProviderPlaceholderAttribute, "1", 1, 0) != 0)
        GTEST_SKIP() << "this file system keeps no user attributes";
    EXPECT_FALSE(exifCaptureDateText(folder / "online.jpg"));
}

}  // namespace
}  // namespace ovelmere
