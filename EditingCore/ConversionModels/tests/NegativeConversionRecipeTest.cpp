/*
 * Checks how a conversion recipe is written to JSON and read back, compared, pasted onto another
 * photograph, and cleaned of malformed mask compounds. Many tests start from one filled recipe and
 * push it through toJson and decode, which reports failure in its result instead of throwing.
 * Decoding is strict about types but lenient about absent keys, nulls and the compound list. It
 * keeps compounds that break the structural rules; wellFormedMaskCompounds filters them when asked
 * and returns a new list.
 */
#include "EditingCore/ConversionModels/NegativeConversionRecipe.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "EditingCore/ConversionModels/MaskRangeSemantics.h"

using namespace ovelmere::editing;

namespace {

// Holds the 77 keys of a complete recipe in the order they must be written. A new stored key has
// to be added here at its place, and also to optionalKeys below if it can be absent. Some keys
// carry a prefix that the C++ field lacks, such as jtPreSaturation for preSaturation.
const std::vector<std::string> kKeyOrder = {
    "algorithmVersion", "conversionStage", "filmType", "filmBaseSample", "jtInputSource", "jtResolvedInputSource",
    "jtConversionProfile", "jtConversionProfileVersion", "jtPreSaturation", "jtAnalysisEdgeExclusion",
    "jtAnalysisVersion", "rotationDegrees", "cropRect", "straightenDegrees", "exposure", "blackPoint", "whitePoint",
    "midpoint", "shadows", "darks", "lights", "highlights", "contrast", "toneCurve", "jtToneStartingPointID",
    "jtToneStartingPointVersion", "jtColorStartingPointID", "jtColorStartingPointVersion", "temperature", "tint",
    "redBalance", "greenBalance", "blueBalance", "saturation", "vibrance", "texture", "clarity",
    "presenceAlgorithmVersion", "dehaze", "dehazeAlgorithmVersion", "calibShadowTint", "calibRedHue", "calibRedSat",
    "calibGreenHue", "calibGreenSat", "calibBlueHue", "calibBlueSat", "gradeShadowsHue", "gradeShadowsAmount",
    "gradeMidtonesHue", "gradeMidtonesAmount", "gradeHighlightsHue", "gradeHighlightsAmount", "gradeGlobalHue",
    "gradeGlobalAmount", "gradeBlending", "gradeBalance", "denoiseAmount", "denoiseChromaOnly", "denoiseModelVersion",
    "sharpenAmount", "sharpenLumaOnly", "sharpenModelVersion", "unsharpAmount", "unsharpRadius", "spots", "maskLayers",
    "maskCompounds", "monochrome", "monoRed", "monoOrange", "monoYellow", "monoGreen", "monoAqua", "monoBlue",
    "monoPurple", "monoMagenta"};

// The result shows the written order because Json iterates an object in insertion order; a type
// that sorted its keys would make the order checks meaningless.
std::vector<std::string> keysOf(const Json& object)
{
    std::vector<std::string> keys;
    for (const auto& item : object.items())
        keys.push_back(item.key());
    return keys;
}

// Gives the layer one brush stroke and an exposure, so that nested lists and nested numbers go
// through the round trip too.
MaskLayer layerWithComponent(const std::string& name)
{
    MaskLayer layer(name);
    MaskComponent brush(MaskKind::brush);
    brush.brushStrokes.push_back(MaskBrushStroke({{0.1, 0.2}, {0.3, 0.4}}, 0.03, 0.4, 0.9, false));
    layer.components.push_back(brush);
    layer.exposure = 0.75;
    return layer;
}

// A recipe with every optional present and every list filled, all numbers distinct.
NegativeConversionRecipe fullRecipe()
{
    NegativeConversionRecipe r;
    r.algorithmVersion = "log-density-v3";
    r.conversionStage = ConversionStage::identity;
    r.filmType = FilmType::colorNegative;
    r.filmBaseSample = FilmBaseSample{{0.1, 0.2, 0.05, 0.06}, 0.81, 0.52, 0.33};
    r.inputSource = InputSource::rgbScan;
    r.resolvedInputSource = InputSource::cameraRaw;
    r.conversionProfile = ConversionProfile::warmLab;
    r.conversionProfileVersion = "jt-profile-v4";
    r.preSaturation = 1.2;
    r.analysisEdgeExclusion = 0.15;
    r.analysisVersion = "jt-analysis-v4";
    r.rotationDegrees = 270;
    r.cropRect = StoredRect{0.1, 0.15, 0.7, 0.65};
    r.straightenDegrees = -3.25;
    r.exposure = 0.5;
    r.toneCurve.parametricMidtones = 20;
    // The point goes through setPoints and not straight into the list, because decoding normalises
    // curve points and a raw list could come back different.
    r.toneCurve.setPoints({{0.5, 0.6}}, ToneCurveChannel::red);
    r.toneStartingPointID = "tone-soft";
    r.toneStartingPointVersion = 2;
    r.colorStartingPointID = "color-warm";
    r.colorStartingPointVersion = 3;
    r.temperature = -12.5;
    r.presenceAlgorithmVersion = "presence-v1";
    r.dehaze = 15;
    r.dehazeAlgorithmVersion = "dehaze-v1";
    r.gradeBlending = 40;
    r.denoiseAmount = 30;
    r.denoiseChromaOnly = true;
    r.denoiseModelVersion = "scunet-1";
    r.sharpenModelVersion = "nafnet-1";
    r.unsharpRadius = 1.5;
    r.spots = {HealSpot{0.2, 0.3, 0.01, 0.05, -0.02, 1.1, 1.0, 0.9, 4, "lama"}, HealSpot{}};
    r.maskLayers = {layerWithComponent("Sky"), layerWithComponent("Face")};
    // The compound borrows the ids of the two layers, so maskLayers has to be filled first. The
    // ids are neighbours and in layer order, as a well-formed compound needs.
    r.maskCompounds = {MaskCompound(Uuid::random(), 1, "Group",
                                    {r.maskLayers[0].id, r.maskLayers[1].id}, std::nullopt)};
    r.monochrome = true;
    r.monoMagenta = -40;
    return r;
}

}  // namespace

TEST(NegativeConversionRecipeJson, NewRecipeWritesTheNonOptionalKeysInDeclarationOrder)
{
    const Json encoded = NegativeConversionRecipe{}.toJson();
    std::vector<std::string> expected;
    const std::vector<std::string> optionalKeys = {
        "filmBaseSample", "jtResolvedInputSource", "jtConversionProfileVersion", "jtAnalysisVersion", "cropRect",
        "jtToneStartingPointID", "jtToneStartingPointVersion", "jtColorStartingPointID",
        "jtColorStartingPointVersion", "presenceAlgorithmVersion", "dehazeAlgorithmVersion", "denoiseModelVersion",
        "sharpenModelVersion"};
    // Filtering kKeyOrder, instead of keeping a second full list, makes this test check the order
    // as well as the presence of keys. Of the 77 keys 13 are optional, which leaves 64.
    for (const std::string& key : kKeyOrder)
        if (std::find(optionalKeys.begin(), optionalKeys.end(), key) == optionalKeys.end())
            expected.push_back(key);
    EXPECT_EQ(keysOf(encoded), expected);
    EXPECT_EQ(expected.size(), 64u);
    EXPECT_EQ(encoded["algorithmVersion"], "log-density-v4");
    EXPECT_EQ(encoded["conversionStage"], "logDensity");
    EXPECT_EQ(encoded["rotationDegrees"], 0);
    // JSON numbers compare by value, so 0.0 would pass the check above; the stored type has to be
    // checked separately.
    EXPECT_TRUE(encoded["rotationDegrees"].is_number_integer());
    EXPECT_EQ(encoded["denoiseChromaOnly"], false);
}

TEST(NegativeConversionRecipeJson, FullRecipeRoundTripsByteExactlyWithEveryKeyInOrder)
{
    const NegativeConversionRecipe original = fullRecipe();
    const std::string text = original.toJson().dump();

    const RecipeDecodeResult decoded = NegativeConversionRecipe::decode(text);
    // Stops the test here on failure, because the lines below dereference the decoded recipe.
    ASSERT_TRUE(decoded.ok()) << decoded.errorMessage;
    EXPECT_EQ(*decoded.recipe, original);
    // Comparing the text a second time catches what recipe equality cannot see, such as a changed
    // key order or another spelling of a number.
    EXPECT_EQ(decoded.recipe->toJson().dump(), text);
    EXPECT_EQ(keysOf(Json::parse(text)), kKeyOrder);
}

TEST(NegativeConversionRecipeJson, MissingOrNullKeysTakeTheStoredDefaults)
{
    const RecipeDecodeResult empty = NegativeConversionRecipe::decode("{}");
    ASSERT_TRUE(empty.ok()) << empty.errorMessage;
    // A new recipe has denoiseChromaOnly false, but a stored one that lacks the key reads as true.
    // Using one default for both would change how recipes without the key are read.
    NegativeConversionRecipe expected;
    expected.denoiseChromaOnly = true;  // the one default that differs for stored recipes
    EXPECT_EQ(*empty.recipe, expected);

    // Null means the same as a missing key, for lists and nested records as well as single values.
    // The exposure shows that the other keys are still read.
    const RecipeDecodeResult nulls = NegativeConversionRecipe::decode(
        R"({"jtPreSaturation": null, "denoiseChromaOnly": null, "cropRect": null, "spots": null,
            "toneCurve": null, "maskCompounds": null, "exposure": 0.25})");
    ASSERT_TRUE(nulls.ok()) << nulls.errorMessage;
    EXPECT_EQ(nulls.recipe->preSaturation, 1.0);
    EXPECT_TRUE(nulls.recipe->denoiseChromaOnly);
    EXPECT_FALSE(nulls.recipe->cropRect.has_value());
    // These two keys are missing from the text, and their defaults are not zero, so a decoder that
    // merely zeroed absent numbers would fail here.
    EXPECT_EQ(nulls.recipe->gradeBlending, 50);
    EXPECT_EQ(nulls.recipe->unsharpRadius, 1);
    EXPECT_EQ(nulls.recipe->exposure, 0.25);
    EXPECT_EQ(nulls.recipe->toneCurve, ToneCurveSettings{});
}

TEST(NegativeConversionRecipeJson, WrongTypesFailTheWholeRecipe)
{
    // One bad value, however deeply nested, rejects the recipe; it is not replaced by a default.
    // Enumeration names are case-sensitive, whole-number fields refuse 90.5, and booleans and
    // numbers do not stand in for each other. The last text is cut off, so it also covers a parse
    // error.
    const char* cases[] = {
        R"([])",
        R"("recipe")",
        R"({"conversionStage": "positive"})",
        R"({"filmType": "ColorNegative"})",
        R"({"jtResolvedInputSource": "scanner"})",
        R"({"rotationDegrees": 90.5})",
        R"({"rotationDegrees": "90"})",
        R"({"jtToneStartingPointVersion": 1.5})",
        R"({"exposure": "0.5"})",
        R"({"exposure": true})",
        R"({"monochrome": 1})",
        R"({"denoiseChromaOnly": "true"})",
        R"({"algorithmVersion": 4})",
        R"({"filmBaseSample": {"red": 0.5, "green": 0.5, "blue": 0.5}})",
        R"({"cropRect": {"x": 0, "y": 0, "width": 1}})",
        R"({"toneCurve": {"parametricModel": 3}})",
        R"({"toneCurve": {"masterPoints": [{"x": 0.5}]}})",
        R"({"spots": {}})",
        R"({"spots": [{"stroke": 1.5}]})",
        R"({"maskLayers": [{"enabled": "yes"}]})",
        R"({"maskLayers": [{"components": [{"kind": "Sky"}]}]})",
        R"({"exposure": )",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        const RecipeDecodeResult result = NegativeConversionRecipe::decode(text);
        EXPECT_FALSE(result.ok());
        // Callers get the reason from the message, so a failure without any text is an error as
        // well.
        EXPECT_FALSE(result.errorMessage.empty());
    }
}

TEST(NegativeConversionRecipeJson, LenientCasesDecode)
{
    struct Case {
        const char* text;
        bool compoundsEmpty;
    };
    // The compound list is the exception to strict decoding. A value that is not a list, or a list
    // with one unreadable entry, gives an empty list, and the readable entry "A" is lost with the
    // bad one. The last row keeps "A" although it has no members, since decoding does not check
    // structure. It also shows that 90.0 is taken as the whole number 90 and that the unknown key
    // "Exposure" is ignored.
    const Case cases[] = {
        {R"({"maskCompounds": "none", "exposure": 0.5, "rotationDegrees": 90})", true},
        {R"({"maskCompounds": [{"name": "A"}, {"formatVersion": "one"}], "exposure": 0.5, "rotationDegrees": 90})",
         true},
        {R"({"maskCompounds": [{"name": "A"}], "exposure": 0.5, "rotationDegrees": 90.0, "Exposure": 3})", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const RecipeDecodeResult result = NegativeConversionRecipe::decode(c.text);
        ASSERT_TRUE(result.ok()) << result.errorMessage;
        EXPECT_EQ(result.recipe->maskCompounds.empty(), c.compoundsEmpty);
        EXPECT_EQ(result.recipe->exposure, 0.5);
        EXPECT_EQ(result.recipe->rotationDegrees, 90);
    }
}

TEST(NegativeConversionRecipeJson, StoredVersionIdentifiersAreKeptAsWritten)
{
    // An older identifier is not raised to the log-density-v4 of a new recipe, nor is its letter
    // case adjusted. An absent version stays absent, so it can be told apart from a stored one.
    const RecipeDecodeResult result = NegativeConversionRecipe::decode(
        R"({"algorithmVersion": "log-density-v2", "presenceAlgorithmVersion": "Presence-V1"})");
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.recipe->algorithmVersion, "log-density-v2");
    EXPECT_EQ(result.recipe->presenceAlgorithmVersion, "Presence-V1");
    EXPECT_FALSE(result.recipe->dehazeAlgorithmVersion.has_value());
}

TEST(NegativeConversionRecipeJson, NonFiniteNumbersAreRefusedRatherThanWrittenAsNull)
{
    NegativeConversionRecipe recipe;
    // JSON has no infinity. If it were written as null, decoding would read the default and the
    // exposure would silently become 0, so toJson throws instead.
    recipe.exposure = std::numeric_limits<double>::infinity();
    EXPECT_THROW(recipe.toJson(), JsonEncodingError);
}

TEST(NegativeConversionRecipeEquality, ComparesDoublesNumericallyAndHashesConsistently)
{
    NegativeConversionRecipe positiveZero;
    NegativeConversionRecipe negativeZero;
    // Zero and negative zero compare equal, so both recipes must also give the same hash.
    negativeZero.exposure = -0.0;
    EXPECT_EQ(positiveZero, negativeZero);
    EXPECT_EQ(std::hash<NegativeConversionRecipe>{}(positiveZero), std::hash<NegativeConversionRecipe>{}(negativeZero));

    NegativeConversionRecipe withNaN;
    // One NaN anywhere among the compared numbers makes a recipe unequal to itself, so equality
    // cannot be used to find such a recipe again.
    withNaN.exposure = std::nan("");
    EXPECT_NE(withNaN, withNaN);

    NegativeConversionRecipe moved = positiveZero;
    moved.spots.push_back(HealSpot{});
    EXPECT_NE(moved, positiveZero);
    NegativeConversionRecipe optionalSet = positiveZero;
    optionalSet.analysisVersion = "";
    EXPECT_NE(optionalSet, positiveZero);  // present-but-empty differs from absent
}

// Equality lists the stored properties by hand: changing any one encoded value anywhere in a
// recipe, nested records included, must make it unequal.
TEST(NegativeConversionRecipeEquality, EveryEncodedValueTakesPart)
{
    // The nested records below fill in optional values that fullRecipe leaves out. A value that is
    // absent has no key in the JSON, so the loop could not change it and its place in equality
    // would go untested.
    NegativeConversionRecipe recipe = fullRecipe();
    MaskComponent range(MaskKind::luminanceRange);
    range.colorSamples = {{Uuid::random(), 40, 5, 5}};
    range.rangeSemanticsVersion = std::string(MaskRangeSemanticsV2::id);
    range.colorRangeContributions =
        std::vector<MaskColorRangeContribution>{{Uuid::random(), std::nullopt, range.colorSamples, 8}};
    range.luminanceRangeContributions = std::vector<MaskLuminanceRangeContribution>{
        {Uuid::random(), MaskRangeSourceGeometry{MaskRangeSourcePoint{0.1, 0.2}}, 0.1, 0.3}};
    range.colorRangeExpansion = 1.5;
    range.luminanceRangeLowExpansion = 0.1;
    range.luminanceRangeHighExpansion = -0.1;
    MaskComponent person(MaskKind::person);
    person.semanticAnchors.push_back({{0.1, 0.1, 0.3, 0.6}, {0.25, 0.4}, 0.18, {{0.15, 0.12, 0.05, 0.06}}});
    person.selectsAllDetectedPeople = true;
    person.objectGuidance = ObjectMaskGuidance{ObjectMaskGuidanceKind::click, {{0.3, 0.3}}};
    person.semanticMaskVersion = std::string(SemanticMaskSemantics::personInstanceID);
    person.personRegions = {PersonRegion::facialSkin, PersonRegion::hair};
    person.personModelVersion = std::string(PersonRegionSemantics::id);
    person.semanticClassTokens = {"sky"};
    recipe.maskLayers[0].components.push_back(range);
    recipe.maskLayers[0].components.push_back(person);
    for (MaskLayer& layer : recipe.maskLayers) {  // a count without a key is dropped on decoding
        layer.flattenedMaskKey = "flattened-" + layer.name;
        layer.flattenedComponentCount = 1;
    }
    // The remembered list marks the compound as hidden while its layers are still enabled, which
    // wellFormedMaskCompounds would refuse. Decoding keeps it, and the round trip below relies on
    // that.
    recipe.maskCompounds[0].enabledMemberLayerIDsBeforeHide = std::vector<Uuid>{recipe.maskLayers[0].id};

    // Flattening gives one entry for each single value, keyed by its path, such as "/exposure" or
    // "/maskLayers/0/exposure". That lets one loop reach values at any depth.
    const Json flat = recipe.toJson().flatten();
    // The unchanged document must decode to an equal recipe first; otherwise a difference found in
    // the loop could come from the round trip and not from the altered value.
    ASSERT_EQ(NegativeConversionRecipe::fromJson(flat.unflatten()), recipe);
    for (const auto& item : flat.items()) {
        // Null stands for an empty list; curve points are normalised on decoding.
        if (item.value().is_null() || item.key().find("Points/") != std::string::npos)
            continue;
        SCOPED_TRACE(item.key());
        // Starts from a fresh copy for each key, so exactly one value differs from the original.
        Json changed = flat;
        Json& value = changed[item.key()];
        // Whole numbers must be handled before other numbers, because is_number is true for both.
        // Adding 0.5 to a rotation of 270 would give 270.5, which decoding refuses, and the value
        // would then be skipped without a comparison. Adding 1 gives 271, which decodes and can be
        // compared.
        if (value.is_boolean())
            value = !value.get<bool>();
        else if (value.is_number_integer())
            value = value.get<int64_t>() + 1;
        else if (value.is_number())
            value = value.get<double>() + 0.5;
        else
            value = value.get<std::string>() + "x";
        const RecipeDecodeResult decoded = NegativeConversionRecipe::decode(changed.unflatten().dump());
        if (!decoded.ok())  // an enumeration or an id, which takes no other text
            continue;
        EXPECT_NE(*decoded.recipe, recipe);
    }
}

TEST(NegativeConversionRecipePaste, TakesTheLookAndKeepsThePhotographsOwnData)
{
    const NegativeConversionRecipe source = fullRecipe();
    NegativeConversionRecipe target;
    // These two values differ both from the defaults and from the source, which has 270 and
    // jt-analysis-v4. A paste that took either of those would therefore be noticed.
    target.rotationDegrees = 90;
    target.analysisVersion = "jt-analysis-v3";

    const NegativeConversionRecipe pasted = target.pastingSettings(source);

    // Kept from the target.
    EXPECT_EQ(pasted.algorithmVersion, target.algorithmVersion);
    EXPECT_EQ(pasted.conversionStage, target.conversionStage);
    EXPECT_EQ(pasted.filmBaseSample, target.filmBaseSample);
    EXPECT_EQ(pasted.inputSource, target.inputSource);
    EXPECT_EQ(pasted.resolvedInputSource, target.resolvedInputSource);
    EXPECT_EQ(pasted.analysisVersion, "jt-analysis-v3");
    EXPECT_EQ(pasted.rotationDegrees, 90);
    // The source has a crop and the target has none, so absence must be kept as well; a paste that
    // filled empty optionals from the source would fail here.
    EXPECT_FALSE(pasted.cropRect.has_value());
    EXPECT_EQ(pasted.straightenDegrees, 0);
    // The denoise and sharpen model versions stay with the target, although a denoise setting such
    // as denoiseChromaOnly is taken from the source.
    EXPECT_FALSE(pasted.denoiseModelVersion.has_value());
    EXPECT_FALSE(pasted.sharpenModelVersion.has_value());
    // Spots, layers and compounds stay behind together. Compounds refer to layers by id, so
    // pasting them without the layers would leave ids that name nothing.
    EXPECT_TRUE(pasted.spots.empty());
    EXPECT_TRUE(pasted.maskLayers.empty());
    EXPECT_TRUE(pasted.maskCompounds.empty());

    // Taken from the source.
    EXPECT_EQ(pasted.filmType, source.filmType);
    EXPECT_EQ(pasted.conversionProfile, source.conversionProfile);
    // Unlike the analysis version, the profile version travels with the profile it belongs to, as
    // the dehaze version below does.
    EXPECT_EQ(pasted.conversionProfileVersion, source.conversionProfileVersion);
    EXPECT_EQ(pasted.preSaturation, source.preSaturation);
    EXPECT_EQ(pasted.analysisEdgeExclusion, source.analysisEdgeExclusion);
    EXPECT_EQ(pasted.exposure, source.exposure);
    EXPECT_EQ(pasted.toneCurve, source.toneCurve);
    EXPECT_EQ(pasted.toneStartingPointVersion, source.toneStartingPointVersion);
    EXPECT_EQ(pasted.temperature, source.temperature);
    EXPECT_EQ(pasted.dehazeAlgorithmVersion, source.dehazeAlgorithmVersion);
    EXPECT_EQ(pasted.gradeBlending, source.gradeBlending);
    EXPECT_EQ(pasted.denoiseChromaOnly, source.denoiseChromaOnly);
    EXPECT_EQ(pasted.unsharpRadius, source.unsharpRadius);
    EXPECT_EQ(pasted.monochrome, source.monochrome);
    EXPECT_EQ(pasted.monoMagenta, source.monoMagenta);
}

namespace {

// A recipe with `count` enabled layers, for compound cases.
NegativeConversionRecipe recipeWithLayers(int count)
{
    NegativeConversionRecipe recipe;
    for (int i = 0; i < count; ++i)
        recipe.maskLayers.push_back(MaskLayer("Layer " + std::to_string(i)));
    return recipe;
}

// Builds a compound that is not hidden, in format 1 and with a new id. Its members are taken as
// given, so tests can pass invalid lists.
MaskCompound compoundOf(const std::vector<Uuid>& members)
{
    return MaskCompound(Uuid::random(), 1, "Group", members, std::nullopt);
}

}  // namespace

TEST(NegativeConversionRecipeCompounds, KeepsOnlyWellFormedCompounds)
{
    NegativeConversionRecipe r = recipeWithLayers(6);
    const auto id = [&r](int i) { return r.maskLayers[i].id; };

    // Two neighbouring layers in layer order make the smallest valid compound. The faulty ones
    // below take their members from layers 2 to 5, because sharing a layer with this one could get
    // it dropped too.
    const MaskCompound good = compoundOf({id(0), id(1)});
    const MaskCompound oneMember = compoundOf({id(2)});
    // Layer 3 lies between the two members, and a compound must cover an unbroken run of layers.
    const MaskCompound notAdjacent = compoundOf({id(2), id(4)});
    // The layers are neighbours but listed as 3, 2; the members have to follow the order of the
    // layers.
    const MaskCompound reversed = compoundOf({id(3), id(2)});
    MaskCompound laterFormat = compoundOf({id(2), id(3)});
    // The members are fine, but a format version other than 1 is not accepted here.
    laterFormat.formatVersion = 2;
    MaskCompound layerId = compoundOf({id(4), id(5)});
    layerId.id = id(3);  // a compound id that names a layer
    const MaskCompound unknownMember = compoundOf({id(4), Uuid::random()});
    const MaskCompound repeatedMember = compoundOf({id(4), id(4)});
    MaskCompound rememberedStranger = compoundOf({id(4), id(5)});
    // The remembered list names layer 0, which is not a member; it may only name layers that
    // belong to the compound.
    rememberedStranger.enabledMemberLayerIDsBeforeHide = std::vector<Uuid>{id(0)};

    r.maskCompounds = {good,    oneMember,     notAdjacent,    reversed,          laterFormat,
                       layerId, unknownMember, repeatedMember, rememberedStranger};
    const std::vector<MaskCompound> result = r.wellFormedMaskCompounds();
    ASSERT_EQ(result.size(), 1u);
    EXPECT_EQ(result[0], good);
}

TEST(NegativeConversionRecipeCompounds, DropsBothCompoundsThatShareALayerAndDuplicatedIds)
{
    NegativeConversionRecipe r = recipeWithLayers(5);
    const auto id = [&r](int i) { return r.maskLayers[i].id; };
    const MaskCompound first = compoundOf({id(0), id(1)});
    const MaskCompound second = compoundOf({id(1), id(2)});
    const MaskCompound alone = compoundOf({id(3), id(4)});
    // Layer 1 is in both first and second. Neither takes precedence, so both go, while alone
    // shares nothing and stays.
    r.maskCompounds = {first, second, alone};
    EXPECT_EQ(r.wellFormedMaskCompounds(), std::vector<MaskCompound>{alone});

    // Repeating a compound does not leave one copy: with two entries under one id, both are
    // dropped.
    r.maskCompounds = {alone, alone};  // the same id twice
    EXPECT_TRUE(r.wellFormedMaskCompounds().empty());

    MaskCompound nested = compoundOf({id(0), id(1)});
    // A compound cannot contain another. The inner one would be valid alone, but it is dropped too
    // once its id appears as a member.
    MaskCompound outer = compoundOf({nested.id, id(3)});
    r.maskCompounds = {nested, outer};  // nested's id is a member id
    EXPECT_TRUE(r.wellFormedMaskCompounds().empty());
}

TEST(NegativeConversionRecipeCompounds, HiddenCompoundNeedsAllMembersDisabled)
{
    NegativeConversionRecipe r = recipeWithLayers(3);
    MaskCompound hidden = compoundOf({r.maskLayers[1].id, r.maskLayers[2].id});
    // The remembered list may be shorter than the member list: here layer 1 was enabled before
    // hiding and layer 2 was not.
    hidden.enabledMemberLayerIDsBeforeHide = std::vector<Uuid>{r.maskLayers[1].id};
    r.maskCompounds = {hidden};
    EXPECT_TRUE(r.wellFormedMaskCompounds().empty());  // members still enabled

    // Both members have to be disabled, including layer 2, which the remembered list does not
    // name. Layer 0 is outside the compound and stays enabled.
    r.maskLayers[1].enabled = false;
    r.maskLayers[2].enabled = false;
    EXPECT_EQ(r.wellFormedMaskCompounds(), std::vector<MaskCompound>{hidden});

    // The copy keeps its id and its disabled state, so the hidden rule still holds. The compound
    // is dropped because one of its member ids no longer names a single layer.
    r.maskLayers.push_back(r.maskLayers[2]);  // a member id now occurs twice among the layers
    EXPECT_TRUE(r.wellFormedMaskCompounds().empty());
}
