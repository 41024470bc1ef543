// The record, pair and menu operations as the application calls them, including what they
// answer when the catalogue is closed or an argument is refused.
#include "queries/ImageRecordOperations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "OpenCatalogueFixture.h"
#include "catalogue/CatalogueLock.h"
#include "catalogue_worker/CatalogueOpening.h"
#include "runtime/CoreRuntime.h"
#include "support/FailureCounters.h"

namespace ovelmere::core {
namespace {

// No fixture is used, so no catalogue is open. Checked calls say so through a flag, plain ones
// answer with an empty list, and neither throws.
TEST(ImageRecordOperationsClosed, AnswerTheirFailureValues)
{
    const ImageRecordsPageResult page = imageRecordsAfterChecked(coreRuntime().workers(), 0, 10, MediaType::both).wait();
    EXPECT_FALSE(page.success);
    // The cursor comes back as the 0 that was passed in, so nothing is skipped if the walk is
    // tried again.
    EXPECT_EQ(page.nextAfterId, 0);
    EXPECT_FALSE(imageRecordsByIdsChecked(coreRuntime().workers(), {1, 2}).wait().success);
    const FilePathsResult paths = filePathsInDirectory("/a");
    EXPECT_FALSE(paths.ok);
    EXPECT_EQ(paths.errorMessage, "catalogue not initialized");
    EXPECT_TRUE(awaitStrict(imageRecordsAfter(coreRuntime().workers(), 0, 10, MediaType::both)).empty());
    EXPECT_TRUE(awaitStrict(getImagesByIds(coreRuntime().workers(), {1})).empty());
    // Expansion hands the ids back unchanged on failure, so a caller still acts on its own
    // selection. The visible-id projection below answers with nothing instead.
    EXPECT_EQ(expandCollapseGroupIdsOperation({5, 6}), (std::vector<int64_t>{5, 6}));
    EXPECT_TRUE(projectRawJpegVisibleIds({5, 6}, true).empty());
    EXPECT_TRUE(distinctImageValuesOperation("camera_make").empty());
}

class ImageRecordOperations : public testing::OpenCatalogue {
protected:
    // The shared camera make gives the value menu exactly one entry however many photos a test
    // adds.
    int64_t add(const std::string& path, bool video = false)
    {
        return addPhoto({.path = path, .isVideo = video, .fileSize = 1, .columns = {{"camera_make", "Canon"}}});
    }
};

// One photo is present, so an empty answer comes from the argument and not from an empty
// catalogue.
TEST_F(ImageRecordOperations, RefusedArgumentsAnswerWithoutReadingTheCatalogue)
{
    add("/a/one.jpg");
    // A limit of 0 is a failure for the checked walk and an empty list for the plain one.
    const ImageRecordsPageResult zero = imageRecordsAfterChecked(coreRuntime().workers(), 0, 0, MediaType::both).wait();
    EXPECT_FALSE(zero.success);
    EXPECT_TRUE(zero.records.empty());
    EXPECT_TRUE(awaitStrict(imageRecordsAfter(coreRuntime().workers(), 0, 0, MediaType::both)).empty());
    // Unlike a zero limit, an empty id list is a valid request and succeeds with no records.
    EXPECT_TRUE(imageRecordsByIdsChecked(coreRuntime().workers(), {}).wait().success);
    EXPECT_TRUE(awaitStrict(getImagesByIds(coreRuntime().workers(), {})).empty());
    // HEIC takes no part in the JPEG and RAW pairing, and a path without an extension names
    // neither half.
    EXPECT_EQ(awaitStrict(findCounterpartImage(coreRuntime().workers(), "/a/one.heic")), std::nullopt);
    EXPECT_EQ(awaitStrict(findCounterpartImage(coreRuntime().workers(), "/a/one")), std::nullopt);
    // Field names must match exactly, case included.
    EXPECT_TRUE(distinctImageValuesOperation("Camera_Make").empty());
    EXPECT_TRUE(distinctNumericValuesOperation("lens").empty());
    const FilePathsResult empty = filePathsInDirectory("");
    // An empty folder name is answered as a success without paths, unlike the closed catalogue,
    // which reports an error.
    EXPECT_TRUE(empty.ok);
    EXPECT_TRUE(empty.paths.empty());
}

TEST_F(ImageRecordOperations, ReadsAnswerThroughTheWorkerAndTheCallingThread)
{
    const int64_t jpeg = add("/a/IMG_1.JPG");
    const int64_t raw = add("/a/IMG_1.CR2");
    const int64_t video = add("/a/clip.mov", true);
    add("/a/sub/IMG_9.JPG");

    // The cursor is exclusive: the walk starts after the JPEG, passes over the video and finds the
    // CR2 and the photo in the subfolder.
    const ImageRecordsPageResult page
        = imageRecordsAfterChecked(coreRuntime().workers(), jpeg, 10, MediaType::stillsOnly).wait();
    EXPECT_TRUE(page.success);
    ASSERT_EQ(page.records.size(), 2u);
    EXPECT_EQ(page.records[0].id, raw);
    EXPECT_EQ(awaitStrict(imageRecordsAfter(coreRuntime().workers(), 0, 10, MediaType::videosOnly)).front().id, video);
    // An id with no row is left out and does not fail the call.
    EXPECT_EQ(imageRecordsByIdsChecked(coreRuntime().workers(), {video, 424242}).wait().records.size(), 1u);
    EXPECT_EQ(awaitStrict(getImagesByIds(coreRuntime().workers(), {jpeg, raw})).size(), 2u);
    // Three of the four photos count, because the one in /a/sub belongs to another folder.
    EXPECT_EQ(imageRecordsInDirectory("/a", MediaType::both).size(), 3u);
    // The name is matched without regard to case but with its extension; matching on the stem
    // would also bring in the CR2.
    EXPECT_EQ(imageRecordsWithSameBasename("img_1.jpg").size(), 1u);
    EXPECT_EQ(filePathsInDirectory("/a").paths.size(), 3u);
    EXPECT_EQ(imagePathsAndSizesAfter(0, 2).size(), 2u);

    EXPECT_EQ(awaitStrict(findCounterpartImage(coreRuntime().workers(), "/a/IMG_1.JPG"))->id, raw);
    // The RAW gives way to its JPEG, which was asked for as well and still appears once.
    EXPECT_EQ(projectRawJpegVisibleIds({raw, jpeg}, true), std::vector<int64_t>{jpeg});
    auto expanded = expandCollapseGroupIdsOperation({jpeg});
    // Sorted because the test makes no claim about the order of an expansion.
    std::sort(expanded.begin(), expanded.end());
    EXPECT_EQ(expanded, (std::vector<int64_t>{jpeg, raw}));
    EXPECT_EQ(distinctImageValuesOperation("camera_make"), std::vector<std::string>{"Canon"});
    EXPECT_TRUE(distinctNumericValuesOperation("iso").empty());
}

// A version keeps the full file name behind a two-digit number and "_version_". Of the six photos,
// four are near misses: a one-digit number, an X where the dot belongs, another folder, and a name
// that differs in case.
TEST_F(ImageRecordOperations, DestinationFamilyTakesTheFileAndItsNumberedVersions)
{
    add("/Shots/IMG_7.JPG");
    add("/Shots/01_version_IMG_7.JPG");
    add("/Shots/1_version_IMG_7.JPG");
    add("/Shots/01_version_IMG_7XJPG");
    add("/Other/01_version_IMG_7.JPG");
    add("/Shots/img_7.jpg");
    std::vector<std::string> paths;
    for (const ImageRecord& record : getDestinationFamilyRecords("/Shots/IMG_7.JPG", "IMG_7.JPG"))
        paths.push_back(record.filePath);
    // The paths are sorted so that the comparison does not depend on the order of the read; "0"
    // sorts before "I", which puts the version first.
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, (std::vector<std::string>{"/Shots/01_version_IMG_7.JPG", "/Shots/IMG_7.JPG"}));
}

}  // namespace
}  // namespace ovelmere::core
