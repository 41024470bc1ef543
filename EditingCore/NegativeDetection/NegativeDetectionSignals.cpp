/*
 * Turns a set of detection signals into one hash and a mask colour source into its text. hashValue
 * feeds the fields one after another to a local Hasher, whose overloads reduce each to a size_t
 * and mix it into a running value. The order of the calls is part of the result. It rests on
 * std::hash, which promises equal results only within one run of the program.
 */
#include "EditingCore/NegativeDetection/NegativeDetectionSignals.h"

#include <functional>

namespace ovelmere::editing {

namespace {

class Hasher {
public:
    // Negative zero is replaced by plain zero, since the two compare equal and must hash alike.
    void add(double value) { mix(std::hash<double>{}(value == 0.0 ? 0.0 : value)); }
    void add(int64_t value) { mix(std::hash<int64_t>{}(value)); }
    void add(bool value) { mix(value ? 0x9e37u : 0x7f4au); }
    // Filled and empty mix different markers, so an empty value is not taken for a stored 0.0.
    void add(const std::optional<double>& value)
    {
        if (value) {
            mix(1);
            add(*value);
        } else {
            mix(0x51ed27u);
        }
    }
    void add(const NegativeDetectionSignals::ImageChroma& c)
    {
        for (double v : {c.dispersion, c.highDispersion, c.globalDispersion, c.globalHighDispersion, c.coherentChromaFraction,
                 c.coherentChromaStrength, c.globalCoherentChromaFraction, c.globalCoherentChromaStrength,
                 c.asymmetricClippingFraction, c.validPixelFraction})
            add(v);
        add(c.sampleCount);
        add(c.medianLogRedGreen);
        add(c.medianLogBlueGreen);
    }
    size_t value() const { return m_value; }

private:
    // The shifts of the running value make the result depend on order, so swapping two different
    // fields generally changes it.
    void mix(size_t h) { m_value ^= h + 0x9e3779b97f4a7c15ull + (m_value << 6) + (m_value >> 2); }
    size_t m_value = 0;
};

}  // namespace

std::string_view rawValue(NegativeDetectionSignals::MaskColorSource source)
{
    switch (source) {
    case NegativeDetectionSignals::MaskColorSource::border: return "border";
    case NegativeDetectionSignals::MaskColorSource::brightEnd: return "brightEnd";
    case NegativeDetectionSignals::MaskColorSource::none: return "none";
    }
    // Reached only by a value outside the three enumerators.
    return "none";
}

size_t hashValue(const NegativeDetectionSignals& s)
{
    Hasher h;
    h.add(s.analysisWidth);
    h.add(s.analysisHeight);
    h.add(s.borderBitmapWidth);
    h.add(s.borderBitmapHeight);
    h.add(s.borderFound);
    h.add(s.borderTileCount);
    h.add(s.borderSideCount);
    // Pointers avoid copying the fields, and the list compiles only while they all share one type.
    for (const auto* v : {&s.borderMinimumInsideContrast, &s.borderRed, &s.borderGreen, &s.borderBlue, &s.borderLuminance,
             &s.borderChannelRatio, &s.borderRedGreenRatio, &s.borderGreenBlueRatio})
        h.add(*v);
    h.add(s.borderHasOrangeMaskDirection);
    h.add(s.borderHasSupportedGeometry);
    h.add(s.darkBorderFound);
    h.add(s.darkBorderTileCount);
    h.add(s.darkBorderSideCount);
    for (const auto* v : {&s.darkBorderMinimumInsideContrast, &s.darkBorderRed, &s.darkBorderGreen, &s.darkBorderBlue,
             &s.darkBorderLuminance})
        h.add(*v);
    h.add(s.darkBorderHasSupportedGeometry);
    for (double v : {s.brightEndRed, s.brightEndGreen, s.brightEndBlue, s.brightEndLuminance, s.brightEndChannelRatio,
             s.brightEndRedGreenRatio, s.brightEndGreenBlueRatio, s.darkEndRed, s.darkEndGreen, s.darkEndBlue,
             s.darkEndLuminance, s.darkEndChannelRatio, s.darkEndRedGreenRatio, s.darkEndGreenBlueRatio})
        h.add(v);
    h.add(s.central);
    h.add(s.fullFrame);
    for (double v : {s.centralLuminanceP1, s.centralLuminanceP50, s.centralLuminanceP99, s.fullFrameLuminanceP1,
             s.fullFrameLuminanceP50, s.fullFrameLuminanceP99})
        h.add(v);
    h.add(s.imageCorroboratesColor);
    h.add(s.estimatedMaskRed);
    h.add(s.estimatedMaskGreen);
    h.add(s.estimatedMaskBlue);
    // Hashed by number, unlike the JSON, which holds the text; renumbering the enumerators changes
    // the hash.
    h.add(static_cast<int64_t>(s.maskColorSource));
    return h.value();
}

}  // namespace ovelmere::editing
