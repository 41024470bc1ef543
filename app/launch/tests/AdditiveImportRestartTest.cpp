/*
 * Checks when additive import must wait for a review and when a pending review lets File Import
 * carry on, using a fake set of services over plain fields. A test changes those fields or the
 * audit preference, lets the event loop run, and then looks at the review and at the counts of
 * reads and starts. A consumed review shows as an empty one. Negative checks run the loop for a
 * fixed time, while positive ones stop as soon as the review is gone.
 */
#include "app/launch/AdditiveImportRestart.h"

#include <gtest/gtest.h>

#include "app/infrastructure/testing/ModalAlerts.h"
#include "app/infrastructure/testing/WaitUntil.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere;

namespace {

// A free coroutine keeps the pointer in its own frame, so it does not depend on a lambda's closure
// staying alive. A QCoro task starts at once, so the count rises when the service is called.
QCoro::Task<void> countRead(int* reads)
{
    ++*reads;
    co_return;
}

// The backup service's and File Import's answers, as plain values the test changes.
struct World {
    std::optional<QUuid> review{};
    bool backingUp = false;
    bool restoring = false;
    std::optional<bool> writersBusy{};  // none: no check installed
    bool savedScanUnreadable = false;
    bool carryOnRunning = false;
    int reads = 0;
    int starts = 0;
    AdditiveImportRestart* restart = nullptr;

    // The lambdas hold this World by pointer, so it must stay in place and outlive the restart
    // object that keeps them. They read the fields at call time, which is how a test changes an
    // answer after installation. The carry-on counts as owed from the first read on, since the
    // read count never goes down.
    AdditiveImportRestartServices services()
    {
        return {
            .pendingReview = [this] { return review; },
            .setPendingReview =
                [this](std::optional<QUuid> value) {
                    review = value;
                    // This calls straight back into the restart object, also when that object
                    // itself sets or clears the review, so its code has to cope with being
                    // re-entered from the setter.
                    if (restart)
                        restart->reevaluate();  // the service's state change
                },
            .backingUp = [this] { return backingUp; },
            .restoring = [this] { return restoring; },
            .writersBusy = [this] { return writersBusy; },
            .savedScanUnreadable = [this] { return savedScanUnreadable; },
            .readResumableFileImports = [this] { return countRead(&reads); },
            .carryOnOwed = [this] { return reads > 0; },
            .carryOnRunning = [this] { return carryOnRunning; },
            .startCarryOn = [this] { ++starts; },
        };
    }
};

class AdditiveImportRestartFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ovelmere::testing::ensureApplication();
        preferences = std::make_unique<platform::Preferences>(folder / "preferences.json");
        restart = std::make_unique<AdditiveImportRestart>(*preferences);
        world.restart = restart.get();
        restart->install(world.services());
    }

    // Runs the event loop for a while: long enough for two looks of a one-second wait.
    void settle() { ovelmere::testing::waitUntil([] { return false; }, 2500); }

    // Members are destroyed in reverse order: the restart object goes first, while the World and
    // the preferences it refers to still exist, and the folder holding the preferences file goes
    // last.
    ovelmere::testing::TempDir folder;
    std::unique_ptr<platform::Preferences> preferences;
    World world;
    std::unique_ptr<AdditiveImportRestart> restart;
};

}  // namespace

TEST_F(AdditiveImportRestartFixture, TheGateHoldsFileImportWhileARestoreOrItsReviewIsUnderWay)
{
    struct Case {
        const char* name;
        bool handedOff, auditArgument, restoring, reviewPending, auditPreference;
        bool answer;
        bool reviewAfterwards;
    };
    // The flags follow the order of the fields above, then the answer and whether a review exists
    // afterwards. A library handed off is the odd one out: the answer is true, but no review is
    // created. The audit and restore cases create one when none is pending.
    const Case cases[] = {
        {"an ordinary launch", false, false, false, false, false, false, false},
        {"a restored library handed off", true, false, false, false, false, true, false},
        {"an audit pending at the launch", false, true, false, false, false, true, true},
        {"a restore running", false, false, true, false, false, true, true},
        {"a review already pending", false, false, false, true, false, true, true},
        {"an audit pending now", false, false, false, false, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QUuid earlier = QUuid::createUuid();
        // One fixture serves all the cases, so the review, the restore flag and the preference are
        // set anew in each turn; otherwise a review created by one case would answer for the next.
        world.review = c.reviewPending ? std::optional(earlier) : std::nullopt;
        world.restoring = c.restoring;
        preferences->setBool(AdditiveImportRestart::kSourceAuditPendingKey, c.auditPreference);
        EXPECT_EQ(restart->needsAdditiveImportReview(c.handedOff, c.auditArgument), c.answer);
        EXPECT_EQ(world.review.has_value(), c.reviewAfterwards);
        if (c.reviewPending) {
            EXPECT_EQ(world.review, earlier) << "a pending review is reused";
        }
    }
}

TEST_F(AdditiveImportRestartFixture, FileImportResumesOnceTheLaunchAllowsItNoBackupRunsAndTheWritersAreIdle)
{
    world.review = QUuid::createUuid();
    world.backingUp = true;
    world.writersBusy = false;
    restart->reevaluate();
    settle();
    EXPECT_EQ(world.reads, 0) << "before the launch allows the restart the task has no identity";

    // Nothing else changes here, so the backup alone is what still holds the restart. The review
    // stays stored, but its token is withheld while the backup runs.
    restart->setLaunchAllowsRestart(true);
    settle();
    EXPECT_EQ(world.reads, 0) << "no restart while a backup runs";
    EXPECT_FALSE(restart->pendingAdditiveImportReviewToken());

    world.backingUp = false;
    restart->reevaluate();  // the backup ended
    ASSERT_TRUE(ovelmere::testing::waitUntil([&] { return !world.review; }, 10000));
    EXPECT_EQ(world.reads, 1);
    EXPECT_EQ(world.starts, 1) << "the carry-on starts once the jobs were read";
    settle();
    EXPECT_EQ(world.reads, 1) << "a consumed review starts nothing again";
}

TEST_F(AdditiveImportRestartFixture, TheRestartWaitsForTheWritersCheckAndForAReadableSavedScan)
{
    restart->setLaunchAllowsRestart(true);
    // Three conditions are set against the restart at once and then lifted one at a time, so each
    // zero count below is owed to the next one in line. A missing writers check counts as not
    // idle.
    world.savedScanUnreadable = true;
    world.carryOnRunning = true;
    world.review = QUuid::createUuid();
    restart->reevaluate();
    settle();
    EXPECT_EQ(world.reads, 0) << "no writers check installed yet";

    // No reevaluate call follows this or the later changes: the waiting task looks again by
    // itself.
    world.writersBusy = true;
    settle();
    EXPECT_EQ(world.reads, 0) << "a writer is busy";

    world.writersBusy = false;
    settle();
    EXPECT_EQ(world.reads, 0) << "the saved scan cannot be read yet";
    EXPECT_TRUE(world.review);

    world.savedScanUnreadable = false;
    ASSERT_TRUE(ovelmere::testing::waitUntil([&] { return !world.review; }, 10000));
    EXPECT_EQ(world.reads, 1);
    EXPECT_EQ(world.starts, 0) << "a carry-on that runs is not started again";
}

TEST_F(AdditiveImportRestartFixture, AReplacedReviewOrAnAuditLeavesTheTokenForTheNextAttempt)
{
    restart->setLaunchAllowsRestart(true);
    world.writersBusy = true;
    world.review = QUuid::createUuid();
    restart->reevaluate();
    settle();
    const QUuid newer = QUuid::createUuid();
    // The review is replaced while the first task still waits for the writers. When they become
    // idle, a single read shows that the old task gave up on finding another token.
    world.review = newer;
    restart->reevaluate();
    world.writersBusy = false;
    ASSERT_TRUE(ovelmere::testing::waitUntil([&] { return !world.review; }, 10000))
        << "the task of the newer review consumes it";
    EXPECT_EQ(world.reads, 1) << "the task of the replaced review ended without reading";

    world.writersBusy = true;
    const QUuid held = QUuid::createUuid();
    world.review = held;
    restart->reevaluate();
    settle();
    // The audit begins after the task started waiting, so the preference has to be looked at again
    // after the wait, not just at the start.
    preferences->setBool(AdditiveImportRestart::kSourceAuditPendingKey, true);
    world.writersBusy = false;
    settle();
    EXPECT_EQ(world.review, held) << "an audit that became pending keeps the review";
    EXPECT_EQ(world.reads, 1);

    // Clearing the preference is enough to start the task again, with no reevaluate call from the
    // test. The second read belongs to the held review, the first to the newer one above.
    preferences->setBool(AdditiveImportRestart::kSourceAuditPendingKey, false);
    ASSERT_TRUE(ovelmere::testing::waitUntil([&] { return !world.review; }, 10000))
        << "the end of the audit starts the task again";
    EXPECT_EQ(world.reads, 2);
}
