// The RAW+JPEG partner operations as the application calls them: repair passes walked to
// their end through the catalogue worker, the ids to show under the pair setting, and the
// progress sample of an open culling run, on a real catalogue file.
#include "negatives/RawPartnerOperations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "AnalysisCatalogueFixture.h"
#include "OperationBodyRunner.h"
#include "boundary/CoreOperationBodies.h"
#include "catalogue_incarnation/CatalogueIncarnation.h"
#include "focus_analysis/FocusAnalysisWriteback.h"
#include "negatives/CullingSampleOperations.h"
#include "negatives/NegativeDetectionWriteback.h"
#include "runtime/CoreRuntime.h"

namespace ovelmere::core {
namespace {

using testing::bodyValue;

// Exercises the RAW partner operations and the saving of culling samples through the core
// runtime's workers, sometimes by calling an operation and waiting on it, sometimes by running its
// api body with bodyValue. One test has no fixture and sees only refusals, while the others seed a
// catalogue, call the operations and read the tables back with SQL. Seeding order matters: donor
// results are written before the RAW files are added, so the RAWs start out blank. The sample test
// also depends on its sequence, because the first accepted sample ties the run to one attempt.
CullingSample sample(int64_t at, uint64_t examined, const std::string& attempt = "attempt-1")
{
    // Examined and analyzed share one number and nothing is skipped or failed, so the counts
    // agree: sample(3000, 30) means 30 of 50 examined, all 30 analyzed.
    return {.analysisRunId = attempt, .stage = "Focus", .sampledAtMillis = at, .focusTotal = 50,
            .examined = examined, .analyzed = examined, .skipped = 0, .failed = 0};
}

// A plain TEST without the fixture, so no catalogue is open when the operations run. The two
// partner operations report this through ok and error, the sample operation through errorMessage
// with both ids left absent.
TEST(RawPartnerOperationsClosed, AnswerNotOpenWithoutACatalogue)
{
    const RawPartnerRepairCandidates candidates
        = rawPartnerRepairCandidatesOperation(coreRuntime().workers(), RawPartnerAnalysisStep::culling, "v").wait();
    EXPECT_FALSE(candidates.ok);
    EXPECT_EQ(candidates.error, "Catalogue not initialized");
    const RawPartnerRepairResult repaired
        = repairRawPartnerAnalysisOperation(coreRuntime().workers(), {1}, RawPartnerAnalysisStep::negatives, "v").wait();
    EXPECT_FALSE(repaired.ok);
    EXPECT_EQ(repaired.error, "Catalogue not initialized");
    // The binding has its colon and the sample has an attempt and a stage, so the refusal comes
    // from the closed library and not from the format checks tested further down.
    const CullingSampleResult saved = saveOpenCullingSampleOperation(coreRuntime().workers(), "a:b", 1, sample(1, 1)).wait();
    EXPECT_EQ(saved.errorMessage, "The library is not open");
    EXPECT_FALSE(saved.runId);
    EXPECT_FALSE(saved.entryId);
}

class RawPartnerOperations : public testing::AnalysisCatalogue {
protected:
    // Writes a complete result of the given version through the same write-back functions the
    // analysis uses, which makes the photo a possible donor for that step. A failed ASSERT leaves
    // only this helper, not the calling test, though the test is still marked as failed.
    void donate(int64_t id, RawPartnerAnalysisStep step, const std::string& version)
    {
        if (step == RawPartnerAnalysisStep::culling) {
            FocusAnalysisResult result{.id = id, .focusScore = 0.7, .focusBasis = "subject", .algorithmVersion = version,
                                       .analysisRunId = "run-1", .status = "complete"};
            ASSERT_FALSE(withDb([&](Connection& c) { return updateFocusAnalysisResults(c, {result}); }).failureStage);
        } else {
            NegativeDetectionResult verdict{.id = id, .detectorVersion = version, .analysisRunId = "run-1",
                                            .status = "complete", .negativeConfidence = 0.8,
                                            .negativeKind = "black and white",
                                            .autoKeywords = {"film negative", "black and white negative"}};
            ASSERT_FALSE(withDb([&](Connection& c) { return updateNegativeDetectionResults(c, {verdict}); }).failureStage);
        }
    }
    // Joins incarnation and file identity with a colon, the form the sample operation expects as
    // its binding.
    std::string binding()
    {
        const CatalogueIncarnationResult current = catalogueIncarnation(coreRuntime().workers()).wait();
        // EXPECT is needed here because gtest's ASSERT macros return without a value and do not
        // compile in a function that returns a string.
        EXPECT_FALSE(current.error) << current.error.value_or("");
        return current.incarnation + ":" + current.fileIdentity;
    }
    // The row is inserted without an outcome, which is what keeps the run open. The sample test
    // later sets the outcome to 'completed' and the same run then refuses samples.
    int64_t openCullingRun()
    {
        return value<int64_t>("INSERT INTO operation_log (kind, total_count, succeeded_count, skipped_count, "
                              "failed_count) VALUES ('intelligent_culling', 0, 0, 0, 0) RETURNING id");
    }
};

// Each pass asks for the RAWs still owed a result and repairs them in groups until none is
// left; a RAW whose partner's result is of another version is never offered.
TEST_F(RawPartnerOperations, RepairPassesWalkToTheEnd)
{
    // Each step is held twice because donate takes the core enum while the api bodies take the
    // wire enum. The column name is joined into the SQL text, since a column cannot be bound as a
    // parameter.
    struct Case {
        RawPartnerAnalysisStep step;
        api::RawPartnerAnalysisStep wire;
        const char* folder;
        const char* resultColumn;
    };
    // The two rounds share one catalogue but not their donors. The /cull partners never receive a
    // negatives verdict, so their RAWs are not offered in the second round and both rounds count
    // the same passes.
    for (const Case& c : {Case{RawPartnerAnalysisStep::culling, api::RawPartnerAnalysisStep::culling, "/cull",
                               "focus_analysis_status"},
                          Case{RawPartnerAnalysisStep::negatives, api::RawPartnerAnalysisStep::negatives, "/neg",
                               "negative_detection_status"}}) {
        SCOPED_TRACE(c.folder);
        const std::string folder = c.folder;
        for (int i = 0; i < 5; ++i)
            donate(addPhoto(folder + "/F" + std::to_string(i) + ".jpg"), c.step, "v2");
        // This donor has v1 while the passes ask for v2. If its RAW were repaired as well, the
        // total would be 6 and not 5, although the number of passes would still be 3.
        donate(addPhoto(folder + "/OLD.jpg"), c.step, "v1");
        std::vector<int64_t> raws;
        for (int i = 0; i < 5; ++i)  // catalogued after their partners were analysed
            raws.push_back(addPhoto(folder + "/F" + std::to_string(i) + ".nef"));
        const int64_t olderPartner = addPhoto(folder + "/OLD.nef");

        uint32_t repaired = 0;
        int passes = 0;
        // The limit of 10 ends the loop even if the owed list never empties; the check on passes
        // below then fails.
        for (; passes < 10; ++passes) {
            // The list is asked for again in each pass, so it shrinks only if the previous group
            // was really written.
            const api::RawPartnerRepairCandidates owed = bodyValue(api::bodies::raw_partner_repair_step(c.wire, "v2"));
            ASSERT_TRUE(owed.ok) << owed.error.value_or("");
            if (owed.rawIds.empty())
                break;
            // Takes at most two ids. The min matters in the last pass, where one RAW is left and
            // begin() + 2 would run past the end.
            std::vector<int64_t> group(owed.rawIds.begin(),
                                       owed.rawIds.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(2, owed.rawIds.size())));
            const api::RawPartnerRepairResult step =
                bodyValue(api::bodies::repair_raw_partner_group_step(group, c.wire, "v2"));
            ASSERT_TRUE(step.ok) << step.error.value_or("");
            // Every id offered must also be repaired, which holds the candidate query and the
            // repair to the same conditions.
            ASSERT_EQ(step.repairedRaws, group.size());
            repaired += step.repairedRaws;
        }
        // Five RAWs go in groups of 2, 2 and 1. The fourth query comes back empty and breaks out
        // before the increment, so passes stays at 3.
        EXPECT_EQ(passes, 3);
        EXPECT_EQ(repaired, 5u);
        for (int64_t raw : raws)
            EXPECT_EQ(value<std::string>("SELECT " + std::string(c.resultColumn) + " FROM images WHERE id = ?", {raw}),
                      "complete");
        // A count of 1 shows both that the RAW is still in the catalogue and that its result is
        // still NULL.
        EXPECT_EQ(value<int64_t>("SELECT COUNT(*) FROM images WHERE id = ? AND " + std::string(c.resultColumn) +
                                     " IS NULL",
                                 {olderPartner}),
                  1);
    }
    // The negatives step carries the partner's keywords over along with the verdict. Ordering
    // inside string_agg makes the joined text independent of row order.
    EXPECT_EQ(value<std::string>("SELECT string_agg(path, ', ' ORDER BY path) FROM keyword k JOIN images i ON i.id = "
                                 "k.image_id WHERE i.file_path = '/neg/F0.nef'"),
              "black and white negative, film negative");

    // The limit applies to the ids as passed in: 501 copies of the same id are refused although
    // they name just one photo.
    const RawPartnerRepairResult tooMany = repairRawPartnerAnalysisOperation(
        coreRuntime().workers(), std::vector<int64_t>(501, 1), RawPartnerAnalysisStep::culling, "v2").wait();
    EXPECT_FALSE(tooMany.ok);
    EXPECT_EQ(tooMany.error, "A repair group can contain at most 500 input IDs");
    // A version made only of a space counts as blank and gives an error, not an empty list of
    // candidates.
    const RawPartnerRepairCandidates blank
        = rawPartnerRepairCandidatesOperation(coreRuntime().workers(), RawPartnerAnalysisStep::culling, " ").wait();
    EXPECT_FALSE(blank.ok);
    EXPECT_EQ(blank.error, "Blank analysis version");
}

TEST_F(RawPartnerOperations, PhotoIdsFollowThePairSetting)
{
    const int64_t raw = addPhoto("/p/A.cr2");
    const int64_t heif = addPhoto("/p/A.heic");
    const int64_t jpeg = addPhoto("/p/A.jpg");
    const int64_t lone = addPhoto("/p/B.cr2");
    // With the setting on, the RAW becomes its JPEG, which is preferred to the HEIF; the JPEG's
    // own entry is then a duplicate and drops out. The lone RAW stays, the HEIF stays because it
    // was asked for itself, and the unknown id 999 disappears. Order follows first appearance.
    EXPECT_EQ(bodyValue(api::bodies::photo_ids_with_raw_partners({raw, jpeg, lone, heif, 999}, true)),
              (std::vector<int64_t>{jpeg, lone, heif}));
    // With the setting off the list comes back as given, so even the unknown id 999 is kept.
    EXPECT_EQ(bodyValue(api::bodies::photo_ids_with_raw_partners({raw, 999}, false)), (std::vector<int64_t>{raw, 999}));
}

TEST_F(RawPartnerOperations, ACullingSampleNeedsAnOpenRunAndThisCataloguesBinding)
{
    const std::string bound = binding();
    const int64_t run = openCullingRun();
    const std::string mismatch = "The open culling run does not match this catalogue and analysis attempt";
    // Only the attempt is blank, and the stage is still filled in, so one missing name is enough
    // for a refusal.
    CullingSample unnamed = sample(1000, 1);
    unnamed.analysisRunId = " ";
    struct Case {
        const char* name;
        std::string binding;
        int64_t run;
        CullingSample sample;
        std::string error;
    };
    // The first row has two faults and must report the binding, which fixes the order of the
    // checks. The "another catalogue" row replaces only the part before the colon and keeps the
    // real file identity, so a matching file alone is not accepted. The last row names a run id
    // that was never inserted.
    const Case refusals[] = {
        {"the binding is checked first", "garbled", run, unnamed, "Expected the catalogue incarnation and file identity"},
        {"no stage or attempt", bound, run, unnamed, "A culling sample needs its analysis run ID and stage"},
        {"binding without a colon", "garbled", run, sample(1000, 1), "Expected the catalogue incarnation and file identity"},
        {"another catalogue", "0000:" + bound.substr(bound.find(':') + 1), run, sample(1000, 1),
         "The saved scan belongs to a different catalogue incarnation or file"},
        {"no such run", bound, run + 100, sample(1000, 1), mismatch},
    };
    for (const Case& c : refusals) {
        SCOPED_TRACE(c.name);
        const CullingSampleResult refused
            = saveOpenCullingSampleOperation(coreRuntime().workers(), c.binding, c.run, c.sample).wait();
        EXPECT_EQ(refused.errorMessage, c.error);
        EXPECT_FALSE(refused.entryId);
    }
    // No refusal may leave a log entry behind, and this must be checked before the accepted sample
    // below adds one.
    EXPECT_EQ(value<int64_t>("SELECT COUNT(*) FROM operation_log_entry"), 0);

    // The counts add up, 18 analyzed + 1 skipped + 1 failed = 20 examined, and groupCandidates
    // supplies the last sentence of the message checked below.
    api::CullingSample wire{.analysisRunId = "attempt-1", .stage = "Grouping", .sampledAtMillis = 2000,
                            .focusTotal = 50, .examined = 20, .analyzed = 18, .skipped = 1, .failed = 1,
                            .groupCandidates = 12};
    const api::CullingSampleResult saved = bodyValue(api::bodies::save_culling_sample(bound, run, wire));
    ASSERT_FALSE(saved.errorMessage) << *saved.errorMessage;
    EXPECT_EQ(saved.runId, run);
    ASSERT_TRUE(saved.entryId);
    EXPECT_EQ(value<std::string>("SELECT message FROM operation_log_entry WHERE id = ?", {*saved.entryId}),
              "Grouping. Examined 20 of 50 photos, 18 analyzed, 1 skipped, 1 failed. 12 grouping candidates.");
    // The run was inserted without a binding, so the accepted sample is what wrote it to the run's
    // row.
    EXPECT_EQ(value<std::string>("SELECT work_binding FROM operation_log WHERE id = ?", {run}), bound);

    // Another attempt cannot take over the claimed run, and a finished run takes no samples.
    EXPECT_EQ(
        saveOpenCullingSampleOperation(coreRuntime().workers(), bound, run, sample(3000, 30, "attempt-2")).wait().errorMessage,
        mismatch);
    // The sample after this uses the default attempt-1, which already holds the run, so the
    // outcome is the only thing left that can cause the mismatch.
    exec("UPDATE operation_log SET outcome = 'completed' WHERE id = ?", {run});
    EXPECT_EQ(saveOpenCullingSampleOperation(coreRuntime().workers(), bound, run, sample(4000, 40)).wait().errorMessage,
              mismatch);
}

}  // namespace
}  // namespace ovelmere::core
