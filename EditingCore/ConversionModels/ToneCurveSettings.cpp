/*
 * Holds the settings of a tone curve, edits them, and converts them to and from JSON. Curve
 * arithmetic and the clean-up of point lists are left to ToneCurveEvaluator, which in turn calls
 * back for the boundary rules. An empty point list means identity; edits work on a copy in which
 * the two end points are written out, then store the result. The fields are also written directly
 * from outside, so encoding, conversion and evaluation normalise again instead of relying on
 * earlier calls. Amounts are stored unlimited and are clamped only when the curve is evaluated.
 */
#include "EditingCore/ConversionModels/ToneCurveSettings.h"

#include <algorithm>
#include <cmath>

#include "EditingCore/ConversionModels/ToneCurveEvaluator.h"

namespace ovelmere::editing {

namespace {

constexpr double kSpacing = ToneCurveSettings::minimumPointSpacing;
constexpr double kGap = ToneCurveSettings::minimumBoundaryGap;

// A non-finite boundary takes its default, then the lower and the upper limit apply.
double sanitized(double value, double fallback, double lower, double upper)
{
    if (!std::isfinite(value))
        value = fallback;
    value = std::max(value, lower);
    return std::min(value, upper);
}

// An empty list counts as identity, and so does one whose points lie on the diagonal. Normalising
// first adds missing ends, so a lone {0.5, 0.5} passes as well.
bool isIdentityList(const std::vector<ToneCurvePoint>& points)
{
    for (const ToneCurvePoint& point : ToneCurveEvaluator::normalizedPoints(points))
        if (!(std::abs(point.x - point.y) < 1e-12))
            return false;
    return true;
}

// Adapts fromJson to the callback form that arrayOr takes; the second argument is ignored.
ToneCurvePoint readPoint(const Json& value, std::string_view)
{
    return ToneCurvePoint::fromJson(value);
}

// Must follow the order of kAllToneCurveChannels: toJson and fromJson pair the two by index, and a
// mismatch would swap channels in stored data.
constexpr const char* kChannelKeys[] = {"masterPoints", "redPoints", "greenPoints", "bluePoints", "luminancePoints"};

}  // namespace

Json ToneCurvePoint::toJson() const
{
    Json object = Json::object();
    object["x"] = json::writeDouble(x, "ToneCurvePoint.x");
    object["y"] = json::writeDouble(y, "ToneCurvePoint.y");
    return object;
}

ToneCurvePoint ToneCurvePoint::fromJson(const Json& value)
{
    const json::ObjectReader reader(value, "ToneCurvePoint");
    return {reader.requiredDouble("x"), reader.requiredDouble("y")};
}

void ToneCurvePoint::hashInto(Hasher& hasher) const
{
    hasher.combine(x);
    hasher.combine(y);
}

// enumFromRawValue searches through these same strings, so a new channel needs its name only here,
// plus a case in pointList.
std::string_view rawValue(ToneCurveChannel channel)
{
    switch (channel) {
    case ToneCurveChannel::master: return "master";
    case ToneCurveChannel::red: return "red";
    case ToneCurveChannel::green: return "green";
    case ToneCurveChannel::blue: return "blue";
    case ToneCurveChannel::luminance: return "luminance";
    }
    return {};
}

template <>
std::optional<ToneCurveChannel> enumFromRawValue<ToneCurveChannel>(std::string_view raw)
{
    for (ToneCurveChannel channel : kAllToneCurveChannels)
        if (rawValue(channel) == raw)
            return channel;
    return std::nullopt;
}

ToneCurveSettings::ToneCurveSettings(ToneCurveParametricModel model, double shadows, double darks, double midtones,
                                     double lights, double highlights, double shadowBoundary, double midpointBoundary,
                                     double lightBoundary, double highlightBoundary, std::vector<ToneCurvePoint> master,
                                     std::vector<ToneCurvePoint> red, std::vector<ToneCurvePoint> green,
                                     std::vector<ToneCurvePoint> blue, std::vector<ToneCurvePoint> luminance)
    : parametricModel(model),
      parametricShadows(shadows),
      parametricDarks(darks),
      parametricMidtones(midtones),
      parametricLights(lights),
      parametricHighlights(highlights),
      shadowBoundary(shadowBoundary),
      midpointBoundary(midpointBoundary),
      lightBoundary(lightBoundary),
      highlightBoundary(highlightBoundary),
      masterPoints(std::move(master)),
      redPoints(std::move(red)),
      greenPoints(std::move(green)),
      bluePoints(std::move(blue)),
      luminancePoints(std::move(luminance))
{
    // Amounts are kept as passed, even beyond -100...100; only boundaries and point lists are
    // brought into form.
    normalize();
}

ToneCurveSettings ToneCurveSettings::normalized() const
{
    ToneCurveSettings copy = *this;
    copy.normalize();
    return copy;
}

// parametricModel must be set before this runs, since it decides the boundary defaults and limits.
void ToneCurveSettings::normalize()
{
    normalizeBoundaries();
    for (ToneCurveChannel channel : kAllToneCurveChannels)
        pointList(channel) = ToneCurveEvaluator::normalizedPoints(pointList(channel));
}

void ToneCurveSettings::normalizeBoundaries()
{
    // Works from dark to bright, because each lower limit builds on the boundary just settled.
    // With shadow at 0.5 and midpoint at 0.3, shadow stays and midpoint is raised to 0.5 + kGap.
    // The staggered upper limits leave room for the boundaries that follow.
    if (parametricModel == ToneCurveParametricModel::fiveRegion) {
        shadowBoundary = sanitized(shadowBoundary, 0.2, 0, 0.85);
        midpointBoundary = sanitized(midpointBoundary, 0.4, shadowBoundary + kGap, 0.9);
        lightBoundary = sanitized(lightBoundary, 0.6, midpointBoundary + kGap, 0.95);
        highlightBoundary = sanitized(highlightBoundary, 0.8, lightBoundary + kGap, 1);
    } else {
        shadowBoundary = sanitized(shadowBoundary, 0.25, 0, 0.9);
        midpointBoundary = sanitized(midpointBoundary, 0.5, shadowBoundary + kGap, 0.95);
        highlightBoundary = sanitized(highlightBoundary, 0.75, midpointBoundary + kGap, 1);
        // The four-region curve does not use this boundary, so it is only kept finite and within
        // 0...1, with no gap to the others.
        lightBoundary = sanitized(lightBoundary, 0.6, 0, 1);
    }
}

const std::vector<ToneCurvePoint>& ToneCurveSettings::pointList(ToneCurveChannel channel) const
{
    switch (channel) {
    case ToneCurveChannel::master: return masterPoints;
    case ToneCurveChannel::red: return redPoints;
    case ToneCurveChannel::green: return greenPoints;
    case ToneCurveChannel::blue: return bluePoints;
    case ToneCurveChannel::luminance: return luminancePoints;
    }
    return masterPoints;
}

std::vector<ToneCurvePoint>& ToneCurveSettings::pointList(ToneCurveChannel channel)
{
    // Casting away const is valid because this object is itself not const here; it keeps the
    // channel switch in one place.
    return const_cast<std::vector<ToneCurvePoint>&>(std::as_const(*this).pointList(channel));
}

std::vector<ToneCurvePoint> ToneCurveSettings::points(ToneCurveChannel channel) const
{
    return effectivePoints(pointList(channel));
}

// Writes the implied identity out as two real points, so that editing code has ends to work with.
// The stored list stays empty until an edit is saved.
std::vector<ToneCurvePoint> ToneCurveSettings::effectivePoints(const std::vector<ToneCurvePoint>& points)
{
    if (points.empty())
        return {{0, 0}, {1, 1}};
    return ToneCurveEvaluator::normalizedPoints(points);
}

// Storing an empty list has the same result as clearPoints.
void ToneCurveSettings::setPoints(const std::vector<ToneCurvePoint>& points, ToneCurveChannel channel)
{
    pointList(channel) = ToneCurveEvaluator::normalizedPoints(points);
}

void ToneCurveSettings::clearPoints(ToneCurveChannel channel)
{
    pointList(channel).clear();
}

void ToneCurveSettings::reset()
{
    *this = ToneCurveSettings{};
}

// Returns the new point's index in the stored list. Inserting {0.5, 0.7} into an empty list stores
// {0, 0}, {0.5, 0.7}, {1, 1} and returns 1. The checks before setPoints reject a point without
// changing anything.
std::optional<size_t> ToneCurveSettings::insertPoint(double x, double y, ToneCurveChannel channel)
{
    if (!std::isfinite(x) || !std::isfinite(y))
        return std::nullopt;
    std::vector<ToneCurvePoint> working = points(channel);
    if (working.size() >= static_cast<size_t>(maximumPointCount))
        return std::nullopt;
    // A point this close to an end would be snapped onto it by normalisation and compete with the
    // end point.
    if (!(x > kSpacing && x < 1 - kSpacing))
        return std::nullopt;
    // Without this check normalisation would thin the pair by itself, and a new point just left of
    // an existing one would push the existing one out.
    for (const ToneCurvePoint& existing : working)
        if (std::abs(existing.x - x) < kSpacing)
            return std::nullopt;
    working.push_back({x, std::clamp(y, 0.0, 1.0)});
    setPoints(working, channel);
    const std::vector<ToneCurvePoint>& stored = pointList(channel);
    // Sorting has moved the point from the back of the list, so it is looked up by x; half a
    // spacing is narrow enough to rule out its neighbours.
    for (size_t i = 0; i < stored.size(); ++i)
        if (std::abs(stored[i].x - x) <= 0.5 * kSpacing)
            return i;
    return std::nullopt;
}

// Index refers to the list that points returns, so the ends of an empty list can be moved too. The
// first and last point keep their x and move only vertically.
bool ToneCurveSettings::movePoint(size_t index, ToneCurveChannel channel, double x, double y)
{
    if (!std::isfinite(x) || !std::isfinite(y))
        return false;
    std::vector<ToneCurvePoint> working = points(channel);
    if (index >= working.size())
        return false;
    y = std::clamp(y, 0.0, 1.0);
    if (index == 0) {
        working[index] = {0, y};
    } else if (index == working.size() - 1) {
        working[index] = {1, y};
    } else {
        const double lower = working[index - 1].x + kSpacing;
        const double upper = working[index + 1].x - kSpacing;
        // Holding x one spacing away from both neighbours preserves the order, so index still
        // names the same point afterwards. The nested min and max also cope with lower ending up
        // above upper by a rounding error, a case in which std::clamp is undefined.
        working[index] = {std::min(std::max(x, lower), upper), y};
    }
    setPoints(working, channel);
    return true;
}

bool ToneCurveSettings::removePoint(size_t index, ToneCurveChannel channel)
{
    std::vector<ToneCurvePoint> working = points(channel);
    // The end points cannot be removed. Adding 1 to index, rather than subtracting from the size,
    // avoids unsigned underflow.
    if (index == 0 || index + 1 >= working.size())
        return false;
    working.erase(working.begin() + static_cast<std::ptrdiff_t>(index));
    // Stored without normalising, as taking a point out of a sorted and spaced list leaves it
    // sorted and spaced. Removing the last inner point leaves the two ends, not an empty list.
    pointList(channel) = std::move(working);
    return true;
}

// Index counts the boundaries of the current model from dark to bright, so 2 means light with five
// regions but highlight with four. The moved boundary stops one gap short of its neighbours, which
// stay where they are.
void ToneCurveSettings::setBoundary(int index, double value)
{
    if (!std::isfinite(value))
        return;
    // The limits below read the neighbouring boundaries, so these must be finite and in order
    // first.
    normalizeBoundaries();
    if (parametricModel == ToneCurveParametricModel::fiveRegion) {
        switch (index) {
        case 0: shadowBoundary = std::min(std::max(value, 0.0), midpointBoundary - kGap); break;
        case 1: midpointBoundary = std::min(std::max(value, shadowBoundary + kGap), lightBoundary - kGap); break;
        case 2: lightBoundary = std::min(std::max(value, midpointBoundary + kGap), highlightBoundary - kGap); break;
        case 3: highlightBoundary = std::min(std::max(value, lightBoundary + kGap), 1.0); break;
        default: break;
        }
        return;
    }
    switch (index) {
    case 0: shadowBoundary = std::min(std::max(value, 0.0), midpointBoundary - kGap); break;
    case 1: midpointBoundary = std::min(std::max(value, shadowBoundary + kGap), highlightBoundary - kGap); break;
    case 2: highlightBoundary = std::min(std::max(value, midpointBoundary + kGap), 1.0); break;
    default: break;
    }
}

// Tries several boundary layouts, fits the amounts for each and keeps the one with the smallest
// maximum error. Settings that already have five regions are left alone.
void ToneCurveSettings::convertToFiveRegion()
{
    if (parametricModel == ToneCurveParametricModel::fiveRegion)
        return;
    const ToneCurveSettings n = normalized();
    const double s = n.shadowBoundary;
    const double m = n.midpointBoundary;
    const double h = n.highlightBoundary;
    // Widths of the two middle regions, taken as at least 0.1 so that the derived boundaries
    // spread out even when the source regions are narrow.
    const double lower = std::max(m - s, 0.1);
    const double upper = std::max(h - m, 0.1);
    // For boundaries 0.25, 0.5 and 0.75 the first layout is about 0.25, 0.417, 0.583, 0.75.
    // Entries may be out of order or above 1, such as 1.04 * h for h = 1, because fiveRegionFit
    // normalises them.
    const std::vector<std::vector<double>> candidates{
        {s, m - lower / 3, m + upper / 3, h},
        {s, m, m + upper / 2, h},
        {s, s + lower / 2, m, h},
        {0.96 * s, m, h - 0.12 * upper, h + 0.36 * (1 - h)},
        {0.64 * s, s + 0.12 * lower, m, 1.04 * h},
        {s, m, h, h + 0.5 * (1 - h)},
        {0.5 * s, s, m, h},
        {0.2, 0.4, 0.6, 0.8},
    };
    // With all four amounts at 0 the curve is the identity, which any layout reproduces with zero
    // amounts, so one fit is enough.
    const bool flat = n.parametricShadows == 0 && n.parametricDarks == 0 && n.parametricLights == 0
        && n.parametricHighlights == 0;
    const size_t tried = flat ? 1 : candidates.size();
    std::pair<ToneCurveSettings, double> best = ToneCurveEvaluator::fiveRegionFit(n, candidates[0]);
    for (size_t i = 1; i < tried; ++i) {
        std::pair<ToneCurveSettings, double> fit = ToneCurveEvaluator::fiveRegionFit(n, candidates[i]);
        // Strictly smaller, so on a tie the earlier layout wins.
        if (fit.second < best.second)
            best = std::move(fit);
    }
    ToneCurveSettings result = best.first;
    result.masterPoints = n.masterPoints;
    result.redPoints = n.redPoints;
    result.greenPoints = n.greenPoints;
    result.bluePoints = n.bluePoints;
    result.luminancePoints = n.luminancePoints;
    *this = std::move(result);
}

bool ToneCurveSettings::isRGBIdentity() const
{
    // Tests the raw amounts whatever the model, so a non-zero parametricMidtones counts even with
    // four regions, where it does not alter the curve.
    if (parametricShadows != 0 || parametricDarks != 0 || parametricMidtones != 0 || parametricLights != 0
        || parametricHighlights != 0)
        return false;
    return isIdentityList(masterPoints) && isIdentityList(redPoints) && isIdentityList(greenPoints)
        && isIdentityList(bluePoints);
}

// Kept apart from isRGBIdentity, since the luminance list does not enter the RGB table.
bool ToneCurveSettings::isLuminanceIdentity() const
{
    return isIdentityList(luminancePoints);
}

Json ToneCurveSettings::toJson() const
{
    // Encodes a normalised copy, so the object itself stays unchanged. Midtones and lightBoundary
    // are written for both models.
    const ToneCurveSettings n = normalized();
    Json object = Json::object();
    object["parametricModel"] = static_cast<int64_t>(n.parametricModel);
    object["parametricShadows"] = json::writeDouble(n.parametricShadows, "ToneCurveSettings.parametricShadows");
    object["parametricDarks"] = json::writeDouble(n.parametricDarks, "ToneCurveSettings.parametricDarks");
    object["parametricMidtones"] = json::writeDouble(n.parametricMidtones, "ToneCurveSettings.parametricMidtones");
    object["parametricLights"] = json::writeDouble(n.parametricLights, "ToneCurveSettings.parametricLights");
    object["parametricHighlights"] =
        json::writeDouble(n.parametricHighlights, "ToneCurveSettings.parametricHighlights");
    object["shadowBoundary"] = json::writeDouble(n.shadowBoundary, "ToneCurveSettings.shadowBoundary");
    object["midpointBoundary"] = json::writeDouble(n.midpointBoundary, "ToneCurveSettings.midpointBoundary");
    object["lightBoundary"] = json::writeDouble(n.lightBoundary, "ToneCurveSettings.lightBoundary");
    object["highlightBoundary"] = json::writeDouble(n.highlightBoundary, "ToneCurveSettings.highlightBoundary");
    for (size_t i = 0; i < kAllToneCurveChannels.size(); ++i)
        object[kChannelKeys[i]] = json::writeRecordList(n.pointList(kAllToneCurveChannels[i]));
    return object;
}

ToneCurveSettings ToneCurveSettings::fromJson(const Json& value)
{
    const json::ObjectReader reader(value, "ToneCurveSettings");
    ToneCurveSettings s;
    // Data without a model key is read as four-region, whatever a default-constructed object uses.
    s.parametricModel = ToneCurveParametricModel::fourRegion;
    if (const Json* model = reader.find("parametricModel")) {
        const int64_t raw = json::readInt(*model, reader.path("parametricModel"));
        // Checked before the cast, which would otherwise produce an enum value that no branch
        // expects.
        if (raw != 1 && raw != 2)
            throw JsonDecodingError(JsonDecodingError::Kind::dataCorrupted,
                                    "Cannot initialize ToneCurveParametricModel from invalid value "
                                        + std::to_string(raw) + ".");
        s.parametricModel = static_cast<ToneCurveParametricModel>(raw);
    }
    s.parametricShadows = reader.doubleOr("parametricShadows", 0);
    s.parametricDarks = reader.doubleOr("parametricDarks", 0);
    s.parametricMidtones = reader.doubleOr("parametricMidtones", 0);
    s.parametricLights = reader.doubleOr("parametricLights", 0);
    s.parametricHighlights = reader.doubleOr("parametricHighlights", 0);
    // The model has to be known by now, because missing boundaries take that model's defaults, the
    // same ones normalizeBoundaries falls back to.
    const bool five = s.parametricModel == ToneCurveParametricModel::fiveRegion;
    s.shadowBoundary = reader.doubleOr("shadowBoundary", five ? 0.2 : 0.25);
    s.midpointBoundary = reader.doubleOr("midpointBoundary", five ? 0.4 : 0.5);
    s.lightBoundary = reader.doubleOr("lightBoundary", 0.6);
    s.highlightBoundary = reader.doubleOr("highlightBoundary", five ? 0.8 : 0.75);
    for (size_t i = 0; i < kAllToneCurveChannels.size(); ++i)
        s.pointList(kAllToneCurveChannels[i]) = reader.arrayOr<ToneCurvePoint>(kChannelKeys[i], readPoint);
    // Runs last, once the model, boundaries and lists are all in place.
    s.normalize();
    return s;
}

// Feeds the fields in as they stand, without normalising. An empty list and a written-out identity
// therefore contribute different input, although they describe the same curve.
void ToneCurveSettings::hashInto(Hasher& hasher) const
{
    hasher.combine(static_cast<int64_t>(parametricModel));
    hasher.combine(parametricShadows);
    hasher.combine(parametricDarks);
    hasher.combine(parametricMidtones);
    hasher.combine(parametricLights);
    hasher.combine(parametricHighlights);
    hasher.combine(shadowBoundary);
    hasher.combine(midpointBoundary);
    hasher.combine(lightBoundary);
    hasher.combine(highlightBoundary);
    hasher.combine(masterPoints);
    hasher.combine(redPoints);
    hasher.combine(greenPoints);
    hasher.combine(bluePoints);
    hasher.combine(luminancePoints);
}

}  // namespace ovelmere::editing
