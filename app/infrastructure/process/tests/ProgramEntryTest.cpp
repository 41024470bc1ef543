/*
 * Runs the program entry against a real lock file and checks the exit status, whether the
 * application callback ran and which alert appeared. A test that needs a running instance first
 * takes the lease itself and keeps it in a local variable, so the entry finds the lock held.
 * Status 0 covers a finished run, a launch refused because another holds the lock and a launch
 * ended by the settling step; status 1 is expected when the lock file is not acceptable.
 */
#include "app/infrastructure/process/ProgramEntry.h"

#include <filesystem>

#include <QThread>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/infrastructure/process/InstanceChannel.h"
#include "app/infrastructure/process/SingleInstanceLease.h"
#include "app/infrastructure/testing/ModalAlerts.h"
#include "platform/files/AppFolders.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere;
using ovelmere::testing::AlertAnswerer;

namespace {

class ProgramEntry : public ::testing::Test {
protected:
    void SetUp() override { ovelmere::testing::ensureApplication(); }

    // Runs the entry with the real alert and channel; records whether the application object was made.
    int runEntry(bool& applicationRan)
    {
        // The callback returns 0, so a status of 1 from this helper can only come from the entry
        // itself.
        return runProgramEntry({.runApplication = [&](SingleInstanceLease&, const std::filesystem::path&) {
            applicationRan = true;
            return 0;
        }});
    }

    // GoogleTest builds a new fixture for each test, so this object is made before SetUp runs and
    // is destroyed only after the test body has ended.
    ovelmere::testing::IsolatedUserFolders m_folders;
};

}  // namespace

TEST_F(ProgramEntry, RunsTheApplicationWhileHoldingTheLockAndReleasesItAfterwards)
{
    bool ran = false;
    std::filesystem::path seenLockFile;
    const int status = runProgramEntry({.runApplication = [&](SingleInstanceLease& lease, const std::filesystem::path& lockFile) {
        ran = true;
        // The path is copied out because the checks after the run need it once the callback's
        // reference is gone.
        seenLockFile = lockFile;
        // The lock also refuses a second attempt from the process that already holds it, which
        // lets one process play both launches in these tests.
        EXPECT_TRUE(SingleInstanceLease::acquire(lockFile).heldElsewhere()) << "the lock is held during the run";
        EXPECT_GE(lease.descriptor(), 0);
        return 0;
    }});
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(ran);
    EXPECT_EQ(seenLockFile.filename(), "com.quenmoor.Ovelmere.instance.lock");
    EXPECT_TRUE(std::filesystem::exists(seenLockFile)) << "the lock file stays on disk";
    // The temporary attempt owns the new lease and is destroyed at the end of this statement, so
    // the lock is free again right after the check.
    EXPECT_NE(SingleInstanceLease::acquire(seenLockFile).lease, nullptr) << "a file left by an earlier run does not block";
}

TEST_F(ProgramEntry, ASecondLaunchWhileTheFirstIsStartingSaysItIsAlreadyRunning)
{
    const LockFileLocation location = SingleInstanceLease::lockFilePath();
    ASSERT_FALSE(location.error);
    // The attempt must stay in scope until the end of the test: destroying it closes the
    // descriptor, and the entry would then get the lock and run the application.
    LeaseAttempt first = SingleInstanceLease::acquire(location.path);
    ASSERT_NE(first.lease, nullptr);

    // No channel listens in this test, so nothing can answer the second launch and it has to fall
    // back to the alert.
    AlertAnswerer answerer({"Close"});
    bool ran = false;
    EXPECT_EQ(runEntry(ran), 0);
    EXPECT_FALSE(ran) << "a refused launch never creates the application object";
    ASSERT_EQ(answerer.seen().size(), 1u);
    EXPECT_EQ(answerer.seen()[0].title, "Ovelmere is already running");
    EXPECT_EQ(answerer.seen()[0].informativeText,
              "Another Ovelmere process is starting or running. Use that instance, or wait for it to finish "
              "quitting and try again.");
    EXPECT_EQ(answerer.seen()[0].buttons, QStringList{"Close"});
    EXPECT_EQ(answerer.seen()[0].icon, QMessageBox::Warning);
}

TEST_F(ProgramEntry, ASecondLaunchBringsTheRunningInstanceForwardSilently)
{
    const LockFileLocation location = SingleInstanceLease::lockFilePath();
    LeaseAttempt first = SingleInstanceLease::acquire(location.path);
    ASSERT_NE(first.lease, nullptr);
    InstanceChannel channel(location.path);
    ASSERT_TRUE(channel.listen());
    int activations = 0;
    // Without a receiver object the lambda runs on whichever thread emits the signal. The counter
    // is a plain int, so it is read only after peer.wait() has returned.
    QObject::connect(&channel, &InstanceChannel::activationRequested, [&] { ++activations; });

    // The running instance answers from its event loop; the second launch blocks until then.
    QThread peer;
    // The entry blocks this thread while it waits for an answer, so the channel needs an event
    // loop on another one. An object can only be pushed away from the thread it lives in, which is
    // why the move happens here.
    channel.moveToThread(&peer);
    peer.start();
    AlertAnswerer answerer({});
    bool ran = false;
    EXPECT_EQ(runEntry(ran), 0);
    // Quitting ends the peer's event loop and waiting lets the thread finish; destroying a QThread
    // that still runs would abort the program.
    peer.quit();
    peer.wait();
    EXPECT_FALSE(ran);
    EXPECT_TRUE(answerer.seen().empty()) << "nothing is shown when the running instance answers";
    EXPECT_EQ(activations, 1);
}

TEST_F(ProgramEntry, AnUnsafeLockFileStopsTheLaunchWithStatusOne)
{
    // Asking for the path also creates the data folder, which the cases need before they can put
    // anything at the lock's place.
    const LockFileLocation location = SingleInstanceLease::lockFilePath();
    ASSERT_FALSE(location.error);
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> prepare;
    };
    const Case cases[] = {
        {"a second hard link", [](const std::filesystem::path& lock) {
             { LeaseAttempt made = SingleInstanceLease::acquire(lock); }
             // The inner block has already released the lease, so the refusal comes from the
             // file's link count of 2 and not from a lock that is still held.
             std::filesystem::create_hard_link(lock, lock.string() + ".extra");
         }},
        {"a symbolic link", [](const std::filesystem::path& lock) {
             // The link's target is never created here, so the link dangles; removing it later
             // takes away the link alone.
             std::filesystem::create_symlink(lock.parent_path() / "elsewhere", lock);
         }},
        {"a folder", [](const std::filesystem::path& lock) { std::filesystem::create_directory(lock); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path lock = location.path;
        // Works for a file, a link or a folder, and neither removal fails when the path is absent,
        // as on the first pass.
        std::filesystem::remove_all(lock);
        std::filesystem::remove(lock.string() + ".extra");
        c.prepare(lock);
        AlertAnswerer answerer({"Close"});
        bool ran = false;
        EXPECT_EQ(runEntry(ran), 1);
        EXPECT_FALSE(ran);
        ASSERT_EQ(answerer.seen().size(), 1u);
        EXPECT_EQ(answerer.seen()[0].title, "Ovelmere could not start safely");
        // Only the fixed opening is compared, because the text after the blank line may differ
        // from case to case.
        EXPECT_TRUE(answerer.seen()[0].informativeText.startsWith(
            "Exclusive access to Ovelmere could not be secured. The catalog has not been opened by this launch.\n\n"));
        std::filesystem::remove_all(lock);
    }
    EXPECT_FALSE(std::filesystem::exists(location.path.parent_path() / "catalogue.db"));
}

TEST_F(ProgramEntry, TheSettlingBeforeTheLeaseRunsFirstAndCanEndTheLaunchWithNothingMade)
{
    const std::filesystem::path folder = platform::applicationDataFolder();
    std::filesystem::remove_all(folder);
    // Starts as the opposite of the expected value, so the check below also fails if the settling
    // step is never called.
    bool folderExistedWhileSettling = true;
    bool ran = false;
    const int status = runProgramEntry({.runApplication = [&](SingleInstanceLease&, const std::filesystem::path&) {
                                            ran = true;
                                            return 0;
                                        },
                                        .settleBeforeLease = [&] {
                                            folderExistedWhileSettling = std::filesystem::exists(folder);
                                            return false;
                                        }});
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(ran);
    EXPECT_FALSE(folderExistedWhileSettling);
    EXPECT_FALSE(std::filesystem::exists(folder)) << "an ended launch makes no data folder and no lock file";

    // The flag is still false from the ended launch, so finding it true afterwards proves that
    // this second call ran the application.
    EXPECT_EQ(runProgramEntry({.runApplication = [&](SingleInstanceLease&, const std::filesystem::path&) {
                                   ran = true;
                                   return 0;
                               },
                               .settleBeforeLease = [] { return true; }}),
              0);
    EXPECT_TRUE(ran);
}
