/*
 * Checks how previews kept by Lightroom become thumbnails, from finding the index beside a catalog
 * to writing a scaled, turned image. Index path, level choice and rotation are tested as plain
 * values; the other lift tests lay out preview folders in a temporary directory and run the lift
 * on them. A preview sits under the first character of its uuid, then its first four characters,
 * in a file named uuid, digest and size. Each lift ends in a bucket, and the tests separate
 * lifted, already cached, no preview and read failure. The summary test then checks which counts
 * turn into sentences for the user.
 */
#include "app/lightroom/LightroomPreviewLift.h"

#include <sqlite3.h>

#include <chrono>
#include <fstream>

#include <gtest/gtest.h>

#include "app/gallery/common/ImageHelpers.h"
#include "app/lightroom/LightroomPreviewLiftWindow.h"
#include "app/thumbnails/lanes/ThumbnailLaneScheduler.h"
#include "platform/imageio/ImageWriter.h"
#include "platform/testing/TempDir.h"

namespace ovelmere {
namespace {

using testing::TempDir;

// Makes a real image that the lift can decode, with red following x and green following y, both
// wrapping at 256 (x = 300 stores 44). An ASSERT in a helper returns from the helper alone, so a
// failed write is reported but the calling test runs on.
void writePreview(const std::filesystem::path& file, int width, int height)
{
    std::filesystem::create_directories(file.parent_path());
    platform::RasterImage image = platform::RasterImage::make(width, height, platform::PixelType::uint8);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* pixel = image.pixel<uint8_t>(x, y);
            pixel[0] = static_cast<uint8_t>(x);
            pixel[1] = static_cast<uint8_t>(y);
            pixel[2] = 90;
            pixel[3] = 255;
        }
    ASSERT_TRUE(platform::writeImage(image, file.native() + ".jpg", {}).ok());
    std::filesystem::rename(file.native() + ".jpg", file);  // levels carry no extension
}

// The columns are declared without types, so SQLite keeps values as they are inserted: '7' stays
// text and 8 stays an integer. The rows argument is SQL appended to the table's creation and run
// in the same call.
void writeIndex(const std::filesystem::path& database, const std::string& rows)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(database.c_str(), &db), SQLITE_OK);
    const std::string sql = "CREATE TABLE ImageCacheEntry (imageId, uuid, digest, orientation);" + rows;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}

TEST(LightroomPreviewLift, FindsTheIndexAndPicksTheLevelNearest800)
{
    EXPECT_EQ(previewsDatabasePath("/L/My Cat.lrcat"), "/L/My Cat Previews.lrdata/previews.db");
    // Returns the size of the chosen level, or -1 when no level was chosen, so that both outcomes
    // compare as one number.
    const auto pick = [](std::vector<int64_t> sizes) {
        std::vector<LightroomPreviewCandidate> candidates;
        for (const int64_t size : sizes)
            candidates.push_back({size, std::to_string(size)});
        const auto chosen = pickPreviewLevel(candidates);
        return chosen ? chosen->size : -1;
    };
    // 640 is 160 away from 800 and 1024 is 224 away, yet 1024 wins: a level of at least 800 goes
    // before a smaller one, and the smallest of those is taken. With 320 and 640 nothing reaches
    // 800, so the largest is used.
    EXPECT_EQ(pick({640, 1024, 2048}), 1024);
    EXPECT_EQ(pick({2048, 800, 1024}), 800);
    EXPECT_EQ(pick({320, 640}), 640);
    EXPECT_EQ(pick({}), -1);
    // The two-letter codes are case sensitive: "DA" means a quarter turn, while "da" falls back to
    // 0 just as a missing orientation does.
    EXPECT_EQ(previewRotationDegrees(std::string("DA")), 90);
    EXPECT_EQ(previewRotationDegrees(std::string("CD")), 180);
    EXPECT_EQ(previewRotationDegrees(std::string("BC")), 270);
    EXPECT_EQ(previewRotationDegrees(std::string("da")), 0);
    EXPECT_EQ(previewRotationDegrees(std::nullopt), 0);
}

TEST(LightroomPreviewLift, ALevelIsNamedByItsSizeWithAtMostOneSign)
{
    TempDir dir;
    struct Case { const char* rest; bool candidate; };
    const Case cases[] = {
        {"900", true},   {"+900", true},  {"-5", true},     {"+-5", false}, {"-+5", false},
        {"++5", false},  {"+", false},    {"-", false},     {"", false},    {"1024.jpg", false},
        {" 900", false}, {"9 00", false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("level \"") + c.rest + "\"");
        // Numbering the uuids C100, C101 and so on gives each case a folder of its own. The check
        // after the loop reuses C101, the "+900" case, so it depends on that case staying second
        // in the table.
        const std::string uuid = "C" + std::to_string(100 + n++);
        const auto file = dir / uuid.substr(0, 1) / uuid.substr(0, 4) / (uuid + "-d_" + c.rest);
        std::filesystem::create_directories(file.parent_path());
        // An empty file is enough here, because previewFile is expected to judge a level by its
        // name without decoding it.
        std::ofstream(file).flush();
        EXPECT_EQ(previewFile(dir.path(), uuid, "d").has_value(), c.candidate);
    }
    // "+900" reads as 900: nearer 800 than 1024 beside it.
    std::ofstream(dir / "C" / "C101" / "C101-d_1024").flush();
    EXPECT_EQ(previewFile(dir.path(), "C101", "d"), dir / "C" / "C101" / "C101-d_+900");
}

// A job that throws (a folder failing mid-listing, a thumbnail path that cannot be given) counts
// as a preview that could not be read, and the lift still ends with every job's result.
TEST(LightroomPreviewLift, AJobThatThrowsIsAReadFailureAndTheLiftEnds)
{
    TempDir dir;
    const auto level = dir / "C" / "C0FF" / "C0FFEE-d_1200";
    std::filesystem::create_directories(level.parent_path());
    platform::RasterImage image = platform::RasterImage::make(1200, 600, platform::PixelType::uint8);
    ASSERT_TRUE(platform::writeImage(image, (dir / "level.jpg").native(), {}).ok());
    std::filesystem::rename(dir / "level.jpg", level);
    // Job A has a readable 1200-pixel level, so its failure can come from nothing but the path
    // function that throws. Job B has an empty uuid and must end as noPreview, which shows that
    // A's exception does not take the other job with it.
    auto jobs = std::make_shared<const std::vector<LightroomPreviewJob>>(std::vector<LightroomPreviewJob>{
        {.path = "/lift/A.jpg", .uuid = "C0FFEE", .digest = "d"}, {.path = "/lift/B.jpg", .uuid = "", .digest = ""}});
    const ThumbnailFileFor refusing = [&dir](const std::string& path) -> std::filesystem::path {
        if (path == "/lift/A.jpg")
            throw std::runtime_error("no thumbnail folder");
        return dir / "B.png";
    };
    ThumbnailLaneScheduler lanes;
    // Both slots start as lifted, a result neither job may end with, so a job that never reports
    // is noticed.
    std::vector<LightroomPreviewBucket> buckets(2, LightroomPreviewBucket::lifted);
    int seen = 0;
    // waitFor runs the event loop until the task ends, which keeps the locals captured by
    // reference alive for the whole lift. Results are stored by job index, so the checks do not
    // depend on the order of arrival.
    QCoro::waitFor(liftPreviewsOnBuildLane(jobs, dir.path(), refusing, false, 2, &lanes, [&](const LiftedPreview& lifted) {
        buckets[lifted.index] = lifted.bucket;
        ++seen;
        return true;
    }));
    EXPECT_EQ(seen, 2);
    EXPECT_EQ(buckets[0], LightroomPreviewBucket::readFail);
    EXPECT_EQ(buckets[1], LightroomPreviewBucket::noPreview);
    // The lift of a single downloaded preview must turn the same exception into the same bucket.
    EXPECT_EQ(QCoro::waitFor(liftDownloadedPreviewOnBuildLane((*jobs)[0], dir.path(), refusing, &lanes)),
              LightroomPreviewBucket::readFail);
}

TEST(PreviewLiftSummary, SaysWhyPhotosHaveNoThumbnailYet)
{
    // Nearly all counts differ, so a sentence built from the wrong field shows up. The expected
    // order is package issue, online only, damaged, read failure. The online line says 2 although
    // 1 was downloaded: that count is not subtracted. A count of one switches to "has" and "it
    // has".
    PreviewLiftSummary summary{.lifted = 5, .cachedAlready = 6, .noPreview = 4, .readFail = 3, .onlineOnly = 2,
                               .onlineOnlyBytes = 7, .onlineOnlyDownloaded = 1, .damaged = 1};
    summary.packageIssue = "The previews Lightroom keeps for this catalog could not be read, so Ovelmere did not use them.";
    EXPECT_EQ(summary.noThumbnailLines(),
              (std::vector<std::string>{
                  "The previews Lightroom keeps for this catalog could not be read, so Ovelmere did not use them.",
                  "2 of them have a Lightroom preview that is only in the cloud, so they have no thumbnail here yet.",
                  "1 of them has a Lightroom preview that is empty or cannot be reached, so it has no thumbnail here "
                  "yet.",
                  "3 of them have a Lightroom preview that could not be read, so they have no thumbnail here yet.",
              }));
    // Photos without a preview, lifted or already cached are not reasons to report.
    EXPECT_TRUE((PreviewLiftSummary{.lifted = 5, .cachedAlready = 6, .noPreview = 4}).noThumbnailLines().empty());
}

TEST(LightroomPreviewLift, LiftsTheChosenLevelUprightIntoThePhotosThumbnail)
{
    TempDir dir;
    const auto folder = dir / "My Cat Previews.lrdata";
    const std::string uuid = "ABCD1234-0000";
    const auto level = [&](const std::string& size) { return folder / "A" / "ABCD" / (uuid + "-dig_" + size); };
    writePreview(level("640"), 640, 320);
    writePreview(level("1024"), 1024, 512);
    // This file is named 2048 but holds 64 × 64 pixels, so choosing it by mistake would fail the
    // check of the thumbnail's size below.
    writePreview(level("2048"), 64, 64);
    writePreview(folder / "A" / "ABCD" / (uuid + "-dig_1024.jpg"), 16, 16);  // an extension disqualifies
    // Id 7 is stored as text and must still be read as the number 7. Row 8 has no uuid, and row 9
    // names a preview that has no file. Two entries are expected from the three rows.
    writeIndex(folder / "previews.db",
               "INSERT INTO ImageCacheEntry VALUES ('7', '" + uuid + "', 'dig', 'DA');"
               "INSERT INTO ImageCacheEntry VALUES (8, NULL, 'dig', NULL);"
               "INSERT INTO ImageCacheEntry VALUES (9, 'FFFF', 'none', NULL);");

    const auto entries = readPreviewEntries(folder / "previews.db");
    ASSERT_FALSE(entries.error);
    ASSERT_EQ(entries.value.size(), 2u);
    EXPECT_EQ(entries.value[0].imageId, 7);
    EXPECT_EQ(entries.value[0].orientation, "DA");
    EXPECT_EQ(previewFile(folder, uuid, "dig"), level("1024"));

    // Nothing here creates this folder, so the lift has to make it before it writes.
    const auto thumbnails = dir / "cache";
    const ThumbnailFileFor fileFor = [&](const std::string& path) {
        return thumbnails / (std::filesystem::path(path).filename().native() + ".png");
    };
    const LightroomPreviewJob job{"/p/IMG_7.CR2", uuid, "dig", std::string("DA"), 1600000000};
    EXPECT_EQ(liftPreview(job, folder, fileFor), LightroomPreviewBucket::lifted);
    const auto written = decodedImage(thumbnails / "IMG_7.CR2.png");
    ASSERT_TRUE(written);
    EXPECT_EQ(written->width, 400);  // 1024 × 512 scaled to 800 × 400, then turned a quarter
    EXPECT_EQ(written->height, 800);
    // The thumbnail carries the time given in the job. The file clock may count from another epoch
    // than the system clock, hence the conversion before comparing.
    EXPECT_EQ(std::filesystem::last_write_time(thumbnails / "IMG_7.CR2.png").time_since_epoch(),
              std::filesystem::file_time_type::clock::from_sys(std::chrono::system_clock::from_time_t(1600000000)).time_since_epoch());

    // Relies on the thumbnail written by the lift above: the same job run again finds it and does
    // no new work.
    EXPECT_EQ(liftPreview(job, folder, fileFor), LightroomPreviewBucket::cachedAlready);
    EXPECT_EQ(liftPreview({"/p/none.jpg", "FFFF", "none"}, folder, fileFor), LightroomPreviewBucket::noPreview);
    writePreview(folder / "B" / "BBBB" / "BBBB-x-d_1024", 8, 8);
    // Cut to 10 bytes, the level still has a valid name and is chosen, but it cannot be decoded.
    // That makes it a read failure, unlike FFFF above, which has no file at all. The uuid contains
    // a dash, so the name cannot simply be split at the first one.
    std::filesystem::resize_file(folder / "B" / "BBBB" / "BBBB-x-d_1024", 10);
    EXPECT_EQ(liftPreview({"/p/broken.jpg", "BBBB-x", "d"}, folder, fileFor), LightroomPreviewBucket::readFail);

    // A thumbnail that cannot be written (a file stands where its folder should be) is not lifted.
    std::ofstream(dir / "blocker") << "a file";
    // The same job succeeded earlier, so the source is known to be readable and the blocked target
    // alone decides the result.
    const ThumbnailFileFor blocked = [&](const std::string&) { return dir / "blocker" / "IMG_7.CR2.png"; };
    EXPECT_EQ(liftPreview(job, folder, blocked), LightroomPreviewBucket::readFail);
}

}  // namespace
}  // namespace ovelmere
