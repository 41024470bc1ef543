/*
 * Kills or starves a real backup or restore process and checks what it leaves on disk. KillTrial
 * prepares a large data set and starts this same test program again with a filter that selects
 * KillTrialChild, passing the root folder, the task and a file size limit through environment
 * variables. The child works on the parent's folders and the parent inspects them once it has
 * ended. Run without those variables, the child's test skips itself.
 */
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include <gtest/gtest.h>
#include <QProcess>

#include "app/backup/BackupArchiveReader.h"
#include "app/backup/BackupArchiveWriter.h"
#include "app/backup/BackupInventory.h"
#include "app/backup/BackupLeftovers.h"
#include "app/backup/RestoreStaging.h"
#include "app/backup/RestoreSwapLaunchCheck.h"
#include "app/backup/tests/BackupFixtures.h"
#include "platform/testing/TempDir.h"

namespace ovelmere {
namespace {

using testing::readText;
using testing::writeText;

// A data set large enough that writing it takes a while, in a temporary folder.
class KillTrial : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_locations = testing::locationsBelow(m_root.path());
        // One block of 1 MiB, filled with varying bytes rather than a single repeated value.
        std::string block(1 << 20, '\0');
        for (size_t i = 0; i < block.size(); ++i)
            block[i] = static_cast<char>((i * 2654435761u) >> 13);
        std::string big;
        // 64 blocks make 64 MiB, and two such files make 128 MiB. The part-file can thus pass the
        // 8 MiB the kill waits for while much is still to be written.
        for (int i = 0; i < 64; ++i)
            big += block;
        writeText(m_locations.appData / "catalogue.db", big);
        writeText(m_locations.appData / "vector-store/vectors.duckdb", big);
        writeText(m_locations.preferencesFile, "{}");
        std::filesystem::create_directories(m_root / "backups");
        std::filesystem::create_directories(m_root / "tmp");
        m_inventory = enumerateBackupFiles(BackupMode::catalogueOnly, m_locations);
        // The child builds this same name on its own, so the two must be changed together;
        // otherwise the parent watches a file that never appears.
        m_archive = m_root / "backups/Ovelmere-Backup-2026-01-31-090500-Catalog-Only.zip";
    }

    // Runs the writer in a child process: this program, running only the child's test case.
    void startChild(QProcess& child, const char* task, const std::string& fileSizeLimit = "")
    {
        // Starts from the inherited environment because setEnvironment replaces all of it, and the
        // child still needs such things as its library paths.
        QStringList environment = QProcess::systemEnvironment();
        environment << QString("OVELMERE_KILL_TRIAL_ROOT=%1").arg(QString::fromStdString(m_root.path().string()))
                    << QString("OVELMERE_KILL_TRIAL_TASK=%1").arg(task)
                    << QString("OVELMERE_KILL_TRIAL_FILE_LIMIT=%1").arg(QString::fromStdString(fileSizeLimit));
        child.setEnvironment(environment);
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        // On Linux this link names the running program, so parent and child are always the same
        // build, wherever the test binary lies.
        child.start("/proc/self/exe", {"--gtest_filter=KillTrialChild.*"});
        // A failed ASSERT returns from this helper only; the calling test goes on with a child
        // that never started.
        ASSERT_TRUE(child.waitForStarted());
    }

    testing::TempDir m_root;
    BackupLocations m_locations;
    BackupEnumeration m_inventory;
    std::filesystem::path m_archive;
};

TEST_F(KillTrial, ABackupKilledMidWayLeavesNoFinalNameAndTheNextRunSweepsItsLeftovers)
{
    const std::string before = readText(m_locations.appData / "catalogue.db");
    QProcess child;
    startChild(child, "backup");
    const std::filesystem::path partial = m_archive.string() + ".partial";
    // Polls for at most about 15 seconds (3,000 times 5 ms). The error code form is needed because
    // the part-file does not exist at first, and more than 8 MiB shows that writing is well under
    // way.
    for (int i = 0; i < 3000; ++i) {
        std::error_code error;
        const auto size = std::filesystem::file_size(partial, error);
        if (!error && size > (8u << 20))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(child.state(), QProcess::Running) << "the writer finished before it could be killed";
    // The signal cannot be caught, so no cleanup in the child runs and whatever it had on disk
    // stays there.
    child.kill();  // SIGKILL
    child.waitForFinished();
    // QProcess reports a death by signal as a crash, which tells the kill apart from a child that
    // ended by itself.
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);

    EXPECT_FALSE(std::filesystem::exists(m_archive));
    EXPECT_EQ(readText(m_locations.appData / "catalogue.db"), before);
    EXPECT_TRUE(listBackups(m_root / "backups").empty()) << "a part-file was listed as a backup";

    // The next run: its temporaries are swept at once, the part-file once it is an hour old.
    EXPECT_GE(sweepBackupTemporaries(m_root / "tmp"), 1);
    EXPECT_TRUE(std::filesystem::is_empty(m_root / "tmp"));
    // The sweep is told a time two hours ahead, which makes the part-file old enough without
    // touching its date.
    const auto later = std::chrono::system_clock::now() + std::chrono::hours(2);
    EXPECT_EQ(sweepLeftoverPartFiles(m_root / "backups", later, "", 200).removed, 1);
    EXPECT_TRUE(std::filesystem::is_empty(m_root / "backups"));
}

TEST_F(KillTrial, ABackupOnAFullDiskFailsWithItsMessageAndLeavesNothing)
{
    QProcess child;
    // 16 MiB per file is far below the 64 MiB of the catalogue alone, so the writer must run into
    // the limit.
    startChild(child, "backup", std::to_string(16 << 20));
    ASSERT_TRUE(child.waitForFinished(120000));
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    // The child writes this file only after a failure, and its few bytes stay below the limit that
    // stopped the archive.
    EXPECT_TRUE(readText(m_root / "outcome.txt").starts_with("Could not write the backup zip: ")) << readText(m_root / "outcome.txt");
    EXPECT_TRUE(std::filesystem::is_empty(m_root / "backups"));
    EXPECT_TRUE(std::filesystem::is_empty(m_root / "tmp"));
}

TEST_F(KillTrial, ARestoreKilledWhileUnpackingLeavesTheLiveDataAndNoPendingSwap)
{
    // The parent writes a complete archive first, without a limit, so the child has only the
    // unpacking to do.
    BackupCancellationFlag flag;
    ASSERT_FALSE(writeBackupArchive(m_inventory.files, BackupManifest{.createdAt = "2026-01-31T09:05:00Z"}.encode(),
                                    std::nullopt, false, m_archive.string() + ".partial", m_archive, {}, flag, m_root / "tmp")
                     .errorMessage);
    const auto list = listBackups(m_root / "backups");
    ASSERT_EQ(list.size(), 1u);
    ASSERT_TRUE(list[0].manifest);
    QProcess child;
    startChild(child, "unpack");
    // Waits up to 2,000 steps of 1 ms for the first unpacked folder, to aim the kill at the time
    // in which files are being written.
    for (int i = 0; i < 2000 && !std::filesystem::exists(m_locations.stagingFolder() / "appdata"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    child.kill();
    child.waitForFinished();
    // A staging folder, whole or partial, is no pending swap by itself, so the next launch would
    // leave the live data as it is.
    EXPECT_EQ(checkRestoreSwap(m_locations).verdict.kind, RestoreSwapJournal::Verdict::Kind::noSwapPending);
    EXPECT_TRUE(std::filesystem::exists(m_locations.appData / "catalogue.db"));
    // A later restore starts from a fresh staging folder.
    const UnzipOutcome again =
        unpackBackupForRestore(list[0].url, list[0].archiveIdentity, *list[0].manifest, m_locations.stagingFolder(), {});
    ASSERT_FALSE(again.errorMessage) << *again.errorMessage;
    EXPECT_EQ(readText(m_locations.stagingFolder() / "appdata/catalogue.db"), readText(m_locations.appData / "catalogue.db"));
}

// The other side of the trials above, run only as their child process.
TEST(KillTrialChild, RunsTheTaskItsParentNamed)
{
    const char* root = std::getenv("OVELMERE_KILL_TRIAL_ROOT");
    if (!root)
        GTEST_SKIP() << "runs only as a kill trial's child";
    // The parent sets all three variables together, so once the root is present these two are read
    // without a null check.
    const std::string task = std::getenv("OVELMERE_KILL_TRIAL_TASK");
    const std::string limitText = std::getenv("OVELMERE_KILL_TRIAL_FILE_LIMIT");
    if (!limitText.empty()) {
        ::signal(SIGXFSZ, SIG_IGN);  // writes past the limit fail with EFBIG, as on a full disk
        // The limit applies to each file, not to the total. Without the ignored signal above,
        // passing it would end the process before the writer could report an error.
        const rlim_t bytes = std::stoull(limitText);
        const struct rlimit limit = {bytes, bytes};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    const std::filesystem::path base = root;
    // The same layout as locationsBelow gives the parent; a difference would leave the child with
    // an empty data set.
    const BackupLocations locations{.appData = base / "data/Ovelmere",
                                    .thumbnailCache = base / "cache/thumbnails",
                                    .preferencesFile = base / "config/Ovelmere/preferences.json"};
    if (task == "unpack") {
        const auto list = listBackups(base / "backups");
        ASSERT_EQ(list.size(), 1u);
        // The result is not looked at, as the parent means to kill the process during this call.
        unpackBackupForRestore(list[0].url, list[0].archiveIdentity, *list[0].manifest, locations.stagingFolder(), {});
        return;
    }
    const std::filesystem::path archive = base / "backups/Ovelmere-Backup-2026-01-31-090500-Catalog-Only.zip";
    BackupCancellationFlag flag;
    const BackupZipOutcome outcome =
        writeBackupArchive(enumerateBackupFiles(BackupMode::catalogueOnly, locations).files, "{}", std::nullopt, false,
                           archive.string() + ".partial", archive, {}, flag, base / "tmp");
    if (outcome.errorMessage)
        writeText(base / "outcome.txt", *outcome.errorMessage);
}

}  // namespace
}  // namespace ovelmere
