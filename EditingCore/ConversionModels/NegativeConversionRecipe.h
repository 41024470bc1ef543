#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "EditingCore/ConversionModels/FilmTypes.h"
#include "EditingCore/ConversionModels/HealSpot.h"
#include "EditingCore/ConversionModels/Hashing.h"
#include "EditingCore/ConversionModels/JsonCoding.h"
#include "EditingCore/ConversionModels/MaskLayer.h"
#include "EditingCore/ConversionModels/RawValueEnum.h"
#include "EditingCore/ConversionModels/ToneCurveSettings.h"

namespace ovelmere::editing {

// Whether the image is a negative to convert or already a positive.
enum class ConversionStage { logDensity, identity };
std::string_view rawValue(ConversionStage stage);
template <> std::optional<ConversionStage> enumFromRawValue<ConversionStage>(std::string_view raw);

struct RecipeDecodeResult;

// The complete, non-destructive edit of one photograph, and the one recipe JSON format of
// the system. A plain value: the model stores what it is handed and clamps nothing; the
// engine stages clamp what they read. Fields in declaration order, which is the JSON order.
struct NegativeConversionRecipe {
    // The render algorithm this engine implements.
    static constexpr std::string_view currentAlgorithmVersion = "log-density-v4";

    std::string algorithmVersion = std::string(currentAlgorithmVersion);
    ConversionStage conversionStage = ConversionStage::logDensity;
    FilmType filmType = FilmType::automatic;
    std::optional<FilmBaseSample> filmBaseSample{};
    InputSource inputSource = InputSource::automatic;
    std::optional<InputSource> resolvedInputSource{};
    ConversionProfile conversionProfile = ConversionProfile::neutral;
    std::optional<std::string> conversionProfileVersion{};
    double preSaturation = 1.0;
    double analysisEdgeExclusion = 0.1;
    std::optional<std::string> analysisVersion{};
    int64_t rotationDegrees = 0;
    std::optional<StoredRect> cropRect{};
    double straightenDegrees = 0;
    double exposure = 0;
    double blackPoint = 0;
    double whitePoint = 1.0;
    double midpoint = 1.0;
    double shadows = 0;
    double darks = 0;
    double lights = 0;
    double highlights = 0;
    double contrast = 0;
    ToneCurveSettings toneCurve{};
    std::optional<std::string> toneStartingPointID{};
    std::optional<int64_t> toneStartingPointVersion{};
    std::optional<std::string> colorStartingPointID{};
    std::optional<int64_t> colorStartingPointVersion{};
    double temperature = 0;
    double tint = 0;
    double redBalance = 0;
    double greenBalance = 0;
    double blueBalance = 0;
    double saturation = 0;
    double vibrance = 0;
    double texture = 0;
    double clarity = 0;
    std::optional<std::string> presenceAlgorithmVersion{};
    double dehaze = 0;
    std::optional<std::string> dehazeAlgorithmVersion{};
    double calibShadowTint = 0;
    double calibRedHue = 0;
    double calibRedSat = 0;
    double calibGreenHue = 0;
    double calibGreenSat = 0;
    double calibBlueHue = 0;
    double calibBlueSat = 0;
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
    double denoiseAmount = 0;
    // False in a new recipe, but true when a stored recipe lacks the key.
    bool denoiseChromaOnly = false;
    std::optional<std::string> denoiseModelVersion{};
    double sharpenAmount = 0;
    bool sharpenLumaOnly = true;
    std::optional<std::string> sharpenModelVersion{};
    double unsharpAmount = 0;
    double unsharpRadius = 1.0;
    std::vector<HealSpot> spots{};
    std::vector<MaskLayer> maskLayers{};
    std::vector<MaskCompound> maskCompounds{};
    bool monochrome = false;
    double monoRed = 0;
    double monoOrange = 0;
    double monoYellow = 0;
    double monoGreen = 0;
    double monoAqua = 0;
    double monoBlue = 0;
    double monoPurple = 0;
    double monoMagenta = 0;

    // One object with the keys in declaration order; absent optionals leave no key.
    // Throws JsonEncodingError for a Double that is not finite.
    Json toJson() const;
    // Missing or null keys take their stored defaults; a present value of the wrong type
    // fails the whole recipe (JsonDecodingError), except "maskCompounds", which becomes
    // empty when it cannot be read.
    static NegativeConversionRecipe fromJson(const Json& value);
    // Parses and decodes JSON text without throwing.
    static RecipeDecodeResult decode(std::string_view jsonText);

    // The target (this) with the copied recipe's look: film and profile choices, tone,
    // curve, colour, presence, calibration, grading, denoise and sharpening settings and the
    // monochrome mix. Analysis, geometry, spots and masks stay the target's.
    NegativeConversionRecipe pastingSettings(const NegativeConversionRecipe& source) const;
    // The combined masks that the editor's group commands may act on, in stored order.
    std::vector<MaskCompound> wellFormedMaskCompounds() const;

    void hashInto(Hasher& hasher) const;
    // Member-wise in declaration order; version strings and ids by canonical equivalence.
    friend bool operator==(const NegativeConversionRecipe& a, const NegativeConversionRecipe& b);
};

struct RecipeDecodeResult {
    std::optional<NegativeConversionRecipe> recipe{};  // empty on failure
    std::string errorMessage{};                        // empty on success
    bool ok() const { return recipe.has_value(); }
};

}  // namespace ovelmere::editing

template <>
struct std::hash<ovelmere::editing::NegativeConversionRecipe> {
    size_t operator()(const ovelmere::editing::NegativeConversionRecipe& recipe) const noexcept
    {
        return ovelmere::editing::hashOf(recipe);
    }
};
