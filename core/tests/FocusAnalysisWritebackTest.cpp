// Focus results written to photos and their RAW partners, on a real catalogue file.
#include "focus_analysis/FocusAnalysisWriteback.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AnalysisCatalogueFixture.h"
#include "focus_analysis/FocusAnalysisCandidates.h"

namespace ovelmere::core {
namespace {

// Every case here calls the writeback through the database file that the base fixture sets up, and
// then reads the tables back with SQL. The vector handed to write() is one chunk, so a test that
// needs two chunks calls write() twice. Rows from an earlier write() stay in the catalogue for the
// next one, which the later halves of several tests rely on.
class FocusWriteback : public testing::AnalysisCatalogue {
protected:
    // Builds a result that passes validation, so a test can break it by changing one field. The
    // run id is fixed at run-1. Tests that write a photo again usually set another one, because
    // the writeback verifies its rows by focus_analysis_attempt_id, and a new id also shows which
    // run a stored value came from.
    static FocusAnalysisResult complete(int64_t id, double score = 0.8)
    {
        return {.id = id,
                .focusScore = score,
                .focusBasis = "face",
                .algorithmVersion = "focus-v1",
                .analysisRunId = "run-1",
                .status = "complete",
                .focusHumanScore = 0.7,
                .faceCount = 1u};
    }
    // The box spans 0.1 to 0.4 across and 0.2 to 0.5 down, well inside the 0 to 1 frame, and no
    // nose position is set. Callers change single fields to get a face that must be dropped or one
    // that is only just kept.
    static FaceObservationResult face(uint32_t index)
    {
        return {.faceIndex = index, .boundingBoxX = 0.1, .boundingBoxY = 0.2, .boundingBoxWidth = 0.3,
                .boundingBoxHeight = 0.3, .detectionConfidence = 0.9};
    }
    // The default probe has no hooks set, so the writeback runs undisturbed. Tests pass hooks to
    // change rows just before the UPDATE or to falsify what the statement and the read-back
    // report.
    FocusAnalysisWritebackResult write(const std::vector<FocusAnalysisResult>& results,
                                       const AnalysisWritebackProbe& probe = {})
    {
        return withDb([&](Connection& c) { return updateFocusAnalysisResults(c, results, probe); });
    }
    // A photo without a focus result has NULL in this column. COALESCE turns that into "-", so a
    // test can compare it as a plain string.
    std::string status(int64_t id)
    {
        return value<std::string>("SELECT COALESCE(focus_analysis_status, '-') FROM images WHERE id = ?", {id});
    }
    // Reads one integer from the first row, so it also serves for single column values such as a
    // keyword's origin, not just for COUNT(*).
    int64_t count(const std::string& sql, const std::vector<SqlParam>& params = {})
    {
        return value<int64_t>(sql, params);
    }
};

TEST_F(FocusWriteback, ACompleteJpegResultReachesItsRawWithFacesAndKeywords)
{
    const int64_t jpeg = addPhoto("/shoot/IMG_1.jpg");
    const int64_t raw = addPhoto("/shoot/IMG_1.cr2");
    // Same stem and extension as the RAW but in another folder. It must stay untouched, which
    // shows that partners are matched by directory as well as by stem.
    const int64_t elsewhere = addPhoto("/other/IMG_1.cr2");
    FocusAnalysisResult result = complete(jpeg);
    result.faceObservations = {face(0), face(1)};
    // Five entries that must end as two keywords: " sharp " is trimmed and then equals "sharp",
    // the empty and blank entries are dropped, and "portrait" stays.
    result.autoKeywords = {" sharp ", "sharp", "", "  ", "portrait"};

    const FocusAnalysisWritebackResult written = write({result});
    EXPECT_FALSE(written.failureStage) << written.failedReason.value_or("");
    // updated counts the image rows written, not the results passed in: one result for the JPEG
    // gives 2, the JPEG and its RAW.
    EXPECT_EQ(written.updated, 2u);
    EXPECT_TRUE(written.warnings.empty());
    EXPECT_EQ(status(jpeg), "complete");
    EXPECT_EQ(status(raw), "complete");
    EXPECT_EQ(status(elsewhere), "-");
    EXPECT_EQ(value<double>("SELECT focus_score FROM images WHERE id = ?", {raw}), 0.8);
    for (int64_t target : {jpeg, raw}) {
        SCOPED_TRACE(target);
        // The RAW gets face rows of its own, but analyzed_image_id still names the JPEG, the photo
        // whose pixels were analysed.
        EXPECT_EQ(count("SELECT COUNT(*) FROM face_observation WHERE image_id = ? AND analyzed_image_id = ?",
                        {target, jpeg}),
                  2);
        // Origin 2 marks a keyword as automatic. Two rows per photo also show that the repeated
        // "sharp" was merged and not stored twice.
        EXPECT_EQ(ids("SELECT origin FROM keyword WHERE image_id = ? AND status = 1 ORDER BY path", {target}),
                  (std::vector<int64_t>{2, 2}));
        EXPECT_EQ(value<std::string>("SELECT string_agg(path, ',' ORDER BY path) FROM keyword WHERE image_id = ?",
                                     {target}),
                  "portrait,sharp");
    }

    // A later failed result for the JPEG writes the JPEG alone, clears its faces of that
    // version and keeps the RAW's values.
    const FocusAnalysisResult failed{.id = jpeg, .algorithmVersion = "focus-v1", .analysisRunId = "run-2",
                                     .status = "failed"};
    EXPECT_EQ(write({failed}).updated, 1u);
    EXPECT_EQ(status(jpeg), "failed");
    // A failed result clears the score and the face count to NULL, but the basis becomes the text
    // "unknown" and not NULL.
    EXPECT_EQ(value<std::string>("SELECT focus_basis FROM images WHERE id = ?", {jpeg}), "unknown");
    EXPECT_EQ(count("SELECT COUNT(*) FROM images WHERE id = ? AND focus_score IS NULL AND face_count IS NULL", {jpeg}),
              1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM face_observation WHERE image_id = ?", {jpeg}), 0);
    // The faces are deleted by target photo. Matching them by analyzed_image_id would take the
    // RAW's two rows as well, since those name the JPEG too.
    EXPECT_EQ(count("SELECT COUNT(*) FROM face_observation WHERE image_id = ?", {raw}), 2);
    EXPECT_EQ(status(raw), "complete");
}

TEST_F(FocusWriteback, PartnerClaimsAndPlanningRefusals)
{
    const int64_t jpeg = addPhoto("/s/A.jpg");
    const int64_t heif = addPhoto("/s/A.heic");
    const int64_t raw = addPhoto("/s/A.nef");
    const int64_t other = addPhoto("/s/B.jpg");

    // A HEIF beside the primary JPEG writes itself only.
    EXPECT_EQ(write({complete(heif)}).updated, 1u);
    // The JPEG is not part of this chunk, yet it still keeps the HEIF from claiming the RAW. The
    // choice of partner depends on what is catalogued, not on what is being written.
    EXPECT_EQ(status(raw), "-");

    // The RAW in the same chunk keeps its own result.
    FocusAnalysisResult rawOwn = complete(raw, 0.1);
    // Two rows and not three: the JPEG gives up its RAW partner as soon as the chunk holds a
    // result for that RAW. Otherwise the RAW would be a target twice, and 0.9 could replace its
    // own 0.1.
    EXPECT_EQ(write({complete(jpeg, 0.9), rawOwn}).updated, 2u);
    EXPECT_EQ(value<double>("SELECT focus_score FROM images WHERE id = ?", {raw}), 0.1);

    // A repeated source fails at planning and writes nothing.
    const FocusAnalysisWritebackResult duplicate = write({complete(other), complete(other)});
    EXPECT_EQ(duplicate.failureStage, "planning");
    EXPECT_EQ(duplicate.failedReason,
              "plan_focus_analysis_writebacks: writeback chunk contains duplicate source_image_id=" +
                  std::to_string(other));
    EXPECT_EQ(status(other), "-");

    // A source that is not catalogued fails at planning too.
    const FocusAnalysisWritebackResult missing = write({complete(other), complete(9999)});
    // The first result is valid, but it shares the chunk with an unknown id. The failure names the
    // unknown one in sourceImageId, and the valid photo stays unwritten too.
    EXPECT_EQ(missing.failureStage, "planning");
    EXPECT_EQ(missing.sourceImageId, 9999);
    EXPECT_EQ(status(other), "-");
}

TEST_F(FocusWriteback, InvalidResultsAreQuarantinedAndBadFacesDropped)
{
    const int64_t a = addPhoto("/q/a.jpg");
    const int64_t b = addPhoto("/q/b.jpg");
    // Claims to be complete but has no score. The writeback must store it as failed and not reject
    // the chunk, and its keyword must not reach the catalogue.
    FocusAnalysisResult noScore = complete(a);
    noScore.focusScore.reset();
    noScore.autoKeywords = {"sharp"};
    FocusAnalysisResult faces = complete(b);
    FaceObservationResult outside = face(1);
    // The frame ends at 1.0, so a box that starts there has no part inside it.
    outside.boundingBoxX = 1.0;
    FaceObservationResult halfNose = face(2);
    // A nose needs both coordinates. With only noseX set, the whole face is dropped, not just the
    // nose.
    halfNose.noseX = 0.5;
    FaceObservationResult leftOverlap = face(3);
    // From -0.2 with width 0.3 the box reaches 0.1, so part of it lies inside the frame and the
    // face is kept. The confidence of 1.01, slightly above 1, does not cause it to be dropped
    // either.
    leftOverlap.boundingBoxX = -0.2;
    leftOverlap.detectionConfidence = 1.01;
    faces.faceObservations = {face(0), outside, halfNose, leftOverlap};

    // The quarantined result still counts as a written row, because its failed status is stored.
    // Dropped faces do not lower the count: the two photos give 2.
    EXPECT_EQ(write({noScore, faces}).updated, 2u);
    EXPECT_EQ(status(a), "failed");
    EXPECT_EQ(count("SELECT COUNT(*) FROM keyword WHERE image_id = ?", {a}), 0);
    // Index 3 stays 3 although 1 and 2 were dropped: the surviving faces keep the index they came
    // with and are not renumbered.
    EXPECT_EQ(ids("SELECT face_index FROM face_observation WHERE image_id = ? ORDER BY face_index", {b}),
              (std::vector<int64_t>{0, 3}));
}

TEST_F(FocusWriteback, AMisreportedCountIsVerifiedAndAnUnconfirmedOneReplayedOnce)
{
    const int64_t jpeg = addPhoto("/v/A.jpg");
    const int64_t raw = addPhoto("/v/A.cr2");

    // A count of 3 for the RAW that the table confirms as one write commits with one warning.
    AnalysisWritebackProbe threeRows{
        .reportedCount = [raw](int64_t target, uint64_t reported) { return target == raw ? 3 : reported; }};
    // The hook changes only the number the writeback believes it was told. The table really holds
    // one correct write, so verification finds one matching row and the result stands.
    const FocusAnalysisWritebackResult confirmed = write({complete(jpeg)}, threeRows);
    EXPECT_FALSE(confirmed.failureStage) << confirmed.failedReason.value_or("");
    ASSERT_EQ(confirmed.warnings.size(), 1u);
    EXPECT_EQ(confirmed.warnings[0].reasonCode, "focus_writeback_count_anomaly");
    EXPECT_EQ(confirmed.warnings[0].targetImageId, raw);
    EXPECT_EQ(confirmed.warnings[0].rowCount, 3);
    EXPECT_EQ(confirmed.warnings[0].matchingRows, 1);
    EXPECT_EQ(confirmed.warnings[0].distinctRowids, 1);
    // The RAW is checked after the JPEG, so the list of expected ids already holds both photos at
    // this point.
    EXPECT_NE(confirmed.warnings[0].detail.find("expected [" + std::to_string(jpeg) + ", " + std::to_string(raw) + "]"),
              std::string::npos)
        << confirmed.warnings[0].detail;
    EXPECT_EQ(status(raw), "complete");
    // The index-scan settings are back to their defaults afterwards.
    EXPECT_EQ(value<std::string>("SELECT value FROM duckdb_settings() WHERE name = 'index_scan_percentage'"),
              value<std::string>("SELECT '0.001'"));

    // The RAW row vanishing before the first attempt's UPDATE: the count 1 is not confirmed,
    // the rollback brings the row back and the replay writes both rows.
    int deletions = 0;
    // The counter rises only when the target is the RAW, because && stops early for the JPEG. The
    // first attempt therefore deletes the row, and the replay finds deletions at 1 and leaves it
    // alone. The hook works on the writeback's own connection, so its DELETE is undone by the same
    // rollback.
    AnalysisWritebackProbe vanishOnce{.beforeUpdate = [&](Connection& c, int64_t target) {
        if (target == raw && deletions++ == 0) {
            ASSERT_TRUE(c.run("DELETE FROM images WHERE id = ?", {raw}).ok());
        }
    }};
    FocusAnalysisResult second = complete(jpeg, 0.4);
    second.analysisRunId = "run-2";
    const FocusAnalysisWritebackResult replayed = write({second}, vanishOnce);
    EXPECT_FALSE(replayed.failureStage) << replayed.failedReason.value_or("");
    EXPECT_EQ(replayed.updated, 2u);
    // The replay itself succeeds, so the only trace of the first attempt is this warning. It
    // carries the numbers of the refused write, here 0 rows for the RAW, and not those of the
    // replay.
    ASSERT_EQ(replayed.warnings.size(), 1u);
    EXPECT_EQ(replayed.warnings[0].reasonCode, "focus_writeback_chunk_retried");
    EXPECT_EQ(replayed.warnings[0].rowCount, 0);
    EXPECT_EQ(replayed.warnings[0].targetImageId, raw);
    EXPECT_EQ(value<double>("SELECT focus_score FROM images WHERE id = ?", {raw}), 0.4);

    // A write that never verifies fails after the one replay, with nothing written.
    AnalysisWritebackProbe alwaysZero{.beforeUpdate = [raw](Connection& c, int64_t target) {
        // No counter this time: the row is deleted on the first attempt and again on the replay,
        // so neither can be verified.
        if (target == raw) {
            ASSERT_TRUE(c.run("DELETE FROM images WHERE id = ?", {raw}).ok());
        }
    }};
    FocusAnalysisResult third = complete(jpeg, 0.2);
    third.analysisRunId = "run-3";
    const FocusAnalysisWritebackResult failed = write({third}, alwaysZero);
    EXPECT_EQ(failed.failureStage, "apply");
    EXPECT_EQ(failed.updated, 0u);
    ASSERT_TRUE(failed.failedReason);
    EXPECT_NE(failed.failedReason->find("violated one-target/one-row invariant"), std::string::npos);
    // The reason keeps the invariant message and adds the retry note at its end, so a reader can
    // tell that a replay was already tried.
    EXPECT_TRUE(failed.failedReason->ends_with(
        "; update_focus_analysis_results: the chunk still failed after one retry"));
    // The retry warning is returned even though the chunk failed in the end.
    ASSERT_EQ(failed.warnings.size(), 1u);
    EXPECT_EQ(failed.warnings[0].reasonCode, "focus_writeback_chunk_retried");
    // 0.4 is the score of run-2. The JPEG's own update to 0.2 was valid, but it is rolled back
    // along with the RAW's, because a chunk is written whole or not at all.
    EXPECT_EQ(value<double>("SELECT focus_score FROM images WHERE id = ?", {jpeg}), 0.4);

    // Results of two runs in one chunk are each checked against their own run's rows.
    const int64_t other = addPhoto("/v/B.jpg");
    FocusAnalysisResult fourth = complete(jpeg, 0.6);
    fourth.analysisRunId = "run-4";
    FocusAnalysisResult fifth = complete(other, 0.7);
    fifth.analysisRunId = "run-5";
    // The hook ignores the real count and reports 1 for the first JPEG and 2 for any other target.
    // That gives one anomaly in each run: the RAW in run-4 and the second JPEG in run-5.
    const FocusAnalysisWritebackResult mixed = write(
        {fourth, fifth}, {.reportedCount = [jpeg](int64_t target, uint64_t) { return target == jpeg ? 1u : 2u; }});
    EXPECT_FALSE(mixed.failureStage) << mixed.failedReason.value_or("");
    ASSERT_EQ(mixed.warnings.size(), 2u);
    const std::string r = std::to_string(raw), o = std::to_string(other);
    // Only ids stamped with run-4 are listed. If the evidence were gathered for the whole chunk,
    // the second JPEG would appear here as a stray and the write would be refused.
    EXPECT_NE(mixed.warnings[0].detail.find("attempt_id=run-4: rows_for_id=1 matching_rows=1 distinct_rowids=1; this "
                                            "transaction stamped ids [" + std::to_string(jpeg) + ", " + r +
                                            "], expected [" + std::to_string(jpeg) + ", " + r + "]"),
              std::string::npos)
        << mixed.warnings[0].detail;
    EXPECT_NE(mixed.warnings[1].detail.find("attempt_id=run-5: rows_for_id=1 matching_rows=1 distinct_rowids=1; this "
                                            "transaction stamped ids [" + o + "], expected [" + o + "]"),
              std::string::npos)
        << mixed.warnings[1].detail;
    EXPECT_EQ(value<std::string>("SELECT focus_analysis_attempt_id FROM images WHERE id = ?", {raw}), "run-4");
    EXPECT_EQ(value<std::string>("SELECT focus_analysis_attempt_id FROM images WHERE id = ?", {other}), "run-5");
}

TEST_F(FocusWriteback, EveryTargetsCountIsCheckedOnItsOwn)
{
    const int64_t jpeg = addPhoto("/e/A.jpg");
    const int64_t raw = addPhoto("/e/A.cr2");
    const std::string j = std::to_string(jpeg), r = std::to_string(raw);
    // Cuts the detail before the row listing, whose rowids and timestamps differ from one
    // execution to the next. What is left can be compared as an exact string.
    const auto detailHead = [](const FocusAnalysisWritebackWarning& w) {
        return w.detail.substr(0, w.detail.find("; rows: "));
    };

    // Both targets reported twice, both confirmed: one warning each, with its own numbers.
    const FocusAnalysisWritebackResult doubled =
        write({complete(jpeg)}, {.reportedCount = [](int64_t, uint64_t reported) { return reported + 1; }});
    ASSERT_FALSE(doubled.failureStage) << doubled.failedReason.value_or("");
    ASSERT_EQ(doubled.warnings.size(), 2u);
    // The expected list grows with the targets in order: the JPEG's check names only itself, and
    // the RAW's check names both. The stamped list follows the same order, so a RAW that is still
    // to be checked does not look like a stray.
    const std::string expected[] = {
        "update_focus_analysis_target: UPDATE images reported 2 rows for source_image_id=" + j + " target_image_id=" +
            j + ", but the catalogue confirms one write of focus_analysis_attempt_id=run-1: rows_for_id=1 "
                "matching_rows=1 distinct_rowids=1; this transaction stamped ids [" + j + "], expected [" + j + "]",
        "update_focus_analysis_target: UPDATE images reported 2 rows for source_image_id=" + j + " target_image_id=" +
            r + ", but the catalogue confirms one write of focus_analysis_attempt_id=run-1: rows_for_id=1 "
                "matching_rows=1 distinct_rowids=1; this transaction stamped ids [" + j + ", " + r + "], expected [" +
            j + ", " + r + "]"};
    for (size_t i = 0; i < 2; ++i) {
        const FocusAnalysisWritebackWarning& w = doubled.warnings[i];
        SCOPED_TRACE(w.detail);
        EXPECT_EQ(w.reasonCode, "focus_writeback_count_anomaly");
        EXPECT_EQ(w.sourceImageId, jpeg);
        EXPECT_EQ(w.targetImageId, i == 0 ? jpeg : raw);
        EXPECT_EQ(w.rowCount, 2);
        EXPECT_EQ(w.matchingRows, 1);
        EXPECT_EQ(w.distinctRowids, 1);
        EXPECT_EQ(detailHead(w), expected[i]);
        EXPECT_NE(w.detail.find("; rows: rowid="), std::string::npos);
        EXPECT_NE(w.detail.find(" id=" + std::to_string(w.targetImageId) + " attempt=run-1 scored_at="),
                  std::string::npos);
    }

    // The RAW gone (0 rows) while the JPEG reports 2: together they make the chunk's total,
    // yet the RAW's write is refused and the chunk replayed; the JPEG's confirmed anomaly of
    // the rolled-back attempt is named in the reason, the replay's one is returned.
    bool vanished = false;
    // A check of the sum alone would pass here: 2 for the JPEG and 0 for the RAW make 2, the
    // number of targets. The flag is captured by reference, so the replay sees it set and keeps
    // the RAW, while the JPEG is reported one too high on both attempts.
    AnalysisWritebackProbe zeroAndTwo{
        .beforeUpdate = [&](Connection& c, int64_t target) {
            if (target == raw && !vanished) {
                vanished = true;
                ASSERT_TRUE(c.run("DELETE FROM images WHERE id = ?", {raw}).ok());
            }
        },
        .reportedCount = [jpeg](int64_t target, uint64_t reported) { return target == jpeg ? reported + 1 : reported; }};
    FocusAnalysisResult second = complete(jpeg, 0.3);
    second.analysisRunId = "run-2";
    const FocusAnalysisWritebackResult replayed = write({second}, zeroAndTwo);
    ASSERT_FALSE(replayed.failureStage) << replayed.failedReason.value_or("");
    EXPECT_EQ(replayed.updated, 2u);
    EXPECT_EQ(value<double>("SELECT focus_score FROM images WHERE id = ?", {raw}), 0.3);
    // The order is fixed: the retry warning comes first, then the anomalies of the replay that was
    // committed. The JPEG's anomaly from the first attempt gets no entry of its own, since that
    // write was rolled back.
    ASSERT_EQ(replayed.warnings.size(), 2u);
    const FocusAnalysisWritebackWarning& retried = replayed.warnings[0];
    EXPECT_EQ(retried.reasonCode, "focus_writeback_chunk_retried");
    EXPECT_EQ(retried.sourceImageId, jpeg);
    EXPECT_EQ(retried.targetImageId, raw);
    EXPECT_EQ(retried.rowCount, 0);
    EXPECT_EQ(retried.matchingRows, 0);
    EXPECT_EQ(retried.distinctRowids, 0);
    // The surviving anomaly is named by its detail, evidence and all.
    const std::string refused =
        "update_focus_analysis_target: UPDATE images violated one-target/one-row invariant for source_image_id=" + j +
        " target_image_id=" + r +
        ": updated 0 rows; the catalogue could not confirm the write for focus_analysis_attempt_id=run-2: "
        "rows_for_id=0 matching_rows=0 distinct_rowids=0; this transaction stamped ids [" + j + "], expected [" + j +
        ", " + r + "]; rows: <no rows>; the rolled-back attempt had also survived 1 row-count anomaly: ";
    const std::string survived =
        "update_focus_analysis_target: UPDATE images reported 2 rows for source_image_id=" + j + " target_image_id=" +
        j + ", but the catalogue confirms one write of focus_analysis_attempt_id=run-2: rows_for_id=1 "
            "matching_rows=1 distinct_rowids=1; this transaction stamped ids [" + j + "], expected [" + j +
        "]; rows: rowid=";
    // The text after "rowid=" varies, so only the stable beginning is compared. The RAW's refusal
    // comes first, followed by the anomaly the JPEG had survived.
    EXPECT_EQ(retried.detail.substr(0, refused.size() + survived.size()), refused + survived);
    // The search starts behind the refusal text, so a match must come from the row listing of the
    // JPEG's anomaly.
    EXPECT_NE(retried.detail.find(" id=" + j + " attempt=run-2 scored_at=", refused.size()), std::string::npos);
    const FocusAnalysisWritebackWarning& anomaly = replayed.warnings[1];
    EXPECT_EQ(anomaly.reasonCode, "focus_writeback_count_anomaly");
    EXPECT_EQ(anomaly.targetImageId, jpeg);
    EXPECT_EQ(anomaly.rowCount, 2);
}

TEST_F(FocusWriteback, AnUpdateCountNoTargetShowsChecksEveryTarget)
{
    const int64_t jpeg = addPhoto("/t/A.jpg");
    const int64_t raw = addPhoto("/t/A.cr2");
    const int64_t stray = addPhoto("/t/B.jpg");
    const std::string j = std::to_string(jpeg), r = std::to_string(raw), s = std::to_string(stray);

    // One row more than the targets show, each target confirmed: the write stands, with one
    // warning on the first target carrying the statement's count.
    const FocusAnalysisWritebackResult miscounted =
        write({complete(jpeg)}, {.reportedTotal = [](uint64_t reported) { return reported + 1; }});
    // The hook raises the total of the statement from 2 to 3 and leaves the counts per target at
    // 1. No single target explains the extra row, so each one has to be verified.
    ASSERT_FALSE(miscounted.failureStage) << miscounted.failedReason.value_or("");
    EXPECT_EQ(miscounted.updated, 2u);
    ASSERT_EQ(miscounted.warnings.size(), 1u);
    const FocusAnalysisWritebackWarning& anomaly = miscounted.warnings[0];
    EXPECT_EQ(anomaly.reasonCode, "focus_writeback_count_anomaly");
    EXPECT_EQ(anomaly.sourceImageId, jpeg);
    EXPECT_EQ(anomaly.targetImageId, jpeg);
    // The count of the whole statement, 2 real rows plus 1. The two checks below are per target
    // and therefore stay at 1.
    EXPECT_EQ(anomaly.rowCount, 3);
    EXPECT_EQ(anomaly.matchingRows, 1);
    EXPECT_EQ(anomaly.distinctRowids, 1);
    EXPECT_TRUE(anomaly.detail.starts_with(
        "update_focus_analysis_target: UPDATE images reported 3 rows for source_image_id=" + j + " target_image_id=" +
        j + ", but the catalogue confirms one write of focus_analysis_attempt_id=run-1: rows_for_id=1 matching_rows=1 "
            "distinct_rowids=1; this transaction stamped ids [" + j + "], expected [" + j + "]; rows: rowid="))
        << anomaly.detail;

    // The extra row is another photo stamped with the attempt: refused on the first target,
    // with the statement's count, rolled back and replayed.
    bool stamped = false;
    // The stray photo is stamped by a separate statement, which the writeback's own UPDATE does
    // not count. This counter lets the total hook add that missing row on the first attempt only.
    int misreported = 0;
    AnalysisWritebackProbe strayWrite{
        .beforeUpdate = [&](Connection& c, int64_t) {
            if (stamped)
                return;
            stamped = true;
            // Sets the attempt id and the time together, so that the stray row looks like one this
            // transaction wrote for run-2.
            ASSERT_TRUE(c.run("UPDATE images SET focus_analysis_attempt_id = 'run-2', focus_scored_at = "
                              "CURRENT_TIMESTAMP WHERE id = ?",
                              {stray})
                            .ok());
        },
        .reportedTotal = [&](uint64_t reported) { return misreported++ == 0 ? reported + 1 : reported; }};
    FocusAnalysisResult second = complete(jpeg, 0.5);
    second.analysisRunId = "run-2";
    const FocusAnalysisWritebackResult replayed = write({second}, strayWrite);
    ASSERT_FALSE(replayed.failureStage) << replayed.failedReason.value_or("");
    ASSERT_EQ(replayed.warnings.size(), 1u);
    EXPECT_EQ(replayed.warnings[0].reasonCode, "focus_writeback_chunk_retried");
    EXPECT_EQ(replayed.warnings[0].targetImageId, jpeg);
    EXPECT_EQ(replayed.warnings[0].rowCount, 3);
    // The stamped list holds the stray photo beside the JPEG, and that is why the write is refused
    // even though the JPEG's own row is correct. Without the stray, the same count of 3 was
    // accepted above.
    EXPECT_TRUE(replayed.warnings[0].detail.starts_with(
        "update_focus_analysis_target: UPDATE images violated one-target/one-row invariant for source_image_id=" + j +
        " target_image_id=" + j +
        ": updated 3 rows for 2 target row(s); the catalogue could not confirm the write for "
        "focus_analysis_attempt_id=run-2: rows_for_id=1 matching_rows=1 distinct_rowids=1; this transaction stamped "
        "ids [" + j + ", " + s + "], expected [" + j + "]; rows: rowid="))
        << replayed.warnings[0].detail;
    // The stray stamp was made inside the first attempt, so the rollback removed it and the photo
    // is again without an attempt id.
    EXPECT_EQ(value<std::string>("SELECT COALESCE(focus_analysis_attempt_id, '-') FROM images WHERE id = ?", {stray}),
              "-");
    EXPECT_EQ(value<std::string>("SELECT focus_analysis_attempt_id FROM images WHERE id = ?", {raw}), "run-2");
}

TEST_F(FocusWriteback, RowsReadBackWithIndexScansOnAreVerified)
{
    const int64_t jpeg = addPhoto("/i/A.jpg");
    const int64_t stray = addPhoto("/i/B.jpg");
    const std::string j = std::to_string(jpeg), s = std::to_string(stray);

    // The read-back could not switch index scans off, so its count of 1 is not believed: the
    // verification finds another photo stamped with the attempt, and the chunk is replayed.
    bool stamped = false;
    int readBacks = 0;
    // The row hook stamps the stray photo once, and the read-back hook says "not applied" once, so
    // both disturb only the first attempt. On the replay the real value of applied is passed
    // through.
    AnalysisWritebackProbe indexScansOn{
        .beforeUpdate = [&](Connection& c, int64_t) {
            if (stamped)
                return;
            stamped = true;
            ASSERT_TRUE(c.run("UPDATE images SET focus_analysis_attempt_id = 'run-1', focus_scored_at = "
                              "CURRENT_TIMESTAMP WHERE id = ?",
                              {stray})
                            .ok());
        },
        .readWithoutIndex = [&](bool applied) { return readBacks++ == 0 ? false : applied; }};
    const FocusAnalysisWritebackResult replayed = write({complete(jpeg)}, indexScansOn);
    ASSERT_FALSE(replayed.failureStage) << replayed.failedReason.value_or("");
    // One read-back for each of the two attempts. A third would mean a second replay, and a single
    // one would mean the first was believed.
    EXPECT_EQ(readBacks, 2);
    ASSERT_EQ(replayed.warnings.size(), 1u);
    EXPECT_EQ(replayed.warnings[0].reasonCode, "focus_writeback_chunk_retried");
    EXPECT_EQ(replayed.warnings[0].targetImageId, jpeg);
    // The count is the correct 1, so the number alone gives no reason to doubt. The chunk is
    // refused only because the doubtful read-back led to a full verification, which found the
    // stray.
    EXPECT_EQ(replayed.warnings[0].rowCount, 1);
    EXPECT_TRUE(replayed.warnings[0].detail.starts_with(
        "update_focus_analysis_target: UPDATE images violated one-target/one-row invariant for source_image_id=" + j +
        " target_image_id=" + j +
        ": updated 1 rows; the catalogue could not confirm the write for focus_analysis_attempt_id=run-1: "
        "rows_for_id=1 matching_rows=1 distinct_rowids=1; this transaction stamped ids [" + j + ", " + s +
        "], expected [" + j + "]; rows: rowid="))
        << replayed.warnings[0].detail;
    EXPECT_EQ(status(jpeg), "complete");
    EXPECT_EQ(value<std::string>("SELECT COALESCE(focus_analysis_attempt_id, '-') FROM images WHERE id = ?", {stray}),
              "-");
}

TEST_F(FocusWriteback, ALargeChunkGivesEveryTargetItsOwnResult)
{
    // 300 JPEGs in three folders, every third with a RAW partner; results carry values of
    // their own, so a row that received another photo's values shows.
    for (const char* kind : {"jpeg", "raw"})
        exec("INSERT INTO images (file_path, file_size, file_name, file_extension, file_stem, image_kind, "
             "directory_path, created_timestamp, modified_timestamp, is_video) SELECT '/big/d' || (i % 3) || '/P' || i "
             "|| ?2, 1000, 'P' || i || ?2, ?3, 'P' || i, ?1, '/big/d' || (i % 3), 0, 0, FALSE FROM range(300) t(i) "
             "WHERE ?1 = 'jpeg' OR i % 3 = 0",
             {std::string(kind), std::string(kind == std::string("raw") ? ".cr2" : ".jpg"),
              std::string(kind == std::string("raw") ? "cr2" : "jpg")});
    // The bulk INSERT ... SELECT returns no ids, so they are looked up by path, which is unique
    // for each row made above.
    const auto idOf = [&](const std::string& path) {
        return value<int64_t>("SELECT id FROM images WHERE file_path = ?", {path});
    };
    std::vector<FocusAnalysisResult> results;
    // A RAW exists where i % 3 is 0, and the folder is i % 3 as well, so these 100 pairs all lie
    // in /big/d0. They are added in the order of i: 0, 3, 6 and so on.
    std::vector<std::pair<int64_t, int64_t>> pairs;  // (raw, its jpeg)
    for (int i = 0; i < 300; ++i) {
        const std::string stem = "/big/d" + std::to_string(i % 3) + "/P" + std::to_string(i);
        const int64_t jpeg = idOf(stem + ".jpg");
        if (i % 3 == 0)
            pairs.emplace_back(idOf(stem + ".cr2"), jpeg);
        // Score and box are derived from the id: photo 250 gets score 0.25 and a first face at x
        // 0.025. The checks below can then compute the expected value in SQL from the row itself.
        FocusAnalysisResult result = complete(jpeg, static_cast<double>(jpeg) / 1000);
        FaceObservationResult first = face(0);
        first.boundingBoxX = static_cast<double>(jpeg) / 10000;
        result.faceObservations = {first, face(1)};
        result.autoKeywords = {"sharp", "chunk"};
        results.push_back(std::move(result));
    }
    // i = 7 is not a multiple of 3, so this JPEG has no RAW, and the keywords seeded next affect a
    // single target.
    const int64_t someJpeg = results[7].id;
    // A user's own "sharp" gains the automatic bit; a hidden "chunk" stays hidden beside a new active one.
    exec("INSERT INTO keyword (image_id, label, path, status, origin) VALUES (?1, 'sharp', 'sharp', 1, 1), (?1, "
         "'chunk', 'chunk', 0, 1)",
         {someJpeg});

    const FocusAnalysisWritebackResult written = write(results);
    ASSERT_FALSE(written.failureStage) << written.failedReason.value_or("");
    // 300 JPEGs and 100 RAWs give 400 target rows.
    EXPECT_EQ(written.updated, 300u + pairs.size());
    EXPECT_TRUE(written.warnings.empty());
    EXPECT_EQ(count("SELECT COUNT(*) FROM images WHERE focus_analysis_status = 'complete' AND focus_score = id / 1000.0 "
                    "AND file_path LIKE '%.jpg'"),
              300);
    // The RAW must hold the score computed from its JPEG's id, not from its own, and both face
    // rows must name that JPEG.
    for (const auto& [raw, jpeg] : pairs) {
        EXPECT_EQ(value<double>("SELECT focus_score FROM images WHERE id = ?", {raw}), static_cast<double>(jpeg) / 1000);
        EXPECT_EQ(ids("SELECT analyzed_image_id FROM face_observation WHERE image_id = ? ORDER BY face_index", {raw}),
                  (std::vector<int64_t>{jpeg, jpeg}));
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM face_observation WHERE face_index = 0 AND bounding_box_x = "
                    "analyzed_image_id / 10000.0"),
              static_cast<int64_t>(300 + pairs.size()));
    // Two keywords for 400 targets make 800, less one: the user's "sharp" was merged and now has
    // origin 3, so it does not match origin 2. The hidden "chunk" has status 0 and is not counted,
    // but its new active twin is.
    EXPECT_EQ(count("SELECT COUNT(*) FROM keyword WHERE status = 1 AND origin = 2"),
              static_cast<int64_t>(2 * (300 + pairs.size()) - 1));
    // Origins are bits: the user's 1 combined with the automatic 2 gives 3, in one row and not
    // two.
    EXPECT_EQ(count("SELECT origin FROM keyword WHERE image_id = ? AND path = 'sharp'", {someJpeg}), 3);
    EXPECT_EQ(ids("SELECT status FROM keyword WHERE image_id = ? AND path = 'chunk' ORDER BY status", {someJpeg}),
              (std::vector<int64_t>{0, 1}));

    // The next run: odd results fail. Their faces go and nothing replaces them; the others'
    // faces are replaced, never doubled; a failed JPEG's RAW keeps its complete result.
    for (size_t i = 0; i < results.size(); ++i) {
        results[i].analysisRunId = "run-2";
        // The assignment replaces the whole result, which also drops its faces and keywords. The
        // run id set just above is lost with it and has to be given again.
        if (i % 2 == 1)
            results[i] = {.id = results[i].id, .algorithmVersion = "focus-v1", .analysisRunId = "run-2",
                          .status = "failed"};
        else
            results[i].faceObservations = {face(5)};
    }
    const FocusAnalysisWritebackResult second = write(results);
    ASSERT_FALSE(second.failureStage) << second.failedReason.value_or("");
    // Half of 300. RAWs are not among them, because a failed JPEG writes only itself.
    EXPECT_EQ(count("SELECT COUNT(*) FROM images WHERE focus_analysis_status = 'failed' AND focus_score IS NULL"), 150);
    // RAWs of failed JPEGs still carry run-1 and keep faces 0 and 1, so they have to be left out
    // here. Among the rows of run-2, only face 5 may remain.
    EXPECT_EQ(count("SELECT COUNT(*) FROM face_observation WHERE face_index <> 5 AND image_id IN (SELECT id FROM "
                    "images WHERE focus_analysis_attempt_id = 'run-2')"),
              0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM face_observation f JOIN images i ON i.id = f.image_id WHERE "
                    "i.focus_analysis_status = 'failed'"),
              0);
    // Groups by photo and index, so a face that was inserted again without the old row being
    // removed would show up as a group of two.
    EXPECT_EQ(count("SELECT COUNT(*) FROM (SELECT image_id FROM face_observation GROUP BY image_id, face_index "
                    "HAVING COUNT(*) > 1)"),
              0);
    // The second pair was made at i = 3, and 3 is odd, so its JPEG failed in the second run. Its
    // RAW must still hold the status and the two faces of the first run.
    const auto& [oddRaw, oddJpeg] = pairs[1];  // stem 3: an odd result
    EXPECT_EQ(status(oddJpeg), "failed");
    EXPECT_EQ(status(oddRaw), "complete");
    EXPECT_EQ(count("SELECT COUNT(*) FROM face_observation WHERE image_id = ?", {oddRaw}), 2);
}

TEST_F(FocusWriteback, ReplacedFacesOfANamedPersonLeaveAUserKeyword)
{
    const int64_t jpeg = addPhoto("/p/A.jpg");
    FocusAnalysisResult first = complete(jpeg);
    first.faceObservations = {face(0), face(1)};
    ASSERT_FALSE(write({first}).failureStage);
    // The ids are noted before the rewrite, because the rows are gone afterwards and the queue of
    // pending deletes is compared with them.
    const std::vector<int64_t> faces = ids("SELECT id FROM face_observation ORDER BY id");
    exec("INSERT INTO person (id, display_name, normalized_name) VALUES (7, 'Ann', 'ann')");
    for (size_t i = 0; i < faces.size(); ++i)
        exec("INSERT INTO person_face_assignment (face_observation_id, person_id, image_id, analyzed_image_id, "
             "face_index, assignment_source) VALUES (?, 7, ?, ?, ?, 'manual_label')",
             {faces[i], jpeg, jpeg, static_cast<int64_t>(i)});
    // Origin 4 on "People" and "Ann" ties these keywords to the named faces, while "Bob" is the
    // user's own with origin 1. chr(31) separates the levels of a path.
    exec("INSERT INTO keyword (image_id, label, path, origin) VALUES (?1, 'People', 'People', 4), (?1, 'Ann', "
         "'People' || chr(31) || 'Ann', 4), (?1, 'Bob', 'People' || chr(31) || 'Bob', 1)",
         {jpeg});
    // A face from another algorithm version on the same photo. Writing a focus-v1 result may
    // replace only focus-v1 faces, so this row must survive. It is added after the ids were noted
    // and must not be queued for deletion either.
    addFace({.imageId = jpeg, .algorithmVersion = "focus-v0", .analysisRunId = "old", .width = 0.1, .height = 0.1});

    FocusAnalysisResult second = complete(jpeg);
    second.analysisRunId = "run-2";
    second.faceObservations = {face(0)};
    ASSERT_FALSE(write({second}).failureStage);
    // The keywords of the named person are not deleted with the faces. Their origin changes from 4
    // to 1, so they stay as user keywords, and "Bob" is left as it was.
    EXPECT_EQ(ids("SELECT origin FROM keyword WHERE image_id = ? ORDER BY path", {jpeg}),
              (std::vector<int64_t>{1, 1, 1}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM person_face_assignment"), 0);
    // Both old faces are queued, including the one at index 0 that the new result has again:
    // replacing a face gives it a new row and a new id.
    EXPECT_EQ(ids("SELECT face_observation_id FROM face_vector_pending_delete ORDER BY 1"), faces);
    EXPECT_EQ(count("SELECT COUNT(*) FROM face_observation WHERE algorithm_version = 'focus-v0'"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM face_observation WHERE algorithm_version = 'focus-v1'"), 1);

    // Two faces with one index fail at the second insert and roll everything back.
    FocusAnalysisResult clash = complete(jpeg);
    clash.analysisRunId = "run-3";
    clash.faceObservations = {face(4), face(4)};
    const FocusAnalysisWritebackResult failed = write({clash});
    EXPECT_EQ(failed.failureStage, "apply");
    EXPECT_NE(failed.failedReason->find("INSERT face_observation failed"), std::string::npos);
    // Face 0 comes from run-2. Run-3 had to clear it before inserting its own faces, so its
    // presence shows that the rollback covers the deletion as well.
    EXPECT_EQ(ids("SELECT face_index FROM face_observation WHERE algorithm_version = 'focus-v1'"),
              std::vector<int64_t>{0});

    // A confirmed count anomaly of the rolled-back attempt is named in the reason by its detail
    // and not returned as a warning.
    const FocusAnalysisWritebackResult surviving =
        write({clash}, {.reportedCount = [](int64_t, uint64_t reported) { return reported + 1; }});
    EXPECT_EQ(surviving.failureStage, "apply");
    ASSERT_TRUE(surviving.failedReason);
    const std::string j = std::to_string(jpeg);
    EXPECT_NE(surviving.failedReason->find(
                  "; the rolled-back attempt had also survived 1 row-count anomaly: update_focus_analysis_target: "
                  "UPDATE images reported 2 rows for source_image_id=" + j + " target_image_id=" + j +
                  ", but the catalogue confirms one write of focus_analysis_attempt_id=run-3: rows_for_id=1"),
              std::string::npos)
        << *surviving.failedReason;
    // There is no retry entry either, unlike after an unverified row count.
    EXPECT_TRUE(surviving.warnings.empty());
}

TEST_F(FocusWriteback, TheCandidateWalkVisitsEveryPendingPhotoOnceAcrossPages)
{
    std::vector<int64_t> expected;
    // 23 JPEGs, of which i = 0, 4, 8, 12, 16 and 20 get a RAW beside them. Together with the lone
    // RAW added below, that makes 24 expected candidates; the video is not one of them.
    for (int i = 0; i < 23; ++i) {
        const std::string stem = "/walk/P" + std::to_string(i);
        expected.push_back(addPhoto(stem + ".jpg"));
        if (i % 4 == 0)
            addPhoto(stem + ".cr2");  // partnered RAW: never a candidate, written with its JPEG
    }
    expected.push_back(addPhoto("/walk/lonely.nef"));
    addPhoto("/walk/clip.mov", true);

    std::vector<int64_t> visited;
    const auto pending = [&] {
        return withDb([](Connection& c) { return focusAnalysisCandidateCount(c, "focus-v1", "run-1"); });
    };
    EXPECT_EQ(pending(), expected.size());
    // 24 photos at 5 a page need five rounds, and a sixth finds the page empty. The limit of 20
    // only ends the loop if written photos keep coming back; the comparison after it would then
    // fail.
    for (int round = 0; round < 20; ++round) {
        // No offset or last id is passed. Each call asks for the first 5 photos still pending, so
        // the walk moves on only because the previous page was written.
        const FocusAnalysisCandidatePage page =
            withDb([](Connection& c) { return focusAnalysisCandidates(c, 5, "focus-v1", "run-1"); });
        ASSERT_TRUE(page.queryOk);
        if (page.candidates.empty())
            break;
        ASSERT_LE(page.candidates.size(), 5u);
        std::vector<FocusAnalysisResult> results;
        for (const FocusAnalysisCandidate& candidate : page.candidates) {
            visited.push_back(candidate.id);
            // Every third photo fails; a failure of this run is not offered again.
            if (candidate.id % 3 == 0)
                results.push_back({.id = candidate.id, .algorithmVersion = "focus-v1", .analysisRunId = "run-1",
                                   .status = "failed"});
            else
                results.push_back(complete(candidate.id));
        }
        ASSERT_FALSE(write(results).failureStage);
    }
    // Compares order as well as content: the photos come in the order they were added, none twice
    // and none left out, across the page borders.
    EXPECT_EQ(visited, expected);
    EXPECT_EQ(pending(), 0u);
    // Every partnered RAW carries its JPEG's complete result.
    EXPECT_EQ(count("SELECT COUNT(*) FROM images r JOIN images j ON j.file_stem = r.file_stem AND j.directory_path = "
                    "r.directory_path AND j.image_kind = 'jpeg' WHERE r.image_kind = 'raw' AND "
                    "j.focus_analysis_status = 'complete' AND r.focus_analysis_status IS DISTINCT FROM 'complete'"),
              0);
    // A new run offers the failed photos again; a new version offers everything.
    const uint64_t failedCount = static_cast<uint64_t>(count("SELECT COUNT(*) FROM images WHERE focus_analysis_status = 'failed'"));
    // Without a failed photo the next comparison would be 0 with 0 and prove nothing.
    EXPECT_GT(failedCount, 0u);
    EXPECT_EQ(withDb([](Connection& c) { return focusAnalysisCandidateCount(c, "focus-v1", "run-2"); }), failedCount);
    EXPECT_EQ(withDb([](Connection& c) { return focusAnalysisCandidateCount(c, "focus-v2", "run-2"); }),
              expected.size());
}

TEST_F(FocusWriteback, CandidateLimitsAndScopes)
{
    const int64_t jpeg = addPhoto("/c/A.jpg");
    const int64_t raw = addPhoto("/c/A.cr2");
    // Here the folder has no H.jpg, so the HEIF added next is the RAW's partner and is analysed in
    // its place. The RAW of the same name in /d has no partner in its folder and stands for
    // itself.
    const int64_t heifRaw = addPhoto("/c/H.raf");
    addPhoto("/c/H.heic");
    const int64_t orphanRaw = addPhoto("/d/H.raf");
    for (int i = 0; i < 3; ++i)
        addPhoto("/c/x" + std::to_string(i) + ".png");

    // A missing scope means the whole catalogue, while an empty list means no photos. The two must
    // not be confused, or an empty selection would start an analysis of everything.
    const auto page = [&](uint32_t limit, std::optional<std::vector<int64_t>> scope = std::nullopt) {
        return withDb([&](Connection& c) { return focusAnalysisCandidates(c, limit, "focus-v1", "run-1", scope); });
    };
    // A limit of 0 is raised to 1, so a caller still makes progress and does not take an empty
    // page for the end of the work.
    EXPECT_EQ(page(0).candidates.size(), 1u);
    // The largest 32-bit value must work as a limit without wrapping round to a small one.
    const FocusAnalysisCandidatePage all = page(4294967295u);
    EXPECT_EQ(all.droppedRows, 0u);
    // Eight photos were added, and the two RAWs with a partner in their folder are left out:
    // A.jpg, H.heic, the RAW in /d and three PNGs remain.
    EXPECT_EQ(all.candidates.size(), 6u);
    std::vector<int64_t> got;
    for (const auto& c : all.candidates)
        got.push_back(c.id);
    EXPECT_EQ(std::count(got.begin(), got.end(), raw), 0);
    EXPECT_EQ(std::count(got.begin(), got.end(), heifRaw), 0);
    EXPECT_EQ(std::count(got.begin(), got.end(), orphanRaw), 1);

    const FocusAnalysisCandidatePage empty = page(10, std::vector<int64_t>{});
    EXPECT_TRUE(empty.queryOk);
    EXPECT_TRUE(empty.candidates.empty());
    // Selecting only the RAW still offers work: the scope is carried over to its JPEG, whose
    // result then reaches the RAW through the writeback.
    const FocusAnalysisCandidatePage byRaw = page(10, std::vector<int64_t>{raw});
    ASSERT_EQ(byRaw.candidates.size(), 1u);
    EXPECT_EQ(byRaw.candidates[0].id, jpeg);
}

}  // namespace
}  // namespace ovelmere::core
