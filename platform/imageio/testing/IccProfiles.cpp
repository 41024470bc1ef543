/*
 * Builds ICC profiles in memory through lcms2, serialising a matrix profile made from primaries
 * and a gamma.
 */
#include "platform/imageio/testing/IccProfiles.h"

namespace ovelmere::testing {

std::vector<uint8_t> savedIccProfile(cmsHPROFILE profile)
{
    cmsUInt32Number size = 0;
    // Without a buffer lcms2 only reports the size needed, which the second call then fills.
    cmsSaveProfileToMem(profile, nullptr, &size);
    std::vector<uint8_t> bytes(size);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

std::vector<uint8_t> rgbMatrixProfile(const cmsCIExyYTRIPLE& primaries, double gamma)
{
    const cmsCIExyY white{0.3127, 0.3290, 1.0};
    cmsToneCurve* curve = cmsBuildGamma(nullptr, gamma);
    cmsToneCurve* curves[3] = {curve, curve, curve};
    std::vector<uint8_t> bytes = savedIccProfile(cmsCreateRGBProfile(&white, &primaries, curves));
    // The profile holds its own copies of the curve.
    cmsFreeToneCurve(curve);
    return bytes;
}

}  // namespace ovelmere::testing
