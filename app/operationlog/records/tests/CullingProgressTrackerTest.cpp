/*
 * Exercises the culling progress tracker together with a real notifier, recorder and catalogue in
 * a temporary folder. Each fixture test gets a freshly begun culling run and collects the progress
 * changes the notifier announces. A test starts tracking with a stand-by sampling action, records
 * samples by hand and compares the answers, the announcements and the stored events. Asynchronous
 * calls are driven to their end with QCoro::waitFor, so the checks after them see finished work.
 */
#include "app/operationlog/records/CullingProgressTracker.h"

#include <QCoreApplication>
#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

#include "app/infrastructure/testing/ModalAlerts.h"
#include "app/operationlog/records/NewJobAdmission.h"
#include "app/operationlog/records/OperationLogNotifier.h"
#include "app/operationlog/records/OperationLogRecorder.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere;

namespace {

// A sampling action that runs until it is cancelled.
QCoro::Task<void> sampleUntilCancelled(std::shared_ptr<AdmissionCancellationToken> cancellation)
{
    // Polls every 2 ms, so it ends shortly after cancellation and never by itself. Tracking
    // therefore stays active until the test ends it.
    while (!cancellation->isCancelled())
        co_await QCoro::sleepFor(std::chrono::milliseconds(2));
}

// Member order matters: the tracker refers to the notifier, and the recorder to the notifier, the
// admission and the tracker, so each is built after what it uses and destroyed before it.
class CullingProgress : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ovelmere::testing::ensureApplication();
    }

    void SetUp() override
    {
        // The catalogue must be open before the run can be begun in it; a failure here stops the
        // set-up.
        ASSERT_TRUE(QCoro::waitFor(coreapi::initializeCatalogue((m_folders.root() / "catalogue.db").string())));
        QObject::connect(&m_notifier, &OperationLogNotifier::operationLogProgressDidChange,
                         [this](const OperationLogProgressChange& change) { m_changes.push_back(change); });
        m_runId = QCoro::waitFor(m_recorder.beginOperationLogRun(OperationLogRunKind::intelligentCulling)).value();
    }

    // The counts are fixed and add up: 2 analyzed, 1 skipped and 0 failed make 3 examined of 10.
    // Samples differ only in analysis and time.
    coreapi::CullingSample sample(std::string analysisRunId, int64_t millis)
    {
        return {.analysisRunId = std::move(analysisRunId), .stage = "Focus", .sampledAtMillis = millis,
                .focusTotal = 10, .examined = 3, .analyzed = 2, .skipped = 1, .failed = 0};
    }

    ovelmere::testing::IsolatedUserFolders m_folders;
    bool m_invalidating = false;
    OperationLogNotifier m_notifier;
    NewJobAdmission m_admission;
    // The hook reads the flag at each call, so a test can switch invalidation on and off while a
    // run is tracked.
    CullingProgressTracker m_tracker{m_notifier, {.isInvalidating = [this] { return m_invalidating; }}};
    OperationLogRecorder m_recorder{m_notifier, m_admission, m_tracker};
    std::vector<OperationLogProgressChange> m_changes;
    int64_t m_runId = 0;
};

}  // namespace

TEST_F(CullingProgress, StoresSamplesOfTheTrackedAnalysisAndAnnouncesEach)
{
    ASSERT_TRUE(m_tracker.startCullingProgressTracking(m_runId, "analysis-1", sampleUntilCancelled));
    EXPECT_TRUE(QCoro::waitFor(m_tracker.recordCullingSample(m_runId, sample("analysis-1", 1000))));
    EXPECT_TRUE(QCoro::waitFor(m_tracker.recordCullingSample(m_runId, sample("analysis-1", 2000))));
    ASSERT_EQ(m_changes.size(), 2u);
    EXPECT_EQ(m_changes[1].runID, m_runId);
    EXPECT_EQ(m_changes[1].sample.sampledAtMillis, 2000);
    EXPECT_EQ(m_changes[0].entryID, m_changes[1].entryID) << "one sample event, replaced by each newer sample";
    const auto events = QCoro::waitFor(coreapi::operationLogEntries(m_runId, std::nullopt, 10, 0));
    // Two samples were recorded but only one event is stored, which confirms the replacement in
    // the catalogue as well as in the announcements.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].id, m_changes[1].entryID);

    // Either a foreign analysis or a foreign run is enough for a refusal, even with a later time,
    // and a refused sample announces nothing.
    EXPECT_FALSE(QCoro::waitFor(m_tracker.recordCullingSample(m_runId, sample("analysis-2", 3000))));
    EXPECT_FALSE(QCoro::waitFor(m_tracker.recordCullingSample(m_runId + 1, sample("analysis-1", 3000))));
    EXPECT_EQ(m_changes.size(), 2u);
}

// Covers two grounds for refusing a start: invalidation, which must leave nothing tracked, and a
// run already tracked, which must keep its run and baseline.
TEST_F(CullingProgress, OneRunAtATimeAndNoneWhileTheBindingIsInvalidating)
{
    m_invalidating = true;
    EXPECT_FALSE(m_tracker.startCullingProgressTracking(m_runId, "analysis-1", sampleUntilCancelled));
    EXPECT_EQ(m_tracker.trackedRunId(), std::nullopt);
    m_invalidating = false;

    ASSERT_TRUE(m_tracker.startCullingProgressTracking(m_runId, "analysis-1", sampleUntilCancelled));
    EXPECT_TRUE(QCoro::waitFor(m_tracker.recordCullingSample(m_runId, sample("analysis-1", 1000))));
    const std::optional<CullingBaseline> baseline = m_tracker.trackedBaseline();
    ASSERT_TRUE(baseline);
    EXPECT_FALSE(m_tracker.startCullingProgressTracking(m_runId + 5, "analysis-9", sampleUntilCancelled));
    EXPECT_EQ(m_tracker.trackedRunId(), m_runId);
    EXPECT_EQ(m_tracker.trackedBaseline(), baseline) << "the active tracker is left unchanged";

    // Invalidation also affects a run that is already tracked: its baseline is withheld and new
    // samples are refused.
    m_invalidating = true;
    EXPECT_EQ(QCoro::waitFor(m_tracker.cullingBaseline(m_runId, "analysis-1")), std::nullopt);
    EXPECT_FALSE(QCoro::waitFor(m_tracker.recordCullingSample(m_runId, sample("analysis-1", 2000))));
    m_invalidating = false;
    QCoro::waitFor(m_recorder.finishOperationLogRun(m_runId, OperationLogOutcome::cancelled, 0, 0, 0, 0, {}));
}

// No sample is recorded before the finish, so the empty change list shows that neither finishing
// nor the late sample announces progress.
TEST_F(CullingProgress, FinishingTheRunEndsTheSamplingBeforeTheOutcomeIsWritten)
{
    ASSERT_TRUE(m_tracker.startCullingProgressTracking(m_runId, "analysis-1", sampleUntilCancelled));
    QCoro::waitFor(m_recorder.finishOperationLogRun(m_runId, OperationLogOutcome::completed, 10, 9, 1, 0, {}));
    EXPECT_EQ(m_tracker.trackedRunId(), std::nullopt) << "the sampling ended and cleared the tracker";
    EXPECT_FALSE(QCoro::waitFor(m_tracker.recordCullingSample(m_runId, sample("analysis-1", 5000))));
    EXPECT_TRUE(m_changes.empty());
    EXPECT_TRUE(m_tracker.startCullingProgressTracking(m_runId, "analysis-2", sampleUntilCancelled))
        << "a new run may be tracked afterwards";
    // The run is already finished, so the second sampling is ended directly; otherwise its loop
    // would go on polling.
    QCoro::waitFor(m_tracker.endSampling(m_runId));
}

// Needs no fixture, as the key is built from the two texts alone. The order counts: the
// incarnation comes first, then a colon and the file identity.
TEST(CullingBaselines, BindingKeyJoinsIncarnationAndFileIdentity)
{
    EXPECT_EQ((CullingBaseline{"A1", "F9"}.bindingKey()), "A1:F9");
}
