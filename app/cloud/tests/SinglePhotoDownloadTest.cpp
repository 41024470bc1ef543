/*
 * Checks single-photo download records, the shared tracker that lists them, their labels and time
 * estimates, and the coroutine that fetches one photo. The fixture gives each test a core
 * application, which the blocking coroutine waits need for an event loop, and a temporary
 * directory. The tracker is shared, so the test that uses it finishes the records it begins.
 */
#include "app/cloud/SinglePhotoDownload.h"

#include <fcntl.h>
#include <fstream>
#include <limits>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLocale>

#include "app/cloud/testing/CloudPlaceholderFiles.h"
#include "platform/testing/TempDir.h"

namespace ovelmere {
namespace {

class SinglePhotoDownloadTest : public ::testing::Test {
protected:
    // Expected texts are English, so the default locale is pinned rather than taken from the
    // machine.
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    // QCoreApplication keeps a reference to argc, so this member is declared before m_app and
    // outlives it.
    int m_argc = 0;
    QCoreApplication m_app{m_argc, nullptr};
    testing::TempDir m_dir;
};

TEST_F(SinglePhotoDownloadTest, TheTrackerListsRecordsByIdentityAndFindsTheFirstOfAPath)
{
    SinglePhotoDownloadTracker& tracker = SinglePhotoDownloadTracker::shared();
    int changes = 0;
    QObject::connect(&tracker, &SinglePhotoDownloadTracker::downloadsChanged, [&] { ++changes; });
    const auto first = tracker.begin("/p/IMG_1.jpg", 5'000'000, false);
    const auto second = tracker.begin("/p/IMG_1.jpg", std::nullopt, false);
    EXPECT_EQ(first->fileName(), "IMG_1.jpg");
    EXPECT_NE(first->id(), second->id());
    EXPECT_EQ(tracker.download("/p/IMG_1.jpg"), first);
    tracker.finish(first);
    EXPECT_EQ(tracker.download("/p/IMG_1.jpg"), second);
    tracker.finish(first);  // not listed any more: nothing changes
    tracker.finish(second);
    EXPECT_TRUE(tracker.downloads().empty());
    // Two begins and two effective finishes make four; the repeated finish of `first` adds none.
    EXPECT_EQ(changes, 4);
    const auto listed = tracker.begin("/p/IMG_3.jpg", std::nullopt, false);
    // The begin above was counted too, so the count restarts to measure the stop request alone.
    changes = 0;
    listed->requestCancel();
    EXPECT_EQ(changes, 1) << "a listed record's stop request reaches the views";
    tracker.finish(listed);
}

TEST_F(SinglePhotoDownloadTest, ProgressOnlyRisesAndACancelStaysRequested)
{
    SinglePhotoDownload download("/p/a.heic", std::nullopt, true);
    int changes = 0;
    QObject::connect(&download, &SinglePhotoDownload::changed, [&] { ++changes; });
    download.recordProgress(0.4);
    download.recordProgress(0.3);
    // NaN compares false with every number, so a plain "is it lower" test would not keep it out.
    download.recordProgress(std::numeric_limits<double>::quiet_NaN());
    download.recordProgress(7);
    EXPECT_DOUBLE_EQ(download.fraction(), 1.0);
    EXPECT_TRUE(download.lastProgressAt());
    download.requestCancel();
    download.requestCancel();
    EXPECT_TRUE(download.isCancelRequested());
    EXPECT_TRUE(download.cancelFlag()->cancelled());
    // 0.4 counts once, 0.3 and NaN are dropped, 7 is cut to 1.0 and counts, and only the first of
    // the two cancels counts: three.
    EXPECT_EQ(changes, 3);
}

TEST_F(SinglePhotoDownloadTest, LabelsAndEstimates)
{
    const SinglePhotoDownload sized("/p/IMG_1.jpg", 5'000'000, false);
    // A size of 0 reads as unknown, so its labels leave the size out.
    const SinglePhotoDownload unsized("/p/IMG_2.jpg", 0, false);
    EXPECT_EQ(singlePhotoDownloadStripLabel(sized, 0), QStringLiteral("Downloading IMG_1.jpg (5 MB)\u2026"));
    EXPECT_EQ(singlePhotoDownloadStripLabel(unsized, 2), QStringLiteral("Downloading IMG_2.jpg + 2 more\u2026"));
    EXPECT_EQ(singlePhotoDownloadPillLabel(sized), QStringLiteral("Downloading 5 MB\u2026"));
    EXPECT_EQ(singlePhotoDownloadPillLabel(unsized), QStringLiteral("Downloading\u2026"));
    EXPECT_DOUBLE_EQ(singlePhotoDownloadEstimateSeconds(std::nullopt), 10);
    EXPECT_DOUBLE_EQ(singlePhotoDownloadEstimateSeconds(1), 2);
    EXPECT_DOUBLE_EQ(singlePhotoDownloadEstimateSeconds(20'000'000), 5);
    // The shift needs a 64-bit operand; 2^40 bytes then meets the 600 second ceiling.
    EXPECT_DOUBLE_EQ(singlePhotoDownloadEstimateSeconds(int64_t{1} << 40), 600);
    EXPECT_EQ(singlePhotoLoadingLabel(20'000'000), QStringLiteral("Loading 20 MB original\u2026"));
    EXPECT_EQ(singlePhotoLoadingLabel(0), QStringLiteral("Loading original\u2026"));
    EXPECT_DOUBLE_EQ(singlePhotoLoadingEstimateSeconds(std::nullopt), 2);
    EXPECT_DOUBLE_EQ(singlePhotoLoadingEstimateSeconds(20'000'000), 1);
    EXPECT_DOUBLE_EQ(singlePhotoLoadingEstimateSeconds(4'000'000'000), 60);
    // 400 MB in 10 seconds is 40 MB a second. At that rate 20 MB would take 0.5 and 4 GB 100, so
    // the 1 and 60 expected above are the floor and the ceiling.
    EXPECT_DOUBLE_EQ(singlePhotoLoadingEstimateSeconds(400'000'000), 10);
}

TEST_F(SinglePhotoDownloadTest, DownloadsAnswerForLibraryLocalAndStoppedFiles)
{
    auto apple = std::make_shared<SinglePhotoDownload>("/L/Photos.photoslibrary/originals/A/a.heic", 10, true);
    const CloudMaterializeOutcome refused = QCoro::waitFor(downloadSinglePhoto(apple));
    EXPECT_EQ(refused.kind, CloudMaterializeOutcome::Kind::failed);
    EXPECT_EQ(refused.error, std::string(kApplePhotosDownloadsUnavailable)) << "never a pretended success";

    const auto local = m_dir.path() / "local.jpg";
    // The temporary stream closes at the end of this statement, so the five bytes are written
    // before the download looks at the file.
    std::ofstream(local) << "bytes";
    const CloudMaterializeOutcome here =
        QCoro::waitFor(downloadSinglePhoto(std::make_shared<SinglePhotoDownload>(local.string(), 5, false)));
    EXPECT_EQ(here.kind, CloudMaterializeOutcome::Kind::notPlaceholder);

    // Its bytes are elsewhere and nothing brings them: a stop ends the wait.
    const auto cloud = m_dir.path() / "cloud.jpg";
    const int fd = ::open(cloud.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    // Extends the file to the recorded size without writing any data.
    ASSERT_EQ(::ftruncate(fd, 5'000'000), 0);
    ::close(fd);
    ASSERT_TRUE(ovelmere::testing::markCloudPlaceholder(cloud));
    auto stopped = std::make_shared<SinglePhotoDownload>(cloud.string(), 5'000'000, false);
    // Requested before the download starts, so the coroutine must notice a flag that is already
    // set.
    stopped->requestCancel();
    EXPECT_EQ(QCoro::waitFor(downloadSinglePhoto(stopped)).kind, CloudMaterializeOutcome::Kind::cancelled);
}

}  // namespace
}  // namespace ovelmere
