/*
 * Turns the evidence measured on one image into scores, then weighs them into one logit for the
 * image being a film negative. The scores function fills the record in a set order, because late
 * fields such as the film gate are computed from earlier ones. The logit function reads that
 * record with one of two weight tables, picked by the candidate kind. Many scores compare the
 * inverted picture with the original, and a positive value speaks for a negative.
 */
#include <algorithm>
#include <cctype>
#include <cmath>
#include <regex>

#include "EditingCore/NegativeDetection/NegativeDetector.h"

namespace ovelmere::editing::NegativeDetector {

namespace {

// Non-finite input gives 0 rather than a bound, so a NaN or infinite measurement counts as no
// evidence instead of spreading into the logit.
double clamp(double x, double a, double b)
{
    if (!std::isfinite(x))
        return 0;
    if (x <= a)
        return a;
    if (x > b)
        return b;
    return x;
}

std::string lowered(const std::optional<std::string>& text)
{
    std::string out = text.value_or("");
    // The unsigned char parameter matters: passing a negative char to tolower is undefined
    // behaviour.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

bool contains(const std::string& text, std::string_view part)
{
    return text.find(part) != std::string::npos;
}

}  // namespace

std::string_view rawValue(WeightSet set)
{
    return set == WeightSet::color ? "color" : "black and white";
}

namespace Weights {

// Entry i multiplies term i in logit, so the two lists must keep the same order; entry 0 is the
// constant offset. A zero entry holds its slot while switching the term off.
const WeightTable& color()
{
    static const WeightTable table{-1.25, 1.0, 0.57, 1.66, 1.82, 1.04, 0.56, 0.41, -0.01, 0.42, -0.29, 0, 0.97, 1.87, 0, 0.84,
        0.88, 0, 0.06, -0.12, 0.74, 2.06, -1.19, 0, 0.25, 0.15, 0, 0.09, 0, 1.49, 0.24, 0.08, 0, 0};
    return table;
}

const WeightTable& blackAndWhite()
{
    static const WeightTable table{-1.7, 1.0, 0.4, 1.28, 1.77, 1.04, 0.56, 0.36, -0.03, 0.43, -0.37, 0, 0.85, 1.76, -0.15,
        0.93, 0.67, 0, 0, 0, 0.71, 1.99, -1.18, 0, 0.25, 0.15, 0, 0.09, 0, 1.49, 0.24, 0.08, 0, 0};
    return table;
}

}  // namespace Weights

NegativeSignalScores scores(const ScoreInputs& in)
{
    const auto& s = in.signals;
    const auto& O = in.original;
    const auto& I = in.inverted;
    const auto& OC = in.originalColor;
    const auto& IC = in.invertedColor;
    NegativeSignalScores r;

    r.orangeBorder = s.borderHasOrangeMaskDirection && s.borderHasSupportedGeometry ? 1 : 0;
    // The weaker ratio decides, so both must exceed 1 to score at all: ratios 2 and 1.15 give a
    // log of about 0.2 and a score of about 0.5. The floor keeps the logarithm finite for a zero
    // ratio.
    const double m = std::min(std::log2(std::max(s.brightEndRedGreenRatio, 0.000001)),
        std::log2(std::max(s.brightEndGreenBlueRatio, 0.000001)));
    r.brightEndOrange = clamp(m / 0.4, 0, 1);
    // The offset avoids the logarithm of zero: pure black gives (−4 + 2.2) / 0.8 = −2.25, clamped
    // to −1. The score crosses 0 near a luminance of 0.006.
    r.blackLift = clamp((std::log10(s.centralLuminanceP1 + 0.0001) + 2.2) / 0.8, -1, 1);
    r.highlightCeiling = clamp((0.85 - s.brightEndLuminance) / 0.35, -1, 1);
    r.castRedGreen = clamp(2 * s.fullFrame.medianLogRedGreen, -1, 1);
    r.castGreenBlue = clamp(-2 * s.fullFrame.medianLogBlueGreen, -1, 1);
    r.classificationTop = clamp(I.topConfidence - O.topConfidence, -1, 1);
    r.classificationTopFive = clamp(0.5 * (I.topFiveConfidenceSum - O.topFiveConfidenceSum), -1, 1);
    r.originalTopFive = clamp((O.topFiveConfidenceSum - 2) / 1.5, -1, 1);
    r.abstractLabels = clamp(O.abstractConfidence - I.abstractConfidence, -1, 1);
    r.faces = clamp(0.5 * (I.faceConfidenceSum - O.faceConfidenceSum), -1, 1);
    r.saliency = clamp((I.saliencyConfidence - O.saliencyConfidence) + (I.saliencyConcentration - O.saliencyConcentration), -1, 1);
    r.foliageBalance = clamp(((IC.foliage - IC.magenta) - (OC.foliage - OC.magenta)) / 0.1, -1, 1);
    r.skyTop = clamp((IC.skyTop - OC.skyTop) / 0.2, -1, 1);
    const int64_t faceTotal = O.faceCount + I.faceCount;
    // At least 1, so pictures without faces don't divide by zero. Two faces in each picture,
    // natural only when inverted, give (2 − (−2)) / 4 = 1.
    const double divisor = faceTotal > 1 ? static_cast<double>(faceTotal) : 1.0;
    r.faceSkin = clamp(static_cast<double>((IC.naturalSkinFaces - IC.invertedSkinFaces) - (OC.naturalSkinFaces - OC.invertedSkinFaces)) / divisor, -1, 1);
    r.clearRebate = clamp(static_cast<double>(s.borderTileCount) / 16, 0, 1);
    // Needs the four scores it reads to be set already. The cast term can reach at most 2 × (1 −
    // 0.8) = 0.4, so a cast alone gives partial evidence.
    r.rebateEvidence = std::max({clamp((r.classificationTopFive - 0.5) / 0.3, 0, 1), clamp((r.brightEndOrange - 0.6) / 0.4, 0, 1),
        clamp(r.faceSkin, 0, 1), clamp(2 * (r.castRedGreen - 0.8), 0, 1)});
    r.printBorder = in.printBorder.paperSides == 4 ? 1 : 0;
    // A paper border on all four sides discounts the clear rebate unless other evidence backs it:
    // rebate 0.5 with evidence 0.25 leaves 0.5 × 0.25 = 0.125. The result stays in 0..1, which the
    // split in logit relies on.
    r.filmGate = std::max({r.brightEndOrange, r.castRedGreen, r.clearRebate * (1 - r.printBorder * (1 - r.rebateEvidence))});
    r.darkBorder = clamp(static_cast<double>(s.darkBorderTileCount) / 16, 0, 1);
    const double upper = NegativeDetectionImaging::bandLuminance(in.analysis, 0.05, 0.3);
    const double lower = NegativeDetectionImaging::bandLuminance(in.analysis, 0.7, 0.95);
    // Half the difference in stops between the lower and upper bands; the offsets keep black bands
    // finite, and two equal bands give 0.
    r.tonalLayout = clamp(0.5 * std::log2((lower + 0.005) / (upper + 0.005)), -1, 1);
    r.scannerMetadata = scannerMetadataMatches(in.metadata) ? 1 : 0;
    r.greyscale = in.invertedAsGrey ? 1 : 0;
    r.faceEyePolarity = in.polarity.faceEyeContrast ? clamp(*in.polarity.faceEyeContrast / 0.6, -1, 1) : 0;
    r.brightPlateau = clamp((0.3 - in.polarity.brightPeak) / 0.3, -1, 1);
    r.darkTail = clamp((2 - in.polarity.darkSpread) * 0.5, -1, 1);
    r.medianHigh = clamp((in.polarity.medianPosition - 0.6) / 0.3, -1, 1);
    // The four border values from here on are descriptive: logit does not read them.
    r.borderBandWidth = in.printBorder.minimumWidthFraction;
    r.borderPaperSides = static_cast<double>(in.printBorder.paperSides);
    r.borderEdgeSharpness = std::min(in.printBorder.minimumSharpness, 10.0);
    r.borderTexture = in.printBorder.maximumTexture;
    return r;
}

// A missing kind is weighed with the black-and-white table, as for any kind other than color.
double logit(const NegativeSignalScores& s, std::optional<NegativeKind> candidateKind)
{
    const WeightTable& w = candidateKind == NegativeKind::color ? Weights::color() : Weights::blackAndWhite();
    // G, H and R share out a total of 1, so the tonal terms blend between three sets of weights.
    // With G = 0.25, a greyscale image gets H = 0.75 and R = 0, any other gets H = 0 and R = 0.75.
    const double G = s.filmGate;
    const double H = s.greyscale * (1 - G);
    const double R = (1 - G) - H;
    // At 1 this removes the clear-rebate term and applies the negative weight 22 in full, since
    // the bright edge is then taken for paper.
    const double t = s.printBorder * (1 - s.rebateEvidence);
    const double terms[34] = {
        w[0],
        w[1] * s.orangeBorder,
        w[2] * s.brightEndOrange,
        w[3] * G * s.blackLift,
        w[4] * G * s.highlightCeiling,
        w[5] * H * s.blackLift,
        w[6] * H * s.highlightCeiling,
        w[7] * R * s.blackLift,
        w[8] * R * s.highlightCeiling,
        w[9] * s.castRedGreen,
        w[10] * s.castGreenBlue,
        w[11] * s.greyscale,
        w[12] * s.classificationTop,
        w[13] * s.classificationTopFive,
        w[14] * s.originalTopFive,
        w[15] * s.abstractLabels,
        w[16] * s.faces,
        w[17] * s.saliency,
        w[18] * s.foliageBalance,
        w[19] * s.skyTop,
        w[20] * s.faceSkin,
        w[21] * s.clearRebate * (1 - t),
        w[22] * t,
        w[23] * s.darkBorder,
        w[24] * s.tonalLayout,
        w[25] * s.scannerMetadata,
        w[26] * H * s.faceEyePolarity,
        w[27] * H * s.brightPlateau,
        w[28] * H * s.darkTail,
        w[29] * H * s.medianHigh,
        w[30] * H * s.classificationTopFive,
        w[31] * H * s.faces,
        w[32] * H * s.saliency,
        w[33] * H * s.tonalLayout,
    };
    double sum = 0;
    for (double term : terms)
        sum += term;
    return sum;
}

bool scannerMetadataMatches(const NegativeDetectionMetadata& metadata)
{
    const std::string model = lowered(metadata.cameraModel);
    const std::string joined = lowered(metadata.cameraMake) + " " + model;
    for (std::string_view maker : {"coolscan", "plustek", "opticfilm", "imacon", "flextight", "canoscan", "reflecta",
             "pacific image", "primefilm", "noritsu", "frontier", "ez controller"})
        if (contains(joined, maker))
            return true;
    // Must start the model name; a search anywhere would also accept a word such as "tools-1".
    if (model.rfind("ls-", 0) == 0)
        return true;
    // The maker's name alone is not enough here: the model must also name a listed series or hold
    // a "v" followed by three digits.
    if (contains(joined, "epson")) {
        for (std::string_view series : {"perfection", "expression", "gt-", "ff-"})
            if (contains(model, series))
                return true;
        // The leading group demands that no letter or digit precedes the "v", so "x v123" matches
        // and "rev123" does not. Being static, the pattern is compiled once.
        static const std::regex filmScannerModel("(^|[^a-z0-9])v[0-9]{3}");
        if (std::regex_search(model, filmScannerModel))
            return true;
    }
    return false;
}

double featureThreshold(std::optional<NegativeKind> kind)
{
    return kind == NegativeKind::color ? 0.85 : 0.7;
}

}  // namespace ovelmere::editing::NegativeDetector
