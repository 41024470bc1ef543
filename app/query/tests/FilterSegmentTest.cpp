/*
 * Checks the rules for editing a filter query in memory and for finding the condition in it that
 * searches by likeness. A query is a list of segments plus the connectors between neighbours, so n
 * segments go with n - 1 connectors. The merge tests therefore look at both lists after an edit,
 * and where a segment is changed in place they also check that its id survives.
 */
#include <gtest/gtest.h>

#include "app/query/FilterSegment.h"

using namespace ovelmere;

namespace {

const Connector kAnd = Connector::and_;
const Connector kOr = Connector::or_;
const Connector kXor = Connector::xor_;

FilterSegment looks(const char* words, SemanticBreadth breadth = SemanticBreadth::medium, bool ordered = true)
{
    return FilterSegment::make(segment::LooksLike{QString::fromUtf8(words), breadth, ordered});
}

FilterSegment rating()
{
    return FilterSegment::make(segment::Rating{RatingOp::gte, 3});
}

}  // namespace

TEST(FilterSegment, NormalizedConnectorsCutAndPadWithAnd)
{
    // The second argument counts segments, not connectors. Two segments leave room for one, and
    // the first of the three given is the one kept.
    EXPECT_EQ(normalizedConnectors({kOr, kXor, kOr}, 2), std::vector<Connector>{kOr});
    EXPECT_EQ(normalizedConnectors({}, 3), (std::vector<Connector>{kAnd, kAnd}));
    // Zero segments must give an empty list too; a plain count - 1 would go below zero here.
    EXPECT_TRUE(normalizedConnectors({kOr}, 0).empty());
    EXPECT_TRUE(normalizedConnectors({kOr}, 1).empty());
}

TEST(FilterSegment, DescriptionWordsAreNormalized)
{
    EXPECT_EQ(normalizedDescriptionWords(QStringLiteral("  Red   CAR ")), QStringLiteral("red car"));
    EXPECT_EQ(normalizedDescriptionWords(QStringLiteral(" \t\n ")), QString());
    // The no-break space U+00A0 and the ideographic space U+3000 count as white space like any
    // other: one separates the words, the other is trimmed from the end.
    EXPECT_EQ(normalizedDescriptionWords(QStringLiteral("Red\u00A0CAR\u3000 ")), QStringLiteral("red car"));
}

TEST(FilterSegment, WordsMergeIntoAnEmptyQueryOrReplaceInPlace)
{
    // With no description to replace, the words become a new segment with medium breadth, ordered
    // by match.
    const FilterQuery fresh = merging(description::Words{QStringLiteral("Sunset  Beach")}, {});
    ASSERT_EQ(fresh.segments.size(), 1u);
    EXPECT_EQ(fresh.segments[0].kind, SegmentKind(segment::LooksLike{"sunset beach", SemanticBreadth::medium, true}));
    EXPECT_TRUE(fresh.connectors.empty());

    // The old description has neither default option, so the checks below show that new words
    // leave breadth and order alone and keep the id, the position and the connector.
    const FilterQuery query{{rating(), looks("old", SemanticBreadth::wide, false)}, {kOr}};
    const FilterQuery replaced = merging(description::Words{QStringLiteral("New Words")}, query);
    ASSERT_EQ(replaced.segments.size(), 2u);
    EXPECT_EQ(replaced.segments[1].id, query.segments[1].id);
    EXPECT_EQ(replaced.segments[1].kind, SegmentKind(segment::LooksLike{"new words", SemanticBreadth::wide, false}));
    EXPECT_EQ(replaced.connectors, std::vector<Connector>{kOr});
}

TEST(FilterSegment, RemovingTheDescriptionDropsItsConnector)
{
    const FilterSegment keyword = FilterSegment::make(segment::Keyword{KeywordOp::has, KeywordOrigin::both, "x"});
    // Words that are blank after normalizing remove the description instead of storing an empty
    // one. Here it stands last, so the connector before it goes.
    const FilterQuery spaces = merging(description::Words{QStringLiteral("   ")}, {{keyword, looks("a")}, {kOr}});
    EXPECT_EQ(spaces.segments, std::vector<FilterSegment>{keyword});
    EXPECT_TRUE(spaces.connectors.empty());

    const FilterSegment stars = rating();
    // Here the description stands first and has no connector before it, so the one after it goes.
    const FilterQuery first = merging(description::RemoveDescription{}, {{looks("a"), stars}, {kXor}});
    EXPECT_EQ(first.segments, std::vector<FilterSegment>{stars});
    EXPECT_TRUE(first.connectors.empty());

    // Removing a description that is not there leaves the query as it was.
    const FilterQuery unchanged{{stars}, {}};
    EXPECT_EQ(merging(description::RemoveDescription{}, unchanged), unchanged);
}

TEST(FilterSegment, SemanticOptionsAndSeeds)
{
    // No semantic segment: returned unchanged, even a connector list of the wrong length.
    const FilterQuery plain{{rating()}, {kOr, kOr}};
    EXPECT_EQ(merging(description::Breadth{SemanticBreadth::wide}, plain), plain);

    // Two segments with no connector, one short on purpose: adding a seed makes three segments and
    // also fills the list up to two connectors.
    const FilterQuery query{{rating(), looks("a")}, {}};
    const FilterQuery seeded = merging(description::AddSimilarSeed{7, QStringLiteral("x.jpg")}, query);
    EXPECT_EQ(seeded.connectors, (std::vector<Connector>{kAnd, kAnd}));
    EXPECT_EQ(seeded.segments.size(), 3u);

    // Breadth goes to the last semantic segment only. That is the seed at index 2, so the words at
    // index 1 stay at medium.
    const FilterQuery wide = merging(description::Breadth{SemanticBreadth::wide}, seeded);
    EXPECT_EQ(std::get<segment::SimilarTo>(wide.segments[2].kind).breadth, SemanticBreadth::wide);
    EXPECT_EQ(std::get<segment::LooksLike>(wide.segments[1].kind).breadth, SemanticBreadth::medium);

    // Unlike AddSimilarSeed, this replaces the whole query, the rating included, so no connector
    // is left.
    const FilterQuery only = merging(description::SimilarSeedOnly{9, std::nullopt}, seeded);
    ASSERT_EQ(only.segments.size(), 1u);
    EXPECT_TRUE(only.connectors.empty());
    EXPECT_EQ(std::get<segment::SimilarTo>(only.segments[0].kind).seedID, 9);
}

TEST(FilterSegment, OptionRules)
{
    EXPECT_EQ(segmentKind(ColorChoice::noColor), SegmentKind(segment::Color{ColorLabel::none}));
    EXPECT_EQ(segmentKind(ColorChoice::anyColor), SegmentKind(segment::ColorAny{}));
    // Each mode has its own list of counts.
    EXPECT_EQ(allowedCounts(PeopleCountMode::lessThan), (std::vector<int>{2, 3}));
    EXPECT_EQ(rawValue(KeywordOrigin::automatic), "auto");
    EXPECT_EQ(optionFromRaw<FlagChoice>("pickedOrUnflagged"), FlagChoice::pickedOrUnflagged);
    // Raw names are matched with regard to case.
    EXPECT_FALSE(optionFromRaw<RatingOp>("GTE").has_value());
}

// The query's semantic condition is its last looks-like or similar-to segment; only the words
// come from the last looks-like one whatever follows it.
TEST(FilterSegment, TheSemanticConditionIsTheLastLookAlikeSegment)
{
    const FilterSegment similar = FilterSegment::make(segment::SimilarTo{42, std::nullopt, SemanticBreadth::wide, false});
    const FilterSegment words = looks("red car", SemanticBreadth::narrow, true);
    struct Case {
        const char* name;
        std::vector<FilterSegment> segments;
        std::optional<SegmentKind> semantic;
        std::optional<QString> words;
        std::optional<int64_t> seed;
        std::optional<SemanticBreadth> breadth;
        std::optional<bool> byMatch;
    };
    // The last two rows hold the same segments in a different order. With the words last there is
    // no seed id, although a segment with seed 42 comes earlier. With the seed last, breadth and
    // order come from it and the words are still found.
    const std::vector<Case> cases = {
        {"empty", {}, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"no semantic segment", {rating()}, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"similar then looks", {similar, rating(), words}, words.kind, QStringLiteral("red car"), std::nullopt,
         SemanticBreadth::narrow, true},
        {"looks then similar (no seed name)", {words, similar, rating()}, similar.kind, QStringLiteral("red car"), 42,
         SemanticBreadth::wide, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<FilterSegment> found = semanticSegment(c.segments);
        // Compares the kinds alone, so the expected value can be written without a segment id.
        EXPECT_EQ(found ? std::optional(found->kind) : std::nullopt, c.semantic);
        EXPECT_EQ(looksLikeWords(c.segments), c.words);
        EXPECT_EQ(similarSeedID(c.segments), c.seed);
        EXPECT_EQ(semanticBreadth(c.segments), c.breadth);
        EXPECT_EQ(semanticOrdersByMatch(c.segments), c.byMatch);
    }
}
