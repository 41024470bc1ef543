/*
 * Decides whether a picture is a film negative and of which kind, in two stages. detect() measures
 * pixel signals, inverts the picture, has a vision reader look at both versions and weighs the
 * scores into a logit and a confidence. combine() takes that verdict with a separate probe score
 * and decides again by its own thresholds. It works from the stored logit, candidateKind, scores
 * and readings, so detect() fills them even when it finds no negative. Pictures too small to judge
 * get a degenerate verdict, for which combine() ignores the probe.
 */
#include "EditingCore/NegativeDetection/NegativeDetector.h"

#include <cmath>

#include "EditingCore/NegativeDetection/NegativeSignalPort.h"
#include "platform/ml/ModelStore.h"
#include "platform/vision/FaceRectangleDetector.h"
#include "platform/vision/ImageClassifier.h"

namespace ovelmere::editing {

std::string_view rawValue(NegativeKind kind)
{
    return kind == NegativeKind::color ? "color" : "black and white";
}

NegativeDetectionError::NegativeDetectionError(Case c)
    : std::runtime_error(c == Case::unreadableImage ? "unreadableImage" : "visionFailed"), m_case(c)
{
}

namespace NegativeDetector {

namespace {

constexpr double kThresholdLogit = 0.8472978603872037;  // ln(0.7 / 0.3)
// The double just under 0.7; confidence() caps decisions below the threshold here so that rounding
// cannot lift them to 0.7.
constexpr double kBelowThresholdConfidence = 0.6999999999999998;

double logistic(double x)
{
    return 1.0 / (1.0 + std::exp(-x));
}

const platform::ImageClassifier& platformClassifier()
{
    static const platform::ImageClassifier classifier;
    return classifier;
}

}  // namespace

// The two general words always come first. A negative of undecided kind gets just these, so
// keywords, not an empty kind, tell it from a picture that is no negative.
std::vector<std::string> keywords(std::optional<NegativeKind> kind)
{
    std::vector<std::string> words{std::string(keywordFilmNegative), std::string(keywordNegative)};
    if (kind == NegativeKind::color)
        words.emplace_back(keywordColorNegative);
    else if (kind == NegativeKind::blackAndWhite)
        words.emplace_back(keywordBlackAndWhiteNegative);
    return words;
}

// Any failed test answers false and sends the picture through the per-channel tables. A limit
// written as !(x < limit) also fails on NaN.
bool shouldInvertAsGrey(const NegativeDetectionSignals& signals)
{
    const auto& c = signals.central;
    const auto& full = signals.fullFrame;
    if (!(c.sampleCount >= 128 && c.validPixelFraction >= 0.25 && c.coherentChromaFraction < 0.01))
        return false;
    const bool fullFrameCoherent = full.globalCoherentChromaFraction >= 0.01 && full.globalCoherentChromaStrength >= 0.012;
    if (!(c.coherentChromaStrength < 0.003))
        return false;
    const double strength = c.globalCoherentChromaStrength;
    // Both branches refuse grey when the whole frame has coherent colour but the centre's strength
    // is 0.003 or less. The upper limit of 0.03 applies only from a fraction of 0.01: at 0.02, a
    // strength of 0.01 passes and 0.04 does not.
    if (c.globalCoherentChromaFraction < 0.01) {
        if (fullFrameCoherent && !(strength > 0.003))
            return false;
    } else {
        if (!(strength < 0.03))
            return false;
        if (fullFrameCoherent && !(strength > 0.003))
            return false;
    }
    if (!(c.asymmetricClippingFraction < 0.02))
        return false;
    return c.dispersion <= 0.09 && c.highDispersion <= 0.16 && c.globalDispersion <= 0.15 && c.globalHighDispersion <= 0.3;
}

// Clear colour is tested first, then the band between colourful and neutral, where only an orange
// border decides for colour. An empty result means undecided, not "no negative": detect() still
// scores the picture and may call it a negative.
std::optional<NegativeKind> candidateKind(const NegativeDetectionSignals& signals)
{
    const auto& c = signals.central;
    if (c.sampleCount < 128)
        return std::nullopt;
    if (c.dispersion >= 0.17)
        return NegativeKind::color;
    const bool colourful = c.highDispersion >= 0.28;
    const bool neutral = c.dispersion <= 0.09 && c.highDispersion <= 0.2;
    if (colourful)
        return NegativeKind::color;
    if (!neutral) {
        if (signals.borderHasOrangeMaskDirection && signals.borderHasSupportedGeometry)
            return NegativeKind::color;
        return std::nullopt;
    }
    // Low dispersion alone is not enough, since an even tint has it too. Medians of 0.09 and 0.07
    // give about 0.114 and count as black and white; 0.1 and 0.1 give about 0.141 and stay
    // undecided.
    const double cast = std::hypot(signals.fullFrame.medianLogRedGreen, signals.fullFrame.medianLogBlueGreen);
    if (cast <= 0.12)
        return NegativeKind::blackAndWhite;
    return std::nullopt;
}

NegativeVisionReader defaultVisionReader()
{
    // Store and detector are created on the first reading, not when the reader is made, and are
    // then shared by all readers returned here. The detector is constructed from the store, so the
    // store comes first.
    return [](const platform::RgbImageView& image) -> std::optional<NegativeVisionReading> {
        static const platform::ModelStore models(platform::modelsFolderBesideProgram());
        static platform::FaceRectangleDetector faces(models);
        return NegativeDetectionImaging::visionReading(image, faces, platformClassifier());
    };
}

// Confidence is set to exactly 0, which logistic(-30) would not quite reach. The document is a
// fixed string, so its version must change together with featureVersion.
NegativeVerdict degenerateVerdict(const NegativeDetectionSignals& signals)
{
    NegativeVerdict v;
    v.detectorVersion = std::string(featureVersion);
    v.confidence = 0;
    v.logit = -30;
    v.signals = signals;
    v.signalsJSON = "{\"conf\":0,\"degenerate\":true,\"v\":\"film-negative-v2\"}";
    v.degenerate = true;
    return v;
}

NegativeVerdict detect(const platform::RgbImageView& image, const NegativeDetectionMetadata& metadata)
{
    return detect(image, metadata, defaultVisionReader(), platformClassifier().isAvailable());
}

NegativeVerdict detect(const platform::RgbImageView& image, const NegativeDetectionMetadata& metadata,
    const NegativeVisionReader& visionReader, bool labelsRequired)
{
    namespace imaging = NegativeDetectionImaging;
    auto measurement = NegativeSignalPort::measure(image);
    if (!measurement)
        throw NegativeDetectionError(NegativeDetectionError::Case::unreadableImage);
    // Placed after the measurement so that the verdict carries the signals, and before the reader
    // so that a tiny picture cannot end in visionFailed. A 31 by 2000 image stops here; 32 by 32
    // goes on.
    if (std::min(image.width, image.height) <= 31)
        return degenerateVerdict(measurement->signals);

    const auto& signals = measurement->signals;
    const bool grey = shouldInvertAsGrey(signals);
    const auto tables = imaging::inversionTables(imaging::inversionRanges(measurement->analysis), grey);
    const auto inverted = imaging::invertedImage(image, tables);
    if (!inverted)
        throw NegativeDetectionError(NegativeDetectionError::Case::unreadableImage);

    auto usable = [&](const std::optional<NegativeVisionReading>& reading) {
        return reading && (!labelsRequired || !reading->topLabels.empty());
    };
    const auto original = visionReader(image);
    if (!usable(original))
        throw NegativeDetectionError(NegativeDetectionError::Case::visionFailed);
    const auto invertedReading = visionReader(inverted->view());
    if (!usable(invertedReading))
        throw NegativeDetectionError(NegativeDetectionError::Case::visionFailed);

    const auto rendered = imaging::renditions(measurement->analysis, tables);
    // Both colour readings use the joined boxes, so they cover the same places and differ only
    // through the inversion. A face found in both versions is listed twice.
    std::vector<platform::VisionRect> boxes = original->faceBoxes;
    boxes.insert(boxes.end(), invertedReading->faceBoxes.begin(), invertedReading->faceBoxes.end());
    const auto originalColor = imaging::colorReading(rendered.plain, rendered.width, rendered.height, boxes);
    const auto invertedColor = imaging::colorReading(rendered.inverted, rendered.width, rendered.height, boxes);

    const auto agreedFaces = imaging::matchedFaceBoxes(original->faceBoxes, invertedReading->faceBoxes);
    auto polarity = imaging::greyPolarity(measurement->analysis, agreedFaces);
    // Must be filled before scores() runs, because the inputs refer to polarity and to this member
    // by reference.
    polarity.printBorder = imaging::measurePrintBorder(measurement->border);

    const NegativeSignalScores signalScores = scores({.signals = signals, .original = *original, .inverted = *invertedReading,
        .originalColor = originalColor, .invertedColor = invertedColor, .polarity = polarity,
        .printBorder = polarity.printBorder, .analysis = measurement->analysis, .invertedAsGrey = grey, .metadata = metadata});

    const auto kind = candidateKind(signals);
    const double featureLogit = logit(signalScores, kind);
    const double featureConfidence = logistic(featureLogit);
    const bool negative = featureConfidence >= featureThreshold(kind);

    NegativeVerdict v;
    v.detectorVersion = std::string(featureVersion);
    v.confidence = featureConfidence;
    v.logit = featureLogit;
    if (negative) {
        // Set only for a negative, while candidateKind below is stored either way, so combine()
        // can still turn a rejected picture into a negative of that kind.
        v.kind = kind;
        v.keywords = keywords(kind);
    }
    v.scores = signalScores;
    v.signals = signals;
    v.original = *original;
    v.inverted = *invertedReading;
    v.originalColor = originalColor;
    v.invertedColor = invertedColor;
    v.invertedAsGrey = grey;
    v.signalsJSON = makeSignalsJSON(signalScores, kind, v.original, v.inverted, grey, signals, featureVersion, featureLogit,
        featureConfidence, originalColor.foliage, originalColor.magenta, invertedColor.foliage, invertedColor.magenta, std::nullopt);
    v.degenerate = false;
    v.candidateKind = kind;
    return v;
}

// Works on a copy: logit, scores, signals and readings remain those of the feature stage. Kind and
// keywords must be cleared on a negative answer, as the copy may bring them along.
NegativeVerdict combine(const NegativeVerdict& featureVerdict, double probeScore)
{
    NegativeVerdict v = featureVerdict;
    v.detectorVersion = std::string(currentVersion);
    if (featureVerdict.degenerate) {
        v.confidence = 0;
        v.kind.reset();
        v.keywords.clear();
        v.signalsJSON = "{\"conf\":0,\"degenerate\":true,\"v\":\"film-negative-v4\"}";
        return v;
    }
    const auto k = featureVerdict.candidateKind;
    const double x = Combined::decisionValue(featureVerdict.logit, probeScore);
    v.confidence = Combined::confidence(k, x);
    if (Combined::isNegative(k, x)) {
        v.kind = k;
        v.keywords = keywords(k);
    } else {
        v.kind.reset();
        v.keywords.clear();
    }
    const CombinedDocument combined{featureVerdict.confidence, probeScore, x, Combined::threshold(k)};
    v.signalsJSON = makeSignalsJSON(featureVerdict.scores, k, featureVerdict.original, featureVerdict.inverted,
        featureVerdict.invertedAsGrey, featureVerdict.signals, currentVersion, featureVerdict.logit, v.confidence,
        featureVerdict.originalColor.foliage, featureVerdict.originalColor.magenta, featureVerdict.invertedColor.foliage,
        featureVerdict.invertedColor.magenta, combined);
    return v;
}

namespace Combined {

// Both scores are centred and scaled before weighting: one unit of probeScore adds about 0.98, one
// of logit about 0.76. A probe at its mean with logit 0 gives about 0.66, under the colour
// threshold but over the other two.
double decisionValue(double featureLogit, double probeScore)
{
    return 3.431750639896296 * (probeScore - probeMean) / 3.4966971512491605
        + 1.419439380553566 * (featureLogit - 3.677617317182588) / 1.8580435820242371 + 3.474447564953475;
}

double threshold(std::optional<NegativeKind> candidateKind)
{
    if (candidateKind == NegativeKind::color)
        return 2.1739092360836096;
    if (candidateKind == NegativeKind::blackAndWhite)
        return -0.8336778859566809;
    return -0.7862024191980808;
}

// Shifts the decision so that each kind's threshold lands on 0.7, then pins both sides against
// rounding. One unit above the threshold gives about 0.86, one unit below about 0.46.
double confidence(std::optional<NegativeKind> candidateKind, double decision)
{
    const double t = threshold(candidateKind);
    const double s = logistic(decision - t + kThresholdLogit);
    return decision >= t ? std::max(s, 0.7) : std::min(s, kBelowThresholdConfidence);
}

// Black and white needs more than threshold(): a confidence of 0.79 takes a decision of about
// -0.36. At -0.6 the confidence is about 0.75 and the picture is rejected.
bool isNegative(std::optional<NegativeKind> candidateKind, double decision)
{
    if (candidateKind == NegativeKind::blackAndWhite)
        return confidence(candidateKind, decision) >= 0.79;
    return decision >= threshold(candidateKind);
}

// Has to agree with isNegative(): 0.79 repeats its limit, and for the other kinds confidence()
// reaches 0.7 exactly when the decision reaches the threshold.
double minimumConfidence(std::optional<NegativeKind> kind)
{
    return kind == NegativeKind::blackAndWhite ? 0.79 : 0.7;
}

const std::vector<double>& probeWeights()
{
    static const std::vector<double> weights;
    return weights;
}

// The embedding is scaled to length 1 before the dot product, so its overall magnitude does not
// affect the score.
std::optional<double> probeScore(const std::vector<double>& embedding, const std::vector<double>& weights, double bias)
{
    if (embedding.size() != 768 || weights.size() != 768)
        return std::nullopt;
    double squares = 0;
    for (double value : embedding) {
        if (!std::isfinite(value))
            return std::nullopt;
        squares += value * value;
    }
    const double norm = std::sqrt(squares);
    // Stops an all-zero embedding from dividing by zero, and finite values whose squares overflow
    // to infinity.
    if (!(squares > 0) || !std::isfinite(norm))
        return std::nullopt;
    double sum = 0;
    for (size_t i = 0; i < embedding.size(); ++i)
        sum += embedding[i] / norm * weights[i];
    const double score = sum + bias;
    if (!std::isfinite(score))
        return std::nullopt;
    return score;
}

std::optional<double> probeScore(const std::vector<double>& embedding)
{
    return probeScore(embedding, probeWeights(), probeBias);
}

}  // namespace Combined
}  // namespace NegativeDetector
}  // namespace ovelmere::editing
