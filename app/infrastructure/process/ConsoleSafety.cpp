/*
 * Keeps a terminal that has stopped reading from holding up the app, by throwing away its queued
 * output until it reads again. install() finds the terminals behind standard output and error and
 * starts one detached thread, which polls each of them. Each poll passes the queue size and last
 * write time to look(), which updates the terminal's state and returns an action, and lookAt()
 * carries that action out. Once the thread runs, it alone owns the WatchedTerminal entries, so
 * they need no lock.
 */
#include "app/infrastructure/process/ConsoleSafety.h"

#include <algorithm>
#include <csignal>
#include <ctime>
#include <mutex>
#include <thread>

#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "app/infrastructure/process/StartupPerformance.h"
#include "platform/log/Logger.h"

namespace ovelmere {
namespace {

constexpr double kSecondsSittingBeforeStop = 5.0;
constexpr double kSecondsTakingBeforeResume = 1.0;
// Caps the time one look may add. After a 60-second suspension the next look counts 0.25 s, so a
// stop takes at least 20 looks and cannot come from one long gap.
constexpr double kLongestStep = 0.25;

platform::Logger consoleLog()
{
    return platform::Logger(std::string(platform::kAppLogSubsystem), "Console");
}

// Notices leave the watch thread at once: it never waits on logging or on the terminal.
void reportStopped(std::chrono::system_clock::time_point at)
{
    std::thread([at] {
        consoleLog().error("The console stopped taking output at " + ConsoleSafety::clockText(at)
                           + ". Console lines are thrown away until it reads again; the app's work continues.");
    }).detach();
}

void reportResumed(std::chrono::system_clock::time_point from, std::chrono::system_clock::time_point to,
                   int descriptor)
{
    // Times and descriptor are captured by value, because the thread outlives this call. The
    // direct write may block on the terminal, which here holds up only this thread.
    std::thread([from, to, descriptor] {
        const std::string line = ConsoleSafety::resumedLine(from, to);
        [[maybe_unused]] const ssize_t written = ::write(descriptor, line.data(), line.size());
        consoleLog().notice("The console is reading again. Console lines were thrown away from "
                            + ConsoleSafety::clockText(from) + " to " + ConsoleSafety::clockText(to) + ".");
    }).detach();
}

void lookAt(WatchedTerminal& terminal)
{
    int waiting = 0;
    struct stat status{};
    // TIOCOUTQ gives the bytes still queued for output, and the modification time shows whether
    // something was written. If either call fails, the look is skipped and the state stays as it
    // was.
    if (::ioctl(terminal.descriptor, TIOCOUTQ, &waiting) != 0 || ::fstat(terminal.descriptor, &status) != 0)
        return;
    const ConsoleLookAction action = ConsoleSafety::look(terminal, waiting, status.st_mtim.tv_sec,
                                                         status.st_mtim.tv_nsec, systemUptimeSeconds());
    // look() has already recorded the queue as empty for these two actions, so the flush must
    // happen here to make that true. It also makes room for writers blocked on a full queue.
    if (action == ConsoleLookAction::discard || action == ConsoleLookAction::stoppedReading)
        ::tcflush(terminal.descriptor, TCOFLUSH);
    if (action == ConsoleLookAction::stoppedReading)
        reportStopped(terminal.stoppedAt);
    // stoppedAt still holds the start of this stop, as look() sets it only when a new stop begins.
    if (action == ConsoleLookAction::resumedReading)
        reportResumed(terminal.stoppedAt, std::chrono::system_clock::now(), terminal.descriptor);
}

[[noreturn]] void watchLoop(std::vector<WatchedTerminal> terminals)
{
    // Flushing a terminal from a background process group raises SIGTTOU, which by default stops
    // the whole process. With the signal blocked in this thread, tcflush goes ahead.
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGTTOU);
    pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
    while (true) {
        const bool anyNotReading = std::any_of(terminals.begin(), terminals.end(),
                                               [](const WatchedTerminal& t) { return t.notReading; });
        // Polls faster while a terminal is not reading, so that its queue is emptied before it can
        // fill up for long.
        std::this_thread::sleep_for(std::chrono::milliseconds(anyNotReading ? 20 : 100));
        for (WatchedTerminal& terminal : terminals)
            lookAt(terminal);
    }
}

void startWatching(const std::vector<int>& candidates)
{
    std::vector<WatchedTerminal> terminals;
    std::vector<dev_t> devices;
    for (int descriptor : candidates) {
        struct stat status{};
        if (::fstat(descriptor, &status) != 0)
            continue;
        // Standard output and error usually share one terminal. Comparing device numbers keeps one
        // entry for it, so it is not flushed and reported twice.
        if (std::find(devices.begin(), devices.end(), status.st_rdev) != devices.end())
            continue;
        devices.push_back(status.st_rdev);
        terminals.push_back({.descriptor = descriptor,
                             .stoppedAt = std::chrono::system_clock::now(),
                             .lastLookAt = systemUptimeSeconds()});
    }
    if (terminals.empty())
        return;
    std::thread watcher(watchLoop, std::move(terminals));
    pthread_setname_np(watcher.native_handle(), "console-watch");
    watcher.detach();
}

}  // namespace

void ConsoleSafety::install()
{
    // Later calls do nothing, so there is never a second watch thread. Output sent to a file or
    // pipe is not a terminal and is not watched.
    static std::once_flag armed;
    std::call_once(armed, [] {
        std::vector<int> candidates;
        for (int descriptor : {STDOUT_FILENO, STDERR_FILENO})
            if (::isatty(descriptor) == 1)
                candidates.push_back(descriptor);
        if (!candidates.empty())
            startWatching(candidates);
    });
}

// Decides from the given figures and the stored state, without touching the terminal. The
// comparisons with the last look must be made before the fields are overwritten.
ConsoleLookAction ConsoleSafety::look(WatchedTerminal& terminal, int32_t waiting, int64_t writeSeconds,
                                      int64_t writeNanoseconds, double now)
{
    const bool written = writeSeconds != terminal.lastWriteSeconds || writeNanoseconds != terminal.lastWriteNanoseconds;
    const double step = std::clamp(now - terminal.lastLookAt, 0.0, kLongestStep);
    // The reader took something if the queue shrank, or if it is empty although something was
    // written. The look right after a flush does not count, since the flush emptied the queue and
    // not the reader.
    const bool taken =
        !terminal.emptiedAtLastLook && (waiting < terminal.lastWaiting || (waiting == 0 && written));
    const int64_t drained = static_cast<int64_t>(terminal.lastWaiting) - waiting;
    terminal.lastWaiting = waiting;
    terminal.lastWriteSeconds = writeSeconds;
    terminal.lastWriteNanoseconds = writeNanoseconds;
    terminal.lastLookAt = now;
    terminal.emptiedAtLastLook = false;

    if (!terminal.notReading) {
        if (waiting == 0) {
            terminal.sittingSeconds = 0;
        } else if (taken) {
            // Each KiB taken forgives one second, at most one second per look.
            const double forgiven = std::min(static_cast<double>(std::max<int64_t>(drained, 0)) / 1024.0, 1.0);
            // For example, a queue going from 4096 to 3584 bytes forgives 0.5 s, so 3 s of sitting
            // becomes 2.5 s. A slow reader thus stays below the limit.
            terminal.sittingSeconds = std::max(terminal.sittingSeconds - forgiven, 0.0);
        } else if (!written) {
            // Time counts only while bytes wait with nothing taken and nothing written. A look
            // that sees a new write leaves the sum unchanged.
            terminal.sittingSeconds += step;
            if (terminal.sittingSeconds >= kSecondsSittingBeforeStop) {
                terminal.notReading = true;
                terminal.stoppedAt = std::chrono::system_clock::now();
                terminal.sittingSeconds = 0;
                terminal.sawTaken = false;
                terminal.secondsWithoutSitting = 0;
                terminal.lastWaiting = 0;
                terminal.emptiedAtLastLook = true;
                return ConsoleLookAction::stoppedReading;
            }
        }
        return ConsoleLookAction::none;
    }
    // Still not reading: the bytes sat through a whole look. Any progress towards resuming starts
    // again from zero.
    if (waiting > 0 && !written && !taken) {
        terminal.sawTaken = false;
        terminal.secondsWithoutSitting = 0;
        terminal.lastWaiting = 0;
        terminal.emptiedAtLastLook = true;
        return ConsoleLookAction::discard;
    }
    if (taken)
        terminal.sawTaken = true;
    terminal.secondsWithoutSitting += step;
    // Both conditions are needed: an idle terminal with an empty queue passes the second without
    // proving that it reads, and a single take may be followed by another stall.
    if (terminal.sawTaken && terminal.secondsWithoutSitting >= kSecondsTakingBeforeResume) {
        terminal.notReading = false;
        return ConsoleLookAction::resumedReading;
    }
    return ConsoleLookAction::none;
}

std::string ConsoleSafety::clockText(std::chrono::system_clock::time_point time)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    // localtime_r fills this local struct instead of a shared one, which matters because detached
    // threads call this function.
    std::tm local{};
    ::localtime_r(&seconds, &local);
    // Hours 0 and 12 both show as 12, and 13 shows as 1: five past midnight gives "12:05:00 AM".
    const int hour12 = local.tm_hour % 12 == 0 ? 12 : local.tm_hour % 12;
    char text[32];
    std::snprintf(text, sizeof text, "%d:%02d:%02d %s", hour12, local.tm_min, local.tm_sec,
                  local.tm_hour < 12 ? "AM" : "PM");
    return text;
}

// Ends in its own newline, because it is written straight to the descriptor and not through the
// logger.
std::string ConsoleSafety::resumedLine(std::chrono::system_clock::time_point from,
                                       std::chrono::system_clock::time_point to)
{
    return "Ovelmere: this console was not reading from " + clockText(from) + " to " + clockText(to)
           + ", so console lines from then were thrown away.\n";
}

}  // namespace ovelmere
