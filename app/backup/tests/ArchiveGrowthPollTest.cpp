/*
 * Checks how a running archive write is turned into a progress fraction, by handing the poll a
 * fake size reader, a thread pool and a publishing callback. A read runs on a pool thread and its
 * answer comes back through the main thread's event queue, so the tests pump events before they
 * look at what was published. The second test holds reads open with promises to decide exactly
 * when ticks and the stop fall.
 */
#include "app/backup/ArchiveGrowthPoll.h"

#include <atomic>
#include <future>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>
#include <gtest/gtest.h>

#include "app/infrastructure/testing/ModalAlerts.h"
#include "app/infrastructure/testing/WaitUntil.h"

namespace ovelmere {
namespace {

// Runs the answers of finished reads that are still queued for the main thread.
void deliverFinishedReads(QThreadPool& pool)
{
    // The pool has to drain first: an answer posted by a worker after the event flush would be
    // missed, and a late publication would go unnoticed.
    pool.waitForDone();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

TEST(ArchiveGrowthPoll, PublishesTheSizeOverTheExpectedBytesCappedBelowOne)
{
    testing::ensureApplication();
    struct Case {
        std::optional<int64_t> size;
        int64_t expectedBytes;
        std::optional<double> published;  // none: nothing published
    };
    const Case cases[] = {
        {250, 1000, 0.25},
        {1000, 1000, 0.995},
        {5000, 1000, 0.995},  // the part file outgrew the estimate
        {0, 1000, 0.0},
        {1, 1, 0.995},        // below 2 bytes expected the divisor is 1
        {0, 0, 0.0},
        {std::nullopt, 1000, std::nullopt},  // unreadable: the fraction is left as it was
    };
    QThreadPool pool;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size.value_or(-1)) + " of " + std::to_string(c.expectedBytes));
        std::vector<double> published;
        ArchiveGrowthPoll poll(
            "/backups/Ovelmere-Backup.zip.partial", c.expectedBytes, [size = c.size](const std::filesystem::path&) { return size; },
            pool, [&published](double fraction) { published.push_back(fraction); });
        poll.start();
        // The answer has to arrive before the stop, because a stopped poll drops it and the list
        // would stay empty in every row.
        ASSERT_TRUE(testing::waitUntil([&] { return !poll.isReading(); }));
        poll.stop();
        EXPECT_EQ(published, c.published ? std::vector<double>{*c.published} : std::vector<double>{});
    }
}

TEST(ArchiveGrowthPoll, ReadsOnThePoolOneAtATimeAndPublishesNothingOnceStopped)
{
    testing::ensureApplication();
    QThread* const mainThread = QCoreApplication::instance()->thread();
    std::atomic<int> reads = 0;
    std::atomic<bool> readOnMainThread = false;
    std::atomic<int> phase = 0;  // every read waits for its phase's release
    std::promise<void> firstRelease;
    std::promise<void> secondRelease;
    // Shared futures can be copied into the reader's capture, which a plain future cannot.
    const std::shared_future<void> released[] = {firstRelease.get_future().share(), secondRelease.get_future().share()};
    std::vector<double> published;
    QThreadPool pool;  // after what its reads use: its end waits for them
    ArchiveGrowthPoll poll(
        "/backups/Ovelmere-Backup.zip.partial", 100,
        [&, released](const std::filesystem::path&) -> std::optional<int64_t> {
            ++reads;
            const int current = phase;
            if (QThread::currentThread() == mainThread)
                readOnMainThread = true;  // waiting here would hang the test
            else
                released[current].wait();
            // Phase 0 answers 40 of 100 bytes, published as 0.4; phase 1 would give 0.5, so a late
            // answer that got through would show in the list.
            return 40 + 10 * current;
        },
        pool, [&published](double fraction) { published.push_back(fraction); });
    poll.setInterval(std::chrono::hours(1));  // only the test's own ticks poll

    poll.start();
    poll.tick();
    poll.tick();
    EXPECT_TRUE(poll.isReading());
    firstRelease.set_value();
    ASSERT_TRUE(testing::waitUntil([&] { return !poll.isReading(); }));
    deliverFinishedReads(pool);
    EXPECT_FALSE(readOnMainThread);
    EXPECT_EQ(reads, 1) << "the ticks during the first read started none";
    EXPECT_EQ(published, std::vector<double>{0.4});

    phase = 1;
    // This read is already waiting on its release when the stop comes or starts after it; either
    // way its answer arrives at a stopped poll.
    poll.tick();
    poll.stop();
    secondRelease.set_value();
    ASSERT_TRUE(testing::waitUntil([&] { return !poll.isReading(); }));
    poll.tick();
    deliverFinishedReads(pool);
    EXPECT_EQ(reads, 2) << "a stopped poll starts no read";
    EXPECT_EQ(published, std::vector<double>{0.4}) << "the read that answered after the stop is ignored";
}

}  // namespace
}  // namespace ovelmere
