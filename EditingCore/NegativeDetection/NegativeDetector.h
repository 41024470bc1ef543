#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "EditingCore/ConversionModels/Hashing.h"
#include "EditingCore/ConversionModels/JsonCoding.h"
#include "EditingCore/ConversionModels/RawValueEnum.h"
#include "EditingCore/NegativeDetection/NegativeDetectionImaging.h"
#include "EditingCore/NegativeDetection/NegativeDetectionSignals.h"

namespace ovelmere::editing {

enum class NegativeKind { color, blackAndWhite };
std::string_view rawValue(NegativeKind kind);  // "color", "black and white"
template <>
std::optional<NegativeKind> enumFromRawValue<NegativeKind>(std::string_view raw);
// The raw value as a JSON string.
Json toJson(NegativeKind kind);
NegativeKind negativeKindFromJson(const Json& value);

struct NegativeDetectionMetadata {
    std::optional<std::string> cameraMake{};
    std::optional<std::string> cameraModel{};

    // An absent field is left out and may be missing.
    Json toJson() const;
    static NegativeDetectionMetadata fromJson(const Json& value);
    void hashInto(Hasher& hasher) const;
    friend bool operator==(const NegativeDetectionMetadata&, const NegativeDetectionMetadata&) = default;
};

// The detection cannot judge the image. what() is the case name.
class NegativeDetectionError : public std::runtime_error {
public:
    enum class Case { unreadableImage, visionFailed };
    explicit NegativeDetectionError(Case c);
    Case kind() const { return m_case; }

private:
    Case m_case;
};

// The 31 scores the logit weighs, in their stored order.
struct NegativeSignalScores {
    double orangeBorder = 0;
    double brightEndOrange = 0;
    double blackLift = 0;
    double highlightCeiling = 0;
    double filmGate = 0;
    double castRedGreen = 0;
    double castGreenBlue = 0;
    double greyscale = 0;
    double classificationTop = 0;
    double classificationTopFive = 0;
    double originalTopFive = 0;
    double abstractLabels = 0;
    double faces = 0;
    double saliency = 0;
    double foliageBalance = 0;
    double skyTop = 0;
    double faceSkin = 0;
    double clearRebate = 0;
    double rebateEvidence = 0;
    double darkBorder = 0;
    double tonalLayout = 0;
    double scannerMetadata = 0;
    double faceEyePolarity = 0;
    double brightPlateau = 0;
    double darkTail = 0;
    double medianHigh = 0;
    double printBorder = 0;
    double borderBandWidth = 0;
    double borderPaperSides = 0;
    double borderEdgeSharpness = 0;
    double borderTexture = 0;

    // Keys are the field names, all required.
    Json toJson() const;
    static NegativeSignalScores fromJson(const Json& value);
    void hashInto(Hasher& hasher) const;
    friend bool operator==(const NegativeSignalScores&, const NegativeSignalScores&) = default;
};

struct NegativeVerdict {
    std::string detectorVersion{};
    double confidence = 0;
    double logit = 0;
    std::optional<NegativeKind> kind{};
    std::vector<std::string> keywords{};
    NegativeSignalScores scores{};
    NegativeDetectionSignals signals{};
    NegativeVisionReading original{};
    NegativeVisionReading inverted{};
    NegativeColorReading originalColor{};
    NegativeColorReading invertedColor{};
    bool invertedAsGrey = false;
    std::string signalsJSON{};
    bool degenerate = false;
    std::optional<NegativeKind> candidateKind{};

    // Keys are the field names, every one required except `kind` and `candidateKind`, which
    // are left out when absent.
    Json toJson() const;
    static NegativeVerdict fromJson(const Json& value);
    void hashInto(Hasher& hasher) const;
    friend bool operator==(const NegativeVerdict&, const NegativeVerdict&) = default;
};

namespace NegativeDetector {

inline constexpr std::string_view currentVersion = "film-negative-v4";
inline constexpr std::string_view featureVersion = "film-negative-v2";

inline constexpr std::string_view keywordFilmNegative = "film negative";
inline constexpr std::string_view keywordNegative = "negative";
inline constexpr std::string_view keywordColorNegative = "color negative";
inline constexpr std::string_view keywordBlackAndWhiteNegative = "black and white negative";

enum class WeightSet { color, blackAndWhite };
std::string_view rawValue(WeightSet set);  // "color", "black and white"

// The 34 weights of one table, bias first, in term order.
using WeightTable = std::array<double, 34>;
namespace Weights {
const WeightTable& color();
const WeightTable& blackAndWhite();
}  // namespace Weights

// Everything the scores are computed from.
struct ScoreInputs {
    const NegativeDetectionSignals& signals;
    const NegativeVisionReading& original;
    const NegativeVisionReading& inverted;
    const NegativeColorReading& originalColor;
    const NegativeColorReading& invertedColor;
    const NegativeDetectionImaging::GreyPolarity& polarity;
    const NegativeDetectionImaging::PrintBorder& printBorder;
    const NegativeSignalBitmap& analysis;
    bool invertedAsGrey = false;
    const NegativeDetectionMetadata& metadata;
};

NegativeSignalScores scores(const ScoreInputs& inputs);
double logit(const NegativeSignalScores& scores, std::optional<NegativeKind> candidateKind);
bool scannerMetadataMatches(const NegativeDetectionMetadata& metadata);
double featureThreshold(std::optional<NegativeKind> kind);

std::vector<std::string> keywords(std::optional<NegativeKind> kind);
bool shouldInvertAsGrey(const NegativeDetectionSignals& signals);
std::optional<NegativeKind> candidateKind(const NegativeDetectionSignals& signals);

// The reader the engine uses by default: faces from the shipped face model beside the
// program, and the platform's classifier.
NegativeVisionReader defaultVisionReader();

// Feature detection. Throws NegativeDetectionError. `labelsRequired`: a reading without
// classification labels fails the detection; leave it false only for a reader whose
// platform serves no classifier, whose readings then never carry labels.
NegativeVerdict detect(const platform::RgbImageView& image, const NegativeDetectionMetadata& metadata,
    const NegativeVisionReader& visionReader, bool labelsRequired = true);
// With the default reader; labels are required only where a classifier is available.
NegativeVerdict detect(const platform::RgbImageView& image, const NegativeDetectionMetadata& metadata);

NegativeVerdict combine(const NegativeVerdict& featureVerdict, double probeScore);
NegativeVerdict degenerateVerdict(const NegativeDetectionSignals& signals);

// The combined part of a signals document.
struct CombinedDocument {
    double featureConf = 0;
    double probe = 0;
    double decision = 0;
    double threshold = 0;
};

// The signals document: sorted keys, no whitespace, numbers rounded as stored.
std::string makeSignalsJSON(const NegativeSignalScores& scores, std::optional<NegativeKind> candidateKind,
    const NegativeVisionReading& original, const NegativeVisionReading& inverted, bool grey,
    const NegativeDetectionSignals& signals, std::string_view version, double logit, double confidence,
    double originalFoliage, double originalMagenta, double invertedFoliage, double invertedMagenta,
    const std::optional<CombinedDocument>& combined);

namespace Combined {

inline constexpr std::string_view classifierModel = "siglip2-base-patch16-256";
inline constexpr std::string_view classifierModelVersion = "1.0-onnx-fp32";
inline constexpr std::string_view preprocessingVersion = "squash256_bilinear_v1";
inline constexpr double probeBias = -6.449417942031308;
// The probe's mean score over the photos the combination was fitted on: a score that adds no
// evidence either way.
inline constexpr double probeMean = 3.751250509434211;

// The trained probe weights, 768 values in dimension order. Only a few of them are known
// here, so this is empty and the probe cannot score (see probeScore).
const std::vector<double>& probeWeights();

double decisionValue(double featureLogit, double probeScore);
double threshold(std::optional<NegativeKind> candidateKind);
bool isNegative(std::optional<NegativeKind> candidateKind, double decision);
double confidence(std::optional<NegativeKind> candidateKind, double decision);
double minimumConfidence(std::optional<NegativeKind> kind);

// The probe score of one 768-value embedding with the given weights; nothing for a wrong
// length, a value that is not finite, an all-zero embedding or weights that do not fit.
std::optional<double> probeScore(const std::vector<double>& embedding, const std::vector<double>& weights, double bias);
std::optional<double> probeScore(const std::vector<double>& embedding);

}  // namespace Combined
}  // namespace NegativeDetector
}  // namespace ovelmere::editing

template <>
struct std::hash<ovelmere::editing::NegativeDetectionMetadata> {
    size_t operator()(const ovelmere::editing::NegativeDetectionMetadata& value) const noexcept
    {
        return ovelmere::editing::hashOf(value);
    }
};

template <>
struct std::hash<ovelmere::editing::NegativeSignalScores> {
    size_t operator()(const ovelmere::editing::NegativeSignalScores& value) const noexcept
    {
        return ovelmere::editing::hashOf(value);
    }
};

template <>
struct std::hash<ovelmere::editing::NegativeVerdict> {
    size_t operator()(const ovelmere::editing::NegativeVerdict& value) const noexcept
    {
        return ovelmere::editing::hashOf(value);
    }
};
