/*
 * Checks that records treat canonically equivalent Unicode text as equal, field by field, and
 * still keep the text in the form it was given. A table pairs each field name with a function that
 * builds two records differing only in that field; the first test runs every text pair through
 * every entry. The second test takes a decomposed name through JSON and back. A new text field is
 * covered by adding one table entry.
 */
#include "EditingCore/ConversionModels/CanonicalText.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "EditingCore/ConversionModels/HealSpot.h"
#include "EditingCore/ConversionModels/MaskComponent.h"
#include "EditingCore/ConversionModels/MaskLayer.h"
#include "EditingCore/ConversionModels/NegativeConversionRecipe.h"
#include "EditingCore/ConversionModels/PresenceSemantics.h"
#include "EditingCore/ConversionModels/SemanticMaskIdentity.h"

using namespace ovelmere::editing;

namespace {

// Equality and hash agreement are kept apart so that a failure shows which of the two broke. Equal
// records with different hashes would be lost in hashed containers.
struct Comparison {
    bool equal;
    bool hashesAlike;
};

using CompareTexts = std::function<Comparison(const std::string&, const std::string&)>;

// Two copies of `base`, alike but for the text that `set` puts into each.
template <typename Record, typename Set>
CompareTexts comparing(const Record& base, Set set)
{
    // The base is captured by value, because the callers pass temporaries that are gone by the
    // time the function runs.
    return [base, set](const std::string& a, const std::string& b) {
        // Both records are copied from one base instead of being built separately, so any field
        // that the setter leaves alone is the same in both.
        Record first = base;
        Record second = base;
        set(first, a);
        set(second, b);
        return Comparison{first == second, hashOf(first) == hashOf(second)};
    };
}

NegativeConversionRecipe recipeWithOneLayer()
{
    // The layer has to exist beforehand, since the setter for the nested case writes to
    // maskLayers[0] and an empty list has no such element.
    NegativeConversionRecipe recipe;
    recipe.maskLayers.push_back(MaskLayer("Mask"));
    return recipe;
}

}  // namespace

TEST(RecordTextEquality, CanonicallyEquivalentTextIsEqualAndHashesAlike)
{
    struct Case {
        const char* field;
        CompareTexts compare;
    };
    const Case cases[] = {
        {"HealSpot.engine", comparing(HealSpot{}, [](HealSpot& s, const std::string& t) { s.engine = t; })},
        {"MaskLayer.name", comparing(MaskLayer{}, [](MaskLayer& l, const std::string& t) { l.name = t; })},
        {"MaskLayer.flattenedMaskKey",
         comparing(MaskLayer{}, [](MaskLayer& l, const std::string& t) { l.flattenedMaskKey = t; })},
        {"MaskCompound.name", comparing(MaskCompound{}, [](MaskCompound& c, const std::string& t) { c.name = t; })},
        {"MaskComponent.rangeSemanticsVersion",
         comparing(MaskComponent{}, [](MaskComponent& c, const std::string& t) { c.rangeSemanticsVersion = t; })},
        {"MaskComponent.semanticMaskVersion",
         comparing(MaskComponent{}, [](MaskComponent& c, const std::string& t) { c.semanticMaskVersion = t; })},
        {"MaskComponent.personModelVersion",
         comparing(MaskComponent{}, [](MaskComponent& c, const std::string& t) { c.personModelVersion = t; })},
        {"MaskComponent.semanticClassTokens", comparing(MaskComponent{}, [](MaskComponent& c, const std::string& t) {
             // The tested text is the second of two tokens, so the comparison has to go through
             // the elements of the list past an equal first one.
             c.semanticClassTokens = {"sky", t};
         })},
        {"SemanticMaskReplayKey.version",
         comparing(SemanticMaskReplayKey{}, [](SemanticMaskReplayKey& k, const std::string& t) { k.version = t; })},
        {"SemanticMaskReplayKey.personModelVersion",
         comparing(SemanticMaskReplayKey{},
                   [](SemanticMaskReplayKey& k, const std::string& t) { k.personModelVersion = t; })},
        {"TextureCalibration.id", comparing(PresenceSemantics::TextureCalibration{},
                                            [](PresenceSemantics::TextureCalibration& c, const std::string& t) {
                                                c.id = t;
                                            })},
        {"ClarityCalibration.id", comparing(PresenceSemantics::ClarityCalibration{},
                                            [](PresenceSemantics::ClarityCalibration& c, const std::string& t) {
                                                c.id = t;
                                            })},
        {"NegativeConversionRecipe.algorithmVersion",
         comparing(NegativeConversionRecipe{},
                   [](NegativeConversionRecipe& r, const std::string& t) { r.algorithmVersion = t; })},
        {"NegativeConversionRecipe.toneStartingPointID",
         comparing(NegativeConversionRecipe{},
                   [](NegativeConversionRecipe& r, const std::string& t) { r.toneStartingPointID = t; })},
        {"NegativeConversionRecipe.maskLayers[0].name",
         comparing(recipeWithOneLayer(),
                   [](NegativeConversionRecipe& r, const std::string& t) { r.maskLayers[0].name = t; })},
    };
    struct Pair {
        const char* a;
        const char* b;
    };
    // The first pair needs composition to match; the second needs the marks put into a fixed
    // order, as one sits below the letter and the other above.
    const Pair equivalent[] = {
        {"Caf\u00e9", "Cafe\u0301"},         // precomposed and decomposed é
        {"a\u0323\u0301", "a\u0301\u0323"},  // combining marks in either order
    };
    // These guard against matching too much. Dropping accents would make "Cafe" equal to its
    // accented form, compatibility folding would join the ligature with "fi", and replacing bad
    // bytes by one substitute character would make the last pair equal.
    const Pair different[] = {
        {"Caf\u00e9", "Cafe\u0300"},  // é and è
        {"Cafe", "Caf\u00e9"},
        {"\ufb01le", "file"},        // compatibility (ﬁ ligature) is not canonical equivalence
        {"\xff", "\xfe"},            // bytes that are not UTF-8 stay distinct
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        for (const Pair& p : equivalent) {
            // Names the pair in a failure message, next to the field name from the outer trace.
            SCOPED_TRACE(std::string(p.a) + " / " + p.b);
            const Comparison result = c.compare(p.a, p.b);
            EXPECT_TRUE(result.equal);
            EXPECT_TRUE(result.hashesAlike);
        }
        for (const Pair& p : different) {
            SCOPED_TRACE(std::string(p.a) + " / " + p.b);
            // Only equality is checked here, because unequal records may still share a hash.
            EXPECT_FALSE(c.compare(p.a, p.b).equal);
        }
    }
}

TEST(RecordTextEquality, StoredTextKeepsItsOwnForm)
{
    // The decomposed spelling is chosen because composing it would change its bytes; a precomposed
    // name would pass through composition unaltered and show nothing.
    MaskLayer layer("Cafe\u0301");
    EXPECT_EQ(layer.toJson()["name"], "Cafe\u0301");
    EXPECT_EQ(MaskLayer::fromJson(layer.toJson()).name, "Cafe\u0301");
}
