/*
 * Checks the bookkeeping of a PathImportPass for its chosen roots: outcome counts, final
 * dispositions, holds on files that failed to open, and deliberate skips. The paths are made up
 * and the tests set much of the state directly. A root is known by its index in roots, and the
 * same index appears in the holder counts, the set of gone drives and the pending receipts.
 * Outcomes have to be counted before dispositions are settled, and failed opens recorded before
 * they can be released.
 */
#include "app/scan/pass/PathImportPass.h"

#include <gtest/gtest.h>

namespace ovelmere {
namespace {

using Disposition = FileImportRootResult::Disposition;
using Outcome = PathImportPathOutcome;

PathImportPass plainPass(size_t roots)
{
    std::vector<std::string> urls;
    for (size_t i = 0; i < roots; ++i)
        urls.push_back("/root" + std::to_string(i));
    return PathImportPass(urls, {}, std::nullopt);
}

TEST(PathImportPassRoots, OutcomesCountIntoEachRootAndSettle)
{
    PathImportPass pass = plainPass(2);
    EXPECT_EQ(pass.roots[0].itemID, std::nullopt);
    EXPECT_EQ(pass.roots[0].disposition, Disposition::unfinished);
    // A file reached through two roots is one outcome but counts in full for each of them.
    pass.noteOutcome(Outcome::stored, "/p", {0, 1});
    EXPECT_EQ(pass.roots[0].verified, 1);
    EXPECT_EQ(pass.roots[1].verified, 1);
    pass.noteOutcome(Outcome::awaitingReceipt, "/q", {1});
    pass.noteOutcome(Outcome::awaitingReceipt, "/q", {1});
    // Repeats are kept here, one entry per noted outcome, unlike failed opens, where the same root
    // counts once.
    EXPECT_EQ(pass.pendingReceipt["/q"], (std::vector<int64_t>{1, 1}));

    // A root is finished when verified plus skipped reaches discovered: 2 + 1 = 3 completes, while
    // 2 + 0 falls short and takes back the completed state set below. If everything found was
    // skipped, the root counts as skipped, but an empty root counts as completed.
    struct Case { int64_t verified, skipped, discovered; Disposition settled; };
    const Case cases[] = {
        {0, 3, 3, Disposition::deliberatelySkipped},
        {2, 1, 3, Disposition::completed},
        {2, 0, 3, Disposition::unfinished},
        {0, 0, 0, Disposition::completed},
    };
    for (const Case& c : cases) {
        PathImportPass settling = plainPass(2);
        settling.roots[0] = {.path = "/root0", .disposition = Disposition::completed, .discovered = c.discovered,
                             .verified = c.verified, .skipped = c.skipped};
        // Its counts are 0/0/0, which would settle as completed, so this shows that an unavailable
        // root is left as it is.
        settling.roots[1].disposition = Disposition::unavailable;
        settling.settleRootDispositions();
        EXPECT_EQ(settling.roots[0].disposition, c.settled) << c.verified << "/" << c.skipped << "/" << c.discovered;
        EXPECT_EQ(settling.roots[1].disposition, Disposition::unavailable);
    }
}

TEST(PathImportPassRoots, AFailedOpenIsReleasedOnlyWhenEveryOwnerIsGone)
{
    PathImportPass pass = plainPass(2);
    // The shared path is listed twice on purpose: a release has to remove both entries and leave
    // the other file alone.
    pass.unreadable = {"/shared.jpg", "/other.jpg", "/shared.jpg"};
    pass.known["/shared.jpg"] = Outcome::stored;
    pass.recordFailedOpen("/shared.jpg", {0}, true);
    pass.recordFailedOpen("/shared.jpg", {0}, true);
    EXPECT_EQ(pass.failedOpenHolders[0], 1) << "the same root twice adds nothing";
    pass.recordFailedOpen("/shared.jpg", {1}, true);
    // Root 0 recorded the path first and is not in this list, which holds only the owner that came
    // later.
    EXPECT_EQ(pass.failedOpenOtherOwners["/shared.jpg"], std::vector<int64_t>{1});
    EXPECT_EQ(pass.failedOpenHolders[1], 1);

    pass.drivesGone = {0};
    EXPECT_TRUE(pass.releaseFailedOpensOfGoneDrives().first.empty()) << "root 1 still holds it";
    pass.drivesGone = {0, 1};
    // Now both owners are gone. Each root gets back the one hold it had, and the path goes from
    // stored to unfinished.
    const auto [released, counts] = pass.releaseFailedOpensOfGoneDrives();
    EXPECT_EQ(released, std::set<std::string>{"/shared.jpg"});
    EXPECT_EQ(counts, (std::map<int64_t, int64_t>{{0, 1}, {1, 1}}));
    EXPECT_TRUE(pass.failedOpenHolders.empty());
    EXPECT_EQ(pass.unreadable, std::vector<std::string>{"/other.jpg"}) << "every listing of it leaves";
    EXPECT_EQ(pass.known["/shared.jpg"], Outcome::unfinished);

    pass.verificationFailures = {{.path = "/root0"}, {.path = "/root1"}};
    // Only the failure under /root0 is dropped along with its drive; the one for /root1 stays.
    pass.recordDriveGone(0, std::nullopt, 0, 0);
    EXPECT_EQ(pass.roots[0].disposition, Disposition::unavailable);
    EXPECT_EQ(pass.verificationFailures.size(), 1u);
    EXPECT_EQ(pass.issues->snapshot().chosenItemCount, 1);
}

TEST(PathImportPassRoots, ASavedJobCountsADeliberateSkipOnce)
{
    FileImportAttempt attempt;
    PathImportPass pass({"/a.txt"}, {}, attempt);
    pass.markRootDeliberatelySkipped(0);
    // The repeated call must change neither the pass's total nor the root's own count.
    pass.markRootDeliberatelySkipped(0);
    EXPECT_EQ(pass.skipped, 1);
    EXPECT_EQ(pass.roots[0].disposition, Disposition::deliberatelySkipped);
    EXPECT_EQ(pass.roots[0].skipped, 1);

    // A root whose path already had an outcome, as after a recheck: the skip replaces it, counted
    // no further.
    PathImportPass rechecked({"/b"}, {}, attempt);
    rechecked.known["/b"] = Outcome::unfinished;
    rechecked.markRootDeliberatelySkipped(0);
    EXPECT_EQ(rechecked.known["/b"], Outcome::deliberatelySkipped);
    EXPECT_EQ(rechecked.skipped, 0);
}

}  // namespace
}  // namespace ovelmere
