/*
 * Writes the result of a detection as one compact JSON string: scores, raw readings, labels and,
 * when given, the combined decision. The values arrive already computed and are only rounded here,
 * so the caller must pass a logit and scores that belong to the same candidate kind. Numbers go
 * through one rounding helper to keep the text short and uniform, while counts are written as they
 * are. A failure to serialise is caught and yields a minimal document instead of an exception.
 */
#include <cmath>

#include <nlohmann/json.hpp>

#include "EditingCore/NegativeDetection/NegativeDetector.h"

namespace ovelmere::editing::NegativeDetector {

namespace {

// A rounded value; whole numbers are written without a fraction ("1", not "1.0").
nlohmann::json number(double value, int decimals)
{
    // Works on the rounded value, so 2.0004 at three decimals becomes the integer 2 and a negative
    // zero becomes 0. The size limit keeps the cast within int64 range. A NaN or infinite result
    // fails one of the two tests, stays a double and is dumped by the library as null.
    const double rounded = NegativePixelRules::roundTo(value, decimals);
    if (rounded == std::trunc(rounded) && std::abs(rounded) < 9.0e15)
        return static_cast<int64_t>(rounded);
    return rounded;
}

// The keys are short names that differ from the field names, such as "castRG" for castRedGreen, so
// renaming a field must leave its key alone for readers of the document.
nlohmann::json scoreObject(const NegativeSignalScores& s)
{
    nlohmann::json o = nlohmann::json::object();
    const std::pair<const char*, double> entries[] = {{"orangeBorder", s.orangeBorder}, {"brightEndOrange", s.brightEndOrange},
        {"blackLift", s.blackLift}, {"highlightCeiling", s.highlightCeiling}, {"filmGate", s.filmGate},
        {"castRG", s.castRedGreen}, {"castGB", s.castGreenBlue}, {"greyscale", s.greyscale}, {"clsTop", s.classificationTop},
        {"clsTop5", s.classificationTopFive}, {"origTop5", s.originalTopFive}, {"abstract", s.abstractLabels},
        {"faces", s.faces}, {"foliage", s.foliageBalance}, {"sky", s.skyTop}, {"faceSkin", s.faceSkin},
        {"clearRebate", s.clearRebate}, {"rebateEvidence", s.rebateEvidence}, {"darkBorder", s.darkBorder},
        {"layout", s.tonalLayout}, {"scanner", s.scannerMetadata}, {"faceEye", s.faceEyePolarity},
        {"brightPlateau", s.brightPlateau}, {"darkTail", s.darkTail}, {"medianHigh", s.medianHigh},
        {"printBorder", s.printBorder}, {"borderWidth", s.borderBandWidth}, {"borderSides", s.borderPaperSides},
        {"borderSharp", s.borderEdgeSharpness}, {"borderTexture", s.borderTexture}};
    for (const auto& [key, value] : entries)
        o[key] = number(value, 3);
    // Written as null whatever the score holds: the key is present but carries no number.
    o["saliency"] = nullptr;
    return o;
}

// Guards the empty list, where calling front would be undefined behaviour; the document then
// carries an empty label.
std::string firstLabel(const NegativeVisionReading& reading)
{
    return reading.topLabels.empty() ? std::string() : reading.topLabels.front();
}

}  // namespace

std::string makeSignalsJSON(const NegativeSignalScores& scores, std::optional<NegativeKind> candidateKind,
    const NegativeVisionReading& original, const NegativeVisionReading& inverted, bool grey,
    const NegativeDetectionSignals& signals, std::string_view version, double logit, double confidence,
    double originalFoliage, double originalMagenta, double invertedFoliage, double invertedMagenta,
    const std::optional<CombinedDocument>& combined)
{
    // nlohmann's objects keep their keys sorted, which is the order the document is written in.
    nlohmann::json document = nlohmann::json::object();
    document["v"] = std::string(version);
    document["conf"] = number(confidence, 3);
    document["logit"] = number(logit, 3);
    // Without a candidate the "kind" key is left out, while "set" below is still written and names
    // the black-and-white weights, matching the table logit picks in that case.
    if (candidateKind)
        document["kind"] = std::string(rawValue(*candidateKind));
    document["set"] = std::string(rawValue(candidateKind == NegativeKind::color ? WeightSet::color : WeightSet::blackAndWhite));
    document["grey"] = grey;
    document["s"] = scoreObject(scores);
    // The library turns a braced list into an object when each element is a pair that starts with
    // a string; one entry of another shape would turn the whole block into an array.
    document["raw"] = {
        {"oTop", number(original.topConfidence, 3)},
        {"iTop", number(inverted.topConfidence, 3)},
        {"oTop5", number(original.topFiveConfidenceSum, 3)},
        {"iTop5", number(inverted.topFiveConfidenceSum, 3)},
        {"oAbs", number(original.abstractConfidence, 3)},
        {"iAbs", number(inverted.abstractConfidence, 3)},
        {"oFaces", original.faceCount},
        {"iFaces", inverted.faceCount},
        {"oFol", number(originalFoliage, 3)},
        {"iFol", number(invertedFoliage, 3)},
        {"oMag", number(originalMagenta, 3)},
        {"iMag", number(invertedMagenta, 3)},
        {"p1", number(signals.centralLuminanceP1, 3)},
        {"p99", number(signals.centralLuminanceP99, 3)},
        {"disp", number(signals.central.dispersion, 3)},
        {"dispHi", number(signals.central.highDispersion, 3)},
        {"logRG", number(signals.fullFrame.medianLogRedGreen, 3)},
        {"logBG", number(signals.fullFrame.medianLogBlueGreen, 3)},
        {"brightTiles", signals.borderTileCount},
        {"darkTiles", signals.darkBorderTileCount},
    };
    document["labels"] = {{"o", firstLabel(original)}, {"i", firstLabel(inverted)}};
    // The key is absent when there is no combined decision, so readers must test for it. Probe,
    // decision and threshold keep six decimals, which lets close comparisons between them survive
    // the rounding better than three would.
    if (combined) {
        document["combined"] = {
            {"featureV", std::string(featureVersion)},
            {"featureConf", number(combined->featureConf, 3)},
            {"probe", number(combined->probe, 6)},
            {"decision", number(combined->decision, 6)},
            {"threshold", number(combined->threshold, 6)},
        };
    }
    // The dump throws when a string is not valid UTF-8, which a label could cause. The fallback
    // then keeps just the version, joined in by hand without escaping, so the version must contain
    // no quotes or backslashes.
    try {
        return document.dump();
    } catch (const nlohmann::json::exception&) {
        return "{\"v\":\"" + std::string(version) + "\"}";
    }
}

}  // namespace ovelmere::editing::NegativeDetector
