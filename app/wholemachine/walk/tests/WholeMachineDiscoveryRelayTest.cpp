/*
 * Checks how live progress from several drives becomes one snapshot, and how a cancel token
 * remembers who stopped the scan. Each drive publishes into its own relay through update; a parent
 * given those relays merges their snapshots when it is read, and keeps its own start time.
 */
#include "app/wholemachine/walk/WholeMachineDiscoveryRelay.h"

#include <limits>

#include <gtest/gtest.h>

#include "app/wholemachine/walk/WholeMachineDiscoveryRecords.h"

using namespace ovelmere;

TEST(WholeMachineDiscoveryRelay, ParentMergesItsDrives)
{
    auto finished = std::make_shared<WholeMachineDiscoveryRelay>();
    auto boot = std::make_shared<WholeMachineDiscoveryRelay>();
    auto card = std::make_shared<WholeMachineDiscoveryRelay>();
    // Its one root is completed, so this drive adds to the counts but not to the current name,
    // boot mark or start time.
    finished->update([](auto& s) {
        s.rootsTotal = 1;
        s.rootsCompleted = 1;
        s.directoriesVisited = std::numeric_limits<int64_t>::max();
    });
    boot->update([](auto& s) {
        s.rootsTotal = 1;
        s.currentRootName = "Startup Disk";
        s.currentRootIsBoot = true;
        s.currentRootStartedAt = 50;
        s.directoriesVisited = 10;
        s.mediaCandidates = 2;
    });
    card->update([](auto& s) {
        s.currentRootName = "Card";  // nothing published but a name: active, not finished
        s.currentRootIsBoot = false;
        s.currentRootStartedAt = 40;
    });
    WholeMachineDiscoveryRelay parent;
    parent.update([](auto& s) { s.startedAt = 7; });
    const WholeMachineDiscoveryLiveSnapshot alone = parent.snapshot();
    EXPECT_EQ(alone.startedAt, 7);
    EXPECT_TRUE(alone.currentRootIsBoot);

    // The total is 3 although card published none. Names join in the order given, one active drive
    // that is not the boot drive clears the mark, the earlier start of 50 and 40 is taken, and the
    // folder sum stays at the int64_t maximum.
    parent.setDrives({finished, boot, card});
    const WholeMachineDiscoveryLiveSnapshot merged = parent.snapshot();
    EXPECT_EQ(merged.rootsCompleted, 1);
    EXPECT_EQ(merged.rootsTotal, 3);
    EXPECT_EQ(merged.currentRootName, "Startup Disk, Card");
    EXPECT_FALSE(merged.currentRootIsBoot);
    EXPECT_EQ(merged.currentRootStartedAt, 40);
    EXPECT_EQ(merged.directoriesVisited, std::numeric_limits<int64_t>::max());
    EXPECT_EQ(merged.mediaCandidates, 2);
    EXPECT_EQ(merged.startedAt, 7);

    // With no active drive left, the name is empty, the boot mark returns to true and the start is
    // the time passed in, 3.
    const auto allDone = WholeMachineDiscoveryLiveSnapshot::merged({finished->snapshot()}, 3);
    EXPECT_EQ(allDone.currentRootName, "");
    EXPECT_TRUE(allDone.currentRootIsBoot);
    EXPECT_EQ(allDone.currentRootStartedAt, 3);
}

// Later calls leave the token cancelled but cannot change who is named as having stopped it.
TEST(WholeMachineDiscoveryCancelToken, TheFirstStopDecidesWhoStoppedIt)
{
    WholeMachineDiscoveryCancelToken plainFirst;
    EXPECT_FALSE(plainFirst.wasStoppedByUser());
    plainFirst.cancel();
    plainFirst.cancelByUser();
    EXPECT_TRUE(plainFirst.isCancelled());
    EXPECT_FALSE(plainFirst.wasStoppedByUser());

    WholeMachineDiscoveryCancelToken userFirst;
    userFirst.cancelByUser();
    userFirst.cancel();
    EXPECT_TRUE(userFirst.wasStoppedByUser());

    WholeMachineRootDiscovery record;
    record.walked = true;
    // The record's cancelled flag is not set by hand, so the sentence below depends on markStopped
    // marking the stop as well as copying who made it.
    record.markStopped(plainFirst);
    EXPECT_EQ(record.stoppedByUser, false);
    EXPECT_EQ(record.unfinishedReason(), "The scan stopped while this drive was being looked through.");
}
