/*
 * Holds the texture and clarity calibration tables, picks the entry in force from each, and tests
 * whether a recipe's stored version matches the presence or dehaze algorithm. Equality and hashing
 * of a calibration cover the same fields, with ids treated as canonical text in both.
 */
#include "EditingCore/ConversionModels/PresenceSemantics.h"

#include "EditingCore/ConversionModels/CanonicalText.h"

namespace ovelmere::editing {

namespace PresenceSemantics {

namespace {

// Every stored property in declaration order, for equality; a new field belongs here too.
auto storedFields(const TextureCalibration& s)
{
    return std::tie(s.id, s.radius, s.maximumGain, s.detailLimit);
}

auto storedFields(const ClarityCalibration& s)
{
    return std::tie(s.id, s.fineSuppressionRadius, s.radius, s.maximumGain, s.detailLimit, s.shadowFadeStart,
                    s.shadowFadeEnd, s.highlightFadeStart, s.highlightFadeEnd);
}

}  // namespace

void TextureCalibration::hashInto(Hasher& hasher) const
{
    hasher.combineText(id);
    hasher.combine(radius);
    hasher.combine(maximumGain);
    hasher.combine(detailLimit);
}

bool operator==(const TextureCalibration& a, const TextureCalibration& b)
{
    return sameFields(storedFields(a), storedFields(b));
}

void ClarityCalibration::hashInto(Hasher& hasher) const
{
    hasher.combineText(id);
    hasher.combine(fineSuppressionRadius);
    hasher.combine(radius);
    hasher.combine(maximumGain);
    hasher.combine(detailLimit);
    hasher.combine(shadowFadeStart);
    hasher.combine(shadowFadeEnd);
    hasher.combine(highlightFadeStart);
    hasher.combine(highlightFadeEnd);
}

bool operator==(const ClarityCalibration& a, const ClarityCalibration& b)
{
    return sameFields(storedFields(a), storedFields(b));
}

const std::vector<TextureCalibration>& textureCalibrations()
{
    // Built once, on the first call, and then shared, so references into it stay valid between
    // calls. Values are matched to members by position, so reordering the struct's fields would
    // shift them.
    static const std::vector<TextureCalibration> calibrations{
        {"texture-a", 1.25, 0.7, 0.08},
        {"texture-b", 2.0, 0.95, 0.1},
        {"texture-c", 3.0, 1.15, 0.12},
    };
    return calibrations;
}

const std::vector<ClarityCalibration>& clarityCalibrations()
{
    static const std::vector<ClarityCalibration> calibrations{
        {"clarity-a", 1.5, 16.0, 0.45, 0.14, 0.03, 0.2, 0.8, 0.97},
        {"clarity-b", 2.5, 30.0, 0.6, 0.18, 0.03, 0.2, 0.8, 0.97},
        {"clarity-c", 4.0, 48.0, 0.75, 0.22, 0.03, 0.2, 0.8, 0.97},
    };
    return calibrations;
}

const TextureCalibration& texture()
{
    // Chosen by position, not by id: index 1 is "texture-b", with radius 2.0 and gain 0.95.
    // Inserting an entry before it would change the rendering.
    return textureCalibrations()[1];
}

const ClarityCalibration& clarity()
{
    return clarityCalibrations()[1];
}

bool isCurrent(const std::optional<std::string>& version)
{
    // A recipe without a version is not current, and the text must match exactly.
    return version && *version == id;
}

}  // namespace PresenceSemantics

namespace DehazeSemantics {

bool isCurrent(const std::optional<std::string>& version)
{
    // Here id is this namespace's own "dehaze-v1", so the presence and dehaze versions are checked
    // independently.
    return version && *version == id;
}

}  // namespace DehazeSemantics
}  // namespace ovelmere::editing
