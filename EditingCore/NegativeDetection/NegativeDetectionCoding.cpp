// JSON forms and hashing of the detector's records. Each record lists its fields once, in
// declaration order (eachField); writing, reading and hashing walk that list.

#include "EditingCore/NegativeDetection/NegativeDetector.h"

#include <concepts>
#include <type_traits>
#include <utility>

namespace ovelmere::editing {

namespace {

using MaskColorSource = NegativeDetectionSignals::MaskColorSource;
using platform::VisionRect;

// Both directions are demanded together, so a type that can be written but not read back never
// reaches the generic record overloads below. Enums and strings have no such members and so keep
// to their own overloads.
template <typename T>
concept JsonRecord = requires(const T& value, const Json& json) {
    { value.toJson() } -> std::same_as<Json>;
    { T::fromJson(json) } -> std::same_as<T>;
};

// The keys here must stay the same four that readRect asks for. The second argument of each
// writeDouble call only labels the number and does not end up in the object.
Json rectJson(const VisionRect& rect)
{
    Json object = Json::object();
    object["x"] = json::writeDouble(rect.x, "VisionRect.x");
    object["y"] = json::writeDouble(rect.y, "VisionRect.y");
    object["width"] = json::writeDouble(rect.width, "VisionRect.width");
    object["height"] = json::writeDouble(rect.height, "VisionRect.height");
    return object;
}

// The unnamed parameter is there to fit the element callback passed to requiredArray. It is
// ignored, so each box is read under the fixed label "VisionRect", without its position in the
// array.
VisionRect readRect(const Json& value, std::string_view)
{
    const json::ObjectReader reader(value, "VisionRect");
    // The values fill VisionRect by position, so this order has to follow the order of its
    // members. A braced list is evaluated left to right, so x is also the first key looked up.
    return {reader.requiredDouble("x"), reader.requiredDouble("y"), reader.requiredDouble("width"),
            reader.requiredDouble("height")};
}

// Visitor for eachField that builds one JSON object. The static type of a field picks the
// overload, so a field of a new type needs an overload here, in FieldReader and, if its record is
// hashed through the list, in FieldHasher. A plain int would not compile: it converts equally well
// to double, int64_t and bool.
class FieldWriter {
public:
    explicit FieldWriter(std::string_view typeName) : m_typeName(typeName) {}

    // The label joins record and key, so the logit of a verdict is labelled
    // "NegativeVerdict.logit".
    void operator()(const char* key, double value) { m_object[key] = json::writeDouble(value, m_typeName + "." + key); }
    void operator()(const char* key, int64_t value) { m_object[key] = value; }
    void operator()(const char* key, bool value) { m_object[key] = value; }
    void operator()(const char* key, const std::string& value) { m_object[key] = value; }
    void operator()(const char* key, const std::vector<std::string>& value) { m_object[key] = value; }
    void operator()(const char* key, MaskColorSource value) { m_object[key] = rawValue(value); }
    void operator()(const char* key, const std::vector<VisionRect>& boxes)
    {
        Json array = Json::array();
        for (const VisionRect& box : boxes)
            array.push_back(rectJson(box));
        m_object[key] = std::move(array);
    }
    // An empty optional leaves its key out altogether instead of writing null; a filled one is
    // unwrapped and sent to the overload for its content. That lookup also finds the overloads
    // declared further down, because member bodies are compiled with the whole class in view.
    template <typename T>
    void operator()(const char* key, const std::optional<T>& value)
    {
        if (value)
            (*this)(key, *value);
    }
    void operator()(const char* key, NegativeKind value) { m_object[key] = toJson(value); }
    // A nested record starts a writer of its own, so its numbers are labelled with the inner type:
    // a score inside a verdict is "NegativeSignalScores.faces", with no trace of the outer key.
    template <JsonRecord T>
    void operator()(const char* key, const T& record) { m_object[key] = record.toJson(); }

    // Empties the writer, so it has to be the last call on it.
    Json take() { return std::move(m_object); }

private:
    std::string m_typeName;
    // Starts as an object, so a record whose fields were all skipped still comes out as {}.
    Json m_object = Json::object();
};

// Visitor for eachField that fills a record from JSON, the mirror of FieldWriter. The targets are
// non-const references, so a field must match an overload's type exactly and no implicit
// conversion can step in. Optionals are covered for double, std::string and NegativeKind only: an
// optional<int64_t> field would pass the generic overload of the writer but fail to compile here.
class FieldReader {
public:
    FieldReader(const Json& value, std::string_view typeName) : m_reader(value, typeName) {}

    void operator()(const char* key, double& value) const { value = m_reader.requiredDouble(key); }
    void operator()(const char* key, int64_t& value) const { value = m_reader.requiredInt(key); }
    void operator()(const char* key, bool& value) const { value = m_reader.requiredBool(key); }
    void operator()(const char* key, std::string& value) const { value = m_reader.requiredString(key); }
    void operator()(const char* key, std::vector<std::string>& value) const
    {
        value = m_reader.requiredArray<std::string>(key, json::readString);
    }
    // The text is looked up with the same rawValue strings that the writer stores, through the
    // enumFromRawValue specialisation further down.
    void operator()(const char* key, MaskColorSource& value) const
    {
        value = json::readEnum<MaskColorSource>(m_reader.require(key), m_reader.path(key),
                                                enumFromRawValue<MaskColorSource>);
    }
    void operator()(const char* key, std::vector<VisionRect>& value) const
    {
        value = m_reader.requiredArray<VisionRect>(key, readRect);
    }
    void operator()(const char* key, std::optional<double>& value) const { value = m_reader.optionalDouble(key); }
    void operator()(const char* key, std::optional<std::string>& value) const { value = m_reader.optionalString(key); }
    // Counterpart of the writer's rule for empty optionals: a key that is not there means no kind,
    // while a key that is there must go through readEnum.
    void operator()(const char* key, std::optional<NegativeKind>& value) const
    {
        // Clears first, so that an absent key yields an empty value whatever the field held
        // before.
        value.reset();
        if (const Json* found = m_reader.find(key))
            value = json::readEnum<NegativeKind>(*found, m_reader.path(key), enumFromRawValue<NegativeKind>);
    }
    template <JsonRecord T>
    void operator()(const char* key, T& record) const { record = T::fromJson(m_reader.require(key)); }

private:
    json::ObjectReader m_reader;
};

// Visitor for eachField that feeds values to a Hasher and ignores the keys. Renaming a key
// therefore changes the JSON but not what is hashed, while moving a field within its list changes
// the sequence the hasher receives.
class FieldHasher {
public:
    explicit FieldHasher(Hasher& hasher) : m_hasher(hasher) {}

    void operator()(const char*, double value) { m_hasher.combine(value); }
    void operator()(const char*, int64_t value) { m_hasher.combine(value); }
    void operator()(const char*, bool value) { m_hasher.combine(value); }
    void operator()(const char*, const std::string& value) { m_hasher.combine(std::string_view(value)); }
    void operator()(const char*, const std::vector<std::string>& values)
    {
        // The count goes in ahead of the elements to mark where the list ends and the next field
        // begins. Two labels feed 2 and then both strings; an empty list feeds just 0.
        m_hasher.combine(static_cast<int64_t>(values.size()));
        for (const std::string& value : values)
            m_hasher.combine(std::string_view(value));
    }
    void operator()(const char*, const std::vector<VisionRect>& boxes)
    {
        // Each box is flattened to four doubles after the count, so two boxes feed nine values.
        m_hasher.combine(static_cast<int64_t>(boxes.size()));
        for (const VisionRect& box : boxes)
            for (double v : {box.x, box.y, box.width, box.height})
                m_hasher.combine(v);
    }
    void operator()(const char*, const std::optional<std::string>& value)
    {
        // The flag keeps a missing string apart from an empty one: the first feeds false alone,
        // the second feeds true and then a string of length zero.
        m_hasher.combine(value.has_value());
        if (value)
            m_hasher.combine(std::string_view(*value));
    }
    void operator()(const char*, const std::optional<NegativeKind>& value)
    {
        m_hasher.combine(value.has_value());
        // Hashes the text of the kind, not its number, so reordering the enumerators leaves the
        // hashed value as it was.
        if (value)
            m_hasher.combine(rawValue(*value));
    }
    // Signals are reduced to one number by hashValue, which keeps a field sequence of its own, so
    // the list in eachField plays no part in hashing them. Being a non-template, this overload
    // wins over the generic one below for the same argument.
    void operator()(const char*, const NegativeDetectionSignals& signals)
    {
        // A size_t above the int64_t maximum turns negative here; it is the same 64 bits, so
        // different hashes stay different.
        m_hasher.combine(static_cast<int64_t>(hashValue(signals)));
    }
    template <HashableRecord T>
    void operator()(const char*, const T& record) { m_hasher.combine(record); }

private:
    // Borrowed from the caller, so the values add to whatever that hasher already holds.
    Hasher& m_hasher;
};

// --- Field lists ---------------------------------------------------------------------------

template <typename Self, typename Visit>
void eachField(Self& m, Visit& visit)
    requires std::same_as<std::remove_const_t<Self>, NegativeDetectionMetadata>
{
    visit("cameraMake", m.cameraMake);
    visit("cameraModel", m.cameraModel);
}

// Self is deduced as const for writing and hashing and as non-const for reading, so one list
// serves all three; the requires clause strips the const to pick the list for the type. The key
// strings are the stored format: after a rename, the reader no longer finds the value in JSON
// written earlier, and a new non-optional field is missing from it.
template <typename Self, typename Visit>
void eachField(Self& s, Visit& visit)
    requires std::same_as<std::remove_const_t<Self>, NegativeSignalScores>
{
    visit("orangeBorder", s.orangeBorder);
    visit("brightEndOrange", s.brightEndOrange);
    visit("blackLift", s.blackLift);
    visit("highlightCeiling", s.highlightCeiling);
    visit("filmGate", s.filmGate);
    visit("castRedGreen", s.castRedGreen);
    visit("castGreenBlue", s.castGreenBlue);
    visit("greyscale", s.greyscale);
    visit("classificationTop", s.classificationTop);
    visit("classificationTopFive", s.classificationTopFive);
    visit("originalTopFive", s.originalTopFive);
    visit("abstractLabels", s.abstractLabels);
    visit("faces", s.faces);
    visit("saliency", s.saliency);
    visit("foliageBalance", s.foliageBalance);
    visit("skyTop", s.skyTop);
    visit("faceSkin", s.faceSkin);
    visit("clearRebate", s.clearRebate);
    visit("rebateEvidence", s.rebateEvidence);
    visit("darkBorder", s.darkBorder);
    visit("tonalLayout", s.tonalLayout);
    visit("scannerMetadata", s.scannerMetadata);
    visit("faceEyePolarity", s.faceEyePolarity);
    visit("brightPlateau", s.brightPlateau);
    visit("darkTail", s.darkTail);
    visit("medianHigh", s.medianHigh);
    visit("printBorder", s.printBorder);
    visit("borderBandWidth", s.borderBandWidth);
    visit("borderPaperSides", s.borderPaperSides);
    visit("borderEdgeSharpness", s.borderEdgeSharpness);
    visit("borderTexture", s.borderTexture);
}

// Visited twice for each set of signals, under "central" and "fullFrame". Its 13 fields are hashed
// by an add overload in NegativeDetectionSignals.cpp that names them again, so a field added here
// has to be added there too.
template <typename Self, typename Visit>
void eachField(Self& c, Visit& visit)
    requires std::same_as<std::remove_const_t<Self>, NegativeDetectionSignals::ImageChroma>
{
    visit("dispersion", c.dispersion);
    visit("highDispersion", c.highDispersion);
    visit("globalDispersion", c.globalDispersion);
    visit("globalHighDispersion", c.globalHighDispersion);
    visit("coherentChromaFraction", c.coherentChromaFraction);
    visit("coherentChromaStrength", c.coherentChromaStrength);
    visit("globalCoherentChromaFraction", c.globalCoherentChromaFraction);
    visit("globalCoherentChromaStrength", c.globalCoherentChromaStrength);
    visit("asymmetricClippingFraction", c.asymmetricClippingFraction);
    visit("validPixelFraction", c.validPixelFraction);
    visit("sampleCount", c.sampleCount);
    visit("medianLogRedGreen", c.medianLogRedGreen);
    visit("medianLogBlueGreen", c.medianLogBlueGreen);
}

// Serves JSON only. hashValue repeats these fields in the same order by hand, so the two sequences
// must be changed together; a field added only here would be stored but leave the hash unaffected.
template <typename Self, typename Visit>
void eachField(Self& s, Visit& visit)
    requires std::same_as<std::remove_const_t<Self>, NegativeDetectionSignals>
{
    visit("analysisWidth", s.analysisWidth);
    visit("analysisHeight", s.analysisHeight);
    visit("borderBitmapWidth", s.borderBitmapWidth);
    visit("borderBitmapHeight", s.borderBitmapHeight);
    visit("borderFound", s.borderFound);
    visit("borderTileCount", s.borderTileCount);
    visit("borderSideCount", s.borderSideCount);
    visit("borderMinimumInsideContrast", s.borderMinimumInsideContrast);
    visit("borderRed", s.borderRed);
    visit("borderGreen", s.borderGreen);
    visit("borderBlue", s.borderBlue);
    visit("borderLuminance", s.borderLuminance);
    visit("borderChannelRatio", s.borderChannelRatio);
    visit("borderRedGreenRatio", s.borderRedGreenRatio);
    visit("borderGreenBlueRatio", s.borderGreenBlueRatio);
    visit("borderHasOrangeMaskDirection", s.borderHasOrangeMaskDirection);
    visit("borderHasSupportedGeometry", s.borderHasSupportedGeometry);
    visit("darkBorderFound", s.darkBorderFound);
    visit("darkBorderTileCount", s.darkBorderTileCount);
    visit("darkBorderSideCount", s.darkBorderSideCount);
    visit("darkBorderMinimumInsideContrast", s.darkBorderMinimumInsideContrast);
    visit("darkBorderRed", s.darkBorderRed);
    visit("darkBorderGreen", s.darkBorderGreen);
    visit("darkBorderBlue", s.darkBorderBlue);
    visit("darkBorderLuminance", s.darkBorderLuminance);
    visit("darkBorderHasSupportedGeometry", s.darkBorderHasSupportedGeometry);
    visit("brightEndRed", s.brightEndRed);
    visit("brightEndGreen", s.brightEndGreen);
    visit("brightEndBlue", s.brightEndBlue);
    visit("brightEndLuminance", s.brightEndLuminance);
    visit("brightEndChannelRatio", s.brightEndChannelRatio);
    visit("brightEndRedGreenRatio", s.brightEndRedGreenRatio);
    visit("brightEndGreenBlueRatio", s.brightEndGreenBlueRatio);
    visit("darkEndRed", s.darkEndRed);
    visit("darkEndGreen", s.darkEndGreen);
    visit("darkEndBlue", s.darkEndBlue);
    visit("darkEndLuminance", s.darkEndLuminance);
    visit("darkEndChannelRatio", s.darkEndChannelRatio);
    visit("darkEndRedGreenRatio", s.darkEndRedGreenRatio);
    visit("darkEndGreenBlueRatio", s.darkEndGreenBlueRatio);
    visit("central", s.central);
    visit("fullFrame", s.fullFrame);
    visit("centralLuminanceP1", s.centralLuminanceP1);
    visit("centralLuminanceP50", s.centralLuminanceP50);
    visit("centralLuminanceP99", s.centralLuminanceP99);
    visit("fullFrameLuminanceP1", s.fullFrameLuminanceP1);
    visit("fullFrameLuminanceP50", s.fullFrameLuminanceP50);
    visit("fullFrameLuminanceP99", s.fullFrameLuminanceP99);
    visit("imageCorroboratesColor", s.imageCorroboratesColor);
    visit("estimatedMaskRed", s.estimatedMaskRed);
    visit("estimatedMaskGreen", s.estimatedMaskGreen);
    visit("estimatedMaskBlue", s.estimatedMaskBlue);
    visit("maskColorSource", s.maskColorSource);
}

// The number of hashed values depends on the two lists. With three labels and two boxes it is 3
// doubles, 1 + 3 for the labels, 2 for the face count and sum, 1 + 8 for the boxes and 2 for
// saliency, 20 in all.
template <typename Self, typename Visit>
void eachField(Self& r, Visit& visit)
    requires std::same_as<std::remove_const_t<Self>, NegativeVisionReading>
{
    visit("topConfidence", r.topConfidence);
    visit("topFiveConfidenceSum", r.topFiveConfidenceSum);
    visit("abstractConfidence", r.abstractConfidence);
    visit("topLabels", r.topLabels);
    visit("faceCount", r.faceCount);
    visit("faceConfidenceSum", r.faceConfidenceSum);
    visit("faceBoxes", r.faceBoxes);
    visit("saliencyConfidence", r.saliencyConfidence);
    visit("saliencyConcentration", r.saliencyConcentration);
}

template <typename Self, typename Visit>
void eachField(Self& r, Visit& visit)
    requires std::same_as<std::remove_const_t<Self>, NegativeColorReading>
{
    visit("foliage", r.foliage);
    visit("magenta", r.magenta);
    visit("skyTop", r.skyTop);
    visit("naturalSkinFaces", r.naturalSkinFaces);
    visit("invertedSkinFaces", r.invertedSkinFaces);
}

// The two kinds are optional and drop out of the JSON when empty. The scores, signals and readings
// are whole records, each with its own list above; they cannot be made optional without a matching
// overload in FieldReader.
template <typename Self, typename Visit>
void eachField(Self& v, Visit& visit)
    requires std::same_as<std::remove_const_t<Self>, NegativeVerdict>
{
    visit("detectorVersion", v.detectorVersion);
    visit("confidence", v.confidence);
    visit("logit", v.logit);
    visit("kind", v.kind);
    visit("keywords", v.keywords);
    visit("scores", v.scores);
    visit("signals", v.signals);
    visit("original", v.original);
    visit("inverted", v.inverted);
    visit("originalColor", v.originalColor);
    visit("invertedColor", v.invertedColor);
    visit("invertedAsGrey", v.invertedAsGrey);
    visit("signalsJSON", v.signalsJSON);
    visit("degenerate", v.degenerate);
    visit("candidateKind", v.candidateKind);
}

template <typename T>
Json writeFields(const T& record, std::string_view typeName)
{
    // A named object is needed because eachField takes its visitor by non-const reference, which a
    // temporary cannot bind to.
    FieldWriter writer(typeName);
    eachField(record, writer);
    return writer.take();
}

template <typename T>
T readFields(const Json& value, std::string_view typeName)
{
    // Being const makes eachField deduce a const visitor, which is why the call operators of
    // FieldReader are all const.
    const FieldReader reader(value, typeName);
    // Needs a default constructor; the visit then assigns each listed field. A member left out of
    // the list would silently keep its default after a round trip.
    T record;
    eachField(record, reader);
    return record;
}

template <typename T>
void hashFields(const T& record, Hasher& hasher)
{
    FieldHasher fields(hasher);
    eachField(record, fields);
}

}  // namespace

// The match is exact, including case and the spaces in "black and white", so "Color" gives
// nothing. The texts have to agree with rawValue, which toJson uses for writing.
template <>
std::optional<NegativeKind> enumFromRawValue<NegativeKind>(std::string_view raw)
{
    if (raw == "color")
        return NegativeKind::color;
    if (raw == "black and white")
        return NegativeKind::blackAndWhite;
    return std::nullopt;
}

template <>
std::optional<MaskColorSource> enumFromRawValue<MaskColorSource>(std::string_view raw)
{
    // Comparing against rawValue keeps the spellings in one place. An enumerator missing from this
    // list could still be written but not read back. The text "none" gives the enumerator none,
    // which is not the same as the empty result for unknown text.
    for (MaskColorSource source : {MaskColorSource::border, MaskColorSource::brightEnd, MaskColorSource::none})
        if (raw == rawValue(source))
            return source;
    return std::nullopt;
}

Json toJson(NegativeKind kind)
{
    return std::string(rawValue(kind));
}

// For a kind that stands on its own, so the label is the type name; inside a record FieldReader
// passes the path of the key instead.
NegativeKind negativeKindFromJson(const Json& value)
{
    return json::readEnum<NegativeKind>(value, "NegativeKind", enumFromRawValue<NegativeKind>);
}

// The type name is used for labels only and is not stored, so the JSON does not say which record
// it holds.
Json NegativeDetectionMetadata::toJson() const { return writeFields(*this, "NegativeDetectionMetadata"); }
NegativeDetectionMetadata NegativeDetectionMetadata::fromJson(const Json& value)
{
    return readFields<NegativeDetectionMetadata>(value, "NegativeDetectionMetadata");
}
void NegativeDetectionMetadata::hashInto(Hasher& hasher) const { hashFields(*this, hasher); }

Json NegativeSignalScores::toJson() const { return writeFields(*this, "NegativeSignalScores"); }
NegativeSignalScores NegativeSignalScores::fromJson(const Json& value)
{
    return readFields<NegativeSignalScores>(value, "NegativeSignalScores");
}
void NegativeSignalScores::hashInto(Hasher& hasher) const { hashFields(*this, hasher); }

Json NegativeDetectionSignals::ImageChroma::toJson() const { return writeFields(*this, "ImageChroma"); }
NegativeDetectionSignals::ImageChroma NegativeDetectionSignals::ImageChroma::fromJson(const Json& value)
{
    return readFields<ImageChroma>(value, "ImageChroma");
}

// There is no hashInto beside this pair, because signals are hashed through hashValue.
Json NegativeDetectionSignals::toJson() const { return writeFields(*this, "NegativeDetectionSignals"); }
NegativeDetectionSignals NegativeDetectionSignals::fromJson(const Json& value)
{
    return readFields<NegativeDetectionSignals>(value, "NegativeDetectionSignals");
}

Json NegativeVisionReading::toJson() const { return writeFields(*this, "NegativeVisionReading"); }
NegativeVisionReading NegativeVisionReading::fromJson(const Json& value)
{
    return readFields<NegativeVisionReading>(value, "NegativeVisionReading");
}
void NegativeVisionReading::hashInto(Hasher& hasher) const { hashFields(*this, hasher); }

Json NegativeColorReading::toJson() const { return writeFields(*this, "NegativeColorReading"); }
NegativeColorReading NegativeColorReading::fromJson(const Json& value)
{
    return readFields<NegativeColorReading>(value, "NegativeColorReading");
}
void NegativeColorReading::hashInto(Hasher& hasher) const { hashFields(*this, hasher); }

// Nested records write themselves in turn, up to three levels deep: verdict, then signals, then
// the central and full-frame chroma.
Json NegativeVerdict::toJson() const { return writeFields(*this, "NegativeVerdict"); }
NegativeVerdict NegativeVerdict::fromJson(const Json& value) { return readFields<NegativeVerdict>(value, "NegativeVerdict"); }
// The signals enter as the single number from hashValue, while the verdict's own fields are fed
// one by one.
void NegativeVerdict::hashInto(Hasher& hasher) const { hashFields(*this, hasher); }

}  // namespace ovelmere::editing
