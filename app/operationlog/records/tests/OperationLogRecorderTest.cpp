/*
 * Checks the recorder that begins, fills and finishes operation log runs, using a real catalogue
 * database in an isolated folder. The fixture opens the catalogue before each test and counts the
 * notifier's change signals; a test then drives the recorder and reads the result back through
 * coreapi. Most calls are waited for on the spot, but the admission test leaves several suspended
 * and runs the event loop by hand. The final test covers file facts and needs no catalogue.
 */
#include "app/operationlog/records/OperationLogRecorder.h"

#include <ctime>
#include <fstream>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "app/infrastructure/testing/ModalAlerts.h"
#include "app/operationlog/records/CullingProgressTracker.h"
#include "app/operationlog/records/NewJobAdmission.h"
#include "app/operationlog/records/OperationLogFileFacts.h"
#include "app/operationlog/records/OperationLogNotifier.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere;

namespace {

class Recorder : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Waiting for a coroutine and processing events both need an application object, so it is
        // made before the suite's first test.
        ovelmere::testing::ensureApplication();
    }

    void SetUp() override
    {
        // The catalogue must be open before any run begins. A failed ASSERT in SetUp also keeps
        // the test body from running.
        ASSERT_TRUE(QCoro::waitFor(coreapi::initializeCatalogue((m_folders.root() / "catalogue.db").string())));
        QObject::connect(&m_notifier, &OperationLogNotifier::operationLogDidChange, [this] { ++m_notices; });
    }

    // A failure is recorded without stopping the test, and -1 then stands in for the run id.
    int64_t begin(OperationLogRunKind kind = OperationLogRunKind::copy)
    {
        const std::optional<int64_t> id = QCoro::waitFor(m_recorder.beginOperationLogRun(kind));
        EXPECT_TRUE(id);
        return id.value_or(-1);
    }

    // Reads all severities, but just the first 100 entries. A test that appends more would have to
    // page.
    std::vector<coreapi::OperationLogEntryRecord> entries(int64_t runId)
    {
        return QCoro::waitFor(coreapi::operationLogEntries(runId, std::nullopt, 100, 0));
    }

    // Looks for the id among up to 500 listed runs and answers nullopt when it is not there.
    std::optional<coreapi::OperationLogRun> run(int64_t id)
    {
        for (const coreapi::OperationLogRun& listed : QCoro::waitFor(coreapi::listOperationLogs(500)))
            if (listed.id == id)
                return listed;
        return std::nullopt;
    }

    ovelmere::testing::IsolatedUserFolders m_folders;
    OperationLogNotifier m_notifier;
    NewJobAdmission m_admission;
    CullingProgressTracker m_culling{m_notifier, {}};
    // Built from the three members above it, so it has to be declared after them. It is also
    // destroyed before them.
    OperationLogRecorder m_recorder{m_notifier, m_admission, m_culling};
    int m_notices = 0;
};

// Records what one begin answered once it has answered.
QCoro::Task<void> beginInto(OperationLogRecorder* recorder, std::shared_ptr<AdmissionCancellationToken> token,
                            std::optional<std::optional<int64_t>>* answer)
{
    *answer = co_await recorder->beginOperationLogRun(OperationLogRunKind::scan, token);
}

// Several rounds, because handling one event may post another that the next round has to deliver.
// It does not wait for slow work, so it suits checks that something stays waiting or does not
// happen.
void settle()
{
    for (int round = 0; round < 5; ++round)
        QCoreApplication::processEvents();
}

}  // namespace

TEST_F(Recorder, AppendsEventsInOrderWithTheFactsOfTheFilesThatAskForThem)
{
    const int64_t runId = begin();
    const auto file = m_folders.root() / "photo.jpg";
    // The stream closes at the end of this statement, so the file has its full 1234 bytes when the
    // recorder measures it.
    std::ofstream(file) << std::string(1234, 'x');
    const auto deleted = m_folders.root() / "gone.jpg";
    const std::string path = file.string();
    // Only the first event both asks for file facts and names an existing file. The others each
    // lack one condition: not asking, a deleted file, an empty path, no path.
    const std::vector<OperationLogEvent> events{
        {.severity = OperationLogSeverity::error, .filePath = path, .reasonCode = "with_facts", .message = "m",
         .readsFileFacts = true},
        {.severity = OperationLogSeverity::warning, .filePath = path, .reasonCode = "no_facts_asked"},
        {.filePath = deleted.string(), .reasonCode = "deleted", .readsFileFacts = true},
        {.filePath = "", .reasonCode = "empty_path", .readsFileFacts = true},
        {.reasonCode = "no_path", .readsFileFacts = true},
    };
    // Cleared after begin(), so that only the append is counted.
    m_notices = 0;
    QCoro::waitFor(m_recorder.appendOperationLogEvents(runId, events));
    // One signal for the whole list, not one for each of its five events.
    EXPECT_EQ(m_notices, 1);

    const auto stored = entries(runId);
    ASSERT_EQ(stored.size(), events.size());
    EXPECT_EQ(stored[0].severity, "error");
    EXPECT_EQ(stored[0].fileByteSize, 1234);
    ASSERT_TRUE(stored[0].fileModifiedAt);
    EXPECT_EQ(*stored[0].fileModifiedAt, fileFacts(path).modifiedAtISO.value());
    // Compared as optionals, so a file system that reports no creation date passes as long as none
    // was stored either.
    EXPECT_EQ(stored[0].fileCreatedAt, fileFacts(path).createdAtISO);
    for (size_t index = 1; index < stored.size(); ++index) {
        SCOPED_TRACE(stored[index].reasonCode);
        EXPECT_EQ(stored[index].reasonCode, events[index].reasonCode);
        EXPECT_EQ(stored[index].fileByteSize, std::nullopt);
        EXPECT_EQ(stored[index].fileCreatedAt, std::nullopt);
        EXPECT_EQ(stored[index].fileModifiedAt, std::nullopt);
    }
    EXPECT_EQ(stored[1].filePath, path) << "the path is kept even without facts";
}

TEST_F(Recorder, AnEmptyListOrAnAbsentRunTouchesNothing)
{
    const int64_t runId = begin();
    m_notices = 0;
    // The task is kept instead of awaited: being ready right after the call shows that it ran to
    // its end without suspending.
    auto empty = m_recorder.appendOperationLogEvents(runId, {});
    EXPECT_TRUE(empty.isReady()) << "returns before any suspension";
    auto absent = m_recorder.appendOperationLogEvents(std::nullopt, {{.reasonCode = "lost"}});
    EXPECT_TRUE(absent.isReady());
    auto finish = m_recorder.finishOperationLogRun(std::nullopt, OperationLogOutcome::completed, 1, 1, 0, 0, {});
    EXPECT_TRUE(finish.isReady());
    // Gives any work that was started by mistake a chance to show up in the counters.
    settle();
    EXPECT_EQ(m_notices, 0);
    EXPECT_TRUE(entries(runId).empty());
}

TEST_F(Recorder, FinishingClampsNegativeCountsAtZero)
{
    const int64_t runId = begin();
    m_notices = 0;
    // Each count is clamped by itself: -3 becomes 0, while 5 and 2 are stored unchanged. The total
    // is not recomputed from the others, so it stays 0 beside seven skipped or failed files.
    QCoro::waitFor(m_recorder.finishOperationLogRun(runId, OperationLogOutcome::failed, -3, 0, 5, 2,
                                                    std::string("Two files failed.")));
    EXPECT_EQ(m_notices, 1);
    const auto finished = run(runId);
    ASSERT_TRUE(finished);
    EXPECT_EQ(finished->outcome, std::optional<std::string>("failed"));
    EXPECT_EQ(finished->totalCount, 0u);
    EXPECT_EQ(finished->succeededCount, 0u);
    EXPECT_EQ(finished->skippedCount, 5u);
    EXPECT_EQ(finished->failedCount, 2u);
    EXPECT_EQ(finished->summary, std::optional<std::string>("Two files failed."));

    const int64_t confirmed = begin();
    EXPECT_TRUE(QCoro::waitFor(
        m_recorder.finishOperationLogRunConfirmed(confirmed, OperationLogOutcome::completed, 1, 1, 0, 0, {})));
    // No run has this id, since the test began just two. The confirmed variant reports that with
    // false instead of ignoring it.
    EXPECT_FALSE(QCoro::waitFor(
        m_recorder.finishOperationLogRunConfirmed(confirmed + 100, OperationLogOutcome::completed, 1, 1, 0, 0, {})))
        << "the catalogue's refusal is the answer";
}

TEST_F(Recorder, ClosedAdmissionHoldsEveryJobUntilItOpensAndACancelledWaiterBeginsNothing)
{
    m_admission.setOpen(false);
    // Two layers of optional: the outer one tells whether the job has answered at all, the inner
    // one holds the run id, or nothing if no run began.
    std::optional<std::optional<int64_t>> answers[3];
    const auto cancelled = std::make_shared<AdmissionCancellationToken>();
    // The returned tasks are dropped, but the coroutines have already started and go on without
    // them. They write through pointers into answers, so the array must outlive them.
    beginInto(&m_recorder, {}, &answers[0]);
    beginInto(&m_recorder, cancelled, &answers[1]);
    beginInto(&m_recorder, {}, &answers[2]);
    settle();
    EXPECT_EQ(m_admission.waiterCount(), 3u);
    for (const auto& answer : answers)
        EXPECT_FALSE(answer) << "every job waits";

    cancelled->cancel();
    settle();
    // Cancelling does answer the waiter, but with no id. It gets this answer while admission is
    // still closed.
    ASSERT_TRUE(answers[1]);
    EXPECT_EQ(*answers[1], std::nullopt);
    EXPECT_EQ(m_admission.waiterCount(), 2u) << "the cancelled waiter left the table";

    // Closing again while they wait changes nothing; opening resumes every remaining waiter.
    m_admission.setOpen(false);
    m_admission.setOpen(true);
    QElapsedTimer waited;
    waited.start();
    // Beginning a run involves the catalogue, which may take longer than settle() allows. The loop
    // ends once both jobs have answered and gives up after ten seconds.
    while (!(answers[0] && answers[2]) && waited.elapsed() < 10'000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    ASSERT_TRUE(answers[0] && answers[2]);
    EXPECT_TRUE(answers[0]->has_value());
    EXPECT_TRUE(answers[2]->has_value());
    // The two jobs resume together, yet each gets a run of its own.
    EXPECT_NE(**answers[0], **answers[2]);
    EXPECT_EQ(m_admission.waiterCount(), 0u);
    const auto listed = QCoro::waitFor(coreapi::listOperationLogs(500));
    EXPECT_EQ(listed.size(), 2u) << "the cancelled job began no run";

    const auto already = std::make_shared<AdmissionCancellationToken>();
    already->cancel();
    EXPECT_EQ(QCoro::waitFor(m_recorder.beginOperationLogRun(OperationLogRunKind::scan, already)), std::nullopt)
        << "a cancelled caller gets none even with admission open";
}

TEST_F(Recorder, ClosingInterruptedRunsCountsThemAndPostsOnlyWhenItClosedAny)
{
    m_notices = 0;
    EXPECT_EQ(QCoro::waitFor(m_recorder.closeInterruptedOperationLogRuns("Interrupted by a restore.")), 0);
    EXPECT_EQ(m_notices, 0);
    const int64_t first = begin();
    begin(OperationLogRunKind::backup);
    const int64_t finished = begin();
    QCoro::waitFor(m_recorder.finishOperationLogRun(finished, OperationLogOutcome::completed, 1, 1, 0, 0, {}));
    m_notices = 0;
    // Three runs were begun and one was finished properly, which leaves two to close.
    EXPECT_EQ(QCoro::waitFor(m_recorder.closeInterruptedOperationLogRuns("Interrupted by a restore.")), 2);
    EXPECT_EQ(m_notices, 1);
    // Closed this way, a run is stored as "cancelled" with the given text as its summary, while
    // the finished run keeps its outcome.
    EXPECT_EQ(run(first)->outcome, std::optional<std::string>("cancelled"));
    EXPECT_EQ(run(first)->summary, std::optional<std::string>("Interrupted by a restore."));
    EXPECT_EQ(run(finished)->outcome, std::optional<std::string>("completed"));
}

TEST(FileFacts, DatesAreWholeSecondsInUtcWithAZ)
{
    std::tm parts{};
    // tm_year counts from 1900, so 126 is 2026, and tm_mon stays 0 for January. timegm reads the
    // parts as UTC, so the result does not depend on the machine's zone.
    parts.tm_year = 126;
    parts.tm_mday = 31;
    parts.tm_hour = 9;
    parts.tm_min = 5;
    parts.tm_sec = 7;
    EXPECT_EQ(isoUtcText(int64_t(::timegm(&parts))), "2026-01-31T09:05:07Z");

    ovelmere::testing::TempDir folder;
    const auto file = folder / "a.jpg";
    std::ofstream(file) << "abc";
    const OperationLogFileFacts facts = fileFacts(file.string());
    EXPECT_EQ(facts.byteSize, 3);
    ASSERT_TRUE(facts.modifiedAtISO);
    // "2026-01-31T09:05:07Z" has 20 characters, so this length leaves no room for a fraction of a
    // second.
    EXPECT_EQ(facts.modifiedAtISO->size(), 20u);
    EXPECT_EQ(facts.modifiedAtISO->back(), 'Z');
    EXPECT_EQ(fileFacts(folder.path().string()).byteSize, std::nullopt) << "a folder reports no size";
    // A missing file and an empty path both give facts with nothing set instead of an error, so
    // the caller can store them as they are.
    EXPECT_EQ(fileFacts((folder / "missing").string()), OperationLogFileFacts{});
    EXPECT_EQ(fileFacts(""), OperationLogFileFacts{});
}
