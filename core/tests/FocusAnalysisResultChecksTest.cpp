// The checks a focus result passes before it is written: quarantine of invalid results,
// dropping of invalid faces, and the reason of a rolled-back attempt.
#include "focus_analysis/FocusAnalysisResult.h"
#include "platform/log/testing/LogLines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace ovelmere::core {
namespace {

// Ordering comparisons with NaN are false, so a check that only rejects values below or above a
// limit would let it pass. The cases below make sure that it is caught, as infinity must be.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A result that passes unchanged, so that a case that alters one thing in it shows the effect of
// that thing alone. It counts two faces but holds no face observations.
FocusAnalysisResult complete()
{
    return {.id = 7,
            .focusScore = 0.8,
            .focusBasis = "face",
            .algorithmVersion = "focus-v1",
            .analysisRunId = "run-1",
            .status = "complete",
            .focusHumanScore = 0.6,
            .faceCount = 2u,
            .faceQualityBest = 0.9,
            .faceEyesOpenCount = 2u,
            .autoKeywords = {"sharp"}};
}

// A valid face whose box runs from 0.1 to 0.3 both ways, with no landmarks set.
FaceObservationResult face()
{
    return {.faceIndex = 0, .boundingBoxX = 0.1, .boundingBoxY = 0.1, .boundingBoxWidth = 0.2,
            .boundingBoxHeight = 0.2, .detectionConfidence = 0.9};
}

// Quarantine does not discard a result. It turns it into a failed one that keeps the id, the
// algorithm version and the run, so the failure can still be recorded for the right photo and run.
TEST(FocusAnalysisResultChecks, InvalidResultsAreQuarantinedValidOnesKept)
{
    struct Case {
        const char* name;
        std::function<void(FocusAnalysisResult&)> change;
        bool quarantined;
    };
    // A score of 0 is a measurement and passes; an absent score is refused for complete but
    // accepted for failed. The counts may reach 10000 and no more. An absent basis is fine, while
    // one with a capital letter is not.
    const std::vector<Case> cases = {
        {"as measured", [](FocusAnalysisResult&) {}, false},
        {"complete without a score", [](FocusAnalysisResult& r) { r.focusScore.reset(); }, true},
        {"complete with score 0", [](FocusAnalysisResult& r) { r.focusScore = 0.0; }, false},
        {"pending status", [](FocusAnalysisResult& r) { r.status = "pending"; }, true},
        {"failed without a score", [](FocusAnalysisResult& r) { r.status = "failed"; r.focusScore.reset(); }, false},
        {"online only", [](FocusAnalysisResult& r) { r.status = "online_only"; }, false},
        {"basis with a capital", [](FocusAnalysisResult& r) { r.focusBasis = "Face"; }, true},
        {"basis whole_image", [](FocusAnalysisResult& r) { r.focusBasis = "whole_image"; }, false},
        {"no basis", [](FocusAnalysisResult& r) { r.focusBasis.reset(); }, false},
        {"face count 10000", [](FocusAnalysisResult& r) { r.faceCount = 10000u; }, false},
        {"face count 10001", [](FocusAnalysisResult& r) { r.faceCount = 10001u; }, true},
        {"blink count 10001", [](FocusAnalysisResult& r) { r.faceBlinkRiskCount = 10001u; }, true},
        {"human score NaN", [](FocusAnalysisResult& r) { r.focusHumanScore = kNaN; }, true},
        {"whole-image score infinite", [](FocusAnalysisResult& r) { r.focusWholeImageScore = kInf; }, true},
        {"focus score NaN", [](FocusAnalysisResult& r) { r.focusScore = kNaN; }, true},
        {"quality min absent", [](FocusAnalysisResult& r) { r.faceQualityMin.reset(); }, false},
        {"quality average NaN", [](FocusAnalysisResult& r) { r.faceQualityAverage = kNaN; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh copy, so a change made by one does not carry over to the
        // next.
        FocusAnalysisResult input = complete();
        c.change(input);
        // Capturing starts anew for each case, which lets the branch for kept results demand that
        // nothing at all was logged.
        platform::testing::startLogLines();
        const FocusAnalysisResult checked = sanitizeFocusAnalysisResult(input);
        const std::string lines = platform::testing::takeLogLines();
        if (!c.quarantined) {
            EXPECT_EQ(checked.status, input.status);
            EXPECT_EQ(checked.autoKeywords, input.autoKeywords);
            EXPECT_EQ(lines, "");
            continue;
        }
        EXPECT_EQ(lines, "update_focus_analysis_results: quarantining invalid result for id 7\n");
        EXPECT_EQ(checked.id, 7);
        EXPECT_EQ(checked.status, "failed");
        // The basis is replaced by a word rather than cleared, even when the input's own basis was
        // good, as in the cases that spoil a score.
        EXPECT_EQ(checked.focusBasis, "unknown");
        EXPECT_EQ(checked.algorithmVersion, "focus-v1");
        EXPECT_EQ(checked.analysisRunId, "run-1");
        // Good measurements go along with the bad one: a NaN human score also costs the result its
        // focus score of 0.8 and its face count of 2.
        EXPECT_FALSE(checked.focusScore || checked.focusHumanScore || checked.focusWholeImageScore ||
                     checked.faceQualityBest || checked.faceCount || checked.faceEyesOpenCount);
        EXPECT_TRUE(checked.autoKeywords.empty());
        EXPECT_TRUE(checked.faceObservations.empty());
    }
}

// Each face is judged by itself first, then all of them go through the sanitizing as parts of one
// result. An invalid face is removed without putting the result in quarantine, so the status stays
// complete.
TEST(FocusAnalysisResultChecks, FaceObservationsOutsideThePictureOrRangeAreDropped)
{
    struct Case {
        const char* name;
        std::function<void(FaceObservationResult&)> change;
        bool valid;
    };
    // A box may cross the edge but must reach into the picture: x -0.2 with width 0.3 ends near
    // 0.1 and passes, x -0.3 with the same width ends at 0 and fails. Confidence, capture quality
    // and blink risk have a little slack around 0 to 1, so 1.01 and -0.01 pass but 1.02 and -0.02
    // do not. A landmark needs both coordinates, and they must be finite.
    const std::vector<Case> cases = {
        {"as measured", [](FaceObservationResult&) {}, true},
        {"x at the right edge", [](FaceObservationResult& f) { f.boundingBoxX = 1.0; }, false},
        {"y at the bottom edge", [](FaceObservationResult& f) { f.boundingBoxY = 1.0; }, false},
        {"overlapping the left edge", [](FaceObservationResult& f) { f.boundingBoxX = -0.2; f.boundingBoxWidth = 0.3; }, true},
        {"wholly left of the picture", [](FaceObservationResult& f) { f.boundingBoxX = -0.3; f.boundingBoxWidth = 0.3; }, false},
        {"zero width", [](FaceObservationResult& f) { f.boundingBoxWidth = 0; }, false},
        {"NaN height", [](FaceObservationResult& f) { f.boundingBoxHeight = kNaN; }, false},
        {"face index 10000", [](FaceObservationResult& f) { f.faceIndex = 10000; }, true},
        {"face index 10001", [](FaceObservationResult& f) { f.faceIndex = 10001; }, false},
        {"confidence 1.01", [](FaceObservationResult& f) { f.detectionConfidence = 1.01; }, true},
        {"confidence 1.02", [](FaceObservationResult& f) { f.detectionConfidence = 1.02; }, false},
        {"capture quality -0.01", [](FaceObservationResult& f) { f.faceCaptureQuality = -0.01; }, true},
        {"blink risk -0.02", [](FaceObservationResult& f) { f.blinkRiskScore = -0.02; }, false},
        {"focus score 5 (unbounded)", [](FaceObservationResult& f) { f.faceFocusScore = 5.0; }, true},
        {"eyes open infinite", [](FaceObservationResult& f) { f.eyesOpenScore = kInf; }, false},
        {"nose x without y", [](FaceObservationResult& f) { f.noseX = 0.5; }, false},
        {"whole mouth pair", [](FaceObservationResult& f) { f.mouthLeftX = 0.2; f.mouthLeftY = 0.3; }, true},
        {"left eye y NaN", [](FaceObservationResult& f) { f.leftEyeX = 0.2; f.leftEyeY = kNaN; }, false},
    };
    FocusAnalysisResult result = complete();
    std::vector<uint32_t> kept;
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        FaceObservationResult f = face();
        cases[i].change(f);
        EXPECT_EQ(faceObservationIsValid(f), cases[i].valid);
        f.faceIndex = static_cast<uint32_t>(i);  // keeps the order visible below
        // Validity is asked again because the index has just changed: the case with index 10001
        // now carries 8 and is valid, although its table entry says otherwise. Using the table
        // here would give the wrong list. Of the 18 faces 8 are kept and 10 dropped.
        if (faceObservationIsValid(f))
            kept.push_back(f.faceIndex);
        result.faceObservations.push_back(f);
    }
    const size_t dropped = result.faceObservations.size() - kept.size();
    platform::testing::startLogLines();
    const FocusAnalysisResult checked = sanitizeFocusAnalysisResult(result);
    // The ten dropped faces share one line that gives their number.
    EXPECT_EQ(platform::testing::takeLogLines(), "update_focus_analysis_results: skipped " +
                                                            std::to_string(dropped) +
                                                            " invalid face observation(s) for id 7\n");
    std::vector<uint32_t> indexes;
    for (const FaceObservationResult& f : checked.faceObservations)
        indexes.push_back(f.faceIndex);
    // The surviving faces must also keep their order.
    EXPECT_EQ(indexes, kept);
    EXPECT_EQ(checked.status, "complete");
}

// The input is constant and used for each call, so each reason is built from the plain word boom
// and not from the one before. Without anomalies the reason comes back as it was.
TEST(FocusAnalysisResultChecks, ARolledBackAttemptNamesTheAnomaliesItSurvived)
{
    const FocusAnalysisWritebackResult failed{.failureStage = "apply", .failedReason = "boom", .sourceImageId = 3};
    EXPECT_EQ(appendRolledBackAnomalies(failed, {}).failedReason, "boom");

    const FocusAnalysisWritebackWarning anomaly{.reasonCode = "focus_writeback_count_anomaly", .detail = "long text"};
    const FocusAnalysisWritebackResult one = appendRolledBackAnomalies(failed, {anomaly});
    EXPECT_EQ(one.failedReason, "boom; the rolled-back attempt had also survived 1 row-count anomaly: long text");
    // The addition touches the reason alone; the stage and the photo of the real failure stay in
    // place.
    EXPECT_EQ(one.failureStage, "apply");
    EXPECT_EQ(one.sourceImageId, 3);

    // This warning has a different reason code but is counted as an anomaly all the same. The text
    // shows the details, joined by a bar, and not the codes, and the noun turns plural at 2.
    const FocusAnalysisWritebackWarning second{.reasonCode = "focus_writeback_chunk_retried", .detail = "second text"};
    EXPECT_EQ(appendRolledBackAnomalies(failed, {anomaly, second}).failedReason,
              "boom; the rolled-back attempt had also survived 2 row-count anomalies: long text | second text");
}

}  // namespace
}  // namespace ovelmere::core
