#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "EditingCore/ConversionModels/Hashing.h"
#include "EditingCore/ConversionModels/JsonCoding.h"
#include "EditingCore/ConversionModels/MaskComponent.h"
#include "EditingCore/ConversionModels/ToneCurveSettings.h"
#include "EditingCore/ConversionModels/Uuid.h"

namespace ovelmere::editing {

// A local adjustment layer: its components combine, in list order, into one mask through
// which the local adjustments apply. Adjustments have the names and neutral values of the
// recipe's global ones; nothing is validated or clamped.
struct MaskLayer {
    Uuid id = Uuid::random();
    std::string name = "Mask";
    std::vector<MaskComponent> components{};
    bool inverted = false;
    bool enabled = true;
    // The stored bitmap into which the editor flattened the first components; decoding
    // keeps it only with a count of at least 1.
    std::optional<std::string> flattenedMaskKey{};
    int64_t flattenedComponentCount = 0;
    double exposure = 0;
    double blackPoint = 0;
    double whitePoint = 1;
    double midpoint = 1;
    double contrast = 0;
    double shadows = 0;
    double darks = 0;
    double lights = 0;
    double highlights = 0;
    double temperature = 0;
    double tint = 0;
    double redBalance = 0;
    double greenBalance = 0;
    double blueBalance = 0;
    double saturation = 0;
    double vibrance = 0;
    double texture = 0;
    double clarity = 0;
    double dehaze = 0;
    ToneCurveSettings toneCurve{};
    double gradeShadowsHue = 0;
    double gradeShadowsAmount = 0;
    double gradeMidtonesHue = 0;
    double gradeMidtonesAmount = 0;
    double gradeHighlightsHue = 0;
    double gradeHighlightsAmount = 0;
    double gradeGlobalHue = 0;
    double gradeGlobalAmount = 0;
    double gradeBlending = 50;
    double gradeBalance = 0;

    MaskLayer() = default;
    // A new layer with a new id and every other field at its default.
    explicit MaskLayer(std::string name) : name(std::move(name)) {}

    // A deep copy with new ids for the layer, its components, strokes, colour samples and
    // range contributions; `invertingCopy` flips the copy's `inverted`.
    MaskLayer duplicated(bool invertingCopy) const;
    // Every local adjustment back to neutral; identity, components and flattening kept.
    void resetAdjustments();
    // Anything the renderer would draw: a tone or colour field off neutral, a non-identity
    // tone curve or a grading amount. NaN counts as different.
    bool hasRenderableAdjustments() const;
    // Any adjustment at all, grading hues, blending and balance included; the tone curve
    // is compared with the default curve.
    bool hasAdjustments() const;

    // 36 keys, 37 with a flattened mask key.
    Json toJson() const;
    static MaskLayer fromJson(const Json& value);
    void hashInto(Hasher& hasher) const;
    // Member-wise; the name and the flattened mask key by canonical equivalence.
    friend bool operator==(const MaskLayer& a, const MaskLayer& b);
};

// A named group of adjacent mask layers shown as one entry. Which stored compounds are
// usable is decided by NegativeConversionRecipe::wellFormedMaskCompounds().
struct MaskCompound {
    Uuid id = Uuid::random();
    int64_t formatVersion = 1;
    std::string name = "Mask Group";
    std::vector<Uuid> memberLayerIDs{};
    // The members enabled when the compound was hidden; absent while it is shown.
    std::optional<std::vector<Uuid>> enabledMemberLayerIDsBeforeHide{};

    MaskCompound() = default;
    MaskCompound(Uuid id, int64_t formatVersion, std::string name, std::vector<Uuid> memberLayerIDs,
                 std::optional<std::vector<Uuid>> enabledMemberLayerIDsBeforeHide);

    bool isCurrentFormat() const { return formatVersion == 1; }

    Json toJson() const;
    static MaskCompound fromJson(const Json& value);
    void hashInto(Hasher& hasher) const;
    // Member-wise; the name by canonical equivalence.
    friend bool operator==(const MaskCompound& a, const MaskCompound& b);
};

}  // namespace ovelmere::editing

template <>
struct std::hash<ovelmere::editing::MaskLayer> {
    size_t operator()(const ovelmere::editing::MaskLayer& layer) const noexcept
    {
        return ovelmere::editing::hashOf(layer);
    }
};
