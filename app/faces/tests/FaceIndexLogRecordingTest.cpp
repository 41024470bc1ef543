/*
 * Records one face index report through a real recorder and catalogue, then reads the run and its
 * entries back through the core. The notifier is shared by the tracker and the recorder, so a
 * change signal shows that listeners hear of the write. The catalogue must be open before anything
 * is recorded.
 */
#include "app/faces/FaceIndexLogRecording.h"

#include <limits>

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "app/faces/tests/FaceTestSupport.h"
#include "app/operationlog/records/CullingProgressTracker.h"
#include "app/operationlog/records/NewJobAdmission.h"
#include "app/operationlog/records/OperationLogNotifier.h"
#include "app/operationlog/records/OperationLogRecorder.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "platform/testing/TempDir.h"

namespace ovelmere::faces {
namespace {

TEST(FaceIndexLogRecording, AReportBecomesOneFinishedFaceIndexRunWithItsEntriesInOrder)
{
    testing::ensureApplication();
    ovelmere::testing::IsolatedUserFolders folders;
    ASSERT_TRUE(QCoro::waitFor(coreapi::initializeCatalogue((folders.root() / "catalogue.db").string())));
    OperationLogNotifier notifier;
    NewJobAdmission admission;
    CullingProgressTracker culling{notifier, {}};
    OperationLogRecorder recorder{notifier, admission, culling};
    int changes = 0;
    // Connected before the report is recorded, so no signal is missed.
    QObject::connect(&notifier, &OperationLogNotifier::operationLogDidChange, [&] { ++changes; });

    // The failed count is the largest unsigned 64-bit value, chosen to pass the signed range; the
    // skipped count is left out and must read back as 0.
    FaceIndexLogReport report{.outcome = FaceIndexLogReport::Outcome::failed,
                              .summary = "Face recognition index build could not finish",
                              .total = 5,
                              .succeeded = 2,
                              .failed = std::numeric_limits<uint64_t>::max()};
    report.entries = {{FaceIndexLogReport::Severity::error, "face_index_store_failed", "Vector store status: x. y"},
                      {FaceIndexLogReport::Severity::warning, "face_index_rows_dropped", "Two rows were left out."}};
    QCoro::waitFor(recordFaceIndexLogReport(recorder, report));

    std::optional<coreapi::OperationLogRun> run;
    // Picks the run by kind instead of by position, so other listed runs would not disturb the
    // test.
    for (const coreapi::OperationLogRun& listed : QCoro::waitFor(coreapi::listOperationLogs(10)))
        if (listed.kind == "face_index")
            run = listed;
    ASSERT_TRUE(run);
    EXPECT_EQ(run->outcome, "failed");
    EXPECT_TRUE(run->finishedAt);
    EXPECT_EQ(run->summary, "Face recognition index build could not finish");
    EXPECT_EQ(run->totalCount, 5u);
    EXPECT_EQ(run->succeededCount, 2u);
    EXPECT_EQ(run->skippedCount, 0u);
    // The value 2^64 - 1 goes in and 2^63 - 1 comes out.
    EXPECT_EQ(run->failedCount, uint64_t(std::numeric_limits<int64_t>::max())) << "a count past the signed range is clamped";
    const auto entries = QCoro::waitFor(coreapi::operationLogEntries(run->id, std::nullopt, 10, 0));
    // The entries are read by position below, so their number is settled first.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].severity, "error");
    EXPECT_EQ(entries[0].reasonCode, "face_index_store_failed");
    EXPECT_EQ(entries[0].message, "Vector store status: x. y");
    EXPECT_EQ(entries[1].severity, "warning");
    EXPECT_EQ(entries[1].reasonCode, "face_index_rows_dropped");
    EXPECT_GE(changes, 1) << "the operation log's views are told";
}

}  // namespace
}  // namespace ovelmere::faces
