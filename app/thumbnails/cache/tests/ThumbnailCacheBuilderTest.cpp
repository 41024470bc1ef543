/*
 * Checks how cached thumbnails are named and loaded and when the builder signals a change. A file
 * name depends on the bytes of the key alone, a load gives an image only if the cached file
 * decodes, and a setter given the value already held stays silent. The tests that touch the cache
 * folder first redirect the user folders to temporary ones, which has to happen before a cache
 * path is asked for.
 */
#include "app/thumbnails/cache/ThumbnailCacheBuilder.h"

#include <fstream>
#include <set>

#include <gtest/gtest.h>

#include "platform/crypto/Digest.h"
#include "platform/imageio/ImageWriter.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere;

namespace {

// Writes a uniform image of the given size. A failed ASSERT leaves only this helper, so the
// calling test goes on and fails at its own load.
void writePng(const std::filesystem::path& file, int width, int height)
{
    platform::RasterImage image = platform::RasterImage::make(width, height, platform::PixelType::uint8);
    std::fill(image.bytes.begin(), image.bytes.end(), uint8_t{200});
    platform::ImageWriteOptions options;
    options.format = platform::ImageFileFormat::png;
    options.orientation = 0;
    ASSERT_TRUE(platform::writeImage(image, file, options).ok());
}

}  // namespace

TEST(ThumbnailCacheBuilder, NamesEachKeyByItsDigestUnderTheCacheFolder)
{
    ovelmere::testing::IsolatedUserFolders folders;
    const std::filesystem::path folder = folders.cacheRoot() / "cache" / "com.quenmoor.Ovelmere" / "thumbnails";
    EXPECT_EQ(ThumbnailCacheBuilder::cacheFolder(), ThumbnailCacheBuilder::cacheURL("").parent_path());

    struct Case { std::string key; };
    // The 5,000-character key is longer than a file name may be on common file systems, which a
    // digest of fixed length avoids. The two accented keys look alike but differ in their bytes,
    // and no normalisation may merge them.
    const Case cases[] = {
        {""},
        {"/a/Photos/x.jpg"},
        {std::string(5000, 'p')},
        {"/a/Caf\xC3\xA9.jpg"},    // precomposed é
        {"/a/Cafe\xCC\x81.jpg"},   // e and a combining accent
        {"/a/cafe.JPG"},
    };
    std::set<std::string> names;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key.substr(0, 40));
        const std::filesystem::path url = ThumbnailCacheBuilder::cacheURL(c.key);
        EXPECT_EQ(url.parent_path().filename(), "thumbnails");
        // 64 hexadecimal digits of SHA-256 and the four characters of ".png" make 68, whatever the
        // length of the key.
        EXPECT_EQ(url.filename().string().size(), 68u);
        EXPECT_EQ(url.filename().string(), platform::sha256Hex(c.key) + ".png");
        names.insert(url.filename().string());
    }
    // The set keeps one entry for each distinct name, so its size matches the number of cases only
    // if no two keys share a file.
    EXPECT_EQ(names.size(), std::size(cases)) << "keys differing in case or Unicode form name different files";
    EXPECT_EQ(ThumbnailCacheBuilder::cacheFileName(""),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855.png");
    EXPECT_FALSE(std::filesystem::exists(ThumbnailCacheBuilder::cacheFolder())) << "naming never creates the folder";
}

TEST(ThumbnailCacheBuilder, LoadsOnlyADecodablePng)
{
    ovelmere::testing::IsolatedUserFolders folders;
    std::filesystem::create_directories(ThumbnailCacheBuilder::cacheFolder());

    // Only the cached file is written, never a photo at the key's path: loading must not depend on
    // the original.
    writePng(ThumbnailCacheBuilder::cacheURL("/gone/from/catalogue.jpg"), 40, 30);
    const auto loaded = ThumbnailCacheBuilder::loadCachedThumbnail("/gone/from/catalogue.jpg");
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->width, 40);
    EXPECT_EQ(loaded->height, 30);

    // Each of these occupies the path where a thumbnail would be, as a folder, a file of no bytes
    // and a file of plain text. Like the key with no file at all, they must give an empty result.
    std::filesystem::create_directory(ThumbnailCacheBuilder::cacheURL("/folder.jpg"));
    std::ofstream(ThumbnailCacheBuilder::cacheURL("/empty.jpg"));
    std::ofstream(ThumbnailCacheBuilder::cacheURL("/text.jpg")) << "not an image";
    for (const char* key : {"/never/built.jpg", "/folder.jpg", "/empty.jpg", "/text.jpg"}) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(ThumbnailCacheBuilder::loadCachedThumbnail(key).has_value());
    }
}

TEST(ThumbnailCacheBuilder, AnnouncesOnlyRealChanges)
{
    ThumbnailCacheBuilder builder;
    EXPECT_FALSE(builder.isBuilding());
    EXPECT_FALSE(builder.lastBuildSummary().has_value());
    int changes = 0;
    QObject::connect(&builder, &ThumbnailCacheBuilder::stateChanged, [&] { ++changes; });

    builder.setLastBuildSummary(std::nullopt);
    EXPECT_EQ(changes, 0);
    const ThumbnailCacheBuilder::BuildSummary summary{.built = 3, .failed = 1};
    builder.setLastBuildSummary(summary);
    builder.setLastBuildSummary(summary);
    EXPECT_EQ(changes, 1);
    // Copying the summary and changing one field makes the flag the sole difference, so a
    // comparison that left it out would keep the count at 1.
    ThumbnailCacheBuilder::BuildSummary cancelled = summary;
    cancelled.cancelled = true;
    builder.setLastBuildSummary(cancelled);
    EXPECT_EQ(changes, 2) << "summaries differing only in cancelled differ";
    // A new builder has built nothing, so a count of 0 changes nothing and sends no signal.
    builder.setBuiltCount(0);
    EXPECT_EQ(changes, 2);
}
