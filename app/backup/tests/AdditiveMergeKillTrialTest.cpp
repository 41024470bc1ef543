#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <utility>
#include <thread>

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>
#include <QProcess>
#include <QProcessEnvironment>

#include "app/backup/tests/BackupFixtures.h"
#include "app/infrastructure/testing/ModalAlerts.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "platform/testing/TempDir.h"

namespace ovelmere {
namespace {

constexpr size_t kLivePhotos = 300;
constexpr size_t kBackupPhotos = 40000;

std::vector<coreapi::ImageMetadata> photos(const std::string& folder, size_t count)
{
    std::vector<coreapi::ImageMetadata> records;
    records.reserve(count);
    for (size_t index = 0; index < count; ++index) {
        coreapi::ImageMetadata record;
        record.fileName = "IMG_" + std::to_string(index) + ".jpg";
        record.filePath = folder + "/" + std::to_string(index / 500) + "/" + record.fileName;
        record.fileExtension = "jpg";
        record.fileSize = 1000 + int64_t(index);
        record.createdTimestamp = 1700000000;
        record.modifiedTimestamp = 1700000000 + int64_t(index);
        record.captureDatetime = "2024:05:01 10:00:00";
        records.push_back(record);
    }
    return records;
}

// Makes a catalogue of `count` photos under `folder` through the core and closes it.
void makeCatalogue(const std::filesystem::path& file, const std::string& folder, size_t count)
{
    ASSERT_TRUE(QCoro::waitFor(coreapi::initializeCatalogue(file.string())));
    const coreapi::IngestBulkResult result = QCoro::waitFor(coreapi::ingestMetadataBulk(photos(folder, count)));
    ASSERT_EQ(result.insertedCount, count);
    ASSERT_TRUE(QCoro::waitFor(coreapi::closeCatalogue()));
}

uint64_t photoCount(const std::filesystem::path& file)
{
    EXPECT_TRUE(QCoro::waitFor(coreapi::initializeCatalogue(file.string()))) << "the live catalogue does not open";
    const uint64_t count =
        QCoro::waitFor(coreapi::countQueryImages({}, {}, false, false, coreapi::MediaType::both));
    QCoro::waitFor(coreapi::closeCatalogue());
    return count;
}

// The merge of an additive restore, killed at several moments in a child process: the live
// catalogue always opens afterwards, holding either none of the backup's photos or all of them.
TEST(AdditiveMergeKillTrial, TheLiveCatalogueOpensBeforeOrAfterTheWholeMerge)
{
    testing::ensureApplication();
    testing::TempDir root;
    const std::filesystem::path backup = root / "backup/catalogue.db";
    std::filesystem::create_directories(backup.parent_path());
    std::filesystem::create_directories(root / "backup/vector-store");
    makeCatalogue(backup, "/Volumes/Archive/Photos", kBackupPhotos);

    // Runs the merge in a child; kills it `killAfter` into the merge, or lets it finish. Answers
    // how long the child ran after it began merging and the photos the live catalogue then holds.
    int round = 0;
    const auto trial = [&](std::optional<std::chrono::milliseconds> killAfter) {
        const std::filesystem::path live = root / ("live-" + std::to_string(round++) + "/catalogue.db");
        std::filesystem::create_directories(live.parent_path());
        makeCatalogue(live, "/home/photographer/Pictures", kLivePhotos);
        const std::filesystem::path started = live.parent_path() / "merging";
        // Each merge migrates a working copy of its own, as an additive restore unpacks one.
        const std::filesystem::path working = live.parent_path() / "backup/catalogue.db";
        std::filesystem::create_directories(working.parent_path() / "vector-store");
        std::filesystem::copy_file(backup, working);
        // The child's temporary folder is the trial's own.
        const std::filesystem::path temporary = live.parent_path() / "tmp";
        std::filesystem::create_directories(temporary);
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("OVELMERE_MERGE_TRIAL_LIVE", QString::fromStdString(live.string()));
        environment.insert("OVELMERE_MERGE_TRIAL_BACKUP", QString::fromStdString(working.string()));
        environment.insert("TMPDIR", QString::fromStdString(temporary.string()));
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start("/proc/self/exe", {"--gtest_filter=AdditiveMergeKillTrialChild.*"});
        EXPECT_TRUE(child.waitForStarted());
        for (int turn = 0; turn < 12000 && !std::filesystem::exists(started) && child.state() == QProcess::Running; ++turn)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_TRUE(std::filesystem::exists(started)) << "the child never began merging";
        const auto began = std::chrono::steady_clock::now();
        if (killAfter) {
            std::this_thread::sleep_for(*killAfter);
            child.kill();  // SIGKILL
        }
        child.waitForFinished(300000);
        const auto ran = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
        return std::pair(ran, photoCount(live));
    };

    const auto [whole, merged] = trial(std::nullopt);
    ASSERT_EQ(merged, kLivePhotos + kBackupPhotos) << "the merge itself did not complete";
    // Kills spread over the merge's length (it varies with the machine's load); none may leave
    // part of the backup behind.
    for (const double fraction : {0.05, 0.3, 0.6, 0.85, 0.95}) {
        const auto killAfter = std::chrono::milliseconds(int64_t(double(whole.count()) * fraction));
        const uint64_t count = trial(killAfter).second;
        EXPECT_TRUE(count == kLivePhotos || count == kLivePhotos + kBackupPhotos)
            << "killed " << killAfter.count() << " ms into a merge of " << whole.count() << " ms, the catalogue holds "
            << count << " photos";
    }
}

// The other side of the trial above, run only as its child process.
TEST(AdditiveMergeKillTrialChild, MergesTheBackupIntoTheLiveCatalogue)
{
    const char* live = std::getenv("OVELMERE_MERGE_TRIAL_LIVE");
    if (!live)
        GTEST_SKIP() << "runs only as a kill trial's child";
    testing::ensureApplication();
    const std::filesystem::path backup = std::getenv("OVELMERE_MERGE_TRIAL_BACKUP");
    ASSERT_TRUE(QCoro::waitFor(coreapi::initializeCatalogue(live)));
    std::ofstream(std::filesystem::path(live).parent_path() / "merging") << "1";
    const coreapi::MergeSummary summary = QCoro::waitFor(coreapi::mergeCatalogueFromBackup(
        backup.string(), (backup.parent_path() / "vector-store").string(), coreapi::MergeCollisionPolicy::currentWins));
    EXPECT_TRUE(summary.succeeded) << summary.message;
    QCoro::waitFor(coreapi::closeCatalogue());
}

}  // namespace
}  // namespace ovelmere
