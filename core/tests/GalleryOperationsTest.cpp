// The query operations as the application calls them: through the process's catalogue,
// plain forms on the calling thread and gallery forms on the catalogue worker.
#include "queries/GalleryOperations.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CatalogueRows.h"
#include "catalogue/CatalogueLock.h"
#include "catalogue/GalleryReadFailure.h"
#include "catalogue_worker/CatalogueOpening.h"
#include "platform/testing/TempDir.h"
#include "runtime/CoreRuntime.h"
#include "support/FailureCounters.h"

namespace ovelmere::core {
namespace {

// Matches 10 of the fixture's 12 photos, as photos 6 and 12 are rated 0.
const std::vector<QueryPredicate> kRated = {{.kind = "rating", .op = "gte", .stars = 1}};

// With no catalogue open, both plain and gallery forms must answer zero or empty, and that must
// not count as a failed read.
TEST(GalleryOperationsClosed, AnswerEmptyWithoutRecordingAReadFailure)
{
    closeCatalogue();  // one an earlier test of this program left open
    // Compared as before and after, because earlier tests in the same process may already have
    // raised the count.
    const uint64_t failures = catalogueReadFailureCount();
    EXPECT_EQ(countQueryImages(kRated, {}, {}), 0u);
    EXPECT_EQ(countQueryImagesScoped({.predicates = kRated}, {}), 0u);
    EXPECT_TRUE(queryImages(kRated, {}, 10, 0, {}).empty());
    EXPECT_TRUE(queryImagesScoped({}, 10, 0, {}).empty());
    EXPECT_TRUE(queryImageIds(kRated, {}, {}).empty());
    // Waiting for each worker result also means that the reads are over before the failure count
    // is compared at the end.
    EXPECT_EQ(awaitStrict(countQueryImagesGallery(coreRuntime().workers(), kRated, {}, {})), 0u);
    EXPECT_TRUE(awaitStrict(queryImagesScopedGallery(coreRuntime().workers(), {}, 10, 0, {})).empty());
    EXPECT_TRUE(awaitStrict(queryImageIdsGallery(coreRuntime().workers(), kRated, {}, {})).empty());
    EXPECT_EQ(catalogueReadFailureCount(), failures);
}

// Opens a new catalogue for each test and makes it the process's own, since the operations under
// test take no connection.
class GalleryOperations : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Waits for the opening to finish before the lock is taken. A failed ASSERT in SetUp keeps
        // the test body from running.
        ASSERT_TRUE(coreRuntime().openCatalogue((dir / "catalogue.db").string()).wait());
        // Held until SetUp returns, so the lock is free again when the test body starts its
        // queries.
        CatalogueGuard guard = lockCatalogue();
        Connection& connection = guard.connection();
        // Twelve photos in two folders, ratings 0-5 twice over; photos 1-6 form stacks of
        // three (ids 1-3 and 4-6) under version "v4".
        for (int i = 1; i <= 12; ++i) {
            const std::string folder = i <= 6 ? "/p/A" : "/p/B";
            const std::string name = "IMG_" + std::to_string(i) + ".jpg";
            ids.push_back(testing::insertPhoto(
                connection, {.path = folder + "/" + name,
                             .fileSize = 1,
                             .columns = {{"capture_datetime", "2024:01:01 00:00:00"}, {"rating", i % 6}}}));
        }
        // Integer division finds the first member of each stack: i = 4 gives 4 / 3 * 3 = 3, so
        // photo 5 joins the group of ids[3], photo 4. That id serves as both group and
        // representative.
        for (int i = 0; i < 6; ++i) {
            auto added = connection.run("INSERT INTO similar_photo_group_member (image_id, group_id, "
                                        "representative_id, member_rank, algorithm_version, threshold, origin) "
                                        "VALUES (?, ?, ?, 0, 'v4', 0.5, 2)",
                                        {ids[i], ids[i / 3 * 3], ids[i / 3 * 3]});
            ASSERT_TRUE(added.ok()) << added.error();
        }
    }

    ovelmere::testing::TempDir dir;
    // Counted from 0: photo n is ids[n - 1].
    std::vector<int64_t> ids;
};

TEST_F(GalleryOperations, PlainAndGalleryFormsAgreeAndCollapseOnlyWithAVersion)
{
    const GalleryOptions stacks{.applySimilarPhotoCollapse = true, .similarAlgorithmVersion = "v4"};
    // Rated 1 or more: 10 photos; the two stacks hold 5 of them in 2 groups.
    EXPECT_EQ(countQueryImages(kRated, {}, stacks), 10u);  // plain forms never collapse
    // Photos 1-5 are the rated ones in stacks and count as 2; photos 7-11 stand alone and count as
    // 5, which makes 7.
    EXPECT_EQ(awaitStrict(countQueryImagesGallery(coreRuntime().workers(), kRated, {}, stacks)), 7u);
    // Asking for the collapse without naming an algorithm version leaves the stacks open.
    EXPECT_EQ(
        awaitStrict(countQueryImagesGallery(coreRuntime().workers(), kRated, {}, {.applySimilarPhotoCollapse = true})),
        10u);

    const auto galleryIds = awaitStrict(queryImageIdsGallery(coreRuntime().workers(), kRated, {}, stacks));
    std::vector<int64_t> pagedIds;
    // Seven rows in pages of three come as 3, 3 and 1, then empty pages up to offset 18. Joined,
    // they must equal the id list, so no row may be lost or repeated where pages meet.
    for (uint32_t offset = 0; offset < 20; offset += 3)
        for (const ImageRecord& record :
             awaitStrict(queryImagesGallery(coreRuntime().workers(), kRated, {}, 3, offset, stacks)))
            pagedIds.push_back(record.id);
    EXPECT_EQ(galleryIds, pagedIds);
    EXPECT_EQ(galleryIds.size(), 7u);
    // Rating order: the 5-star photos first (ids 5 and 11), ties by id.
    EXPECT_EQ(galleryIds[0], ids[10]);

    // Folder /p/B holds photos 7-12, of which 12 is rated 0, so 5 remain. None of them is in a
    // stack, so plain and gallery forms agree here even with the collapse asked for.
    const ScopedQuery scoped{.predicates = kRated, .scopePredicates = {{.kind = "path_prefix", .value = "/p/B"}}};
    EXPECT_EQ(countQueryImagesScoped(scoped, stacks), 5u);
    EXPECT_EQ(awaitStrict(countQueryImagesScopedGallery(coreRuntime().workers(), scoped, stacks)), 5u);
    EXPECT_EQ(awaitStrict(queryImageIdsScopedGallery(coreRuntime().workers(), scoped, stacks)).size(), 5u);
    EXPECT_EQ(queryImagesScoped(scoped, 100, 0, {}).size(), 5u);
    EXPECT_EQ(awaitStrict(queryImagesScopedGallery(coreRuntime().workers(), scoped, 100, 0, stacks)).size(), 5u);
    // Skipping 8 of the 10 rated photos leaves 2, fewer than the limit of 4.
    EXPECT_EQ(queryImages(kRated, {}, 4, 8, {}).size(), 2u);
    EXPECT_EQ(queryImageIds(kRated, {}, {}).size(), 10u);
}

// The dropped table belongs to this test's own temporary catalogue, so other tests keep theirs.
TEST_F(GalleryOperations, FailedIdListsAreCountedAndAnswerEmpty)
{
    // Without the semantic work tables a search cannot be read.
    ASSERT_TRUE(lockCatalogue().connection().execute("DROP TABLE semantic_match").ok());
    const std::vector<QueryPredicate> search = {{.kind = "looks_like", .op = "wide", .value = "a dog"}};
    const uint64_t before = failureCount("query_image_ids_gallery.query_failed");
    // The empty answer looks the same as a search without matches; the counter is what tells the
    // two apart here.
    EXPECT_TRUE(awaitStrict(queryImageIdsGallery(coreRuntime().workers(), search, {}, {})).empty());
    EXPECT_EQ(failureCount("query_image_ids_gallery.query_failed"), before + 1);
    // The scoped form counts under its own name, so it needs its own starting value.
    const uint64_t scopedBefore = failureCount("query_image_ids_scoped_gallery.query_failed");
    EXPECT_TRUE(awaitStrict(queryImageIdsScopedGallery(coreRuntime().workers(), {.predicates = search}, {})).empty());
    EXPECT_EQ(failureCount("query_image_ids_scoped_gallery.query_failed"), scopedBefore + 1);
}

}  // namespace
}  // namespace ovelmere::core
