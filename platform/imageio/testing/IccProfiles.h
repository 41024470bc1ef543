#pragma once

#include <cstdint>
#include <vector>

#include <lcms2.h>

namespace ovelmere::testing {

// The bytes of an lcms2 profile, which is closed with it.
std::vector<uint8_t> savedIccProfile(cmsHPROFILE profile);
// An RGB matrix profile with a D65 white, the given primaries and one gamma for all three curves.
std::vector<uint8_t> rgbMatrixProfile(const cmsCIExyYTRIPLE& primaries, double gamma);

}  // namespace ovelmere::testing
