#pragma once

#include <vector>

#include "EditingCore/ConversionModels/HealSpot.h"
#include "EditingCore/Image/FloatImage.h"

namespace ovelmere::editing {

// Where one spot heals and copies from, in the image's pixels (origin top left, y downwards).
struct HealSpotGeometry {
    double radius = 0;         // full effect inside
    double featherRadius = 0;  // no effect from here on (1.5 x radius)
    double blurRadius = 0;     // scale of the low frequencies that are exchanged
    double centreX = 0;
    double centreY = 0;
    double sourceX = 0;
    double sourceY = 0;
    bool appliesGains = false;
};

HealSpotGeometry healSpotGeometry(const HealSpot& spot, int width, int height);

// Heals each spot in order on top of the previous result (later spots may copy from earlier
// healed areas): a nearby donor patch (times the spot's gains) is copied over the spot and its low
// frequencies are replaced by those of the spot's surroundings, patch + (fill - blurred patch),
// so texture comes from the donor and tone from the destination; the result is blended through a
// disc feathered from r to 1.5 r. The output has the input's size; no spots returns the input.
FloatImage healSpots(FloatImage input, const std::vector<HealSpot>& spots);

}  // namespace ovelmere::editing
