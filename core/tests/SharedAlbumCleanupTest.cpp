// The read-only questions asked before shared-album records inside a library package go.
#include "removal/SharedAlbumCleanup.h"

#include <gtest/gtest.h>

#include "CurationCatalogueFixture.h"
#include "platform/log/testing/LogLines.h"

namespace ovelmere::core {
namespace {

// Runs the two read-only questions against a small catalogue: which records under an originals
// prefix are targets, and which rows depend on given images. The fixture tests insert photos,
// keywords, faces and stack rows first, then call the question and compare its answer. A refusal
// or failure shows as ok false, a message in errorMessage and the same message as a log line, so
// log capture has to start before the call.
constexpr const char* kOriginals = "/Users/me/Pictures/Main.photoslibrary/originals/";

// A plain TEST, so the fixture does not open a catalogue here. It needs a suite name of its own,
// since GoogleTest rejects TEST and TEST_F under one suite.
TEST(SharedAlbumCleanupClosed, AnswersFailed)
{
    platform::testing::startLogLines();
    const AppleSharedAlbumDependentCensus census = appleSharedAlbumDependentCensus({1});
    EXPECT_EQ(platform::testing::takeLogLines(), "Catalogue not initialized\n");
    EXPECT_FALSE(census.ok);
    EXPECT_EQ(census.errorMessage, std::optional<std::string>("Catalogue not initialized"));
}

class SharedAlbumCleanup : public testing::CurationCatalogue {};

TEST_F(SharedAlbumCleanup, TargetsLieTwoFoldersBelowTheOriginals)
{
    const std::string base = kOriginals;
    // Too shallow: x.jpg lies in no folder below the prefix and A/x.jpg in one.
    photo(base + "x.jpg");
    photo(base + "A/x.jpg");
    const int64_t two = photo(base + "A/B/x.jpg");
    const int64_t three = photo(base + "A/B/C/x.jpg");
    photo("/Users/me/Pictures/Other.photoslibrary/originals/A/B/x.jpg");

    const AppleSharedAlbumCleanupTargets targets = appleSharedAlbumCleanupTargets(base);
    EXPECT_TRUE(targets.ok);
    // Insertion order, not path order, which would put A/B/C/x.jpg before A/B/x.jpg because 'C'
    // sorts before 'x'. Entry n of filePaths belongs to entry n of imageIds.
    EXPECT_EQ(targets.imageIds, (std::vector<int64_t>{two, three}));
    EXPECT_EQ(targets.filePaths, (std::vector<std::string>{base + "A/B/x.jpg", base + "A/B/C/x.jpg"}));

    const AppleSharedAlbumCleanupTargets none =
        appleSharedAlbumCleanupTargets("/Users/me/Pictures/Empty.photoslibrary/originals/");
    EXPECT_TRUE(none.ok);
    EXPECT_TRUE(none.imageIds.empty());
}

TEST_F(SharedAlbumCleanup, PrefixesOutsideAPackageAreRefused)
{
    // The second prefix lacks just the closing slash and the third just the package, so each
    // reaches its own check.
    const struct {
        std::string prefix;
        std::string message;
    } cases[] = {
        {"", "apple_shared_album_cleanup_targets refused: empty originals prefix"},
        {"/L.photoslibrary/originals",
         "apple_shared_album_cleanup_targets refused: prefix does not end with '/originals/' "
         "(/L.photoslibrary/originals)"},
        {"/Users/me/originals/",
         "apple_shared_album_cleanup_targets refused: prefix is not inside a '.photoslibrary/' package "
         "(/Users/me/originals/)"},
    };
    for (const auto& c : cases) {
        platform::testing::startLogLines();
        const AppleSharedAlbumCleanupTargets targets = appleSharedAlbumCleanupTargets(c.prefix);
        EXPECT_EQ(platform::testing::takeLogLines(), c.message + "\n");
        EXPECT_FALSE(targets.ok);
        EXPECT_EQ(targets.errorMessage, c.message);
    }
}

TEST_F(SharedAlbumCleanup, CensusCountsDependentsPerChunk)
{
    std::vector<int64_t> ids;
    for (int i = 0; i < 6; ++i)
        ids.push_back(photo("/p/" + std::to_string(i) + ".jpg"));
    keywordRow(ids[0], "Hidden", 0);
    // A face on photo 1 analysed from photo 2: counted once, both photos encumbered.
    const int64_t face = addFace({.imageId = ids[1], .analyzedImageId = ids[2]});
    exec("INSERT INTO face_vector_pending_delete (face_observation_id) VALUES (?)", {face});
    exec("INSERT INTO similar_photo_group_member (image_id, group_id, representative_id, member_rank, "
         "algorithm_version, threshold) VALUES (?, ?, ?, 0, 'fp', 0.5)",
         {ids[5], ids[3], ids[3]});

    AppleSharedAlbumDependentCensus census = appleSharedAlbumDependentCensus({ids[0], ids[2], ids[3], ids[4], ids[2]});
    EXPECT_TRUE(census.ok);
    EXPECT_EQ(census.keywordRows, 1u);
    EXPECT_EQ(census.faceObservationRows, 1u);
    // Found through photo 3, the row's group and representative; its own image_id, photo 5, was
    // not asked about and so is not listed as encumbered.
    EXPECT_EQ(census.similarPhotoGroupMemberRows, 1u);
    EXPECT_EQ(census.queuedVectorDeletes, 1u);
    EXPECT_EQ(census.encumberedImageIds, (std::vector<int64_t>{ids[0], ids[2], ids[3]}));

    // More than 500 ids: a row whose two ids fall in different chunks is counted once per chunk.
    std::vector<int64_t> many(499, 424242);
    // One real id before 499 fillers makes 500, so the id pushed next is entry 501 and starts the
    // second chunk.
    many.insert(many.begin(), ids[1]);
    many.push_back(ids[2]);
    census = appleSharedAlbumDependentCensus(many);
    EXPECT_EQ(census.faceObservationRows, 2u);
    EXPECT_EQ(census.queuedVectorDeletes, 2u);
    EXPECT_EQ(census.encumberedImageIds, (std::vector<int64_t>{ids[1], ids[2]}));

    const AppleSharedAlbumDependentCensus empty = appleSharedAlbumDependentCensus({});
    EXPECT_TRUE(empty.ok);
    EXPECT_EQ(empty.keywordRows + empty.faceObservationRows, 0u);
}

}  // namespace
}  // namespace ovelmere::core
