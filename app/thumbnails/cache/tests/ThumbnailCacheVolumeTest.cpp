/*
 * Checks the count, the survey and the free-room check of the cache folder. The count and a whole
 * survey take in every entry, while sizes are measured on a limited number of files, whose mean
 * replaces the caller's fallback figure. A refused room check leaves its figures behind for a
 * later call to read, so that call has to come second. Each test redirects the user folders first
 * and then fills the cache by hand.
 */
#include "app/thumbnails/cache/ThumbnailCacheVolume.h"

#include <fstream>

#include <gtest/gtest.h>

#include "app/thumbnails/cache/ThumbnailCacheBuilder.h"
#include "platform/testing/TempDir.h"

namespace ovelmere {

TEST(ThumbnailCacheVolume, TheCacheCountIsEveryEntryAndNothingOnceCancelledOrUnreadable)
{
    testing::IsolatedUserFolders folders;
    // The token is shared with the count, so a value stored later is seen by the next call. A null
    // token means that nothing can cancel.
    const auto cancelled = std::make_shared<std::atomic<bool>>(false);
    EXPECT_EQ(countCachedThumbnailFiles(cancelled), 0) << "no cache folder yet";

    const std::filesystem::path cache = ThumbnailCacheBuilder::cacheFolder();
    std::filesystem::create_directories(cache / "a folder counts too");
    std::ofstream(cache / "1.png") << "png";
    std::ofstream(cache / "2.png") << "png";
    EXPECT_EQ(countCachedThumbnailFiles(cancelled), 3);
    EXPECT_EQ(countCachedThumbnailFiles(nullptr), 3);

    cancelled->store(true);
    EXPECT_EQ(countCachedThumbnailFiles(cancelled), 0) << "a token cancelled before the listing";
}

// The survey reads the room a thumbnail takes from the thumbnails there: regular "<name>.png"
// files that hold something; folders, links, staging files and empty files count as entries only.
TEST(ThumbnailCacheVolume, TheSurveyMeasuresOnlyTheThumbnailsThere)
{
    testing::IsolatedUserFolders folders;
    EXPECT_EQ(surveyThumbnailCache(nullptr), ThumbnailCacheSurvey{}) << "no cache folder yet";
    EXPECT_EQ(ThumbnailCacheSurvey{}.bytesPerThumbnail(500'000), 500'000u) << "nothing measured keeps the fallback";

    const std::filesystem::path cache = ThumbnailCacheBuilder::cacheFolder();
    // Seven entries follow, counting this folder. The symbolic link is named like a thumbnail and
    // leads to 900,000 bytes, so following it, or measuring the text or the staging file, would
    // push the mean far above 17,001.
    std::filesystem::create_directories(cache / "folder.png");
    std::ofstream(cache / "a.png") << std::string(17'000, 'a');
    std::ofstream(cache / "b.png") << std::string(17'001, 'b');
    std::ofstream(cache / "empty.png");
    std::ofstream(cache / "notes.txt") << std::string(900'000, 'n');
    std::ofstream(cache / ("." + std::string(64, 'c') + ".png.1-1.partial")) << std::string(900'000, 'p');
    std::filesystem::create_symlink(cache / "notes.txt", cache / "link.png");

    const ThumbnailCacheSurvey survey = surveyThumbnailCache(std::make_shared<std::atomic<bool>>(false));
    EXPECT_EQ(survey.entries, 7);
    EXPECT_EQ(survey.thumbnails, 3) << "a.png, b.png and the empty one";
    EXPECT_EQ(survey.measured, 2);
    EXPECT_EQ(survey.measuredBytes, 34'001);
    // 17,000 and 17,001 bytes make 34,001, and half of that is 17,000.5. The empty file is left
    // out of the division; with it the mean would be about 11,334.
    EXPECT_EQ(survey.bytesPerThumbnail(500'000), 17'001u) << "the mean, rounded up";
    EXPECT_EQ(countCachedThumbnailFiles(nullptr), survey.entries);
}

// A sample stops listing at its size: a folder of more thumbnails than that is not read to its end.
TEST(ThumbnailCacheVolume, ASampleListsNoFurtherThanItsSize)
{
    testing::IsolatedUserFolders folders;
    const std::filesystem::path cache = ThumbnailCacheBuilder::cacheFolder();
    std::filesystem::create_directories(cache);
    // Five files more than the sample size, so that a listing which stops at the limit can be told
    // from one that reads everything.
    const int64_t files = ThumbnailCacheSurvey::kSizeSample + 5;
    for (int64_t i = 0; i < files; ++i)
        std::ofstream(cache / (std::to_string(i) + ".png")) << "png";

    const ThumbnailCacheSurvey sample = surveyThumbnailCache(nullptr, ThumbnailCacheReach::sizeSample);
    EXPECT_EQ(sample.entries, ThumbnailCacheSurvey::kSizeSample);
    EXPECT_EQ(sample.thumbnails, ThumbnailCacheSurvey::kSizeSample);
    EXPECT_EQ(sample.bytesPerThumbnail(500'000), 3u);
    const ThumbnailCacheSurvey whole = surveyThumbnailCache(nullptr, ThumbnailCacheReach::wholeFolder);
    EXPECT_EQ(whole.entries, files);
    EXPECT_EQ(whole.thumbnails, files);
    // Even a whole listing measures no more files than the sample size; the five beyond it are
    // counted but add nothing to the mean.
    EXPECT_EQ(whole.measured, ThumbnailCacheSurvey::kSizeSample);
}

// A refusal of the free-room rule keeps its figures, which the disk-full notice shows.
TEST(ThumbnailCacheVolume, ARefusedRoomKeepsItsFiguresForTheNotice)
{
    testing::IsolatedUserFolders folders;
    // No disk has this much room, so the refusal does not depend on the machine. The result is an
    // optional that holds false, which differs from an empty one.
    EXPECT_EQ(roomAtThumbnailCacheFolder(INT64_MAX), std::optional(false));
    const std::optional<ThumbnailRoomRefusal> refusal = lastThumbnailRoomRefusal();
    ASSERT_TRUE(refusal.has_value());
    EXPECT_FALSE(refusal->disk.empty());
    EXPECT_EQ(refusal->needed, INT64_MAX);

    // Tests the wording alone, with figures that would in fact leave 158 MB for a need of 20.1 MB.
    // Units are decimal: 20,100,000 bytes read as 20.1 MB, and a whole number is shown without a
    // decimal place.
    EXPECT_EQ(thumbnailRoomSentence({.disk = "/", .available = 188'000'000, .keptFree = 30'000'000, .needed = 20'100'000}),
              "The disk \u201C/\u201D has 188 MB free: Ovelmere leaves 30 MB of it (15 %) free for everything else, "
              "and the thumbnails need about 20.1 MB.");
}

}  // namespace ovelmere
