#include "app/thumbnails/builder/ThumbnailBuildRunRecord.h"

#include <gtest/gtest.h>

#include "app/infrastructure/queues/AdmissionDeadline.h"
#include "app/operationlog/records/CullingProgressTracker.h"
#include "app/operationlog/records/NewJobAdmission.h"
#include "app/operationlog/records/OperationLogNotifier.h"
#include "app/operationlog/records/OperationLogRecorder.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "app/scan/testing/CoreApplication.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere;

namespace {

struct Fixture {
    ovelmere::testing::IsolatedUserFolders folders;
    OperationLogNotifier notifier;
    NewJobAdmission admission;
    CullingProgressTracker culling{notifier, {}};
    OperationLogRecorder recorder{notifier, admission, culling};

    Fixture()
    {
        ovelmere::testing::ensureCoreApplication();
        EXPECT_TRUE(QCoro::waitFor(coreapi::initializeCatalogue((folders.root() / "catalogue.db").string())));
    }
    std::vector<coreapi::OperationLogRun> runs() { return QCoro::waitFor(coreapi::listOperationLogs(500)); }
};

ThumbnailFilesWithoutThumbnail oneFileSetAside()
{
    ThumbnailFilesWithoutThumbnail files;
    files.record("/photos/broken.jpg", ThumbnailFileFailure::notAPicture);
    return files;
}

}  // namespace

TEST(ThumbnailBuildRunRecord, TheOutcomeFollowsTheStopTheSummaryLineSaw)
{
    struct Case {
        const char* name;
        int64_t writeFailures;
        const char* outcome;
    };
    // The build is stopped only while its record is being written: the record keeps the
    // outcome its summary line was written with.
    const Case cases[] = {
        {"stopped while writing", 0, "completed"},
        {"stopped while writing, with a write storm", 10, "failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture fixture;
        auto stop = std::make_shared<AdmissionCancellationToken>();
        QObject::connect(&fixture.notifier, &OperationLogNotifier::operationLogDidChange, [stop] { stop->cancel(); });
        QCoro::waitFor(recordThumbnailBuildRun(fixture.recorder, oneFileSetAside(),
                                               {.completed = 2, .built = 1, .writeFailures = c.writeFailures}, stop));
        ASSERT_TRUE(stop->isCancelled()) << "the events were appended";
        const auto runs = fixture.runs();
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_EQ(runs[0].outcome, c.outcome);
        ASSERT_TRUE(runs[0].summary.has_value());
        EXPECT_EQ(runs[0].summary->find("stopped before finishing") != std::string::npos, c.writeFailures >= 10);
    }

    // Stopped before the record began: the line is written, no run is begun.
    Fixture fixture;
    auto stop = std::make_shared<AdmissionCancellationToken>();
    stop->cancel();
    QCoro::waitFor(recordThumbnailBuildRun(fixture.recorder, oneFileSetAside(), {.completed = 2, .built = 1}, stop));
    EXPECT_TRUE(fixture.runs().empty());
}

// The application quits while the record is being written: once the recorder has gone, the
// run is neither finished nor told anything more.
TEST(ThumbnailBuildRunRecord, ARecorderThatGoesMidRecordIsCalledNoMore)
{
    Fixture fixture;
    auto recorder = std::make_unique<OperationLogRecorder>(fixture.notifier, fixture.admission, fixture.culling);
    int notices = 0;
    // The events are appended, then the recorder goes while the record waits on that append.
    QObject::connect(&fixture.notifier, &OperationLogNotifier::operationLogDidChange, [&] {
        ++notices;
        recorder.reset();
    });
    QCoro::waitFor(recordThumbnailBuildRun(*recorder, oneFileSetAside(), {.completed = 2, .built = 1}, {}));
    for (int turn = 0; turn < 20; ++turn)
        QCoreApplication::processEvents();
    EXPECT_EQ(notices, 1) << "the run was finished through the gone recorder";
    const auto runs = fixture.runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_FALSE(runs[0].outcome.has_value());
}
