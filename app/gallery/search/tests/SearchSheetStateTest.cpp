/*
 * Exercises the state behind a search builder, where a draft is filled field by field and then
 * turned into a condition in an ordered list. Choosing a subject comes first, since it decides
 * which draft fields count and can reset them; the draft is then tested for completeness and
 * added, or written back over the condition being edited. Connectors sit in a parallel list with
 * one entry per gap between neighbouring conditions, so several tests check that both lists stay
 * in step. The remaining tests cover the text side: matching typed values to stored ones, ordering
 * labels and keying numeric rows.
 */
#include "app/gallery/search/SearchSheetState.h"

#include <gtest/gtest.h>

using namespace ovelmere;

namespace {

const Connector kAnd = Connector::and_;
const Connector kOr = Connector::or_;

// Three conditions A, B, C joined "A AND BOTH B EITHER C".
SearchSheetState threeConditions()
{
    SearchSheetState state;
    // The star counts 1, 2 and 3 serve as names for A, B and C, so a test can tell which
    // conditions are left. Each round has to choose the subject again, because adding a condition
    // clears it.
    for (int stars : {1, 2, 3}) {
        state.chooseSubject(BuilderSubject::of(BuilderSubject::Kind::rating));
        state.draftRatingStars = stars;
        EXPECT_TRUE(state.addDraftCondition());
    }
    // Gap 1 lies between the second and third condition. Gap 0 keeps the default connector, which
    // is and_.
    state.setConnector(kOr, 1);
    return state;
}

// Works on rating conditions only: std::get throws std::bad_variant_access for any other kind.
int starsOf(const FilterSegment& segment)
{
    return std::get<segment::Rating>(segment.kind).stars;
}

}  // namespace

TEST(SearchSheetState, RemovingAConditionKeepsTheOtherConnectorsAligned)
{
    struct Case {
        int removed;  // stars of the removed condition
        std::vector<int> left;
        std::vector<Connector> connectors;
    };
    // A removed condition takes the connector in front of it along, and the first one, having none
    // in front, takes the one behind. Starting from and_, or_: removing B or A drops and_ and
    // leaves or_, while removing C drops or_ and leaves and_.
    const Case cases[] = {{2, {1, 3}, {kOr}}, {1, {2, 3}, {kOr}}, {3, {1, 2}, {kAnd}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.removed);
        SearchSheetState state = threeConditions();
        ASSERT_EQ(state.connectors, (std::vector<Connector>{kAnd, kOr}));
        state.removeCondition(state.segments[static_cast<std::size_t>(c.removed - 1)].id);
        std::vector<int> left;
        for (const FilterSegment& segment : state.segments)
            left.push_back(starsOf(segment));
        EXPECT_EQ(left, c.left);
        EXPECT_EQ(state.connectors, c.connectors);
    }
}

TEST(SearchSheetState, AConnectorChosenForAGapWithoutOneTakesEffect)
{
    SearchSheetState state = threeConditions();
    state.connectors.clear();  // as a query taken over from a model with no connectors
    // A gap without a stored connector reads as and_.
    EXPECT_EQ(state.connectorAt(1), kAnd);
    state.setConnector(Connector::xor_, 1);
    // Setting gap 1 on an empty list also has to fill gap 0, and it does so with and_, the value
    // that gap read as before. The meaning of the query therefore changes only at the chosen gap.
    EXPECT_EQ(state.connectors, (std::vector<Connector>{kAnd, Connector::xor_}));
    state.setConnector(kOr, 2);  // no such gap
    EXPECT_EQ(state.connectors.size(), 2u);
}

TEST(SearchSheetState, UpdatingKeepsIdPositionAndConnectors)
{
    SearchSheetState state = threeConditions();
    const FilterSegment middle = state.segments[1];
    // Editing copies the condition into the draft and remembers its id. While that id is set,
    // addDraftCondition replaces the condition in place instead of appending one.
    state.editCondition(middle);
    EXPECT_EQ(state.draftRatingStars, 2);
    state.chooseFromMenu(BuilderSubject::of(BuilderSubject::Kind::flag));
    EXPECT_EQ(state.editingSegmentID, middle.id) << "switching the subject keeps the link";
    state.draftFlag = FlagChoice::rejected;
    ASSERT_TRUE(state.addDraftCondition());
    EXPECT_EQ(state.segments[1].id, middle.id);
    EXPECT_EQ(state.segments[1].kind, SegmentKind(segment::Flag{FlagChoice::rejected}));
    EXPECT_EQ(state.connectors, (std::vector<Connector>{kAnd, kOr}));
    EXPECT_FALSE(state.builderSubject.has_value());
}

TEST(SearchSheetState, DraftsMakeTheirConditions)
{
    // One state runs through all the subjects below, so leftovers from an earlier draft are part
    // of what is tested.
    SearchSheetState state;
    state.chooseSubject(BuilderSubject::of(BuilderSubject::Kind::date));
    state.draftDateMode = DateMode::inLast;
    // Surrounding spaces and a plus sign are accepted. The count must be a whole number from 1 to
    // 9999, so 0 and 10000 fall just outside.
    for (const char* count : {"30", " 7 ", "+5"}) {
        state.draftInLastCount = QString::fromLatin1(count);
        EXPECT_TRUE(state.isDraftComplete()) << count;
    }
    for (const char* count : {"0", "10000", "-3", "3.5", "abc", ""}) {
        state.draftInLastCount = QString::fromLatin1(count);
        EXPECT_FALSE(state.isDraftComplete()) << count;
    }
    // The stepper needs a number even when the text is no valid count: it clamps to 1 to 9999 and
    // reads text that is no number as 1.
    for (const auto& [text, reads] : {std::pair{"0", 1}, {"abc", 1}, {"25000", 9999}, {" 12 ", 12}}) {
        state.draftInLastCount = QString::fromLatin1(text);
        EXPECT_EQ(state.inLastStepperValue(), reads) << text;
    }
    state.setInLastStepperValue(10000);
    EXPECT_EQ(state.draftInLastCount, QStringLiteral("9999")) << "stepping up from 9999 keeps 9999";
    // The mode is still inLast here, yet the condition comes out as onOrAfter: the direction
    // decides the mode that is stored.
    state.draftDynamicDirection = DynamicDayDirection::after;
    EXPECT_EQ(std::get<segment::Date>(*state.draftKind()).mode, DateMode::onOrAfter);

    state.draftDateMode = DateMode::between;
    state.draftDateFrom = QDateTime(QDate(2024, 5, 9), QTime(0, 0));
    state.draftDateTo = QDateTime(QDate(2024, 5, 1), QTime(0, 0));
    const auto between = std::get<segment::Date>(*state.draftKind());
    EXPECT_EQ(between.from.date(), QDate(2024, 5, 1)) << "the earlier date comes first";

    state.chooseSubject(BuilderSubject::of(BuilderSubject::Kind::keyword));
    state.keywordLabels = {QStringLiteral("Kodak")};
    state.draftKeyword = QStringLiteral("kodak");
    EXPECT_EQ(std::get<segment::Keyword>(*state.draftKind()).value, QStringLiteral("Kodak"));
    // With Kodak and KODAK both stored, "kodak" equals neither exactly and matches both when case
    // is ignored, so no single label can be picked.
    state.keywordLabels << QStringLiteral("KODAK");
    EXPECT_FALSE(state.isDraftComplete()) << "two spellings: ambiguous";

    state.chooseSubject(BuilderSubject::metadata(MetadataField::cameraMake));
    state.metadataValues = {QStringLiteral("Zeiss")};
    state.draftMetadataMode = MetadataMatch::contains;  // left over from the lens
    state.draftMetadataValue = QStringLiteral(" zeiss ");
    EXPECT_EQ(std::get<segment::Metadata>(*state.draftKind()),
              (segment::Metadata{MetadataField::cameraMake, MetadataMatch::isExactly, QStringLiteral("Zeiss")}))
        << "only the lens is matched by a part of its text";
    // Unlike " zeiss ", which takes the stored spelling, a value with no match is kept as typed,
    // only trimmed.
    state.draftMetadataValue = QStringLiteral(" Hasselblad ");
    ASSERT_TRUE(state.isDraftComplete()) << "a stored free-text condition outside the catalogue can be updated";
    EXPECT_EQ(std::get<segment::Metadata>(*state.draftKind()),
              (segment::Metadata{MetadataField::cameraMake, MetadataMatch::isExactly, QStringLiteral("Hasselblad")}));
    state.draftMetadataValue = QStringLiteral("   ");
    EXPECT_FALSE(state.isDraftComplete());

    state.chooseSubject(BuilderSubject::numeric(NumericField::shutterSpeed));
    // 1/250 is 0.004, and 0.004006 is close enough to go by the same text. As a lower bound the
    // text resolves to the smaller value and as an upper bound to the larger, so photos with
    // either value stay included.
    state.setNumericValues(NumericField::shutterSpeed, {0.004, 0.004006, 0.5});
    state.draftNumericMode = NumericMode::atLeast;
    state.draftNumericText = QStringLiteral("1/250");
    EXPECT_DOUBLE_EQ(std::get<segment::Numeric>(*state.draftKind()).value, 0.004);
    state.draftNumericMode = NumericMode::atMost;
    EXPECT_DOUBLE_EQ(std::get<segment::Numeric>(*state.draftKind()).value, 0.004006);
    state.draftNumericMode = NumericMode::isExactly;
    // 1/8 is 0.125, which is not among the three values set above.
    state.draftNumericText = QStringLiteral("1/8");
    EXPECT_FALSE(state.isDraftComplete()) << "an exact number must be a catalogue value";

    // Choosing the subject replaces the isExactly mode and the "1/8" text left by the shutter
    // speed with this field's own defaults.
    state.chooseSubject(BuilderSubject::numeric(NumericField::blinkRiskCount));
    EXPECT_EQ(state.draftNumericMode, NumericMode::atMost);
    EXPECT_EQ(state.draftNumericText, QStringLiteral("0"));
    EXPECT_FALSE(state.preferredFocus(*state.builderSubject).has_value());

    state.chooseSubject(BuilderSubject::of(BuilderSubject::Kind::looksLike));
    state.draftLooksLikeWords = QStringLiteral(" \n ");
    EXPECT_FALSE(state.isDraftComplete());
    state.chooseSubject(BuilderSubject::of(BuilderSubject::Kind::similarTo));
    EXPECT_FALSE(state.isDraftComplete()) << "a similar-photo condition is only ever updated";
}

TEST(SearchSheetState, CanonicalValue)
{
    // An exact match wins over one that ignores case, and the latter counts only if it is unique:
    // "leica" finds one value, "kodak" two.
    const QStringList values{QStringLiteral("Kodak"), QStringLiteral("KODAK"), QStringLiteral("Leica")};
    EXPECT_EQ(canonicalValue(QStringLiteral(" Leica "), values), QStringLiteral("Leica"));
    EXPECT_EQ(canonicalValue(QStringLiteral("leica"), values), QStringLiteral("Leica"));
    EXPECT_FALSE(canonicalValue(QStringLiteral("kodak"), values).has_value());
    EXPECT_FALSE(canonicalValue(QStringLiteral("   "), values).has_value());
    // A stored value made of a space is still found, so the text is compared as typed before
    // trimming can empty it.
    EXPECT_EQ(canonicalValue(QStringLiteral(" "), {QStringLiteral(" ")}), QStringLiteral(" "));
    // A decomposed accent names the value stored composed, spelled as stored.
    const QStringList cafe{QStringLiteral("Caf\u00E9")};
    EXPECT_EQ(canonicalValue(QStringLiteral("Cafe\u0301"), cafe), cafe.front());
    EXPECT_EQ(canonicalValue(QStringLiteral(" CAFE\u0301 "), cafe), cafe.front());
}

// Keyword labels in code-point order (a letter beyond the 16-bit range after one below it, which
// UTF-16 units would put first), capitals first, and one of each canonical spelling.
TEST(SearchSheetState, LabelsAreOrderedByCodePointsOnceEach)
{
    // U+FF21 is one UTF-16 unit, while U+1F600 is a surrogate pair starting with 0xD83D. Comparing
    // units would put the emoji first, since 0xD83D is below 0xFF21; comparing code points puts it
    // last.
    const QString fullwidthA = QStringLiteral("\uFF21");
    const QString emoji = QString::fromUcs4(U"\U0001F600");
    const QStringList labels{emoji, QStringLiteral("beach"), QStringLiteral("Cafe\u0301"), fullwidthA,
                             QStringLiteral("Caf\u00E9"), QStringLiteral("Beach"), QStringLiteral("beach")};
    // The two forms of the accented word are canonically equal, so one entry remains, in the
    // spelling that came first in the input. Its capital C sorts before the lowercase b of
    // "beach".
    EXPECT_EQ(orderedLabels(labels), (QStringList{QStringLiteral("Beach"), QStringLiteral("Cafe\u0301"),
                                                  QStringLiteral("beach"), fullwidthA, emoji}));
}

TEST(SearchSheetState, NumericRowsCarryTheirPlainNumberAsASearchKey)
{
    SearchSheetState state;
    state.chooseSubject(BuilderSubject::numeric(NumericField::faceQualityBest));
    state.setNumericValues(NumericField::faceQualityBest, {0.85, 0.9});
    ASSERT_FALSE(state.numericRows.isEmpty());
    const QString row = state.numericRows.front();
    // The first key is the row's text in lower case, the second its bare number: 0.85 is searched
    // as "85", so typing the digits alone finds the row.
    EXPECT_EQ(state.numericSearchKeys(row), (std::vector<QString>{row.toLower(), QStringLiteral("85")}));
    EXPECT_EQ(state.numericSearchKeys(QStringLiteral("Other")),
              (std::vector<QString>{QStringLiteral("other"), QStringLiteral("other")}))
        << "a text without a row keys on itself";
    // The way back: the typed 85 resolves to the stored 0.85, not to the number 85.
    ASSERT_TRUE(state.catalogueNumber(QStringLiteral(" 85 ")).has_value());
    EXPECT_DOUBLE_EQ(*state.catalogueNumber(QStringLiteral(" 85 ")), 0.85);
}

TEST(SearchSheetState, AnOpenedConditionWithoutAnEndStartsItsSecondEntryAtTheFieldsDefault)
{
    struct Case { NumericField field; const char* end; };
    // The expected text differs by field, and an empty string means that the field offers no
    // default for its second entry.
    const Case cases[] = {
        {NumericField::negativeConfidence, "100"},
        {NumericField::blinkRiskCount, "0"},
        {NumericField::eyesOpenCount, "1"},
        {NumericField::iso, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.field));
        SearchSheetState state;
        // The nullopt is the missing end. The start value 2 differs from every expected text, so
        // an end copied from the start would be noticed.
        state.editCondition(FilterSegment::make(segment::Numeric{c.field, NumericMode::atLeast, 2, std::nullopt}));
        EXPECT_EQ(state.draftNumericTextEnd, QString::fromUtf8(c.end));
    }
}
