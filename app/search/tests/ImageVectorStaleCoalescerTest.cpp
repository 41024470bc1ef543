/*
 * Checks how changed photo IDs become stale marks in the search index, using a scripted writer in
 * place of the core. IDs reach the coalescer either through enqueue, which gathers a burst and
 * writes it after a short delay, or through recordSearchVectorStaleness, which writes at once.
 * During a backup or restore both paths hold their IDs until backupStateDidChange or a permitted
 * drain. The tests pump the event loop until the writer has been called, then compare the batches
 * it received, the warnings printed and the work still pending.
 */
#include "app/search/ImageVectorStaleCoalescer.h"

#include <chrono>
#include <deque>
#include <optional>
#include <thread>

#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

#include "app/infrastructure/testing/ModalAlerts.h"
#include "app/infrastructure/testing/WaitUntil.h"
#include "app/search/SearchIndexBuilder.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/TempDir.h"

namespace ovelmere::search {
namespace {

using Ids = std::vector<int64_t>;
using ovelmere::testing::waitUntil;

struct Outcome {
    bool ok = true;
    std::optional<std::string> error{};
};

// A writer that answers each call after a pause, with the next scripted outcome (then success).
struct ScriptedWriter {
    std::deque<Outcome> outcomes{};
    std::vector<Ids> calls{};
    std::chrono::milliseconds pause{20};

    ImageVectorStaleCoalescer::Writer writer()
    {
        // The call is recorded and its outcome taken before the pause, so a test can see a write
        // begin while its result is still outstanding. The IDs are taken by value and therefore
        // live in the coroutine frame across the suspension.
        return [this](Ids ids) -> QCoro::Task<coreapi::ImageVectorStaleMarkResult> {
            calls.push_back(ids);
            Outcome outcome;
            if (!outcomes.empty()) {
                outcome = outcomes.front();
                outcomes.pop_front();
            }
            co_await QCoro::sleepFor(pause);
            coreapi::ImageVectorStaleMarkResult result;
            result.ok = outcome.ok;
            result.marked = outcome.ok ? ids.size() : 0;
            result.error = outcome.error;
            co_return result;
        };
    }
};

// A coalescer over a scripted writer, with backup flags and a snapshot the test sets.
struct Fixture {
    ScriptedWriter script{};
    ovelmere::testing::TempDir folder{};
    platform::Preferences preferences{folder / "preferences.json"};
    bool backingUp = false;
    bool restoring = false;
    bool snapshotQuiet = false;
    std::vector<std::string> lines{};
    int announcements = 0;
    // Declared last, so it is built after the script and preferences it uses and destroyed before
    // them and the fields its callbacks read.
    ImageVectorStaleCoalescer coalescer{script.writer()};

    Fixture()
    {
        ovelmere::testing::ensureApplication();
        // The callbacks read the fixture's fields at the time of the call, so a test changes the
        // simulated state by plain assignment.
        coalescer.setEnvironment({.isBackingUp = [this] { return backingUp; },
                                  .isRestoring = [this] { return restoring; },
                                  .backupSnapshotQuiet = [this] { return snapshotQuiet; },
                                  .preferences = &preferences,
                                  .standardOutput = [this](const std::string& line) { lines.push_back(line); }});
        QObject::connect(&coalescer, &ImageVectorStaleCoalescer::staleMarksWritten, [this] { ++announcements; });
    }

    bool settled() const { return !coalescer.hasPendingWork(); }
};

TEST(ImageVectorStaleCoalescer, EnqueuedIDsFromAnyThreadAreWrittenOncePerBurstInAscendingOrder)
{
    Fixture f;
    std::thread writerThread([&] {
        // Fifty copies of 9 followed by one 4 must come out as {4, 9}, which shows both the
        // removal of duplicates and the sorting.
        for (int i = 0; i < 50; ++i)
            f.coalescer.enqueue(9);
        f.coalescer.enqueue(4);
    });
    writerThread.join();
    ASSERT_TRUE(waitUntil([&] { return f.script.calls.size() == 1; }));
    EXPECT_EQ(f.script.calls.front(), (Ids{4, 9})) << "one core call for the burst, each ID once";

    // An ID handed over while that flush writes is taken by one more debounced flush after it.
    f.script.pause = std::chrono::milliseconds(300);
    f.coalescer.enqueue(2);
    // The second call is counted when it enters the writer, so 7 and 1 are handed over during its
    // 300 ms pause.
    ASSERT_TRUE(waitUntil([&] { return f.script.calls.size() == 2; }));
    f.coalescer.enqueue(7);
    f.coalescer.enqueue(1);
    ASSERT_TRUE(waitUntil([&] { return f.script.calls.size() == 3 && f.settled(); }));
    EXPECT_EQ(f.script.calls[1], (Ids{2}));
    EXPECT_EQ(f.script.calls[2], (Ids{1, 7}));
    EXPECT_TRUE(f.preferences.boolValue(kSearchIndexPassPending)) << "the search index owes a pass";
    EXPECT_GE(f.announcements, 1);
}

TEST(ImageVectorStaleCoalescer, ARefusedBatchIsRetriedWithTheNextOneOrByADrain)
{
    Fixture f;
    f.script.outcomes = {{false, "catalogue busy"}};
    f.coalescer.enqueue(5);
    // The warning follows the writer's pause while the call is counted before it, so both have to
    // be awaited.
    ASSERT_TRUE(waitUntil([&] { return f.script.calls.size() == 1 && !f.lines.empty(); }));
    EXPECT_EQ(f.lines.front(), "[WARN search-index] stale thumbnail refresh: marking 1 photo(s) for re-indexing around a "
                               "stale-thumbnail refresh failed: catalogue busy. Their search vectors may describe the "
                               "old thumbnail until they are indexed again.");
    EXPECT_TRUE(f.coalescer.hasPendingWork()) << "the refused ID waits for the next flush";
    // Keeps the event loop running long enough for a retry scheduled by the failure itself to show
    // up.
    QCoro::waitFor(QCoro::sleepFor(std::chrono::milliseconds(400)));
    EXPECT_EQ(f.script.calls.size(), 1u) << "failed marks alone schedule nothing";

    // The refused 5 is still held when 5 is enqueued again; the next batch must carry it once,
    // next to 3.
    f.coalescer.enqueue(3);
    f.coalescer.enqueue(5);
    ASSERT_TRUE(waitUntil([&] { return f.script.calls.size() == 2 && f.settled(); }));
    EXPECT_EQ(f.script.calls[1], (Ids{3, 5}));

    f.script.outcomes = {{false, std::nullopt}};
    f.coalescer.enqueue(8);
    ASSERT_TRUE(waitUntil([&] { return f.script.calls.size() == 3 && f.lines.size() == 2; }));
    EXPECT_TRUE(QCoro::waitFor(f.coalescer.drain(false))) << "a drain writes what is left at once";
    EXPECT_EQ(f.script.calls.back(), (Ids{8}));
    EXPECT_TRUE(f.settled());
}

TEST(ImageVectorStaleCoalescer, TheDirectPathWritesAtOnceAndReportsARefusalWithItsMoment)
{
    Fixture f;
    EXPECT_TRUE(QCoro::waitFor(f.coalescer.recordSearchVectorStaleness({}, "rotation",
                                                                       StaleMarkMoment::beforeThumbnailWrite)));
    EXPECT_TRUE(f.script.calls.empty()) << "no IDs, no call";

    EXPECT_TRUE(QCoro::waitFor(f.coalescer.recordSearchVectorStaleness({6, 2, 6}, "rotation",
                                                                       StaleMarkMoment::beforeThumbnailWrite)));
    ASSERT_EQ(f.script.calls.size(), 1u);
    EXPECT_EQ(f.script.calls.front(), (Ids{2, 6}));
    EXPECT_EQ(f.announcements, 1);

    f.script.outcomes = {{false, std::nullopt}};
    // With no error text from the writer, the warning falls back to "no reason was given".
    EXPECT_FALSE(QCoro::waitFor(f.coalescer.recordSearchVectorStaleness({4}, "editor save",
                                                                        StaleMarkMoment::afterThumbnailWrite)));
    ASSERT_EQ(f.lines.size(), 1u);
    EXPECT_EQ(f.lines.front(), "[WARN search-index] editor save: marking 1 photo(s) for re-indexing after the thumbnail "
                               "write failed: no reason was given. Their search vectors may describe the old thumbnail "
                               "until they are indexed again.");
    EXPECT_FALSE(f.coalescer.hasPendingWork()) << "a direct caller's refused mark is not retried";
}

TEST(ImageVectorStaleCoalescer, MarksWaitWhileABackupOrRestoreRunsAndAreWrittenWhenBothHaveEnded)
{
    for (const bool restore : {false, true}) {
        SCOPED_TRACE(restore ? "restore" : "backup");
        Fixture f;
        (restore ? f.restoring : f.backingUp) = true;
        // True here means the mark was accepted and is being held, not that it was written: the
        // writer has not been called.
        EXPECT_TRUE(QCoro::waitFor(f.coalescer.recordSearchVectorStaleness({11}, "rotation",
                                                                           StaleMarkMoment::beforeThumbnailWrite)));
        f.coalescer.enqueue(12);
        ASSERT_TRUE(waitUntil([&] { return f.coalescer.isDeferred(); }));
        EXPECT_TRUE(f.script.calls.empty());
        EXPECT_FALSE(QCoro::waitFor(f.coalescer.drain(false))) << "something is pending and cannot be written now";
        EXPECT_TRUE(f.script.calls.empty());

        f.backingUp = f.restoring = false;
        // Changing the flags sends no signal, so this call is what tells the coalescer to look at
        // them again.
        f.coalescer.backupStateDidChange();
        ASSERT_TRUE(waitUntil([&] { return f.script.calls.size() == 1 && f.settled(); }));
        // The directly recorded 11 and the enqueued 12 leave together in one call.
        EXPECT_EQ(f.script.calls.front(), (Ids{11, 12}));
        EXPECT_FALSE(f.coalescer.isDeferred());
    }
}

TEST(ImageVectorStaleCoalescer, ABackupsDrainWritesOnlyInsideItsQuietThumbnailSnapshot)
{
    Fixture f;
    f.backingUp = true;
    f.coalescer.enqueue(21);
    ASSERT_TRUE(waitUntil([&] { return f.coalescer.isDeferred(); }));

    f.snapshotQuiet = false;
    // Passing true makes this the backup's own drain, which may write although a backup is
    // running, provided the snapshot is quiet.
    EXPECT_FALSE(QCoro::waitFor(f.coalescer.drain(true))) << "an ordinary thumbnail write still runs";
    EXPECT_TRUE(f.script.calls.empty());

    f.snapshotQuiet = true;
    f.script.outcomes = {{false, "disk full"}};
    EXPECT_FALSE(QCoro::waitFor(f.coalescer.drain(true))) << "the refused batch fails the backup";
    // Searching backwards from position 0 can match only at the start, so this compares the prefix
    // and leaves the rest of the text open.
    EXPECT_EQ(f.lines.back().rfind("[WARN search-index] backup snapshot: marking 1 photo(s)", 0), 0u);
    EXPECT_TRUE(QCoro::waitFor(f.coalescer.drain(true))) << "a second drain retries it";
    // The refused ID was kept, so the second drain sends the same batch again.
    EXPECT_EQ(f.script.calls, (std::vector<Ids>{{21}, {21}}));
    EXPECT_TRUE(f.settled());
    EXPECT_TRUE(QCoro::waitFor(f.coalescer.drain(true))) << "nothing left";
    EXPECT_EQ(f.script.calls.size(), 2u);
}

}  // namespace
}  // namespace ovelmere::search
