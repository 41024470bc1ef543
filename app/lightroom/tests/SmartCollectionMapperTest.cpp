/*
 * Runs rule texts through LuaTable::parse and mapSmartCollectionRules and checks the outcome,
 * which is either a query or a text saying why the rules can't be expressed. A query is a list of
 * conditions plus the connectors between neighbours, one fewer than the conditions. mapText()
 * serves the tests that expect a query, and reasonOf() builds on it for those that expect a
 * refusal. std::get throws when a mapping holds the other alternative, so an unexpected refusal
 * fails the test that reads the query.
 */
#include "app/lightroom/SmartCollectionMapper.h"

#include <gtest/gtest.h>

namespace ovelmere {
namespace {

SmartCollectionMapping mapText(const std::string& text)
{
    const std::optional<LuaTable> table = LuaTable::parse(text);
    EXPECT_TRUE(table) << text;
    return table ? mapSmartCollectionRules(*table) : SmartCollectionMapping{std::string("unparsed")};
}

std::string reasonOf(const std::string& text)
{
    const SmartCollectionMapping mapping = mapText(text);
    const std::string* reason = std::get_if<std::string>(&mapping);
    // A mapping that succeeds gives "(mapped)", which matches no expected reason and shows in the
    // failure output what happened.
    return reason ? *reason : std::string("(mapped)");
}

TEST(SmartCollectionMapper, JoinsRulesWithTheUnratedConditionWhereABoundIncludesIt)
{
    using segment::Rating;
    // A lower bound such as >= 4 leaves unrated photos out, so no extra condition is added and the
    // union gives a single `or`.
    const SmartCollectionMapping unionRule = mapText(
        "s = { { criteria = \"rating\", operation = \">=\", value = 4 }, "
        "{ criteria = \"pick\", operation = \"==\", value = 1 }, combine = \"union\" }");
    const auto& u = std::get<SmartCollectionQuery>(unionRule);
    EXPECT_EQ(u.kinds, (std::vector<SegmentKind>{Rating{RatingOp::gte, 4}, segment::Flag{FlagChoice::picked}}));
    EXPECT_EQ(u.connectors, (std::vector<Connector>{Connector::or_}));

    // A bound of <= 2 also covers unrated photos. The unrated condition goes first, so that read
    // from left to right the query is (unrated or rating <= 2) and camera; placed after the camera
    // condition, it would let in unrated photos from other cameras.
    const SmartCollectionMapping one = mapText(
        "{ { criteria = \"rating\", operation = \"<=\", value = 2 }, "
        "{ criteria = \"camera\", operation = \"==\", value = \"X100\" }, combine = \"intersect\" }");
    const auto& o = std::get<SmartCollectionQuery>(one);
    EXPECT_EQ(o.kinds, (std::vector<SegmentKind>{segment::RatingUnrated{}, Rating{RatingOp::lte, 2},
                                                 segment::Metadata{MetadataField::cameraModel,
                                                                   MetadataMatch::isExactly, "X100"}}));
    EXPECT_EQ(o.connectors, (std::vector<Connector>{Connector::or_, Connector::and_}));

    // Both bounds include unrated photos, yet the condition is added once, at the end: (rating < 4
    // and rating <= 2) or unrated. Right after the first bound, it would be cut away again by the
    // second.
    const SmartCollectionMapping two = mapText(
        "{ { criteria = \"rating\", operation = \"<\", value = 4 }, "
        "{ criteria = \"rating\", operation = \"<=\", value = 2 }, combine = \"intersect\" }");
    const auto& t = std::get<SmartCollectionQuery>(two);
    EXPECT_EQ(t.kinds, (std::vector<SegmentKind>{Rating{RatingOp::lt, 4}, Rating{RatingOp::lte, 2},
                                                 segment::RatingUnrated{}}));
    EXPECT_EQ(t.connectors, (std::vector<Connector>{Connector::and_, Connector::or_}));

    // No star rating lies below 1, so only the unrated condition remains and the rating bound is
    // dropped.
    const SmartCollectionMapping lessThanOne =
        mapText("{ { criteria = \"rating\", operation = \"<\", value = 1 }, combine = \"intersect\" }");
    EXPECT_EQ(std::get<SmartCollectionQuery>(lessThanOne).kinds, (std::vector<SegmentKind>{segment::RatingUnrated{}}));
}

TEST(SmartCollectionMapper, GivesTheReasonOfTheFirstRuleItCannotExpress)
{
    struct Case { const char* rules; const char* reason; };
    // Reasons tied to one rule end with its criteria and operation. A missing operation leaves
    // that place empty, hence the space before the bracket in "(rule: pick )"; the video reason
    // adds the value too. A missing `combine` is reported as the mode "missing", and a numeric
    // bound of 0 counts as no bound. In the two-rule case the camera rule can be expressed, so the
    // reason comes from the second rule.
    const Case cases[] = {
        {"{ { criteria = \"rating\", operation = \">\", value = 0 }, combine = \"intersect\" }",
         "a 0-star bound doesn't translate (rule: rating >)"},
        {"{ { criteria = \"rating\", operation = \">\", value = 3 }, combine = \"all\" }",
         "match mode \u201Call\u201D isn't supported"},
        {"{ { criteria = \"rating\", value = 3 } }", "match mode \u201Cmissing\u201D isn't supported"},
        {"{ combine = \"union\" }", "no rules"},
        {"{ 5, combine = \"union\" }", "unrecognized rule structure"},
        {"{ { { criteria = \"rating\" } }, combine = \"union\" }", "nested rule groups aren't supported"},
        {"{ { operation = \"==\" }, combine = \"union\" }", "a rule has no criteria"},
        {"{ { criteria = \"labelColor\", operation = \"==\", value = 7 }, combine = \"union\" }",
         "label color 7 (custom colors don't translate) (rule: labelColor ==)"},
        {"{ { criteria = \"pick\", value = 1 }, combine = \"union\" }", "flag comparison (rule: pick )"},
        {"{ { criteria = \"captureTime\", operation = \"==\", value = \"2019-07-14T10:00:00\" }, combine = \"union\" }",
         "date value isn't a plain day (rule: captureTime ==)"},
        {"{ { criteria = \"aperture\", operation = \">=\", value = 0 }, combine = \"union\" }",
         "numeric bound missing (rule: aperture >=)"},
        {"{ { criteria = \"fileFormat\", operation = \"==\", value = \"VIDEO\" }, combine = \"union\" }",
         "video rules \u2014 videos live outside the image query system (rule: fileFormat == VIDEO)"},
        {"{ { criteria = \"camera\", operation = \"==\", value = \"A\" }, "
         "{ criteria = \"collection\", operation = \"==\", value = 3 }, combine = \"union\" }",
         "references another collection \u2014 no builder subject for that yet (rule: collection)"},
        {"{ { criteria = \"gps\", operation = \"==\" }, combine = \"union\" }", "criteria \u201Cgps\u201D isn't supported"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rules);
        EXPECT_EQ(reasonOf(c.rules), c.reason);
    }
}

TEST(SmartCollectionMapper, ReadsDaysFormatsAndNumericRanges)
{
    // A plain day becomes a specificDay condition that starts at the first moment of that day in
    // local time.
    const auto day = std::get<SmartCollectionQuery>(
        mapText("{ { criteria = \"captureTime\", operation = \"==\", value = \"2019-07-14\" }, combine = \"union\" }"));
    const auto* date = std::get_if<segment::Date>(&day.kinds.at(0));
    ASSERT_TRUE(date);
    EXPECT_EQ(date->mode, DateMode::specificDay);
    EXPECT_EQ(date->from, QDate(2019, 7, 14).startOfDay());

    // The stored name "HEIC" maps to the image kind "heif", and the `in` operation takes its ends
    // from value and value2, here 100 to 800.
    const auto format = std::get<SmartCollectionQuery>(
        mapText("{ { criteria = \"fileFormat\", operation = \"==\", value = \"HEIC\" }, "
                "{ criteria = \"isoSpeedRating\", operation = \"in\", value = 100, value2 = 800 }, combine = \"union\" }"));
    EXPECT_EQ(format.kinds, (std::vector<SegmentKind>{
                                segment::Metadata{MetadataField::imageKind, MetadataMatch::isExactly, "heif"},
                                segment::Numeric{NumericField::iso, NumericMode::between, 100, 800}}));
}

}  // namespace
}  // namespace ovelmere
