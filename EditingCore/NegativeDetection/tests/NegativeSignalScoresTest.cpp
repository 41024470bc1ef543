/*
 * Checks the step from measured signals to scores, and from scores to the logit, with hand-set
 * inputs instead of images. A fixture holds the inputs in a neutral state and gathers them on each
 * call, so a test changes one field and asks again. The recognition of film scanners from camera
 * metadata is tested separately, and the logit is checked against its terms written out in full.
 */
#include "EditingCore/NegativeDetection/NegativeDetector.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace ovelmere::editing;

namespace {

NegativeDetectionMetadata camera(std::optional<std::string> make, std::optional<std::string> model)
{
    return {std::move(make), std::move(model)};
}

// Everything starts at its default and the bitmap is a flat grey, so a score other than the
// neutral one comes from the fields a test has set. Changes stay in place between calls to
// scores().
struct ScoreFixture {
    NegativeDetectionSignals signals{};
    NegativeVisionReading original{};
    NegativeVisionReading inverted{};
    NegativeColorReading originalColor{};
    NegativeColorReading invertedColor{};
    NegativeDetectionImaging::GreyPolarity polarity{};
    NegativeDetectionImaging::PrintBorder printBorder{};
    NegativeSignalBitmap analysis{std::vector<uint16_t>(8 * 8 * 4, 30000), 8, 8};
    NegativeDetectionMetadata metadata{};
    bool grey = false;

    NegativeSignalScores scores() const
    {
        // The values are matched to the scoring input by position, so their order here must follow
        // that type's fields.
        return NegativeDetector::scores({signals, original, inverted, originalColor, invertedColor, polarity, printBorder,
            analysis, grey, metadata});
    }
};

}  // namespace

// A maker that also builds cameras is not enough, the model has to match too, and a maker named
// inside the model text will do when the make is absent. Model codes must start a word: "xv600"
// and "XLS-1" contain known codes but do not count.
TEST(ScannerMetadata, RecognisesFilmScannersByMakeAndModel)
{
    struct Case { std::optional<std::string> make, model; bool scanner; };
    const Case cases[] = {
        {"EPSON", "Perfection V600 Photo", true},
        {"EPSON", "V850", true},
        {std::nullopt, "EPSON V850", true},
        {"Canon", "CanoScan 9000F", true},
        {"Canon", "EOS R5", false},
        {"Nikon", "LS-5000", true},
        {"Nikon", "XLS-1", false},
        {"Epson", "xv600", false},
        {std::nullopt, std::nullopt, false},
        {"Noritsu Koki", "HS-1800", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.make.value_or("-") + " / " + c.model.value_or("-"));
        EXPECT_EQ(NegativeDetector::scannerMetadataMatches(camera(c.make, c.model)), c.scanner);
    }
}

TEST(SignalScores, ClampDivideAndGateAsStated)
{
    ScoreFixture f;
    f.signals.borderTileCount = 8;
    f.signals.brightEndRedGreenRatio = 0;  // counts as 0.000001
    f.signals.brightEndGreenBlueRatio = 2;
    f.printBorder.paperSides = 3;
    f.original.faceCount = 1;
    f.invertedColor.naturalSkinFaces = 1;
    auto s = f.scores();
    // 8 tiles score 0.5, and the 40 set further down score 1, so the score is clamped at the top.
    EXPECT_DOUBLE_EQ(s.clearRebate, 0.5);
    EXPECT_DOUBLE_EQ(s.brightEndOrange, 0);
    // Three paper sides alone are not enough to open this score.
    EXPECT_DOUBLE_EQ(s.printBorder, 0);
    EXPECT_DOUBLE_EQ(s.faceSkin, 1);  // one face in all: divisor 1
    EXPECT_DOUBLE_EQ(s.faceEyePolarity, 0);
    EXPECT_DOUBLE_EQ(s.saliency, 0);

    // Faces of both readings share the divisor: 1 original and 2 inverted make 3, with one natural
    // skin face still counted, so the score is 1/3.
    f.inverted.faceCount = 2;  // three faces: divisor 3
    s = f.scores();
    EXPECT_DOUBLE_EQ(s.faceSkin, 1.0 / 3.0);

    f.signals.borderTileCount = 40;
    f.signals.centralLuminanceP1 = NAN;  // not finite: the score is 0
    s = f.scores();
    EXPECT_DOUBLE_EQ(s.clearRebate, 1);
    EXPECT_DOUBLE_EQ(s.blackLift, 0);
}

// Uses scores that make most terms non-zero and writes the expected sums out term by term. The
// same scores give about 0.183 with the colour table and -0.433 with the black-and-white one, so
// picking the wrong table cannot pass.
TEST(SignalScores, LogitSumsTheTermsOfTheChosenTable)
{
    NegativeSignalScores s;
    s.orangeBorder = 1;
    s.brightEndOrange = 0.5;
    s.filmGate = 0.5;
    s.greyscale = 1;
    s.blackLift = 0.4;
    s.highlightCeiling = -0.2;
    s.clearRebate = 1;
    s.printBorder = 1;
    s.rebateEvidence = 0.25;
    s.medianHigh = 0.3;
    // G = 0.5, H = 0.5, R = 0, t = 0.75.
    const double colour = -1.25 + 1.0 + 0.57 * 0.5 + 1.66 * 0.5 * 0.4 + 1.82 * 0.5 * -0.2 + 1.04 * 0.5 * 0.4
        + 0.56 * 0.5 * -0.2 + 2.06 * 1 * 0.25 + -1.19 * 0.75 + 1.49 * 0.5 * 0.3;
    const double blackAndWhite = -1.7 + 1.0 + 0.4 * 0.5 + 1.28 * 0.5 * 0.4 + 1.77 * 0.5 * -0.2 + 1.04 * 0.5 * 0.4
        + 0.56 * 0.5 * -0.2 + 1.99 * 1 * 0.25 + -1.18 * 0.75 + 1.49 * 0.5 * 0.3;
    EXPECT_NEAR(NegativeDetector::logit(s, NegativeKind::color), colour, 1e-12);
    EXPECT_NEAR(NegativeDetector::logit(s, NegativeKind::blackAndWhite), blackAndWhite, 1e-12);
    // Without a kind the black-and-white table applies, and so does its lower threshold of 0.7
    // below.
    EXPECT_NEAR(NegativeDetector::logit(s, std::nullopt), blackAndWhite, 1e-12);
    EXPECT_EQ(NegativeDetector::featureThreshold(NegativeKind::color), 0.85);
    EXPECT_EQ(NegativeDetector::featureThreshold(std::nullopt), 0.7);
}
