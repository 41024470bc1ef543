// The focus-analysis operations: answers without a catalogue, counts and pages of photos
// owed a result, the write-back through the boundary reaching RAW partners, and the fault
// guard of the pages and the write-back, on a real catalogue file.
#include "focus_analysis/FocusAnalysisOperations.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "AnalysisCatalogueFixture.h"
#include "OperationBodyRunner.h"
#include "boundary/CoreOperationBodies.h"
#include "platform/log/testing/LogLines.h"
#include "support/FailureCounters.h"

namespace ovelmere::core {
namespace {

using testing::bodyValue;

// The algorithm version and the run together decide which photos are still owed a result, so the
// candidate queries take both.
constexpr const char* kVersion = "focus-v1";
constexpr const char* kRun = "run-1";

// Builds a result with the status complete and a score, which must go together to pass the checks.
// It counts one face but attaches no face observations. The run is a parameter so that a test can
// write for a later run.
FocusAnalysisResult complete(int64_t id, const std::string& run = kRun)
{
    return {.id = id,
            .focusScore = 0.8,
            .focusBasis = "human_face",
            .algorithmVersion = kVersion,
            .analysisRunId = run,
            .status = "complete",
            .faceCount = 1u,
            .autoKeywords = {"sharp"}};
}

// Keeps the order in which the candidates came, so comparing the ids checks their order as well as
// their membership.
std::vector<int64_t> idsOf(const std::vector<api::FocusAnalysisCandidate>& candidates)
{
    std::vector<int64_t> ids;
    for (const api::FocusAnalysisCandidate& candidate : candidates)
        ids.push_back(candidate.id);
    return ids;
}

// Runs first, before any test opens the process's catalogue.
TEST(FocusAnalysisOperations, AnswerNotOpenWithoutACatalogue)
{
    platform::testing::startLogLines();
    EXPECT_EQ(focusAnalysisCandidateCountOperation(kVersion, kRun), 0u);
    EXPECT_EQ(focusAnalysisCandidateCountForIdsOperation({1}, kVersion, kRun), 0u);
    const FocusAnalysisCandidatePage page = focusAnalysisCandidatePageOperation(10, kVersion, kRun);
    const FocusAnalysisCandidatePage scoped = focusAnalysisCandidatePageForIdsOperation({1}, 10, kVersion, kRun);
    const FocusAnalysisWritebackResult written = updateFocusAnalysisResultsOperation({complete(1)});
    // An empty chunk needs no catalogue: it logs nothing and sets no failure stage, although a
    // chunk with one result fails here.
    const FocusAnalysisWritebackResult nothing = updateFocusAnalysisResultsOperation({});
    const std::vector<api::FocusAnalysisCandidate> listed =
        bodyValue(api::bodies::focus_analysis_candidates(10, kVersion, kRun));
    // Seven calls give six lines, in call order; the empty write-back is the silent one. The last
    // line comes from the plain candidate list, which reports under the name of the page
    // operation.
    EXPECT_EQ(platform::testing::takeLogLines(),
              "Catalogue not initialized\n"
              "Catalogue not initialized\n"
              "focus_analysis_candidate_page: catalogue not initialized\n"
              "focus_analysis_candidate_page_for_ids: catalogue not initialized\n"
              "update_focus_analysis_results: catalogue unavailable: catalogue not initialized\n"
              "focus_analysis_candidate_page: catalogue not initialized\n");

    // A page tells a closed catalogue from an empty answer through queryOk and queryError. The
    // counts above just return 0 and the plain list comes back empty, so for those the log line is
    // what shows the difference.
    EXPECT_FALSE(page.queryOk);
    EXPECT_TRUE(page.candidates.empty());
    EXPECT_EQ(page.droppedRows, 0u);
    EXPECT_EQ(page.queryError, "focus_analysis_candidate_page: catalogue not initialized");
    EXPECT_EQ(scoped.queryError, "focus_analysis_candidate_page_for_ids: catalogue not initialized");
    EXPECT_EQ(written.updated, 0u);
    EXPECT_EQ(written.failureStage, "catalogue");
    EXPECT_EQ(written.failedReason, "update_focus_analysis_results: catalogue unavailable: catalogue not initialized");
    EXPECT_FALSE(written.sourceImageId || written.targetImageId);
    EXPECT_TRUE(written.warnings.empty());
    EXPECT_FALSE(nothing.failureStage || nothing.failedReason);
    EXPECT_TRUE(listed.empty());
    // Not open is no failure to count.
    EXPECT_EQ(droppedRowReport().totalDropped, 0u);
}

using FocusOperations = testing::AnalysisCatalogue;

// Follows a pair from offer to write-back. IMG_1.jpg and IMG_1.cr2 share a directory and a stem,
// so they are owed one result between them, offered as the JPEG. IMG_2.nef has no partner and is
// offered itself, and clip.mov is not offered. The four files therefore give a count of 2. The
// later steps build on the rows written by the earlier ones, so their order matters.
TEST_F(FocusOperations, PairsAreOfferedOnceAndWrittenBackToBothThroughTheBoundary)
{
    const int64_t jpeg = addPhoto("/shoot/IMG_1.jpg");
    const int64_t raw = addPhoto("/shoot/IMG_1.cr2");
    const int64_t lone = addPhoto("/shoot/IMG_2.nef");
    addPhoto("/shoot/clip.mov", true);

    EXPECT_EQ(bodyValue(api::bodies::focus_analysis_candidate_count(kVersion, kRun)), 2u);
    EXPECT_EQ(bodyValue(api::bodies::focus_analysis_candidate_count_for_ids({raw}, kVersion, kRun)), 1u);
    // An empty id list means no photos, not an absent restriction, which would have given 2.
    EXPECT_EQ(bodyValue(api::bodies::focus_analysis_candidate_count_for_ids({}, kVersion, kRun)), 0u);
    const api::FocusAnalysisCandidatePage page =
        bodyValue(api::bodies::focus_analysis_candidate_page(0, kVersion, kRun));
    EXPECT_TRUE(page.queryOk);
    EXPECT_EQ(idsOf(page.candidates), std::vector<int64_t>{jpeg});  // limit 0 reads one row
    EXPECT_EQ(page.candidates[0].filePath, "/shoot/IMG_1.jpg");
    EXPECT_EQ(page.candidates[0].fileSize, 1000u);
    EXPECT_EQ(idsOf(bodyValue(api::bodies::focus_analysis_candidates(10, kVersion, kRun))),
              (std::vector<int64_t>{jpeg, lone}));
    // The id asked for is the RAW's, yet the candidate that comes back is its JPEG partner.
    EXPECT_EQ(idsOf(bodyValue(api::bodies::focus_analysis_candidates_for_ids({raw}, 10, kVersion, kRun))),
              std::vector<int64_t>{jpeg});
    const api::FocusAnalysisCandidatePage none =
        bodyValue(api::bodies::focus_analysis_candidate_page_for_ids({}, 10, kVersion, kRun));
    // No ids is a query that succeeded and found nothing, so queryOk stays true.
    EXPECT_TRUE(none.queryOk);
    EXPECT_TRUE(none.candidates.empty());

    // The JPEG's result, with a face, crosses the boundary and reaches its RAW.
    api::FocusAnalysisResult sent{.id = jpeg,
                                  .focusScore = 0.75,
                                  .focusBasis = std::string("human_face"),
                                  .algorithmVersion = kVersion,
                                  .analysisRunId = kRun,
                                  .status = "complete",
                                  .faceCount = 1u,
                                  .faceEyesOpenCount = 1u,
                                  .autoKeywords = {"sharp"}};
    // The nose needs both coordinates: a face with one of the two is invalid and would be dropped
    // before the write, leaving no row for the nose_y check below.
    sent.faceObservations = {{.faceIndex = 0, .boundingBoxX = 0.1, .boundingBoxY = 0.1, .boundingBoxWidth = 0.3,
                              .boundingBoxHeight = 0.3, .noseX = 0.2, .noseY = 0.25}};
    const api::FocusAnalysisWritebackResult written =
        bodyValue(api::bodies::update_focus_analysis_results({sent}));
    EXPECT_FALSE(written.failureStage) << written.failedReason.value_or("");
    // One result was sent but the count is 2, because it counts the photos written, here the JPEG
    // and its RAW, and not the results received.
    EXPECT_EQ(written.updated, 2u);
    for (int64_t target : {jpeg, raw}) {
        SCOPED_TRACE(target);
        // Both 0.75 here and 0.25 below are exact in binary, so comparing the doubles for equality
        // does not depend on rounding.
        EXPECT_EQ(value<double>("SELECT focus_score FROM images WHERE id = ?", {target}), 0.75);
        EXPECT_EQ(value<int64_t>("SELECT face_eyes_open_count FROM images WHERE id = ?", {target}), 1);
        EXPECT_EQ(value<double>("SELECT nose_y FROM face_observation WHERE image_id = ?", {target}), 0.25);
        EXPECT_EQ(value<int64_t>("SELECT COUNT(*) FROM keyword WHERE image_id = ? AND path = 'sharp'", {target}), 1);
    }
    // One write settled both halves of the pair, so only IMG_2.nef is still owed.
    EXPECT_EQ(bodyValue(api::bodies::focus_analysis_candidate_count(kVersion, kRun)), 1u);
    // Another algorithm version owes everything again; an empty chunk answers at once.
    EXPECT_EQ(focusAnalysisCandidateCountOperation("focus-v2", kRun), 2u);
    const api::FocusAnalysisWritebackResult empty = bodyValue(api::bodies::update_focus_analysis_results({}));
    EXPECT_EQ(empty.updated, 0u);
    EXPECT_FALSE(empty.failureStage);

    // A failed photo is not offered again in its own run, and is in the next.
    ASSERT_FALSE(updateFocusAnalysisResultsOperation(
                     {{.id = lone, .algorithmVersion = kVersion, .analysisRunId = kRun, .status = "failed"}})
                     .failureStage);
    EXPECT_EQ(focusAnalysisCandidateCountOperation(kVersion, kRun), 0u);
    // A new run offers just the failed photo again. The pair that was completed in run-1 with the
    // same algorithm version stays settled.
    EXPECT_EQ(idsOf(bodyValue(api::bodies::focus_analysis_candidates(10, kVersion, "run-2"))),
              std::vector<int64_t>{lone});

    // A chunk naming one photo twice writes nothing.
    const FocusAnalysisWritebackResult duplicate =
        updateFocusAnalysisResultsOperation({complete(lone, "run-2"), complete(lone, "run-2")});
    // The repeated id is found while the chunk is planned, so the failure carries the planning
    // stage and its reason names the photo.
    EXPECT_EQ(duplicate.failureStage, "planning");
    EXPECT_EQ(duplicate.failedReason, "plan_focus_analysis_writebacks: writeback chunk contains duplicate "
                                      "source_image_id=" +
                                          std::to_string(lone));
    // The row still holds the failed status written earlier, so neither of the two complete
    // results reached it.
    EXPECT_EQ(value<std::string>("SELECT focus_analysis_status FROM images WHERE id = ?", {lone}), "failed");
}

// The limit of 10000 is cut to 5000, while 4999, just below the ceiling, is kept as asked. The
// count has no such ceiling and reports all 5001 photos, so a caller has to expect more than one
// page.
TEST_F(FocusOperations, APageHoldsAtMostFiveThousandPhotos)
{
    // The range runs from 0 to 5000 and makes P0.jpg to P5000.jpg. Each row has its own stem, so
    // no two of them pair up and each one counts.
    exec("INSERT INTO images (file_path, file_size, file_name, file_extension, file_stem, image_kind, directory_path, "
         "created_timestamp, modified_timestamp, is_video) SELECT '/many/P' || i || '.jpg', 10, 'P' || i || '.jpg', "
         "'jpg', 'P' || i, 'jpeg', '/many', 0, 0, FALSE FROM range(5001) t(i)");
    EXPECT_EQ(focusAnalysisCandidateCountOperation(kVersion, kRun), 5001u);
    const FocusAnalysisCandidatePage page = focusAnalysisCandidatePageOperation(10000, kVersion, kRun);
    EXPECT_TRUE(page.queryOk);
    EXPECT_EQ(page.candidates.size(), 5000u);
    EXPECT_EQ(focusAnalysisCandidatePageOperation(4999, kVersion, kRun).candidates.size(), 4999u);
}

// Throws once in each of three operations, in turn, without repairing anything between them. Each
// fault has to come back as an ordinary failed answer and add to its own counter, and the next
// operation has to work on the lock that the fault left behind.
TEST_F(FocusOperations, AFaultIsCaughtCountedAndTheLockRecovered)
{
    const int64_t jpeg = addPhoto("/f/A.jpg");
    // Read before the first fault and compared by difference below, so recoveries counted earlier
    // do not matter.
    const uint64_t recoveredBefore = failureCount("catalogue_lock.poison_recovered.query_failed");

    platform::testing::startLogLines();
    // The last argument is called inside the guarded operation. The text it throws shows up twice:
    // after the last colon of the log line, and in brackets at the end of queryError.
    const FocusAnalysisCandidatePage page = focusAnalysisCandidatePageOperation(
        10, kVersion, kRun, [] { throw std::runtime_error("page boom"); });
    EXPECT_EQ(platform::testing::takeLogLines(),
              "focus_analysis_candidate_page.panic.query_failed: a panic was caught at the FFI boundary: page boom\n");
    EXPECT_FALSE(page.queryOk);
    EXPECT_TRUE(page.candidates.empty());
    EXPECT_EQ(page.queryError, "Ovelmere hit an internal error and could not read the list of photos to analyse. "
                               "(page boom)");
    EXPECT_EQ(failureCount("focus_analysis_candidate_page.panic.query_failed"), 1u);

    const FocusAnalysisCandidatePage scoped = focusAnalysisCandidatePageForIdsOperation(
        {jpeg}, 10, kVersion, kRun, [] { throw std::runtime_error("scoped boom"); });
    EXPECT_FALSE(scoped.queryOk);
    EXPECT_EQ(failureCount("focus_analysis_candidate_page_for_ids.panic.query_failed"), 1u);

    // A fault in the middle of the write-back's transaction: nothing of it stays.
    AnalysisWritebackProbe faulty{.beforeUpdate = [](Connection&, int64_t) { throw std::runtime_error("write boom"); }};
    platform::testing::startLogLines();
    const FocusAnalysisWritebackResult written = updateFocusAnalysisResultsOperation({complete(jpeg)}, faulty);
    platform::testing::takeLogLines();
    EXPECT_EQ(written.updated, 0u);
    // This is the same stage as when no catalogue is open, so the two cases are told apart by the
    // reason text and the panic counter.
    EXPECT_EQ(written.failureStage, "catalogue");
    EXPECT_EQ(written.failedReason, "update_focus_analysis_results: Ovelmere hit an internal error and could not save "
                                    "these analysis results to the catalogue. (write boom)");
    EXPECT_EQ(failureCount("update_focus_analysis_results.panic.query_failed"), 1u);

    // The next taker of the lock rolls the open transaction back; the photo is still owed.
    EXPECT_EQ(focusAnalysisCandidateCountOperation(kVersion, kRun), 1u);
    // Three faults give three recoveries: the scoped page recovers the lock after the page, the
    // write-back after the scoped page, and the count just above after the write-back. Another
    // operation that takes the lock in between would not add to this number, but another fault
    // would.
    EXPECT_EQ(failureCount("catalogue_lock.poison_recovered.query_failed"), recoveredBefore + 3);
    // The same result without the probe now goes through, so the catalogue is writable again after
    // the recovery. The count is 1 because A.jpg has no RAW partner.
    const FocusAnalysisWritebackResult retried = updateFocusAnalysisResultsOperation({complete(jpeg)});
    EXPECT_FALSE(retried.failureStage) << retried.failedReason.value_or("");
    EXPECT_EQ(retried.updated, 1u);
}

}  // namespace
}  // namespace ovelmere::core
