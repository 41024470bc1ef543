// The film-negative operations: answers without a catalogue, candidate pages, a roll's
// write-back reaching RAW partners, the vector variants' split by vector currency, roll
// frames and the fault guard, on real catalogue and vector-store files.
#include "negatives/NegativeDetectionOperations.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "AnalysisCatalogueFixture.h"
#include "OperationBodyRunner.h"
#include "VectorStoreFixture.h"
#include "boundary/CoreOperationBodies.h"
#include "catalogue/OperationGuard.h"
#include "platform/log/testing/LogLines.h"
#include "support/FailureCounters.h"
#include "vector_store/ImageEmbeddings.h"

namespace ovelmere::core {
namespace {

using testing::bodyValue;

// The write-back test also spells this value out inside an expected string,
// complete/neg-v1/run-1/color, so changing it here means changing that text too.
constexpr const char* kDetector = "neg-v1";

// Builds a complete verdict with three keywords. Tests that need another outcome copy it and
// change one field, as the failed scan does. It leaves requiresCurrentVector at its default,
// whereas the boundary test sets that flag to false itself.
NegativeDetectionResult verdict(int64_t id, const std::string& run = "run-1")
{
    // Designated initializers must follow the declaration order of the struct, so a field added
    // here has to go in its declared place or the file will not compile.
    return {.id = id,
            .detectorVersion = kDetector,
            .analysisRunId = run,
            .status = "complete",
            .negativeConfidence = 0.9,
            .negativeKind = "color",
            .signalsJson = R"({"orange_mask":0.8})",
            .autoKeywords = {"film negative", "negative", "color negative"}};
}

// Uses no fixture, because the answers below depend on no catalogue being open in the process when
// the test runs.
TEST(NegativeDetectionOperations, AnswerNotOpenWithoutACatalogue)
{
    // Capture starts before the first call and is taken once after the last, so the expected text
    // also fixes the order in which the operations log.
    platform::testing::startLogLines();
    EXPECT_EQ(negativeDetectionCandidateCountOperation(kDetector, "run-1"), 0u);
    EXPECT_EQ(negativeDetectionCandidateCountForIdsOperation({1}, kDetector, "run-1"), 0u);
    const NegativeDetectionCandidatePage page = negativeDetectionCandidatePageOperation(10, kDetector, "run-1");
    const NegativeDetectionCandidatePage scoped = negativeDetectionCandidatePageForIdsOperation({1}, 10, kDetector, "run-1");
    const NegativeDetectionWritebackResult written = updateNegativeDetectionResultsOperation({verdict(1)});
    const NegativeRollFramePage frames = negativeRollFramesForImages({1}, kDetector, 0.5);
    // Empty inputs are answered before the lock, as successes.
    const NegativeDetectionWritebackResult nothing = updateNegativeDetectionResultsOperation({});
    const NegativeRollFramePage noSeeds = negativeRollFramesForImages({}, kDetector, 0.5);
    // Eight calls produce six lines. The two empty-input calls must add none, which is what shows
    // that they return before looking for a catalogue. The comparison is exact, including the
    // spelling "catalog" in the roll-frame line.
    EXPECT_EQ(platform::testing::takeLogLines(),
              "negative_detection_candidate_count: catalogue not initialized\n"
              "negative_detection_candidate_count_for_ids: catalogue not initialized\n"
              "negative_detection_candidate_page: catalogue not initialized\n"
              "negative_detection_candidate_page_for_ids: catalogue not initialized\n"
              "update_negative_detection_results: catalogue unavailable: catalogue not initialized\n"
              "negative_roll_frames_for_images: catalog not initialized\n");

    EXPECT_FALSE(page.queryOk);
    EXPECT_EQ(page.queryError, "negative_detection_candidate_page: catalogue not initialized");
    EXPECT_EQ(scoped.queryError, "negative_detection_candidate_page_for_ids: catalogue not initialized");
    EXPECT_EQ(written.updated, 0u);
    EXPECT_EQ(written.failureStage, "catalogue");
    EXPECT_EQ(written.failedReason, "update_negative_detection_results: catalogue unavailable: catalogue not initialized");
    // The warning repeats failedReason behind a prefix that names the stage, so rewording the
    // reason changes both expectations.
    EXPECT_EQ(written.warnings, std::vector<std::string>{"negative_writeback_failed: stage=catalogue: "
                                                         "update_negative_detection_results: catalogue unavailable: "
                                                         "catalogue not initialized"});
    EXPECT_TRUE(written.skippedStaleIds.empty());
    EXPECT_FALSE(frames.queryOk);
    EXPECT_EQ(frames.queryError, "negative_roll_frames_for_images: catalog not initialized");
    // An unset failureStage is how the write-back reports success; there is no separate ok flag to
    // check as there is on the pages.
    EXPECT_FALSE(nothing.failureStage);
    EXPECT_TRUE(noSeeds.queryOk);
    EXPECT_FALSE(noSeeds.queryError);
    // Refusing to run for lack of a catalogue must not count as dropping rows.
    EXPECT_EQ(droppedRowReport().totalDropped, 0u);

    // A failed vector page leaves the caller's cursor where it was.
    platform::testing::startLogLines();
    // Arguments are limit 5 and cursor 42. The cursor is deliberately not zero, so a result that
    // merely kept a zero default would fail the check below and would show up as a caller sent
    // back over earlier ids.
    const api::NegativeDetectionVectorCandidatePage vectorPage = bodyValue(
        api::bodies::negative_detection_vector_candidate_page(5, 42, kDetector, "run-1", testing::kSearchModel,
                                                              testing::kSearchVersion, testing::kSearchPreprocessing,
                                                              std::nullopt));
    platform::testing::takeLogLines();
    EXPECT_FALSE(vectorPage.queryOk);
    EXPECT_TRUE(vectorPage.queryError);
    EXPECT_EQ(vectorPage.nextAfterImageId, 42);
}

class NegativeOperations : public testing::AnalysisCatalogue {
protected:
    // Writes a verdict straight into one image row, bypassing the write-back. That lets a test set
    // up any mix of status, version and confidence without a RAW partner being updated along with
    // it. The kind is fixed to black and white, which the roll-frame test reads back.
    void judge(int64_t id, const std::optional<std::string>& status, const std::string& version, double confidence,
               const std::string& signals = "{}")
    {
        // The placeholders are numbered because the id is used last in the statement but comes
        // first in the parameter list; plain question marks would bind the values to the wrong
        // columns.
        exec("UPDATE images SET negative_detection_status = ?2, negative_detection_version = ?3, negative_confidence = "
             "?4, negative_kind = 'black and white', negative_signals = ?5, negative_detection_run_id = 'run-0' WHERE "
             "id = ?1",
             {id, status, version, confidence, signals});
    }
    // Keeps the page's own order, so comparing the result with a list checks the sorting as well
    // as the membership.
    static std::vector<int64_t> frameIds(const NegativeRollFramePage& page)
    {
        std::vector<int64_t> out;
        for (const NegativeRollFrame& frame : page.frames)
            out.push_back(frame.id);
        return out;
    }
    static std::vector<int64_t> candidateIds(const NegativeDetectionCandidatePage& page)
    {
        std::vector<int64_t> out;
        for (const NegativeDetectionCandidate& candidate : page.candidates)
            out.push_back(candidate.id);
        return out;
    }
};

TEST_F(NegativeOperations, CandidatesFollowTheRunRuleAndTheIdScope)
{
    // Four files give two candidates: the RAW is represented by its JPEG, and the movie is left
    // out.
    const int64_t jpeg = addPhoto("/s/A.jpg");
    const int64_t raw = addPhoto("/s/A.nef");
    const int64_t scan = addPhoto("/s/B.tif");
    addPhoto("/s/clip.mov", true);
    EXPECT_EQ(negativeDetectionCandidateCountOperation(kDetector, "run-1"), 2u);
    EXPECT_EQ(candidateIds(negativeDetectionCandidatePageOperation(10, kDetector, "run-1")),
              (std::vector<int64_t>{jpeg, scan}));
    // A limit of 0 still yields one candidate, so a caller cannot use it to ask for an empty page.
    EXPECT_EQ(candidateIds(negativeDetectionCandidatePageOperation(0, kDetector, "run-1")), std::vector<int64_t>{jpeg});

    // A photo that failed in this run waits for the next run.
    NegativeDetectionResult failed = verdict(scan);
    // Storing a failed verdict is itself a successful write, hence no failure stage. The row now
    // carries run-1, so the count for run-1 drops from 2 to 1 while run-2 still sees both photos.
    failed.status = "failed";
    ASSERT_FALSE(updateNegativeDetectionResultsOperation({failed}).failureStage);
    EXPECT_EQ(negativeDetectionCandidateCountOperation(kDetector, "run-1"), 1u);
    EXPECT_EQ(negativeDetectionCandidateCountOperation(kDetector, "run-2"), 2u);

    // A RAW in the scope brings its JPEG partner, which is the one judged.
    EXPECT_EQ(negativeDetectionCandidateCountForIdsOperation({raw}, kDetector, "run-2"), 1u);
    const NegativeDetectionCandidatePage scoped = negativeDetectionCandidatePageForIdsOperation({raw}, 10, kDetector, "run-2");
    EXPECT_TRUE(scoped.queryOk);
    EXPECT_EQ(candidateIds(scoped), std::vector<int64_t>{jpeg});
    // An empty id list means no photos, not the whole catalogue, and it is answered as a
    // successful empty page.
    EXPECT_EQ(negativeDetectionCandidateCountForIdsOperation({}, kDetector, "run-2"), 0u);
    const NegativeDetectionCandidatePage none = negativeDetectionCandidatePageForIdsOperation({}, 10, kDetector, "run-2");
    EXPECT_TRUE(none.queryOk);
    EXPECT_TRUE(none.candidates.empty());
}

TEST_F(NegativeOperations, ARollWrittenThroughTheBoundaryReachesTheJpegAndItsRaw)
{
    const int64_t jpeg = addPhoto("/roll/F01.jpg");
    const int64_t raw = addPhoto("/roll/F01.nef");
    const int64_t other = addPhoto("/roll/F02.jpg");
    api::NegativeDetectionResult sent{.id = jpeg,
                                      .detectorVersion = kDetector,
                                      .analysisRunId = "run-1",
                                      .status = "complete",
                                      .negativeConfidence = 0.9,
                                      .negativeKind = "color",
                                      .signalsJson = "{}",
                                      .autoKeywords = {"film negative", "negative", "color negative"},
                                      .requiresCurrentVector = false};
    const api::NegativeDetectionWritebackResult written =
        bodyValue(api::bodies::update_negative_detection_results({sent}));
    EXPECT_FALSE(written.failureStage) << written.failedReason.value_or("");
    // One result was sent for the JPEG, but two rows change because its RAW partner receives the
    // same verdict. Three keywords on each of the two files make the 6 below.
    EXPECT_EQ(written.updated, 2u);
    EXPECT_EQ(written.keywordsAdded, 6u);
    for (int64_t id : {jpeg, raw}) {
        SCOPED_TRACE(id);
        // Joining with || gives NULL if any part is NULL, so this one comparison also proves that
        // all four columns were filled.
        EXPECT_EQ(value<std::string>("SELECT negative_detection_status || '/' || negative_detection_version || '/' || "
                                     "negative_detection_run_id || '/' || negative_kind FROM images WHERE id = ?",
                                     {id}),
                  "complete/neg-v1/run-1/color");
        EXPECT_EQ(value<std::string>("SELECT string_agg(path, ', ' ORDER BY path) FROM keyword WHERE image_id = ? AND "
                                     "status = 1",
                                     {id}),
                  "color negative, film negative, negative");
    }
    // The neighbour in the same folder was not in the batch and must stay unjudged; sharing a
    // folder does not spread a verdict.
    EXPECT_EQ(value<int64_t>("SELECT COUNT(*) FROM images WHERE id = ? AND negative_detection_status IS NULL", {other}), 1);

    // The roll check of the JPEG sees both confirmed files of the folder.
    const api::NegativeRollFramePage page = bodyValue(api::bodies::negative_roll_frames_for_images({jpeg}, kDetector, 0.5));
    ASSERT_TRUE(page.queryOk) << page.queryError.value_or("");
    // An ASSERT rather than an EXPECT, because the lines below index both frames and would read
    // past the end of a shorter page.
    ASSERT_EQ(page.frames.size(), 2u);
    EXPECT_EQ(page.frames[0].id, jpeg);
    EXPECT_EQ(page.frames[1].id, raw);
    EXPECT_EQ(page.frames[1].filePath, "/roll/F01.nef");
    EXPECT_EQ(page.frames[1].imageKind, "raw");
}

TEST_F(NegativeOperations, RollFramesAreTheConfirmedNegativesOfTheSeedsFolders)
{
    const int64_t seed = addPhoto("/roll1/F01.jpg");
    const int64_t otherRoll = addPhoto("/roll2/G01.jpg");
    const int64_t atMinimum = addPhoto("/roll1/F02.jpg");
    const int64_t below = addPhoto("/roll1/F03.jpg");
    const int64_t olderDetector = addPhoto("/roll1/F04.jpg");
    const int64_t unreadable = addPhoto("/roll1/F05.jpg");
    const int64_t video = addPhoto("/roll1/F06.mov", true);
    const int64_t pendingSeed = addPhoto("/roll1/F07.jpg");
    const int64_t unseeded = addPhoto("/roll3/H01.jpg");
    const int64_t folderless = addPhoto("/roll4/K01.jpg");
    judge(seed, "complete", kDetector, 0.9, R"({"mask":1})");
    judge(otherRoll, "complete", kDetector, 0.8);
    // Exactly the minimum of 0.6 used below, so it must be kept, while 0.59 on the next line must
    // not.
    judge(atMinimum, "complete", kDetector, 0.6);
    judge(below, "complete", kDetector, 0.59);
    // This row and the two after it have a high enough confidence and lie in a seeded folder, so
    // each is excluded for one reason only: detector version, status, or being a video.
    judge(olderDetector, "complete", "neg-v0", 0.9);
    judge(unreadable, "unreadable", kDetector, 0.9);
    judge(video, "complete", kDetector, 0.9);
    // Fully confirmed, but no seed lies in its folder, so it must not appear.
    judge(unseeded, "complete", kDetector, 0.9);
    judge(folderless, "complete", kDetector, 0.9);
    // Without a directory path a seed has no folder to look in, so it contributes nothing, not
    // even itself, although its verdict is confirmed.
    exec("UPDATE images SET directory_path = NULL WHERE id = ?", {folderless});

    // The seeds are out of order, contain a duplicate and an id that does not exist, and none of
    // that may fail the query. The pending seed has no verdict, so it is not returned as a frame.
    const NegativeRollFramePage page = negativeRollFramesForImages(
        {pendingSeed, otherRoll, seed, seed, 999999, folderless}, kDetector, 0.6);
    ASSERT_TRUE(page.queryOk) << page.queryError.value_or("");
    // By id across both folders, each frame once, seeds that are confirmed included.
    EXPECT_EQ(frameIds(page), (std::vector<int64_t>{seed, otherRoll, atMinimum}));
    const NegativeRollFrame& first = page.frames[0];
    EXPECT_EQ(first.directoryPath, "/roll1");
    EXPECT_EQ(first.filePath, "/roll1/F01.jpg");
    EXPECT_EQ(first.fileStem, "F01");
    EXPECT_EQ(first.imageKind, "jpeg");
    EXPECT_EQ(first.negativeConfidence, 0.9);
    EXPECT_EQ(first.negativeKind, "black and white");
    EXPECT_EQ(first.negativeSignals, R"({"mask":1})");
    EXPECT_EQ(page.frames[1].directoryPath, "/roll2");

    // A lower bar takes in the frame just below the old one; a different detector none.
    EXPECT_EQ(frameIds(negativeRollFramesForImages({seed}, kDetector, 0.5)),
              (std::vector<int64_t>{seed, atMinimum, below}));
    EXPECT_TRUE(negativeRollFramesForImages({seed}, "neg-v2", 0.5).frames.empty());
}

TEST_F(NegativeOperations, RollFramesRefuseABadMinimumAndTooManySeeds)
{
    struct Case {
        double minimum;
        const char* text;
    };
    for (const Case& c : {Case{std::nan(""), "NaN"}, Case{std::numeric_limits<double>::infinity(), "inf"},
                          Case{-std::numeric_limits<double>::infinity(), "-inf"}}) {
        const NegativeRollFramePage page = negativeRollFramesForImages({1}, kDetector, c.minimum);
        EXPECT_FALSE(page.queryOk);
        EXPECT_EQ(page.queryError, std::string("negative_roll_frames_for_images: minimum_confidence ") + c.text +
                                       " is not a finite number");
    }
    // No photos are added here, so the ids match nothing; the cap applies to the number of seeds,
    // not to the rows found.
    std::vector<int64_t> seeds;
    for (int64_t id = 1; id <= 5001; ++id)
        seeds.push_back(id);
    const NegativeRollFramePage tooMany = negativeRollFramesForImages(seeds, kDetector, 0.5);
    EXPECT_FALSE(tooMany.queryOk);
    EXPECT_EQ(tooMany.queryError, "negative_roll_frames_for_images: 5001 seed ids is over the 5000-id cap");
    // The list still has 5001 entries, and passing shows that the cap counts ids after duplicates
    // are removed.
    seeds.back() = 1;  // 5000 distinct
    EXPECT_TRUE(negativeRollFramesForImages(seeds, kDetector, 0.5).queryOk);
}

TEST_F(NegativeOperations, AFaultInTheWritebackIsCountedAndItsTransactionUndone)
{
    const int64_t jpeg = addPhoto("/f/A.jpg");
    const std::string key = faultCounterKey("update_negative_detection_results");
    // Counters are compared as differences because other tests in the same process may already
    // have raised them.
    const uint64_t faultsBefore = failureCount(key);
    const uint64_t recoveriesBefore = failureCount("catalogue_lock.poison_recovered.query_failed");
    // The hook throws from inside the write-back, which imitates a programming fault rather than a
    // failed query.
    const AnalysisWritebackProbe faulty{
        .beforeUpdate = [](Connection&, int64_t) { throw std::runtime_error("index 3 out of range"); }};

    platform::testing::startLogLines();
    const NegativeDetectionWritebackResult failed = updateNegativeDetectionResultsOperation({verdict(jpeg)}, faulty);
    // The log carries the raw exception text, while failedReason wraps it in a sentence for the
    // user. Unlike the missing-catalogue case, no warning is added.
    EXPECT_EQ(platform::testing::takeLogLines(),
              "update_negative_detection_results.panic.query_failed: a panic was caught at the FFI boundary: index 3 "
              "out of range\n");
    EXPECT_EQ(failed.updated, 0u);
    EXPECT_EQ(failed.failureStage, "catalogue");
    EXPECT_EQ(failed.failedReason,
              "update_negative_detection_results: Ovelmere hit an internal error and could not save these film-negative "
              "results to the catalogue. (index 3 out of range)");
    EXPECT_TRUE(failed.warnings.empty());
    EXPECT_EQ(failureCount(key), faultsBefore + 1);

    // The next operation recovers the lock, and the fault's half-done write is gone.
    platform::testing::startLogLines();
    // A count of 1 shows the photo is still waiting for run-1, as it would not be had the verdict
    // been kept.
    EXPECT_EQ(negativeDetectionCandidateCountOperation(kDetector, "run-1"), 1u);
    EXPECT_NE(platform::testing::takeLogLines().find("lock_catalogue: recovered the catalogue lock"),
              std::string::npos);
    EXPECT_EQ(failureCount("catalogue_lock.poison_recovered.query_failed"), recoveriesBefore + 1);
    EXPECT_EQ(updateNegativeDetectionResultsOperation({verdict(jpeg)}).updated, 1u);
}

class NegativeVectorOperations : public testing::OpenCatalogue {
protected:
    // No scope covers the whole catalogue, whereas an empty list covers nothing; the test checks
    // both.
    api::NegativeDetectionVectorWorkCount count(std::optional<std::vector<int64_t>> scope = std::nullopt)
    {
        return bodyValue(api::bodies::negative_detection_vector_candidate_count(
            kDetector, "run-1", testing::kSearchModel, testing::kSearchVersion, testing::kSearchPreprocessing,
            std::move(scope)));
    }
    api::NegativeDetectionVectorCandidatePage page(uint32_t limit, int64_t after)
    {
        return bodyValue(api::bodies::negative_detection_vector_candidate_page(
            limit, after, kDetector, "run-1", testing::kSearchModel, testing::kSearchVersion,
            testing::kSearchPreprocessing, std::nullopt));
    }
};

TEST_F(NegativeVectorOperations, TheQueueSplitsCandidatesByWhetherTheirVectorIsCurrent)
{
    const int64_t current = addPhoto("/v/a.jpg");
    addPhoto("/v/a.cr2");  // judged through its JPEG
    const int64_t stale = addPhoto("/v/b.jpg");
    const int64_t none = addPhoto("/v/c.jpg");
    const int64_t judgedBefore = addPhoto("/v/d.jpg");
    const int64_t olderEncoder = addPhoto("/v/e.jpg");
    // An older detector's complete verdict leaves the photo a candidate, but it no longer counts
    // as unchecked.
    exec("UPDATE images SET negative_detection_status = 'complete', negative_detection_version = 'neg-v0' WHERE id = ?",
         {judgedBefore});
    ASSERT_EQ(upsertImageEmbeddings({testing::imageRecord(current, {1, 0}), testing::imageRecord(stale, {0, 1})}, {})
                  .stored,
              2u);
    // Stored under encoder version 0.9 instead of the version the queue asks for, so this vector
    // does not count as current.
    ASSERT_EQ(upsertImageEmbeddings({testing::imageRecord(olderEncoder, {1, 1}, "0.9")}, {}).stored, 1u);
    // The vector itself stays stored; this marker row alone moves the photo to the side without a
    // current vector.
    exec("INSERT INTO image_vector_stale (image_id, generation) VALUES (?, 1)", {stale});

    const api::NegativeDetectionVectorWorkCount all = count();
    ASSERT_TRUE(all.queryOk) << all.queryError.value_or("");
    // Five candidates, as the RAW is not counted separately: one has a current vector and four do
    // not. The stale and unchecked figures are overlapping subsets of those four, not a split,
    // since the stale photo is also unchecked.
    EXPECT_EQ(all.withVector, 1u);
    EXPECT_EQ(all.withoutVector, 4u);
    EXPECT_EQ(all.withoutVectorStale, 1u);
    EXPECT_EQ(all.withoutVectorUnchecked, 3u);  // all but the photo with a complete older verdict

    const api::NegativeDetectionVectorWorkCount scoped = count(std::vector<int64_t>{none});
    EXPECT_EQ(scoped.withVector + scoped.withoutVector, 1u);
    EXPECT_EQ(count(std::vector<int64_t>{}).withoutVector, 0u);

    // Starting from the smallest possible id makes the first page begin before any real one.
    const api::NegativeDetectionVectorCandidatePage first = page(5, std::numeric_limits<int64_t>::min());
    ASSERT_TRUE(first.queryOk) << first.queryError.value_or("");
    ASSERT_EQ(first.candidates.size(), 1u);
    EXPECT_EQ(first.candidates[0].id, current);
    EXPECT_EQ(first.candidates[0].filePath, "/v/a.jpg");
    // Feeding the returned cursor back must move past the photo already delivered; otherwise a
    // caller paging through the queue would receive it again.
    const api::NegativeDetectionVectorCandidatePage next = page(5, first.nextAfterImageId);
    EXPECT_TRUE(next.queryOk);
    EXPECT_TRUE(next.candidates.empty());
}

}  // namespace
}  // namespace ovelmere::core
