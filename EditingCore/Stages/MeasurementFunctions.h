#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "EditingCore/ConversionModels/WhiteBalance.h"
#include "EditingCore/Image/FloatImage.h"
#include "EditingCore/Stages/EngineErrors.h"

namespace ovelmere::editing {

struct Lab {
    double lightness = 0;
    double a = 0;
    double b = 0;
};

// Median of the values: the middle one for an odd count, the mean of the two middle ones for an
// even count; NaN for an empty list.
double median(std::vector<double> values);
// The element at index count / 2 of the values sorted ascending (the upper median for even
// counts). The list must not be empty.
double upperMedian(std::vector<double> values);
// The element at index floor(fraction x (count - 1)) of an ascending list, clamped into the list.
// The list must not be empty.
double percentile(const std::vector<double>& sortedValues, double fraction);

// CIE 1976 L*a*b* (D65 white, BT.709 primaries) of a linear RGB colour; components <= 0 count
// as 0, NaN stays NaN.
Lab labFromLinearRGB(double red, double green, double blue);

struct AutomaticEvidence {
    std::optional<WhiteBalancePatchMeasurement> measurement{};
    std::optional<WhiteBalanceError> error{};  // set exactly when measurement is empty
};

// Pools three or more patch measurements into one automatic white-balance measurement, or
// rejects them (noReliableAutomaticEvidence, nonFinite, tooDark, tooSaturated).
AutomaticEvidence aggregateAutomaticWhiteBalanceEvidence(const std::vector<WhiteBalancePatchMeasurement>& patches);

// A standalone copy of a rendered image that owns its pixels; renderFailed when there is no
// image or it has no pixels.
EngineResult<std::shared_ptr<const FloatImage>> redrawAsBitmap(const std::shared_ptr<const FloatImage>& image);

}  // namespace ovelmere::editing
