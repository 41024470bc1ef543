/*
 * Exercises how a photo becomes search-index work and stops being it: stale marks are raised in
 * the catalogue, read back, and consumed by generation, while the vector store holds the
 * embeddings. Most tests run on an open catalogue and check photo rows, marks and stored vectors
 * against each other, so the order of adding, storing and marking decides each result. The
 * presence, work and negative-detection queue calls join both sources and must report which photos
 * lack a current vector, keep a stable id cursor across pages, and tell a failed read from an
 * empty answer. Probe scoring rests on stored vectors alone, answered in the asked order.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <limits>
#include <map>

#include "VectorStoreFixture.h"
#include "catalogue_worker/CatalogueOpening.h"
#include "platform/log/testing/LogLines.h"
#include "support/FailureCounters.h"
#include "vector_records/ImageVectorStaleMarks.h"
#include "vector_store/ImageEmbeddings.h"
#include "vector_store/NegativeDetectionVectorQueue.h"
#include "vector_store/SearchIndexWork.h"

namespace ovelmere::core {
namespace {

using testing::imageRecord;
using testing::kSearchPreprocessing;
using testing::kSearchVersion;

// The helpers query image_vector_stale directly, so an expectation about a mark doesn't depend on
// the functions under test.
class SearchIndexBookkeeping : public testing::OpenCatalogue {
protected:
    // MAX over no rows gives NULL, which COALESCE turns into 0, so 0 here means the photo has no
    // mark; the tests rely on real marks having a generation above 0.
    int64_t generation(int64_t id)
    {
        return value<int64_t>("SELECT COALESCE(MAX(generation), 0) FROM image_vector_stale WHERE image_id = ?", {id});
    }
    int64_t marks() { return value<int64_t>("SELECT COUNT(*) FROM image_vector_stale"); }
    // Photo rows that the work walk cannot read: a stale mark whose generation is no
    // integer (the table is remade with a floating-point column to hold one).
    void spoilMarks(const std::string& where)
    {
        // Dropping the table also discards marks made earlier in the test. Call this after the
        // photos are added, because the INSERT picks its rows from images as they are at that
        // moment.
        exec("DROP TABLE image_vector_stale");
        exec("CREATE TABLE image_vector_stale (image_id BIGINT PRIMARY KEY, generation DOUBLE NOT NULL)");
        // 1e300 is far outside the int64 range, so the generation cannot be converted and the row
        // fails to read. Photos that don't match the condition get no mark and stay readable.
        exec("INSERT INTO image_vector_stale SELECT id, 1e300 FROM images WHERE " + where);
    }
};

TEST_F(SearchIndexBookkeeping, MarkingFollowsRawPartnersAndRaisesGenerations)
{
    const int64_t raw = addPhoto("/p/a.cr2");
    const int64_t jpeg = addPhoto("/p/a.jpg");
    const int64_t heif = addPhoto("/p/a.heif");
    const int64_t lone = addPhoto("/p/b.cr2");
    const int64_t other = addPhoto("/q/c.jpg");

    const ImageVectorStaleMarkResult none = markImageVectorsStale({});
    EXPECT_TRUE(none.ok);
    EXPECT_EQ(none.marked, 0u);
    // One call mixes the cases: a RAW with two partners, a RAW with none, a duplicated id and an
    // id that has no photo. The duplicate counts once and 9999 adds nothing, giving 2 + 1 + 1 = 4.
    const ImageVectorStaleMarkResult first = markImageVectorsStale({raw, lone, other, other, 9999});
    ASSERT_TRUE(first.ok) << first.error.value_or("");
    EXPECT_EQ(first.marked, 4u);  // both partners of the RAW, the lone RAW, the JPEG once
    // A RAW that has partners carries no mark of its own; the mark goes to the photos that stand
    // in for it. The lone RAW has nothing to stand in and is marked itself.
    EXPECT_EQ(generation(raw), 0);
    EXPECT_GT(generation(jpeg), 0);
    EXPECT_GT(generation(heif), 0);
    EXPECT_GT(generation(lone), 0);

    const int64_t before = generation(other);
    // Marking again must raise the generation in the existing row, not add a second one. That is
    // how a reader holding the older generation can notice the newer mark, and why the total below
    // is still 4.
    EXPECT_EQ(markImageVectorsStale({other}).marked, 1u);
    EXPECT_GT(generation(other), before);
    EXPECT_EQ(markImageVectorsStale({9999}).marked, 0u);
    EXPECT_EQ(marks(), 4);
}

TEST_F(SearchIndexBookkeeping, MarkingWithoutACatalogueSaysSoInItsOwnWords)
{
    closeCatalogue();
    // An empty list still asks for the catalogue first.
    for (const std::vector<int64_t>& ids : {std::vector<int64_t>{1}, std::vector<int64_t>{}}) {
        // A count of 0 is also what a successful empty request returns, so only ok and the error
        // text tell a closed catalogue from having nothing to mark.
        const ImageVectorStaleMarkResult closed = markImageVectorsStale(ids);
        EXPECT_FALSE(closed.ok) << ids.size();
        EXPECT_EQ(closed.marked, 0u);
        EXPECT_EQ(closed.error, "The catalogue is not initialized.");
    }
}

TEST_F(SearchIndexBookkeeping, ConsumingRemovesOnlyMarksWhoseGenerationStillMatches)
{
    const int64_t a = addPhoto("/p/a.jpg");
    const int64_t b = addPhoto("/p/b.jpg");
    ASSERT_TRUE(markImageVectorsStale({a, b}).ok);
    // Both generations are read before b is marked again, as a worker would note them before
    // starting on a vector. Moving these reads below the second marking would make readB match and
    // its mark disappear.
    const ImageVectorStaleMark readA{a, generation(a)};
    const ImageVectorStaleMark readB{b, generation(b)};
    ASSERT_TRUE(markImageVectorsStale({b}).ok);
    // readA is passed twice but its row can be removed only once, and readB carries an outdated
    // generation, so the total is 1. The surviving mark on b keeps the later change from being
    // lost.
    Expected<uint64_t> consumed = consumeImageVectorStaleMarksFromCatalogue({readA, readA, readB});
    ASSERT_TRUE(consumed.ok()) << consumed.error();
    EXPECT_EQ(*consumed, 1u);
    EXPECT_EQ(generation(a), 0);
    EXPECT_GT(generation(b), readB.generation);
}

TEST_F(SearchIndexBookkeeping, PresenceResolvesRawPhotosJpegFirstAndReadsMarks)
{
    const int64_t raw = addPhoto("/p/a.cr2");
    const int64_t heif = addPhoto("/p/a.heif");
    const int64_t jpeg2 = addPhoto("/p/a.jpg");
    const int64_t rawOnlyHeif = addPhoto("/q/b.cr2");
    const int64_t heifB1 = addPhoto("/q/b.heif");
    const int64_t plain = addPhoto("/q/c.jpg");
    // The mark is written straight into the table with generation 1, so this test doesn't depend
    // on the marking function.
    exec("INSERT INTO image_vector_stale VALUES (?, 1)", {plain});
    {
        // The block ends the guard's lifetime before the calls further down, which are given no
        // connection and so have to reach the catalogue themselves.
        CatalogueGuard guard = lockCatalogue();
        Expected<PresenceRead> read =
            semanticPresenceCatalogueRead(guard.connection(), {raw, rawOnlyHeif, plain, 777, raw});
        ASSERT_TRUE(read.ok()) << read.error();
        std::map<int64_t, int64_t> resolved;
        for (const PresencePair& pair : read->pairs)
            resolved[pair.imageId] = pair.resolvedId;
        EXPECT_EQ(resolved.size(), 3u);
        // The HEIF partner was added first and the JPEG still wins, so the choice follows the file
        // kind and not the order of ids. The second RAW has only a HEIF partner and falls back to
        // it.
        EXPECT_EQ(resolved[raw], jpeg2);
        EXPECT_EQ(resolved[rawOnlyHeif], heifB1);
        EXPECT_EQ(resolved[plain], plain);
        EXPECT_EQ(read->stale, (std::vector<int64_t>{plain}));
    }
    (void)heif;

    ASSERT_EQ(upsertImageEmbeddings({imageRecord(jpeg2, {1, 0}), imageRecord(plain, {1, 0}),
                                     imageRecord(heifB1, {1, 0}, "another-version")},
                                    {})
                  .stored,
              2u);
    const SemanticVectorPresenceResult presence = semanticVectorPresence({raw, rawOnlyHeif, plain, 777, raw});
    ASSERT_TRUE(presence.storeOk) << presence.error.value_or("");
    EXPECT_EQ(presence.storeCount, 2u);
    // One item comes back per asked id, in the asked order, with the repeated RAW answered twice.
    // The unknown 777 resolves to itself as missing. Both not_indexed cases matter: heifB1 was
    // offered only under another version, and plain carries a stale mark.
    EXPECT_EQ(presence.items, (std::vector<SemanticVectorPresence>{{raw, jpeg2, "indexed"},
                                                                   {rawOnlyHeif, heifB1, "not_indexed"},
                                                                   {plain, plain, "not_indexed"},
                                                                   {777, 777, "missing"},
                                                                   {raw, jpeg2, "indexed"}}));
    // The limit applies to the ids as asked, before duplicates are merged: 501 copies of a single
    // id are refused.
    const SemanticVectorPresenceResult tooMany = semanticVectorPresence(std::vector<int64_t>(501, raw));
    EXPECT_FALSE(tooMany.storeOk);
    EXPECT_EQ(tooMany.error, "request: 501 ids asked for; at most 500 per call");
}

TEST_F(SearchIndexBookkeeping, WorkListsPhotosWithoutACurrentVectorOrWithAMark)
{
    const int64_t raw = addPhoto("/p/a.cr2");
    const int64_t jpeg = addPhoto("/p/a.jpg");
    const int64_t embedded = addPhoto("/p/b.jpg");
    const int64_t marked = addPhoto("/p/c.jpg");
    const int64_t oldVersion = addPhoto("/p/d.jpg");
    (void)raw;
    // Five photos give four pieces of work because the RAW is represented by its JPEG. A store
    // that does not exist yet reads as holding no vectors, not as a failure.
    EXPECT_EQ(searchIndexWorkCount(kSearchVersion, kSearchPreprocessing).remaining, 4u);  // no store yet

    ASSERT_EQ(upsertImageEmbeddings({imageRecord(embedded, {1, 0}), imageRecord(marked, {1, 0})}, {}).stored, 2u);
    ASSERT_EQ(upsertImageEmbeddings({imageRecord(oldVersion, {1, 0}, "0.9")}, {}).stored, 1u);
    // The mark comes after the vector was stored, so the photo has a vector of the current version
    // and is still work. Without the mark only jpeg and oldVersion would remain.
    ASSERT_TRUE(markImageVectorsStale({marked}).ok);
    const SearchIndexWorkCount count = searchIndexWorkCount(kSearchVersion, kSearchPreprocessing);
    EXPECT_TRUE(count.storeOk);
    EXPECT_EQ(count.remaining, 3u);  // jpeg, marked, oldVersion

    // The smallest int64 serves as the starting cursor, since the walk returns ids greater than
    // the one given.
    const SearchIndexWorkPage page =
        searchIndexWorkPage(kSearchVersion, kSearchPreprocessing, std::numeric_limits<int64_t>::min(), 0);
    ASSERT_TRUE(page.storeOk);
    ASSERT_EQ(page.items.size(), 1u);  // a limit of 0 reads as 1
    EXPECT_EQ(page.items[0].imageId, jpeg);
    // The cursor is exclusive: starting after jpeg leaves that photo out, and embedded is passed
    // over because its vector is current and unmarked. The large limit is accepted and simply
    // returns the two that are left.
    const SearchIndexWorkPage rest = searchIndexWorkPage(kSearchVersion, kSearchPreprocessing, jpeg, 50000);
    ASSERT_EQ(rest.items.size(), 2u);
    EXPECT_EQ(rest.items[0].imageId, marked);
    // The page hands out the generation it saw, which is what consuming a mark has to match later.
    // A photo listed only for its old version has no mark, so its generation is empty.
    EXPECT_EQ(rest.items[0].staleGeneration, generation(marked));
    EXPECT_EQ(rest.items[1].imageId, oldVersion);
    EXPECT_FALSE(rest.items[1].staleGeneration);
    EXPECT_TRUE(searchIndexWorkPage(kSearchVersion, kSearchPreprocessing, oldVersion, 2).items.empty());
}

// The catalogue half is broken first; the index, read before it, is broken second.
TEST_F(SearchIndexBookkeeping, WorkNamesTheHalfThatCouldNotBeRead)
{
    addPhoto("/p/a.jpg");
    struct Case { const char* half; std::function<void()> spoil; };
    // The damage adds up: the catalogue is still broken when the second case runs, yet that case
    // must name the index. This holds only while the index is read first, so swapping the cases
    // would change the expected names.
    const Case cases[] = {
        {"catalogue", [this] { exec("DROP TABLE image_vector_stale"); }},
        {"index", [this] { std::ofstream(folder() / "vector-store") << "not a folder"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.half);
        c.spoil();
        platform::testing::startLogLines();
        const SearchIndexWorkCount count = searchIndexWorkCount(kSearchVersion, kSearchPreprocessing);
        const SearchIndexWorkPage page =
            searchIndexWorkPage(kSearchVersion, kSearchPreprocessing, std::numeric_limits<int64_t>::min(), 10);
        const std::string lines = platform::testing::takeLogLines();
        EXPECT_FALSE(count.storeOk);
        EXPECT_EQ(count.unreadableHalf, c.half);
        EXPECT_EQ(count.remaining, 0u);
        EXPECT_FALSE(page.storeOk);
        EXPECT_EQ(page.unreadableHalf, c.half);
        EXPECT_TRUE(page.items.empty());
        // rfind with position 0 tests for a prefix, so the count's line must come first; the
        // page's line is then looked for after a line break.
        EXPECT_EQ(lines.rfind("search_index_work_count: ", 0), 0u) << lines;
        EXPECT_NE(lines.find("\nsearch_index_work_page: "), std::string::npos) << lines;
    }
}

TEST_F(SearchIndexBookkeeping, TheCatalogueWalkPagesThroughTenThousandRowsAtATime)
{
    exec("INSERT INTO images (file_path, file_size, file_name, file_extension, file_stem, image_kind, directory_path, "
         "created_timestamp, modified_timestamp) SELECT '/bulk/' || range || '.jpg', 1, range || '.jpg', 'jpg', "
         "range::VARCHAR, 'jpeg', '/bulk', 0, 0 FROM range(20000)");
    CatalogueGuard guard = lockCatalogue();
    // 20000 rows are exactly two pages of 10000. The second page is full, so the walk can't yet
    // know it has reached the end and needs a third read.
    Expected<SearchIndexWork> all =
        searchIndexWorkFromCatalogue(guard.connection(), {}, std::numeric_limits<int64_t>::min(), false, 0);
    ASSERT_TRUE(all.ok()) << all.error();
    EXPECT_EQ(all->candidates, 20000u);  // an exact multiple of the page ends with an empty read
    // Ids 1, 2 and 3 are passed as already having a vector, so the first item is id 4, and the 50
    // wanted items are collected from the rows after them.
    Expected<SearchIndexWork> fifty =
        searchIndexWorkFromCatalogue(guard.connection(), {1, 2, 3}, std::numeric_limits<int64_t>::min(), true, 50);
    ASSERT_TRUE(fifty.ok());
    ASSERT_EQ(fifty->items.size(), 50u);
    EXPECT_EQ(fifty->items.front().imageId, 4);
}

TEST_F(SearchIndexBookkeeping, WorkSkipsAndCountsPhotoRowsThatCannotBeRead)
{
    const int64_t before = addPhoto("/p/a.jpg");
    const int64_t lost = addPhoto("/p/b.jpg");
    const int64_t after = addPhoto("/p/c.jpg");
    spoilMarks("id = " + std::to_string(lost));

    // Failure counts are compared as differences from this starting value, so failures counted
    // earlier don't affect the test.
    const uint64_t droppedBefore = failureCount("search_index_work.candidates");
    platform::testing::startLogLines();
    const SearchIndexWorkCount count = searchIndexWorkCount(kSearchVersion, kSearchPreprocessing);
    const std::string lines = platform::testing::takeLogLines();
    EXPECT_TRUE(count.storeOk);
    EXPECT_FALSE(count.unreadableHalf);
    // One unreadable row costs only itself: the other two photos are still counted, and the read
    // as a whole succeeds with a logged count of dropped rows.
    EXPECT_EQ(count.remaining, 2u);
    EXPECT_EQ(lines.rfind("search_index_work.candidates: dropped 1 row(s); first error: ", 0), 0u) << lines;
    EXPECT_EQ(failureCount("search_index_work.candidates"), droppedBefore + 1);

    // With a limit of 2 the dropped row takes no place on the page, so the photo after it still
    // fits. This is a second walk over the same rows, which is why the counter ends at plus 2.
    const SearchIndexWorkPage page =
        searchIndexWorkPage(kSearchVersion, kSearchPreprocessing, std::numeric_limits<int64_t>::min(), 2);
    ASSERT_TRUE(page.storeOk);
    ASSERT_EQ(page.items.size(), 2u);
    EXPECT_EQ(page.items[0].imageId, before);
    EXPECT_EQ(page.items[1].imageId, after);
    EXPECT_EQ(page.items[1].filePath, "/p/c.jpg");
    EXPECT_EQ(failureCount("search_index_work.candidates"), droppedBefore + 2);
}

TEST_F(SearchIndexBookkeeping, TheCatalogueWalkMovesPastUnreadableRowsThatEndAPage)
{
    exec("INSERT INTO images (file_path, file_size, file_name, file_extension, file_stem, image_kind, directory_path, "
         "created_timestamp, modified_timestamp) SELECT '/bulk/' || range || '.jpg', 1, range || '.jpg', 'jpg', "
         "range::VARCHAR, 'jpeg', '/bulk', 0, 0 FROM range(10005)");
    // The first page's last three rows, and every row of a later page but its first.
    spoilMarks("id BETWEEN 9998 AND 10000 OR id > 10001");
    const uint64_t droppedBefore = failureCount("search_index_work.candidates");
    CatalogueGuard guard = lockCatalogue();
    // The cursor must advance past the last row seen, readable or not. The first page covers ids 1
    // to 10000 and its last readable id is 9997; continuing from there would read 9998 to 10000
    // again and count 10 failures in place of 7.
    Expected<SearchIndexWork> all =
        searchIndexWorkFromCatalogue(guard.connection(), {}, std::numeric_limits<int64_t>::min(), true, 20000);
    ASSERT_TRUE(all.ok()) << all.error();
    // Of 10005 rows, 3 are spoiled at the end of the first page and 4 after id 10001, leaving
    // 9998. Index 9996 therefore holds id 9997, and the next item jumps to 10001.
    EXPECT_EQ(all->candidates, 9998u);
    ASSERT_EQ(all->items.size(), 9998u);
    EXPECT_EQ(all->items[9996].imageId, 9997);
    EXPECT_EQ(all->items[9997].imageId, 10001);
    EXPECT_EQ(failureCount("search_index_work.candidates"), droppedBefore + 7) << "each unreadable row once";
}

TEST_F(SearchIndexBookkeeping, ProbeScoresFollowTheAskedOrder)
{
    const int64_t a = addPhoto("/p/a.jpg");
    const int64_t b = addPhoto("/p/b.jpg");
    const int64_t c = addPhoto("/p/c.jpg");
    ASSERT_EQ(upsertImageEmbeddings({imageRecord(a, {3, 4}), imageRecord(b, {1, 0})}, {}).stored, 2u);
    const ImageEmbeddingProbeScores scores = imageEmbeddingProbeScores(
        {b, c, a, b}, testing::kSearchModel, kSearchVersion, kSearchPreprocessing, {1.0, 2.0}, 0.5);
    ASSERT_TRUE(scores.storeOk) << scores.error.value_or("");
    EXPECT_FALSE(scores.error);
    ASSERT_EQ(scores.scores.size(), 4u);
    // The score is the bias plus the dot product with the probe weights: 0.5 + 1 * 1.0 + 0 * 2.0 =
    // 1.5. Photo c has no vector, so its place stays empty without raising an error.
    EXPECT_DOUBLE_EQ(*scores.scores[0], 1.5);
    EXPECT_FALSE(scores.scores[1]);
    // The vector {3, 4} has length 5 and is scored as {0.6, 0.8}, so the weights 1 and 2 add 0.6
    // and 1.6. The tolerance allows for rounding in the stored values.
    EXPECT_NEAR(*scores.scores[2], 0.5 + 0.6 + 1.6, 1e-3);  // half precision of 0.6 and 0.8
    EXPECT_EQ(scores.scores[3], scores.scores[0]);

    // A width mismatch concerns a single image: the store still counts as readable, the score is
    // left empty and the error names the image.
    const ImageEmbeddingProbeScores width = imageEmbeddingProbeScores(
        {a}, testing::kSearchModel, kSearchVersion, kSearchPreprocessing, {1.0, 2.0, 3.0}, 0);
    EXPECT_TRUE(width.storeOk);
    EXPECT_FALSE(width.scores[0]);
    EXPECT_EQ(width.error, "1 stored vector(s) could not be scored: image " + std::to_string(a) +
                               ": its stored vector (2 values) cannot be scored by a 3-weight probe");
    // Weights that can't score anything refuse the whole request, unlike the mismatch above, so
    // storeOk is false here.
    for (const std::vector<double>& weights : {std::vector<double>{}, {std::numeric_limits<double>::quiet_NaN()}}) {
        const ImageEmbeddingProbeScores refused =
            imageEmbeddingProbeScores({a}, testing::kSearchModel, kSearchVersion, kSearchPreprocessing, weights, 0);
        EXPECT_FALSE(refused.storeOk);
        EXPECT_EQ(refused.error,
                  "image_embedding_probe_scores: the probe weights and bias must be finite and non-empty");
    }
}

TEST_F(SearchIndexBookkeeping, NegativeDetectionQueueSeparatesPhotosWithACurrentVector)
{
    const int64_t withVector = addPhoto("/p/a.jpg");
    const int64_t without = addPhoto("/p/b.jpg");
    const int64_t markedAfter = addPhoto("/p/c.jpg");
    const int64_t alsoWithVector = addPhoto("/p/d.jpg");
    ASSERT_EQ(upsertImageEmbeddings({imageRecord(withVector, {1, 0}), imageRecord(markedAfter, {1, 0}),
                                     imageRecord(alsoWithVector, {0, 1})},
                                    {})
                  .stored,
              3u);
    // Marking after the upsert leaves the vector in place but moves the photo to the side without
    // a current vector. Of the two photos there, this one is counted as stale and the other never
    // had a vector.
    ASSERT_TRUE(markImageVectorsStale({markedAfter}).ok);
    const NegativeVectorQueueRequest request{.detectorVersion = "neg-v1",
                                             .analysisRunId = "run-1",
                                             .modelName = testing::kSearchModel,
                                             .modelVersion = kSearchVersion,
                                             .preprocessingVersion = kSearchPreprocessing};
    const NegativeDetectionVectorWorkCount count = negativeDetectionVectorCandidateCount(request);
    ASSERT_TRUE(count.queryOk) << count.queryError.value_or("");
    EXPECT_EQ(count.withVector, 2u);
    EXPECT_EQ(count.withoutVector, 2u);
    EXPECT_EQ(count.withoutVectorStale, 1u);
    EXPECT_EQ(count.withoutVectorUnchecked, 2u);

    const NegativeDetectionVectorCandidatePage page = negativeDetectionVectorCandidatePage(1, 0, request);
    ASSERT_TRUE(page.queryOk) << page.queryError.value_or("");
    ASSERT_EQ(page.candidates.size(), 1u);
    EXPECT_EQ(page.candidates[0].id, withVector);
    // The second page continues from the cursor the first one returned. It asks for 5 but gets
    // one, because the two photos in between have no current vector.
    const NegativeDetectionVectorCandidatePage next =
        negativeDetectionVectorCandidatePage(5, page.nextAfterImageId, request);
    ASSERT_EQ(next.candidates.size(), 1u);
    EXPECT_EQ(next.candidates[0].id, alsoWithVector);
    (void)without;

    NegativeVectorQueueRequest emptyScope = request;
    // An empty list means a scope of no photos, while an unset scope means the whole catalogue.
    // Mixing the two up would turn a request for nothing into a request for everything.
    emptyScope.scopedIds = std::vector<int64_t>{};
    const NegativeDetectionVectorWorkCount none = negativeDetectionVectorCandidateCount(emptyScope);
    EXPECT_TRUE(none.queryOk);
    EXPECT_EQ(none.withVector + none.withoutVector, 0u);

    closeCatalogue();
    // The cursor comes back unchanged on failure, so a caller can retry from the same place
    // without skipping photos or starting over.
    const NegativeDetectionVectorCandidatePage failed = negativeDetectionVectorCandidatePage(5, alsoWithVector, request);
    EXPECT_FALSE(failed.queryOk);
    EXPECT_TRUE(failed.queryError.has_value());
    EXPECT_TRUE(failed.candidates.empty());
    EXPECT_EQ(failed.nextAfterImageId, alsoWithVector) << "a failed page keeps the cursor it was given";
    // An empty scope is answered empty before the catalogue is asked for, even when none is open.
    const NegativeDetectionVectorWorkCount closed = negativeDetectionVectorCandidateCount(emptyScope);
    EXPECT_TRUE(closed.queryOk);
    EXPECT_EQ(closed.withVector + closed.withoutVector, 0u);
    const NegativeDetectionVectorCandidatePage closedPage = negativeDetectionVectorCandidatePage(5, alsoWithVector, emptyScope);
    EXPECT_TRUE(closedPage.queryOk);
    // An empty scope also returns the given cursor, not 0, so a caller that stores it doesn't jump
    // back to the start.
    EXPECT_EQ(closedPage.nextAfterImageId, alsoWithVector);
    NegativeVectorQueueRequest wholeCatalogue = emptyScope;
    wholeCatalogue.scopedIds.reset();
    // Only the scope differs from the request that just succeeded, which shows that the early
    // answer depends on the empty list and doesn't hide a closed catalogue.
    const NegativeDetectionVectorWorkCount unscoped = negativeDetectionVectorCandidateCount(wholeCatalogue);
    EXPECT_FALSE(unscoped.queryOk);
    EXPECT_EQ(unscoped.queryError, "the catalog is not initialized");
}

TEST_F(SearchIndexBookkeeping, NegativeDetectionQueueAnswersAnEmptyScopeWithoutReadingTheIndex)
{
    addPhoto("/p/a.jpg");
    // The file blocks the store's folder, so any attempt to read the index fails. The successes
    // below therefore show that an empty scope returns before the index is touched.
    std::ofstream(folder() / "vector-store") << "not a folder";
    NegativeVectorQueueRequest request{.detectorVersion = "neg-v1",
                                       .analysisRunId = "run-1",
                                       .modelName = testing::kSearchModel,
                                       .modelVersion = kSearchVersion,
                                       .preprocessingVersion = kSearchPreprocessing,
                                       .scopedIds = std::vector<int64_t>{}};
    const NegativeDetectionVectorWorkCount count = negativeDetectionVectorCandidateCount(request);
    EXPECT_TRUE(count.queryOk) << count.queryError.value_or("");
    EXPECT_EQ(count.withVector + count.withoutVector, 0u);
    const NegativeDetectionVectorCandidatePage page = negativeDetectionVectorCandidatePage(5, 0, request);
    EXPECT_TRUE(page.queryOk) << page.queryError.value_or("");
    EXPECT_TRUE(page.candidates.empty());
    // The whole catalogue does read the index, and says it could not.
    request.scopedIds.reset();
    const NegativeDetectionVectorWorkCount unscoped = negativeDetectionVectorCandidateCount(request);
    EXPECT_FALSE(unscoped.queryOk);
}

}  // namespace
}  // namespace ovelmere::core
