// The one progress sample of an intelligent-culling run, on a real catalogue file.
#include "negatives/CullingSamples.h"

#include <gtest/gtest.h>

#include <string>

#include "AnalysisCatalogueFixture.h"

namespace ovelmere::core {
namespace {

class CullingSamples : public testing::AnalysisCatalogue {
protected:
    // Adds a run with all its counts at zero and answers its id. The highest id is the row just
    // inserted, as long as ids rise and nothing else writes to the log in between.
    int64_t openRun(const std::string& kind = "intelligent_culling")
    {
        exec("INSERT INTO operation_log (kind, total_count, succeeded_count, skipped_count, failed_count) VALUES (?, "
             "0, 0, 0, 0)",
             {kind});
        return value<int64_t>("SELECT max(id) FROM operation_log");
    }
    // The default binding is the one that the fixture's catalogue accepts; a test passes another
    // to be refused.
    Expected<int64_t> save(int64_t run, const CullingSample& sample, const std::string& binding = "inc:dev")
    {
        return withDb([&](Connection& c) { return saveOpenCullingSample(c, binding, run, sample); });
    }
    // Only the time and the examined count vary, and analyzed follows examined, so two samples
    // with equal arguments are the same observation.
    static CullingSample sample(int64_t at, uint64_t examined)
    {
        return {.analysisRunId = "attempt-1", .stage = "Focus", .sampledAtMillis = at, .focusTotal = 100,
                .examined = examined, .analyzed = examined, .skipped = 1, .failed = 0};
    }
};

TEST_F(CullingSamples, MessagesNameWhatTheSampleCarries)
{
    CullingSample s = sample(0, 10);
    EXPECT_EQ(cullingSampleMessage(s), "Focus. Examined 10 of 100 photos, 10 analyzed, 1 skipped, 0 failed.");
    // A total alone reads as planned work. Once the number of comparisons done is set further
    // down, the same 40 turns into "8 of 40 comparisons".
    s.comparisonTotal = 40;
    EXPECT_EQ(cullingSampleMessage(s),
              "Focus. Examined 10 of 100 photos, 10 analyzed, 1 skipped, 0 failed. 40 comparisons planned.");
    s.groupCandidates = 5;
    s.featurePrints = 6;
    s.groupMembers = 7;
    s.comparisons = 8;
    EXPECT_EQ(cullingSampleMessage(s), "Focus. Examined 10 of 100 photos, 10 analyzed, 1 skipped, 0 failed. 5 grouping "
                                       "candidates. 6 comparison prints. 7 group members. 8 of 40 comparisons.");
}

TEST_F(CullingSamples, ARunKeepsOneEntryAndOnlyNewerObservations)
{
    const int64_t run = openRun();
    CullingSample blank = sample(1000, 1);
    // Two spaces, not an empty text: a stage of nothing but blanks counts as absent too.
    blank.stage = "  ";
    EXPECT_EQ(save(run, blank).error(), "A culling sample needs its analysis run ID and stage");

    Expected<int64_t> first = save(run, sample(1000, 10));
    ASSERT_TRUE(first.ok()) << first.error();
    EXPECT_EQ(value<int64_t>("SELECT culling_sample_entry_id FROM operation_log WHERE id = ?", {run}), *first);
    EXPECT_EQ(value<std::string>("SELECT severity || '/' || reason_code FROM operation_log_entry WHERE id = ?", {*first}),
              "info/culling_sample");
    EXPECT_EQ(*save(run, sample(1000, 10)), *first);  // the same observation again
    EXPECT_EQ(*save(run, sample(2000, 20)), *first);
    EXPECT_EQ(value<int64_t>("SELECT succeeded_count FROM operation_log WHERE id = ?", {run}), 20);

    // Time decides, not progress: 30 examined at 1500 is refused because 2000 is already stored.
    // At an equal time only the identical sample passes, so 25 at 2000 is refused as well, and the
    // count stays at 20.
    EXPECT_EQ(save(run, sample(1500, 30)).error(),
              "The culling sample entry is missing or the observation is no longer current");
    EXPECT_EQ(save(run, sample(2000, 25)).error(),
              "The culling sample entry is missing or the observation is no longer current");
    EXPECT_EQ(value<int64_t>("SELECT succeeded_count FROM operation_log WHERE id = ?", {run}), 20);

    CullingSample otherAttempt = sample(3000, 40);
    otherAttempt.analysisRunId = "attempt-2";
    const std::string mismatch = "The open culling run does not match this catalogue and analysis attempt";
    // These three carry time 3000, which is newer than the stored 2000, so their age can't be the
    // cause. Each differs in one thing: the attempt, the binding or the kind of run.
    EXPECT_EQ(save(run, otherAttempt).error(), mismatch);
    EXPECT_EQ(save(run, sample(3000, 40), "other:dev").error(), mismatch);
    EXPECT_EQ(save(openRun("file_import"), sample(3000, 40)).error(), mismatch);
    // Repeated and newer samples rewrote the first entry and the refused ones added none, so one
    // row remains over all runs.
    EXPECT_EQ(value<int64_t>("SELECT COUNT(*) FROM operation_log_entry"), 1);
}

}  // namespace
}  // namespace ovelmere::core
