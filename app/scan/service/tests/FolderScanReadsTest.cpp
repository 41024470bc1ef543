/*
 * Exercises FolderScanReads on a real thread pool, with small read functions standing in for file
 * access. Each test sets how far the reads may go, gathers the groups handed over until an empty
 * one arrives, and compares the sorted file indices with the range expected. Holding, stopping and
 * the width limit are checked through those indices and the count of files left unstarted.
 */
#include "app/scan/service/FolderScanReads.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include <QCoreApplication>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "app/scan/testing/CoreApplication.h"

namespace ovelmere {
namespace {

using Finished = FolderScanReads::Finished;

std::vector<std::string> fileNames(size_t count)
{
    std::vector<std::string> files;
    for (size_t i = 0; i < count; ++i)
        files.push_back("/photos/IMG_" + std::to_string(i) + ".jpg");
    return files;
}

// The outcome is the same for each path, since the tests look only at path and index. No file has
// to exist.
ScanRawTaskOutcome readAs(const std::string& path)
{
    return {.path = path, .outcome = ScanRawOutcome::skipped(ImportSkipReason::unreadable)};
}

// Every group `next()` hands over until rest.
QCoro::Task<std::vector<std::vector<Finished>>> collectGroups(FolderScanReads& reads)
{
    std::vector<std::vector<Finished>> groups;
    while (true) {
        auto arriving = reads.next();
        std::vector<Finished> group = co_await arriving;
        if (group.empty())
            co_return groups;
        groups.push_back(std::move(group));
    }
}

std::vector<size_t> indicesOf(const std::vector<std::vector<Finished>>& groups)
{
    std::vector<size_t> indices;
    for (const auto& group : groups) {
        for (const Finished& finished : group)
            indices.push_back(finished.index);
    }
    // Reads on several threads finish in no fixed order, so the indices are sorted before
    // comparing. A file handed over twice or not at all still shows as a difference from the
    // range.
    std::sort(indices.begin(), indices.end());
    return indices;
}

std::vector<size_t> range(size_t from, size_t to)
{
    std::vector<size_t> indices;
    for (size_t i = from; i < to; ++i)
        indices.push_back(i);
    return indices;
}

class FolderScanReadsTest : public ::testing::Test {
protected:
    // QCoro::waitFor runs an event loop, which needs the core application to exist first.
    static void SetUpTestSuite() { ovelmere::testing::ensureCoreApplication(); }

    // Made anew for each test and destroyed after the FolderScanReads in the test body, which uses
    // it.
    QThreadPool lane;
};

TEST_F(FolderScanReadsTest, ReadsEveryFileOnceWithAtMostWidthInFlight)
{
    const std::vector<std::string> files = fileNames(120);
    std::atomic<int> inFlight = 0;
    std::atomic<int> mostInFlight = 0;
    FolderScanReads reads(lane, files, 4, [&](const std::string& path) {
        const int now = ++inFlight;
        int most = mostInFlight.load();
        // A failed exchange reloads `most` with the current maximum, so the loop ends once another
        // thread has recorded a value at least as high.
        while (now > most && !mostInFlight.compare_exchange_weak(most, now)) {
        }
        // Gives the reads time to overlap; instant reads could run one after another and miss the
        // lower bound of 2 checked below.
        std::this_thread::sleep_for(std::chrono::microseconds(300));
        --inFlight;
        return readAs(path);
    });
    size_t seenBeforeHandOver = 0;
    reads.setOnFinished([&](const Finished&) { ++seenBeforeHandOver; });
    reads.readUpTo(files.size());

    const auto groups = QCoro::waitFor(collectGroups(reads));
    EXPECT_EQ(indicesOf(groups), range(0, files.size()));
    for (const auto& group : groups) {
        for (const Finished& finished : group)
            EXPECT_EQ(finished.task.path, files[finished.index]);
    }
    EXPECT_EQ(seenBeforeHandOver, files.size());
    EXPECT_LE(mostInFlight.load(), 4);
    EXPECT_GE(mostInFlight.load(), 2) << "the reads overlap";
    EXPECT_TRUE(reads.atRest());
    EXPECT_EQ(reads.unstarted(), 0u);
}

TEST_F(FolderScanReadsTest, HandsOverEverythingFinishedInOneGroupWhileTheMainThreadIsBusy)
{
    FolderScanReads reads(lane, fileNames(100), 8, readAs);
    reads.readUpTo(100);
    lane.waitForDone();  // the main thread took no hand-over meanwhile

    const auto groups = QCoro::waitFor(collectGroups(reads));
    // Only 8 reads may be in flight, yet all 100 arrive together: later reads must start as
    // earlier ones finish, without the main thread's event loop running.
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(indicesOf(groups), range(0, 100));
}

TEST_F(FolderScanReadsTest, StartsNothingAtOrBeyondTheReadAheadLimitUntilItIsRaised)
{
    FolderScanReads reads(lane, fileNames(50), 4, readAs);
    reads.readUpTo(10);
    // Collecting ends here with 40 files still unstarted, so an empty group means that nothing is
    // in flight and nothing may start, not that the list is used up.
    EXPECT_EQ(indicesOf(QCoro::waitFor(collectGroups(reads))), range(0, 10));
    EXPECT_EQ(reads.unstarted(), 40u);

    reads.readUpTo(5);
    EXPECT_TRUE(reads.atRest()) << "a lower limit changes nothing";
    reads.readUpTo(80);
    // The limit of 80 lies beyond the 50 files, so the reads end with the list.
    EXPECT_EQ(indicesOf(QCoro::waitFor(collectGroups(reads))), range(10, 50));
    EXPECT_EQ(reads.unstarted(), 0u);
}

TEST_F(FolderScanReadsTest, HoldAndStopStartNoFurtherRead)
{
    {
        SCOPED_TRACE("held from the start, then let go");
        FolderScanReads reads(lane, fileNames(30), 4, readAs);
        reads.hold(true);
        reads.readUpTo(30);
        EXPECT_TRUE(QCoro::waitFor(collectGroups(reads)).empty());
        EXPECT_EQ(reads.unstarted(), 30u);
        reads.hold(false);
        EXPECT_EQ(indicesOf(QCoro::waitFor(collectGroups(reads))), range(0, 30));
    }
    {
        SCOPED_TRACE("stopped from the start: neither a higher limit nor letting go starts a read");
        FolderScanReads reads(lane, fileNames(30), 4, readAs);
        reads.stop();
        reads.readUpTo(30);
        reads.hold(false);
        EXPECT_TRUE(QCoro::waitFor(collectGroups(reads)).empty());
        EXPECT_EQ(reads.unstarted(), 30u);
    }
    {
        SCOPED_TRACE("stopped by the first finished read, with the next two reads waiting");
        const std::vector<std::string> files = fileNames(40);
        std::atomic<bool> released = false;
        // Files 0 and 1 finish at once; a later file waits in its read until the callback below
        // releases it.
        FolderScanReads reads(lane, files, 2, [&](const std::string& path) {
            if (path != files[0] && path != files[1]) {
                while (!released)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            return readAs(path);
        });
        reads.setOnFinished([&](const Finished&) {
            // Stopping comes before releasing: the other way round, the waiting reads could finish
            // and let more start before the stop took hold.
            reads.stop();
            released = true;
        });
        reads.readUpTo(40);
        const std::vector<size_t> read = indicesOf(QCoro::waitFor(collectGroups(reads)));
        // Two reads start at once. Each may let one successor start before the stop, and those
        // successors wait for the release, so 2 to 4 files are read. With 3 read, 37 stay
        // unstarted.
        ASSERT_GE(read.size(), 2u);
        EXPECT_LE(read.size(), 4u) << "only the reads in flight finish";
        EXPECT_EQ(read, range(0, read.size())) << "files start in listing order";
        EXPECT_EQ(reads.unstarted(), 40u - read.size());
        EXPECT_TRUE(reads.atRest());
    }
}

}  // namespace
}  // namespace ovelmere
