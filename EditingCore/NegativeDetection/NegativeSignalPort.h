#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "EditingCore/NegativeDetection/NegativeDetectionSignals.h"
#include "EditingCore/NegativeDetection/NegativePixelRules.h"
#include "platform/vision/VisionTypes.h"

namespace ovelmere::editing::NegativeSignalPort {

// One sampled pixel in linear light.
struct Pixel {
    int64_t x = 0;
    int64_t y = 0;
    double red = 0;
    double green = 0;
    double blue = 0;
    double luminance = 0;
    double logRedGreen = 0;
    double logBlueGreen = 0;
};

struct ChromaCenter {
    double logRedGreen = 0;
    double logBlueGreen = 0;
};

struct Measurement {
    NegativeDetectionSignals signals{};
    NegativeSignalBitmap analysis{};  // long side at most 256
    NegativeSignalBitmap border{};    // the bitmap the perimeter searches ran on
};

// Segment layout around a perimeter bitmap.
struct PerimeterGeometry {
    int64_t horizontalSegments = 24;
    int64_t verticalSegments = 12;
    int64_t perimeterCount = 72;
    int64_t edgeDepth = 2;
    std::vector<int64_t> multipliers{};
};

struct BorderTile {
    int64_t side = 0;  // 0 top, 1 bottom, 2 left, 3 right
    int64_t perimeterPosition = 0;
    int64_t perimeterCount = 0;
    double red = 0;
    double green = 0;
    double blue = 0;
    double luminance = 0;
    double logRedGreen = 0;
    double logBlueGreen = 0;
    double insideContrast = 0;
    int64_t transitionDepth = 0;
};

struct BorderSummary {
    double red = 0;
    double green = 0;
    double blue = 0;
    double channelRatio = 0;
    int64_t tileCount = 0;
    int64_t sideCount = 0;
    double minimumInsideContrast = 0;
};

// A rectangle of bitmap pixels: x0, y0 inclusive, x1, y1 exclusive.
struct Rect {
    int64_t x0 = 0;
    int64_t y0 = 0;
    int64_t x1 = 0;
    int64_t y1 = 0;
};

struct TonalEnds {
    double brightRed = 0;
    double brightGreen = 0;
    double brightBlue = 0;
    double darkRed = 0;
    double darkGreen = 0;
    double darkBlue = 0;
};

struct Rgb {
    double red = 0;
    double green = 0;
    double blue = 0;
};

struct Percentiles {
    double p1 = 0;
    double p50 = 0;
    double p99 = 0;
};

// The whole measurement; empty when the image cannot be drawn.
std::optional<Measurement> measure(const platform::RgbImageView& image);

// Draws the image into a 16-bit sRGB bitmap whose long side is at most maxDimension
// (never enlarged, never under 8 × 8).
std::optional<NegativeSignalBitmap> makeBitmap(const platform::RgbImageView& image, int64_t maxDimension);
// The same at 1024, kept only when some pixel has a colour code above 64.
std::optional<NegativeSignalBitmap> makeBorderBitmap(const platform::RgbImageView& image);

// Valid pixels of the region inside `margin`, in scan order.
std::vector<Pixel> samplePixels(const NegativeSignalBitmap& bitmap, double margin);
Pixel pixelAt(const NegativeSignalBitmap& bitmap, int64_t x, int64_t y);

NegativeDetectionSignals::ImageChroma imageChroma(const NegativeSignalBitmap& bitmap, double margin);
std::pair<double, double> coherentChroma(
    const std::vector<Pixel>& pixels, const std::vector<double>& distances, int64_t width, int64_t height);
TonalEnds tonalEnds(const NegativeSignalBitmap& bitmap, double margin);
Rgb robustColor(const std::vector<Pixel>& pixels);
Percentiles luminancePercentiles(const NegativeSignalBitmap& bitmap, double margin);

// Perimeter searches for a bright film border and a dark border.
PerimeterGeometry perimeterGeometry(int64_t width, int64_t height);
std::optional<double> medianLuminance(const NegativeSignalBitmap& bitmap, Rect rect);
std::optional<double> darkMedianLuminance(const NegativeSignalBitmap& bitmap, Rect rect);
std::optional<BorderTile> borderTile(const NegativeSignalBitmap& bitmap, Rect edgeStrip, int64_t side, double insideLuminance,
    double minimumLuminance, int64_t perimeterPosition, int64_t perimeterCount, int64_t transitionDepth);
std::optional<BorderTile> darkBorderTile(const NegativeSignalBitmap& bitmap, Rect edgeStrip, int64_t side,
    double insideLuminance, int64_t perimeterPosition, int64_t perimeterCount, int64_t transitionDepth);
double relativeSpread(std::vector<double> values, double median);
std::map<int64_t, std::vector<BorderTile>> tilesBySide(const std::vector<BorderTile>& tiles);
std::optional<BorderSummary> borderSummary(const std::vector<BorderTile>& tiles);
std::optional<BorderSummary> darkBorderSummary(const std::vector<BorderTile>& tiles);

// Tiles of the bright search (minimum tile luminance T) and of the dark search, in perimeter order.
std::vector<BorderTile> searchBrightBorder(const NegativeSignalBitmap& bitmap, double minimumLuminance);
std::vector<BorderTile> searchDarkBorder(const NegativeSignalBitmap& bitmap);

// Writes the border fields of the record from the two summaries.
void fillBorderFields(NegativeDetectionSignals& signals, const std::optional<BorderSummary>& bright,
    const std::optional<BorderSummary>& dark);

}  // namespace ovelmere::editing::NegativeSignalPort
