#include "app/thumbnails/builder/PhotosThumbnailBuilder.h"

#include <gtest/gtest.h>

#include "app/operationlog/records/CullingProgressTracker.h"
#include "app/operationlog/records/NewJobAdmission.h"
#include "app/operationlog/records/OperationLogNotifier.h"
#include "app/operationlog/records/OperationLogRecorder.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "app/thumbnails/cache/ThumbnailCacheBuilder.h"
#include "app/thumbnails/cache/ThumbnailCacheVolume.h"
#include "app/thumbnails/cache/ThumbnailFileStamps.h"
#include "app/thumbnails/testing/FakeThumbnailServices.h"
#include "app/thumbnails/timing/ThumbnailTimingLog.h"
#include "platform/imageio/ImageWriter.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere;
using Builder = PhotosThumbnailBuilder;

namespace {

// A library of small photos on a cache volume with `roomBytes` to give; every room question
// the builder asks is kept.
struct RoomFixture {
    ovelmere::testing::IsolatedUserFolders folders;
    platform::Preferences preferences{folders.root() / "preferences.json"};
    ovelmere::testing::FakeThumbnailCatalogue catalogue;
    OperationLogNotifier notifier;
    NewJobAdmission admission;
    CullingProgressTracker culling{notifier, {}};
    OperationLogRecorder recorder{notifier, admission, culling};
    ThumbnailTimingLog timing{&ThumbnailTimingLog::monotonicNanoseconds, [](const std::string&) {}};
    std::filesystem::path photos = folders.root() / "photos";
    uint64_t roomBytes = UINT64_MAX;
    std::vector<uint64_t> asked;
    std::optional<ThumbnailCacheSurvey> cache;  // what the cache folder is said to hold; none: what it holds
    std::vector<ThumbnailCacheReach> listed;    // how far each survey of the folder was asked to read
    std::unique_ptr<Builder> builder;
    int64_t nextId = 1;

    RoomFixture()
    {
        ovelmere::testing::ensureCoreApplication();
        std::filesystem::create_directories(photos);
        EXPECT_TRUE(QCoro::waitFor(coreapi::initializeCatalogue((folders.root() / "catalogue.db").string())));
        builder = std::make_unique<Builder>(Builder::Services{
            .catalogue = catalogue,
            .preferences = preferences,
            .operationLog = recorder,
            .stampCovers = [](int64_t) { return true; },
            .hasRoom = [this](uint64_t bytes) -> std::optional<bool> {
                asked.push_back(bytes);
                return bytes <= roomBytes;
            },
            .surveyCache = [this](const std::shared_ptr<std::atomic<bool>>& cancelled, ThumbnailCacheReach reach) {
                listed.push_back(reach);
                return cache ? *cache : surveyThumbnailCache(cancelled, reach);
            },
            .timing = &timing,
        });
    }

    void addPhotos(int count)
    {
        for (int i = 0; i < count; ++i) {
            const auto path = photos / ("p" + std::to_string(nextId) + ".jpg");
            platform::RasterImage pixels = platform::RasterImage::make(640, 480, platform::PixelType::uint8);
            EXPECT_TRUE(platform::writeImage(pixels, path, {.format = platform::ImageFileFormat::jpeg}).ok());
            coreapi::ImageRecord& record = (catalogue.add(nextId++, path.string()), catalogue.records.back());
            record.fileSize = std::filesystem::file_size(path);
            record.modifiedTimestamp = *fileStamp(path);
        }
    }

    void buildAll()
    {
        asked.clear();
        builder->start({}, true, true);
        QCoro::waitFor(builder->waitUntilIdle());
    }

    // The mean size of the thumbnails in the cache, rounded up.
    uint64_t cachedMean() const
    {
        uint64_t bytes = 0;
        uint64_t files = 0;
        for (const auto& entry : std::filesystem::directory_iterator(ThumbnailCacheBuilder::cacheFolder())) {
            bytes += entry.file_size();
            ++files;
        }
        return files == 0 ? 0 : (bytes + files - 1) / files;
    }
};

}  // namespace

// Thumbnails are far smaller than the first guess: once some exist, the room asked for the rest
// follows their real size, so a small disk with room to spare is not refused.
TEST(PhotosThumbnailBuilderRoom, TheRoomAskedFollowsTheThumbnailsAlreadyMade)
{
    RoomFixture fixture;
    fixture.addPhotos(4);
    fixture.buildAll();
    EXPECT_EQ(fixture.asked, std::vector<uint64_t>{4 * Builder::kRoomPerThumbnail}) << "an empty cache asks the first guess";
    ASSERT_EQ(fixture.builder->built(), 4);
    const uint64_t mean = fixture.cachedMean();
    ASSERT_LT(mean, Builder::kRoomPerThumbnail / 10) << "small photos make small thumbnails";

    // Room for the three still to make at their real size, not for three first guesses.
    fixture.addPhotos(3);
    fixture.roomBytes = 1'000'000;
    fixture.buildAll();
    EXPECT_EQ(fixture.asked, std::vector<uint64_t>{3 * mean});
    EXPECT_FALSE(fixture.builder->diskGateTripped());
    EXPECT_EQ(fixture.builder->built(), 3);
    EXPECT_FALSE(fixture.builder->lastFailureNotice().has_value());
}

// A build refused for room counts the thumbnails that are there, not only those of this run.
TEST(PhotosThumbnailBuilderRoom, ADiskFullStopCountsTheThumbnailsAlreadyThere)
{
    RoomFixture fixture;
    fixture.addPhotos(3);
    fixture.buildAll();
    ASSERT_EQ(fixture.builder->built(), 3);

    fixture.addPhotos(2);
    fixture.roomBytes = 0;
    fixture.buildAll();
    EXPECT_TRUE(fixture.builder->diskGateTripped());
    EXPECT_EQ(fixture.builder->built(), 0);
    ASSERT_TRUE(fixture.builder->lastFailureNotice().has_value());
    EXPECT_EQ(fixture.builder->lastFailureNotice()->message.rfind(
                  "Thumbnails stopped because the disk is nearly full. 3 were made before it ran out. ", 0),
              0u)
        << fixture.builder->lastFailureNotice()->message;
}

// Only a whole-catalogue run lists the whole cache folder and counts its entries as made; a run of
// some photos reads a sample for the room each takes and expects all of its own.
TEST(PhotosThumbnailBuilderRoom, OnlyAWholeCatalogueRunListsTheWholeCacheFolder)
{
    RoomFixture fixture;
    fixture.addPhotos(4);
    fixture.cache = ThumbnailCacheSurvey{.entries = 1'200, .thumbnails = 1'200, .measured = 1'000, .measuredBytes = 17'000'000};

    fixture.buildAll();
    EXPECT_EQ(fixture.listed, std::vector{ThumbnailCacheReach::wholeFolder});
    EXPECT_EQ(fixture.builder->total(), 0) << "1,200 entries for 4 photos";
    EXPECT_TRUE(fixture.asked.empty()) << "nothing to make asks no room";
    EXPECT_EQ(fixture.builder->built(), 4) << "the lanes still run";

    fixture.listed.clear();
    fixture.asked.clear();
    const std::vector<coreapi::ImageRecord> some(fixture.catalogue.records.begin(), fixture.catalogue.records.begin() + 3);
    fixture.builder->start(some, false, false);
    QCoro::waitFor(fixture.builder->waitUntilIdle());
    EXPECT_EQ(fixture.listed, std::vector{ThumbnailCacheReach::sizeSample});
    EXPECT_EQ(fixture.builder->total(), 3);
    EXPECT_EQ(fixture.asked, std::vector<uint64_t>{3 * 17'000}) << "the sample's mean";

    // Stopped by a full disk, the run counts none of the sample's thumbnails as its own.
    fixture.roomBytes = 0;
    fixture.builder->start(some, false, false);
    QCoro::waitFor(fixture.builder->waitUntilIdle());
    ASSERT_TRUE(fixture.builder->lastFailureNotice().has_value());
    EXPECT_EQ(fixture.builder->lastFailureNotice()->message.find("1200"), std::string::npos)
        << fixture.builder->lastFailureNotice()->message;
    EXPECT_EQ(fixture.builder->lastFailureNotice()->message.find("1,200"), std::string::npos)
        << fixture.builder->lastFailureNotice()->message;
}
