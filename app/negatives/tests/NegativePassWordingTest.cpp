/*
 * Pins the exact text that two builders hand to the user and the operation log. The first is
 * driven by a table: each row's flags are wrapped in callbacks that stand for the neighbouring
 * passes, and the answer is compared as a whole. The second is called directly with a count and an
 * optional error. A change of wording, order or joining words fails here.
 */
#include "app/negatives/NegativePassWording.h"

#include <gtest/gtest.h>

using namespace ovelmere;
using namespace ovelmere::negatives;

TEST(NegativePassWording, NamesThePassesInTheWayByMode)
{
    // The flags become the answers of the neighbours; a wording of nullopt means that nothing
    // blocks in that mode.
    struct Case {
        const char* name;
        bool culling, faces, search, searchByUser, excludeFaces, owedNotReady;
        BlockingPassMode mode;
        std::optional<std::string> wording;
    };
    using M = BlockingPassMode;
    // The mode decides what counts. A search build not started by the user blocks userRun but not
    // userRequest, and an owed build blocks automatic but not userRun.
    const Case cases[] = {
        {"nothing", false, false, false, false, false, false, M::automatic, std::nullopt},
        {"culling and search", true, false, true, false, false, false, M::userRun,
         "Intelligent Culling and the search index build"},
        {"all three", true, true, true, false, false, false, M::userRun,
         "Intelligent Culling, face recognition indexing and the search index build"},
        {"faces excluded", true, true, false, false, true, false, M::userRequest, "Intelligent Culling"},
        {"automatic search build does not block a request", false, false, true, false, false, false, M::userRequest,
         std::nullopt},
        {"user search build blocks a request", false, false, true, true, false, false, M::userRequest,
         "the search index build"},
        {"owed build, automatic", false, false, false, false, false, true, M::automatic, "an owed search index build"},
        {"owed build, user run", false, false, false, false, false, true, M::userRun, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NegativeDetectionNeighbours n;
        n.cullingIsAnalyzing = [&c] { return c.culling; };
        n.faceIndexIsBuilding = [&c] { return c.faces; };
        n.searchIndexIsBuilding = [&c] { return c.search; };
        n.searchIndexLiveRunIsUserInitiated = [&c] { return c.searchByUser; };
        // Both readiness flags come from one column, so the table covers them set together or
        // clear together.
        n.searchIndexReadiness = [&c] {
            return SearchIndexReadiness{.passPending = c.owedNotReady, .notReady = c.owedNotReady};
        };
        EXPECT_EQ(blockingPassWording(n, c.excludeFaces, c.mode), c.wording);
    }
}

TEST(NegativePassWording, PartnerResultsEvent)
{
    // No count gives no event, even beside an error, and a count of zero needs an error to be
    // reported.
    EXPECT_FALSE(partnerResultsEvent(std::nullopt, std::string("broken")));
    EXPECT_FALSE(partnerResultsEvent(0, std::nullopt));
    const auto one = partnerResultsEvent(1, std::nullopt);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->severity, OperationLogSeverity::info);
    EXPECT_EQ(one->reasonCode, "raw_partner_repaired");
    EXPECT_EQ(one->message, "Film-negative detection (film-negative-v4) saved partner results for 1 RAW photo.");
    const auto failed = partnerResultsEvent(0, std::string("Disk full."));
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->severity, OperationLogSeverity::warning);
    EXPECT_EQ(failed->reasonCode, "raw_partner_repair_failed");
    EXPECT_EQ(failed->message,
              "Film-negative detection (film-negative-v4) saved partner results for 0 RAW photos. The repair failed. "
              "Disk full.");
}
