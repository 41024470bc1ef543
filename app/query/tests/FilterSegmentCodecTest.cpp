/*
 * Checks how filter segments are turned into flat predicates, read back, and described in words.
 * Writing and reading are tested together in a round trip and then each against fixed values,
 * because a mistake made the same way on both sides would cancel out in the round trip. Most tests
 * are tables of cases run through one loop, and the summary text doubles as the label of a failing
 * row in several of them.
 */
#include <QDate>
#include <QLocale>
#include <gtest/gtest.h>

#include "app/query/FilterSegment.h"
#include "app/query/FilterSegmentPredicates.h"
#include "app/query/FilterSegmentReader.h"
#include "app/query/FilterSegmentSummary.h"

using namespace ovelmere;
using coreapi::QueryPredicate;

namespace {

// The hour defaults to midnight because that is what reading a day text gives back. Tests pass
// another hour to show that the time of day is dropped.
QDateTime day(int year, int month, int dayOfMonth, int hour = 0)
{
    return QDateTime(QDate(year, month, dayOfMonth), QTime(hour, 0));
}

std::string describe(const SegmentKind& kind)
{
    return segmentSummary(kind).toStdString();
}

// Every kind written and read back. `back` is what reading gives when it differs from the original.
struct RoundTrip {
    SegmentKind kind;
    std::optional<SegmentKind> back = std::nullopt;
};

}  // namespace

TEST(FilterSegmentCodec, RoundTripsEveryKindWithTheStatedDifferences)
{
    using namespace segment;
    // Six bases, each at threshold 5. Reading gives this map for a focus quality in mode all that
    // names no usable threshold, as in the saliency 11 row below.
    const std::map<FocusQualityBasis, int> allFive{
        {FocusQualityBasis::humanFace, 5}, {FocusQualityBasis::animal, 5},     {FocusQualityBasis::foreground, 5},
        {FocusQualityBasis::saliency, 5},  {FocusQualityBasis::animalPose, 5}, {FocusQualityBasis::wholeImage, 5}};
    // A row with a second value states what the predicate cannot carry. Dates lose their time of
    // day, a range without an end gets its start as the end, hasNone drops the keyword, and a
    // similar photo keeps its id but not its name. A contains match comes back on the lens
    // whatever field it was made for, since it is written as lens_contains. Thresholds out of
    // range are dropped and defaults take their place: face quality best 101 returns as 70.
    // Numeric focus quality 7 returns as human faces at 5, just as a bare focus_quality predicate
    // does.
    const RoundTrip cases[] = {
        {Rating{RatingOp::gte, 3}},
        {RatingUnrated{}},
        {Flag{FlagChoice::picked}},
        {Flag{FlagChoice::unflagged}},
        {Flag{FlagChoice::rejected}},
        {Flag{FlagChoice::pickedOrUnflagged}},
        {Flag{FlagChoice::rejectedOrUnflagged}},
        {Color{ColorLabel::none}},
        {Color{ColorLabel::purple}},
        {ColorAny{}},
        {Date{DateMode::specificDay, day(2024, 3, 1, 15)}, Date{DateMode::specificDay, day(2024, 3, 1)}},
        {Date{DateMode::onOrAfter, day(2024, 3, 1)}},
        {Date{DateMode::onOrBefore, day(2024, 3, 1)}},
        {Date{DateMode::greaterThan, day(2024, 3, 1)}},
        {Date{DateMode::lessThan, day(2024, 3, 1)}},
        {Date{DateMode::between, day(2024, 3, 1), day(2024, 4, 2)}},
        {Date{DateMode::between, day(2024, 3, 1), std::nullopt}, Date{DateMode::between, day(2024, 3, 1), day(2024, 3, 1)}},
        {DateInLast{30, DateUnit::days}},
        {DateInLast{9999, DateUnit::years}},
        {Keyword{KeywordOp::has, KeywordOrigin::user, QStringLiteral("Beach")}},
        {Keyword{KeywordOp::doesNotHave, KeywordOrigin::automatic, QStringLiteral("dog")}},
        {Keyword{KeywordOp::hasNone, KeywordOrigin::face, QStringLiteral("ignored")},
         Keyword{KeywordOp::hasNone, KeywordOrigin::face, QString()}},
        {Filename{FilenameMode::contains, QStringLiteral("IMG_")}},
        {Filename{FilenameMode::startsWith, QStringLiteral("DSC")}},
        {Filename{FilenameMode::endsWith, QStringLiteral(".CR3")}},
        {Filename{FilenameMode::isExactly, QStringLiteral("a b.jpg")}},
        {Metadata{MetadataField::cameraMake, MetadataMatch::isExactly, QStringLiteral("Kodak")}},
        {Metadata{MetadataField::codec, MetadataMatch::isExactly, QStringLiteral("hevc")}},
        {Metadata{MetadataField::cameraMake, MetadataMatch::contains, QStringLiteral("50mm")},
         Metadata{MetadataField::lens, MetadataMatch::contains, QStringLiteral("50mm")}},
        {Numeric{NumericField::iso, NumericMode::atMost, 800, std::nullopt}},
        {Numeric{NumericField::shutterSpeed, NumericMode::between, 0.004, std::nullopt},
         Numeric{NumericField::shutterSpeed, NumericMode::between, 0.004, 0.004}},
        {Numeric{NumericField::duration, NumericMode::between, 10, 20}},
        {Numeric{NumericField::focusQuality, NumericMode::atLeast, 7, std::nullopt},
         FocusQuality{{{FocusQualityBasis::humanFace, 5}}, PredicateGroupMode::any}},
        {PeopleCount{PeopleCountMode::lessThan, 3}},
        {FocusQuality{{{FocusQualityBasis::animal, 6}, {FocusQualityBasis::humanFace, 5}}, PredicateGroupMode::all}},
        {FocusQuality{{{FocusQualityBasis::saliency, 11}}, PredicateGroupMode::all},
         FocusQuality{allFive, PredicateGroupMode::all}},
        {FaceQuality{{{FaceQualityMetric::average, 40}}, PredicateGroupMode::exactlyOne}},
        {FaceQuality{{{FaceQualityMetric::best, 101}}, PredicateGroupMode::any},
         FaceQuality{{{FaceQualityMetric::best, 70}}, PredicateGroupMode::any}},
        {DynamicRange{DynamicRangeChoice::dolbyVision}},
        {Audio{AudioChoice::none}},
        {LivePhoto{LivePhotoChoice::yes}},
        {LooksLike{QStringLiteral("  Red   CAR "), SemanticBreadth::wide, false},
         LooksLike{QStringLiteral("red car"), SemanticBreadth::wide, false}},
        {SimilarTo{42, QStringLiteral("IMG_1.jpg"), SemanticBreadth::narrow, true},
         SimilarTo{42, std::nullopt, SemanticBreadth::narrow, true}},
    };
    for (const RoundTrip& c : cases) {
        SCOPED_TRACE(describe(c.kind));
        const QueryPredicate predicate = corePredicate(c.kind);
        const std::optional<SegmentKind> back = segmentKind(predicate);
        // The next line dereferences the result, so a missing one has to end the test here. The
        // rows after it then do not run.
        ASSERT_TRUE(back.has_value()) << predicate.kind;
        EXPECT_EQ(*back, c.back.value_or(c.kind)) << describe(*back);
    }
}

// Pins the predicate's own spelling, which the round trip cannot see. Fields that a row leaves out
// keep their default values in the expected predicate.
TEST(FilterSegmentCodec, WritesTheExactPredicateFields)
{
    using namespace segment;
    struct Case {
        SegmentKind kind;
        QueryPredicate expected;
    };
    // A range without an end repeats its start in dayEnd or numEnd, while atMost ignores an end
    // that is set, so 1600 does not appear. Thresholds are written in the order of the bases, not
    // of the row: animal 6 and human face 5 give "human_face=5,animal=6". Saliency 11 is left out
    // as out of range, and an empty set still writes its mode. The choice to order by match
    // travels in num as 1.0 or 0.0, and a seed id travels in value as decimal text. A Date in mode
    // inLast has no count to write, so its predicate has neither op nor value, a form the reader
    // refuses.
    const Case cases[] = {
        {Rating{RatingOp::gte, 3}, {.kind = "rating", .op = "gte", .stars = 3}},
        {Flag{FlagChoice::unflagged}, {.kind = "unflagged"}},
        {Flag{FlagChoice::rejectedOrUnflagged}, {.kind = "flag_or_unflagged", .value = "reject"}},
        {Color{ColorLabel::none}, {.kind = "no_color"}},
        {Date{DateMode::between, day(2024, 3, 1, 23), std::nullopt},
         {.kind = "date_between", .day = "2024:03:01", .dayEnd = "2024:03:01"}},
        {Date{DateMode::inLast, day(2024, 3, 1)}, {.kind = "date_in_last"}},
        {DateInLast{30, DateUnit::days}, {.kind = "date_in_last", .op = "days", .value = "30"}},
        {Keyword{KeywordOp::hasNone, KeywordOrigin::face, QStringLiteral("x")}, {.kind = "keyword_none", .op = "face"}},
        {Keyword{KeywordOp::has, KeywordOrigin::automatic, QStringLiteral("x")},
         {.kind = "keyword_has", .op = "auto", .value = "x"}},
        {Metadata{MetadataField::cameraMake, MetadataMatch::contains, QStringLiteral("x")},
         {.kind = "lens_contains", .value = "x"}},
        {Numeric{NumericField::shutterSpeed, NumericMode::between, 0.004, std::nullopt},
         {.kind = "shutter_num", .op = "between", .num = 0.004, .numEnd = 0.004}},
        {Numeric{NumericField::iso, NumericMode::atMost, 800, 1600}, {.kind = "iso_num", .op = "lte", .num = 800}},
        {PeopleCount{PeopleCountMode::lessThan, 3}, {.kind = "people_count", .op = "lt", .num = 3.0}},
        {LooksLike{QStringLiteral("Red  Car"), SemanticBreadth::medium, true},
         {.kind = "looks_like", .op = "medium", .value = "red car", .num = 1.0}},
        {LooksLike{QStringLiteral("   "), SemanticBreadth::medium, true},
         {.kind = "looks_like", .op = "medium", .value = "", .num = 1.0}},
        {SimilarTo{42, QStringLiteral("name"), SemanticBreadth::wide, false},
         {.kind = "similar_to", .op = "wide", .value = "42", .num = 0.0}},
        {FocusQuality{{{FocusQualityBasis::animal, 6}, {FocusQualityBasis::humanFace, 5}}, PredicateGroupMode::all},
         {.kind = "focus_quality", .op = "gte", .value = "mode=all;human_face=5,animal=6"}},
        {FocusQuality{{{FocusQualityBasis::saliency, 11}, {FocusQualityBasis::foreground, 3}},
                      PredicateGroupMode::exactlyOne},
         {.kind = "focus_quality", .op = "gte", .value = "mode=one;foreground=3"}},
        {FocusQuality{{}, PredicateGroupMode::any}, {.kind = "focus_quality", .op = "gte", .value = "mode=any;"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(describe(c.kind));
        EXPECT_EQ(corePredicate(c.kind), c.expected);
    }
}

TEST(FilterSegmentCodec, DayTextUsesColonsAndAsciiDigitsInAnyLocale)
{
    // The default locale is shared by the whole process, so it is saved here and put back after
    // the loop. The checks in the loop are EXPECT, not ASSERT, because an early return would leave
    // the changed locale to later tests.
    const QLocale before;
    // Arabic (Egypt) and Persian use digits of their own in localized text, and German writes
    // dates with dots, so a formatter that followed the default locale would fail here.
    for (const char* name : {"ar_EG", "de_DE", "fa_IR"}) {
        QLocale::setDefault(QLocale(QString::fromLatin1(name)));
        EXPECT_EQ(predicateDayText(day(2024, 3, 1, 12)), "2024:03:01") << name;
        EXPECT_EQ(summaryDayText(day(2024, 3, 1, 12)), QStringLiteral("2024-03-01")) << name;
    }
    QLocale::setDefault(before);
    // The time comes back as midnight, the default hour of the helper.
    EXPECT_EQ(dayFromPredicateText("2024:03:01"), day(2024, 3, 1));
    // In turn: wrong separators, a day that does not exist (30 February), a year of two digits, a
    // month and day without leading zeros, and empty text.
    for (const char* bad : {"2024-03-01", "2024:02:30", "24:03:01", "2024:3:1", ""})
        EXPECT_FALSE(dayFromPredicateText(bad).has_value()) << bad;
}

TEST(FilterSegmentCodec, QueryPredicatesKeepConnectorsAsTheyAre)
{
    const std::vector<FilterSegment> segments{FilterSegment::make(segment::ColorAny{}),
                                              FilterSegment::make(segment::RatingUnrated{}),
                                              FilterSegment::make(segment::Audio{AudioChoice::has})};
    // Three segments need only two connectors. The writer passes all five on unchanged, whereas
    // filterSegments cuts and pads the list when reading.
    const std::vector<Connector> five(5, Connector::xor_);
    const auto [predicates, connectors] = queryPredicates(segments, five);
    EXPECT_EQ(predicates.size(), 3u);
    EXPECT_EQ(connectors, five);
    EXPECT_EQ(semanticPredicateKinds(), (std::set<std::string>{"looks_like", "similar_to"}));
}

TEST(FilterSegmentReader, RefusesWhatItCannotRead)
{
    // Each row differs from a readable predicate in one respect or so. Numbers lie outside their
    // range (stars 0 and 6, days 0 and 10000), are not whole (people 2.5) or are neither 0 nor 1
    // (num 0.5 in looks_like). Fewer than 1 person is refused because the counts offered for
    // lessThan are 2 and 3. The color "none" is refused since no_color is a kind of its own. A
    // range without its end is refused too, although the writer fills that end in before writing.
    const QueryPredicate unreadable[] = {
        {.kind = "rating", .op = "gte", .stars = 0},
        {.kind = "rating", .op = "gte", .stars = 6},
        {.kind = "rating", .op = "ge", .stars = 3},
        {.kind = "date_in_last", .op = "days", .value = "0"},
        {.kind = "date_in_last", .op = "days", .value = "10000"},
        {.kind = "date_in_last", .op = "days", .value = " 5"},
        {.kind = "date_in_last"},
        {.kind = "people_count", .op = "lt", .num = 1.0},
        {.kind = "people_count", .op = "eq", .num = 2.5},
        {.kind = "looks_like", .op = "medium", .value = "cat", .num = 0.5},
        {.kind = "looks_like", .op = "medium", .value = "   "},
        {.kind = "similar_to", .op = "medium", .value = "4x2"},
        {.kind = "flag", .value = "maybe"},
        {.kind = "color", .value = "none"},
        {.kind = "date_between", .day = "2024:03:01"},
        {.kind = "iso_num", .op = "between", .num = 100.0},
        {.kind = "filename_contains"},
        {.kind = "sunset"},
    };
    for (const QueryPredicate& p : unreadable) {
        SCOPED_TRACE(p.kind);
        EXPECT_FALSE(segmentKind(p).has_value());
        // One unreadable predicate refuses the whole query.
        EXPECT_FALSE(filterSegments({{.kind = "any_color"}, p}, {Connector::or_}).has_value());
    }
    // The upper limit itself is accepted, which shows that 10000 above fails for its size and not
    // for the form of the predicate.
    EXPECT_TRUE(segmentKind({.kind = "date_in_last", .op = "days", .value = "9999"}).has_value());
    // No predicates at all give no query, not an empty one, so callers must handle nullopt for an
    // empty list.
    EXPECT_FALSE(filterSegments({}, {}).has_value());
}

TEST(FilterSegmentReader, ReadsOlderAndLooseForms)
{
    using namespace segment;
    struct Case {
        QueryPredicate predicate;
        SegmentKind expected;
    };
    // What is missing or unknown falls back to a default: the origin "robots" reads as both, and
    // looks_like without num orders by match. In "animal=7,whole_image=12" the entry out of range
    // is dropped and the other kept. The form with bare basis names takes one threshold for all of
    // them from num, where 62 becomes 7, and its mode is any. The mode "xor" is read as
    // exactlyOne, though the writer spells it "one". The kind focus_num stays a Numeric segment
    // and is not turned into FocusQuality.
    const Case cases[] = {
        {{.kind = "keyword_has", .op = "robots", .value = "x"}, Keyword{KeywordOp::has, KeywordOrigin::both, "x"}},
        {{.kind = "looks_like", .op = "wide", .value = "Cat"}, LooksLike{"cat", SemanticBreadth::wide, true}},
        {{.kind = "focus_quality", .value = "mode=all;animal=7,whole_image=12"},
         FocusQuality{{{FocusQualityBasis::animal, 7}}, PredicateGroupMode::all}},
        {{.kind = "focus_quality", .value = "human_face,saliency", .num = 62.0},
         FocusQuality{{{FocusQualityBasis::humanFace, 7}, {FocusQualityBasis::saliency, 7}}, PredicateGroupMode::any}},
        {{.kind = "focus_quality"}, FocusQuality{{{FocusQualityBasis::humanFace, 5}}, PredicateGroupMode::any}},
        {{.kind = "face_quality", .value = "mode=xor;average=40"},
         FaceQuality{{{FaceQualityMetric::average, 40}}, PredicateGroupMode::exactlyOne}},
        {{.kind = "focus_num", .op = "gte", .num = 7.0}, Numeric{NumericField::focusQuality, NumericMode::atLeast, 7}},
    };
    for (const Case& c : cases) {
        // The value is optional and some rows have none, so an empty text stands in for the label.
        SCOPED_TRACE(c.predicate.kind + " " + c.predicate.value.value_or(""));
        const std::optional<SegmentKind> kind = segmentKind(c.predicate);
        ASSERT_TRUE(kind.has_value());
        EXPECT_EQ(*kind, c.expected) << describe(*kind);
    }
    // A mode with an empty list differs from no value at all: "mode=all;" selects six bases, while
    // the bare predicate in the table above selects human faces alone.
    const std::optional<SegmentKind> allBases = segmentKind({.kind = "focus_quality", .value = "mode=all;"});
    ASSERT_TRUE(allBases.has_value());
    // std::get throws if the segment is of another kind, which also fails the test.
    EXPECT_EQ(std::get<FocusQuality>(*allBases).thresholds.size(), 6u);
    EXPECT_EQ(std::get<FocusQuality>(*allBases).mode, PredicateGroupMode::all);
}

TEST(FilterSegmentReader, PadsAndCutsConnectorsAndGivesFreshIds)
{
    // Three segments need two connectors. The single xor given stays in first place and the gap is
    // filled with and.
    const std::vector<QueryPredicate> three{{.kind = "any_color"}, {.kind = "no_color"}, {.kind = "rating_unrated"}};
    const std::optional<FilterQuery> padded = filterSegments(three, {Connector::xor_});
    ASSERT_TRUE(padded.has_value());
    EXPECT_EQ(padded->connectors, (std::vector<Connector>{Connector::xor_, Connector::and_}));
    // The reader makes the ids itself, since the predicates given here carry none. Two segments of
    // one query must not share an id.
    EXPECT_NE(padded->segments[0].id, padded->segments[1].id);
    // A single segment has no neighbour to be joined to, so both connectors are cut.
    const std::optional<FilterQuery> cut = filterSegments({three[0]}, {Connector::or_, Connector::or_});
    ASSERT_TRUE(cut.has_value());
    EXPECT_TRUE(cut->connectors.empty());
}

TEST(FilterSegmentSummary, ReadsAsWritten)
{
    using namespace segment;
    const std::map<FocusQualityBasis, int> allFive{
        {FocusQualityBasis::humanFace, 5}, {FocusQualityBasis::animal, 5},     {FocusQualityBasis::foreground, 5},
        {FocusQualityBasis::saliency, 5},  {FocusQualityBasis::animalPose, 5}, {FocusQualityBasis::wholeImage, 5}};
    struct Case {
        SegmentKind kind;
        const char* summary;
    };
    // The summary shows the segment as it stands, without the changes that writing makes: "Red
    // car" keeps its capital. A range without an end shows its start twice, with 0.004 s as 1/250
    // on both sides. The unit is singular only for 1, so 0 gives "0 weeks". A contains match is
    // called Lens whatever its field, and the kind raw reads RAW in either case. Equal thresholds
    // on every face metric are joined into one "≥ 60%"; for focus bases, equal thresholds are
    // joined in mode all and listed one by one in mode any. A similar photo with an empty name is
    // called "this photo".
    const Case cases[] = {
        {Rating{RatingOp::lte, 2}, "Star rating ≤ 2"},
        {RatingUnrated{}, "Unrated"},
        {Flag{FlagChoice::pickedOrUnflagged}, "Flag: Picked or Unflagged"},
        {Color{ColorLabel::none}, "No color label"},
        {Color{ColorLabel::green}, "Color: Green"},
        {Date{DateMode::between, day(2024, 5, 1), std::nullopt}, "Date between 2024-05-01 and 2024-05-01"},
        {Date{DateMode::inLast, day(2024, 5, 1)}, "Date in the last —"},
        {DateInLast{1, DateUnit::weeks}, "Date in the last 1 week"},
        {DateInLast{0, DateUnit::weeks}, "Date in the last 0 weeks"},
        {Keyword{KeywordOp::hasNone, KeywordOrigin::automatic, "x"}, "Has no keywords (auto-created)"},
        {Keyword{KeywordOp::has, KeywordOrigin::user, "Beach"}, "Has keyword “Beach” (user-created)"},
        {Filename{FilenameMode::endsWith, ".CR3"}, "File name ends with “.CR3”"},
        {Metadata{MetadataField::cameraModel, MetadataMatch::isExactly, "EOS R5"}, "Camera is EOS R5"},
        {Metadata{MetadataField::imageKind, MetadataMatch::isExactly, "raw"}, "Kind is RAW"},
        {Metadata{MetadataField::imageKind, MetadataMatch::isExactly, "RAW"}, "Kind is RAW"},
        {Metadata{MetadataField::codec, MetadataMatch::contains, "Zeiss"}, "Lens contains “Zeiss”"},
        {Numeric{NumericField::iso, NumericMode::atLeast, 800}, "ISO ≥ 800"},
        {Numeric{NumericField::shutterSpeed, NumericMode::between, 0.004}, "Shutter speed between 1/250 and 1/250"},
        {PeopleCount{PeopleCountMode::greaterThan, 1}, "People present is greater than 1"},
        {FocusQuality{allFive, PredicateGroupMode::all}, "Focus quality ≥ 5 in all focus bases"},
        {FocusQuality{allFive, PredicateGroupMode::any},
         "Focus quality any: human faces ≥ 5, dogs/cats ≥ 5, foreground ≥ 5, saliency ≥ 5, animal pose ≥ 5, "
         "whole image ≥ 5"},
        {FocusQuality{{}, PredicateGroupMode::any}, "Focus quality any: "},
        {FaceQuality{{{FaceQualityMetric::best, 80}}, PredicateGroupMode::exactlyOne},
         "Face quality exactly one: best ≥ 80%"},
        {FaceQuality{{{FaceQualityMetric::best, 60}, {FaceQualityMetric::average, 60}, {FaceQualityMetric::lowest, 60}},
                     PredicateGroupMode::any},
         "Face quality any ≥ 60%"},
        {DynamicRange{DynamicRangeChoice::dolbyVision}, "Dynamic range: Dolby Vision"},
        {LivePhoto{LivePhotoChoice::no}, "Not a Live Photo"},
        {LooksLike{"Red car", SemanticBreadth::narrow, true}, "Looks like “Red car” (Narrow)"},
        {SimilarTo{42, QString(), SemanticBreadth::medium, true}, "Looks like this photo (42) (Medium)"},
    };
    // No trace is needed here because a failure prints both texts. The left side is a std::string,
    // so the characters are compared and not two pointers.
    for (const Case& c : cases)
        EXPECT_EQ(describe(c.kind), c.summary);
}
