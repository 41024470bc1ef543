#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace ovelmere {

// One watched terminal; owned and changed only by the console-watch thread.
struct WatchedTerminal {
    int descriptor = -1;
    bool notReading = false;
    std::chrono::system_clock::time_point stoppedAt{};
    int32_t lastWaiting = 0;
    int64_t lastWriteSeconds = 0;
    int64_t lastWriteNanoseconds = 0;
    double lastLookAt = 0;
    bool emptiedAtLastLook = false;
    double sittingSeconds = 0;
    bool sawTaken = false;
    double secondsWithoutSitting = 0;
};

// What one look decided, besides the changes to the terminal.
enum class ConsoleLookAction { none, discard, stoppedReading, resumedReading };

// Keeps a terminal that stopped reading from blocking the application's writes: a thread
// watches the output queue of standard output and standard error when they are terminals
// and discards what piles up while the terminal does not read.
class ConsoleSafety {
public:
    // Arms the watch once per process; later calls return at once. Any thread may call.
    static void install();

    // One look at a terminal given its queue length and device time, at uptime `now`.
    // Discarding the queue is the caller's job when the answer asks for it.
    static ConsoleLookAction look(WatchedTerminal& terminal, int32_t waiting, int64_t writeSeconds,
                                  int64_t writeNanoseconds, double now);

    // "h:mm:ss a" in the POSIX locale and the local time zone, e.g. "3:07:09 PM".
    static std::string clockText(std::chrono::system_clock::time_point time);
    static std::string resumedLine(std::chrono::system_clock::time_point from,
                                   std::chrono::system_clock::time_point to);
};

}  // namespace ovelmere
