#include "app/scan/service/ScanService.h"

#include <QCoreApplication>
#include <QThreadPool>
#include <QTimer>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "app/scan/service/ScanCompletionInfo.h"
#include "app/scan/service/ScanThroughput.h"
#include "app/scan/testing/CoreApplication.h"
#include "app/scan/testing/FileImportFixtures.h"
#include "platform/imageio/testing/PropertyFixtureFiles.h"
#include "platform/testing/TempDir.h"

namespace ovelmere {
namespace {

using namespace std::chrono_literals;

struct Service {
    MetadataReaderSettings settings;
    WorkerAdmission admission{settings};
    ReaderPool pool{settings, admission};
    LaunchFailureStreak streak{settings};
    OpenFileSampler sampler;
    ImageMetadataReader reader{"/nonexistent/worker", settings, admission, pool, streak, sampler};
    ovelmere::testing::TempDir dir;
    platform::Preferences preferences{dir / "preferences.json"};
    QThreadPool lane;
    ScanService service{reader, preferences, lane, lane};
};

class ScanServiceState : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ovelmere::testing::ensureCoreApplication(); }
};

TEST_F(ScanServiceState, PublishesEvery25FilesOrFifthOfASecond)
{
    Service s;
    int published = 0;
    QObject::connect(&s.service, &ScanService::processedFilesChanged, [&] { ++published; });
    const auto start = ScanService::Clock::now();
    s.service.beginPass(100, start);
    s.service.noteFileCompleted(start);
    EXPECT_EQ(s.service.processedFiles(), 0) << "the start counts as the last publication";
    for (int i = 0; i < 29; ++i)
        s.service.noteFileCompleted(start + 50ms);
    EXPECT_EQ(s.service.processedFiles(), 25) << "the 25th file, within 0.1 s";
    s.service.noteFileCompleted(start + 300ms);
    EXPECT_EQ(s.service.processedFiles(), 31) << "the first file 0.2 s after the last publication";
    EXPECT_EQ(published, 2);
    s.service.setProcessedFiles(31);
    EXPECT_EQ(published, 2) << "the same value notifies nobody";
}

TEST_F(ScanServiceState, EstimatesFromTheSavedRateThenTheOwnRate)
{
    Service s;
    const auto start = ScanService::Clock::now();
    s.service.beginPass(100, start);
    EXPECT_EQ(s.service.estimateSecondsRemaining(start + 1s), std::nullopt) << "nothing saved";
    s.preferences.setDouble(kScanThroughputPreference, 10);
    EXPECT_EQ(s.service.estimateSecondsRemaining(start + 1s), 10.0);
    for (int i = 0; i < 50; ++i)
        s.service.noteFileCompleted(start + 1s);
    EXPECT_EQ(s.service.estimateSecondsRemaining(start + 20s), 50.0 / (50.0 / 20.0));
    s.preferences.setDouble(kScanThroughputPreference, 0);
    EXPECT_EQ(s.service.estimateSecondsRemaining(start + 5s), std::nullopt);
    for (int i = 0; i < 50; ++i)
        s.service.noteFileCompleted(start + 20s);
    EXPECT_EQ(s.service.estimateSecondsRemaining(start + 30s), std::nullopt) << "nothing remains";
}

TEST_F(ScanServiceState, PauseOnlyWhileScanningAndAPausedBatchReadsNothing)
{
    Service s;
    s.service.requestPause();
    EXPECT_FALSE(s.service.isPauseRequested());
    s.service.setIsScanning(true);
    s.service.requestPause();
    EXPECT_TRUE(s.service.isPauseRequested());
    const RawBatchResult paused = QCoro::waitFor(s.service.extractRawBatch({"/x/a.jpg", "/x/b.jpg"}, 8, false, true, true));
    EXPECT_TRUE(paused.entries.empty() && paused.unreadable.empty() && paused.failures.empty());

    // Without honouring the pause, a missing worker stops the batch after the reads in flight.
    std::vector<std::string> files;
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) {
        ovelmere::testing::writeFixtureBytes(s.dir / name, {1, 2, 3});
        files.push_back((s.dir / name).string());
    }
    const RawBatchResult stopped = QCoro::waitFor(s.service.extractRawBatch(files, 0, false, false, false));
    ASSERT_EQ(stopped.failures.size(), 1u) << "width 0 reads one at a time, and the first stop ends the batch";
    EXPECT_TRUE(stopped.failures[0].failure.stopsImport);
    EXPECT_TRUE(stopped.entries.empty() && stopped.unreadable.empty());
}

TEST_F(ScanServiceState, SplitLetsTheEventLoopInEvery250OutcomesWhileMoreRemain)
{
    const auto outcomes = [](size_t count) {
        std::vector<ScanRawTaskOutcome> made;
        for (size_t index = 0; index < count; ++index) {
            ScanRawTaskOutcome task{.path = "/x/" + std::to_string(index)};
            if (index % 100 == 7)
                task.outcome = ScanRawOutcome::skipped(ImportSkipReason::unreadable);
            else
                task.outcome = {.kind = ScanRawOutcome::Kind::still, .facts = {.filePath = task.path}};
            made.push_back(std::move(task));
        }
        return made;
    };

    // A batch of 250 is sorted in one go: nothing remains after its 250th outcome.
    auto whole = splitRawOutcomes(outcomes(250));
    EXPECT_TRUE(whole.isReady());
    EXPECT_EQ(QCoro::waitFor(std::move(whole)).entries.size(), 247u);

    bool eventRan = false;
    QTimer::singleShot(0, [&] { eventRan = true; });
    auto split = splitRawOutcomes(outcomes(501));
    EXPECT_FALSE(split.isReady()) << "the split paused after its 250th outcome";
    EXPECT_FALSE(eventRan);
    const RawBatchResult result = QCoro::waitFor(std::move(split));
    EXPECT_TRUE(eventRan);
    ASSERT_EQ(result.entries.size(), 496u);
    EXPECT_EQ(result.entries.front().filePath, "/x/0");
    EXPECT_EQ(result.entries.back().filePath, "/x/500");
    EXPECT_EQ(result.unreadable, (std::vector<std::string>{"/x/7", "/x/107", "/x/207", "/x/307", "/x/407"}));
}


// The end of a pass leaves the service idle, says the pass's own error or, without one, what
// the storage issues mean, and announces the new rows; only a saved job's pass names its job.
TEST_F(ScanServiceState, FinishingAPassSaysTheStorageOutcomeAndPostsItsRows)
{
    struct Case {
        const char* name;
        std::optional<std::string> error;
        FileImportStorageIssues storage;
        std::optional<std::string> lastError;
    };
    const std::string unchecked = "Import stopped before it could check every selected item in the library.";
    const std::string unconfirmed = "The library could not confirm that every selected photo was stored.";
    const Case cases[] = {
        {"the pass's own error wins", "Stopped.", {.unconfirmed = {"/a"}}, "Stopped."},
        {"only unattempted", std::nullopt, {.unattempted = {"/a", "/b"}}, unchecked},
        {"any unconfirmed", std::nullopt, {.unconfirmed = {"/a"}, .unattempted = {"/b"}, .unsent = {"/c"}}, unconfirmed},
        {"only unsent", std::nullopt, {.unsent = {"/c"}}, unchecked},
        {"nothing in doubt clears an earlier error", std::nullopt, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Service s;
        std::vector<QVariantMap> posted;
        QObject::connect(&s.service, &ScanService::scanCompletionPosted,
                         [&posted](const QVariantMap& info) { posted.push_back(info); });
        s.service.setLastError("from before");
        s.service.setIsScanning(true);
        s.service.requestPause();
        s.service.setEstimatedSecondsRemaining(12.0);
        s.service.finishPass(7, 40, c.error, c.storage, 3, std::nullopt, {11, 12, 13});
        EXPECT_EQ(s.service.lastError(), c.lastError);
        EXPECT_FALSE(s.service.isScanning());
        EXPECT_FALSE(s.service.isPauseRequested());
        EXPECT_EQ(s.service.estimatedSecondsRemaining(), std::nullopt);
        EXPECT_EQ(s.service.processedFiles(), 7);
        EXPECT_EQ(s.service.lastCompletedCount(), 40u);
        ASSERT_EQ(posted.size(), 1u);
        EXPECT_EQ(QStringList(posted[0].keys()),
                  (QStringList{kScanCompletionInsertedImageIDs, kScanCompletionRowsWritten}))
            << "without an attempt only the rows and ids";
        EXPECT_EQ(posted[0].value(kScanCompletionInsertedImageIDs).value<QList<qint64>>(), (QList<qint64>{11, 12, 13}));
    }
}
// A scan's video warnings name only the videos the catalogue did not hold before; when the
// catalogue cannot say, every pending video is named rather than none.
TEST_F(ScanServiceState, VideoWarningsNameOnlyNewVideosOrAllWhenTheCatalogueCannotSay)
{
    Service s;
    EXPECT_TRUE(QCoro::waitFor(s.service.newVideoSubstitutionWarnings({})).empty());
    const VideoMetadataSubstitutions rotation{VideoMetadataSubstitutions::rotation};
    const std::vector<PendingVideoWarning> pending{{"/v/old.mov", rotation}, {"/v/new.mov", rotation}};
    const auto named = [&] {
        std::vector<std::string> paths;
        for (const OperationLogEvent& event : QCoro::waitFor(s.service.newVideoSubstitutionWarnings(pending)))
            paths.push_back(event.filePath.value_or(""));
        return paths;
    };
    EXPECT_EQ(named(), (std::vector<std::string>{"/v/old.mov", "/v/new.mov"})) << "no catalogue open";

    ASSERT_TRUE(QCoro::waitFor(coreapi::initializeCatalogue((s.dir / "catalogue.db").string())));
    std::vector<coreapi::ImageMetadata> old = ovelmere::testing::photoRecords({"/v/old.mov"});
    old[0].fileExtension = "mov";
    old[0].isVideo = true;
    ASSERT_EQ(QCoro::waitFor(coreapi::ingestMetadataWithResult(std::move(old))).insertedCount, 1u);
    EXPECT_EQ(named(), std::vector<std::string>{"/v/new.mov"});
}

}  // namespace
}  // namespace ovelmere
