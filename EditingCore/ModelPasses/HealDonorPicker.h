#pragma once

#include <optional>

#include "EditingCore/ConversionModels/Geometry.h"
#include "EditingCore/Image/FloatImage.h"

namespace ovelmere::editing {

// Chooses where a clone heal of one spot copies from: the ring just outside the spot is compared
// with the same ring around candidates at four distances in twenty directions. Pure; no errors
// (every impossibility gives the empty Choice).
namespace HealDonorPicker {

struct Choice {
    // Donor centre minus spot centre, both as fractions of the image width (dy downward).
    double dx = 0;
    double dy = 0;
    // Spot-ring level over donor-ring level per channel in linear light, clamped to 0.6..1.7.
    double gainR = 1;
    double gainG = 1;
    double gainB = 1;
    // Ring statistics over the inner rings, in encoded units 0..1.
    double ringMismatch = 0;
    double ringSpread = 0;
    double donorRingSpread = 0;
    double levelDelta = 0;
    double centerDeviation = 0;
    bool foundCandidate = false;

    Choice() = default;
    Choice(double dx_, double dy_, double r, double g, double b) : dx(dx_), dy(dy_), gainR(r), gainG(g), gainB(b) {}
};

// x, y: spot centre as fractions of the image width and height; radius: fraction of the width.
// With a direction, donors are sought across it, not along it.
Choice pick(const FloatImage& image, double x, double y, double radius, std::optional<PointD> direction = std::nullopt);

}  // namespace HealDonorPicker

}  // namespace ovelmere::editing
