#include "app/gallery/search/SemanticSimilarPanelPrefetchProbe.h"

#include <map>
#include <numeric>
#include <set>

#include <gtest/gtest.h>

#include "app/gallery/search/SemanticSimilarMenuStateCache.h"
#include "app/infrastructure/testing/ModalAlerts.h"

using namespace ovelmere;
using State = SemanticSimilarMenuState;

namespace {

// Answers every lookup at once: "indexed" for each asked id, except those in `leftOut`, which the
// answer does not mention. Counts how often each id was asked.
struct FakePresence {
    std::map<int64_t, int> asked{};
    std::set<int64_t> leftOut{};

    SemanticSimilarMenuStateCache::Lookup lookup()
    {
        return [this](std::vector<int64_t> ids) -> QCoro::Task<coreapi::SemanticVectorPresenceResult> {
            coreapi::SemanticVectorPresenceResult result{.storeOk = true, .storeCount = 10};
            for (int64_t id : ids) {
                ++asked[id];
                if (!leftOut.contains(id))
                    result.items.push_back({id, id, "indexed"});
            }
            co_return result;
        };
    }
};

std::vector<int64_t> range(int64_t first, size_t count)
{
    std::vector<int64_t> ids(count);
    std::iota(ids.begin(), ids.end(), first);
    return ids;
}

}  // namespace

TEST(SemanticSimilarPanelPrefetchProbe, AsksForThePanelsPhotoWhenShownWhenItChangesAndNeverWithoutOne)
{
    ovelmere::testing::ensureApplication();
    FakePresence core;
    SemanticSimilarMenuStateCache cache(core.lookup());

    SemanticSimilarPanelPrefetchProbe probe(cache, std::nullopt);
    cache.prefetch({1, 2});
    cache.invalidate();
    probe.setRecordID(std::nullopt);
    EXPECT_EQ(core.asked, (std::map<int64_t, int>{{1, 1}, {2, 1}})) << "no photo in the panel: nothing asked";

    SemanticSimilarPanelPrefetchProbe shown(cache, 7);
    EXPECT_EQ(core.asked[7], 1) << "asked once when first shown";
    EXPECT_EQ(cache.state(7), State::ready);

    // A photo whose answer is known is still asked about, which keeps it among the held ones.
    cache.prefetch({3});
    shown.setRecordID(1);
    shown.setRecordID(7);
    EXPECT_EQ(cache.held().back(), 7);
    EXPECT_EQ(core.asked[7], 1) << "known, so no lookup";
}

TEST(SemanticSimilarPanelPrefetchProbe, AsksAgainWhenTheCacheLosesThePanelsPhoto)
{
    ovelmere::testing::ensureApplication();
    FakePresence core;
    SemanticSimilarMenuStateCache cache(core.lookup());
    SemanticSimilarPanelPrefetchProbe probe(cache, 7);
    ASSERT_EQ(cache.state(7), State::ready);

    // Later pages push it out of the held photos.
    cache.prefetch(range(1000, SemanticSimilarMenuStateCache::kHeldLimit));
    EXPECT_EQ(core.asked[7], 2);
    EXPECT_EQ(cache.state(7), State::ready);

    // An invalidation drops every answer: the panel's photo is asked at once, not only with the held ones.
    cache.invalidate();
    EXPECT_EQ(core.asked[7], 3);
    EXPECT_EQ(cache.state(7), State::ready);
}

TEST(SemanticSimilarPanelPrefetchProbe, APhotoTheLookupLeavesOutIsAskedOnceMoreNotForever)
{
    ovelmere::testing::ensureApplication();
    FakePresence core;
    core.leftOut = {7};
    SemanticSimilarMenuStateCache cache(core.lookup());
    SemanticSimilarPanelPrefetchProbe probe(cache, 7);
    EXPECT_EQ(core.asked[7], 2);
    EXPECT_FALSE(cache.state(7));

    // Other photos' answers change the states; the left-out photo is not asked again for them.
    cache.prefetch({1, 2});
    cache.prefetch({3});
    EXPECT_EQ(core.asked[7], 2);

    // A page that asks about it again, and a new panel photo, start afresh.
    cache.prefetch({7});
    EXPECT_EQ(core.asked[7], 3);
    probe.setRecordID(8);
    probe.setRecordID(7);
    EXPECT_EQ(core.asked[7], 5) << "the change asks, and the empty answer once more";
    EXPECT_EQ(core.asked[8], 1);
}
