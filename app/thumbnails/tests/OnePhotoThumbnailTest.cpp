/*
 * Runs makeThumbnail against real JPEG files in temporary folders and judges it by its outcome,
 * its callbacks, its log lines and the cache file it leaves. The first test calls it three times
 * on one photo, so each call starts from the cache the previous one left. The second marks a photo
 * as online-only and expects the same skip whoever owns it, with a log line for File Import photos
 * alone.
 */
#include "app/thumbnails/OnePhotoThumbnail.h"

#include <chrono>
#include <filesystem>
#include <vector>

#include <gtest/gtest.h>
#include <sys/xattr.h>

#include "app/cloud/CloudFileClass.h"
#include "app/thumbnails/ThumbnailCacheBuilder.h"
#include "platform/imageio/testing/PropertyFixtureFiles.h"
#include "platform/log/testing/LogLines.h"
#include "platform/testing/TempDir.h"

namespace ovelmere {
namespace {

TEST(OnePhotoThumbnail, ReplacingAStaleCachedThumbnailMarksThePhotosSearchVectorBeforeAndAfterTheWrite)
{
    testing::IsolatedUserFolders folders;
    testing::TempDir photos;
    coreapi::ImageRecord record;
    record.id = 7;
    record.filePath = (photos / "harbour.jpg").string();
    testing::writeJpegFixture(record.filePath, 64, 48, nullptr);
    std::vector<int64_t> marked;
    const OnePhotoThumbnailOptions options{.side = 20, .markVectorStale = [&](int64_t id) { marked.push_back(id); }};

    EXPECT_EQ(makeThumbnail(record, options), ThumbnailBuildOutcome::built);
    EXPECT_TRUE(marked.empty()) << "a first thumbnail replaces nothing";

    // The photo changed after its thumbnail was made.
    std::filesystem::last_write_time(record.filePath,
                                     std::filesystem::last_write_time(record.filePath) + std::chrono::hours(1));
    EXPECT_EQ(makeThumbnail(record, options), ThumbnailBuildOutcome::built);
    // The first build left the list empty, so both sevens come from this rebuild: one mark ahead
    // of the write and one after it.
    EXPECT_EQ(marked, (std::vector<int64_t>{7, 7}));

    EXPECT_EQ(makeThumbnail(record, options), ThumbnailBuildOutcome::cachedAlready);
    EXPECT_EQ(marked.size(), 2u) << "a current thumbnail is kept and marks nothing";
}

TEST(OnePhotoThumbnail, AFileImportPhotoStoredOnlyOnlineIsSkippedUnreadAndLoggedAsSetAside)
{
    testing::IsolatedUserFolders folders;
    testing::TempDir photos;
    coreapi::ImageRecord record;
    record.id = 3;
    record.filePath = (photos / "summit.jpg").string();
    testing::writeJpegFixture(record.filePath, 64, 48, nullptr);
    if (::setxattr(record.filePath.c_str(), kProviderPlaceholderAttribute, "1", 1, 0) != 0)
        GTEST_SKIP() << "this file system refuses user attributes";
    // Checks the setup first: if the attribute did not make the file a placeholder, the skips
    // below would prove nothing.
    ASSERT_EQ(classifyCloudFile(record.filePath), CloudFileClass::placeholder);
    const std::string logged = "File Import set aside the online-only original: " + record.filePath;

    struct Case { bool importPhoto; bool logs; };
    // Both cases expect cloudSkip. The callback's answer changes only whether the set-aside line
    // is logged.
    for (const Case c : {Case{false, false}, Case{true, true}}) {
        SCOPED_TRACE(c.importPhoto ? "a File Import photo" : "another photo");
        OnePhotoThumbnailOptions options{.side = 20};
        options.isImportPhoto = [&](const coreapi::ImageRecord&) { return c.importPhoto; };
        platform::testing::startLogLines("Thumbnails");
        EXPECT_EQ(makeThumbnail(record, options), ThumbnailBuildOutcome::cloudSkip);
        EXPECT_EQ(platform::testing::takeLogLines().find(logged) != std::string::npos, c.logs);
        // Holds for both cases, so the second also starts without a cached thumbnail.
        EXPECT_FALSE(std::filesystem::exists(ThumbnailCacheBuilder::cacheURL(record.filePath))) << "nothing was read";
    }
}

}  // namespace
}  // namespace ovelmere
