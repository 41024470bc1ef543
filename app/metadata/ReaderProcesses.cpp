/*
 * Starts metadata reader workers, ends them and turns their failures into outcomes. A start
 * collects its descriptors and spawn settings in one guard object, so an early return releases
 * whatever was opened so far, and only a successful spawn hands the app's socket end to the new
 * Reader. Ending a worker yields a ReaderEnding, which failureFor combines with the cut-short
 * exchange to choose between stopping and a launch failure counted with the caller's streak.
 */
#include "app/metadata/ReaderProcesses.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <unistd.h>

extern char** environ;

namespace ovelmere {
namespace {

// A start that fails with one of these ends in stopFailure and bypasses the streak; other spawn
// errors, such as EAGAIN, go through launchFailure.
constexpr std::array kPermanentSpawnErrors{EPERM, ENOENT, ENOEXEC, EACCES, ENOTDIR};

bool isPermanent(int error)
{
    for (int permanent : kPermanentSpawnErrors) {
        if (permanent == error)
            return true;
    }
    return false;
}

// Closes what a start opened, on every way out.
struct SpawnResources {
    // -1 marks an end that is closed or given away, since 0 is a valid descriptor.
    int pair[2] = {-1, -1};
    int devNull = -1;
    posix_spawn_file_actions_t actions{};
    posix_spawnattr_t attributes{};
    // The destroy calls are only valid on initialised objects, so each flag is set right after its
    // init succeeds.
    bool actionsReady = false;
    bool attributesReady = false;
    char* argument = nullptr;

    // Resetting each end to -1 makes a second call harmless: failure paths call this early and the
    // destructor calls it again.
    void closeEnds()
    {
        for (int& end : pair) {
            if (end >= 0)
                ::close(end);
            end = -1;
        }
    }
    ~SpawnResources()
    {
        closeEnds();
        if (devNull >= 0)
            ::close(devNull);
        if (actionsReady)
            posix_spawn_file_actions_destroy(&actions);
        if (attributesReady)
            posix_spawnattr_destroy(&attributes);
        std::free(argument);
    }
};

}  // namespace

// Every return before the spawn succeeds leaves cleanup to the destructor of r. The worker talks
// through one socket for both input and output, and only the app's end is non-blocking.
ReaderStart spawnReader(const std::string& workerPath, LaunchFailureStreak& streak)
{
    SpawnResources r;
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, r.pair) != 0)
        return launchFailure(streak, "The metadata reader output channel could not be allocated.",
                             "creating the reader socket pair", errno);
    const int appEnd = r.pair[0];
    const int workerEnd = r.pair[1];
    // Linux has no SO_NOSIGPIPE: every send on this socket passes MSG_NOSIGNAL instead.
    if (::fcntl(appEnd, F_SETFD, FD_CLOEXEC) != 0 || ::fcntl(workerEnd, F_SETFD, FD_CLOEXEC) != 0 ||
        ::fcntl(appEnd, F_SETFL, O_NONBLOCK) != 0) {
        // errno is saved first because close() may overwrite it before the failure is described.
        const int error = errno;
        r.closeEnds();
        return launchFailure(streak, "The metadata reader output channel could not be prepared.",
                             "setting up the reader socket pair", error);
    }
    // Close-on-exec applies to this descriptor only; the copy that dup2 places on 2 in the worker
    // stays open.
    r.devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (r.devNull < 0) {
        const int error = errno;
        r.closeEnds();
        return launchFailure(streak, "The metadata reader diagnostic channel could not be prepared.",
                             "opening the diagnostic channel", error);
    }
    if (const int result = posix_spawn_file_actions_init(&r.actions); result != 0)
        return launchFailure(streak, "The metadata reader launch could not be prepared.",
                             "posix_spawn_file_actions_init", result);
    r.actionsReady = true;
    if (const int result = posix_spawnattr_init(&r.attributes); result != 0)
        return launchFailure(streak, "The metadata reader launch could not be prepared.", "posix_spawnattr_init",
                             result);
    r.attributesReady = true;

    // Descriptors 3 and up are closed in the worker: it inherits only the socket and
    // /dev/null.
    const int results[] = {
        posix_spawn_file_actions_adddup2(&r.actions, workerEnd, 0),
        posix_spawn_file_actions_adddup2(&r.actions, workerEnd, 1),
        posix_spawn_file_actions_adddup2(&r.actions, r.devNull, 2),
        posix_spawn_file_actions_addclosefrom_np(&r.actions, 3),
    };
    // Entry i names the call behind results[i], so both arrays must keep the same order and
    // length. The actions themselves run in the child in the order they were added, with the
    // closing of 3 and up last because the dup2 sources may lie there.
    const std::string steps[] = {
        "posix_spawn_file_actions_adddup2 for the reader socket as its input (descriptor " +
            std::to_string(workerEnd) + ")",
        "posix_spawn_file_actions_adddup2 for the reader socket as its output (descriptor " +
            std::to_string(workerEnd) + ")",
        "posix_spawn_file_actions_adddup2 for the diagnostic channel (descriptor " + std::to_string(r.devNull) + ")",
        "posix_spawn_file_actions_addclosefrom_np",
    };
    for (size_t i = 0; i < std::size(results); ++i) {
        if (results[i] != 0)
            return launchFailure(streak, "The metadata reader descriptor isolation could not be prepared.", steps[i],
                                 results[i]);
    }
    r.argument = ::strdup(workerPath.c_str());
    if (!r.argument)
        return launchFailure(streak, "There is insufficient memory to launch the metadata reader.",
                             "copying the launch arguments", ENOMEM);
    // The program path is the only argument, and the null pointer ends the list as posix_spawn
    // requires.
    char* argv[] = {r.argument, nullptr};
    pid_t pid = -1;
    const int result = ::posix_spawn(&pid, workerPath.c_str(), &r.actions, &r.attributes, argv, environ);
    if (result != 0) {
        // posix_spawn returns its error instead of setting errno: ENOENT, for example, stops
        // reading at once, while ENOMEM takes the launchFailure path below.
        if (isPermanent(result))
            return stopFailure(
                withStopSuffix(
                    "Ovelmere could not start the part of itself that reads photo details, so it stopped reading."),
                "The metadata reader could not start: posix_spawn failed with system error " +
                    std::to_string(result) + " (" + errnoText(result) + ").");
        return launchFailure(streak, "The metadata reader could not start (system error " + std::to_string(result) + ").",
                             "posix_spawn", result);
    }
    ::close(workerEnd);
    // Both ends leave the guard here: the worker's is already closed, and closing the app's would
    // cut off the Reader that now holds its number. The app must not keep the worker's end open,
    // or it would not see end-of-file when the worker exits.
    r.pair[1] = -1;
    r.pair[0] = -1;  // now the reader's
    return std::make_shared<Reader>(workerPath, pid, appEnd);
}

// Each signal is followed by a bounded wait, so the call can return with the process still
// running. The state is checked again before SIGKILL, which a worker that obeyed SIGTERM is not
// sent.
ReaderEnding endReader(Reader& reader, WorkerAdmission& admission, const MetadataReaderSettings& settings)
{
    OwnedChild& child = reader.child;
    if (child.stillRunning())
        ::kill(child.pid(), SIGTERM);
    child.waitForExit(settings.terminateWait);
    if (child.stillRunning())
        ::kill(child.pid(), SIGKILL);
    child.waitForExit(settings.killWait);
    // One reading of the state decides both the handover and the result, so notExited is returned
    // exactly when the pid was added as a survivor.
    const bool running = child.stillRunning();
    if (running) {
        reader.childGivenToReaper = true;
        admission.addSurvivor(child.pid());
    }
    reader.closeSocket();
    if (running)
        return ReaderEnding::notExited;
    // The process no longer counts as running here, but a failed wait means its exit was not
    // confirmed.
    return child.waitFailed() ? ReaderEnding::unverified : ReaderEnding::exited;
}

// An unconfirmed ending takes precedence over the cause of the cut: it stops reading whether or
// not the exchange failed in a launch step.
MetadataReadOutcome failureFor(const CutShort& cut, ReaderEnding ending, LaunchFailureStreak& streak)
{
    if (ending != ReaderEnding::exited) {
        std::string detail = cut.message;
        detail += ending == ReaderEnding::notExited ? " Its worker has not exited, so further metadata work is blocked."
                                                    : " The worker's exit could not be confirmed.";
        if (cut.launchStep)
            detail += " It happened while: " + *cut.launchStep + ".";
        if (cut.code)
            detail += " System error " + std::to_string(*cut.code) + " (" + errnoText(*cut.code) + ").";
        return stopFailure(withStopSuffix("A photo reader did not end when it was told to, so Ovelmere stopped reading."),
                           std::move(detail));
    }
    // Only an infrastructure failure with a named launch step reaches the streak. Any other cut
    // keeps its own message and stops the import only if it was an infrastructure failure.
    if (cut.infrastructure && cut.launchStep)
        return launchFailure(streak, cut.message, *cut.launchStep, cut.code);
    return MetadataReadOutcome::failed(
        MetadataReadFailure{.message = cut.message, .stopsImport = cut.infrastructure, .isLaunchFailure = false});
}

}  // namespace ovelmere
