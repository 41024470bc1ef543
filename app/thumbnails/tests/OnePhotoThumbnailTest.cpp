#include "app/thumbnails/OnePhotoThumbnail.h"

#include <chrono>
#include <filesystem>
#include <vector>

#include <gtest/gtest.h>

#include "platform/imageio/testing/PropertyFixtureFiles.h"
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
    EXPECT_EQ(marked, (std::vector<int64_t>{7, 7}));

    EXPECT_EQ(makeThumbnail(record, options), ThumbnailBuildOutcome::cachedAlready);
    EXPECT_EQ(marked.size(), 2u) << "a current thumbnail is kept and marks nothing";
}

}  // namespace
}  // namespace ovelmere
