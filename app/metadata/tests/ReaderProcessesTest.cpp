#include "app/metadata/ReaderProcesses.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/testing/TempDir.h"

namespace ovelmere {
namespace {

using namespace std::chrono_literals;

// Polls `done` for up to a minute, for a child's exec and start-up.
bool eventually(const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!done() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    return done();
}

// Whether `pid` ignores SIGTERM, as its status in /proc says.
bool ignoresTermination(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("SigIgn:"))
            return (std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1)) & 1;
    return false;
}

// Whether `pid`, become `worker`, waits in recvmsg for its first request: past exec, the dynamic
// loader (which opens each library it maps for a moment) and its start-up. Where the system does
// not show a child's system call, whether it has become the worker.
bool waitsForItsFirstRequest(pid_t pid, const std::filesystem::path& worker)
{
    const std::string process = "/proc/" + std::to_string(pid);
    std::error_code unreadable;
    if (std::filesystem::read_symlink(process + "/exe", unreadable) != worker)
        return false;
    const int call = ::open((process + "/syscall").c_str(), O_RDONLY | O_CLOEXEC);
    if (call < 0)
        return errno == EACCES || errno == EPERM;
    char text[32] = {};
    const ssize_t got = ::read(call, text, sizeof text - 1);
    const int error = errno;
    ::close(call);
    if (got < 0)
        return error == EACCES || error == EPERM;
    return std::strtol(text, nullptr, 10) == SYS_recvmsg && text[0] != 'r';  // "running" while it runs
}

std::set<int> openDescriptors(pid_t pid)
{
    std::set<int> descriptors;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd"))
        descriptors.insert(std::stoi(entry.path().filename().string()));
    return descriptors;
}

// The worker's descriptors are its socket and diagnostic output (0 to 2) and nothing it was
// handed besides; above 2 it may hold only its own connection to the system log, which it opens
// for a line while no log daemon listens.
bool holdsOnlyItsOwn(pid_t pid)
{
    const std::set<int> held = openDescriptors(pid);
    if (!held.contains(0) || !held.contains(1) || !held.contains(2))
        return false;
    for (int descriptor : held) {
        std::error_code gone;
        const std::string target =
            std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(descriptor), gone);
        if (descriptor > 2 && !gone && !target.starts_with("socket:"))
            return false;
    }
    return true;
}

TEST(SpawnReader, TheWorkerHoldsOnlyItsSocketAndDiagnosticOutput)
{
    const MetadataReaderSettings settings;
    LaunchFailureStreak streak(settings);
    // A descriptor this process leaves inheritable must still not reach the worker.
    const int leaked = ::open("/proc/self/exe", O_RDONLY);
    ASSERT_GE(leaked, 0);
    ReaderStart start = spawnReader(OVELMERE_TAGWELL_PATH, streak);
    ::close(leaked);
    auto reader = std::get<std::shared_ptr<Reader>>(start);
    const pid_t pid = reader->child.pid();
    const std::filesystem::path worker = std::filesystem::canonical(OVELMERE_TAGWELL_PATH);
    EXPECT_TRUE(eventually([&] { return waitsForItsFirstRequest(pid, worker); }));
    EXPECT_TRUE(holdsOnlyItsOwn(pid));
    EXPECT_EQ(std::filesystem::read_symlink("/proc/" + std::to_string(reader->child.pid()) + "/fd/2"), "/dev/null");
    EXPECT_EQ(::fcntl(reader->socket, F_GETFL) & O_NONBLOCK, O_NONBLOCK);

    WorkerAdmission admission(settings);
    EXPECT_EQ(endReader(*reader, admission, settings), ReaderEnding::exited);
    EXPECT_EQ(reader->socket, -1);
    EXPECT_TRUE(WIFSIGNALED(reader->child.status()));
    EXPECT_EQ(WTERMSIG(reader->child.status()), SIGTERM);
}

TEST(EndReader, KillsAWorkerThatIgnoresTermination)
{
    MetadataReaderSettings settings;
    settings.terminateWait = 0.1;
    LaunchFailureStreak streak(settings);
    WorkerAdmission admission(settings);
    ::setenv("OVELMERE_FAKE_IGNORE_TERM", "1", 1);
    ReaderStart start = spawnReader(OVELMERE_FAKE_WORKER_PATH, streak);
    ::unsetenv("OVELMERE_FAKE_IGNORE_TERM");
    auto reader = std::get<std::shared_ptr<Reader>>(start);
    ASSERT_TRUE(eventually([&] { return ignoresTermination(reader->child.pid()); })) << "it ignores SIGTERM once started";
    EXPECT_EQ(endReader(*reader, admission, settings), ReaderEnding::exited);
    EXPECT_EQ(WTERMSIG(reader->child.status()), SIGKILL);
    EXPECT_TRUE(admission.survivors().empty());
}

TEST(FailureFor, TurnsACutIntoTheFailureItsEndingCallsFor)
{
    const MetadataReaderSettings settings;
    LaunchFailureStreak streak(settings);
    const CutShort cut{.message = "The metadata reader exceeded its time limit. This file remains available for retry.",
                       .infrastructure = true,
                       .launchStep = "waiting for the worker to become ready",
                       .code = ETIMEDOUT};
    const MetadataReadOutcome unverified = failureFor(cut, ReaderEnding::unverified, streak);
    EXPECT_TRUE(unverified.failure.stopsImport);
    EXPECT_EQ(unverified.failure.message,
              withStopSuffix("A photo reader did not end when it was told to, so Ovelmere stopped reading."));
    EXPECT_EQ(unverified.failure.detail,
              cut.message + " The worker's exit could not be confirmed. It happened while: waiting for the worker to "
                            "become ready. System error " + std::to_string(ETIMEDOUT) + " (" + errnoText(ETIMEDOUT) +
                            ").");
    EXPECT_NE(failureFor(cut, ReaderEnding::notExited, streak)
                  .failure.detail.find(" Its worker has not exited, so further metadata work is blocked."),
              std::string::npos);

    const MetadataReadOutcome launch = failureFor(cut, ReaderEnding::exited, streak);
    EXPECT_TRUE(launch.failure.isLaunchFailure);
    EXPECT_FALSE(launch.failure.stopsImport);

    const MetadataReadOutcome plain = failureFor(CutShort{.message = "Odd."}, ReaderEnding::exited, streak);
    EXPECT_EQ(plain.failure, MetadataReadFailure{.message = "Odd."});
}

}  // namespace
}  // namespace ovelmere
