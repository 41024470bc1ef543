/*
 * Tests the comparison prints of photos: their stored form, the distances between them, the source
 * stamp and capture time, and the failures when a thumbnail is missing or unreadable. The distance
 * tests pin two limits, below 5.75 for frames of one burst and above 8.5 for unrelated scenes,
 * first on generated scenes and then on real photos. A change to how prints are computed or
 * weighted has to keep both.
 */
#include "app/culling/ComparisonPrint.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <tuple>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "app/culling/tests/CullingTestCatalogue.h"

using namespace ovelmere;

TEST(ComparisonPrint, TheBlobRoundTripsAndRejectsOtherFormats)
{
    const auto print = ComparisonPrints::printOf(ovelmere::testing::scene(1));
    ASSERT_TRUE(print);
    const auto blob = ComparisonPrints::encodeComparisonPrint(*print);
    // The blob is a 12-byte header followed by 50 values of 4 bytes, 212 bytes in all.
    EXPECT_EQ(blob.size(), 12U + 4 * 50);
    EXPECT_EQ(ComparisonPrints::decodeComparisonPrint(blob), print);
    auto shorter = blob;
    shorter.pop_back();
    EXPECT_FALSE(ComparisonPrints::decodeComparisonPrint(shorter));
    auto otherVersion = blob;
    otherVersion[4] = 2;
    EXPECT_FALSE(ComparisonPrints::decodeComparisonPrint(otherVersion));
    EXPECT_FALSE(ComparisonPrints::decodeComparisonPrint({}));
    // A stored print whose values are not numbers is rebuilt, never compared.
    auto notANumber = blob;
    // Overwrites the four bytes of value 8, offsets 44 to 47. With all bits set they are a NaN in
    // either byte order.
    for (size_t i = 12 + 4 * 8; i < 12 + 4 * 9; ++i)
        notANumber[i] = 0xFF;
    EXPECT_FALSE(ComparisonPrints::decodeComparisonPrint(notANumber));
    EXPECT_EQ(ComparisonPrints::distance(*print, *print), 0.0);
}

// The weights keep the grouping thresholds' meaning: frames of one burst (moved a few pixels,
// fresh sensor noise) stay under the tightest threshold, unrelated scenes lie above the widest.
TEST(ComparisonPrint, BurstFramesAreCloseAndUnrelatedScenesFar)
{
    // Each start value lies at the wrong end for its minimum or maximum, so the first distance
    // replaces it.
    double worstBurst = 0, nearestUnrelated = 1e9;
    for (unsigned seed = 1; seed <= 12; ++seed) {
        const auto first = *ComparisonPrints::printOf(ovelmere::testing::scene(seed, 0, 1));
        for (int shift : {2, 4}) {
            // The last argument differs from that of the first frame, so the noise changes along
            // with the shift.
            const auto frame = *ComparisonPrints::printOf(ovelmere::testing::scene(seed, shift, 2 + unsigned(shift)));
            worstBurst = std::max(worstBurst, ComparisonPrints::distance(first, frame));
        }
        // Starting at seed + 1 compares each pair once: 66 pairs for 12 scenes.
        for (unsigned other = seed + 1; other <= 12; ++other) {
            const auto unrelated = *ComparisonPrints::printOf(ovelmere::testing::scene(other, 0, 1));
            nearestUnrelated = std::min(nearestUnrelated, ComparisonPrints::distance(first, unrelated));
        }
    }
    EXPECT_LT(worstBurst, 5.75);
    EXPECT_GT(nearestUnrelated, 8.5);
}

TEST(ComparisonPrint, SourceStampsAndCaptureTimes)
{
    coreapi::SimilarPhotoCandidate candidate;
    candidate.fileSize = 2048;
    candidate.createdTimestamp = -5;
    // Absent fields leave their place empty but keep the separator, so a value cannot slip into
    // another field's position.
    EXPECT_EQ(ComparisonPrints::sourceStamp(candidate), "2048|-5|||");
    candidate.captureDatetime = "2024:05:01 12:00:00";
    candidate.directoryPath = "/a";
    candidate.cameraModel = "X";
    EXPECT_EQ(ComparisonPrints::sourceStamp(candidate), "2048|-5|2024:05:01 12:00:00|/a|X");

    struct Case {
        const char* text;
        std::optional<int64_t> seconds;
    };
    // The first four texts name the same instant. The colon form without a zone is read as UTC,
    // while the dashed form needs an offset or Z. Month 13 and 31 April must be refused, not
    // carried over into the next month or year.
    const Case cases[] = {
        {"2024:05:01 12:00:00", 1714564800},
        {"  2024:05:01 12:00:00\n", 1714564800},
        {"2024-05-01T14:00:00+02:00", 1714564800},
        {"2024-05-01T12:00:00Z", 1714564800},
        {"2024-05-01T12:00:00", std::nullopt},
        {"2024:13:01 12:00:00", std::nullopt},
        {"2024:04:31 12:00:00", std::nullopt},
        {"yesterday", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ComparisonPrints::captureTimestamp(c.text), c.seconds);
    }
}

// Takes one candidate through three states of its cache file: absent, present but not an image,
// and valid.
TEST(ComparisonPrint, AMissingThumbnailAndOneThatDoesNotOpenFailApart)
{
    ovelmere::testing::ensureCullingApplication();
    ovelmere::testing::IsolatedUserFolders folders;
    coreapi::SimilarPhotoCandidate candidate;
    candidate.filePath = (folders.root() / "roll/IMG_0001.jpg").string();
    auto [print, failure] = ComparisonPrints::makeComparisonPrint(candidate);
    EXPECT_FALSE(print);
    EXPECT_EQ(failure, SimilarPrintFailure::noCachedThumbnail);

    const auto cached = ThumbnailCacheBuilder::cacheURL(candidate.filePath);
    // fopen does not create directories, so the cache folder must exist first.
    std::filesystem::create_directories(cached.parent_path());
    std::FILE* file = std::fopen(cached.c_str(), "wb");
    ASSERT_TRUE(file);
    std::fputs("not a picture", file);
    std::fclose(file);
    std::tie(print, failure) = ComparisonPrints::makeComparisonPrint(candidate);
    EXPECT_FALSE(print);
    EXPECT_EQ(failure, SimilarPrintFailure::thumbnailUnreadable);

    ASSERT_TRUE(
        platform::writeImage(ovelmere::testing::scene(7), cached, {.format = platform::ImageFileFormat::png}).ok());
    std::tie(print, failure) = ComparisonPrints::makeComparisonPrint(candidate);
    EXPECT_TRUE(print);
    EXPECT_FALSE(failure);
}

// The same on real photos (the face-api demo photos as 640-pixel thumbnails): frames moved by
// about 1.3 % of the width stay under 5.75; six unrelated scenes lie above 8.5.
TEST(ComparisonPrint, RealBurstFramesAreCloseAndUnrelatedPhotosFar)
{
    // Cuts a window that moves 3 pixels right and 1 down per step. For a photo 720 pixels wide the
    // window is 640 wide, so the resize keeps its scale and step 3 shifts the frame by 9 pixels.
    const auto printOf = [](const cv::Mat& photo, int step) {
        const cv::Rect window(10 + step * 3, 10 + step, photo.cols - 80, photo.rows - 60);
        cv::Mat frame, rgba;
        cv::resize(photo(window), frame, cv::Size(640, int(640.0 * window.height / window.width)), 0, 0, cv::INTER_AREA);
        cv::cvtColor(frame, rgba, cv::COLOR_BGR2RGBA);
        platform::RasterImage image = platform::RasterImage::make(rgba.cols, rgba.rows, platform::PixelType::uint8);
        // One plain copy is enough only because the rows of both images lie without gaps and have
        // four bytes per pixel.
        std::memcpy(image.bytes.data(), rgba.data, image.bytes.size());
        return *ComparisonPrints::printOf(image);
    };
    std::vector<ComparisonPrint> firsts;
    for (int sample = 1; sample <= 6; ++sample) {
        cv::Mat photo = cv::imread(std::string(OVELMERE_TEST_FACE_API_DEMO) + "/sample" + std::to_string(sample) + ".jpg");
        // imread returns an empty image instead of throwing, so a missing sample has to stop the
        // test before the resize.
        ASSERT_FALSE(photo.empty());
        cv::resize(photo, photo, cv::Size(720, int(720.0 * photo.rows / photo.cols)), 0, 0, cv::INTER_AREA);
        firsts.push_back(printOf(photo, 0));
        EXPECT_LT(ComparisonPrints::distance(firsts.back(), printOf(photo, 3)), 5.75) << "sample " << sample;
    }
    for (size_t a = 0; a < firsts.size(); ++a)
        for (size_t b = a + 1; b < firsts.size(); ++b)
            EXPECT_GT(ComparisonPrints::distance(firsts[a], firsts[b]), 8.5) << a + 1 << " against " << b + 1;
}
