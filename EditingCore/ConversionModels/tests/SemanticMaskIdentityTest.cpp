/*
 * Checks the data that lets a stored semantic mask be recognised later: the person regions, the
 * model and mask ids, the anchors and the click guidance. Region lists are first brought to one
 * normal form, then judged replayable together with the model id. The JSON tests require a
 * lossless round trip and a decoding error for incomplete records. The last test ties enum values,
 * raw strings and display names together.
 */
#include "EditingCore/ConversionModels/SemanticMaskIdentity.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

using namespace ovelmere::editing;

namespace {

using Regions = std::vector<PersonRegion>;

}  // namespace

// Regions are sorted in enum order and duplicates dropped, so {hair, facialSkin, hair} becomes
// {facialSkin, hair}. If entirePerson occurs anywhere the result is empty, which means an empty
// list stands for the whole person.
TEST(PersonRegionTest, NormalisedFormIsOrderedUniqueAndEmptyForTheEntirePerson)
{
    struct Case {
        Regions input;
        Regions expected;
    };
    const Case cases[] = {
        {{}, {}},
        {{PersonRegion::hair, PersonRegion::facialSkin, PersonRegion::hair},
         {PersonRegion::facialSkin, PersonRegion::hair}},
        {{PersonRegion::lips, PersonRegion::entirePerson}, {}},
        {{PersonRegion::clothes, PersonRegion::teeth, PersonRegion::irisAndPupil},
         {PersonRegion::irisAndPupil, PersonRegion::teeth, PersonRegion::clothes}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(normalizedPersonRegions(c.input), c.expected);
    EXPECT_EQ(displayName(PersonRegion::irisAndPupil), "Iris and Pupil");
    EXPECT_EQ(displayName(PersonRegion::entirePerson), "Entire Person");
}

TEST(PersonRegionTest, ReplayableOnlyForSupportedRegionsOfTheCurrentModel)
{
    const std::optional<std::string> current = std::string(PersonRegionSemantics::id);
    struct Case {
        Regions regions;
        std::optional<std::string> model;
        bool replayable;
    };
    // Three things must hold: at least one specific region, the current model id, and support for
    // the regions listed. With the current id, {hair, lips} fails while {clothes, facialSkin}
    // passes.
    const Case cases[] = {
        {{}, current, false},
        {{PersonRegion::entirePerson}, current, false},
        {{PersonRegion::hair}, std::nullopt, false},
        {{PersonRegion::hair}, std::string("mediapipe-selfie-multiclass-256-fp32-context20-vision-intersection-v2"),
         false},
        {{PersonRegion::hair, PersonRegion::lips}, current, false},
        {{PersonRegion::clothes, PersonRegion::facialSkin}, current, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PersonRegionSemantics::isReplayable(c.regions, c.model), c.replayable);
}

TEST(SemanticMaskSemanticsTest, CurrentOnlyForItsOwnKind)
{
    const std::optional<std::string> people = std::string(SemanticMaskSemantics::personInstanceID);
    const std::optional<std::string> object = std::string(SemanticMaskSemantics::objectClickID);
    EXPECT_TRUE(SemanticMaskSemantics::isCurrent(people, MaskKind::person));
    EXPECT_TRUE(SemanticMaskSemantics::isCurrent(object, MaskKind::object));
    // An id is valid only together with its mask kind, so the people id does not make an object or
    // sky mask current.
    EXPECT_FALSE(SemanticMaskSemantics::isCurrent(people, MaskKind::object));
    EXPECT_FALSE(SemanticMaskSemantics::isCurrent(std::nullopt, MaskKind::person));
    EXPECT_FALSE(SemanticMaskSemantics::isCurrent(people, MaskKind::sky));
}

TEST(SemanticRecordsJson, EveryKeyIsRequired)
{
    // The numbers agree with each other: the centroid is the middle of the bounds (0.1 + 0.3 / 2 =
    // 0.25) and the area is 0.3 * 0.4 = 0.12.
    const SemanticInstanceAnchor anchor{{0.1, 0.2, 0.3, 0.4}, {0.25, 0.4}, 0.12, {{0.15, 0.25, 0.05, 0.05}}};
    EXPECT_EQ(SemanticInstanceAnchor::fromJson(anchor.toJson()), anchor);
    const ObjectMaskGuidance guidance{ObjectMaskGuidanceKind::click, {{0.5, 0.5}}};
    // Comparing the text fixes key names, key order and number format, which a round trip alone
    // would not notice.
    EXPECT_EQ(guidance.toJson().dump(), R"({"kind":"click","points":[{"x":0.5,"y":0.5}]})");
    EXPECT_EQ(ObjectMaskGuidance::fromJson(guidance.toJson()), guidance);

    for (const char* key : {"bounds", "centroid", "areaFraction", "faceBounds"}) {
        SCOPED_TRACE(key);
        // A fresh copy for each key leaves exactly one key missing at a time.
        Json missing = anchor.toJson();
        missing.erase(key);
        EXPECT_THROW(SemanticInstanceAnchor::fromJson(missing), JsonDecodingError);
    }
    // The kind string is matched with its case, so "Click" is an error and not read as click.
    EXPECT_THROW(ObjectMaskGuidance::fromJson(Json::parse(R"({"kind": "Click", "points": []})")), JsonDecodingError);
    EXPECT_THROW(MaskBrushPoint::fromJson(Json::parse(R"({"x": 0.5})")), JsonDecodingError);
}

TEST(MaskKindTest, NamesListsAndFamilies)
{
    EXPECT_EQ(displayName(MaskKind::person), "People");
    EXPECT_EQ(displayName(MaskKind::buildings), "Built Environment");
    EXPECT_EQ(displayName(MaskKind::luminanceRange), "Luminance Range");
    EXPECT_EQ(kMaskKindAllCases.size(), 10u);
    EXPECT_EQ(kMaskKindAllKinds.size(), 14u);
    // Each enum value must equal its position in the list, so a new kind has to be added at the
    // same place in both.
    for (size_t i = 0; i < kMaskKindAllKinds.size(); ++i)
        EXPECT_EQ(static_cast<size_t>(kMaskKindAllKinds[i]), i);
    for (MaskKind kind : kMaskKindAllKinds) {
        SCOPED_TRACE(std::string(rawValue(kind)));
        EXPECT_EQ(enumFromRawValue<MaskKind>(rawValue(kind)), kind);
        // Scene regions must be a subset of the semantic kinds; the reverse is not demanded.
        if (isSceneRegion(kind)) {
            EXPECT_TRUE(isSemantic(kind));
        }
    }
    for (MaskKind kind : {MaskKind::linearGradient, MaskKind::radialGradient, MaskKind::brush,
                          MaskKind::luminanceRange, MaskKind::colorRange})
        EXPECT_FALSE(isSemantic(kind));
    // An unknown raw value gives nullopt and no fallback kind. Display names are separate: person
    // shows as "People", yet "people" does not decode.
    EXPECT_FALSE(enumFromRawValue<MaskKind>("Sky").has_value());
    EXPECT_FALSE(enumFromRawValue<MaskKind>("people").has_value());
    EXPECT_FALSE(enumFromRawValue<MaskCombineMode>("union").has_value());
    for (MaskCombineMode mode : kMaskCombineModeAllCases)
        EXPECT_EQ(enumFromRawValue<MaskCombineMode>(rawValue(mode)), mode);
}
