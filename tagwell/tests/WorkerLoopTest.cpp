#include "tagwell/WorkerLoop.h"

#include <sys/resource.h>

#include <gtest/gtest.h>

namespace ovelmere::tagwell {
namespace {

rlimit processorTimeLimit()
{
    rlimit limit{};
    EXPECT_EQ(::getrlimit(RLIMIT_CPU, &limit), 0);
    return limit;
}

rlim_t usedSeconds()
{
    rusage usage{};
    EXPECT_EQ(::getrusage(RUSAGE_SELF, &usage), 0);
    return rlim_t(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec);
}

TEST(WorkerLoop, LimitsEachRequestsProcessorTimeAndLiftsTheLimitAfterIt)
{
    const rlimit before = processorTimeLimit();
    if (before.rlim_max != RLIM_INFINITY)
        GTEST_SKIP() << "the hard CPU limit of this process is set; the soft one cannot be lifted past it";

    // Twice, as for two requests in a row: the allowance is counted from the time used so
    // far each time, never from the start of the process.
    for (int request = 0; request < 2; ++request) {
        SCOPED_TRACE(request);
        limitRequestProcessorTime();
        const rlimit during = processorTimeLimit();
        const rlim_t used = usedSeconds();
        EXPECT_GE(during.rlim_cur, used + requestProcessorSeconds());
        EXPECT_LE(during.rlim_cur, used + requestProcessorSeconds() + 2);
        EXPECT_EQ(during.rlim_max, RLIM_INFINITY);

        liftProcessorTimeLimit();
        EXPECT_EQ(processorTimeLimit().rlim_cur, RLIM_INFINITY);
    }
    ::setrlimit(RLIMIT_CPU, &before);
}

}  // namespace
}  // namespace ovelmere::tagwell
