/*
 * Runs semantic searches from start to stored result. A request is checked when it starts, then a
 * background job scores the stored vectors and saves the matches, which gallery queries and score
 * lookups find through a predicate of the same kind, value and breadth. The fixture places its
 * photos at chosen cosines to the query vector, so the matches for each breadth are known
 * beforehand. Some tests hold the catalogue guard to stop jobs at a known point, and must release
 * it before waiting for them to end.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "VectorStoreFixture.h"
#include "queries/GalleryOperations.h"
#include "queries/SemanticResultCache.h"
#include "queries/SemanticResultKey.h"
#include "vector_records/ImageVectorStaleMarks.h"
#include "vector_store/ImageEmbeddings.h"
#include "vector_store/SemanticSearchJobs.h"

namespace ovelmere::core {
namespace {

using testing::imageRecord;

// atCosine(1) is the query direction itself, so a photo stored with atCosine(c) scores about c
// against the default request of describe().
std::vector<float> atCosine(double cosine)
{
    return testing::imageVectorAtCosine(cosine);
}

// The description text is fixed, so a predicate finds this search only with the value "red car"
// and the same breadth. The vector is sent as raw little-endian bytes, four for each float.
SemanticSearchRequest describe(std::string breadth, std::vector<float> vector = atCosine(1))
{
    return {.kind = "looks_like",
            .value = "red car",
            .breadth = std::move(breadth),
            .queryVector = testing::littleEndianBytes(vector),
            .modelName = testing::kSearchModel,
            .modelVersion = testing::kSearchVersion,
            .preprocessingVersion = testing::kSearchPreprocessing};
}

// Leaves queryVector empty, because the job reads the seed photo's own vector. The seed id is text
// so that tests can also pass malformed ids.
SemanticSearchRequest lookAlike(std::string value, std::string breadth = "wide")
{
    return {.kind = "similar_to",
            .value = std::move(value),
            .breadth = std::move(breadth),
            .modelName = testing::kSearchModel,
            .modelVersion = testing::kSearchVersion,
            .preprocessingVersion = testing::kSearchPreprocessing};
}

// Gives up after 60 seconds and returns the last status, finished or not, so a stuck job shows up
// as a failed check in the caller instead of a hang.
SemanticSearchStatus waitForEnd(uint64_t jobId)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        SemanticSearchStatus status = semanticSearchPoll(jobId);
        if (status.finished || std::chrono::steady_clock::now() > deadline)
            return status;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Uses EXPECT because the ASSERT macros return without a value and cannot stand in a function that
// returns a status. A refused start is recorded as a failure and the wait still runs, with job id
// 0.
SemanticSearchStatus runToEnd(const SemanticSearchRequest& request)
{
    const SemanticSearchStart start = semanticSearchStart(request);
    EXPECT_TRUE(start.accepted) << start.error.value_or("");
    return waitForEnd(start.jobId);
}

QueryPredicate condition(std::string kind, std::string value, std::string breadth)
{
    return {.kind = std::move(kind), .op = std::move(breadth), .value = std::move(value)};
}

// Runs without a catalogue, which shows that these refusals come from the request alone, before a
// job exists.
TEST(SemanticSearchStartChecks, RefusesWithTheReason)
{
    SemanticSearchRequest version = describe("wide");
    version.modelVersion = "1.0-coreml-fp17";
    std::vector<float> longer = atCosine(1);
    // The other components add nothing to the length, so this one sets it. A length of 1.002 is
    // refused and 1.0005 below is accepted, which puts the tolerance between those two.
    longer[0] = 1.002f;
    std::vector<float> slightlyLong = atCosine(1);
    slightlyLong[0] = 1.0005f;
    std::vector<float> infinite = atCosine(1);
    // An infinite component also spoils the length, so the expected message shows that the values
    // are checked before the normalization.
    infinite[5] = INFINITY;
    SemanticSearchRequest shortVector = describe("wide");
    // One byte less than 768 floats of 4 bytes: 3072 - 1 = 3071.
    shortVector.queryVector.pop_back();
    SemanticSearchRequest blank = describe("wide");
    blank.value = "   ";
    SemanticSearchRequest carriesVector = lookAlike("7");
    carriesVector.queryVector = {1, 2, 3, 4};
    SemanticSearchRequest kind = describe("wide");
    kind.kind = "looks";
    struct Case { const char* name; SemanticSearchRequest request; std::string error; };
    const Case cases[] = {
        {"kind", kind, "\"looks\" is not a kind of search."},
        {"breadth", describe("Wide"), "\"Wide\" is not a search breadth (narrow, medium or wide)."},
        {"model", version,
         "The search model (siglip2-base-patch16-256 1.0-coreml-fp17 squash256_bilinear_v1) does not match the search "
         "index (siglip2-base-patch16-256 1.0-onnx-fp32 squash256_bilinear_v1)."},
        {"letters", lookAlike("4x"), "\"4x\" is not a photo id."},
        {"zero", lookAlike("0"), "\"0\" is not a photo id."},
        {"vector on look-alike", carriesVector, "A \"similar to\" search carries no vector; the seed photo's is read."},
        {"blank description", blank, "The description is empty."},
        {"3071 bytes", shortVector, "The description's vector holds 3071 bytes, not 3072 (768 floats)."},
        {"infinite", describe("wide", infinite), "The description's vector holds a value that is not a number."},
        {"length", describe("wide", longer), "The description's vector is not normalized (its length is 1.0020, not 1)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SemanticSearchStart start = semanticSearchStart(c.request);
        EXPECT_FALSE(start.accepted);
        // A refusal hands out job id 0, so there is no job to poll.
        EXPECT_EQ(start.jobId, 0u);
        EXPECT_EQ(start.error, c.error);
    }
    const SemanticSearchStart nearlyOne = semanticSearchStart(describe("wide", slightlyLong));
    EXPECT_TRUE(nearlyOne.accepted) << nearlyOne.error.value_or("");  // no catalogue: it fails, but it starts
    waitForEnd(nearlyOne.jobId);
    // Spaces around a photo id are accepted, and the start does not ask whether the photo exists;
    // that comes out when the job runs.
    EXPECT_TRUE(semanticSearchStart(lookAlike(" 17 ")).accepted);

    // An id that was never handed out counts as finished, so a polling loop ends instead of
    // waiting forever.
    const SemanticSearchStatus unknown = semanticSearchPoll(987654321);
    EXPECT_EQ(unknown.phase, "unknown");
    EXPECT_TRUE(unknown.finished);
    EXPECT_TRUE(unknown.storeOk);
}

// Six photos whose cosines fall on either side of each breadth's limit. near.cr2 is the RAW twin
// of near.jpg; the others have no twin.
class SemanticSearch : public testing::OpenCatalogue {
protected:
    void SetUp() override
    {
        OpenCatalogue::SetUp();
        m_near = addPhoto("/p/near.jpg");
        m_narrowEdge = addPhoto("/p/edge.jpg");
        m_medium = addPhoto("/p/medium.jpg");
        m_wide = addPhoto("/p/wide.jpg");
        m_far = addPhoto("/p/far.jpg");
        m_raw = addPhoto("/p/near.cr2");
        // By the counts tested below, 0.125 passes narrow, 0.11 passes medium but not narrow, 0.1
        // passes only wide, and 0.05 passes none.
        const ImageEmbeddingStoreResult stored = upsertImageEmbeddings(
            {imageRecord(m_near, atCosine(0.9)), imageRecord(m_narrowEdge, atCosine(0.125)),
             imageRecord(m_medium, atCosine(0.11)), imageRecord(m_wide, atCosine(0.1)), imageRecord(m_far, atCosine(0.05)),
             imageRecord(m_raw, atCosine(0.2))},
            {});
        // A fatal failure here makes the framework skip the test body, so no test runs on a
        // half-filled store.
        ASSERT_EQ(stored.stored, 6u) << stored.error.value_or("");
    }

    // Joins the conditions with and, which takes one connector fewer than there are conditions.
    // The empty case is handled apart because size() - 1 is unsigned and would wrap to a huge
    // count.
    uint64_t galleryCount(const std::vector<QueryPredicate>& predicates)
    {
        return countQueryImages(predicates, std::vector<Connector>(predicates.empty() ? 0 : predicates.size() - 1,
                                                                   Connector::and_),
                                {});
    }

    int64_t m_near = 0, m_narrowEdge = 0, m_medium = 0, m_wide = 0, m_far = 0, m_raw = 0;
};

TEST_F(SemanticSearch, DescriptionSearchHonoursEachBreadthAndFiltersGalleryQueries)
{
    struct Case { const char* breadth; uint64_t matched; };
    // near.cr2 takes the score of its JPEG twin (0.9) over its own 0.2.
    const Case cases[] = {{"narrow", 3}, {"medium", 4}, {"wide", 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.breadth);
        const QueryPredicate predicate = condition("looks_like", "red car", c.breadth);
        // Each breadth is stored as a search of its own: the search is missing again on every
        // round, although the round before stored the same description.
        EXPECT_EQ(semanticSearchPrepare({predicate}, {}).missing, (std::vector<uint32_t>{0}));
        const SemanticSearchStatus status = runToEnd(describe(c.breadth));
        EXPECT_EQ(status.phase, "finished");
        // The total counts the vectors compared, not the matches, so it is 6 at every breadth.
        EXPECT_EQ(status.total, 6u);
        EXPECT_EQ(status.done, 6u);
        EXPECT_EQ(status.matched, c.matched);
        const SemanticPrepareResult prepared = semanticSearchPrepare({predicate}, {});
        EXPECT_TRUE(prepared.missing.empty());
        EXPECT_TRUE(prepared.ordersByScore);
        EXPECT_TRUE(prepared.displayCapApplies);
        EXPECT_EQ(galleryCount({predicate}), c.matched);
    }
    // near.cr2 is asked for twice but returned once, at its first place. far.jpg scored below the
    // limit, so it has no entry.
    const SemanticMatchScoresResult scores =
        semanticMatchScores(condition("looks_like", "red car", "wide"), {m_far, m_raw, m_near, m_raw});
    EXPECT_TRUE(scores.keyPresent);
    ASSERT_EQ(scores.scores.size(), 2u);
    EXPECT_EQ(scores.scores[0].imageId, m_raw);
    EXPECT_NEAR(scores.scores[0].score, 0.9, 1e-3);
    EXPECT_EQ(scores.scores[1].imageId, m_near);
    // The match counts cannot show the twin rule, since the RAW's own 0.2 passes every breadth
    // too. Equal scores do: the RAW carries the very number of its JPEG.
    EXPECT_EQ(scores.scores[0].score, scores.scores[1].score);
}

TEST_F(SemanticSearch, LookAlikeSearchReadsTheSeedsVectorThroughItsJpegTwin)
{
    // The seed is the RAW, whose own vector would give another answer: against its 0.2 the edge
    // photo scores 0.2 * 0.125 + 0.980 * 0.992 = 0.997 and would match.
    const SemanticSearchStatus status = runToEnd(lookAlike(std::to_string(m_raw), "narrow"));
    EXPECT_EQ(status.phase, "finished");
    EXPECT_FALSE(status.seedMissing);
    EXPECT_FALSE(status.seedNotIndexed);
    // The JPEG's vector is the query: itself and its RAW twin match at 1; 0.9 * 0.125 +
    // 0.436 * 0.992 = 0.545 for the edge photo is below 0.879.
    EXPECT_EQ(status.matched, 2u);
    // The predicate writes the id with a plus sign and still finds the result saved for the plain
    // digits, so the key follows the number and not its spelling.
    EXPECT_EQ(galleryCount({condition("similar_to", "+" + std::to_string(m_raw), "narrow")}), 2u);

    EXPECT_TRUE(runToEnd(lookAlike("999999")).seedMissing);
    // The photo stays in the catalogue but its vector no longer counts, and it has no twin to
    // supply one. That is reported apart from a seed id that no photo has.
    ASSERT_TRUE(markImageVectorsStale({m_far}).ok);
    EXPECT_TRUE(runToEnd(lookAlike(std::to_string(m_far))).seedNotIndexed);
}

TEST_F(SemanticSearch, CancelDuringTheJobStoresNothing)
{
    // Kept in an optional so that reset() can release the guard in the middle of the test.
    std::optional<CatalogueGuard> held(lockCatalogue());  // the job waits to store its matches
    const SemanticSearchStart start = semanticSearchStart(describe("wide"));
    ASSERT_TRUE(start.accepted);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Waits until the scoring is over and only the store remains, the last moment at which a
    // cancel can still prevent a result.
    while (semanticSearchPoll(start.jobId).phase != "saving" && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // The cancel has to come before the guard is released; the other way round the job could store
    // its matches first.
    semanticSearchCancel(start.jobId);
    held.reset();
    const SemanticSearchStatus status = waitForEnd(start.jobId);
    EXPECT_EQ(status.phase, "cancelled");
    EXPECT_TRUE(status.finished);
    // The search is still listed as missing, so the cancelled job left no key behind, not even one
    // with an empty result.
    EXPECT_EQ(semanticSearchPrepare({condition("looks_like", "red car", "wide")}, {}).missing,
              (std::vector<uint32_t>{0}));
    semanticSearchCancel(start.jobId);  // after the end: no change
    EXPECT_EQ(semanticSearchPoll(start.jobId).phase, "cancelled");
}

TEST_F(SemanticSearch, AtMostSixtyFourJobsAreKnownWhileRunning)
{
    std::optional<CatalogueGuard> held(lockCatalogue());  // look-alike jobs wait to read their seed
    std::vector<uint64_t> ids;
    // The requests are identical, yet each gets a job of its own and counts towards the limit.
    for (size_t i = 0; i < kSemanticJobLimit; ++i) {
        const SemanticSearchStart start = semanticSearchStart(lookAlike(std::to_string(m_near)));
        ASSERT_TRUE(start.accepted) << i << ": " << start.error.value_or("");
        ids.push_back(start.jobId);
    }
    const SemanticSearchStart refused = semanticSearchStart(lookAlike(std::to_string(m_near)));
    EXPECT_FALSE(refused.accepted);
    EXPECT_EQ(refused.error, "64 searches are already running; wait for one to finish.");
    held.reset();
    // Every job must have ended before the next start, because only a finished job can be dropped
    // to make room.
    for (uint64_t id : ids)
        EXPECT_TRUE(waitForEnd(id).finished);
    const SemanticSearchStart next = semanticSearchStart(lookAlike(std::to_string(m_near)));
    EXPECT_TRUE(next.accepted);
    size_t dropped = 0;  // the job that finished earliest made room
    // A dropped job is forgotten altogether, so polling it answers as for an id that never
    // existed. One new job pushes out exactly one old one.
    for (uint64_t id : ids)
        dropped += semanticSearchPoll(id).phase == "unknown" ? 1 : 0;
    EXPECT_EQ(dropped, 1u);
    waitForEnd(next.jobId);
}

TEST_F(SemanticSearch, ADescriptionSearchBeforeAnyVectorStoresAnEmptyResult)
{
    // Removes the vectors but leaves the photos, so the search has nothing to compare. It still
    // finishes normally and saves its key, which marks the search as done with no matches.
    ASSERT_TRUE(resetImageEmbeddings().ok);
    const SemanticSearchStatus status = runToEnd(describe("narrow"));
    EXPECT_EQ(status.phase, "finished");
    EXPECT_EQ(status.matched, 0u);
    const SemanticMatchScoresResult scores = semanticMatchScores(condition("looks_like", "red car", "narrow"), {m_near});
    EXPECT_TRUE(scores.keyPresent);
    EXPECT_TRUE(scores.scores.empty());
}

}  // namespace
}  // namespace ovelmere::core
