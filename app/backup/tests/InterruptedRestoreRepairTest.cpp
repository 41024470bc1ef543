#include "app/backup/InterruptedRestoreRepair.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "app/backup/QuitTimeScripts.h"
#include "app/backup/RestoreSwapLaunchCheck.h"
#include "app/backup/tests/BackupFixtures.h"
#include "app/infrastructure/process/ProgramEntry.h"
#include "app/infrastructure/process/SingleInstanceLease.h"
#include "app/infrastructure/testing/ModalAlerts.h"
#include "platform/log/testing/LogLines.h"
#include "platform/testing/ChildRun.h"
#include "platform/testing/TempDir.h"

extern char** environ;

namespace ovelmere {
namespace {

using testing::readText;
using testing::writeText;
using K = RestoreSwapJournal::Verdict::Kind;

constexpr char kChildVariable[] = "OVELMERE_RESTORE_KILL_TRIAL";
constexpr char kLive[] = "live catalogue";
constexpr char kBackup[] = "backup catalogue";

std::filesystem::path shelfOf(const BackupLocations& locations)
{
    return locations.applicationSupport() / "Ovelmere-PreRestore-2026-01-31-090500";
}

std::filesystem::path shelfBelow(const std::filesystem::path& root)
{
    return shelfOf(testing::locationsBelow(root));
}

// A live data set with its lock file, a staged restore and the marker the application writes
// before it starts the script.
void armRestore(const BackupLocations& locations)
{
    writeText(locations.appData / "catalogue.db", kLive);
    writeText(locations.instanceLockFile(), "");
    writeText(locations.preferencesFile, "{\"live\": true}");
    writeText(locations.stagingFolder() / "appdata/catalogue.db", kBackup);
    writeText(locations.stagingFolder() / "preferences/preferences.json", "{\"backup\": true}");
    const RestoreSwapJournal::Marker marker{.version = 2,
                                            .startedAt = "2026-01-31T09:05:00Z",
                                            .step = 0,
                                            .shelf = shelfOf(locations).string(),
                                            .staging = locations.stagingFolder().string(),
                                            .appData = locations.appData.string(),
                                            .preferencesPlist = locations.preferencesFile.string()};
    writeText(locations.restoreSwapMarker(), marker.text());
}

// Answers each alert with the button of that title, "Quit" when it has none, and keeps them.
struct Answering {
    std::string button;
    std::vector<BackupAlert> seen{};

    BackupAlertPresenter presenter()
    {
        return [this](const BackupAlert& alert) {
            seen.push_back(alert);
            int quit = static_cast<int>(alert.buttons.size()) - 1;
            for (size_t i = 0; i < alert.buttons.size(); ++i) {
                if (alert.buttons[i] == button)
                    return static_cast<int>(i);
                if (alert.buttons[i] == "Quit")
                    quit = static_cast<int>(i);
            }
            return quit;
        };
    }
};

// Runs the restore script to the end of `step` in the foreground, as the quit-time helper does.
int runScriptTo(const BackupLocations& locations, int step)
{
    const std::filesystem::path script = locations.applicationSupport() / "restore.sh";
    writeText(script, restoreScriptText());
    std::vector<std::string> arguments{"/bin/sh",
                                       script.string(),
                                       std::to_string(testing::deadProcessId()),
                                       locations.stagingFolder().string(),
                                       locations.appData.string(),
                                       locations.preferencesFile.string(),
                                       shelfOf(locations).string(),
                                       "com.quenmoor.Ovelmere",
                                       "preferences.json",
                                       "/bin/true",
                                       locations.restoreSwapMarker().string()};
    std::vector<std::string> environment = currentEnvironment();
    environment.push_back(std::string(kRestoreStopAfterVariable) + "=" + std::to_string(step));
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv.data(), envp.data()) != 0)
        return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The restore's steps run in a child process that is killed with SIGKILL right after the marker
// recorded the step; then the next launch settles the container and runs its own check. Each
// launch ends in the previous catalogue or the restored one, with the settings that belong to
// it, and leaves no marker, no staging folder and no empty shelf.
TEST(RestoreKillTrial, AKillAfterEveryStepEndsInThePreviousOrTheRestoredCatalogueNeverAnEmptyOne)
{
    struct Case {
        int step;
        const char* answer;         // the repair chosen when the launch offers one
        bool leftoverLock;          // an older launch made the data folder with its lock file
        bool offered;               // the launch asks how to put the swap right
        const char* catalogue;      // what the launch then opens
    };
    const Case cases[] = {
        {0, "Finish Restore", false, false, kLive},
        {1, "Finish Restore", false, false, kLive},
        {2, "Finish Restore", false, true, kBackup},
        {2, "Put Back Previous Catalog", false, true, kLive},
        {2, "Finish Restore", true, true, kBackup},
        {3, "Finish Restore", false, true, kBackup},
        {3, "Put Back Previous Catalog", true, true, kLive},
        {4, "Finish Restore", false, true, kBackup},
        {4, "Put Back Previous Catalog", false, true, kLive},
        {5, "Finish Restore", false, false, kBackup},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("step " + std::to_string(c.step) + ", " + c.answer + (c.leftoverLock ? ", leftover lock" : ""));
        testing::TempDir root;
        const BackupLocations locations = testing::locationsBelow(root.path());
        armRestore(locations);
        const testing::ChildEnd end = testing::runThisProgramAsChild(
            "RestoreKillTrialChild.*", kChildVariable, std::to_string(c.step) + ":" + root.path().string());
        ASSERT_FALSE(end.exited) << end.describe();
        ASSERT_EQ(end.signal, SIGKILL);
        if (c.leftoverLock && !std::filesystem::exists(locations.appData))
            writeText(locations.instanceLockFile(), "");

        Answering answering{c.answer};
        ASSERT_TRUE(settleRestoreBeforeLaunch(locations, answering.presenter()));
        EXPECT_EQ(!answering.seen.empty(), c.offered);
        const RestoreSwapLaunchState launched = checkRestoreSwap(locations);
        EXPECT_NE(launched.verdict.kind, K::halfSwapped);

        ASSERT_TRUE(std::filesystem::exists(locations.appData / "catalogue.db")) << "an empty library would open";
        EXPECT_EQ(readText(locations.appData / "catalogue.db"), c.catalogue);
        EXPECT_EQ(readText(locations.preferencesFile), c.catalogue == kLive ? "{\"live\": true}" : "{\"backup\": true}");
        EXPECT_FALSE(std::filesystem::exists(locations.restoreSwapMarker()));
        EXPECT_FALSE(std::filesystem::exists(locations.stagingFolder()));
        if (c.catalogue == kBackup) {
            EXPECT_EQ(readText(shelfBelow(root.path()) / "appdata/catalogue.db"), kLive);
            EXPECT_EQ(readText(shelfBelow(root.path()) / "preferences.json"), "{\"live\": true}");
        } else {
            EXPECT_FALSE(std::filesystem::exists(shelfBelow(root.path()))) << "an empty shelf is left";
        }
    }
}

// The child side of the trials above: runs the script to the step and is killed there.
TEST(RestoreKillTrialChild, RunsTheRestoreToItsStepAndIsKilled)
{
    const char* setting = std::getenv(kChildVariable);
    if (!setting)
        GTEST_SKIP() << "runs only as a kill trial's child";
    const std::string text = setting;
    const int step = std::stoi(text.substr(0, text.find(':')));
    const std::filesystem::path root = text.substr(text.find(':') + 1);
    EXPECT_EQ(runScriptTo(testing::locationsBelow(root), step), 9);
    ::kill(::getpid(), SIGKILL);
}

TEST(RestoreSwapProbe, AMarkerThatIsALinkIsNotReadButAFileIs)
{
    testing::TempDir root;
    const BackupLocations locations = testing::locationsBelow(root.path());
    std::filesystem::create_directories(locations.restoreSwapMarker().parent_path());
    const std::filesystem::path elsewhere = root.path() / "elsewhere.txt";
    std::ofstream(elsewhere) << "version=1\nstep=armed\n";
    std::filesystem::create_symlink(elsewhere, locations.restoreSwapMarker());
    platform::testing::startLogLines();
    const auto linked = probeRestoreSwap(locations);
    ASSERT_TRUE(linked);
    EXPECT_TRUE(linked->markerContents.empty()) << "a link in the marker's place is judged from disk alone";
    // The launch probes twice, before it settles a restore and in its check: the line comes once.
    ASSERT_TRUE(probeRestoreSwap(locations));
    const std::string lines = platform::testing::takeLogLines();
    size_t said = 0;
    for (size_t at = lines.find("could not be read as text"); at != std::string::npos;
         at = lines.find("could not be read as text", at + 1))
        ++said;
    EXPECT_EQ(said, 1u) << lines;

    std::filesystem::remove(locations.restoreSwapMarker());
    std::filesystem::copy_file(elsewhere, locations.restoreSwapMarker());
    const auto read = probeRestoreSwap(locations);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->markerContents, "version=1\nstep=armed\n");
}

// Until the user chooses, the launch that finds the half-done swap makes nothing: no data folder,
// no lock file, no settings; the marker and both folders stay and the next launch asks again.
TEST(InterruptedRestore, QuittingAtTheOfferTouchesNothingAndTheNextLaunchOffersAgain)
{
    testing::TempDir root;
    const BackupLocations locations = testing::locationsBelow(root.path());
    armRestore(locations);
    ASSERT_EQ(runScriptTo(locations, 3), 9);
    Answering quitting{"Quit"};
    EXPECT_FALSE(settleRestoreBeforeLaunch(locations, quitting.presenter()));
    ASSERT_EQ(quitting.seen.size(), 1u);
    EXPECT_EQ(quitting.seen[0].title, "A restore was interrupted");
    EXPECT_EQ(quitting.seen[0].buttons, (std::vector<std::string>{"Finish Restore", "Put Back Previous Catalog", "Quit"}));
    EXPECT_NE(quitting.seen[0].message.find(shelfBelow(root.path()).string()), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(locations.appData));
    EXPECT_FALSE(std::filesystem::exists(locations.preferencesFile));
    EXPECT_TRUE(std::filesystem::exists(locations.restoreSwapMarker()));
    EXPECT_EQ(readText(locations.stagingFolder() / "appdata/catalogue.db"), kBackup);

    Answering finishing{"Finish Restore"};
    EXPECT_TRUE(settleRestoreBeforeLaunch(locations, finishing.presenter()));
    EXPECT_EQ(readText(locations.appData / "catalogue.db"), kBackup);
}

// A data folder that holds data while the catalogue is missing is not the launch's to move:
// only the alert that names the folders is shown, and nothing changes.
TEST(InterruptedRestore, ADataFolderHoldingOtherFilesIsNeverMovedOrReplaced)
{
    testing::TempDir root;
    const BackupLocations locations = testing::locationsBelow(root.path());
    armRestore(locations);
    ASSERT_EQ(runScriptTo(locations, 2), 9);
    writeText(locations.appData / "EditorRecipes.json", "[]");
    Answering answering{"Finish Restore"};
    EXPECT_FALSE(settleRestoreBeforeLaunch(locations, answering.presenter()));
    ASSERT_EQ(answering.seen.size(), 1u);
    EXPECT_EQ(answering.seen[0].buttons, (std::vector<std::string>{"Quit", "Show in the file manager"}));
    EXPECT_EQ(readText(locations.appData / "EditorRecipes.json"), "[]");
    EXPECT_EQ(readText(locations.stagingFolder() / "appdata/catalogue.db"), kBackup);
    EXPECT_EQ(readText(shelfBelow(root.path()) / "appdata/catalogue.db"), kLive);
}

// A staging folder no marker speaks for (a restore stopped while unpacking, or the application
// ended meanwhile) is removed at the next launch, but never while another instance holds the
// lock: that instance may be unpacking into it. While a restore script holds the shelved lock
// and the data folder is away, the launch makes nothing and says Ovelmere is running.
TEST(RestoreLeftovers, TheLaunchSweepsStagingNoSwapNeedsButNeverWhileAnotherProcessHoldsALock)
{
    testing::TempDir root;
    const BackupLocations locations = testing::locationsBelow(root.path());
    writeText(locations.appData / "catalogue.db", kLive);
    writeText(locations.instanceLockFile(), "");
    writeText(locations.stagingFolder() / "appdata/catalogue.db", "half unpacked");
    {
        const int other = ::open(locations.instanceLockFile().c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_EQ(::flock(other, LOCK_EX), 0);
        Answering answering{"Close"};
        EXPECT_TRUE(settleRestoreBeforeLaunch(locations, answering.presenter()));
        EXPECT_TRUE(std::filesystem::exists(locations.stagingFolder())) << "swept under a running instance";
        ::close(other);
    }
    Answering answering{"Close"};
    EXPECT_TRUE(settleRestoreBeforeLaunch(locations, answering.presenter()));
    EXPECT_TRUE(answering.seen.empty());
    EXPECT_FALSE(std::filesystem::exists(locations.stagingFolder()));
    EXPECT_EQ(readText(locations.appData / "catalogue.db"), kLive);

    armRestore(locations);
    ASSERT_EQ(runScriptTo(locations, 2), 9);
    const std::filesystem::path shelvedLock = shelfBelow(root.path()) / "appdata" / locations.instanceLockFile().filename();
    const int script = ::open(shelvedLock.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(script, LOCK_EX), 0);
    Answering waiting{"Close"};
    EXPECT_FALSE(settleRestoreBeforeLaunch(locations, waiting.presenter()));
    ASSERT_EQ(waiting.seen.size(), 1u);
    EXPECT_EQ(waiting.seen[0].title, "Ovelmere is already running");
    EXPECT_FALSE(std::filesystem::exists(locations.appData));
    EXPECT_TRUE(std::filesystem::exists(locations.restoreSwapMarker()));
    ::close(script);
}

// Through the program entry as the program starts: the alert comes before the lease, and the
// application then starts on the restored catalogue with its lock in the restored data folder.
TEST(InterruptedRestore, TheProgramEntryFinishesTheSwapBeforeTheApplicationStarts)
{
    testing::ensureApplication();
    testing::IsolatedUserFolders folders;
    const BackupLocations locations = BackupLocations::current();
    armRestore(locations);
    ASSERT_EQ(runScriptTo(locations, 2), 9);
    testing::AlertAnswerer answerer({"Finish Restore"});
    std::string openedCatalogue;
    std::filesystem::path lockFile;
    const int status = runProgramEntry({.runApplication = [&](SingleInstanceLease&, const std::filesystem::path& lock) {
                                            openedCatalogue = readText(locations.appData / "catalogue.db");
                                            lockFile = lock;
                                            return 0;
                                        },
                                        .settleBeforeLease = restoreSettlingBeforeLease()});
    EXPECT_EQ(status, 0);
    ASSERT_EQ(answerer.seen().size(), 1u);
    EXPECT_EQ(answerer.seen()[0].title, "A restore was interrupted");
    EXPECT_EQ(answerer.seen()[0].buttons, (QStringList{"Finish Restore", "Put Back Previous Catalog", "Quit"}));
    EXPECT_EQ(answerer.seen()[0].defaultButton, "Finish Restore");
    EXPECT_EQ(openedCatalogue, kBackup);
    EXPECT_EQ(lockFile, locations.instanceLockFile());
    EXPECT_EQ(readText(locations.preferencesFile), "{\"backup\": true}");
    EXPECT_EQ(readText(shelfOf(locations) / "preferences.json"), "{\"live\": true}");
    EXPECT_FALSE(std::filesystem::exists(locations.restoreSwapMarker()));
}

}  // namespace
}  // namespace ovelmere
