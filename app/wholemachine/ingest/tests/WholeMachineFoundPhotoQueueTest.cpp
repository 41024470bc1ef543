/*
 * Checks the queue that carries found files from a folder walk to the ingest, which takes them out
 * in groups. Paths and counts are made up, so no photo is read: enqueue gets ready lists, finish
 * or close ends the supply, and groups come back through nextGroup, which waits for work, or
 * takeGroup, which is a plain call. The cases cover how batches are joined and cut, how a full
 * queue holds the walk back, and what a finished or closed queue still gives. The last test covers
 * a separate function, which gives a folder its drive key.
 */
#include "app/wholemachine/ingest/WholeMachineFoundPhotoQueue.h"

#include <atomic>
#include <thread>

#include <QCoreApplication>
#include <gtest/gtest.h>

#include "app/scan/testing/CoreApplication.h"
#include "app/wholemachine/ingest/WholeMachineInMemoryRun.h"

using namespace ovelmere;

namespace {

using Queue = WholeMachineFoundPhotoQueue;

QCoreApplication& application()
{
    return ovelmere::testing::ensureCoreApplication();
}

// Files are numbered from 0 within their folder, so files("/A/big", 10) ends at /A/big/9.jpg and a
// test can tell from a path how much of a batch is gone.
std::vector<WholeMachineCandidate> files(const std::string& folder, size_t count)
{
    std::vector<WholeMachineCandidate> made;
    for (size_t i = 0; i < count; ++i)
        made.push_back({.path = folder + "/" + std::to_string(i) + ".jpg", .extensionLowered = "jpg"});
    return made;
}

// Drive keys: the first path component after the leading slash.
std::string driveOf(const std::string& folder)
{
    return folder.substr(0, folder.find('/', 1));
}

// batchesFinished counts the batches whose last file left with this group, so a batch cut in two
// counts once, with its second part.
struct Taken {
    size_t files;
    int64_t batchesFinished;
    std::string root;
    bool operator==(const Taken&) const = default;
};

// finish() must have been called before this, because nextGroup waits while the walk may still add
// files; the loop ends on the empty answer of a finished queue.
std::vector<Taken> drain(Queue& queue, int64_t maxFiles)
{
    std::vector<Taken> taken;
    while (auto group = QCoro::waitFor(queue.nextGroup(maxFiles)))
        taken.push_back({group->files.size(), group->batchesFinished, group->root});
    return taken;
}

}  // namespace

TEST(WholeMachineFoundPhotoQueue, CutsBatchesIntoGroupsOfOneDrive)
{
    application();
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, size_t>> batches;
        int64_t maxFiles;
        std::vector<Taken> groups;
    };
    // A batch of 600 under a maximum of 256 is cut into 256, 256 and 88, and counts as finished
    // only with the 88. The two batches for /A are joined, 100 and 100 giving 200, but the next
    // 100 belong to /B and start a new group though 56 places are left.
    const Case cases[] = {
        {"one batch of 600", {{"/A/x", 600}}, 256, {{256, 0, "/A"}, {256, 0, "/A"}, {88, 1, "/A"}}},
        {"drives never mix", {{"/A/x", 100}, {"/A/y", 100}, {"/B/z", 100}}, 256, {{200, 2, "/A"}, {100, 1, "/B"}}},
        {"a maximum below 1 counts as 1", {{"/A/x", 2}}, 0, {{1, 0, "/A"}, {1, 1, "/A"}}},
        {"empty batches still count as folders", {{"/A/x", 0}, {"/A/y", 0}, {"/A/z", 1}}, 256, {{1, 3, "/A"}}},
        {"a walk that found nothing", {}, 256, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Queue queue(std::make_shared<WholeMachineDiscoveryCancelToken>(), driveOf);
        for (const auto& [folder, count] : c.batches)
            ASSERT_TRUE(queue.enqueue(folder, files(folder, count)));
        queue.finish();
        EXPECT_EQ(drain(queue, c.maxFiles), c.groups);
        EXPECT_EQ(queue.waitingFiles(), 0);
    }
}

TEST(WholeMachineFoundPhotoQueue, AConsumerWaitingForWorkIsWokenByTheWalk)
{
    application();
    Queue queue(std::make_shared<WholeMachineDiscoveryCancelToken>(), driveOf);
    std::thread walk([&queue] {
        // Gives nextGroup below time to find the queue empty and start waiting, so that the
        // enqueue has a waiter to wake.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        queue.enqueue("/A/x", files("/A/x", 3));
        queue.finish();
    });
    const auto group = QCoro::waitFor(queue.nextGroup(256));
    walk.join();
    ASSERT_TRUE(group);
    EXPECT_EQ(group->files.size(), 3u);
    EXPECT_FALSE(QCoro::waitFor(queue.nextGroup(256))) << "finished and drained";
}

TEST(WholeMachineFoundPhotoQueue, AWalkHeldAtTheLimitIsReleasedByATakeACloseOrAStop)
{
    application();
    enum class Release { take, close, stop };
    for (const Release release : {Release::take, Release::close, Release::stop}) {
        SCOPED_TRACE(static_cast<int>(release));
        const auto token = std::make_shared<WholeMachineDiscoveryCancelToken>();
        Queue queue(token, driveOf);
        ASSERT_TRUE(queue.enqueue("/A/full", files("/A/full", 20'000)));
        // -1 stands for no answer yet, so finding it after the pause means enqueue is still
        // blocked in its thread.
        std::atomic<int> answer{-1};
        std::thread walk([&] { answer = queue.enqueue("/A/more", files("/A/more", 1)) ? 1 : 0; });
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(answer.load(), -1) << "20,000 waiting files hold the walk";
        if (release == Release::take)
            EXPECT_EQ(queue.takeGroup(1).group->files.size(), 1u);
        else if (release == Release::close)
            queue.close();
        else
            token->cancel();  // the flag alone, no broadcast: the walk sees it at its next slice
        walk.join();
        EXPECT_EQ(answer.load(), release == Release::take ? 1 : 0);
    }
}

TEST(WholeMachineFoundPhotoQueue, OneLargeBatchMayPassTheLimitAndAClosedQueueTakesNothing)
{
    application();
    Queue queue(std::make_shared<WholeMachineDiscoveryCancelToken>(), driveOf);
    ASSERT_TRUE(queue.enqueue("/A/x", files("/A/x", 19'999)));
    ASSERT_TRUE(queue.enqueue("/A/y", files("/A/y", 5'000))) << "19,999 waiting lets one more batch in";
    EXPECT_EQ(queue.waitingFiles(), 24'999);
    queue.close();
    EXPECT_FALSE(queue.enqueue("/A/z", files("/A/z", 1)));
    EXPECT_EQ(queue.waitingFiles(), 24'999) << "a refused batch is not kept";
    EXPECT_TRUE(queue.takeGroup(10).group) << "what was queued before the close can still be taken";
}

TEST(WholeMachineFoundPhotoQueue, SpentBatchesAreDroppedWithoutLosingAPartlyTakenBatch)
{
    application();
    Queue queue(std::make_shared<WholeMachineDiscoveryCancelToken>(), driveOf);
    for (int i = 0; i < 65; ++i)
        queue.enqueue("/A/" + std::to_string(i), files("/A/" + std::to_string(i), 1));
    queue.enqueue("/A/big", files("/A/big", 10));
    queue.enqueue("/A/last", files("/A/last", 2));
    queue.finish();
    // 65 single files and 2 of the big batch: 65 spent batches are dropped from the front.
    const auto first = queue.takeGroup(67).group;
    ASSERT_TRUE(first);
    EXPECT_EQ(first->files.size(), 67u);
    EXPECT_EQ(first->batchesFinished, 65);
    const auto rest = queue.takeGroup(100).group;
    ASSERT_TRUE(rest);
    EXPECT_EQ(rest->files.size(), 10u) << "the 8 left of the big batch and the last 2";
    // The first take used 0.jpg and 1.jpg of this batch, so the rest must begin at 2.jpg even
    // though the 65 batches before it are gone.
    EXPECT_EQ(rest->files.front().path, "/A/big/2.jpg");
    EXPECT_EQ(rest->batchesFinished, 2);
    EXPECT_TRUE(queue.takeGroup(1).ended);
}

TEST(InMemoryDriveKeys, AFolderKeysToTheLongestDriveItLiesIn)
{
    // A drive holds a folder when its path is that folder or a whole leading part of it;
    // /Volumes/PhotosOld merely begins with the same letters. Where both drives fit, the longer
    // path wins.
    const auto withSlash = WholeMachineInMemoryRun::driveKeyFunction({"/", "/Volumes/Photos"});
    const auto withoutSlash = WholeMachineInMemoryRun::driveKeyFunction({"/Volumes/Photos"});
    const struct {
        const std::function<std::string(const std::string&)>* keyOf;
        std::string folder;
        std::string key;
    } cases[] = {
        {&withSlash, "/Volumes/Photos/2020", "/Volumes/Photos"},
        {&withSlash, "/Volumes/Photos", "/Volumes/Photos"},
        {&withSlash, "/Volumes/PhotosOld", "/"},
        {&withSlash, "/Users", "/"},
        {&withoutSlash, "/Users", "(unmatched)"},
        {&withoutSlash, "/Volumes/PhotosOld", "(unmatched)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ((*c.keyOf)(c.folder), c.key) << c.folder;
}
