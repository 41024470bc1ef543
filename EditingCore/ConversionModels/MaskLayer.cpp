/*
 * Copies, resets, compares, hashes and converts mask layers and mask compounds to and from JSON.
 * Tables of member pointers drive most of the work on a layer's numbers: one pairs fields with
 * neutral values for the "is anything adjusted" tests, two pair fields with JSON keys for writing,
 * reading and hashing. Equality goes through tuples of references instead, so a new numeric field
 * has to be entered in the tables and in the tuple to be tested, stored, hashed and compared
 * alike. Decoding starts from a default object and overwrites it field by field, which makes the
 * header's initialisers the fallback for the numeric fields.
 */
#include "EditingCore/ConversionModels/MaskLayer.h"

#include "EditingCore/ConversionModels/CanonicalText.h"

namespace ovelmere::editing {

namespace {

// The nineteen tone and colour adjustments of a layer with their neutral values, in
// declaration order.
struct NeutralField {
    double MaskLayer::*field;
    double neutral;
};

// The neutral values must match the header's initialisers, because resetAdjustments() takes its
// values from a default layer: a mismatch would make a layer just reset report itself as adjusted.
// whitePoint and midpoint rest at 1, so a plain test against zero would not do.
constexpr NeutralField kToneAndColorFields[] = {
    {&MaskLayer::exposure, 0},     {&MaskLayer::blackPoint, 0},   {&MaskLayer::whitePoint, 1},
    {&MaskLayer::midpoint, 1},     {&MaskLayer::contrast, 0},     {&MaskLayer::shadows, 0},
    {&MaskLayer::darks, 0},        {&MaskLayer::lights, 0},       {&MaskLayer::highlights, 0},
    {&MaskLayer::temperature, 0},  {&MaskLayer::tint, 0},         {&MaskLayer::redBalance, 0},
    {&MaskLayer::greenBalance, 0}, {&MaskLayer::blueBalance, 0},  {&MaskLayer::saturation, 0},
    {&MaskLayer::vibrance, 0},     {&MaskLayer::texture, 0},      {&MaskLayer::clarity, 0},
    {&MaskLayer::dehaze, 0},
};

// `!=` is true for NaN, so a NaN field counts as different.
bool anyToneOrColorAdjusted(const MaskLayer& layer)
{
    for (const NeutralField& f : kToneAndColorFields)
        if (layer.*(f.field) != f.neutral)
            return true;
    return false;
}

struct NamedDouble {
    const char* key;
    double MaskLayer::*field;
};

// The strings are the stored key names, so renaming one makes existing data fall back to the
// default for that field. The order matters as well, since hashInto() feeds the values in table
// order.
constexpr NamedDouble kAdjustmentKeys[] = {
    {"exposure", &MaskLayer::exposure},       {"blackPoint", &MaskLayer::blackPoint},
    {"whitePoint", &MaskLayer::whitePoint},   {"midpoint", &MaskLayer::midpoint},
    {"contrast", &MaskLayer::contrast},       {"shadows", &MaskLayer::shadows},
    {"darks", &MaskLayer::darks},             {"lights", &MaskLayer::lights},
    {"highlights", &MaskLayer::highlights},   {"temperature", &MaskLayer::temperature},
    {"tint", &MaskLayer::tint},               {"redBalance", &MaskLayer::redBalance},
    {"greenBalance", &MaskLayer::greenBalance}, {"blueBalance", &MaskLayer::blueBalance},
    {"saturation", &MaskLayer::saturation},   {"vibrance", &MaskLayer::vibrance},
    {"texture", &MaskLayer::texture},         {"clarity", &MaskLayer::clarity},
    {"dehaze", &MaskLayer::dehaze},
};

// Kept apart from the adjustment keys so that the tone curve can be written and hashed between the
// two groups.
constexpr NamedDouble kGradingKeys[] = {
    {"gradeShadowsHue", &MaskLayer::gradeShadowsHue},
    {"gradeShadowsAmount", &MaskLayer::gradeShadowsAmount},
    {"gradeMidtonesHue", &MaskLayer::gradeMidtonesHue},
    {"gradeMidtonesAmount", &MaskLayer::gradeMidtonesAmount},
    {"gradeHighlightsHue", &MaskLayer::gradeHighlightsHue},
    {"gradeHighlightsAmount", &MaskLayer::gradeHighlightsAmount},
    {"gradeGlobalHue", &MaskLayer::gradeGlobalHue},
    {"gradeGlobalAmount", &MaskLayer::gradeGlobalAmount},
    {"gradeBlending", &MaskLayer::gradeBlending},
    {"gradeBalance", &MaskLayer::gradeBalance},
};

// Every stored property in declaration order, for equality; a new field belongs here too.
auto storedFields(const MaskLayer& s)
{
    // The tuple holds references, not copies, so it must not outlive the layer passed in;
    // operator== uses it within a single expression.
    return std::tie(s.id, s.name, s.components, s.inverted, s.enabled, s.flattenedMaskKey, s.flattenedComponentCount,
                    s.exposure, s.blackPoint, s.whitePoint, s.midpoint, s.contrast, s.shadows, s.darks, s.lights,
                    s.highlights, s.temperature, s.tint, s.redBalance, s.greenBalance, s.blueBalance, s.saturation,
                    s.vibrance, s.texture, s.clarity, s.dehaze, s.toneCurve, s.gradeShadowsHue, s.gradeShadowsAmount,
                    s.gradeMidtonesHue, s.gradeMidtonesAmount, s.gradeHighlightsHue, s.gradeHighlightsAmount,
                    s.gradeGlobalHue, s.gradeGlobalAmount, s.gradeBlending, s.gradeBalance);
}

auto storedFields(const MaskCompound& s)
{
    return std::tie(s.id, s.formatVersion, s.name, s.memberLayerIDs, s.enabledMemberLayerIDsBeforeHide);
}

}  // namespace

// Starts from a full copy and then replaces ids at every level, so a field added to a layer is
// duplicated without a change here, whereas a new nested record with its own id needs its own
// loop. The flattened mask key is copied as it is, which leaves both layers naming the same stored
// bitmap.
MaskLayer MaskLayer::duplicated(bool invertingCopy) const
{
    MaskLayer copy = *this;
    copy.id = Uuid::random();
    for (MaskComponent& component : copy.components) {
        component.id = Uuid::random();
        for (MaskBrushStroke& stroke : component.brushStrokes)
            stroke.id = Uuid::random();
        for (MaskColorSample& sample : component.colorSamples)
            sample.id = Uuid::random();
        // The contribution lists are optional; an absent list stays absent in the copy.
        if (component.colorRangeContributions)
            for (MaskColorRangeContribution& contribution : *component.colorRangeContributions) {
                contribution.id = Uuid::random();
                // Representatives are colour samples nested one level deeper than the component's
                // own samples, so the loop over colorSamples does not reach them.
                for (MaskColorSample& representative : contribution.representatives)
                    representative.id = Uuid::random();
            }
        if (component.luminanceRangeContributions)
            for (MaskLuminanceRangeContribution& contribution : *component.luminanceRangeContributions)
                contribution.id = Uuid::random();
    }
    if (invertingCopy)
        copy.inverted = !copy.inverted;
    return copy;
}

// Works by exclusion: a default layer receives the fields to keep and then replaces this one. A
// new adjustment is therefore reset without a change here, but a new field that is not an
// adjustment is lost unless it is carried over too.
void MaskLayer::resetAdjustments()
{
    MaskLayer neutral(name);
    // The constructor has already drawn a random id; without this line the layer would lose its
    // identity, and compounds that list it by id would no longer match it.
    neutral.id = id;
    neutral.components = std::move(components);
    neutral.inverted = inverted;
    neutral.enabled = enabled;
    neutral.flattenedMaskKey = std::move(flattenedMaskKey);
    neutral.flattenedComponentCount = flattenedComponentCount;
    *this = std::move(neutral);
}

bool MaskLayer::hasRenderableAdjustments() const
{
    if (anyToneOrColorAdjusted(*this))
        return true;
    // Asks whether the curve has an effect, while hasAdjustments() asks whether it differs from
    // the default settings.
    if (!toneCurve.isIdentity())
        return true;
    // Hues, blending and balance are left out because they count for nothing without an amount. A
    // layer with gradeShadowsHue 210 and all amounts 0 gives false here but true from
    // hasAdjustments().
    return gradeShadowsAmount != 0 || gradeMidtonesAmount != 0 || gradeHighlightsAmount != 0
        || gradeGlobalAmount != 0;
}

bool MaskLayer::hasAdjustments() const
{
    if (anyToneOrColorAdjusted(*this))
        return true;
    if (toneCurve != ToneCurveSettings{})
        return true;
    // Blending is compared with 50, its neutral value; a test against 0 would report every new
    // layer as adjusted.
    return gradeShadowsHue != 0 || gradeShadowsAmount != 0 || gradeMidtonesHue != 0 || gradeMidtonesAmount != 0
        || gradeHighlightsHue != 0 || gradeHighlightsAmount != 0 || gradeGlobalHue != 0 || gradeGlobalAmount != 0
        || gradeBlending != 50 || gradeBalance != 0;
}

Json MaskLayer::toJson() const
{
    Json object = Json::object();
    object["id"] = id.toString();
    object["name"] = name;
    object["components"] = json::writeRecordList(components);
    object["inverted"] = inverted;
    object["enabled"] = enabled;
    // The key is left out when absent, while the count is written in either case. That gives 6
    // keys up to the count, 19 adjustments, the tone curve and 10 grading values, 36 in all, or 37
    // with the mask key.
    if (flattenedMaskKey)
        object["jtFlattenedMaskKey"] = *flattenedMaskKey;
    object["jtFlattenedComponentCount"] = flattenedComponentCount;
    for (const NamedDouble& f : kAdjustmentKeys)
        object[f.key] = json::writeDouble(this->*(f.field), std::string("MaskLayer.") + f.key);
    object["toneCurve"] = toneCurve.toJson();
    for (const NamedDouble& f : kGradingKeys)
        object[f.key] = json::writeDouble(this->*(f.field), std::string("MaskLayer.") + f.key);
    return object;
}

MaskLayer MaskLayer::fromJson(const Json& value)
{
    const json::ObjectReader reader(value, "MaskLayer");
    MaskLayer layer;
    layer.id = reader.uuidOrRandom("id");
    layer.name = reader.stringOr("name", "Mask");
    layer.components = reader.arrayOr<MaskComponent>("components", json::readRecord<MaskComponent>);
    layer.inverted = reader.boolOr("inverted", false);
    layer.enabled = reader.boolOr("enabled", true);
    layer.flattenedMaskKey = reader.optionalString("jtFlattenedMaskKey");
    layer.flattenedComponentCount = reader.intOr("jtFlattenedComponentCount", 0);
    // The fallback is the value the fresh layer already holds, so a missing whitePoint reads as 1
    // and a missing gradeBlending as 50 without repeating the defaults.
    for (const NamedDouble& f : kAdjustmentKeys)
        layer.*(f.field) = reader.doubleOr(f.key, layer.*(f.field));
    if (const Json* curve = reader.find("toneCurve"))
        layer.toneCurve = ToneCurveSettings::fromJson(*curve);
    for (const NamedDouble& f : kGradingKeys)
        layer.*(f.field) = reader.doubleOr(f.key, layer.*(f.field));
    // Key and count are only meaningful together, so either one alone clears both: a key with
    // count 0 loses the key, and a count of 3 without a key becomes 0.
    if (!layer.flattenedMaskKey || layer.flattenedComponentCount < 1) {
        layer.flattenedMaskKey.reset();
        layer.flattenedComponentCount = 0;
    }
    return layer;
}

// Covers the same fields as storedFields(), in the same order. Text goes through combineText
// because names equal by canonical equivalence must also hash alike, or equal layers could land in
// different hash buckets.
void MaskLayer::hashInto(Hasher& hasher) const
{
    hasher.combine(id);
    hasher.combineText(name);
    hasher.combine(components);
    hasher.combine(inverted);
    hasher.combine(enabled);
    hasher.combineText(flattenedMaskKey);
    hasher.combine(flattenedComponentCount);
    for (const NamedDouble& f : kAdjustmentKeys)
        hasher.combine(this->*(f.field));
    hasher.combine(toneCurve);
    for (const NamedDouble& f : kGradingKeys)
        hasher.combine(this->*(f.field));
}

bool operator==(const MaskLayer& a, const MaskLayer& b)
{
    return sameFields(storedFields(a), storedFields(b));
}

// Inside the parentheses of the initialisers the names mean the parameters, outside them the
// members, so each argument is moved into the member of the same name.
MaskCompound::MaskCompound(Uuid id, int64_t formatVersion, std::string name, std::vector<Uuid> memberLayerIDs,
                           std::optional<std::vector<Uuid>> enabledMemberLayerIDsBeforeHide)
    : id(id),
      formatVersion(formatVersion),
      name(std::move(name)),
      memberLayerIDs(std::move(memberLayerIDs)),
      enabledMemberLayerIDsBeforeHide(std::move(enabledMemberLayerIDsBeforeHide))
{
}

Json MaskCompound::toJson() const
{
    Json object = Json::object();
    object["id"] = id.toString();
    object["formatVersion"] = formatVersion;
    object["name"] = name;
    object["memberLayerIDs"] = json::writeUuidList(memberLayerIDs);
    // An empty list is still written, since it differs from an absent one: the compound is hidden
    // and none of its members was enabled, rather than being shown.
    if (enabledMemberLayerIDsBeforeHide)
        object["enabledMemberLayerIDsBeforeHide"] = json::writeUuidList(*enabledMemberLayerIDsBeforeHide);
    return object;
}

MaskCompound MaskCompound::fromJson(const Json& value)
{
    const json::ObjectReader reader(value, "MaskCompound");
    MaskCompound compound;
    compound.id = reader.uuidOrRandom("id");
    // A missing version counts as 1. Other versions are kept as read rather than rejected, and
    // isCurrentFormat() tells them apart later.
    compound.formatVersion = reader.intOr("formatVersion", 1);
    compound.name = reader.stringOr("name", "Mask Group");
    compound.memberLayerIDs = reader.arrayOr<Uuid>("memberLayerIDs", json::readUuidElement);
    compound.enabledMemberLayerIDsBeforeHide =
        reader.optionalArray<Uuid>("enabledMemberLayerIDsBeforeHide", json::readUuidElement);
    return compound;
}

void MaskCompound::hashInto(Hasher& hasher) const
{
    hasher.combine(id);
    hasher.combine(formatVersion);
    hasher.combineText(name);
    hasher.combine(memberLayerIDs);
    hasher.combine(enabledMemberLayerIDsBeforeHide);
}

bool operator==(const MaskCompound& a, const MaskCompound& b)
{
    return sameFields(storedFields(a), storedFields(b));
}

}  // namespace ovelmere::editing
