/*
 * Exercises the fence that keeps ordinary thumbnail writes away from files while an exclusive
 * update or a backup snapshot is under way. A writer first takes a ticket for a path, and its
 * callback runs if that ticket is still current and nothing blocks the write. An exclusive update
 * advances the path's generation, so earlier tickets stay refused afterwards, whereas a snapshot
 * refuses writes for its duration and leaves tickets valid.
 */
#include "app/gallery/common/GalleryThumbnailWriteFence.h"

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>

using namespace ovelmere;
using namespace std::chrono_literals;

namespace {

const std::filesystem::path kFile = "/cache/thumbnails/a.png";

bool writes(GalleryThumbnailWriteFence& fence, const GalleryThumbnailWriteFence::OrdinaryWriteTicket& ticket)
{
    return fence.performOrdinaryWrite(ticket, [] { return true; });
}

}  // namespace

TEST(GalleryThumbnailWriteFence, RefusesWritesWhoseTicketPredatesAnExclusiveUpdate)
{
    GalleryThumbnailWriteFence fence;
    const auto early = fence.ordinaryWriteTicket(kFile);
    ASSERT_TRUE(early);
    EXPECT_EQ(early->generation, 0);
    EXPECT_TRUE(fence.isCurrent(*early));

    // Naming the path twice advances its generation once: the ticket taken after this update reads
    // 1, not 2.
    const auto update = fence.beginExclusiveUpdate({kFile, kFile});
    EXPECT_EQ(update.generations.size(), 1u) << "a path named twice counts once";
    EXPECT_FALSE(fence.ordinaryWriteTicket(kFile)) << "no ticket while the editor replaces the file";
    EXPECT_FALSE(fence.isCurrent(*early));
    EXPECT_FALSE(writes(fence, *early));
    fence.endExclusiveUpdate(update);

    EXPECT_FALSE(fence.isCurrent(*early));
    EXPECT_FALSE(writes(fence, *early)) << "still refused once the update ended";
    const auto fresh = fence.ordinaryWriteTicket(kFile);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->generation, 1);
    EXPECT_TRUE(writes(fence, *fresh));
    EXPECT_TRUE(fence.isCurrent(*fence.ordinaryWriteTicket("/cache/thumbnails/other.png")));
    EXPECT_TRUE(fence.beginExclusiveUpdate({}).generations.empty());
}

TEST(GalleryThumbnailWriteFence, NestedUpdatesUnblockOnlyWithTheNewest)
{
    GalleryThumbnailWriteFence fence;
    const auto older = fence.beginExclusiveUpdate({kFile});
    const auto newer = fence.beginExclusiveUpdate({kFile});
    // Ending the older update does not lift the block, because the newer one still holds the same
    // path.
    fence.endExclusiveUpdate(older);
    EXPECT_FALSE(fence.ordinaryWriteTicket(kFile));
    fence.endExclusiveUpdate(newer);
    EXPECT_TRUE(fence.ordinaryWriteTicket(kFile));
}

TEST(GalleryThumbnailWriteFence, ABackupSnapshotRefusesEveryWriteButNotReads)
{
    GalleryThumbnailWriteFence fence;
    const auto ticket = fence.ordinaryWriteTicket(kFile);
    ASSERT_TRUE(ticket);
    fence.beginBackupSnapshot();
    // The flag shows that a refused write skips its callback, rather than running it and reporting
    // false.
    bool ran = false;
    EXPECT_FALSE(fence.performOrdinaryWrite(*ticket, [&] { return ran = true; }));
    EXPECT_FALSE(ran);
    EXPECT_TRUE(fence.isCurrent(*ticket));
    EXPECT_TRUE(fence.snapshotIsQuiet());
    fence.endBackupSnapshot();
    EXPECT_FALSE(fence.snapshotIsQuiet());
    EXPECT_TRUE(writes(fence, *ticket));
}

TEST(GalleryThumbnailWriteFence, AnExclusiveUpdateWaitsForRunningWritesOnItsPaths)
{
    GalleryThumbnailWriteFence fence;
    const auto ticket = fence.ordinaryWriteTicket(kFile);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> started = 0;
    auto writer = [&] {
        return fence.performOrdinaryWrite(*ticket, [&] {
            ++started;
            released.wait();
            return true;
        });
    };
    auto first = std::async(std::launch::async, writer);
    auto second = std::async(std::launch::async, writer);
    // Both callbacks wait inside the fence, so this loop ends only if two writes to one path may
    // run at the same time.
    while (started < 2)
        std::this_thread::yield();  // both admitted at once

    std::atomic<bool> begun = false;
    auto updating = std::async(std::launch::async, [&] {
        auto update = fence.beginExclusiveUpdate({kFile});
        begun = true;
        return update;
    });
    // This has to return while both writers are still held, since the same thread releases them
    // further down.
    fence.beginBackupSnapshot();
    auto waiting = std::async(std::launch::async, [&] { fence.waitForOrdinaryWriters(); });
    // The update gets 100 ms in which it could wrongly begin; the snapshot's wait started before
    // that, so polling it with 0 ms is enough.
    EXPECT_EQ(updating.wait_for(100ms), std::future_status::timeout);
    EXPECT_EQ(waiting.wait_for(0ms), std::future_status::timeout);
    EXPECT_FALSE(begun);

    release.set_value();
    EXPECT_TRUE(first.get());
    EXPECT_TRUE(second.get());
    // Blocks until the update has begun, then ends it with the value it handed back.
    fence.endExclusiveUpdate(updating.get());
    waiting.get();
    EXPECT_TRUE(fence.snapshotIsQuiet());
}
