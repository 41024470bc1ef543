// Times what a message below the process's level costs against one that is written, from
// several threads at once, and the bare level check. The written messages go to standard
// error: run it with `2>/dev/null` so that the terminal does not set the pace.
//
//   LogLevelBench [messages per thread] [threads]   (defaults: 20000000 and 4; the written
//   messages are a thousandth of that)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/log/Logger.h"

namespace {

using ovelmere::platform::Logger;
using ovelmere::platform::LogLevel;

// Nanoseconds per message of `body(logger, i)` run `count` times on each of `threads` threads.
template <class Body>
double nanosecondsPerMessage(long count, int threads, Body body)
{
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([count, &body] {
            const Logger log(std::string(ovelmere::platform::kAppLogSubsystem), "Bench");
            for (long i = 0; i < count; ++i)
                body(log, i);
        });
    for (std::thread& worker : workers)
        worker.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return seconds * 1e9 / static_cast<double>(count);
}

}  // namespace

int main(int argc, char** argv)
{
    const long count = argc > 1 ? std::atol(argv[1]) : 20'000'000;
    const int threads = argc > 2 ? std::atoi(argv[2]) : 4;
    ovelmere::platform::setProcessLogLevel(LogLevel::notice);

    volatile long sink = 0;
    const double check = nanosecondsPerMessage(count, threads, [&sink](const Logger&, long i) {
        if (ovelmere::platform::logLevelEnabled(LogLevel::debug))
            sink = sink + i;
    });
    const double below = nanosecondsPerMessage(count, threads, [](const Logger& log, long) {
        log.debug("A detail line that nobody asked for.");
    });
    const long written = count / 1000 > 0 ? count / 1000 : 1;
    const double above = nanosecondsPerMessage(written, threads, [](const Logger& log, long) {
        log.notice("A notice that is written.");
    });
    std::printf("threads %d\n", threads);
    std::printf("level check, debug at notice:      %8.2f ns per call (%ld per thread)\n", check, count);
    std::printf("debug message below the level:     %8.2f ns per message (%ld per thread)\n", below, count);
    std::printf("notice message written:            %8.2f ns per message (%ld per thread)\n", above, written);
    return 0;
}
