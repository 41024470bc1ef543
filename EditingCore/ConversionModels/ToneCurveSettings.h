#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "EditingCore/ConversionModels/Hashing.h"
#include "EditingCore/ConversionModels/JsonCoding.h"
#include "EditingCore/ConversionModels/RawValueEnum.h"

namespace ovelmere::editing {

// One point of a point curve: input tone x, output tone y (0...1 once normalised).
// JSON {"x", "y"}, both required.
struct ToneCurvePoint {
    double x = 0;
    double y = 0;

    Json toJson() const;
    static ToneCurvePoint fromJson(const Json& value);
    void hashInto(Hasher& hasher) const;
    friend bool operator==(const ToneCurvePoint&, const ToneCurvePoint&) = default;
};

enum class ToneCurveChannel { master, red, green, blue, luminance };
inline constexpr std::array<ToneCurveChannel, 5> kAllToneCurveChannels{
    ToneCurveChannel::master, ToneCurveChannel::red, ToneCurveChannel::green, ToneCurveChannel::blue,
    ToneCurveChannel::luminance};
std::string_view rawValue(ToneCurveChannel channel);
template <> std::optional<ToneCurveChannel> enumFromRawValue<ToneCurveChannel>(std::string_view raw);

// Stored as the integers 1 and 2.
enum class ToneCurveParametricModel : int64_t { fourRegion = 1, fiveRegion = 2 };

// One tone curve: a parametric region curve (four regions in records from before the
// five-region model, five otherwise) followed by point curves for master, red, green,
// blue and luminance. An empty point list is the identity. The default is the identity.
struct ToneCurveSettings {
    static constexpr int maximumPointCount = 16;
    static constexpr double minimumPointSpacing = 1.0 / 1023.0;
    static constexpr double minimumBoundaryGap = 0.05;

    ToneCurveParametricModel parametricModel = ToneCurveParametricModel::fiveRegion;
    double parametricShadows = 0;
    double parametricDarks = 0;
    double parametricMidtones = 0;
    double parametricLights = 0;
    double parametricHighlights = 0;
    double shadowBoundary = 0.2;
    double midpointBoundary = 0.4;
    double lightBoundary = 0.6;
    double highlightBoundary = 0.8;
    std::vector<ToneCurvePoint> masterPoints{};
    std::vector<ToneCurvePoint> redPoints{};
    std::vector<ToneCurvePoint> greenPoints{};
    std::vector<ToneCurvePoint> bluePoints{};
    std::vector<ToneCurvePoint> luminancePoints{};

    ToneCurveSettings() = default;
    // Stores all fifteen fields, then normalises in place; the editor builds edited curves so.
    ToneCurveSettings(ToneCurveParametricModel model, double shadows, double darks, double midtones, double lights,
                      double highlights, double shadowBoundary, double midpointBoundary, double lightBoundary,
                      double highlightBoundary, std::vector<ToneCurvePoint> master, std::vector<ToneCurvePoint> red,
                      std::vector<ToneCurvePoint> green, std::vector<ToneCurvePoint> blue,
                      std::vector<ToneCurvePoint> luminance);

    // A copy with sanitised boundaries and every point list normalised; amounts unchanged.
    ToneCurveSettings normalized() const;
    void normalize();
    void normalizeBoundaries();

    const std::vector<ToneCurvePoint>& pointList(ToneCurveChannel channel) const;
    std::vector<ToneCurvePoint>& pointList(ToneCurveChannel channel);
    // The channel's list normalised, or [(0, 0), (1, 1)] when it is empty.
    std::vector<ToneCurvePoint> points(ToneCurveChannel channel) const;
    static std::vector<ToneCurvePoint> effectivePoints(const std::vector<ToneCurvePoint>& points);

    void setPoints(const std::vector<ToneCurvePoint>& points, ToneCurveChannel channel);
    void clearPoints(ToneCurveChannel channel);
    void reset();
    // The index of the inserted point in the stored list, or nothing when refused.
    std::optional<size_t> insertPoint(double x, double y, ToneCurveChannel channel);
    bool movePoint(size_t index, ToneCurveChannel channel, double x, double y);
    // Only interior points can be removed.
    bool removePoint(size_t index, ToneCurveChannel channel);
    // Boundary index 0 shadow, 1 midpoint, 2 light (five-region) or highlight (four-region),
    // 3 highlight (five-region); keeps order and the minimum gap.
    void setBoundary(int index, double value);
    // Replaces a four-region curve by the closest five-region curve.
    void convertToFiveRegion();

    // All five amounts exactly 0 and the master, red, green, blue lists identities.
    bool isRGBIdentity() const;
    bool isLuminanceIdentity() const;
    bool isIdentity() const { return isRGBIdentity() && isLuminanceIdentity(); }

    // Writes the normalised copy, all fifteen keys, parametricModel first.
    Json toJson() const;
    // Tolerant: missing keys take their defaults (a missing model means fourRegion, whose
    // boundaries default to 0.25 / 0.5 / 0.6 / 0.75); the result is normalised.
    static ToneCurveSettings fromJson(const Json& value);

    void hashInto(Hasher& hasher) const;
    friend bool operator==(const ToneCurveSettings&, const ToneCurveSettings&) = default;
};

}  // namespace ovelmere::editing
