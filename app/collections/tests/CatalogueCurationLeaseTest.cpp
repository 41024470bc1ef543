/*
 * Checks when a curation lease grants or refuses a claim, and what the user is told on a refusal.
 * Each of the first two tests owns a state that the lease reads through a callback, so assigning
 * to that state is enough to begin or end a run. An AlertAnswerer records the alerts that refusals
 * raise, and its list grows through a test, so the expected sizes are cumulative.
 */
#include "app/collections/CatalogueCurationLease.h"

#include <gtest/gtest.h>

#include "app/infrastructure/testing/ModalAlerts.h"

using namespace ovelmere;
using namespace ovelmere::testing;

namespace {

using State = CatalogueCurationLease::BackupRestoreState;

const QString kBackupTitle = QStringLiteral("Not right now \u2014 a backup is running");
const QString kRestoreTitle = QStringLiteral("Not right now \u2014 a restore is running");

}  // namespace

// Four refused claims over epochs 1, 1, 2 and 3 give three alerts: a changed busyEpoch, not the
// claim itself, makes the lease speak again.
TEST(CatalogueCurationLeaseTest, RefusesOncePerRunWithTheRunsWording)
{
    ensureApplication();
    State state;
    CatalogueCurationLease lease([&] { return state; });
    AlertAnswerer answerer({});

    // Assigning a whole new state resets the flags left out, so the restore below does not inherit
    // isBackingUp.
    state = {.isBackingUp = true, .busyEpoch = 1};
    EXPECT_FALSE(lease.claim());
    EXPECT_FALSE(lease.claim()) << "the second refusal of the same backup is silent";
    ASSERT_EQ(answerer.seen().size(), 1u);
    EXPECT_EQ(answerer.seen()[0].title, kBackupTitle);
    EXPECT_EQ(answerer.seen()[0].buttons, QStringList{"OK"});
    EXPECT_EQ(answerer.seen()[0].informativeText,
              "Ovelmere is writing your backup, so ratings, flags, color labels, keywords, collections, stacks, face "
              "names and saved queries are paused until it finishes. Nothing was changed.\n\nYou can keep browsing "
              "and searching while the backup runs.");

    // A restore begins after the backup: a new run, so the next refusal speaks again.
    state = {.isRestoring = true, .busyEpoch = 2};
    EXPECT_FALSE(lease.claim(QStringLiteral("Your Copy and Import was not started, so nothing was copied.")));
    ASSERT_EQ(answerer.seen().size(), 2u);
    EXPECT_EQ(answerer.seen()[1].title, kRestoreTitle);
    EXPECT_TRUE(answerer.seen()[1].informativeText.startsWith(
        "Your Copy and Import was not started, so nothing was copied.\n\nOvelmere is restoring a backup"));

    // Both flags up: the backup's wording wins.
    state = {.isBackingUp = true, .isRestoring = true, .busyEpoch = 3};
    EXPECT_FALSE(lease.claim());
    ASSERT_EQ(answerer.seen().size(), 3u);
    EXPECT_EQ(answerer.seen()[2].title, kBackupTitle);
    // A refusal must leave nothing counted.
    EXPECT_EQ(lease.activeClaimCount(), 0);
}

TEST(CatalogueCurationLeaseTest, GrantsWhileIdleAndCountsEachClaimOnce)
{
    ensureApplication();
    State state;
    CatalogueCurationLease lease([&] { return state; });
    AlertAnswerer answerer({});

    std::optional<CatalogueCurationLease::Claim> first = lease.claim(QStringLiteral("a note nobody sees"));
    std::optional<CatalogueCurationLease::Claim> second = lease.claim();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(lease.activeClaimCount(), 2);
    EXPECT_TRUE(answerer.seen().empty()) << "a granted note is shown nowhere";

    // The count goes from 2 to 1 and stays there. If the second call counted again, it would
    // cancel the claim that `second` still holds.
    first->release();
    first->release();
    EXPECT_TRUE(first->isReleased());
    EXPECT_EQ(lease.activeClaimCount(), 1) << "a second release does nothing";

    // A claim that is dropped without release still ends: backups are not kept out for good.
    second.reset();
    EXPECT_EQ(lease.activeClaimCount(), 0);
    {
        std::optional<CatalogueCurationLease::Claim> moved = lease.claim();
        // Both `taken` and the moved-from claim are destroyed at the end of this block, yet the
        // count must drop by one, from 1 to 0.
        CatalogueCurationLease::Claim taken(std::move(*moved));
        EXPECT_EQ(lease.activeClaimCount(), 1) << "moving a claim does not count it twice";
    }
    EXPECT_EQ(lease.activeClaimCount(), 0);
}

// The inner block destroys the lease while the claim lives on, so release must work without it.
TEST(CatalogueCurationLeaseTest, AClaimOutlivingItsLeaseReleasesSafely)
{
    ensureApplication();
    std::optional<CatalogueCurationLease::Claim> claim;
    {
        // Without a state callback the lease reports nothing running and grants.
        CatalogueCurationLease lease;
        claim = lease.claim();
        ASSERT_TRUE(claim);
        EXPECT_FALSE(lease.backupOrRestoreRunning());
    }
    claim->release();
    EXPECT_TRUE(claim->isReleased());
}

TEST(CatalogueCurationLeaseTest, AnUnreadablePageIsLoggedWithItsLabelAndDetail)
{
    EXPECT_EQ(cataloguePageReadFailureText("Photos", std::nullopt),
              "Photos: a page of the catalog could not be read: no detail was recorded");
    EXPECT_EQ(cataloguePageReadFailureText("Browse", "database is locked"),
              "Browse: a page of the catalog could not be read: database is locked");
}
