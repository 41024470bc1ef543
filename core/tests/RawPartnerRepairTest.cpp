// Copying a JPEG or HEIF partner's analysis results to RAW photos left without them, on a
// real catalogue file.
#include "negatives/RawPartnerRepair.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AnalysisCatalogueFixture.h"
#include "focus_analysis/FocusAnalysisWriteback.h"
#include "negatives/NegativeDetectionWriteback.h"

namespace ovelmere::core {
namespace {

// Tests the candidate query and the group repair directly on a catalogue connection, without the
// worker operations around them. Each test writes donor results through the write-back functions,
// adds RAW files afterwards so that they stay blank, runs the query or the repair, and reads the
// tables back. The helpers pass the connection in through withDb, and the fixture supplies the
// catalogue they all share within a test. A donor's version must equal the version asked for, so
// the default versions in the helpers have to match the strings used in the tests.
class RawPartnerRepair : public testing::AnalysisCatalogue {
protected:
    void focus(int64_t id, const std::string& version = "focus-v1")
    {
        // The donor carries two keywords, but after a culling repair the RAW is expected to show
        // only "sharp".
        FocusAnalysisResult result{.id = id, .focusScore = 0.8, .focusBasis = "face", .algorithmVersion = version,
                                   .analysisRunId = "run-1", .status = "complete", .focusHumanScore = 0.5,
                                   .autoKeywords = {"sharp", "negative"}};
        // A single face with index 0, so a repaired RAW must end up with exactly one face row.
        result.faceObservations = {{.faceIndex = 0, .boundingBoxX = 0.1, .boundingBoxY = 0.1, .boundingBoxWidth = 0.2,
                                    .boundingBoxHeight = 0.2}};
        ASSERT_FALSE(withDb([&](Connection& c) { return updateFocusAnalysisResults(c, {result}); }).failureStage);
    }
    void negative(int64_t id, const std::string& kind = "color")
    {
        // The kind also forms the third keyword: "color" gives "color negative".
        NegativeDetectionResult verdict{.id = id, .detectorVersion = "neg-v1", .analysisRunId = "run-1",
                                        .status = "complete", .negativeConfidence = 0.9, .negativeKind = kind,
                                        .autoKeywords = {"film negative", "negative", kind + " negative"}};
        ASSERT_FALSE(withDb([&](Connection& c) { return updateNegativeDetectionResults(c, {verdict}); }).failureStage);
    }
    // A failed query is recorded by EXPECT and returned as an empty list, so a test that expects
    // no candidates still fails on an error. The inner condition keeps error() from being called
    // on a successful result.
    std::vector<int64_t> candidates(RawPartnerAnalysisStep step, const std::string& version)
    {
        Expected<std::vector<int64_t>> found =
            withDb([&](Connection& c) { return rawPartnerRepairCandidates(c, step, version); });
        EXPECT_TRUE(found.ok()) << (found.ok() ? "" : found.error());
        return found.ok() ? *found : std::vector<int64_t>{};
    }
    // Hands the Expected back unopened, because some tests look at the count and others at the
    // error text.
    Expected<uint32_t> repair(const std::vector<int64_t>& raws, RawPartnerAnalysisStep step, const std::string& version)
    {
        return withDb([&](Connection& c) { return repairRawPartnerAnalysis(c, raws, step, version); });
    }
    // Renders each keyword of status 1 as path:origin:collection, for example "film negative:2:1".
    // COALESCE is needed because string_agg over no rows gives NULL, which becomes an empty text
    // here.
    std::string keywords(int64_t image)
    {
        return value<std::string>("SELECT COALESCE(string_agg(path || ':' || origin || ':' || collection::INT, ', ' "
                                  "ORDER BY path), '') FROM keyword WHERE image_id = ? AND status = 1",
                                  {image});
    }
};

TEST_F(RawPartnerRepair, BlankRawsReceiveTheirPartnersCullingResultFacesAndKeywords)
{
    const int64_t jpeg = addPhoto("/r/A.jpg");
    focus(jpeg);
    // Catalogued after the partner was analysed, so still blank.
    const int64_t raw = addPhoto("/r/A.nef");
    // This RAW gets a focus score of its own on the next line, and that one value is enough to
    // keep it out of the repair.
    const int64_t touched = addPhoto("/r/A.cr2");
    exec("UPDATE images SET focus_score = 0.1 WHERE id = ?", {touched});
    const int64_t video = addPhoto("/r/A.arw", true);

    EXPECT_EQ(candidates(RawPartnerAnalysisStep::culling, "focus-v1"), std::vector<int64_t>{raw});
    // The same donor is not offered for another version; the versions must be equal.
    EXPECT_TRUE(candidates(RawPartnerAnalysisStep::culling, "focus-v2").empty());
    // Of the four ids only one counts: the repeated RAW is repaired once, and the touched RAW and
    // the video are passed over without failing the group.
    Expected<uint32_t> repaired = repair({raw, raw, touched, video}, RawPartnerAnalysisStep::culling, "focus-v1");
    ASSERT_TRUE(repaired.ok()) << repaired.error();
    EXPECT_EQ(*repaired, 1u);
    EXPECT_EQ(value<double>("SELECT focus_score FROM images WHERE id = ?", {raw}), 0.8);
    // The copied face names the JPEG as the image that was analysed, not the RAW it now belongs
    // to.
    EXPECT_EQ(value<int64_t>("SELECT analyzed_image_id FROM face_observation WHERE image_id = ?", {raw}), jpeg);
    EXPECT_EQ(keywords(raw), "sharp:2:0");
    EXPECT_EQ(value<double>("SELECT focus_score FROM images WHERE id = ?", {touched}), 0.1);
    // A second run finds nothing left to repair.
    EXPECT_EQ(*repair({raw}, RawPartnerAnalysisStep::culling, "focus-v1"), 0u);
}

// A RAW that already holds exactly the faces it would receive is repaired without doubling
// them; one holding any other face is left out of the group.
TEST_F(RawPartnerRepair, ExistingFacesDecideWhetherARawJoinsTheGroup)
{
    const int64_t jpegA = addPhoto("/f/A.jpg");
    const int64_t jpegB = addPhoto("/f/B.jpg");
    focus(jpegA);
    focus(jpegB);
    const int64_t rawA = addPhoto("/f/A.nef");
    const int64_t rawB = addPhoto("/f/B.nef");
    // One column list serves both the INSERT and the SELECT, so the copy equals the partner's face
    // in everything listed and differs in image_id.
    const std::string columns =
        "analyzed_image_id, face_index, algorithm_version, analysis_run_id, bounding_box_x, bounding_box_y, "
        "bounding_box_width, bounding_box_height, detection_confidence";
    exec("INSERT INTO face_observation (image_id, " + columns + ") SELECT ?, " + columns +
             " FROM face_observation WHERE image_id = ?",
         {rawA, jpegA});
    // Face index 7 from run "manual" matches nothing the partner has, so rawB is left out even
    // though its focus score is still blank.
    addFace({.imageId = rawB, .faceIndex = 7, .algorithmVersion = "focus-v1", .analysisRunId = "manual",
             .detectionConfidence = 1});

    Expected<uint32_t> repaired = repair({rawA, rawB}, RawPartnerAnalysisStep::culling, "focus-v1");
    ASSERT_TRUE(repaired.ok()) << repaired.error();
    EXPECT_EQ(*repaired, 1u);
    EXPECT_EQ(value<int64_t>("SELECT COUNT(*) FROM face_observation WHERE image_id = ?", {rawA}), 1);
    EXPECT_EQ(value<double>("SELECT focus_score FROM images WHERE id = ?", {rawA}), 0.8);
    // Leaving rawB out means it is not changed at all: no score arrives, and its one face is
    // neither replaced nor joined by another.
    EXPECT_EQ(value<int64_t>("SELECT COUNT(*) FROM images WHERE id = ? AND focus_score IS NULL", {rawB}), 1);
    EXPECT_EQ(value<int64_t>("SELECT COUNT(*) FROM face_observation WHERE image_id = ?", {rawB}), 1);
}

TEST_F(RawPartnerRepair, OnlyTheFirstRankedPartnerDonatesAndStaleDonorsAreSkipped)
{
    const int64_t heic = addPhoto("/n/B.heic");
    negative(heic);
    addPhoto("/n/B.jpg");  // ranks first but has no verdict
    const int64_t rawB = addPhoto("/n/B.raf");
    const int64_t jpeg = addPhoto("/n/C.jpg");
    negative(jpeg);
    const int64_t rawC = addPhoto("/n/C.raf");
    // The partner is chosen by rank before its result is looked at. B.jpg outranks B.heic and has
    // no verdict, so the HEIF's verdict is not used as a fallback and only C's RAW is offered.
    EXPECT_EQ(candidates(RawPartnerAnalysisStep::negatives, "neg-v1"), std::vector<int64_t>{rawC});
    // A group whose only RAW has no usable donor repairs nothing and does not fail.
    Expected<uint32_t> nothing = repair({rawB}, RawPartnerAnalysisStep::negatives, "neg-v1");
    ASSERT_TRUE(nothing.ok()) << nothing.error();
    EXPECT_EQ(*nothing, 0u);

    // A stale mark on the donor is enough to withdraw it, though its verdict is unchanged.
    exec("INSERT INTO image_vector_stale (image_id, generation) VALUES (?, 1)", {jpeg});
    EXPECT_TRUE(candidates(RawPartnerAnalysisStep::negatives, "neg-v1").empty());
    // The repair checks the donors itself, so ids gathered before the mark was set would not be
    // repaired either.
    EXPECT_EQ(*repair({rawB, rawC}, RawPartnerAnalysisStep::negatives, "neg-v1"), 0u);
    exec("DELETE FROM image_vector_stale");
    // With the mark gone rawC is repaired; rawB still has no usable donor, so the count is 1 and
    // not 2.
    EXPECT_EQ(*repair({rawB, rawC}, RawPartnerAnalysisStep::negatives, "neg-v1"), 1u);
    EXPECT_EQ(value<std::string>("SELECT negative_kind FROM images WHERE id = ?", {rawC}), "color");
    // The collection flag differs by keyword: "film negative" and "negative" have it set, "color
    // negative" does not.
    EXPECT_EQ(keywords(rawC), "color negative:2:0, film negative:2:1, negative:2:1");
    EXPECT_EQ(value<int64_t>("SELECT COUNT(*) FROM images WHERE id = ? AND negative_detection_status IS NULL", {rawB}), 1);
}

TEST_F(RawPartnerRepair, GroupLimitsAndBlankVersions)
{
    std::vector<int64_t> many(501, 1);
    EXPECT_EQ(repair(many, RawPartnerAnalysisStep::culling, "v").error(), "A repair group can contain at most 500 input IDs");
    // Exactly 500 ids are accepted. Photo 1 was not added by this test, so an id without a photo
    // does not fail the group.
    many.pop_back();
    EXPECT_TRUE(repair(many, RawPartnerAnalysisStep::culling, "v").ok());
    EXPECT_EQ(repair({1}, RawPartnerAnalysisStep::culling, "   ").error(), "Blank analysis version");
    // An empty group is a success with nothing repaired.
    EXPECT_EQ(*repair({}, RawPartnerAnalysisStep::negatives, "v"), 0u);
    Expected<std::vector<int64_t>> blank =
        withDb([](Connection& c) { return rawPartnerRepairCandidates(c, RawPartnerAnalysisStep::culling, " "); });
    EXPECT_EQ(blank.error(), "Blank analysis version");
}

}  // namespace
}  // namespace ovelmere::core
