/*
 * Drives the whole builder, and one lane on its own, over real pictures written to a temporary
 * folder. Fixture writes each file, enters it in a fake catalogue and stands in for the builder's
 * services, so a test can set the disk's answer and count culling starts and saved results. A test
 * adds its photos, starts a build, waits for idle and then reads the builder's counters, the
 * in-progress flag and the cache files. The flag is the thread through most of it: it stays set
 * while a build is owed and is cleared by one that ends well enough.
 */
#include "app/thumbnails/PhotosThumbnailBuilder.h"

#include <fstream>

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "app/gallery/ImageHelpers.h"
#include "app/thumbnails/ThumbnailBuildLane.h"
#include "app/thumbnails/ThumbnailCacheBuilder.h"
#include "app/thumbnails/ThumbnailFileStamps.h"
#include "app/thumbnails/ThumbnailLaneScheduler.h"
#include "app/thumbnails/ThumbnailTimingLog.h"
#include "app/thumbnails/testing/FakeThumbnailServices.h"
#include "platform/crypto/Digest.h"
#include "platform/imageio/ImageWriter.h"
#include "platform/imageio/testing/LinearDngFixture.h"
#include "platform/log/Logger.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/TempDir.h"
#include "platform/video/testing/VideoFixtureWriter.h"

using namespace ovelmere;
using platform::PixelType;
using platform::RasterImage;
using Builder = PhotosThumbnailBuilder;

namespace {

// Left half red, right half blue: an upright thumbnail keeps red on the left.
RasterImage halves(int width, int height, PixelType type = PixelType::uint8)
{
    RasterImage image = RasterImage::make(width, height, type);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Integer division puts the seam left of centre for an odd width: 5 pixels give 2 red
            // columns and 3 blue.
            const bool left = x < width / 2;
            if (type == PixelType::uint16) {
                uint16_t* pixel = image.pixel<uint16_t>(x, y);
                // Channel 0 is red, 2 is blue and 3 is alpha. The other two channels are not
                // written and keep what make gave them.
                pixel[left ? 0 : 2] = 65535;
                pixel[3] = 65535;
            } else {
                uint8_t* pixel = image.pixel<uint8_t>(x, y);
                pixel[left ? 0 : 2] = 255;
                pixel[3] = 255;
            }
        }
    return image;
}

// Member order matters: the folders come first because the preferences and the photo path are made
// from their root, and the builder comes after the services it refers to, so it is destroyed
// before them. Its callbacks capture this, so a Fixture must stay where it was constructed.
struct Fixture {
    ovelmere::testing::IsolatedUserFolders folders;
    platform::Preferences preferences{folders.root() / "preferences.json"};
    ovelmere::testing::FakeThumbnailCatalogue catalogue;
    ovelmere::testing::FakeThumbnailOperationLog log;
    std::filesystem::path photos = folders.root() / "photos";
    ThumbnailTimingLog timing{&ThumbnailTimingLog::monotonicNanoseconds, [](const std::string&) {}};
    // Handed back by hasRoom whatever byte count is asked for, and read at the time of the call,
    // so a test may change it after the builder exists.
    std::optional<bool> room = true;
    int cullingStarts = 0;
    std::vector<Builder::StatusResult> statusResults;
    std::unique_ptr<Builder> builder;
    int64_t nextId = 1;

    Fixture()
    {
        // QCoro::waitFor runs a Qt event loop, which needs an application object.
        ovelmere::testing::ensureCoreApplication();
        std::filesystem::create_directories(photos);
        builder = std::make_unique<Builder>(Builder::Services{
            .catalogue = catalogue,
            .preferences = preferences,
            .operationLog = log,
            .stampCovers = [](int64_t) { return true; },
            .hasRoom = [this](uint64_t) { return room; },
            .startCulling = [this] { ++cullingStarts; },
            .storedStatusEnding = [this] {
                // Answers from the results saved so far, so a second build in the same test sees
                // how the first one ended.
                return statusResults.empty() ? Builder::StatusResult::Ending::none : statusResults.back().ending;
            },
            .saveStatusResult = [this](const Builder::StatusResult& result) { statusResults.push_back(result); },
            .timing = &timing,
        });
    }

    // The file must already be on disk, since its size and stamp are copied into the record. Ids
    // count up from 1 in the order of the calls, and tests that pass ids rely on that.
    std::string add(const std::string& name)
    {
        const auto path = photos / name;
        // The comma adds the record first and only then binds the reference to the newest entry.
        coreapi::ImageRecord& record = (catalogue.add(nextId++, path.string()), catalogue.records.back());
        record.fileSize = std::filesystem::file_size(path);
        record.modifiedTimestamp = *fileStamp(path);
        return path.string();
    }
    std::string image(const std::string& name, const RasterImage& pixels, platform::ImageFileFormat format, int orientation = 1)
    {
        platform::ImageWriteOptions options{.format = format, .orientation = orientation};
        // EXPECT rather than ASSERT, because ASSERT can only be used in a function that returns
        // void.
        EXPECT_TRUE(platform::writeImage(pixels, photos / name, options).ok()) << name;
        return add(name);
    }
    void buildAll()
    {
        // With an empty list the build covers the whole catalogue.
        builder->start({}, true, true);
        QCoro::waitFor(builder->waitUntilIdle());
    }
};

}  // namespace

// Three builds over the same five files: the first makes everything, the second finds it all
// current, and the third has one changed original.
TEST(PhotosThumbnailBuilder, BuildsOneUprightStampedPngPerPhotoAndThenDecodesNothing)
{
    Fixture fixture;
    const std::string plain = fixture.image("plain.jpg", halves(1600, 1200), platform::ImageFileFormat::jpeg);
    const std::string turned = fixture.image("turned.jpg", halves(1600, 1200), platform::ImageFileFormat::jpeg, 6);
    const std::string deep = fixture.image("deep.tif", halves(1000, 500, PixelType::uint16), platform::ImageFileFormat::tiff);
    ASSERT_TRUE(ovelmere::testing::writeLinearDng(fixture.photos / "small-preview.dng", 1200, 800, 1, 120));
    const std::string dng = fixture.add("small-preview.dng");
    ovelmere::testing::writeVideoFixture(fixture.photos / "clip.mov", {.width = 960, .height = 540, .frames = 48});
    const std::string video = fixture.add("clip.mov");

    std::vector<std::string> lines;
    // Must be in place before the build starts. The list is declared ahead of it, so it outlives
    // the callback that fills it.
    platform::ScopedLogCapture capture([&](const platform::LogMessage& message) { lines.push_back(message.text); });
    fixture.buildAll();

    EXPECT_EQ(fixture.builder->built(), 5);
    EXPECT_EQ(fixture.builder->writeFailures(), 0);
    EXPECT_FALSE(fixture.builder->lastFailureNotice().has_value());
    EXPECT_FALSE(fixture.preferences.boolValue(Builder::kInProgressKey)) << "a clean whole build settles the owed flag";
    EXPECT_EQ(fixture.cullingStarts, 1);
    EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                           [](const std::string& line) {
                               return line.rfind("Thumbnails: 1 RAW file(s) had no picture inside them big enough", 0) == 0;
                           }),
              lines.end())
        << "the DNG is handed on to the lane of three";

    struct Expected { std::string path; int width; int height; };
    // Stills are fitted to a longest edge of 800 and the video to 400. The DNG's 1200 x 800 gives
    // 800 x 533.3, so one pixel either way is allowed for rounding. The turned photo swaps its
    // sides, from 800 x 600 to 600 x 800.
    const Expected expected[] = {
        {plain, 800, 600}, {turned, 600, 800}, {deep, 800, 400}, {dng, 800, 533}, {video, 400, 225}};
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.path);
        const auto cached = ThumbnailCacheBuilder::cacheURL(e.path);
        // The name comes from the full path and not from the contents, so an edited photo keeps
        // its cache file and only the stamp tells that it is stale.
        EXPECT_EQ(cached.filename(), platform::sha256Hex(e.path) + ".png");
        const auto thumbnail = decodedImage(cached);
        ASSERT_TRUE(thumbnail.has_value());
        EXPECT_NEAR(thumbnail->width, e.width, 1);
        EXPECT_NEAR(thumbnail->height, e.height, 1);
        EXPECT_EQ(fileStamp(cached), fileStamp(e.path));
    }
    // Orientation 6 turns the picture a quarter clockwise: the red left half comes to the top.
    const auto upright = decodedImage(ThumbnailCacheBuilder::cacheURL(turned));
    // The thumbnail is 600 x 800 with the seam at y = 400, so y = 100 lies in the red half and y =
    // 700 in the blue. Only the red channel is read, with margins for JPEG loss. The loop above
    // has already asserted that this file decodes.
    EXPECT_GT(upright->pixel<uint8_t>(300, 100)[0], 200);
    EXPECT_LT(upright->pixel<uint8_t>(300, 700)[0], 60);

    ASSERT_EQ(fixture.statusResults.size(), 1u);
    EXPECT_EQ(fixture.statusResults[0].ending, Builder::StatusResult::Ending::finished);
    EXPECT_EQ(fixture.statusResults[0].done, 5);

    fixture.buildAll();
    // The count starts over with each build, while completed also takes in photos whose thumbnail
    // was already current.
    EXPECT_EQ(fixture.builder->built(), 0) << "a second build decodes nothing";
    EXPECT_EQ(fixture.builder->completed(), 5);
    EXPECT_EQ(fixture.statusResults.size(), 1u) << "a finished result is kept when nothing was built";

    setFileDates(deep, 1'500'000'000);
    fixture.buildAll();
    // The other four originals keep their stamps, which still match their thumbnails.
    EXPECT_EQ(fixture.builder->built(), 1) << "a touched original is rebuilt, alone";
    EXPECT_EQ(fileStamp(ThumbnailCacheBuilder::cacheURL(deep)), 1'500'000'000);
}

TEST(PhotosThumbnailBuilder, NoRoomStopsTheBuildAndKeepsItOwed)
{
    Fixture fixture;
    fixture.image("a.jpg", halves(100, 80), platform::ImageFileFormat::jpeg);
    fixture.room = false;
    fixture.buildAll();
    ASSERT_TRUE(fixture.builder->lastFailureNotice().has_value());
    EXPECT_EQ(fixture.builder->lastFailureNotice()->kind, Builder::FailureNotice::Kind::diskFull);
    EXPECT_EQ(fixture.builder->lastFailureNotice()->message,
              "Thumbnails stopped because the disk is nearly full. None were made. Culling and face indexing were NOT "
              "started, because they need those thumbnails. Free some space and Ovelmere will pick up where it stopped.");
    EXPECT_TRUE(fixture.preferences.boolValue(Builder::kInProgressKey));
    EXPECT_EQ(fixture.cullingStarts, 0);
    // The refusal comes before the cache folder is even created.
    EXPECT_FALSE(std::filesystem::exists(ThumbnailCacheBuilder::cacheFolder()));
    // The first sentence and its space take 52 characters, so the count stands where "None were
    // made." does when nothing was built. It is written with a thousands separator.
    EXPECT_EQ(Builder::diskFullMessage(1234).find("1,234 were made before it ran out. "), 52u);
}

TEST(PhotosThumbnailBuilder, UnwritableThumbnailsEndTheBuildByTheirNumber)
{
    struct Case { int photos; bool clean; const char* start; };
    // The two sides of the limit. Nine failures still give a notice, but the build completes,
    // clears the flag and starts culling; at ten it fails, stays owed and starts none.
    for (const Case& c : {Case{9, true, "9 thumbnail(s) could not be saved. Everything else was built"},
                          Case{10, false, "10 thumbnails could not be saved. The thumbnail folder may be full"}}) {
        SCOPED_TRACE(c.photos);
        Fixture fixture;
        for (int i = 0; i < c.photos; ++i)
            fixture.image(std::to_string(i) + ".jpg", halves(60, 40), platform::ImageFileFormat::jpeg);
        // A file where the cache folder should be: no thumbnail can be written.
        std::filesystem::create_directories(ThumbnailCacheBuilder::cacheFolder().parent_path());
        // The temporary stream closes at the end of this statement, leaving a plain file at the
        // folder's path. Each case has its own Fixture, so the obstacle does not carry over.
        std::ofstream(ThumbnailCacheBuilder::cacheFolder()) << "in the way";
        fixture.buildAll();
        EXPECT_EQ(fixture.builder->writeFailures(), c.photos);
        ASSERT_TRUE(fixture.builder->lastFailureNotice().has_value());
        EXPECT_EQ(fixture.builder->lastFailureNotice()->kind, Builder::FailureNotice::Kind::writeStorm);
        // rfind from position 0 matches only at the start, so the rest of the message is left
        // open.
        EXPECT_EQ(fixture.builder->lastFailureNotice()->message.rfind(c.start, 0), 0u)
            << fixture.builder->lastFailureNotice()->message;
        EXPECT_EQ(fixture.preferences.boolValue(Builder::kInProgressKey), !c.clean);
        EXPECT_EQ(fixture.cullingStarts, c.clean ? 1 : 0);
        ASSERT_EQ(fixture.log.runs.size(), 1u);
        EXPECT_EQ(fixture.log.runs[0].kind, "thumbnail_build");
        EXPECT_EQ(fixture.log.runs[0].outcome, c.clean ? "completed" : "failed");
        ASSERT_EQ(fixture.statusResults.size(), 1u);
        EXPECT_EQ(fixture.statusResults[0].ending,
                  c.clean ? Builder::StatusResult::Ending::finished : Builder::StatusResult::Ending::problem);
        EXPECT_EQ(fixture.statusResults[0].skipped, c.photos) << "thumbnails not saved count as skipped";
    }
}

TEST(PhotosThumbnailBuilder, RequestsDuringABuildBecomeItsFollowUp)
{
    Fixture fixture;
    fixture.image("a.jpg", halves(100, 80), platform::ImageFileFormat::jpeg);
    fixture.builder->start({fixture.catalogue.records[0]}, false, false);
    EXPECT_TRUE(fixture.builder->isBuilding());
    fixture.image("b.jpg", halves(100, 80), platform::ImageFileFormat::jpeg);
    bool called = false;
    // Nothing has waited since the first start, so this request arrives while that build is still
    // under way.
    fixture.builder->start({fixture.catalogue.records[1]}, false, false, [&] { called = true; });
    EXPECT_TRUE(fixture.builder->followUpRequested());
    // Idle means the follow-up has ended too, which is why its callback and b's thumbnail can be
    // checked straight away.
    QCoro::waitFor(fixture.builder->waitUntilIdle());
    EXPECT_TRUE(called);
    EXPECT_TRUE(std::filesystem::exists(ThumbnailCacheBuilder::cacheURL(fixture.catalogue.records[1].filePath)));
}

TEST(ThumbnailBuildLane, TheLaneOfThreeNeverRunsMoreThanThreeAtOnce)
{
    Fixture fixture;
    std::vector<coreapi::ImageRecord> records;
    for (int i = 0; i < 10; ++i) {
        fixture.image(std::to_string(i) + ".png", halves(400, 300), platform::ImageFileFormat::png);
        records.push_back(fixture.catalogue.records.back());
    }
    ThumbnailLaneScheduler scheduler;
    ThumbnailBuildLane lane({.width = 3, .fullDecode = true, .scheduler = &scheduler});
    const auto handedOn = QCoro::waitFor(lane.run(records));
    EXPECT_TRUE(handedOn.empty());
    // An upper bound only: how many pictures overlap depends on timing, and a quick run may never
    // reach three.
    EXPECT_LE(lane.highestInFlight(), 3);
    EXPECT_EQ(lane.tally()[static_cast<size_t>(ThumbnailBuildOutcome::built)], 10);
    // Every slot taken from the scheduler has been given back once the lane ends.
    EXPECT_EQ(scheduler.buildRunning(), 0);

    coreapi::ImageRecord tiff;
    tiff.filePath = "/big.tif";
    tiff.fileSize = 150'000'000;
    // Four times the recorded file size for a TIFF: 150,000,000 becomes 600,000,000. Only the path
    // changes before the next call, so the extension alone brings the estimate to 0.
    EXPECT_EQ(ThumbnailBuildLane::memoryEstimate(tiff, true), 600'000'000u);
    tiff.filePath = "/big.nef";
    EXPECT_EQ(ThumbnailBuildLane::memoryEstimate(tiff, true), 0u);
}

TEST(PhotosThumbnailBuilder, InsertedPhotosAreBuiltOnlyWhenTheirIdsCanBeTrusted)
{
    Fixture fixture;
    const std::string a = fixture.image("a.jpg", halves(100, 80), platform::ImageFileFormat::jpeg);
    const std::string b = fixture.image("b.jpg", halves(100, 80), platform::ImageFileFormat::jpeg);

    struct Case { const char* name; std::vector<int64_t> ids; std::optional<uint32_t> rows; };
    // The last two cases agree on the count of 2 and fail on the ids themselves: {1, 1} names one
    // photo twice, and the catalogue holds only ids 1 and 2.
    for (const Case& c : {Case{"no row count", {1, 2}, std::nullopt}, Case{"fewer rows", {1, 2}, 1},
                          Case{"a repeated id", {1, 1}, 2}, Case{"an id the catalogue lacks", {1, 99}, 2}}) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, so a flag found set afterwards was set by that case.
        fixture.preferences.setBool(Builder::kInProgressKey, false);
        fixture.builder->startInsertedImages(c.ids, c.rows);
        QCoro::waitFor(fixture.builder->waitUntilIdle());
        ASSERT_TRUE(fixture.builder->lastFailureNotice().has_value());
        EXPECT_EQ(fixture.builder->lastFailureNotice()->kind, Builder::FailureNotice::Kind::recordLookup);
        EXPECT_TRUE(fixture.preferences.boolValue(Builder::kInProgressKey)) << "the build stays owed";
        // Photo a has id 1, which is valid in all four cases, yet it is not built: one doubtful id
        // holds back the whole request.
        EXPECT_FALSE(std::filesystem::exists(ThumbnailCacheBuilder::cacheURL(a)));
    }

    fixture.preferences.setBool(Builder::kInProgressKey, false);
    // The ids need not come in catalogue order.
    fixture.builder->startInsertedImages({2, 1}, 2);
    QCoro::waitFor(fixture.builder->waitUntilIdle());
    EXPECT_EQ(fixture.builder->built(), 2);
    EXPECT_TRUE(std::filesystem::exists(ThumbnailCacheBuilder::cacheURL(b)));
    EXPECT_FALSE(fixture.preferences.boolValue(Builder::kInProgressKey)) << "a clean build settles what it set";
    // The count runs over the whole test, so it also shows that none of the four refused requests
    // started culling.
    EXPECT_EQ(fixture.cullingStarts, 1) << "inserted photos go on to culling";
}
