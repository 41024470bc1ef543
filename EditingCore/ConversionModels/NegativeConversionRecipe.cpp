/*
 * Converts an edit recipe to JSON and back, and supplies its equality, hash, settings paste and
 * check of mask compounds. Text enters through decode, which parses it and hands the result to
 * fromJson; that starts from a default recipe and overwrites what the object holds, using the same
 * keys that toJson writes. Equality and hashInto walk the same fields, so equal recipes give equal
 * hashes. A new field therefore has to be added to storedFields, toJson, fromJson and hashInto
 * together, and to pastingSettings if it belongs to the look. None of these methods changes the
 * recipe it is called on.
 */
#include "EditingCore/ConversionModels/NegativeConversionRecipe.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "EditingCore/ConversionModels/CanonicalText.h"

namespace ovelmere::editing {

namespace {

// Reads an enum stored as its raw text. A key that is not found gives the fallback, while a value
// that is found goes through readEnum with its path, so an unknown name is not quietly replaced by
// the fallback.
template <typename E>
E readEnumField(const json::ObjectReader& reader, std::string_view key, E fallback)
{
    const Json* value = reader.find(key);
    if (!value)
        return fallback;
    return json::readEnum<E>(*value, reader.path(key), enumFromRawValue<E>);
}

// Like readEnumField, but a key that is not found stays nullopt, so "never resolved" remains
// distinct from every real enum value.
template <typename E>
std::optional<E> readOptionalEnumField(const json::ObjectReader& reader, std::string_view key)
{
    const Json* value = reader.find(key);
    if (!value)
        return std::nullopt;
    return json::readEnum<E>(*value, reader.path(key), enumFromRawValue<E>);
}

// "maskCompounds" never fails the recipe: anything unreadable in it gives no compounds.
std::vector<MaskCompound> readCompoundsTolerantly(const json::ObjectReader& reader)
{
    const Json* value = reader.find("maskCompounds");
    if (!value || !value->is_array())
        return {};
    // One unreadable element makes the whole list empty; the compounds read before it are dropped
    // too. Only decoding errors are absorbed here, so other exceptions still pass through.
    try {
        return json::ObjectReader::readArray<MaskCompound>(*value, reader.path("maskCompounds"),
                                                           json::readRecord<MaskCompound>);
    } catch (const JsonDecodingError&) {
        return {};
    }
}

// Every stored property in declaration order, for equality; a new field belongs here too.
auto storedFields(const NegativeConversionRecipe& s)
{
    // std::tie holds references, so no string or vector is copied, but the tuple is usable only
    // while the recipe it was made from is alive.
    return std::tie(s.algorithmVersion, s.conversionStage, s.filmType, s.filmBaseSample, s.inputSource,
                    s.resolvedInputSource, s.conversionProfile, s.conversionProfileVersion, s.preSaturation,
                    s.analysisEdgeExclusion, s.analysisVersion, s.rotationDegrees, s.cropRect, s.straightenDegrees,
                    s.exposure, s.blackPoint, s.whitePoint, s.midpoint, s.shadows, s.darks, s.lights, s.highlights,
                    s.contrast, s.toneCurve, s.toneStartingPointID, s.toneStartingPointVersion, s.colorStartingPointID,
                    s.colorStartingPointVersion, s.temperature, s.tint, s.redBalance, s.greenBalance, s.blueBalance,
                    s.saturation, s.vibrance, s.texture, s.clarity, s.presenceAlgorithmVersion, s.dehaze,
                    s.dehazeAlgorithmVersion, s.calibShadowTint, s.calibRedHue, s.calibRedSat, s.calibGreenHue,
                    s.calibGreenSat, s.calibBlueHue, s.calibBlueSat, s.gradeShadowsHue, s.gradeShadowsAmount,
                    s.gradeMidtonesHue, s.gradeMidtonesAmount, s.gradeHighlightsHue, s.gradeHighlightsAmount,
                    s.gradeGlobalHue, s.gradeGlobalAmount, s.gradeBlending, s.gradeBalance, s.denoiseAmount,
                    s.denoiseChromaOnly, s.denoiseModelVersion, s.sharpenAmount, s.sharpenLumaOnly,
                    s.sharpenModelVersion, s.unsharpAmount, s.unsharpRadius, s.spots, s.maskLayers, s.maskCompounds,
                    s.monochrome, s.monoRed, s.monoOrange, s.monoYellow, s.monoGreen, s.monoAqua, s.monoBlue,
                    s.monoPurple, s.monoMagenta);
}

}  // namespace

// The text form used both in the JSON and in the hash. Every stage other than logDensity comes out
// as "identity", so a further stage needs its own branch here and in enumFromRawValue, or it would
// be read back as identity.
std::string_view rawValue(ConversionStage stage)
{
    return stage == ConversionStage::logDensity ? "logDensity" : "identity";
}

// The reverse of rawValue, passed to json::readEnum by the enum readers above. The match is exact
// and case-sensitive: "logDensity" is known, "LogDensity" gives nullopt.
template <>
std::optional<ConversionStage> enumFromRawValue<ConversionStage>(std::string_view raw)
{
    if (raw == "logDensity")
        return ConversionStage::logDensity;
    if (raw == "identity")
        return ConversionStage::identity;
    return std::nullopt;
}

// Sets the keys in declaration order, so a new field goes at its declared place. Numbers, flags,
// enums and lists are written even when they hold their defaults, which keeps a stored recipe's
// meaning if a default in the header changes later.
Json NegativeConversionRecipe::toJson() const
{
    Json o = Json::object();
    // JSON has no form for NaN or infinity, so each double passes through writeDouble. The second
    // argument names the field for the error, for example "NegativeConversionRecipe.exposure" for
    // exposure.
    const auto number = [&o](const char* key, double value) {
        o[key] = json::writeDouble(value, std::string("NegativeConversionRecipe.") + key);
    };
    // An empty optional writes nothing, and fromJson turns the missing key back into an empty
    // optional. An optional that holds an empty string is still written, so the two states survive
    // a round trip.
    const auto optionalText = [&o](const char* key, const std::optional<std::string>& value) {
        if (value)
            o[key] = *value;
    };
    const auto optionalInteger = [&o](const char* key, const std::optional<int64_t>& value) {
        if (value)
            o[key] = *value;
    };

    o["algorithmVersion"] = algorithmVersion;
    o["conversionStage"] = rawValue(conversionStage);
    o["filmType"] = rawValue(filmType);
    if (filmBaseSample)
        o["filmBaseSample"] = filmBaseSample->toJson();
    // Several keys carry a "jt" prefix that the member names lack. The spelling must match the one
    // in fromJson exactly: a mismatch raises no error, the value just falls back to its default on
    // reading.
    o["jtInputSource"] = rawValue(inputSource);
    if (resolvedInputSource)
        o["jtResolvedInputSource"] = rawValue(*resolvedInputSource);
    o["jtConversionProfile"] = rawValue(conversionProfile);
    optionalText("jtConversionProfileVersion", conversionProfileVersion);
    number("jtPreSaturation", preSaturation);
    number("jtAnalysisEdgeExclusion", analysisEdgeExclusion);
    optionalText("jtAnalysisVersion", analysisVersion);
    o["rotationDegrees"] = rotationDegrees;
    if (cropRect)
        o["cropRect"] = cropRect->toJson();
    number("straightenDegrees", straightenDegrees);
    number("exposure", exposure);
    number("blackPoint", blackPoint);
    number("whitePoint", whitePoint);
    number("midpoint", midpoint);
    number("shadows", shadows);
    number("darks", darks);
    number("lights", lights);
    number("highlights", highlights);
    number("contrast", contrast);
    o["toneCurve"] = toneCurve.toJson();
    optionalText("jtToneStartingPointID", toneStartingPointID);
    optionalInteger("jtToneStartingPointVersion", toneStartingPointVersion);
    optionalText("jtColorStartingPointID", colorStartingPointID);
    optionalInteger("jtColorStartingPointVersion", colorStartingPointVersion);
    number("temperature", temperature);
    number("tint", tint);
    number("redBalance", redBalance);
    number("greenBalance", greenBalance);
    number("blueBalance", blueBalance);
    number("saturation", saturation);
    number("vibrance", vibrance);
    number("texture", texture);
    number("clarity", clarity);
    optionalText("presenceAlgorithmVersion", presenceAlgorithmVersion);
    number("dehaze", dehaze);
    optionalText("dehazeAlgorithmVersion", dehazeAlgorithmVersion);
    number("calibShadowTint", calibShadowTint);
    number("calibRedHue", calibRedHue);
    number("calibRedSat", calibRedSat);
    number("calibGreenHue", calibGreenHue);
    number("calibGreenSat", calibGreenSat);
    number("calibBlueHue", calibBlueHue);
    number("calibBlueSat", calibBlueSat);
    number("gradeShadowsHue", gradeShadowsHue);
    number("gradeShadowsAmount", gradeShadowsAmount);
    number("gradeMidtonesHue", gradeMidtonesHue);
    number("gradeMidtonesAmount", gradeMidtonesAmount);
    number("gradeHighlightsHue", gradeHighlightsHue);
    number("gradeHighlightsAmount", gradeHighlightsAmount);
    number("gradeGlobalHue", gradeGlobalHue);
    number("gradeGlobalAmount", gradeGlobalAmount);
    number("gradeBlending", gradeBlending);
    number("gradeBalance", gradeBalance);
    number("denoiseAmount", denoiseAmount);
    o["denoiseChromaOnly"] = denoiseChromaOnly;
    optionalText("denoiseModelVersion", denoiseModelVersion);
    number("sharpenAmount", sharpenAmount);
    o["sharpenLumaOnly"] = sharpenLumaOnly;
    optionalText("sharpenModelVersion", sharpenModelVersion);
    number("unsharpAmount", unsharpAmount);
    number("unsharpRadius", unsharpRadius);
    // The three lists get their key even when they are empty, unlike the optionals above.
    o["spots"] = json::writeRecordList(spots);
    o["maskLayers"] = json::writeRecordList(maskLayers);
    o["maskCompounds"] = json::writeRecordList(maskCompounds);
    o["monochrome"] = monochrome;
    number("monoRed", monoRed);
    number("monoOrange", monoOrange);
    number("monoYellow", monoYellow);
    number("monoGreen", monoGreen);
    number("monoAqua", monoAqua);
    number("monoBlue", monoBlue);
    number("monoPurple", monoPurple);
    number("monoMagenta", monoMagenta);
    return o;
}

// Builds on a default-constructed recipe, so a field whose key is missing keeps its initializer
// from the header. Keys that are not asked for here are ignored and do not survive a later toJson.
NegativeConversionRecipe NegativeConversionRecipe::fromJson(const Json& value)
{
    const json::ObjectReader r(value, "NegativeConversionRecipe");
    NegativeConversionRecipe x;
    // The field's current value is its own fallback, which keeps the defaults in one place, the
    // header. Without the keys, whitePoint stays 1.0 and gradeBlending stays 50. It works only
    // while each field is still untouched when it is read.
    const auto number = [&r](const char* key, double& field) { field = r.doubleOr(key, field); };

    x.algorithmVersion = r.stringOr("algorithmVersion", x.algorithmVersion);
    x.conversionStage = readEnumField(r, "conversionStage", x.conversionStage);
    x.filmType = readEnumField(r, "filmType", x.filmType);
    // A missing sample leaves the optional empty, but a sample that is there and cannot be decoded
    // fails the recipe. The crop and the tone curve below follow the same pattern.
    if (const Json* sample = r.find("filmBaseSample"))
        x.filmBaseSample = FilmBaseSample::fromJson(*sample);
    x.inputSource = readEnumField(r, "jtInputSource", x.inputSource);
    // With no stored value this stays empty, while inputSource above falls back to automatic.
    x.resolvedInputSource = readOptionalEnumField<InputSource>(r, "jtResolvedInputSource");
    x.conversionProfile = readEnumField(r, "jtConversionProfile", x.conversionProfile);
    x.conversionProfileVersion = r.optionalString("jtConversionProfileVersion");
    number("jtPreSaturation", x.preSaturation);
    number("jtAnalysisEdgeExclusion", x.analysisEdgeExclusion);
    x.analysisVersion = r.optionalString("jtAnalysisVersion");
    x.rotationDegrees = r.intOr("rotationDegrees", x.rotationDegrees);
    if (const Json* crop = r.find("cropRect"))
        x.cropRect = StoredRect::fromJson(*crop);
    number("straightenDegrees", x.straightenDegrees);
    number("exposure", x.exposure);
    number("blackPoint", x.blackPoint);
    number("whitePoint", x.whitePoint);
    number("midpoint", x.midpoint);
    number("shadows", x.shadows);
    number("darks", x.darks);
    number("lights", x.lights);
    number("highlights", x.highlights);
    number("contrast", x.contrast);
    // Without the key the curve keeps its default-constructed settings; it is a plain member, not
    // an optional, so there is no "no curve" state.
    if (const Json* curve = r.find("toneCurve"))
        x.toneCurve = ToneCurveSettings::fromJson(*curve);
    x.toneStartingPointID = r.optionalString("jtToneStartingPointID");
    x.toneStartingPointVersion = r.optionalInt("jtToneStartingPointVersion");
    x.colorStartingPointID = r.optionalString("jtColorStartingPointID");
    x.colorStartingPointVersion = r.optionalInt("jtColorStartingPointVersion");
    number("temperature", x.temperature);
    number("tint", x.tint);
    number("redBalance", x.redBalance);
    number("greenBalance", x.greenBalance);
    number("blueBalance", x.blueBalance);
    number("saturation", x.saturation);
    number("vibrance", x.vibrance);
    number("texture", x.texture);
    number("clarity", x.clarity);
    x.presenceAlgorithmVersion = r.optionalString("presenceAlgorithmVersion");
    number("dehaze", x.dehaze);
    x.dehazeAlgorithmVersion = r.optionalString("dehazeAlgorithmVersion");
    number("calibShadowTint", x.calibShadowTint);
    number("calibRedHue", x.calibRedHue);
    number("calibRedSat", x.calibRedSat);
    number("calibGreenHue", x.calibGreenHue);
    number("calibGreenSat", x.calibGreenSat);
    number("calibBlueHue", x.calibBlueHue);
    number("calibBlueSat", x.calibBlueSat);
    number("gradeShadowsHue", x.gradeShadowsHue);
    number("gradeShadowsAmount", x.gradeShadowsAmount);
    number("gradeMidtonesHue", x.gradeMidtonesHue);
    number("gradeMidtonesAmount", x.gradeMidtonesAmount);
    number("gradeHighlightsHue", x.gradeHighlightsHue);
    number("gradeHighlightsAmount", x.gradeHighlightsAmount);
    number("gradeGlobalHue", x.gradeGlobalHue);
    number("gradeGlobalAmount", x.gradeGlobalAmount);
    number("gradeBlending", x.gradeBlending);
    number("gradeBalance", x.gradeBalance);
    number("denoiseAmount", x.denoiseAmount);
    // The fallback is a literal because x.denoiseChromaOnly is false at this point. Since toJson
    // writes this key every time, a new recipe's false is read back as false; true appears only
    // for objects without the key.
    x.denoiseChromaOnly = r.boolOr("denoiseChromaOnly", true);  // stored recipes default to true
    x.denoiseModelVersion = r.optionalString("denoiseModelVersion");
    number("sharpenAmount", x.sharpenAmount);
    x.sharpenLumaOnly = r.boolOr("sharpenLumaOnly", x.sharpenLumaOnly);
    x.sharpenModelVersion = r.optionalString("sharpenModelVersion");
    number("unsharpAmount", x.unsharpAmount);
    number("unsharpRadius", x.unsharpRadius);
    x.spots = r.arrayOr<HealSpot>("spots", json::readRecord<HealSpot>);
    // Layers are read strictly, so a bad layer fails the recipe, whereas bad compounds on the next
    // line only cost the grouping.
    x.maskLayers = r.arrayOr<MaskLayer>("maskLayers", json::readRecord<MaskLayer>);
    x.maskCompounds = readCompoundsTolerantly(r);
    x.monochrome = r.boolOr("monochrome", x.monochrome);
    number("monoRed", x.monoRed);
    number("monoOrange", x.monoOrange);
    number("monoYellow", x.monoYellow);
    number("monoGreen", x.monoGreen);
    number("monoAqua", x.monoAqua);
    number("monoBlue", x.monoBlue);
    number("monoPurple", x.monoPurple);
    number("monoMagenta", x.monoMagenta);
    return x;
}

// Works in two steps so that each kind of failure has its own message. A result holds either a
// recipe or an error message, and ok() looks only at the recipe.
RecipeDecodeResult NegativeConversionRecipe::decode(std::string_view jsonText)
{
    Json parsed;
    try {
        parsed = Json::parse(jsonText);
    } catch (const Json::exception& error) {
        // Text that does not parse, including empty text, ends here with the parser's own
        // explanation after the prefix.
        return {.errorMessage = std::string("The recipe is not valid JSON: ") + error.what()};
    }
    try {
        return {.recipe = fromJson(parsed)};
    } catch (const JsonDecodingError& error) {
        // The text was valid JSON but did not fit the recipe, so the decoder's message is passed
        // on without the prefix.
        return {.errorMessage = error.what()};
    }
}

// Starts from a copy of the target and overwrites the listed fields one by one. A field that is
// not listed silently stays the target's, so a new look setting has no effect on pasting until it
// is added. Neither input changes, and pasting a recipe onto itself gives an equal recipe.
NegativeConversionRecipe NegativeConversionRecipe::pastingSettings(const NegativeConversionRecipe& source) const
{
    NegativeConversionRecipe result = *this;
    result.filmType = source.filmType;
    result.conversionProfile = source.conversionProfile;
    // The version goes along with the profile it belongs to, so the result never pairs the
    // source's profile with the target's profile version.
    result.conversionProfileVersion = source.conversionProfileVersion;
    result.preSaturation = source.preSaturation;
    result.analysisEdgeExclusion = source.analysisEdgeExclusion;

    result.exposure = source.exposure;
    result.blackPoint = source.blackPoint;
    result.whitePoint = source.whitePoint;
    result.midpoint = source.midpoint;
    result.shadows = source.shadows;
    result.darks = source.darks;
    result.lights = source.lights;
    result.highlights = source.highlights;
    result.contrast = source.contrast;
    result.toneCurve = source.toneCurve;
    // The optionals are assigned even when the source has none. A source without a starting point
    // therefore clears the target's id and version instead of leaving ones that no longer fit the
    // pasted tone.
    result.toneStartingPointID = source.toneStartingPointID;
    result.toneStartingPointVersion = source.toneStartingPointVersion;
    result.colorStartingPointID = source.colorStartingPointID;
    result.colorStartingPointVersion = source.colorStartingPointVersion;
    result.temperature = source.temperature;
    result.tint = source.tint;
    result.redBalance = source.redBalance;
    result.greenBalance = source.greenBalance;
    result.blueBalance = source.blueBalance;
    result.saturation = source.saturation;
    result.vibrance = source.vibrance;
    result.texture = source.texture;
    result.clarity = source.clarity;
    // The presence stage runs only under an exact version, so texture and clarity pasted without
    // it could have no effect on a target that has no version. The dehaze version below is copied
    // for the same reason.
    result.presenceAlgorithmVersion = source.presenceAlgorithmVersion;
    result.dehaze = source.dehaze;
    result.dehazeAlgorithmVersion = source.dehazeAlgorithmVersion;
    result.calibShadowTint = source.calibShadowTint;
    result.calibRedHue = source.calibRedHue;
    result.calibRedSat = source.calibRedSat;
    result.calibGreenHue = source.calibGreenHue;
    result.calibGreenSat = source.calibGreenSat;
    result.calibBlueHue = source.calibBlueHue;
    result.calibBlueSat = source.calibBlueSat;
    result.gradeShadowsHue = source.gradeShadowsHue;
    result.gradeShadowsAmount = source.gradeShadowsAmount;
    result.gradeMidtonesHue = source.gradeMidtonesHue;
    result.gradeMidtonesAmount = source.gradeMidtonesAmount;
    result.gradeHighlightsHue = source.gradeHighlightsHue;
    result.gradeHighlightsAmount = source.gradeHighlightsAmount;
    result.gradeGlobalHue = source.gradeGlobalHue;
    result.gradeGlobalAmount = source.gradeGlobalAmount;
    result.gradeBlending = source.gradeBlending;
    result.gradeBalance = source.gradeBalance;
    result.denoiseAmount = source.denoiseAmount;
    result.denoiseChromaOnly = source.denoiseChromaOnly;

    result.sharpenAmount = source.sharpenAmount;
    result.sharpenLumaOnly = source.sharpenLumaOnly;
    result.unsharpAmount = source.unsharpAmount;
    result.unsharpRadius = source.unsharpRadius;

    // The mix is copied even when the source's monochrome is off, so its channel values are
    // already in place when the switch is turned on later.
    result.monochrome = source.monochrome;
    result.monoRed = source.monoRed;
    result.monoOrange = source.monoOrange;
    result.monoYellow = source.monoYellow;
    result.monoGreen = source.monoGreen;
    result.monoAqua = source.monoAqua;
    result.monoBlue = source.monoBlue;
    result.monoPurple = source.monoPurple;
    result.monoMagenta = source.monoMagenta;
    return result;
}

// Filters in two passes: isCandidate judges each compound against the ids and the layer order,
// then candidates that share a layer are dropped. A compound is returned whole or not at all;
// nothing is repaired, and maskCompounds itself stays as stored.
std::vector<MaskCompound> NegativeConversionRecipe::wellFormedMaskCompounds() const
{
    // Counted over all stored compounds, malformed ones included, because an id clash makes a
    // compound ambiguous whether or not the other one is usable.
    std::unordered_map<Uuid, int> compoundIdCount;
    std::unordered_set<Uuid> memberIds;
    for (const MaskCompound& compound : maskCompounds) {
        ++compoundIdCount[compound.id];
        memberIds.insert(compound.memberLayerIDs.begin(), compound.memberLayerIDs.end());
    }
    std::unordered_map<Uuid, size_t> layerIndex;  // a repeated id keeps its last index
    std::unordered_set<Uuid> repeatedLayerIds;
    for (size_t i = 0; i < maskLayers.size(); ++i) {
        if (layerIndex.contains(maskLayers[i].id))
            repeatedLayerIds.insert(maskLayers[i].id);
        layerIndex[maskLayers[i].id] = i;
    }

    // Insertion into the set reports false for an id already seen, so the search stops at the
    // first repeat. An empty list has none.
    const auto hasRepeats = [](const std::vector<Uuid>& ids) {
        std::unordered_set<Uuid> seen;
        for (const Uuid& id : ids)
            if (!seen.insert(id).second)
                return true;
        return false;
    };

    const auto isCandidate = [&](const MaskCompound& compound) {
        if (!compound.isCurrentFormat())
            return false;
        // The id was counted in the first loop, so this lookup never adds an entry. That matters
        // because the contains test on the members below takes every key for a compound's id. Both
        // holders of a duplicated id are rejected.
        if (compoundIdCount[compound.id] != 1)
            return false;
        // A compound's id may not also name a layer or appear as a member of some compound, so an
        // id refers to one kind of thing and compounds cannot be nested.
        if (memberIds.contains(compound.id) || layerIndex.contains(compound.id))
            return false;
        const std::vector<Uuid>& members = compound.memberLayerIDs;
        if (members.size() < 2 || hasRepeats(members))
            return false;
        // An absent list is treated as an empty one for the next two checks; whether it was
        // present matters again further down.
        const std::vector<Uuid> enabledBefore = compound.enabledMemberLayerIDsBeforeHide.value_or(std::vector<Uuid>{});
        if (hasRepeats(enabledBefore))
            return false;
        // Layers remembered as enabled must be among the members. With members 1, 2, 3 a list of
        // 1, 3 passes, and a list of 1, 4 fails.
        const std::unordered_set<Uuid> memberSet(members.begin(), members.end());
        for (const Uuid& id : enabledBefore)
            if (!memberSet.contains(id))
                return false;
        // A member that is itself a compound, or whose id is shared by several layers, could not
        // be resolved to one layer. This also makes the last index kept in layerIndex harmless,
        // since repeated ids do not get past this point.
        for (const Uuid& id : members)
            if (compoundIdCount.contains(id) || repeatedLayerIds.contains(id))
                return false;
        // Members must exist and sit next to each other in maskLayers, in the same order. Indices
        // 4, 5, 6 pass; 4, 6 fails because of the gap, and 5, 4 fails because of the order. The
        // at() call cannot throw, as the previous round has already found that member.
        for (size_t i = 0; i < members.size(); ++i) {
            const auto found = layerIndex.find(members[i]);
            if (found == layerIndex.end())
                return false;
            if (i > 0 && found->second != layerIndex.at(members[i - 1]) + 1)
                return false;
        }
        // The presence of the list, even an empty one, marks the compound as hidden, and then
        // every member layer must be disabled. One enabled member contradicts that state and
        // rejects the compound.
        if (compound.enabledMemberLayerIDsBeforeHide)
            for (const Uuid& id : members)
                if (maskLayers[layerIndex.at(id)].enabled)
                    return false;
        return true;
    };

    std::vector<const MaskCompound*> candidates;
    // Counts how many candidates list each layer. Rejected compounds are not counted, so a
    // malformed one cannot take a layer away from a good one. A candidate has no repeated members
    // and so adds at most 1 per layer.
    std::unordered_map<Uuid, int> listedBy;
    for (const MaskCompound& compound : maskCompounds) {
        if (!isCandidate(compound))
            continue;
        candidates.push_back(&compound);
        for (const Uuid& id : compound.memberLayerIDs)
            ++listedBy[id];
    }

    std::vector<MaskCompound> result;
    for (const MaskCompound* compound : candidates) {
        // A shared layer rules out every candidate that lists it, not just the later one. If one
        // compound lists layers 1, 2 and another 2, 3, layer 2 has the count 2 and both are left
        // out.
        const bool exclusive = std::all_of(compound->memberLayerIDs.begin(), compound->memberLayerIDs.end(),
                                           [&](const Uuid& id) { return listedBy[id] == 1; });
        if (exclusive)
            result.push_back(*compound);
    }
    return result;
}

// Must agree with operator==: recipes that compare equal have to give the same hash. Version
// strings and ids compare by canonical equivalence, so they go through combineText; plain combine
// could separate texts that count as equal.
void NegativeConversionRecipe::hashInto(Hasher& h) const
{
    h.combineText(algorithmVersion);
    h.combine(rawValue(conversionStage));
    h.combine(rawValue(filmType));
    h.combine(filmBaseSample);
    h.combine(rawValue(inputSource));
    // The enum is hashed by its raw text, so the optional is unpacked by hand. Hashing has_value
    // first marks an absent value explicitly instead of just skipping it.
    h.combine(resolvedInputSource.has_value());
    if (resolvedInputSource)
        h.combine(rawValue(*resolvedInputSource));
    h.combine(rawValue(conversionProfile));
    h.combineText(conversionProfileVersion);
    h.combine(preSaturation);
    h.combine(analysisEdgeExclusion);
    h.combineText(analysisVersion);
    h.combine(rotationDegrees);
    h.combine(cropRect);
    h.combine(straightenDegrees);
    for (double v : {exposure, blackPoint, whitePoint, midpoint, shadows, darks, lights, highlights, contrast})
        h.combine(v);
    h.combine(toneCurve);
    h.combineText(toneStartingPointID);
    h.combine(toneStartingPointVersion);
    h.combineText(colorStartingPointID);
    h.combine(colorStartingPointVersion);
    for (double v : {temperature, tint, redBalance, greenBalance, blueBalance, saturation, vibrance, texture, clarity})
        h.combine(v);
    h.combineText(presenceAlgorithmVersion);
    h.combine(dehaze);
    h.combineText(dehazeAlgorithmVersion);
    for (double v : {calibShadowTint, calibRedHue, calibRedSat, calibGreenHue, calibGreenSat, calibBlueHue,
                     calibBlueSat, gradeShadowsHue, gradeShadowsAmount, gradeMidtonesHue, gradeMidtonesAmount,
                     gradeHighlightsHue, gradeHighlightsAmount, gradeGlobalHue, gradeGlobalAmount, gradeBlending,
                     gradeBalance, denoiseAmount})
        h.combine(v);
    h.combine(denoiseChromaOnly);
    h.combineText(denoiseModelVersion);
    h.combine(sharpenAmount);
    h.combine(sharpenLumaOnly);
    h.combineText(sharpenModelVersion);
    h.combine(unsharpAmount);
    h.combine(unsharpRadius);
    h.combine(spots);
    h.combine(maskLayers);
    h.combine(maskCompounds);
    h.combine(monochrome);
    for (double v : {monoRed, monoOrange, monoYellow, monoGreen, monoAqua, monoBlue, monoPurple, monoMagenta})
        h.combine(v);
}

// Both tuples refer to a and b, which outlive this call, so comparing the temporaries is valid. A
// field left out of storedFields would be ignored here.
bool operator==(const NegativeConversionRecipe& a, const NegativeConversionRecipe& b)
{
    return sameFields(storedFields(a), storedFields(b));
}

}  // namespace ovelmere::editing
