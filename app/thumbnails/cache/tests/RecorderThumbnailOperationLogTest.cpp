/*
 * Runs the operation log adapter on a real recorder and a catalogue in a temporary folder, then
 * reads the run back through the core API to see what was stored. A second test closes the
 * admission gate and checks that a waiting coroutine finishes only after it opens. Each test
 * builds its own Fixture, so neither sees the other's runs or gate.
 */
#include "app/thumbnails/cache/RecorderThumbnailOperationLog.h"

#include <algorithm>

#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

#include "app/operationlog/records/CullingProgressTracker.h"
#include "app/operationlog/records/NewJobAdmission.h"
#include "app/operationlog/records/OperationLogNotifier.h"
#include "app/operationlog/records/OperationLogRecorder.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "app/thumbnails/testing/FakeThumbnailServices.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere;

namespace {

// Members are built from top to bottom, so the order matters: the recorder is handed the notifier,
// the admission and the culling tracker, and the log is handed the recorder. The temporary folders
// come first and are therefore removed last.
struct Fixture {
    ovelmere::testing::IsolatedUserFolders folders;
    OperationLogNotifier notifier;
    NewJobAdmission admission;
    CullingProgressTracker culling{notifier, {}};
    OperationLogRecorder recorder{notifier, admission, culling};
    RecorderThumbnailOperationLog log{recorder};

    Fixture()
    {
        ovelmere::testing::ensureCoreApplication();
        // EXPECT rather than ASSERT, because gtest's ASSERT macros cannot be used in a
        // constructor.
        EXPECT_TRUE(QCoro::waitFor(coreapi::initializeCatalogue((folders.root() / "catalogue.db").string())));
    }
};

// Sets the flag only after the wait has ended, so a test can tell a held coroutine from a resumed
// one. Both pointers must outlive the task.
QCoro::Task<void> admitted(ThumbnailOperationLog* log, bool* done)
{
    co_await log->waitForNewJobAdmission();
    *done = true;
}

}  // namespace

TEST(RecorderThumbnailOperationLog, RecordsARunWithItsEventsAndOutcome)
{
    Fixture fixture;
    int notices = 0;
    QObject::connect(&fixture.notifier, &OperationLogNotifier::operationLogDidChange, [&] { ++notices; });
    EXPECT_EQ(QCoro::waitFor(fixture.log.beginRun("no_such_kind")), std::nullopt);

    const std::optional<int64_t> runId = QCoro::waitFor(fixture.log.beginRun("thumbnail_cache_prune"));
    ASSERT_TRUE(runId.has_value());
    fixture.log.appendEvents({{.severity = ThumbnailOperationLog::Severity::error,
                               .filePath = (fixture.folders.root() / "gone.png").string(),
                               .reasonCode = "prune_delete_failed",
                               .message = "Could not delete."}},
                             runId);
    fixture.log.finishRun(runId, "cancelled", 3, 1, 1, 1, "Stopped.");
    // Nothing above awaits the append or the finish, so this runs the event loop until both
    // notices have come, for 100 rounds of 5 ms at most. Reading the run back earlier could find
    // it without its event or outcome.
    for (int i = 0; i < 100 && notices < 2; ++i)
        QCoro::waitFor(QCoro::sleepFor(std::chrono::milliseconds(5)));

    const auto runs = QCoro::waitFor(coreapi::listOperationLogs(10));
    const auto run = std::find_if(runs.begin(), runs.end(), [&](const auto& listed) { return listed.id == *runId; });
    ASSERT_NE(run, runs.end());
    EXPECT_EQ(run->kind, "thumbnail_cache_prune");
    EXPECT_EQ(run->outcome, "cancelled");
    EXPECT_EQ(run->failedCount, 1u);
    EXPECT_EQ(run->summary, "Stopped.");
    const auto entries = QCoro::waitFor(coreapi::operationLogEntries(*runId, std::nullopt, 10, 0));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].severity, "error");
    EXPECT_EQ(entries[0].reasonCode, "prune_delete_failed");
    EXPECT_EQ(notices, 2) << "the append and the finish are announced";
}

TEST(RecorderThumbnailOperationLog, WaitsWhileNewJobsAreHeldBack)
{
    Fixture fixture;
    fixture.admission.setOpen(false);
    bool done = false;
    auto waiting = admitted(&fixture.log, &done);
    // The sleep keeps the event loop turning, so a wait that ignored the closed gate would have
    // had time to finish and set the flag.
    QCoro::waitFor(QCoro::sleepFor(std::chrono::milliseconds(20)));
    EXPECT_FALSE(done);
    fixture.admission.setOpen(true);
    QCoro::waitFor(std::move(waiting));
    EXPECT_TRUE(done);
}
