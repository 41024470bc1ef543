/*
 * Checks that the detector's kind, metadata and verdict types survive a trip through JSON, and
 * that decoding refuses malformed input with the right error kind. Verdicts come from running the
 * detector on synthetic images with a reader that reports no labels or faces, and filledVerdict
 * then overwrites fields so that optional, list and enum members all hold something to lose. Round
 * trips compare both equality and hash, since the two must agree for a decoded value to find its
 * original in a hashed container. Refusals go through one helper that turns the thrown error into
 * a comparable kind.
 */
#include "EditingCore/NegativeDetection/NegativeDetector.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "EditingCore/NegativeDetection/testing/SyntheticFilmImages.h"

using namespace ovelmere::editing;
using namespace ovelmere::testing;

namespace {

// Runs the real detector with empty metadata and without requiring labels. The final false matters
// because the reader below supplies no labels.
NegativeVerdict detectUnlabelled(const TestImage& image)
{
    // The reader returns a present but default reading, which means "read, nothing found". An
    // empty optional would mean that reading failed.
    const NegativeVisionReader faceless = [](const ovelmere::platform::RgbImageView&) {
        return std::optional<NegativeVisionReading>(NegativeVisionReading{});
    };
    return NegativeDetector::detect(image.view(), {}, faceless, false);
}

// Every field away from its default, labels and faces included.
NegativeVerdict filledVerdict()
{
    // Starting from a real detection gives the fields not set below realistic values, so the round
    // trip also covers measured doubles and not just the round numbers assigned here.
    NegativeVerdict v = detectUnlabelled(colorNegativeScan(300, 200, 8));
    v.kind = NegativeKind::blackAndWhite;
    v.candidateKind = NegativeKind::color;
    v.original.topLabels = {"document", "sky"};
    v.original.faceBoxes = {{0.125, 0.25, 0.5, 0.375}, {0.1, 0.2, 0.3, 0.4}};
    v.original.faceCount = 2;
    v.inverted.faceConfidenceSum = 1.75;
    v.originalColor.naturalSkinFaces = 1;
    v.invertedColor.magenta = 0.0625;
    v.signals.borderRed = 0.5;
    // One optional signal is emptied while borderRed is set, so a single verdict covers both an
    // omitted and a written optional.
    v.signals.estimatedMaskRed.reset();
    v.signals.maskColorSource = NegativeDetectionSignals::MaskColorSource::brightEnd;
    v.invertedAsGrey = true;
    return v;
}

// Runs a decode that must throw and returns the kind of its JsonDecodingError. Another exception
// type is not caught here and fails the test by itself.
JsonDecodingError::Kind refusal(const std::function<void()>& decode)
{
    try {
        decode();
    } catch (const JsonDecodingError& error) {
        return error.kind();
    }
    // The failure is recorded before a kind is returned, so a decode that wrongly succeeds still
    // fails the test even where the caller expects dataCorrupted, the fallback value below.
    ADD_FAILURE() << "decoded without a refusal";
    return JsonDecodingError::Kind::dataCorrupted;
}

// Collects the top-level keys as a set, so comparisons ignore key order and name both missing and
// surplus keys.
std::set<std::string> keysOf(const Json& object)
{
    std::set<std::string> keys;
    for (const auto& [key, value] : object.items())
        keys.insert(key);
    return keys;
}

}  // namespace

TEST(NegativeDetectionJson, KindIsItsRawValue)
{
    for (const auto& [kind, text] : {std::pair{NegativeKind::color, "color"},
                                     std::pair{NegativeKind::blackAndWhite, "black and white"}}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(toJson(kind), Json(text));
        EXPECT_EQ(negativeKindFromJson(Json(text)), kind);
    }
    // The enumerator's spelling is not the raw value, which has spaces. Text that matches no kind
    // is corrupt data, while a number is the wrong type altogether.
    EXPECT_EQ(refusal([] { negativeKindFromJson(Json("blackAndWhite")); }), JsonDecodingError::Kind::dataCorrupted);
    EXPECT_EQ(refusal([] { negativeKindFromJson(Json(1)); }), JsonDecodingError::Kind::typeMismatch);
}

// Compares the exact text, so an absent field has to be left out and may not be written as null.
// The same text is then decoded and must give an equal value with an equal hash.
TEST(NegativeDetectionJson, MetadataLeavesOutAnAbsentField)
{
    struct Case { NegativeDetectionMetadata value; const char* text; };
    const Case cases[] = {
        {{"Example Optics", "Scanner 9"}, R"({"cameraMake":"Example Optics","cameraModel":"Scanner 9"})"},
        {{std::nullopt, "Scanner 9"}, R"({"cameraModel":"Scanner 9"})"},
        {{}, "{}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.value.toJson().dump(), c.text);
        const NegativeDetectionMetadata back = NegativeDetectionMetadata::fromJson(Json::parse(c.text));
        EXPECT_EQ(back, c.value);
        EXPECT_EQ(std::hash<NegativeDetectionMetadata>{}(back), std::hash<NegativeDetectionMetadata>{}(c.value));
    }
    // These two cases differ only in cameraMake, so a hash that skipped that field would make them
    // collide.
    EXPECT_NE(std::hash<NegativeDetectionMetadata>{}(cases[0].value), std::hash<NegativeDetectionMetadata>{}(cases[1].value));
    EXPECT_EQ(refusal([] { NegativeDetectionMetadata::fromJson(Json::parse(R"({"cameraMake":5})")); }),
              JsonDecodingError::Kind::typeMismatch);
    // An array is refused as a whole, although an object with no keys is accepted as empty
    // metadata.
    EXPECT_EQ(refusal([] { NegativeDetectionMetadata::fromJson(Json::array()); }), JsonDecodingError::Kind::typeMismatch);
}

// Encodes each verdict, checks which keys appear, then decodes the text and compares. A new field
// in the JSON must be added to the list of expected keys here, or the comparison fails.
TEST(NegativeDetectionJson, VerdictsRoundTripThroughTheirText)
{
    // The thirteen keys written whatever the verdict holds, degenerate ones included. The two
    // kinds are added per case, because their keys exist only when the values do.
    const std::set<std::string> always = {"detectorVersion", "confidence", "logit", "keywords", "scores", "signals",
        "original", "inverted", "originalColor", "invertedColor", "invertedAsGrey", "signalsJSON", "degenerate"};
    struct Case { const char* name; NegativeVerdict verdict; };
    // The cases cover a plain detection, a verdict that has passed through combine, an image 31
    // pixels high that is too small to measure, and the hand-filled verdict.
    const Case cases[] = {
        {"colour negative", detectUnlabelled(colorNegativeScan(600, 400, 14))},
        {"combined positive", NegativeDetector::combine(detectUnlabelled(positiveScene(300, 200)), 1.0)},
        {"degenerate", detectUnlabelled(positiveScene(200, 31))},
        {"labels, faces and both kinds", filledVerdict()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Json encoded = c.verdict.toJson();
        std::set<std::string> expected = always;
        if (c.verdict.kind)
            expected.insert("kind");
        if (c.verdict.candidateKind)
            expected.insert("candidateKind");
        EXPECT_EQ(keysOf(encoded), expected);
        if (c.verdict.kind) {
            EXPECT_EQ(encoded["kind"], Json(std::string(rawValue(*c.verdict.kind))));
        }
        // An optional signal must have its key exactly when it has a value. The filled verdict
        // shows both sides, with borderRed present and estimatedMaskRed absent.
        for (const auto& [key, present] : {std::pair{"borderRed", c.verdict.signals.borderRed.has_value()},
                                           std::pair{"estimatedMaskRed", c.verdict.signals.estimatedMaskRed.has_value()}}) {
            EXPECT_EQ(encoded["signals"].contains(key), present) << key;
        }
        EXPECT_EQ(encoded["signals"]["maskColorSource"], Json(std::string(rawValue(c.verdict.signals.maskColorSource))));

        // Dumping to text and parsing again makes the doubles pass through their printed form, so
        // a loss of digits would show up as inequality.
        const NegativeVerdict back = NegativeVerdict::fromJson(Json::parse(encoded.dump()));
        EXPECT_EQ(back, c.verdict);
        EXPECT_EQ(std::hash<NegativeVerdict>{}(back), std::hash<NegativeVerdict>{}(c.verdict));
    }
    // Guards the cases themselves: if the first stopped having a kind and a border colour, or the
    // third gained a kind, the presence checks above would pass without testing both forms.
    EXPECT_TRUE(cases[0].verdict.kind && cases[0].verdict.signals.borderRed) << "the fixture should show both forms";
    EXPECT_FALSE(cases[2].verdict.kind || cases[2].verdict.candidateKind);
}

TEST(NegativeDetectionJson, EqualVerdictsHashAlikeAndFieldsCount)
{
    const NegativeVerdict base = filledVerdict();
    // The copy is taken after faces is set to 0.0 and before it becomes -0.0, so the two verdicts
    // differ only in the sign of that zero.
    NegativeVerdict negativeZero = base;
    negativeZero.scores.faces = 0.0;
    NegativeVerdict positiveZero = negativeZero;
    negativeZero.scores.faces = -0.0;
    ASSERT_EQ(negativeZero, positiveZero);
    // Zero and negative zero compare equal but have different bits, so a hash of the raw bits
    // would break the rule that equal values hash alike.
    EXPECT_EQ(std::hash<NegativeVerdict>{}(negativeZero), std::hash<NegativeVerdict>{}(positiveZero));
    EXPECT_EQ(std::hash<NegativeSignalScores>{}(negativeZero.scores), std::hash<NegativeSignalScores>{}(positiveZero.scores));

    struct Change { const char* field; std::function<void(NegativeVerdict&)> apply; };
    // Each entry changes one field to a value the filled verdict does not already have. The face
    // box entry touches the second box, so a hash that stopped after the first would be caught.
    const Change changes[] = {
        {"kind", [](NegativeVerdict& v) { v.kind.reset(); }},
        {"candidateKind", [](NegativeVerdict& v) { v.candidateKind = NegativeKind::blackAndWhite; }},
        {"keywords", [](NegativeVerdict& v) { v.keywords.push_back("extra"); }},
        {"scores", [](NegativeVerdict& v) { v.scores.borderTexture += 0.5; }},
        {"signals", [](NegativeVerdict& v) { v.signals.borderRed.reset(); }},
        {"face box", [](NegativeVerdict& v) { v.original.faceBoxes[1].height = 0.5; }},
        {"colour reading", [](NegativeVerdict& v) { v.invertedColor.invertedSkinFaces = 3; }},
        {"degenerate", [](NegativeVerdict& v) { v.degenerate = !v.degenerate; }},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.field);
        NegativeVerdict changed = base;
        c.apply(changed);
        // Equality has to see the change first, otherwise unequal hashes would be demanded of
        // equal values. Hashes may collide in general, so the next check holds for these fixed
        // inputs and is no general promise.
        ASSERT_NE(changed, base);
        EXPECT_NE(std::hash<NegativeVerdict>{}(changed), std::hash<NegativeVerdict>{}(base));
    }
}

// Spoils one thing at a time in a good document and checks how the refusal is classified: a
// missing key, a null where a value is required, a wrong type, and text outside the known set are
// four different kinds.
TEST(NegativeDetectionJson, VerdictDecodingRefusesMissingOrMistypedKeys)
{
    const Json good = filledVerdict().toJson();
    struct Case { const char* what; std::function<void(Json&)> spoil; JsonDecodingError::Kind kind; };
    const Case cases[] = {
        {"no logit", [](Json& j) { j.erase("logit"); }, JsonDecodingError::Kind::keyNotFound},
        {"null keywords", [](Json& j) { j["keywords"] = nullptr; }, JsonDecodingError::Kind::valueNotFound},
        {"confidence as text", [](Json& j) { j["confidence"] = "0.9"; }, JsonDecodingError::Kind::typeMismatch},
        {"unknown kind", [](Json& j) { j["kind"] = "sepia"; }, JsonDecodingError::Kind::dataCorrupted},
        {"kind as a number", [](Json& j) { j["candidateKind"] = 0; }, JsonDecodingError::Kind::typeMismatch},
        {"a score missing", [](Json& j) { j["scores"].erase("darkTail"); }, JsonDecodingError::Kind::keyNotFound},
        {"signals without a width", [](Json& j) { j["signals"].erase("analysisWidth"); },
         JsonDecodingError::Kind::keyNotFound},
        {"unknown mask source", [](Json& j) { j["signals"]["maskColorSource"] = "film"; },
         JsonDecodingError::Kind::dataCorrupted},
        {"a box without a width", [](Json& j) { j["original"]["faceBoxes"][0].erase("width"); },
         JsonDecodingError::Kind::keyNotFound},
        {"a fractional face count", [](Json& j) { j["original"]["faceCount"] = 1.5; }, JsonDecodingError::Kind::typeMismatch},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case works on its own copy, so one spoilt key cannot cause the refusal expected of
        // the next.
        Json spoilt = good;
        c.spoil(spoilt);
        EXPECT_EQ(refusal([&] { NegativeVerdict::fromJson(spoilt); }), c.kind);
    }

    // The two kinds, and an absent optional signal, may be missing.
    Json bare = good;
    bare.erase("kind");
    bare.erase("candidateKind");
    // The good document already lacks estimatedMaskRed, so after this two optional signals are
    // missing and decoding must still succeed.
    bare["signals"].erase("borderRed");
    const NegativeVerdict read = NegativeVerdict::fromJson(bare);
    EXPECT_FALSE(read.kind || read.candidateKind || read.signals.borderRed);
}
