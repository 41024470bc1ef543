/*
 * Checks a mask component as a stored record and as a key. The JSON tests cover defaults, optional
 * keys, strict types and the rule that the range id decides which contribution lists are read. The
 * upgrade tests turn legacy range fields into contributions, once per component. The last tests
 * cover equality, hashing and the replay key, which treats different spellings of the same person
 * selection as one.
 */
#include "EditingCore/ConversionModels/MaskComponent.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "EditingCore/ConversionModels/MaskRangeSemantics.h"

using namespace ovelmere::editing;

namespace {

// A fragment without outer braces, so that a test can put a version id in front of it. Both lists
// are well formed, so a list missing after decoding was skipped because of the id, not because of
// its content.
const char* kContributions = R"(
    "colorRangeContributions": [{"id": "11111111-2222-3333-4444-555555555555", "representatives": [], "baseRadius": 5}],
    "luminanceRangeContributions": [{"id": "21111111-2222-3333-4444-555555555555", "baseLower": 0.2, "baseUpper": 0.4}]
)";

MaskComponent decode(const std::string& text)
{
    return MaskComponent::fromJson(Json::parse(text));
}

// Returns the keys in the order the JSON object iterates them, which lets a test check the first
// and last key written.
std::vector<std::string> keysOf(const Json& object)
{
    std::vector<std::string> keys;
    for (const auto& item : object.items())
        keys.push_back(item.key());
    return keys;
}

}  // namespace

TEST(MaskComponentJson, EmptyObjectIsALinearGradientWithEveryDefault)
{
    const MaskComponent decoded = decode("{}");
    MaskComponent fresh(MaskKind::linearGradient);
    // An id missing from the JSON is generated, so the two ids differ. Copying it over lets the
    // full comparison below cover the remaining fields.
    EXPECT_NE(decoded.id, fresh.id);
    fresh.id = decoded.id;
    EXPECT_EQ(decoded, fresh);
    EXPECT_EQ(decoded.startY, 0.2);
    EXPECT_EQ(decoded.endY, 0.8);
    EXPECT_EQ(decoded.radiusX, 0.25);
    EXPECT_EQ(decoded.rangeUpper, 1);
    EXPECT_NE(decode("{}").id, decode("{}").id);
}

TEST(MaskComponentJson, NewComponentWritesTwentySevenKeysAndRoundTrips)
{
    MaskComponent component(MaskKind::radialGradient);
    const Json encoded = component.toJson();
    // The 27 keys are those written for a fresh component; optional fields that are not set leave
    // no key behind.
    EXPECT_EQ(encoded.size(), 27u);
    EXPECT_EQ(keysOf(encoded).front(), "id");
    EXPECT_EQ(keysOf(encoded).back(), "semanticClassTokens");
    EXPECT_EQ(encoded["kind"], "radialGradient");
    EXPECT_EQ(encoded["mode"], "add");
    EXPECT_EQ(MaskComponent::fromJson(encoded), component);

    MaskComponent full(MaskKind::person);
    full.mode = MaskCombineMode::subtract;
    full.brushStrokes.push_back(MaskBrushStroke({{0.1, 0.2}}, 0.05, 0.3, 0.8, true));
    // The contribution lists set below survive decoding only under an id that permits both of
    // them, so the round trip depends on this line.
    full.rangeSemanticsVersion = std::string(MaskRangeSemanticsV2::id);
    // An empty list is not the same as no list: it still writes its key and must come back as
    // present.
    full.colorRangeContributions = std::vector<MaskColorRangeContribution>{};
    full.luminanceRangeContributions = std::vector<MaskLuminanceRangeContribution>{
        {Uuid::random(), MaskRangeSourceGeometry{MaskRangeSourcePoint{0.1, 0.2}}, 0.2, 0.6}};
    full.colorRangeExpansion = 1.5;
    full.luminanceRangeLowExpansion = 0.1;
    full.luminanceRangeHighExpansion = -0.1;
    full.semanticAnchors.push_back({{0.1, 0.1, 0.3, 0.6}, {0.25, 0.4}, 0.18, {{0.15, 0.12, 0.05, 0.06}}});
    full.objectGuidance = ObjectMaskGuidance{ObjectMaskGuidanceKind::click, {{0.3, 0.3}}};
    full.semanticMaskVersion = std::string(SemanticMaskSemantics::personInstanceID);
    // Already in the order that decoding produces. Listed the other way round, the regions would
    // come back reordered and the equality below would fail.
    full.personRegions = {PersonRegion::facialSkin, PersonRegion::hair};
    full.personModelVersion = std::string(PersonRegionSemantics::id);
    full.semanticClassTokens = {"sky", "sea"};
    const Json fullJson = full.toJson();
    // 27 keys plus the nine optional ones set above: the range id, two contribution lists, three
    // expansions, the object guidance, the semantic mask version and the person model version.
    EXPECT_EQ(fullJson.size(), 36u);
    EXPECT_EQ(MaskComponent::fromJson(fullJson), full);
    // Equal text after a second encoding also proves a stable key order, which comparing the
    // objects would not show.
    EXPECT_EQ(MaskComponent::fromJson(fullJson).toJson().dump(), fullJson.dump());
}

TEST(MaskComponentJson, ContributionListsAreReadOnlyUnderTheirRangeId)
{
    struct Case {
        const char* version;  // nullptr: no identifier
        bool color;
        bool luminance;
    };
    // The first id admits both lists and the second just the luminance list. The older id, the
    // unknown v4 and a missing id admit neither, so an id has to match in full; a familiar prefix
    // is not enough.
    const Case cases[] = {
        {"range-mask-contribution-union-linear-srgb-lab-d65-v2", true, true},
        {"range-mask-contribution-union-lstar-d65-v3", false, true},
        {"range-mask-linear-srgb-lab-d65-v1", false, false},
        {"range-mask-contribution-union-lstar-d65-v4", false, false},
        {nullptr, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version ? c.version : "(none)");
        std::string text = "{";
        if (c.version)
            text += std::string(R"("rangeSemanticsVersion": ")") + c.version + "\",";
        text += kContributions;
        text += "}";
        const MaskComponent component = decode(text);
        EXPECT_EQ(component.colorRangeContributions.has_value(), c.color);
        EXPECT_EQ(component.luminanceRangeContributions.has_value(), c.luminance);
        // An unknown id is itself kept, even though the lists beside it are dropped.
        EXPECT_EQ(component.rangeSemanticsVersion.has_value(), c.version != nullptr);
        // A skipped list is also gone from the next encoding, so decoding and saving such a
        // component does not carry it along.
        EXPECT_EQ(component.toJson().contains("colorRangeContributions"), c.color);
    }
    // Malformed lists are not read at all when the id says they mean nothing.
    EXPECT_NO_THROW(decode(R"({"rangeSemanticsVersion": "x", "colorRangeContributions": 7})"));
    // Under an id that admits the list, the same wrong type is an error.
    EXPECT_THROW(decode(R"({"rangeSemanticsVersion": "range-mask-contribution-union-lstar-d65-v3",
                            "luminanceRangeContributions": 7})"),
                 JsonDecodingError);
}

TEST(MaskComponentJson, PersonRegionsAreNormalisedOnDecoding)
{
    // Duplicates are removed and the rest put in a fixed order: lips, hair, lips becomes hair,
    // lips.
    const MaskComponent ordered = decode(R"({"personRegions": ["lips", "hair", "lips"], "personModelVersion": "m"})");
    EXPECT_EQ(ordered.personRegions, (std::vector<PersonRegion>{PersonRegion::hair, PersonRegion::lips}));
    EXPECT_EQ(ordered.personModelVersion, "m");

    // The entire person outweighs single regions, so the list is emptied, and the model version
    // goes with it.
    const MaskComponent entire = decode(R"({"personRegions": ["hair", "entirePerson"], "personModelVersion": "m"})");
    EXPECT_TRUE(entire.personRegions.empty());
    EXPECT_FALSE(entire.personModelVersion.has_value());
}

TEST(MaskComponentJson, MalformedValuesFailTheComponent)
{
    // One bad value fails the whole component, even deep inside a nested list; it is neither
    // skipped nor replaced by a default. Names must match exactly, case included, and numbers do
    // not stand in for booleans.
    const char* cases[] = {
        R"({"kind": "Sky"})",
        R"({"kind": "people"})",
        R"({"mode": "union"})",
        R"({"id": "not-a-uuid"})",
        R"({"inverted": 0})",
        R"({"feather": "0.5"})",
        R"({"brushStrokes": [{"points": [{"x": 0.1}]}]})",
        R"({"colorSamples": [{"id": "11111111-2222-3333-4444-555555555555", "lightness": 50, "a": 0}]})",
        R"({"semanticAnchors": [{"bounds": {"x": 0, "y": 0, "width": 1, "height": 1}}]})",
        R"({"objectGuidance": {"kind": "tap", "points": []}})",
        R"({"personRegions": ["Hair"]})",
        R"({"semanticClassTokens": [3]})",
        R"({"colorRangeExpansion": "wide"})",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        EXPECT_THROW(decode(text), JsonDecodingError);
    }
}

TEST(MaskBrushStrokeJson, MissingKeysTakeDefaults)
{
    const MaskBrushStroke stroke = MaskBrushStroke::fromJson(Json::parse(R"({"points": [{"x": 0.1, "y": 0.2}]})"));
    EXPECT_EQ(stroke.points, (std::vector<MaskBrushPoint>{{0.1, 0.2}}));
    EXPECT_EQ(stroke.radius, 0.02);
    EXPECT_EQ(stroke.feather, 0.5);
    EXPECT_EQ(stroke.intensity, 1.0);
    EXPECT_FALSE(stroke.erase);
    // The five fields checked above plus the id, which was missing from the input and is written
    // all the same.
    EXPECT_EQ(stroke.toJson().size(), 6u);
    EXPECT_EQ(MaskBrushStroke::fromJson(stroke.toJson()), stroke);
}

TEST(MaskComponentUpgrade, LegacyLuminanceRangeBecomesOneContribution)
{
    MaskComponent component(MaskKind::luminanceRange);
    component.rangeLower = 0.2;
    component.rangeUpper = 0.7;
    // The result tells whether anything changed: true here, false for the second call below.
    ASSERT_TRUE(component.upgradeLegacyRangeSemantics());
    ASSERT_TRUE(component.luminanceRangeContributions.has_value());
    ASSERT_EQ(component.luminanceRangeContributions->size(), 1u);
    EXPECT_EQ((*component.luminanceRangeContributions)[0].baseLower, 0.2);
    EXPECT_EQ((*component.luminanceRangeContributions)[0].baseUpper, 0.7);
    // The legacy fields hold a range but no place in the image it was taken from, so the geometry
    // stays absent.
    EXPECT_FALSE((*component.luminanceRangeContributions)[0].sourceGeometry.has_value());
    // The expansions become present with the value zero, which is distinct from absent when
    // components are compared.
    EXPECT_EQ(component.luminanceRangeLowExpansion, 0.0);
    EXPECT_EQ(component.luminanceRangeHighExpansion, 0.0);
    EXPECT_FALSE(component.colorRangeContributions.has_value());
    EXPECT_EQ(component.rangeSemanticsVersion, std::string(MaskRangeSemanticsV2::id));
    EXPECT_EQ(component.rangeLower, 0.2);  // legacy fields left as they were

    const MaskComponent upgraded = component;
    // The first call stored the new id, so a second call finds nothing to upgrade and must leave
    // the component as it is, without adding another contribution.
    EXPECT_FALSE(component.upgradeLegacyRangeSemantics());
    EXPECT_EQ(component, upgraded);
}

TEST(MaskComponentUpgrade, LegacyColorRangeKeepsItsSamples)
{
    MaskComponent empty(MaskKind::colorRange);
    // An explicit legacy id is upgraded just like the missing id in the test above.
    empty.rangeSemanticsVersion = std::string(MaskRangeSemantics::id);
    ASSERT_TRUE(empty.upgradeLegacyRangeSemantics());
    ASSERT_TRUE(empty.colorRangeContributions.has_value());
    // Without samples there is nothing to build a contribution from, so the list is present but
    // empty.
    EXPECT_TRUE(empty.colorRangeContributions->empty());
    EXPECT_EQ(empty.colorRangeExpansion, 0.0);
    EXPECT_FALSE(empty.luminanceRangeLowExpansion.has_value());

    // NaN and infinity cannot serve as a radius and become 0, while the finite 12 is carried over
    // unchanged.
    for (double tolerance : {std::nan(""), std::numeric_limits<double>::infinity(), 12.0}) {
        MaskComponent sampled(MaskKind::colorRange);
        sampled.colorSamples = {{Uuid::random(), 50, 10, -5}};
        sampled.colorTolerance = tolerance;
        ASSERT_TRUE(sampled.upgradeLegacyRangeSemantics());
        const MaskColorRangeContribution& only = sampled.colorRangeContributions->at(0);
        EXPECT_EQ(only.representatives, sampled.colorSamples);
        EXPECT_EQ(only.baseRadius, std::isfinite(tolerance) ? tolerance : 0);
    }
}

TEST(MaskComponentUpgrade, OtherKindsAndNewerIdsAreLeftAlone)
{
    for (MaskKind kind : {MaskKind::brush, MaskKind::linearGradient, MaskKind::sky, MaskKind::person}) {
        MaskComponent component(kind);
        EXPECT_FALSE(component.upgradeLegacyRangeSemantics());
    }
    for (std::string_view id : {MaskRangeSemanticsV2::id, MaskRangeSemanticsV3::id}) {
        MaskComponent component(MaskKind::luminanceRange);
        // No contribution lists are set, yet nothing is added: the id alone marks the component as
        // already upgraded.
        component.rangeSemanticsVersion = std::string(id);
        const MaskComponent before = component;
        EXPECT_FALSE(component.upgradeLegacyRangeSemantics());
        EXPECT_EQ(component, before);
    }
}

TEST(MaskComponentEquality, SignedZeroesAreEqualAndHashAlike)
{
    MaskComponent a(MaskKind::brush);
    // A copy shares the id of the first, so the sign of the zero is the sole difference. Hashing
    // the raw bits would give equal components different hashes and break lookups in hashed
    // containers.
    MaskComponent b = a;
    a.feather = 0.0;
    b.feather = -0.0;
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<MaskComponent>{}(a), std::hash<MaskComponent>{}(b));
    b.colorRangeExpansion = 0.0;
    EXPECT_NE(a, b);  // present differs from absent
}

TEST(SemanticMaskReplayKeyTest, EntirePersonSelectionsIgnoreTheModelVersion)
{
    MaskComponent a(MaskKind::person);
    a.personModelVersion = "model-a";
    MaskComponent b(MaskKind::person);
    // An empty region list and an explicit entire person mean the same selection, so the keys
    // agree although the model versions differ.
    b.personRegions = {PersonRegion::entirePerson};
    b.personModelVersion = "model-b";
    EXPECT_EQ(SemanticMaskReplayKey::from(a), SemanticMaskReplayKey::from(b));
    EXPECT_EQ(std::hash<SemanticMaskReplayKey>{}(SemanticMaskReplayKey::from(a)),
              std::hash<SemanticMaskReplayKey>{}(SemanticMaskReplayKey::from(b)));

    MaskComponent hairA(MaskKind::person);
    hairA.personRegions = {PersonRegion::hair, PersonRegion::facialSkin};
    hairA.personModelVersion = "model-a";
    MaskComponent hairB = hairA;
    // Order and repetition do not matter to the key: both lists name hair and facial skin.
    hairB.personRegions = {PersonRegion::facialSkin, PersonRegion::hair, PersonRegion::hair};
    EXPECT_EQ(SemanticMaskReplayKey::from(hairA), SemanticMaskReplayKey::from(hairB));
    // With single regions selected the model version does count, so changing it alone gives a
    // different key.
    hairB.personModelVersion = "model-b";
    EXPECT_NE(SemanticMaskReplayKey::from(hairA), SemanticMaskReplayKey::from(hairB));
}
