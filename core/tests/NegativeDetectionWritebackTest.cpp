// Film-negative verdicts: candidates, normalisation and the verified writeback with keywords,
// on a real catalogue file.
#include "negatives/NegativeDetectionWriteback.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "AnalysisCatalogueFixture.h"
#include "focus_analysis/FocusAnalysisCandidates.h"
#include "negatives/NegativeDetectionCandidates.h"

namespace ovelmere::core {
namespace {

// Builds complete verdicts, passes them through the writeback and reads the stored rows back with
// SQL. A test takes the default verdict and changes the one or two fields its case is about. The
// normalisation test works on verdicts in memory alone, while the others store photos first,
// because a verdict is matched to them by image id. The last test closes the loop: a page of
// candidates is given verdicts, writing these takes the photos off the next page, and the vector
// scan then walks the same photos under a new detector version.
class NegativeWriteback : public testing::AnalysisCatalogue {
protected:
    // The defaults form a verdict that normalises without a warning: a finite confidence inside 0
    // to 1, a known kind, and labels that agree with that kind. Passing {} gives a verdict with no
    // labels, which keeps label warnings out of the clamp cases.
    static NegativeDetectionResult verdict(int64_t id, std::vector<std::string> keywords = {"negative", "film negative",
                                                                                           "color negative"})
    {
        return {.id = id,
                .detectorVersion = "neg-v1",
                .analysisRunId = "run-1",
                .status = "complete",
                .negativeConfidence = 0.9,
                .negativeKind = "color",
                .signalsJson = "{}",
                .autoKeywords = std::move(keywords)};
    }
    NegativeDetectionWritebackResult write(const std::vector<NegativeDetectionResult>& verdicts,
                                           const AnalysisWritebackProbe& probe = {})
    {
        return withDb([&](Connection& c) { return updateNegativeDetectionResults(c, verdicts, probe); });
    }
    // COALESCE turns a NULL status into "-", so a photo that no verdict has reached can be
    // compared as a plain string.
    std::string status(int64_t id)
    {
        return value<std::string>("SELECT COALESCE(negative_detection_status, '-') FROM images WHERE id = ?", {id});
    }
    // Each keyword becomes path:status:origin:collection, for example "negative:1:2:1", with the
    // collection flag cast to 0 or 1. The order by path and then id makes the joined text the same
    // on each run, and a photo without keywords gives an empty string.
    std::string keywordRows(int64_t image)
    {
        return value<std::string>(
            "SELECT COALESCE(string_agg(path || ':' || status || ':' || origin || ':' || collection::INT, ', ' ORDER "
            "BY path, id), '') FROM keyword WHERE image_id = ?",
            {image});
    }
};

TEST_F(NegativeWriteback, NormalisationClampsDropsAndQuarantines)
{
    // An empty confidence stands for a value that normalisation removed. The warnings are compared
    // as whole texts and in order, so rewording one or emitting them in another sequence fails the
    // case.
    struct Case {
        const char* name;
        NegativeDetectionResult in;
        std::string status;
        std::optional<double> confidence;
        std::vector<std::string> keywords;
        std::vector<std::string> warnings;
    };
    NegativeDetectionResult high = verdict(1, {});
    high.negativeConfidence = 1.2;
    NegativeDetectionResult low = verdict(2, {});
    low.negativeConfidence = -0.5;
    // NaN compares false with both bounds, so a clamp to 0..1 alone would let it through. It
    // quarantines the whole verdict, where 1.2 and -0.5 are merely clamped.
    NegativeDetectionResult nan = verdict(3);
    nan.negativeConfidence = std::nan("");
    NegativeDetectionResult missing = verdict(4);
    missing.negativeConfidence.reset();
    NegativeDetectionResult pending = verdict(5);
    pending.status = "pending";
    // Labels are trimmed and lower-cased before they are compared, so the first two are the same
    // keyword and the repeat goes without a warning. "slide" is not managed and the last label
    // contradicts the kind "color", which leaves one keyword and two warnings.
    NegativeDetectionResult labels = verdict(6, {" Color NEGATIVE ", "color negative", "slide", "black and white negative"});
    NegativeDetectionResult bw = verdict(7, {"color negative"});
    bw.negativeKind = "black and white";
    // The kind is checked before the labels. "sepia" is first dropped to NULL, after which "color
    // negative" has no kind to match and goes too, while "negative" needs no kind and stays.
    NegativeDetectionResult noKind = verdict(8, {"color negative", "negative"});
    noKind.negativeKind = "sepia";
    // This verdict still carries confidence 0.9 and three labels. Since "failed" is an accepted
    // status, they are cleared without a warning, unlike the quarantined cases that are turned
    // into failed ones.
    NegativeDetectionResult failed = verdict(9);
    failed.status = "failed";

    const Case cases[] = {
        {"clamp high", high, "complete", 1.0, {}, {"negative_writeback_value_dropped: source_image_id=1: negative_confidence 1.2 clamped to 1"}},
        {"clamp low", low, "complete", 0.0, {}, {"negative_writeback_value_dropped: source_image_id=2: negative_confidence -0.5 clamped to 0"}},
        {"nan", nan, "failed", std::nullopt, {},
         {"negative_writeback_result_quarantined: source_image_id=3: negative_confidence Some(NaN) is not a finite "
          "number; written as failed with no values or keywords"}},
        {"no confidence", missing, "failed", std::nullopt, {},
         {"negative_writeback_result_quarantined: source_image_id=4: a complete verdict carries no "
          "negative_confidence; written as failed with no values or keywords"}},
        {"pending", pending, "failed", std::nullopt, {},
         {"negative_writeback_result_quarantined: source_image_id=5: status \"pending\" is not complete, unreadable "
          "or failed; written as failed with no values or keywords"}},
        {"labels", labels, "complete", 0.9, {"color negative"},
         {"negative_writeback_label_dropped: source_image_id=6: label \"slide\" is not a managed film-negative "
          "keyword; not written",
          "negative_writeback_label_dropped: source_image_id=6: label \"black and white negative\" needs negative_kind "
          "\"black and white\" but the verdict's kind is Some(\"color\"); not written"}},
        {"kind mismatch", bw, "complete", 0.9, {},
         {"negative_writeback_label_dropped: source_image_id=7: label \"color negative\" needs negative_kind "
          "\"color\" but the verdict's kind is Some(\"black and white\"); not written"}},
        {"unknown kind", noKind, "complete", 0.9, {"negative"},
         {"negative_writeback_value_dropped: source_image_id=8: negative_kind \"sepia\" is not \"color\" or \"black "
          "and white\"; stored as NULL",
          "negative_writeback_label_dropped: source_image_id=8: label \"color negative\" needs negative_kind "
          "\"color\" but the verdict's kind is None; not written"}},
        {"failed", failed, "failed", std::nullopt, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new vector for each case keeps the warnings of one verdict out of the comparison for
        // the next.
        std::vector<std::string> warnings;
        const NegativeDetectionResult out = normaliseNegativeDetectionResult(c.in, warnings);
        EXPECT_EQ(out.status, c.status);
        EXPECT_EQ(out.negativeConfidence, c.confidence);
        EXPECT_EQ(out.autoKeywords, c.keywords);
        EXPECT_EQ(warnings, c.warnings);
    }

    std::vector<std::string> warnings;
    NegativeDetectionResult signals = verdict(10);
    // The cap is inclusive: 65536 bytes are kept and 65537 are stored as NULL. The text is not
    // valid JSON, so the length alone decides here. Both calls share one vector, and the single
    // warning in it belongs to the second.
    signals.signalsJson = std::string(65536, 'x');
    EXPECT_TRUE(normaliseNegativeDetectionResult(signals, warnings).signalsJson);
    signals.signalsJson = std::string(65537, 'x');
    EXPECT_FALSE(normaliseNegativeDetectionResult(signals, warnings).signalsJson);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], "negative_writeback_value_dropped: source_image_id=10: signals_json is 65537 bytes, over "
                           "the 65536-byte cap; stored as NULL");
}

TEST_F(NegativeWriteback, ACompleteJpegVerdictReachesItsRawWithManagedKeywords)
{
    // The two files share folder and stem and differ in extension, which is what lets a verdict on
    // the JPEG reach the raw file.
    const int64_t jpeg = addPhoto("/roll/F01.jpg");
    const int64_t raw = addPhoto("/roll/F01.nef");
    const NegativeDetectionWritebackResult written = write({verdict(jpeg)});
    EXPECT_FALSE(written.failureStage) << written.failedReason.value_or("");
    // One verdict updates two photos, and its three labels on both of them make six added
    // keywords.
    EXPECT_EQ(written.updated, 2u);
    EXPECT_EQ(written.keywordsAdded, 6u);
    for (int64_t id : {jpeg, raw}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(status(id), "complete");
        EXPECT_EQ(value<std::string>("SELECT negative_kind FROM images WHERE id = ?", {id}), "color");
        EXPECT_EQ(keywordRows(id), "color negative:1:2:0, film negative:1:2:1, negative:1:2:1");
    }

    // A failed verdict writes the JPEG alone and leaves the keywords.
    NegativeDetectionResult failed = verdict(jpeg);
    failed.status = "failed";
    failed.analysisRunId = "run-2";
    EXPECT_EQ(write({failed}).updated, 1u);
    EXPECT_EQ(status(jpeg), "failed");
    EXPECT_EQ(status(raw), "complete");
    EXPECT_EQ(keywordRows(jpeg), "color negative:1:2:0, film negative:1:2:1, negative:1:2:1");
}

TEST_F(NegativeWriteback, KeywordsFollowTheLatestVerdictWithoutLosingUserOnes)
{
    const int64_t photo = addPhoto("/k/scan.tif");
    const int64_t flagged = addPhoto("/k/flagged.tif");
    // A keyword with origin 1 is the user's own. It is stored before the first verdict so that the
    // writeback has to merge its "negative" into an existing row instead of adding a second one.
    exec("INSERT INTO keyword (image_id, label, path, origin) VALUES (?, 'negative', 'negative', 1)", {photo});
    ASSERT_FALSE(write({verdict(photo), verdict(flagged)}).failureStage);
    // Origin works as a sum of sources: 1 for the user and 2 for the detector. The shared
    // "negative" therefore reads 3, and the two labels that only the detector gave read 2.
    EXPECT_EQ(keywordRows(photo), "color negative:1:2:0, film negative:1:2:1, negative:1:3:1");
    exec("UPDATE keyword SET color = TRUE WHERE image_id = ? AND path = 'color negative'", {flagged});

    // The new version keeps only "film negative", so the detector's claim on "negative" and "color
    // negative" has to be withdrawn from both photos.
    NegativeDetectionResult next = verdict(photo, {"film negative"});
    next.detectorVersion = "neg-v2";
    NegativeDetectionResult nextFlagged = verdict(flagged, {"film negative"});
    nextFlagged.detectorVersion = "neg-v2";
    const NegativeDetectionWritebackResult written = write({next, nextFlagged});
    // Two withdrawn labels on two photos make four. A retraction counts even where the row stays
    // visible, as the user's "negative" and the flagged "color negative" do.
    EXPECT_EQ(written.keywordsRetracted, 4u);
    // The user's "negative" returns to origin 1 and stays visible and in its collection; the
    // automatic "color negative" is hidden unless it carries the colour flag.
    EXPECT_EQ(keywordRows(photo), "color negative:0:0:0, film negative:1:2:1, negative:1:1:1");
    EXPECT_EQ(keywordRows(flagged), "color negative:1:0:0, film negative:1:2:1, negative:0:0:0");
}

TEST_F(NegativeWriteback, RefusalsStaleVectorsAndVerifiedCounts)
{
    const int64_t jpeg = addPhoto("/r/A.jpg");
    const int64_t raw = addPhoto("/r/A.cr2");
    const int64_t other = addPhoto("/r/B.jpg");

    // One call may carry a single analysis run. The mix is refused while planning, as is the same
    // image id given twice, and the status check after both calls shows that nothing was stored
    // for this photo.
    NegativeDetectionResult otherRun = verdict(other);
    otherRun.analysisRunId = "run-9";
    const NegativeDetectionWritebackResult mixed = write({verdict(jpeg), otherRun});
    EXPECT_EQ(mixed.failureStage, "planning");
    EXPECT_NE(mixed.failedReason->find("mixes analysis_run_id values (\"run-1\" for source_image_id="), std::string::npos);
    // A failure is reported twice: in failureStage and failedReason for the caller, and as the
    // last warning with the stage in its text.
    EXPECT_TRUE(mixed.warnings.back().starts_with("negative_writeback_failed: stage=planning: "));
    EXPECT_EQ(write({verdict(other), verdict(other)}).failureStage, "planning");
    EXPECT_EQ(status(other), "-");

    // A row in image_vector_stale marks the photo's vector as out of date. A verdict that requires
    // a current vector is then skipped and its id listed, which is not a failure of the call.
    exec("INSERT INTO image_vector_stale (image_id, generation) VALUES (?, 1)", {other});
    NegativeDetectionResult staleScored = verdict(other);
    staleScored.requiresCurrentVector = true;
    const NegativeDetectionWritebackResult skipped = write({staleScored});
    EXPECT_FALSE(skipped.failureStage);
    EXPECT_EQ(skipped.updated, 0u);
    EXPECT_EQ(skipped.skippedStaleIds, std::vector<int64_t>{other});
    EXPECT_EQ(status(other), "-");

    // The probe replaces the row count reported for the raw file with 3. Only the JPEG is passed
    // to the write, but its raw partner is a target of its own. An odd count brings a warning and
    // does not fail the write.
    AnalysisWritebackProbe threeRows{.reportedCount = [raw](int64_t target, uint64_t reported) {
        return target == raw ? 3 : reported;
    }};
    const NegativeDetectionWritebackResult confirmed = write({verdict(jpeg)}, threeRows);
    EXPECT_FALSE(confirmed.failureStage) << confirmed.failedReason.value_or("");
    ASSERT_EQ(confirmed.warnings.size(), 1u);
    EXPECT_TRUE(confirmed.warnings[0].starts_with("negative_writeback_count_anomaly: UPDATE images reported 3 rows"))
        << confirmed.warnings[0];

    // The counter is captured by reference and outlives the attempt, so the raw row is deleted on
    // the first pass only and the retry finds it in place.
    int deletions = 0;
    AnalysisWritebackProbe vanishOnce{.beforeUpdate = [&](Connection& c, int64_t target) {
        if (target == raw && deletions++ == 0) {
            ASSERT_TRUE(c.run("DELETE FROM images WHERE id = ?", {raw}).ok());
        }
    }};
    NegativeDetectionResult second = verdict(jpeg);
    second.analysisRunId = "run-2";
    const NegativeDetectionWritebackResult replayed = write({second}, vanishOnce);
    EXPECT_FALSE(replayed.failureStage) << replayed.failedReason.value_or("");
    ASSERT_EQ(replayed.warnings.size(), 1u);
    EXPECT_TRUE(replayed.warnings[0].starts_with("negative_writeback_chunk_retried: ")) << replayed.warnings[0];
    // The raw row exists again and carries the new run, so the deletion made inside the failed
    // attempt was undone before the chunk was replayed.
    EXPECT_EQ(value<std::string>("SELECT negative_detection_run_id FROM images WHERE id = ?", {raw}), "run-2");

    // Deleting the row on each attempt makes the single retry fail as well, which ends the call at
    // the "apply" stage.
    AnalysisWritebackProbe alwaysVanish{.beforeUpdate = [raw](Connection& c, int64_t target) {
        if (target == raw) {
            ASSERT_TRUE(c.run("DELETE FROM images WHERE id = ?", {raw}).ok());
        }
    }};
    NegativeDetectionResult third = verdict(jpeg);
    third.analysisRunId = "run-3";
    const NegativeDetectionWritebackResult failed = write({third}, alwaysVanish);
    EXPECT_EQ(failed.failureStage, "apply");
    EXPECT_TRUE(failed.failedReason->ends_with("; update_negative_detection_results: the chunk still failed after one retry"));
    // The JPEG was in the same chunk and still has the run of the previous write, so a chunk is
    // stored whole or not at all.
    EXPECT_EQ(value<std::string>("SELECT negative_detection_run_id FROM images WHERE id = ?", {jpeg}), "run-2");
}

TEST_F(NegativeWriteback, CandidatePagesWalkEveryPhotoAndTheVectorCursorResumes)
{
    // Only the JPEG ids are expected. The raw partners, added for F0, F3, F6 and F9, and the video
    // must not turn up as candidates.
    std::vector<int64_t> expected;
    for (int i = 0; i < 12; ++i) {
        const std::string stem = "/n/F" + std::to_string(i);
        expected.push_back(addPhoto(stem + ".jpg"));
        if (i % 3 == 0)
            addPhoto(stem + ".cr2");
    }
    addPhoto("/n/clip.mp4", true);
    std::vector<int64_t> visited;
    // Twelve photos in pages of five take three rounds of 5, 5 and 2, and a fourth round finds
    // nothing. The bound of ten ends the test if written verdicts do not take photos off the list.
    for (int round = 0; round < 10; ++round) {
        const NegativeDetectionCandidatePage page =
            withDb([](Connection& c) { return negativeDetectionCandidates(c, 5, "neg-v1", "run-1"); });
        ASSERT_TRUE(page.queryOk);
        if (page.candidates.empty())
            break;
        std::vector<NegativeDetectionResult> verdicts;
        for (const auto& candidate : page.candidates) {
            visited.push_back(candidate.id);
            NegativeDetectionResult v = verdict(candidate.id);
            // Even ids are stored as unreadable. That settles them for this run, yet they come
            // back under another run id, while complete verdicts of the same detector version stay
            // settled.
            if (candidate.id % 2 == 0)
                v.status = "unreadable";
            verdicts.push_back(v);
        }
        ASSERT_FALSE(write(verdicts).failureStage);
    }
    EXPECT_EQ(visited, expected);
    EXPECT_EQ(withDb([](Connection& c) { return negativeDetectionCandidateCount(c, "neg-v1", "run-1"); }), 0u);
    // The number is worked out from the ids, because the raw files added in between take ids too
    // and shift which JPEGs are even.
    const auto unreadable = static_cast<uint64_t>(std::count_if(expected.begin(), expected.end(), [](int64_t id) { return id % 2 == 0; }));
    EXPECT_EQ(withDb([](Connection& c) { return negativeDetectionCandidateCount(c, "neg-v1", "run-2"); }), unreadable);
    EXPECT_EQ(withDb([](Connection& c) {
                  return negativeDetectionCandidateCount(c, "neg-v1", "run-1", std::vector<int64_t>{});
              }),
              0u);

    // Vector walk over fresh candidates 5, 9 and 12 of a new version.
    const std::unordered_set<int64_t> holders{expected[4], expected[8], expected[11], expected[2]};
    // The third photo is among the holders, but its vector is marked stale, so the scan treats it
    // as having none.
    exec("INSERT INTO image_vector_stale (image_id, generation) VALUES (?, 1)", {expected[2]});
    const auto scan = [&](int64_t after, uint32_t limit, bool collect) {
        return withDb([&](Connection& c) {
            return negativeDetectionVectorScan(c, holders, "neg-v2", "run-1", std::nullopt, after, collect, limit);
        });
    };
    Expected<NegativeVectorScanTally> first = scan(0, 2, true);
    ASSERT_TRUE(first.ok()) << first.error();
    EXPECT_EQ(first->candidateIds, (std::vector<int64_t>{expected[4], expected[8]}));
    EXPECT_EQ(first->lastImageId, expected[8]);
    // The cursor is exclusive: the scan goes on after the last id of the previous page, so the
    // page of two holds the one photo that is left.
    Expected<NegativeVectorScanTally> next = scan(first->lastImageId, 2, true);
    ASSERT_TRUE(next.ok());
    EXPECT_EQ(next->candidateIds, std::vector<int64_t>{expected[11]});
    // A limit of 0 does not cut the walk short, so the tallies cover all 12 candidates: four
    // holders less the stale one give 3 with a vector, and the other 9 are without.
    Expected<NegativeVectorScanTally> census = scan(0, 0, false);
    ASSERT_TRUE(census.ok());
    EXPECT_EQ(census->withVector, 3u);
    EXPECT_EQ(census->withoutVector, 9u);
    EXPECT_EQ(census->withoutVectorStale, 1u);
    // Of those without a vector, the ones whose stored verdict is not complete.
    uint64_t uncheckedWithout = 0;
    // An odd id has a complete verdict from the older version and counts as checked. The stale
    // third photo is not left out here, since it belongs to those without a vector.
    for (size_t i = 0; i < expected.size(); ++i)
        if (i != 4 && i != 8 && i != 11 && expected[i] % 2 == 0)
            ++uncheckedWithout;
    EXPECT_EQ(census->withoutVectorUnchecked, uncheckedWithout);
}

}  // namespace
}  // namespace ovelmere::core
