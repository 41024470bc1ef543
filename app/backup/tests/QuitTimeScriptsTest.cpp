#include "app/backup/QuitTimeScripts.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include <gtest/gtest.h>

#include "app/backup/RestoreSwapLaunchCheck.h"
#include "app/backup/tests/BackupFixtures.h"
#include "platform/testing/TempDir.h"

namespace ovelmere {
namespace {

using testing::readText;
using testing::writeText;
using K = RestoreSwapJournal::Verdict::Kind;

int waitFor(pid_t pid)
{
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A live data set, a staged restore of it and the places the script is told about.
class RestoreSwap : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_locations = testing::locationsBelow(m_root.path());
        writeText(m_locations.appData / "catalogue.db", "live catalogue");
        writeText(m_locations.preferencesFile, "{\"live\": true}");
        writeText(m_locations.stagingFolder() / "appdata/catalogue.db", "backup catalogue");
        writeText(m_locations.stagingFolder() / "preferences/preferences.json", "{\"backup\": true}");
        writeText(m_root / "relaunch.sh", "#!/bin/sh\necho relaunched > \"" + (m_root / "relaunched").string() + "\"\n");
        std::filesystem::permissions(m_root / "relaunch.sh", std::filesystem::perms::owner_all);
        m_paths = {.staging = m_locations.stagingFolder(),
                   .appData = m_locations.appData,
                   .preferencesFile = m_locations.preferencesFile,
                   .shelf = m_root / "data/Ovelmere-PreRestore-2026-01-31-090500",
                   .marker = m_locations.restoreSwapMarker(),
                   .program = m_root / "relaunch.sh"};
    }

    pid_t launch(const std::vector<std::string>& environment)
    {
        return launchRestoreScript(m_paths, m_root.path(), testing::deadProcessId(), environment);
    }

    testing::TempDir m_root;
    BackupLocations m_locations;
    RestoreScriptPaths m_paths;
};

// The script started by hand with the stop point exits 9 after each step, and the next launch
// judges the container as the table of steps says; the live or the shelved data always exists.
TEST_F(RestoreSwap, EachStopPointLeavesAContainerTheLaunchCheckJudgesRightly)
{
    const K expected[] = {K::didNotStart, K::didNotStart, K::halfSwapped, K::halfSwapped, K::halfSwapped, K::completed};
    for (int step = 0; step <= 5; ++step) {
        SCOPED_TRACE(step);
        std::filesystem::remove_all(m_root / "data");
        std::filesystem::remove_all(m_root / "config");
        SetUp();
        const std::vector<std::string> environment = currentEnvironment();
        const std::filesystem::path script = m_root / "restore.sh";
        writeText(script, restoreScriptText());
        QStringList env;
        for (const std::string& entry : environment)
            env << QString::fromStdString(entry);
        env << QString("QX_RESTORE_SWAP_STOP_AFTER=%1").arg(step);
        const QStringList arguments{QString::fromStdString(script.string()),
                                    QString::number(testing::deadProcessId()),
                                    QString::fromStdString(m_paths.staging.string()),
                                    QString::fromStdString(m_paths.appData.string()),
                                    QString::fromStdString(m_paths.preferencesFile.string()),
                                    QString::fromStdString(m_paths.shelf.string()),
                                    "com.quenmoor.Ovelmere",
                                    "preferences.json",
                                    QString::fromStdString(m_paths.program.string()),
                                    QString::fromStdString(m_paths.marker.string())};
        EXPECT_EQ(testing::runProgram("/bin/sh", arguments, nullptr, env), 9);
        const RestoreSwapLaunchState state = checkRestoreSwap(m_locations);
        EXPECT_EQ(state.verdict.kind, expected[step]);
        const bool liveCatalogue = std::filesystem::exists(m_locations.appData / "catalogue.db");
        const bool shelvedCatalogue = std::filesystem::exists(m_paths.shelf / "appdata/catalogue.db");
        const bool stagedCatalogue = std::filesystem::exists(m_paths.staging / "appdata/catalogue.db");
        EXPECT_TRUE(liveCatalogue || shelvedCatalogue);
        EXPECT_TRUE(liveCatalogue || stagedCatalogue);
        EXPECT_EQ(std::filesystem::exists(m_paths.marker), expected[step] == K::halfSwapped);
    }
}

TEST_F(RestoreSwap, TheApplicationsLaunchRunsEveryStepWhateverItsEnvironmentAndRelaunches)
{
    std::vector<std::string> environment = currentEnvironment();
    environment.push_back("QX_RESTORE_SWAP_STOP_AFTER=2");
    ASSERT_EQ(waitFor(launch(environment)), 0);
    EXPECT_EQ(readText(m_locations.appData / "catalogue.db"), "backup catalogue");
    EXPECT_EQ(readText(m_locations.preferencesFile), "{\"backup\": true}");
    EXPECT_EQ(readText(m_paths.shelf / "appdata/catalogue.db"), "live catalogue");
    EXPECT_EQ(readText(m_paths.shelf / "preferences.json"), "{\"live\": true}");
    EXPECT_FALSE(std::filesystem::exists(m_paths.marker));
    EXPECT_FALSE(std::filesystem::exists(m_paths.staging));
    for (int i = 0; i < 600 && !std::filesystem::exists(m_root / "relaunched"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(std::filesystem::exists(m_root / "relaunched"));
    EXPECT_EQ(helperEnvironment({"A=1", "QX_RESTORE_SWAP_STOP_AFTER=2", "QX_RESTORE_SWAP_STOP_AFTERX=3"}),
              (std::vector<std::string>{"A=1", "QX_RESTORE_SWAP_STOP_AFTERX=3"}));
}

TEST_F(RestoreSwap, APathWithALineFeedIsRefusedBeforeTheMarkerIsWritten)
{
    m_paths.shelf = m_root / "data/Ovelmere-PreRestore-\nx";
    EXPECT_THROW(launch(currentEnvironment()), HelperLaunchError);
    EXPECT_FALSE(std::filesystem::exists(m_paths.marker));
    EXPECT_EQ(readText(m_locations.appData / "catalogue.db"), "live catalogue");
}

// A launch that judged the armed restore never begun removes its staging folder; a script that
// only then gets the lock must not set the live data aside with nothing to put in its place.
TEST_F(RestoreSwap, AScriptWhoseStagingWasRemovedMeanwhileMovesNothing)
{
    std::filesystem::remove_all(m_paths.staging);
    EXPECT_EQ(waitFor(launch(currentEnvironment())), 1);
    EXPECT_EQ(readText(m_locations.appData / "catalogue.db"), "live catalogue");
    EXPECT_EQ(readText(m_locations.preferencesFile), "{\"live\": true}");
    EXPECT_FALSE(std::filesystem::exists(m_paths.shelf));
    EXPECT_EQ(checkRestoreSwap(m_locations).verdict.kind, K::didNotStart);
}

TEST_F(RestoreSwap, TheScriptWaitsWhileAnotherInstanceHoldsTheLock)
{
    const std::filesystem::path lock = m_locations.instanceLockFile();
    writeText(lock, "");
    const int held = ::open(lock.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    // The parent id is this live test: only the lock tells the script it may go on.
    const pid_t pid = launchRestoreScript(m_paths, m_root.path(), ::getpid(), currentEnvironment());
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    EXPECT_EQ(readText(m_locations.appData / "catalogue.db"), "live catalogue");
    EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), 0) << "the script did not wait";
    ::close(held);
    EXPECT_EQ(waitFor(pid), 0);
    EXPECT_EQ(readText(m_locations.appData / "catalogue.db"), "backup catalogue");
}

// The set-aside copies of earlier restores go with the app data: a reset leaves a fresh install.
TEST(ResetScript, DeletesOnlyItsPlacesWhosePathsHoldSpacesAndQuotes)
{
    testing::TempDir root;
    const std::filesystem::path base = root / "it's a \"home\" folder";
    const std::filesystem::path appData = base / "data/Ovelmere";
    const std::filesystem::path thumbnails = base / "cache/com.quenmoor.Ovelmere/thumbnails";
    const std::filesystem::path preferences = base / "config/Ovelmere/preferences.json";
    writeText(appData / "catalogue.db", "x");
    writeText(thumbnails / "a.png", "x");
    writeText(preferences, "{}");
    writeText(base / "data/Ovelmere-PreRestore-2026-12-01 10.00.00/catalogue.db", "old");
    writeText(base / "data/Ovelmere-RestoreStaging/part", "x");
    writeText(base / "data/Ovelmere Photos/keep.jpg", "user photo");
    writeText(base / "data/Ovelmere-PreRestore notes.txt", "kept: not a set-aside copy's name");
    writeText(base / "config/Ovelmere/other.json", "kept");
    const std::filesystem::path script = root / "ovelmere-reset-test.sh";
    const pid_t pid = startHelperScript(script, resetScriptText(),
                                        {std::to_string(testing::deadProcessId()), appData.string(), thumbnails.string(),
                                         preferences.string()},
                                        currentEnvironment());
    EXPECT_EQ(waitFor(pid), 0);
    EXPECT_FALSE(std::filesystem::exists(appData));
    EXPECT_FALSE(std::filesystem::exists(thumbnails));
    EXPECT_FALSE(std::filesystem::exists(preferences));
    EXPECT_FALSE(std::filesystem::exists(base / "data/Ovelmere-PreRestore-2026-12-01 10.00.00"));
    EXPECT_FALSE(std::filesystem::exists(base / "data/Ovelmere-RestoreStaging"));
    EXPECT_TRUE(std::filesystem::exists(base / "data/Ovelmere-PreRestore notes.txt"));
    EXPECT_TRUE(std::filesystem::exists(base / "data/Ovelmere Photos/keep.jpg"));
    EXPECT_TRUE(std::filesystem::exists(base / "config/Ovelmere/other.json"));
    EXPECT_FALSE(std::filesystem::exists(script));
}

}  // namespace
}  // namespace ovelmere
