#include "app/gallery/search/SemanticSimilarMenuStateCache.h"

#include <memory>
#include <numeric>

#include <QCoreApplication>
#include <gtest/gtest.h>

#include "app/infrastructure/testing/ModalAlerts.h"
#include "app/infrastructure/testing/WaitUntil.h"

using namespace ovelmere;
using State = SemanticSimilarMenuState;

namespace {

// Answers every lookup from `answer` and keeps the ids each call asked for.
struct FakePresence {
    std::vector<std::vector<int64_t>> calls{};
    std::function<coreapi::SemanticVectorPresenceResult(const std::vector<int64_t>&)> answer{};

    SemanticSimilarMenuStateCache::Lookup lookup()
    {
        return [this](std::vector<int64_t> ids) -> QCoro::Task<coreapi::SemanticVectorPresenceResult> {
            calls.push_back(ids);
            co_return answer(ids);
        };
    }
};

coreapi::SemanticVectorPresenceResult indexed(const std::vector<int64_t>& ids, const char* state = "indexed")
{
    coreapi::SemanticVectorPresenceResult result{.storeOk = true, .storeCount = 10};
    for (int64_t id : ids)
        result.items.push_back({id, id, state});
    return result;
}

std::vector<int64_t> range(int64_t first, int64_t count)
{
    std::vector<int64_t> ids(static_cast<size_t>(count));
    std::iota(ids.begin(), ids.end(), first);
    return ids;
}

}  // namespace

TEST(SemanticSimilarMenuStateCache, PrefetchHoldsOnceAsksInChunksAndKeepsTheLatest2000)
{
    ovelmere::testing::ensureApplication();
    FakePresence core;
    core.answer = [](const std::vector<int64_t>& ids) { return indexed(ids); };
    SemanticSimilarMenuStateCache cache(core.lookup());

    cache.prefetch({5, 7, 5, 9});
    ASSERT_EQ(core.calls.size(), 1u);
    EXPECT_EQ(core.calls[0], (std::vector<int64_t>{5, 7, 9}));
    EXPECT_EQ(cache.state(7), State::ready);
    cache.prefetch({5, 7, 9});
    EXPECT_EQ(core.calls.size(), 1u) << "known photos are not asked again";

    core.calls.clear();
    cache.prefetch(range(100, 1200));
    ASSERT_EQ(core.calls.size(), 3u);
    EXPECT_EQ(core.calls[0].size(), 500u);
    EXPECT_EQ(core.calls[2].size(), 200u);

    core.calls.clear();
    cache.prefetch(range(10000, 2500));
    size_t asked = 0;
    for (const auto& call : core.calls)
        asked += call.size();
    EXPECT_EQ(asked, 2000u);
    EXPECT_EQ(cache.held().size(), 2000u);
    EXPECT_EQ(cache.held().front(), 10500);
    EXPECT_FALSE(cache.state(5)) << "a photo pushed out of the held ones loses its state";
    EXPECT_FALSE(cache.state(10000));
}

TEST(SemanticSimilarMenuStateCache, AnswersBecomeStatesAndAnInvalidationAsksAgain)
{
    ovelmere::testing::ensureApplication();
    struct Case {
        const char* name;
        coreapi::SemanticVectorPresenceResult answer;
        std::optional<State> state;
    };
    const Case cases[] = {
        {"indexed", indexed({1}), State::ready},
        {"not indexed", indexed({1}, "not_indexed"), State::notIndexed},
        {"missing", indexed({1}, "missing"), State::missing},
        {"unknown text", indexed({1}, "sideways"), State::indexUnreadable},
        {"no item while checking", {.storeOk = true, .storeCount = 3}, std::nullopt},
        {"empty store", {.storeOk = true, .storeCount = 0}, State::indexNotBuilt},
        {"catalogue busy", {.storeOk = false, .error = std::string("catalog: the catalog is not open")}, State::checking},
        {"index failure", {.storeOk = false, .error = std::string("index: broken")}, State::indexUnreadable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePresence core;
        core.answer = [&](const std::vector<int64_t>&) { return c.answer; };
        SemanticSimilarMenuStateCache cache(core.lookup());
        cache.request(1);
        EXPECT_EQ(cache.state(1), c.state);
        EXPECT_FALSE(cache.isInFlight(1));
    }

    // An invalidation (the index or catalogue changed) drops every state and asks for the held photos again.
    int answered = 0;
    SemanticSimilarMenuStateCache cache([&](std::vector<int64_t> ids) -> QCoro::Task<coreapi::SemanticVectorPresenceResult> {
        ++answered;
        co_return indexed(ids, answered == 1 ? "not_indexed" : "indexed");
    });
    cache.prefetch({3});
    EXPECT_EQ(cache.state(3), State::notIndexed);
    cache.invalidate();
    EXPECT_FALSE(cache.state(3));
    ovelmere::testing::waitUntil([&] { return answered >= 2; }, 10000);
    EXPECT_EQ(answered, 2);
    EXPECT_EQ(cache.state(3), State::ready);
}

TEST(SemanticSimilarMenuStateCache, AnEmptyIndexWithAnUnusableModelReadsUnavailable)
{
    ovelmere::testing::ensureApplication();
    FakePresence core;
    core.answer = [](const std::vector<int64_t>&) {
        return coreapi::SemanticVectorPresenceResult{.storeOk = true, .storeCount = 0};
    };
    SemanticSimilarMenuStateCache cache(core.lookup());
    bool modelUnavailable = true;
    cache.setModelUnavailableProbe([&] { return modelUnavailable; });
    cache.request(1);
    EXPECT_EQ(cache.state(1), State::unavailable);
    EXPECT_EQ(semanticSimilarMenuText(State::unavailable), QStringLiteral("Search isn’t available on this computer right now."));
    modelUnavailable = false;
    cache.request(1);
    EXPECT_EQ(cache.state(1), State::indexNotBuilt);
}
