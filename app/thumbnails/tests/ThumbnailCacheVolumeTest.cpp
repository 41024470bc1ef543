/*
 * Checks the cache count against a folder that is absent, then filled, then read with a cancelled
 * token.
 */
#include "app/thumbnails/ThumbnailCacheVolume.h"

#include <fstream>

#include <gtest/gtest.h>

#include "app/thumbnails/ThumbnailCacheBuilder.h"
#include "platform/testing/TempDir.h"

namespace ovelmere {

TEST(ThumbnailCacheVolume, TheCacheCountIsEveryEntryAndNothingOnceCancelledOrUnreadable)
{
    testing::IsolatedUserFolders folders;
    const auto cancelled = std::make_shared<std::atomic<bool>>(false);
    EXPECT_EQ(countCachedThumbnailFiles(cancelled), 0) << "no cache folder yet";

    const std::filesystem::path cache = ThumbnailCacheBuilder::cacheFolder();
    std::filesystem::create_directories(cache / "a folder counts too");
    std::ofstream(cache / "1.png") << "png";
    std::ofstream(cache / "2.png") << "png";
    // Two files and one folder; entries are counted whatever their kind.
    EXPECT_EQ(countCachedThumbnailFiles(cancelled), 3);
    // A null token is accepted and means the count cannot be cancelled.
    EXPECT_EQ(countCachedThumbnailFiles(nullptr), 3);

    cancelled->store(true);
    // The three entries are still there, so the 0 comes from the token alone.
    EXPECT_EQ(countCachedThumbnailFiles(cancelled), 0) << "a token cancelled before the listing";
}

}  // namespace ovelmere
