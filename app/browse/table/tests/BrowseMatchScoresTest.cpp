/*
 * Checks how look-alike scores are fetched, ordered and turned into percents, and how the
 * predicate they belong to is picked from a query. A local scorer notes the size of each request
 * and can fail on demand, so batching and error handling show without a real index.
 */
#include "app/browse/table/BrowseMatchScores.h"

#include <cmath>
#include <limits>

#include <QCoreApplication>
#include <gtest/gtest.h>

using namespace ovelmere;

namespace {

coreapi::QueryPredicate similarTo(const char* seed)
{
    coreapi::QueryPredicate predicate;
    predicate.kind = "similar_to";
    predicate.value = seed;
    return predicate;
}

coreapi::ImageRecord record(int64_t id, const char* name)
{
    coreapi::ImageRecord result;
    result.id = id;
    result.fileName = name;
    return result;
}

std::vector<int64_t> idsOf(const std::vector<coreapi::ImageRecord>& records)
{
    std::vector<int64_t> ids;
    for (const auto& r : records)
        ids.push_back(r.id);
    return ids;
}

}  // namespace

TEST(BrowseMatchScores, ReadsInBatchesOf1500AndSkipsAFailedBatch)
{
    std::vector<size_t> batchSizes;
    // The coroutine reaches batchSizes through the lambda's capture, so both must outlive the
    // fetch; waitFor blocks until it is done, which guarantees that here.
    MatchScorer scorer = [&](coreapi::QueryPredicate, std::vector<int64_t> ids) -> QCoro::Task<coreapi::SemanticMatchScoresResult> {
        batchSizes.push_back(ids.size());
        coreapi::SemanticMatchScoresResult result;
        // Fails just the second request, the one holding ids 1500 to 2999.
        if (batchSizes.size() == 2) {
            result.error = "the index is busy";
            co_return result;
        }
        for (int64_t id : ids)
            result.scores.push_back({.imageId = id, .score = 0.5});
        co_return result;
    };
    std::vector<int64_t> ids(3200);
    for (size_t index = 0; index < ids.size(); ++index)
        ids[index] = static_cast<int64_t>(index);
    ::testing::internal::CaptureStdout();
    const auto scores = QCoro::waitFor(fetchMatchScores(scorer, similarTo("7"), ids, [] { return true; }));
    const std::string printed = ::testing::internal::GetCapturedStdout();
    // 3200 ids split into 1500, 1500 and 200; losing the second batch leaves 1500 + 200 = 1700
    // scores.
    EXPECT_EQ(batchSizes, (std::vector<size_t>{1500, 1500, 200}));
    ASSERT_TRUE(scores);
    EXPECT_EQ(scores->size(), 1700u) << "batches 1 and 3 are kept";
    EXPECT_TRUE(scores->contains(0));
    EXPECT_FALSE(scores->contains(1500));
    EXPECT_TRUE(scores->contains(3199));
    EXPECT_EQ(printed, "[semantic match] scores could not be read: the index is busy\n");

    // No ids: an empty answer and no call; a fetch that is no longer wanted answers nothing.
    batchSizes.clear();
    const auto none = QCoro::waitFor(fetchMatchScores(scorer, similarTo("7"), {}, [] { return true; }));
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
    EXPECT_TRUE(batchSizes.empty());
    // Unlike the empty map above, this gives no value at all, so a caller can tell an abandoned
    // fetch from an empty answer.
    EXPECT_FALSE(QCoro::waitFor(fetchMatchScores(scorer, similarTo("7"), {1, 2}, [] { return false; })));
}

TEST(BrowseMatchScores, SortsScoredPhotosFirstInBothDirections)
{
    const std::vector<coreapi::ImageRecord> records{record(3, "c"), record(2, "b"), record(1, "a")};
    const std::unordered_map<int64_t, double> scores{{1, 0.9}, {2, 0.5}};
    // Id 3 has no score and stays last in both directions; only 1 and 2 swap.
    EXPECT_EQ(idsOf(sortedByMatch(records, scores, false)), (std::vector<int64_t>{1, 2, 3}));
    EXPECT_EQ(idsOf(sortedByMatch(records, scores, true)), (std::vector<int64_t>{2, 1, 3}));

    const auto byName = [](const coreapi::ImageRecord& a, const coreapi::ImageRecord& b) { return a.fileName < b.fileName; };
    const std::unordered_map<int64_t, double> equal{{3, 0.5}, {1, 0.5}};
    // Ids 1 and 3 tie, so the name decides between them; 2 has no score and follows, although its
    // name falls between theirs.
    EXPECT_EQ(idsOf(sortedByMatch(records, equal, false, byName)), (std::vector<int64_t>{1, 3, 2}));
    const std::unordered_map<int64_t, double> notANumber{{1, std::numeric_limits<double>::quiet_NaN()}};
    // NaN compares false with every number and can't take part in a consistent order, so id 1
    // counts as unscored and the names decide.
    EXPECT_EQ(idsOf(sortedByMatch(records, notANumber, false, byName)), (std::vector<int64_t>{1, 2, 3}))
        << "a NaN score orders nothing";

    // Cosine scores are calibrated per kind: a description match reads far lower than a photo match.
    EXPECT_EQ(matchPercent("looks_like", 0.13), 74);
    EXPECT_EQ(matchPercent("looks_like", 0.874), 100);
    EXPECT_EQ(matchPercent("looks_like", 0.03), 0);
    // The same 0.874 that is 100 percent for looks_like is 71 here; other kinds and infinite
    // scores get no percent.
    EXPECT_EQ(matchPercent("similar_to", 0.874), 71);
    EXPECT_EQ(matchPercent("similar_to", 1.0), 100);
    EXPECT_FALSE(matchPercent("keyword_has", 0.874));
    EXPECT_FALSE(matchPercent("similar_to", std::numeric_limits<double>::infinity()));
    coreapi::QueryPredicate keyword;
    keyword.kind = "keyword_has";
    coreapi::QueryPredicate words;
    words.kind = "looks_like";
    // The last look-alike in the list wins: the keyword after it is passed over, and the earlier
    // similar_to loses.
    EXPECT_EQ(lastLookAlikePredicate({similarTo("1"), keyword, words, keyword})->kind, "looks_like");
    EXPECT_FALSE(lastLookAlikePredicate({keyword}));
    EXPECT_EQ(lastLookAlikePredicate({words, similarTo("1")})->kind, "similar_to");
    coreapi::QueryPredicate shouting;
    shouting.kind = "LOOKS_LIKE";
    EXPECT_FALSE(containsLookAlikePredicate({shouting, keyword})) << "kinds are compared exactly";
    EXPECT_FALSE(containsLookAlikePredicate({}));
    EXPECT_TRUE(containsLookAlikePredicate({keyword, similarTo("3")}));
}
