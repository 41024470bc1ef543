// The compiler's text rules that no catalogue row can show: folding shape, number forms,
// literal values that never reach the SQL text. What the conditions select is shown on a
// real catalogue in PredicateSelectionTest.
#include "queries/PredicateCompiler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/log/testing/LogLines.h"
#include "queries/NumericPredicates.h"
#include "queries/QualityPredicates.h"
#include "queries/SemanticResultKey.h"

namespace ovelmere::core::query {
namespace {

using namespace std::chrono;

// A complete condition with a short text, rating(2) giving "(rating >= 2)", so the folding tests
// can spell out whole results. Stars 0 and 6 make it incomplete.
QueryPredicate rating(uint8_t stars)
{
    return {.kind = "rating", .op = "gte", .stars = stars};
}

// Fixes today's date, so conditions that count back from today do not depend on the clock.
CompileContext on(int y, unsigned m, unsigned d)
{
    return {.today = year_month_day(year(y), month(m), day(d))};
}

// Read by the exit handler below, after the process has begun destroying its static objects.
std::string* textBeforeExit = nullptr;

// Called once before the process ends and once from the exit handler; both calls must give the
// same text.
std::string threeStarsText()
{
    return criterionPredicate(rating(3), on(2024, 5, 1)).text;
}

// Runs as an atexit handler. The blocks are filled and never freed, so memory released by earlier
// destructors is likely to be overwritten, and a lookup that still reads a destroyed table would
// give a wrong text or crash instead of passing by luck.
void compileAfterTheStaticsAreDestroyed()
{
    // Memory freed by the destructors is handed out again and written over, as other threads would.
    for (int block = 0; block < 20000; ++block)
        for (const size_t size : {size_t{64}, size_t{96}, size_t{128}})
            if (void* memory = std::malloc(size))
                std::memset(memory, 0xa5, size);
    // The verdict travels as the exit status: 7 for equal text, 1 for different text. Neither can
    // be confused with the 0 passed to std::exit. std::_Exit ends the process at once, since
    // calling std::exit again from inside a handler is undefined.
    std::_Exit(threeStarsText() == *textBeforeExit ? 7 : 1);
}

// Each step wraps everything joined so far in parentheses before adding the next condition. SQL
// alone would bind AND tighter than OR, so 1 OR 2 AND 3 would otherwise group the last two.
TEST(PredicateFolding, JoinsLeftToRightWithoutPrecedence)
{
    const std::vector<QueryPredicate> three = {rating(1), rating(2), rating(3)};
    const std::vector<Connector> orThenAnd = {Connector::or_, Connector::and_};
    EXPECT_EQ(buildFilterPredicateForView(three, orThenAnd, false).text,
              "((((rating >= 1)) OR ((rating >= 2))) AND ((rating >= 3)))");

    // One connector for three predicates: the missing one is `and`.
    const std::vector<Connector> onlyOr = {Connector::or_};
    EXPECT_EQ(buildFilterPredicateForView(three, onlyOr, false).text,
              "((((rating >= 1)) OR ((rating >= 2))) AND ((rating >= 3)))");

    // Two predicates use one connector, so the two surplus or_ entries must leave no trace in the
    // text.
    const std::vector<QueryPredicate> two = {rating(1), rating(2)};
    const std::vector<Connector> xorAndSurplus = {Connector::xor_, Connector::or_, Connector::or_};
    // XOR is written as <> between two booleans. NULL <> TRUE is NULL, which would drop the row,
    // so each side is first folded to FALSE.
    EXPECT_EQ(buildFilterPredicateForView(two, xorAndSurplus, false).text,
              "((COALESCE(((rating >= 1)), FALSE)) <> (COALESCE(((rating >= 2)), FALSE)))");

    // No predicates gives an empty fragment, which means no restriction, unlike the "(FALSE)" of
    // an incomplete condition.
    EXPECT_TRUE(buildFilterPredicateForView({}, {}, false).empty());
}

// Query and scope are folded separately and then joined by AND, each in its own parentheses, so an
// OR inside one cannot reach into the other. When one of them is empty, the other stands alone
// without the extra pair.
TEST(PredicateFolding, ScopeJoinsQueryByAndOrStandsAlone)
{
    const std::vector<QueryPredicate> query = {rating(2)};
    const std::vector<QueryPredicate> scope = {{.kind = "capture_prefix", .value = "2024"}};
    const SqlFragment both = buildScopedFilterPredicateForView(query, {}, scope, {}, false);
    EXPECT_EQ(both.text, "(((rating >= 2))) AND (((starts_with(capture_datetime, ?))))");
    // The values are kept in the order of the ? marks; rating contributes none because its number
    // is written into the text.
    EXPECT_EQ(both.params, std::vector<SqlValue>{std::string("2024")});
    EXPECT_EQ(buildScopedFilterPredicateForView({}, {}, scope, {}, false).text, "((starts_with(capture_datetime, ?)))");
    EXPECT_EQ(buildScopedFilterPredicateForView(query, {}, {}, {}, false).text, "((rating >= 2))");
    EXPECT_TRUE(buildScopedFilterPredicateForView({}, {}, {}, {}, false).empty());
}

TEST(PredicateText, HostileValuesTravelAsParametersAndNeverChangeTheText)
{
    // The samples cover a quote, a closed string with a second statement, the LIKE wildcards with
    // a backslash, and a lone semicolon.
    const std::vector<std::string> hostile = {"plain", "O'Brien", "x'); DROP TABLE images; --", "100%_\\", "a;b"};
    const char* kinds[] = {"camera_make_is", "lens_contains", "filename_contains", "keyword_has",
                           "collection_is", "path_prefix", "capture_prefix", "extension_is"};
    for (const char* kind : kinds) {
        // The text compiled for a harmless value is the yardstick: the text may depend on the kind
        // but not on the value.
        const SqlFragment reference = criterionPredicate({.kind = kind, .value = "plain"});
        for (const std::string& value : hostile) {
            SCOPED_TRACE(std::string(kind) + " with " + value);
            const SqlFragment fragment = criterionPredicate({.kind = kind, .value = value});
            EXPECT_EQ(fragment.text, reference.text);
            // Equal texts alone do not show where the value went, so it must also be absent from
            // the text, and the parameter list must not be empty.
            EXPECT_EQ(fragment.text.find(value), std::string::npos);
            ASSERT_FALSE(fragment.params.empty());
        }
    }
}

// With widening on, a condition on name or kind also accepts a photo through its RAW partner. The
// condition is written a second time for the partner, and as placeholders are positional its value
// has to be bound twice.
TEST(PredicateText, RawPartnerWideningRepeatsTheConditionWithItsValues)
{
    const QueryPredicate name{.kind = "filename_starts", .value = "IMG_1"};
    const SqlFragment plain = criterionWithRawPartner(name, false, currentCompileContext());
    const SqlFragment widened = criterionWithRawPartner(name, true, currentCompileContext());
    EXPECT_EQ(plain.params.size(), 1u);
    EXPECT_EQ(widened.params.size(), 2u);
    // Position 0 pins only the start of the widened text: the plain condition unchanged, then an
    // alternative limited to jpeg and heif rows.
    EXPECT_EQ(widened.text.find("(" + plain.text + " OR (image_kind IN ('jpeg', 'heif')"), 0u);

    // Incomplete conditions and kinds outside the name/kind family are never widened.
    EXPECT_EQ(criterionWithRawPartner({.kind = "filename_starts"}, true, currentCompileContext()).text, "(FALSE)");
    // A rating gives the same text with widening on as with it off.
    EXPECT_EQ(criterionWithRawPartner(rating(2), true, currentCompileContext()).text, "(rating >= 2)");
}

// An unusable condition must compile to "(FALSE)" and not to an empty fragment, because an empty
// one restricts nothing and would show the whole catalogue.
TEST(PredicateText, IncompleteOrUnknownPredicatesMatchNothing)
{
    // why only labels the trace when a row fails; it is not compared with anything.
    struct Case {
        QueryPredicate predicate;
        const char* why;
    };
    // Many rows sit just outside a limit: stars 0 and 6 around 1 to 5, a count of 10000 above the
    // accepted 9999, best=101 above 100, focus level 11 above 10. Others leave out a needed part,
    // such as the end of a between.
    const Case cases[] = {
        {{.kind = "Flag", .value = "pick"}, "kinds are case-sensitive"},
        {{.kind = "flag", .value = "Pick"}, "flag values are case-sensitive"},
        {{.kind = "color", .value = "orange"}, "not a colour label"},
        {{.kind = "rating", .op = "gte", .stars = 0}, "0 stars"},
        {{.kind = "rating", .op = "gte", .stars = 6}, "6 stars"},
        {{.kind = "rating", .op = "between", .stars = 3}, "between is no rating op"},
        {{.kind = "date_equals", .day = "2024-05-17"}, "day with dashes"},
        {{.kind = "date_between", .day = "2024:05:17"}, "no end day"},
        {{.kind = "date_in_last", .op = "days", .value = "0"}, "count 0"},
        {{.kind = "date_in_last", .op = "days", .value = "10000"}, "count 10000"},
        {{.kind = "date_in_last", .op = "days", .value = "-3"}, "negative count"},
        {{.kind = "date_in_last", .op = "hours", .value = "3"}, "unit hours"},
        {{.kind = "people_count", .op = "lt", .num = 1.0}, "fewer than one face"},
        {{.kind = "people_count", .op = "eq", .num = 4.0}, "four faces"},
        {{.kind = "people_count", .op = "eq", .num = 1.5}, "not whole"},
        {{.kind = "face_quality", .value = "best=101"}, "threshold above 100"},
        {{.kind = "face_quality", .value = "mode=most; best=80"}, "unknown mode"},
        {{.kind = "face_quality", .value = "eyes=80"}, "unknown metric"},
        {{.kind = "focus_quality", .value = "face=11"}, "level 11"},
        {{.kind = "focus_quality", .op = "gte", .value = "paw", .num = 3.0}, "unknown subject"},
        {{.kind = "focus_quality", .op = "gte", .num = 150.0}, "level past 100"},
        {{.kind = "iso_num", .op = "between", .num = 100.0}, "between without an end"},
        {{.kind = "iso_num", .op = "about", .num = 100.0}, "unknown op"},
        {{.kind = "looks_like", .op = "narrow", .value = "   "}, "blank description"},
        {{.kind = "looks_like", .op = "huge", .value = "dogs"}, "unknown breadth"},
        {{.kind = "similar_to", .op = "wide", .value = "seven"}, "seed is not an id"},
        {{.kind = "kind_is", .value = ""}, "empty value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(criterionPredicate(c.predicate, on(2024, 5, 31)).text, "(FALSE)");
    }
    // The excluding kind goes the other way: with no path there is nothing to exclude, so every
    // photo stays.
    EXPECT_EQ(criterionPredicate({.kind = "path_prefix_not"}).text, "(TRUE)");

    // Only an unknown kind is worth a line; incomplete known kinds stay quiet.
    platform::testing::startLogLines();
    (void)criterionPredicate({.kind = "Flag", .value = "pick"});
    (void)criterionPredicate({.kind = "flag", .value = "maybe"});
    EXPECT_EQ(platform::testing::takeLogLines(), "Unknown query predicate kind 'Flag'\n");
}

// The start day is worked out in calendar units and then compared as text, which works because
// year, month and day stand in that order with fixed widths.
TEST(PredicateText, DateInLastCountsCalendarUnitsBackFromToday)
{
    struct Case {
        const char* unit;
        const char* count;
        const char* start;
    };
    // Counting back from 31 May 2024, 3 months lands on 31 February and is pulled back to the
    // 29th; 15 months lands in 2023, where the last day is the 28th. A plus sign and leading zeros
    // are accepted, so "00010" counts as 10. 2024 minus 9999 is -7975, and its minus sign sorts
    // before any digit.
    const Case cases[] = {
        {"days", "3", "2024:05:28"},   {"weeks", "+2", "2024:05:17"}, {"months", "3", "2024:02:29"},
        {"months", "15", "2023:02:28"}, {"years", "1", "2023:05:31"},
        {"days", "00010", "2024:05:21"}, {"years", "9999", "-7975:05:31"},  // sorts before every capture date
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.count) + " " + c.unit);
        const SqlFragment fragment =
            criterionPredicate({.kind = "date_in_last", .op = c.unit, .value = c.count}, on(2024, 5, 31));
        // The first ten characters are the date without the time, so a photo taken at any hour of
        // the start day is included.
        EXPECT_EQ(fragment.text, "(SUBSTRING(capture_datetime, 1, 10) >= ?)");
        EXPECT_EQ(fragment.params, std::vector<SqlValue>{std::string(c.start)});
    }
}

// A range whose low end lies above its high end selects nothing, so the days are put in order
// before they become parameters. Both directions must give equal fragments.
TEST(PredicateText, DateBetweenPutsTheEarlierDayFirst)
{
    const SqlFragment forward =
        criterionPredicate({.kind = "date_between", .day = "2024:01:01", .dayEnd = "2024:12:31"});
    const SqlFragment backward =
        criterionPredicate({.kind = "date_between", .day = "2024:12:31", .dayEnd = "2024:01:01"});
    EXPECT_EQ(forward, backward);
}

// exponentText writes the fewest digits that read back as the same double, always with an
// exponent, which DuckDB reads as a DOUBLE and not as a DECIMAL.
TEST(NumberText, ShortestExponentAndPlainForms)
{
    EXPECT_EQ(exponentText(3), "3e0");
    EXPECT_EQ(exponentText(0.5), "5e-1");
    EXPECT_EQ(exponentText(250), "2.5e2");
    EXPECT_EQ(exponentText(0.004), "4e-3");
    EXPECT_EQ(exponentText(-1250), "-1.25e3");
    // Widening the float nearest 0.004 to double exposes its rounding error, so the digits differ
    // from the 4e-3 of the double 0.004.
    EXPECT_EQ(exponentText(static_cast<float>(0.004)), "4.000000189989805e-3");
    EXPECT_EQ(plainDecimalText(0), "0");
    EXPECT_EQ(plainDecimalText(0.5), "0.5");
    EXPECT_EQ(plainDecimalText(1), "1");
    EXPECT_EQ(plainDecimalText(0.9), "0.9");
}

// Some columns are compared as FLOAT. There the bound is cast to FLOAT too, so a stored
// single-precision 0.004 and a typed 0.004 meet as the same number. between puts its ends in
// order, so 800 and 100 become 1e2 AND 8e2.
TEST(NumberText, NumericConditionsByColumnPrecision)
{
    EXPECT_EQ(numericPredicate("iso", "between", 800.0, 100.0), "(iso BETWEEN 1e2 AND 8e2)");
    EXPECT_EQ(numericPredicate("focal_length", "gte", 0.004, std::nullopt),
              "(TRY_CAST(focal_length AS FLOAT) >= CAST(4.000000189989805e-3 AS FLOAT))");
    // A bound past single precision falls back to the plain double comparison.
    EXPECT_EQ(numericPredicate("aperture", "lt", 1e300, std::nullopt), "(aperture < 1e300)");
    // Durations are matched by the whole second they round to, with halves rounding away from
    // zero. 0.2 shows as 0, and since 0.5 would show as 1 and -0.5 as -1, both ends are open. 12.4
    // shows as 12, which 11.5 reaches and 12.5 no longer does.
    EXPECT_EQ(displayedValuePredicate("duration_seconds", "eq", 0.2, std::nullopt),
              "(duration_seconds > -5e-1 AND duration_seconds < 5e-1)");
    EXPECT_EQ(displayedValuePredicate("duration_seconds", "eq", 12.4, std::nullopt),
              "(duration_seconds >= 1.15e1 AND duration_seconds < 1.25e1)");
}

// Reads the two bounds of "(<column> BETWEEN <low> AND <high>)".
std::pair<double, double> betweenBounds(const std::string& fragment)
{
    // The search for " AND " starts at BETWEEN, so an earlier AND in the text could not be taken
    // for the separator.
    const size_t between = fragment.find(" BETWEEN ");
    const size_t andAt = fragment.find(" AND ", between);
    EXPECT_NE(between, std::string::npos) << fragment;
    // 9 and 5 are the lengths of " BETWEEN " and " AND ". "(iso BETWEEN 1e2 AND 8e2)" gives 100
    // and 800; std::stod stops at the closing parenthesis.
    return {std::stod(fragment.substr(between + 9, andAt - between - 9)), std::stod(fragment.substr(andAt + 5))};
}

// The bounds are tested to the last representable double: the bound itself must still satisfy the
// rule, and its neighbour from std::nextafter must not. A bound that is merely close would pass
// one half and fail the other.
TEST(NumberText, DisplayedValueRangesEndExactlyWhereTheDisplayChanges)
{
    // printf rounding to two decimals decides here what a frame rate looks like on display.
    const auto twoDecimals = [](double v) {
        char text[64];
        std::snprintf(text, sizeof text, "%.2f", v);
        return std::string(text);
    };
    // A fractional frame rate: every double shown as 29.97, none shown otherwise.
    auto [low, high] = betweenBounds(displayedValuePredicate("frame_rate", "eq", 29.97, std::nullopt));
    EXPECT_EQ(twoDecimals(low), "29.97");
    EXPECT_EQ(twoDecimals(high), "29.97");
    EXPECT_NE(twoDecimals(std::nextafter(low, 0.0)), "29.97");
    EXPECT_NE(twoDecimals(std::nextafter(high, 100.0)), "29.97");

    // A whole frame rate: strictly within 0.01 of it.
    std::tie(low, high) = betweenBounds(displayedValuePredicate("frame_rate", "eq", 30.0, std::nullopt));
    // Each pair of checks takes the bound, which is less than 0.01 away, and the next double
    // outward, which is not.
    EXPECT_LT(30.0 - low, 0.01);
    EXPECT_GE(30.0 - std::nextafter(low, 0.0), 0.01);
    EXPECT_LT(high - 30.0, 0.01);
    EXPECT_GE(std::nextafter(high, 100.0) - 30.0, 0.01);

    // 1/250 s: every speed whose reciprocal rounds to 250, in both precisions.
    std::tie(low, high) = betweenBounds(displayedValuePredicate("shutter_speed", "eq", 0.004, std::nullopt));
    // The float 0.004 widened to double lies slightly above the double 0.004, and photos may carry
    // either value.
    EXPECT_LE(low, static_cast<double>(0.004f));
    EXPECT_GE(high, 0.004);
    // The low bound is the shorter time and so has the larger reciprocal: about 1/250.5 s at the
    // low end and 1/249.5 s at the high end.
    EXPECT_NEAR(1.0 / low, 250.5, 0.001);
    EXPECT_NEAR(1.0 / high, 249.5, 0.001);
    // 1/2 s: the reciprocal must lie within 1 % of 2; beyond that speeds show as decimals.
    std::tie(low, high) = betweenBounds(displayedValuePredicate("shutter_speed", "eq", 0.5, std::nullopt));
    // 1 % of 2 is 0.02, so the reciprocals run from 1.98 to 2.02, or about 0.505 s down to 0.495
    // s. Rounding to the nearest whole number would have allowed 1.5 to 2.5.
    EXPECT_NEAR(1.0 / low, 2.02, 0.0001);
    EXPECT_NEAR(1.0 / high, 1.98, 0.0001);

    // Unusable values fall back to the plain comparison.
    EXPECT_EQ(displayedValuePredicate("aperture", "eq", -2.0, std::nullopt),
              "(TRY_CAST(aperture AS FLOAT) = CAST(-2e0 AS FLOAT))");
    // gt compares the stored seconds directly, so 2.3 s counts as longer than 2 even though it
    // displays as 2.
    EXPECT_EQ(displayedValuePredicate("duration_seconds", "gt", 2.0, std::nullopt), "(duration_seconds > 2e0)");
}

// Thresholds are typed as percentages and compared as fractions, so best=80 becomes >= 0.8. A
// metric given twice keeps its first threshold, and the terms follow the order in which they were
// typed.
TEST(QualityText, FaceQualityModesAndFirstThresholdWins)
{
    EXPECT_EQ(faceQualityPredicate({.value = "mode=all; best=80, min=40"}),
              "((face_quality_best IS NOT NULL AND face_quality_best >= 0.8) AND "
              "(face_quality_min IS NOT NULL AND face_quality_min >= 0.4))");
    EXPECT_EQ(faceQualityPredicate({.value = "best=80, best=20"}),
              "((face_quality_best IS NOT NULL AND face_quality_best >= 0.8))");
    // "Exactly one" is counted by adding a 1 or 0 per metric and comparing the sum with 1. The
    // CASE turns a missing score into 0, so it cannot make the sum NULL. face reads the same
    // column as best.
    EXPECT_EQ(faceQualityPredicate({.value = "mode=one; avg=+0, face=100"}),
              "(((CASE WHEN (face_quality_average IS NOT NULL AND face_quality_average >= 0) THEN 1 ELSE 0 END) + "
              "(CASE WHEN (face_quality_best IS NOT NULL AND face_quality_best >= 1) THEN 1 ELSE 0 END)) = 1)");
}

// Focus levels run from 1 to 10. Input up to 10 is taken as the level itself and anything larger
// up to 100 as a percentage, so 7 stays 7 while 35 becomes 4. Values below 1 or above 100 have no
// level.
TEST(QualityText, FocusQualityLevelsAndForms)
{
    EXPECT_EQ(focusQualityLevel(7), 7);
    EXPECT_EQ(focusQualityLevel(35), 4);
    EXPECT_EQ(focusQualityLevel(100), 10);
    EXPECT_EQ(focusQualityLevel(0.5), std::nullopt);
    EXPECT_EQ(focusQualityLevel(101), std::nullopt);

    // No subjects: all six columns, OR-ed.
    const std::string all = focusQualityPredicate({.op = "gte", .num = 8.0});
    // The text is only sampled: finding one score column and one quantile shows that both forms
    // are present.
    EXPECT_NE(all.find("focus_whole_image_score"), std::string::npos);
    EXPECT_NE(all.find("quantile_cont(score, 0.7)"), std::string::npos);

    // A repeated subject counts once; swapped between ends give the same text.
    EXPECT_EQ(focusQualityPredicate({.op = "between", .value = "face, human_face, animal", .num = 3.0, .numEnd = 80.0}),
              focusQualityPredicate({.op = "between", .value = "face,animal", .num = 80.0, .numEnd = 3.0}));

    // Without an op, each subject carries its own level inside the value, and any one of them is
    // enough unless a mode says otherwise.
    const std::string anyOf = focusQualityPredicate({.value = "face=3, animal=5"});
    const std::string allOf = focusQualityPredicate({.value = "mode=all; face=3, animal=5"});
    EXPECT_NE(anyOf.find(") OR ("), std::string::npos);
    EXPECT_NE(allOf.find(") AND ("), std::string::npos);
    // rfind with position 0 can match only at the start, so this checks the opening parentheses
    // and nothing after them.
    EXPECT_EQ(focusQualityPredicate({.value = "mode=one; face=3, animal=5"}).rfind("((", 0), 0u);
}

// A key names one stored search result, so equal searches must share a key and different ones must
// not. Seed ids are numbers, so " +42 " and "42" are the same seed.
TEST(SemanticKey, KeysAreStableHexAndNormaliseSeedIds)
{
    const auto key = semanticResultKey("similar_to", " +42 ", "wide");
    ASSERT_TRUE(key);
    EXPECT_TRUE(isSemanticKeyText(*key));
    EXPECT_EQ(key, semanticResultKey("similar_to", "42", "wide"));
    EXPECT_NE(key, semanticResultKey("similar_to", "42", "narrow"));
    // A search without a description has no key at all, so there is nothing it could be looked up
    // by.
    EXPECT_EQ(semanticResultKey("looks_like", "", "wide"), std::nullopt);
    // Descriptions are used as typed, unlike seed ids: a trailing space makes a different key.
    EXPECT_NE(semanticResultKey("looks_like", "dog", "wide"), semanticResultKey("looks_like", "dog ", "wide"));
}

// A search can order the result wherever it stands in the list, but the display cap applies only
// when it comes last and is joined by and. A missing connector counts as and, so searchLast passes
// with an empty list and fails with or_.
TEST(SemanticOrdering, LastCompleteSearchOrdersAndDecidesTheCap)
{
    const QueryPredicate search{.kind = "looks_like", .op = "wide", .value = "red car"};
    const std::vector<QueryPredicate> alone = {search};
    const std::vector<QueryPredicate> searchLast = {rating(2), search};
    const std::vector<QueryPredicate> searchFirst = {search, rating(2)};

    // The ASSERT guards the dereferences below, which are undefined on an empty optional.
    ASSERT_TRUE(semanticOrderingCondition(searchFirst));
    // position is the index in the predicate list: 0 for searchFirst.
    EXPECT_EQ(semanticOrderingCondition(searchFirst)->position, 0u);
    EXPECT_EQ(semanticOrderingCondition(searchLast)->key, *semanticResultKey("looks_like", "red car", "wide"));

    EXPECT_TRUE(semanticDisplayCapApplies(alone, {}));
    EXPECT_TRUE(semanticDisplayCapApplies(searchLast, {}));
    EXPECT_TRUE(semanticDisplayCapApplies(searchLast, std::vector<Connector>{Connector::and_}));
    EXPECT_FALSE(semanticDisplayCapApplies(searchLast, std::vector<Connector>{Connector::or_}));
    EXPECT_FALSE(semanticDisplayCapApplies(searchFirst, {}));

    // num 0 switches a search off for ordering.
    QueryPredicate off = search;
    off.num = 0.0;
    EXPECT_FALSE(semanticOrderingCondition(std::vector<QueryPredicate>{off}));
}

// The catalogue worker outlives main(): a query it compiles while the process ends must still
// find every kind of condition.
TEST(PredicateCompilerDeathTest, CompilesWhileTheProcessEnds)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process, where the kinds are not read yet
    // The statement runs in a child process, so the exit and the overwritten memory do not touch
    // the other tests. Exit handlers and static destructors run in reverse order of registration,
    // which is why atexit comes before the first compile. The expected text is on the heap and
    // never freed, so it is still readable in the handler. The empty pattern accepts any error
    // output.
    EXPECT_EXIT(
        {
            // Registered before the kinds are first read, so it runs after their destructor would.
            std::atexit(compileAfterTheStaticsAreDestroyed);
            textBeforeExit = new std::string(threeStarsText());
            std::exit(0);
        },
        ::testing::ExitedWithCode(7), "");
}

}  // namespace
}  // namespace ovelmere::core::query
