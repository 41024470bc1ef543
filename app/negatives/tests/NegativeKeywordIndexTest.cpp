#include "app/negatives/NegativeKeywordIndex.h"

#include <QCoreApplication>
#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

#include "NegativeCatalogueFixture.h"

using namespace ovelmere::negatives;
using namespace ovelmere::negatives::testing;

namespace {

// A catalogue query that counts its calls and, while holding, answers only after a while.
struct SlowQuery {
    int queries = 0;
    std::vector<int64_t> answer{};
    bool holding = false;
};

class KeywordIndex : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char name[] = "NegativeKeywordIndexTest";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            static QCoreApplication app(argc, argv);
    }
};

QCoro::Task<std::vector<int64_t>> answerOf(SlowQuery* query)
{
    ++query->queries;
    const bool hold = query->holding;
    if (hold)
        co_await QCoro::sleepFor(std::chrono::milliseconds(50));
    std::vector<int64_t> answer = query->answer;  // QCoro moves from what co_return names
    co_return answer;
}

}  // namespace

TEST_F(KeywordIndex, RequestsCollapseIntoFewQueries)
{
    SlowQuery query;
    query.answer = {3, 1};
    NegativeKeywordIndex index([&query] { return answerOf(&query); }, std::chrono::milliseconds(100));
    index.scheduleRefresh();
    EXPECT_FALSE(index.contains(3));
    waitUntil([] { return false; }, 0.3);
    EXPECT_EQ(query.queries, 0) << "inert before start";

    // Requests while the delay runs join it.
    index.start();
    index.start();
    index.scheduleRefresh();
    ASSERT_TRUE(waitUntil([&] { return index.hasRefreshed(); }));
    EXPECT_EQ(query.queries, 1);
    EXPECT_EQ(index.imageIDs(), (std::set<int64_t>{1, 3}));

    // Requests during a running query lead to exactly one more query.
    int changes = 0;
    QObject::connect(&index, &NegativeKeywordIndex::imageIDsChanged, [&] { ++changes; });
    query.holding = true;
    index.refresh();
    query.holding = false;
    index.refresh();
    index.refresh();
    ASSERT_TRUE(waitUntil([&] { return query.queries == 3; }));
    waitUntil([] { return false; }, 0.2);
    EXPECT_EQ(query.queries, 3);
    EXPECT_EQ(changes, 0) << "the same ids notify nobody";
}
