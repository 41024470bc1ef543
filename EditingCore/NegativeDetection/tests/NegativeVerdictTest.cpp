/*
 * Runs the whole detector on synthetic scans and checks the verdict it reaches, the JSON record of
 * its signals and the ways it can fail. detect gives a feature verdict from the pixels and an
 * injected vision reader, and combine then takes that verdict and a probe score and decides the
 * kind afresh. The thresholds, confidence and probe score of the second step are also tested
 * directly at their limits. The last test replaces the injected reader with the real face model.
 */
#include "EditingCore/NegativeDetection/NegativeDetector.h"

#include <gtest/gtest.h>

#include <cmath>

#include <nlohmann/json.hpp>

#include "EditingCore/NegativeDetection/testing/SyntheticFilmImages.h"
#include "platform/ml/ModelStore.h"
#include "platform/vision/FaceRectangleDetector.h"
#include "platform/vision/ImageClassifier.h"

using namespace ovelmere::editing;
using namespace ovelmere::testing;

namespace {

// What this system's platform reads from faceless scenes: no faces, and no labels since
// no classifier ships.
NegativeVisionReader facelessReader()
{
    // The optional holds an empty reading, which counts as success. Returning an empty optional
    // would make detect fail.
    return [](const ovelmere::platform::RgbImageView&) { return std::optional<NegativeVisionReading>(NegativeVisionReading{}); };
}

// Passes empty metadata and does not require labels, so the verdict rests on the image alone.
NegativeVerdict detectUnlabelled(const TestImage& image)
{
    return NegativeDetector::detect(image.view(), {}, facelessReader(), false);
}

// Gives an optional kind as text, so a failed comparison prints a readable name and "none" for no
// kind.
std::string kindText(const std::optional<NegativeKind>& kind)
{
    return kind ? std::string(rawValue(*kind)) : "none";
}

}  // namespace

TEST(NegativeVerdict, JudgesScannedNegativesAndPositives)
{
    struct Case { const char* name; TestImage image; std::optional<NegativeKind> kind; };
    const Case cases[] = {
        {"colour negative with orange mask and rebate", colorNegativeScan(600, 400, 14), NegativeKind::color},
        {"black-and-white negative", blackAndWhiteNegativeScan(600, 400, 14), NegativeKind::blackAndWhite},
        {"ordinary positive", positiveScene(600, 400), std::nullopt},
        {"positive with a black border", positiveWithBlackBorder(600, 400, 14), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const NegativeVerdict v = detectUnlabelled(c.image);
        EXPECT_EQ(kindText(v.kind), kindText(c.kind)) << v.signalsJSON;
        EXPECT_EQ(v.detectorVersion, "film-negative-v2");
        // A positive has no keywords at all, although keywords(std::nullopt) would return the two
        // general ones, so the expected list is chosen here by kind.
        EXPECT_EQ(v.keywords, c.kind ? NegativeDetector::keywords(c.kind) : std::vector<std::string>{});
        // A negative must reach the threshold of its candidate kind, 0.85 for colour. A positive
        // must stay below 0.5, which is stricter than merely missing a threshold and keeps a
        // margin.
        if (c.kind)
            EXPECT_GE(v.confidence, NegativeDetector::featureThreshold(v.candidateKind));
        else
            EXPECT_LT(v.confidence, 0.5);
    }
}

// Checks that each scan is judged by the expected evidence and not by chance. The colour scan has
// an orange border that also supplies the mask colour, the black-and-white one has a bright border
// without the orange direction, and the black-bordered positive has only a dark border.
TEST(NegativeVerdict, SignalsOfTheSyntheticScans)
{
    const auto colour = detectUnlabelled(colorNegativeScan(600, 400, 14));
    EXPECT_TRUE(colour.signals.borderHasOrangeMaskDirection);
    EXPECT_TRUE(colour.signals.borderHasSupportedGeometry);
    EXPECT_EQ(colour.signals.maskColorSource, NegativeDetectionSignals::MaskColorSource::border);
    EXPECT_EQ(colour.scores.orangeBorder, 1);
    EXPECT_FALSE(colour.invertedAsGrey);

    const auto bw = detectUnlabelled(blackAndWhiteNegativeScan(600, 400, 14));
    EXPECT_TRUE(bw.invertedAsGrey);
    EXPECT_TRUE(bw.signals.borderFound);
    EXPECT_FALSE(bw.signals.borderHasOrangeMaskDirection);

    const auto bordered = detectUnlabelled(positiveWithBlackBorder(600, 400, 14));
    EXPECT_TRUE(bordered.signals.darkBorderHasSupportedGeometry);
    EXPECT_EQ(bordered.scores.darkBorder, 1);
    EXPECT_FALSE(bordered.signals.borderFound);
}

// The signals text must be identical between runs on the same image, because it is compared as a
// string and takes part in the verdict's equality.
TEST(NegativeVerdict, SignalsDocumentIsByteStableAndShaped)
{
    const TestImage image = colorNegativeScan(480, 320, 12);
    const auto first = detectUnlabelled(image);
    const auto second = detectUnlabelled(image);
    EXPECT_EQ(first.signalsJSON, second.signalsJSON);
    EXPECT_EQ(first, second);

    const auto document = nlohmann::json::parse(first.signalsJSON);
    EXPECT_EQ(document["v"], "film-negative-v2");
    EXPECT_FALSE(document.contains("combined"));
    // Saliency is written as null and still has its key, so it is among the 31 entries counted
    // below.
    EXPECT_TRUE(document["s"]["saliency"].is_null());
    // The two sizes fix the shape of the document. Adding or removing a score or a raw signal has
    // to change them here as well.
    EXPECT_EQ(document["s"].size(), 31u);
    EXPECT_EQ(document["raw"].size(), 20u);
    EXPECT_EQ(document["labels"]["o"], "");
    // No space may appear anywhere, so the output must stay compact.
    EXPECT_EQ(first.signalsJSON.find(' '), std::string::npos);

    // Combining puts its own version at the top and keeps the earlier one as featureV. The probe
    // is rounded to six decimals, from 1.23456789 to 1.234568.
    const auto combined = NegativeDetector::combine(first, 1.23456789);
    const auto combinedDocument = nlohmann::json::parse(combined.signalsJSON);
    EXPECT_EQ(combinedDocument["v"], "film-negative-v4");
    EXPECT_EQ(combinedDocument["combined"]["featureV"], "film-negative-v2");
    EXPECT_EQ(combinedDocument["combined"]["probe"], 1.234568);
    EXPECT_EQ(combinedDocument["combined"]["threshold"], 2.173909);
}

TEST(SignalsDocument, RoundsAndLeavesOutAnAbsentKind)
{
    NegativeSignalScores scores;
    scores.blackLift = 0.0005;
    scores.castRedGreen = 0.12345;
    // The confidence passed in, 0.12345, is written with three decimals as 0.123, and the absent
    // kind leaves out its key while the set falls back to black and white.
    const std::string text = NegativeDetector::makeSignalsJSON(scores, std::nullopt, {}, {}, false, {}, "film-negative-v2", -1.5,
        0.12345, 0, 0, 0, 0, std::nullopt);
    const auto document = nlohmann::json::parse(text);
    EXPECT_FALSE(document.contains("kind"));
    EXPECT_EQ(document["set"], "black and white");
    EXPECT_EQ(document["conf"], 0.123);
    EXPECT_EQ(document["s"]["blackLift"], 0.001);
    EXPECT_EQ(document["s"]["castRG"], 0.123);
    // Searches the text itself, because after parsing 0 and 0.0 compare equal and the way a number
    // is printed could no longer be seen.
    EXPECT_NE(text.find("\"logit\":-1.5,"), std::string::npos);
    EXPECT_NE(text.find("\"clsTop\":0,"), std::string::npos);
}

// A side of 31 pixels is degenerate and 32 is not. A degenerate verdict has fixed values, a logit
// of -30 and a confidence of 0, and a signals text with just three keys.
TEST(NegativeVerdict, TinyImagesAreDegenerateAndStayDegenerate)
{
    const auto tiny = detectUnlabelled(positiveScene(200, 31));
    EXPECT_TRUE(tiny.degenerate);
    EXPECT_EQ(tiny.logit, -30);
    EXPECT_EQ(tiny.confidence, 0);
    EXPECT_EQ(tiny.signalsJSON, "{\"conf\":0,\"degenerate\":true,\"v\":\"film-negative-v2\"}");
    // A probe score as high as 50 must not rescue a degenerate verdict. Only the version in its
    // text changes.
    const auto combined = NegativeDetector::combine(tiny, 50.0);
    EXPECT_EQ(combined.confidence, 0);
    EXPECT_EQ(combined.logit, -30);
    EXPECT_FALSE(combined.kind.has_value());
    EXPECT_EQ(combined.signalsJSON, "{\"conf\":0,\"degenerate\":true,\"v\":\"film-negative-v4\"}");

    EXPECT_FALSE(detectUnlabelled(positiveScene(200, 32)).degenerate);
}

TEST(NegativeVerdict, FailuresAreUnreadableOrVisionFailed)
{
    const TestImage image = positiveScene(120, 80);
    // Runs detect and returns the error's text, or "no error" if nothing is thrown, so success and
    // failure can be compared alike. Other exception types pass through.
    auto caseOf = [&](const NegativeVisionReader& reader, bool labelsRequired, const ovelmere::platform::RgbImageView& view) {
        try {
            NegativeDetector::detect(view, {}, reader, labelsRequired);
        } catch (const NegativeDetectionError& error) {
            return std::string(error.what());
        }
        return std::string("no error");
    };
    EXPECT_EQ(caseOf(facelessReader(), false, {nullptr, 0, 0, 0, 3}), "unreadableImage");
    // An empty optional from the reader means that reading failed, and labels need not be required
    // for that to be an error.
    EXPECT_EQ(caseOf([](const auto&) { return std::optional<NegativeVisionReading>(); }, false, image.view()), "visionFailed");

    // A reader whose reading of the inverted image carries no labels fails when labels count.
    int calls = 0;
    const NegativeVisionReader labelledOnce = [&](const ovelmere::platform::RgbImageView&) {
        NegativeVisionReading reading;
        // Only the first call gets a label. The counter is captured by reference, so it goes on
        // counting through copies of the reader.
        if (calls++ == 0)
            reading.topLabels = {"outdoor"};
        return std::optional(reading);
    };
    EXPECT_EQ(caseOf(labelledOnce, true, image.view()), "visionFailed");
    // Starting again from 0 makes the second run see the same readings as the first, so only the
    // labelsRequired flag differs between the two results.
    calls = 0;
    EXPECT_EQ(caseOf(labelledOnce, false, image.view()), "no error");
}

// The colour threshold itself counts as negative, with a confidence of exactly 0.7. The next
// double below it must fail and must also report a confidence under 0.7, not one that rounds up to
// it.
TEST(CombinedVerdict, ThresholdsAndConfidenceAtTheBoundary)
{
    using namespace NegativeDetector::Combined;
    const double colourThreshold = threshold(NegativeKind::color);
    EXPECT_TRUE(isNegative(NegativeKind::color, colourThreshold));
    EXPECT_EQ(confidence(NegativeKind::color, colourThreshold), 0.7);
    const double below = std::nextafter(colourThreshold, 0.0);
    EXPECT_FALSE(isNegative(NegativeKind::color, below));
    EXPECT_LE(confidence(NegativeKind::color, below), 0.6999999999999998);

    const double bwThreshold = threshold(NegativeKind::blackAndWhite);
    // Black and white has to pass two limits. At its threshold the confidence is too low, and one
    // unit more brings it over the minimum.
    EXPECT_FALSE(isNegative(NegativeKind::blackAndWhite, bwThreshold));  // 0.7 is below 0.79
    EXPECT_TRUE(isNegative(NegativeKind::blackAndWhite, bwThreshold + 1.0));
    EXPECT_EQ(threshold(std::nullopt), -0.7862024191980808);
    EXPECT_EQ(minimumConfidence(NegativeKind::blackAndWhite), 0.79);

    // A decision value made from its inputs.
    EXPECT_NEAR(decisionValue(3.677617317182588, 3.751250509434211), 3.474447564953475, 1e-12);
}

TEST(CombinedVerdict, KeepsTheFeatureFieldsAndSetsKindByTheDecision)
{
    const auto feature = detectUnlabelled(colorNegativeScan(480, 320, 12));
    // The candidate kind chooses the threshold that combine uses, so the rest holds only if the
    // scan was taken for colour.
    ASSERT_EQ(feature.candidateKind, NegativeKind::color);
    // The scores 12 and -12 lie far on either side of the threshold, so the outcome depends on the
    // probe and not on small changes in the features.
    const auto yes = NegativeDetector::combine(feature, 12.0);
    EXPECT_EQ(yes.kind, NegativeKind::color);
    EXPECT_EQ(yes.keywords.size(), 3u);
    // The logit and the scores stay those of the feature step, even though kind, keywords and
    // confidence are decided again.
    EXPECT_EQ(yes.logit, feature.logit);
    EXPECT_EQ(yes.scores, feature.scores);
    const auto no = NegativeDetector::combine(feature, -12.0);
    EXPECT_FALSE(no.kind.has_value());
    EXPECT_TRUE(no.keywords.empty());
    EXPECT_LT(no.confidence, 0.7);
}

// Two general words come first and the kind's own word last, which is why back() is enough for the
// two kinds.
TEST(Keywords, KindAddsItsOwnWord)
{
    EXPECT_EQ(NegativeDetector::keywords(std::nullopt), (std::vector<std::string>{"film negative", "negative"}));
    EXPECT_EQ(NegativeDetector::keywords(NegativeKind::color).back(), "color negative");
    EXPECT_EQ(NegativeDetector::keywords(NegativeKind::blackAndWhite).back(), "black and white negative");
}

// The embedding is scaled to unit length before it is weighted. The vector (3, 4) has length 5, so
// the score is 2 * 3 / 5 - 1, which is 0.2.
TEST(ProbeScore, NeedsAFullFiniteNonZeroEmbedding)
{
    using NegativeDetector::Combined::probeScore;
    std::vector<double> weights(768, 0.0);
    weights[0] = 2.0;
    std::vector<double> embedding(768, 0.0);
    embedding[0] = 3.0;
    embedding[1] = 4.0;
    EXPECT_NEAR(*probeScore(embedding, weights, -1.0), 2.0 * 3.0 / 5.0 - 1.0, 1e-12);
    // One value short of 768 is refused. So is an all-zero vector, which has no length to divide
    // by, and one with an infinite entry.
    EXPECT_FALSE(probeScore(std::vector<double>(767, 1.0), weights, 0).has_value());
    EXPECT_FALSE(probeScore(std::vector<double>(768, 0.0), weights, 0).has_value());
    embedding[5] = INFINITY;
    EXPECT_FALSE(probeScore(embedding, weights, 0).has_value());
    // The trained weights are not part of this build.
    EXPECT_FALSE(probeScore(std::vector<double>(768, 1.0)).has_value());
}

TEST(NegativeVerdict, ReadsWithTheShippedFaceModel)
{
    const ovelmere::platform::ModelStore models(OVELMERE_TEST_MODELS_DIR);
    ovelmere::platform::FaceRectangleDetector faces(models);
    const ovelmere::platform::ImageClassifier classifier;
    // The reader refers to the detector and the classifier without owning them, so both must live
    // as long as it is used.
    const NegativeVisionReader reader = [&](const ovelmere::platform::RgbImageView& image) {
        return NegativeDetectionImaging::visionReading(image, faces, classifier);
    };
    const TestImage image = colorNegativeScan(1200, 800, 28);
    const auto reading = reader(image.view());
    // Stops here if the model could not be read, since the lines below dereference the reading.
    // The detector's last error is printed as the reason.
    ASSERT_TRUE(reading.has_value()) << faces.lastError();
    EXPECT_EQ(reading->faceCount, 0);
    EXPECT_TRUE(reading->topLabels.empty());

    // Labels are required only when a classifier is available. Requiring them without one would
    // turn the empty label list into a failure.
    const auto verdict = NegativeDetector::detect(image.view(), {}, reader, classifier.isAvailable());
    EXPECT_EQ(verdict.kind, NegativeKind::color);
}
