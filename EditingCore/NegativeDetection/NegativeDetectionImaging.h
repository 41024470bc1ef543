#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "EditingCore/ConversionModels/Hashing.h"
#include "EditingCore/ConversionModels/JsonCoding.h"
#include "EditingCore/NegativeDetection/NegativePixelRules.h"
#include "platform/vision/VisionTypes.h"

namespace ovelmere::platform {
class FaceRectangleDetector;
class ImageClassifier;
}  // namespace ovelmere::platform

namespace ovelmere::editing {

// What image classification and face detection make of one image.
struct NegativeVisionReading {
    double topConfidence = 0;
    double topFiveConfidenceSum = 0;
    double abstractConfidence = 0;
    std::vector<std::string> topLabels{};
    int64_t faceCount = 0;
    double faceConfidenceSum = 0;
    std::vector<platform::VisionRect> faceBoxes{};  // normalised, origin lower-left
    double saliencyConfidence = 0;
    double saliencyConcentration = 0;

    // Keys are the field names, all required; a box is {x, y, width, height}.
    Json toJson() const;
    static NegativeVisionReading fromJson(const Json& value);
    void hashInto(Hasher& hasher) const;
    friend bool operator==(const NegativeVisionReading&, const NegativeVisionReading&) = default;
};

// Colour statistics of one 8-bit RGB buffer.
struct NegativeColorReading {
    double foliage = 0;
    double magenta = 0;
    double skyTop = 0;
    int64_t naturalSkinFaces = 0;
    int64_t invertedSkinFaces = 0;

    // Keys are the field names, all required.
    Json toJson() const;
    static NegativeColorReading fromJson(const Json& value);
    void hashInto(Hasher& hasher) const;
    friend bool operator==(const NegativeColorReading&, const NegativeColorReading&) = default;
};

// An owned 8-bit image, 4 bytes a pixel (red, green, blue, an ignored fourth byte), rows from the top.
struct NegativeRgbImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels{};

    platform::RgbImageView view() const { return {pixels.data(), width, height, static_cast<size_t>(width) * 4, 4}; }
};

// Reads an image into a Vision reading, or nothing when the reading cannot be made.
using NegativeVisionReader = std::function<std::optional<NegativeVisionReading>(const platform::RgbImageView&)>;

namespace NegativeDetectionImaging {

// --- Readings ---------------------------------------------------------------------------

// The twelve classification labels that count as abstract.
const std::vector<std::string>& abstractLabels();

// Builds a reading from classifications and faces as the platform reports them.
NegativeVisionReading visionReading(const std::vector<platform::ClassificationObservation>& classifications,
    const std::vector<platform::FaceObservation>& faces);
// Reads an image (scaled to at most 800 pixels on its long side) with the given face
// detector and classifier; nothing when face detection cannot run.
std::optional<NegativeVisionReading> visionReading(
    const platform::RgbImageView& image, platform::FaceRectangleDetector& faces, const platform::ImageClassifier& classifier);

// pixels: 3 bytes a pixel, rows from the top.
NegativeColorReading colorReading(
    const std::vector<uint8_t>& pixels, int64_t width, int64_t height, const std::vector<platform::VisionRect>& faceBoxes);
std::vector<platform::VisionRect> matchedFaceBoxes(
    const std::vector<platform::VisionRect>& first, const std::vector<platform::VisionRect>& second);

// --- Border and polarity ------------------------------------------------------------------

struct BorderSide {
    double widthFraction = 0;
    double sharpness = 1;
    double texture = 1;
};

struct PrintBorder {
    std::vector<BorderSide> sides{};  // top, bottom, left, right
    int64_t paperSides = 0;
    double minimumWidthFraction = 0;
    double minimumSharpness = 0;
    double maximumTexture = 1;
};

struct GreyPolarity {
    PrintBorder printBorder{};
    std::optional<double> faceEyeContrast{};
    double brightPeak = 0;
    double darkSpread = 0;
    double medianPosition = 0;
};

GreyPolarity greyPolarity(const NegativeSignalBitmap& bitmap, const std::vector<platform::VisionRect>& faceBoxes);
PrintBorder measurePrintBorder(const NegativeSignalBitmap& bitmap);
// (median, spread) of the line at `depth` from the edge of `side` (0 top, 1 bottom, 2 left, 3 right).
std::pair<double, double> borderLine(const NegativeSignalBitmap& bitmap, int64_t side, int64_t depth);
double bandLuminance(const NegativeSignalBitmap& bitmap, double from, double to);

// --- Inversion ---------------------------------------------------------------------------

struct InversionRange {
    double low = 0.0001;
    double high = 0.00012;
};

struct InversionRanges {
    InversionRange red{};
    InversionRange green{};
    InversionRange blue{};
    InversionRange luminance{};
};

struct InversionTables {
    std::array<uint8_t, 256> red{};
    std::array<uint8_t, 256> green{};
    std::array<uint8_t, 256> blue{};
    std::array<uint8_t, 4096> grey{};
    bool asGrey = false;
};

struct Renditions {
    int64_t width = 0;
    int64_t height = 0;
    std::vector<uint8_t> plain{};     // 3 bytes a pixel
    std::vector<uint8_t> inverted{};  // 3 bytes a pixel
};

InversionRanges inversionRanges(const NegativeSignalBitmap& bitmap);
InversionTables inversionTables(const InversionRanges& ranges, bool asGrey);
// The image drawn at most 800 pixels on its long side and inverted with the tables.
std::optional<NegativeRgbImage> invertedImage(const platform::RgbImageView& image, const InversionTables& tables);
Renditions renditions(const NegativeSignalBitmap& bitmap, const InversionTables& tables);

}  // namespace NegativeDetectionImaging
}  // namespace ovelmere::editing
