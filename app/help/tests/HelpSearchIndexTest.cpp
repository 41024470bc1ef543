/*
 * Tests how help text is cut into search words and how topics are matched and ranked. Each test
 * builds a HelpSearchIndex from a few topics made by the topic helper, and compares the ids of the
 * results in order, so ranking and matching are checked at once. A title match counts 100 and a
 * summary match 20 for each query word.
 */
#include "app/help/HelpSearchIndex.h"

#include <gtest/gtest.h>

using namespace ovelmere::help;

namespace {

HelpTopic topic(const char* id, const char* title, const char* summary, const char* body, int64_t order = 1000)
{
    return HelpTopic{.id = id, .title = QString::fromUtf8(title), .order = order, .summary = QString::fromUtf8(summary),
                     .body = QString::fromUtf8(body)};
}

QStringList ids(const std::vector<HelpTopic>& topics)
{
    QStringList list;
    for (const HelpTopic& t : topics)
        list.append(t.id);
    return list;
}

}  // namespace

TEST(HelpSearchTokens, FoldsCaseAndDiacriticsAndSplitsAtPunctuation)
{
    EXPECT_EQ(searchTokens(QString::fromUtf8("Crème BRÛLÉE, x-ray 42nd!")),
              (QStringList{"creme", "brulee", "x", "ray", "42nd"}));
    EXPECT_EQ(searchTokens(QString::fromUtf8("...  ---")), QStringList{});
    // Folding can change a word's length, as ß becomes "ss", and a fraction sign counts as a word
    // character, not as punctuation.
    EXPECT_EQ(searchTokens(QString::fromUtf8("Straße ½")), (QStringList{"strasse", QString::fromUtf8("½")}));
}

TEST(HelpSearchIndex, FindsTopicsByWordsAndRanksTitleAboveSummaryAboveBody)
{
    // The two body matches are given with the higher order first, so the result shows that equal
    // scores are sorted by order and not by position in the input.
    const HelpSearchIndex index({
        topic("body-late", "Zeta", "", "export colour profiles", 9),
        topic("body-early", "Omega", "", "export things", 1),
        topic("summary", "Something", "How to export", "text"),
        topic("title", "Export Photos", "", "text"),
        topic("both", "Export", "Export it", "x-ray vision"),
        topic("accented", "Café Résumé", "", "text"),
    });
    // "both" scores 100 + 20 = 120, ahead of 100 for the title alone and 20 for the summary alone.
    EXPECT_EQ(ids(index.search("export")), (QStringList{"both", "title", "summary", "body-early", "body-late"}));
    EXPECT_EQ(ids(index.search(QString::fromUtf8("CAFÉ résumé"))), ids(index.search("cafe resume")));
    EXPECT_EQ(ids(index.search("cafe resume")), QStringList{"accented"});
    EXPECT_EQ(ids(index.search("exp")), QStringList{}) << "three letters match whole words only";
    EXPECT_EQ(ids(index.search("expo")).size(), 5) << "four letters also match word beginnings";
    // Every query word must be found, but not in the same field: here one is in the title and the
    // other in the body.
    EXPECT_EQ(ids(index.search("export vision")), QStringList{"both"});
    EXPECT_EQ(ids(index.search("export missingword")), QStringList{});
    EXPECT_EQ(ids(index.search("x-ray")), QStringList{"both"}) << "both halves must be present";
    EXPECT_EQ(ids(index.search("ray")), QStringList{"both"});
    // A query without words finds nothing, rather than every topic.
    EXPECT_EQ(ids(index.search("?!")), QStringList{});
}

TEST(HelpSearchIndex, RepeatedWordsScoreTwice)
{
    // One title match twice (200) outranks a title and summary match once (120).
    const HelpSearchIndex index({topic("a", "Keywords", "keywords", "", 1), topic("b", "Keywords keywords", "", "", 2)});
    // A word repeated in a title counts once: b has 100 against 120 for a, and would lead with 200
    // if repeats in the text counted.
    EXPECT_EQ(ids(index.search("keywords")), (QStringList{"a", "b"}));
    EXPECT_EQ(ids(index.search("keywords keywords")), (QStringList{"a", "b"})) << "240 against 200";
    EXPECT_EQ(ids(index.search("keywords keywords keywords")), (QStringList{"a", "b"}));
    // Two topics level on one of each word: the word asked twice decides which leads.
    const HelpSearchIndex level({topic("k", "Keywords", "flags", "", 1), topic("f", "Flags", "keywords", "", 2)});
    // One of each word would give both topics 120. With "keywords" asked twice, k has 200 + 20 =
    // 220 and f has 40 + 100 = 140; the next query swaps the scores, and f leads despite its
    // higher order.
    EXPECT_EQ(ids(level.search("keywords keywords flags")), (QStringList{"k", "f"}));
    EXPECT_EQ(ids(level.search("flags flags keywords")), (QStringList{"f", "k"}));
}

TEST(HelpSearchIndex, TheShortestPrefixCountsUserPerceivedCharacters)
{
    // "किता" is four code points but two characters (each consonant with its vowel sign).
    const HelpSearchIndex index({topic("book", "किताब", "", "")});
    // Counting code points would give four, enough for a prefix match, and the topic would wrongly
    // be found.
    EXPECT_EQ(ids(index.search(QString::fromUtf8("किता"))), QStringList{}) << "two characters match whole words only";
    EXPECT_EQ(ids(index.search(QString::fromUtf8("किताब"))), QStringList{"book"});
}
