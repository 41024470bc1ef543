/*
 * Checks mask layers and the groups that refer to them. Helpers build components with ids at every
 * nesting level, collect those ids and align them between two layers, so that a duplicate can be
 * shown to share no id with its source yet match it otherwise. Other tests cover JSON defaults and
 * strictness, the flattened key and its count, the difference between a renderable adjustment and
 * a mere setting, and what a reset keeps.
 */
#include "EditingCore/ConversionModels/MaskLayer.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "EditingCore/ConversionModels/MaskRangeSemantics.h"

using namespace ovelmere::editing;

namespace {

MaskLayer decode(const std::string& text)
{
    return MaskLayer::fromJson(Json::parse(text));
}

// Fills the nested lists that carry ids whatever the kind, so a brush component has colour
// contributions too. The id helpers below rely on both contribution lists being present.
MaskComponent componentWithEverything(MaskKind kind)
{
    MaskComponent component(kind);
    component.brushStrokes = {MaskBrushStroke({{0.1, 0.1}, {0.2, 0.3}}, 0.02, 0.5, 1, false),
                              MaskBrushStroke({{0.5, 0.5}}, 0.04, 0.2, 0.5, true)};
    component.colorSamples = {{Uuid::random(), 40, 5, 5}, {Uuid::random(), 60, -5, 2}};
    // This id admits both contribution lists on decoding; without it the JSON round trip of a
    // layer would lose them.
    component.rangeSemanticsVersion = std::string(MaskRangeSemanticsV2::id);
    // The representatives are copies of the colour samples, ids included, so the same id occurs at
    // two levels of the source.
    component.colorRangeContributions =
        std::vector<MaskColorRangeContribution>{{Uuid::random(), std::nullopt, component.colorSamples, 8}};
    component.luminanceRangeContributions =
        std::vector<MaskLuminanceRangeContribution>{{Uuid::random(), std::nullopt, 0.1, 0.3}};
    return component;
}

// Every id below the layer set to the one of `model`, so that only the other fields compare.
void adoptIds(MaskLayer& layer, const MaskLayer& model)
{
    layer.id = model.id;
    // The loops take their sizes from the layer and index the model with them, so the two must
    // have the same shape, as a layer and its duplicate do.
    for (size_t c = 0; c < layer.components.size(); ++c) {
        MaskComponent& component = layer.components[c];
        const MaskComponent& source = model.components[c];
        component.id = source.id;
        for (size_t s = 0; s < component.brushStrokes.size(); ++s)
            component.brushStrokes[s].id = source.brushStrokes[s].id;
        for (size_t s = 0; s < component.colorSamples.size(); ++s)
            component.colorSamples[s].id = source.colorSamples[s].id;
        // Dereferenced without a check: the component must hold both lists, as those from
        // componentWithEverything do.
        auto& colors = *component.colorRangeContributions;
        for (size_t i = 0; i < colors.size(); ++i) {
            colors[i].id = (*source.colorRangeContributions)[i].id;
            for (size_t r = 0; r < colors[i].representatives.size(); ++r)
                colors[i].representatives[r].id = (*source.colorRangeContributions)[i].representatives[r].id;
        }
        auto& tones = *component.luminanceRangeContributions;
        for (size_t i = 0; i < tones.size(); ++i)
            tones[i].id = (*source.luminanceRangeContributions)[i].id;
    }
}

// Walks the same levels as adoptIds. An id field added to a nested type has to be added to both
// helpers, or the duplicate test will not cover it properly.
std::vector<Uuid> idsOf(const MaskLayer& layer)
{
    std::vector<Uuid> ids{layer.id};
    for (const MaskComponent& component : layer.components) {
        ids.push_back(component.id);
        for (const MaskBrushStroke& stroke : component.brushStrokes)
            ids.push_back(stroke.id);
        for (const MaskColorSample& sample : component.colorSamples)
            ids.push_back(sample.id);
        for (const MaskColorRangeContribution& contribution : *component.colorRangeContributions) {
            ids.push_back(contribution.id);
            for (const MaskColorSample& sample : contribution.representatives)
                ids.push_back(sample.id);
        }
        for (const MaskLuminanceRangeContribution& contribution : *component.luminanceRangeContributions)
            ids.push_back(contribution.id);
    }
    return ids;
}

}  // namespace

TEST(MaskLayerJson, EmptyObjectIsANewLayerNamedMask)
{
    const MaskLayer decoded = decode("{}");
    MaskLayer fresh("Mask");
    EXPECT_NE(decoded.id, fresh.id);
    fresh.id = decoded.id;
    EXPECT_EQ(decoded, fresh);
    EXPECT_TRUE(decoded.enabled);
    // Two defaults that are not zero: a blending of 50 and a white point of 1 mean no adjustment.
    EXPECT_EQ(decoded.gradeBlending, 50);
    EXPECT_EQ(decoded.whitePoint, 1);
    EXPECT_FALSE(decode(R"({"enabled": false})").enabled);
}

TEST(MaskLayerJson, FlattenedKeyNeedsAPositiveCount)
{
    struct Case {
        const char* text;
        bool keyKept;
        int64_t count;
    };
    // The key and the count are valid only together. A key with a count of zero or none is
    // dropped, and a count of 3 without a key falls back to 0.
    const Case cases[] = {
        {R"({"jtFlattenedMaskKey": "k", "jtFlattenedComponentCount": 0})", false, 0},
        {R"({"jtFlattenedComponentCount": 3})", false, 0},
        {R"({"jtFlattenedMaskKey": "k"})", false, 0},
        {R"({"jtFlattenedMaskKey": "k", "jtFlattenedComponentCount": 2})", true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const MaskLayer layer = decode(c.text);
        EXPECT_EQ(layer.flattenedMaskKey.has_value(), c.keyKept);
        EXPECT_EQ(layer.flattenedComponentCount, c.count);
        // The sizes differ by one, so just one entry of the pair disappears from the JSON when the
        // key is dropped.
        EXPECT_EQ(layer.toJson().size(), c.keyKept ? 37u : 36u);
    }
}

TEST(MaskLayerJson, RoundTripsAndRefusesWrongTypes)
{
    MaskLayer layer("Sky");
    layer.components = {componentWithEverything(MaskKind::colorRange)};
    layer.flattenedMaskKey = "bake-1";
    layer.flattenedComponentCount = 1;
    layer.exposure = -0.5;
    layer.toneCurve.parametricShadows = 30;
    layer.gradeBalance = -20;
    const Json encoded = layer.toJson();
    EXPECT_EQ(MaskLayer::fromJson(encoded), layer);
    EXPECT_EQ(MaskLayer::fromJson(encoded).toJson().dump(), encoded.dump());

    // Errors in nested values reach the top: an unknown combine mode in one component or a tone
    // curve of the wrong type fails the whole layer. A fractional count and a shortened id are
    // refused as well.
    for (const char* text : {R"({"name": 5})", R"({"jtFlattenedComponentCount": 1.5})", R"({"exposure": "1"})",
                             R"({"components": [{"mode": "union"}]})", R"({"toneCurve": []})",
                             R"({"id": "E621E1F8-C36C-495A-93FC"})"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(decode(text), JsonDecodingError);
    }
}

TEST(MaskLayerPredicates, TellRenderableFromAnyAdjustment)
{
    EXPECT_FALSE(MaskLayer("New").hasRenderableAdjustments());
    EXPECT_FALSE(MaskLayer("New").hasAdjustments());

    struct Case {
        const char* name;
        void (*change)(MaskLayer&);
        bool renderable;
        bool any;
    };
    // Hue, balance, blending and a curve boundary do nothing visible while their amounts are zero,
    // so they count as adjustments but not as renderable ones. NaN differs from its default and
    // counts as both; negative zero equals zero and counts as neither.
    const Case cases[] = {
        {"grading hue", [](MaskLayer& l) { l.gradeShadowsHue = 120; }, false, true},
        {"grading balance", [](MaskLayer& l) { l.gradeBalance = 10; }, false, true},
        {"grading blending", [](MaskLayer& l) { l.gradeBlending = 30; }, false, true},
        {"grading amount", [](MaskLayer& l) { l.gradeGlobalAmount = 0.1; }, true, true},
        {"white point", [](MaskLayer& l) { l.whitePoint = 0.95; }, true, true},
        {"NaN exposure", [](MaskLayer& l) { l.exposure = std::nan(""); }, true, true},
        {"moved boundary", [](MaskLayer& l) { l.toneCurve.shadowBoundary = 0.25; }, false, true},
        {"curve amount", [](MaskLayer& l) { l.toneCurve.parametricLights = 10; }, true, true},
        {"signed zero", [](MaskLayer& l) { l.dehaze = -0.0; }, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MaskLayer layer("Layer");
        // Each case changes one field of a new layer, so the result depends on that field alone.
        c.change(layer);
        EXPECT_EQ(layer.hasRenderableAdjustments(), c.renderable);
        EXPECT_EQ(layer.hasAdjustments(), c.any);
    }
}

TEST(MaskLayerDuplicate, CopiesWithNewIdsAtEveryLevel)
{
    MaskLayer source("Portrait");
    source.components = {componentWithEverything(MaskKind::brush), componentWithEverything(MaskKind::colorRange)};
    source.exposure = 0.3;
    // A full copy taken before duplicating, ids included, to detect any change to the source.
    const MaskLayer original = source;

    for (bool inverting : {false, true}) {
        SCOPED_TRACE(inverting);
        MaskLayer copy = source.duplicated(inverting);
        EXPECT_EQ(source, original);  // the source is not modified
        const std::vector<Uuid> sourceIds = idsOf(source);
        // Looks for each new id among all ids of the source, not just at the same position, so an
        // id moved to another level would be noticed too.
        for (const Uuid& id : idsOf(copy))
            EXPECT_EQ(std::count(sourceIds.begin(), sourceIds.end(), id), 0);
        // The source is not inverted, so the copy's flag equals the argument in both rounds.
        EXPECT_EQ(copy.inverted, inverting);
        // Undoes the two intended differences, ids and inversion. The equality that follows then
        // covers the remaining fields, including ones added to the comparison later.
        adoptIds(copy, source);
        copy.inverted = source.inverted;
        EXPECT_EQ(copy, source);
    }
}

TEST(MaskLayerReset, KeepsIdentityMaskAndFlatteningOnly)
{
    MaskLayer layer("Face");
    layer.components = {componentWithEverything(MaskKind::brush)};
    layer.inverted = true;
    // Switched off and inverted on purpose: these differ from a new layer, so a reset that rebuilt
    // the layer from defaults would be caught.
    layer.enabled = false;
    layer.flattenedMaskKey = "bake";
    layer.flattenedComponentCount = 1;
    layer.exposure = 1.5;
    layer.gradeBlending = 10;
    layer.toneCurve.parametricDarks = 20;
    const MaskLayer before = layer;

    layer.resetAdjustments();
    EXPECT_EQ(layer.id, before.id);
    EXPECT_EQ(layer.name, "Face");
    EXPECT_EQ(layer.components, before.components);
    EXPECT_TRUE(layer.inverted);
    EXPECT_FALSE(layer.enabled);
    EXPECT_EQ(layer.flattenedMaskKey, "bake");
    EXPECT_EQ(layer.flattenedComponentCount, 1);
    // This also proves that blending went back to 50 and not to 0, since a value other than the
    // default would count as an adjustment.
    EXPECT_FALSE(layer.hasAdjustments());
    EXPECT_FALSE(layer.hasRenderableAdjustments());
}

TEST(MaskCompoundJson, DefaultsAndFormatVersion)
{
    const MaskCompound empty = MaskCompound::fromJson(Json::object());
    EXPECT_EQ(empty.formatVersion, 1);
    EXPECT_TRUE(empty.isCurrentFormat());
    EXPECT_EQ(empty.name, "Mask Group");
    EXPECT_TRUE(empty.memberLayerIDs.empty());
    // Absent here, so the empty group writes four keys; the fifth appears below once the list is
    // set.
    EXPECT_FALSE(empty.enabledMemberLayerIDsBeforeHide.has_value());
    EXPECT_EQ(empty.toJson().size(), 4u);

    const MaskCompound later = MaskCompound::fromJson(Json::parse(R"({"formatVersion": 2})"));
    // A newer format is not an error: the number is kept as read, and the caller can ask whether
    // it is the current one.
    EXPECT_EQ(later.formatVersion, 2);
    EXPECT_FALSE(later.isCurrentFormat());

    // The empty last list is present, which differs from the absent one above. It has to survive
    // the round trip and adds a fifth key.
    const MaskCompound hidden(Uuid::random(), 1, "Both", {Uuid::random(), Uuid::random()}, std::vector<Uuid>{});
    EXPECT_EQ(MaskCompound::fromJson(hidden.toJson()), hidden);
    EXPECT_EQ(hidden.toJson().size(), 5u);

    // One entry that is not an id fails the whole group instead of being left out of the list.
    EXPECT_THROW(MaskCompound::fromJson(Json::parse(R"({"memberLayerIDs": ["x"]})")), JsonDecodingError);
    EXPECT_THROW(MaskCompound::fromJson(Json::parse(R"({"formatVersion": "1"})")), JsonDecodingError);
}
