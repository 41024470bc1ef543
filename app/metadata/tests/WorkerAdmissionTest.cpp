/*
 * Exercises the limit on how many metadata readers run at once. In these tests admit() gives an
 * empty optional when a read may start and a failure when it may not, so EXPECT_FALSE means
 * admitted. An admitted read holds its slot until release(); with none free, the next caller waits
 * up to slotWait. A process given to addSurvivor() blocks admission until it has been collected.
 */
#include "app/metadata/WorkerAdmission.h"

#include <chrono>
#include <future>
#include <thread>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/log/Logger.h"

namespace ovelmere {
namespace {

using namespace std::chrono_literals;

TEST(WorkerAdmission, AWaitingReadProceedsWhenASlotFrees)
{
    MetadataReaderSettings settings;
    settings.defaultSlots = 2;
    settings.slotWait = 5;
    WorkerAdmission admission(settings);
    ASSERT_FALSE(admission.admit());
    ASSERT_FALSE(admission.admit());
    auto waiting = std::async(std::launch::async, [&] { return admission.admit(); });
    // Both slots are taken, so the third read must still be blocked after 200 ms; slotWait is 5
    // seconds, which leaves time to free a slot before it gives up.
    EXPECT_EQ(waiting.wait_for(200ms), std::future_status::timeout);
    admission.release();
    EXPECT_EQ(waiting.wait_for(60s), std::future_status::ready);
    EXPECT_FALSE(waiting.get());
    // Two admitted, one released, the waiter admitted: 2 - 1 + 1 = 2.
    EXPECT_EQ(admission.active(), 2);
    // A raised limit admits at once.
    admission.setLimit(3);
    EXPECT_FALSE(admission.admit());
}

TEST(WorkerAdmission, GivesUpAfterTheSlotWaitAndLogsTheStopOnce)
{
    MetadataReaderSettings settings;
    settings.defaultSlots = 1;
    settings.slotWait = 0.2;
    WorkerAdmission admission(settings);
    std::vector<std::string> stops;
    platform::ScopedLogCapture capture([&](const platform::LogMessage& message) {
        if (message.text.starts_with("Reading stopped. "))
            stops.push_back(message.text);
    });
    ASSERT_FALSE(admission.admit());
    for (int attempt = 0; attempt < 2; ++attempt) {
        const std::optional<MetadataReadFailure> refused = admission.admit();
        ASSERT_TRUE(refused);
        EXPECT_TRUE(refused->stopsImport);
        EXPECT_EQ(refused->message,
                  withStopSuffix("Ovelmere waited too long for its photo readers to become free, so it stopped "
                                 "reading. The files not yet read stay waiting."));
        // The detail shows whole seconds, so a wait of 0.2 reads as 0.
        EXPECT_EQ(refused->detail, "No metadata reader slot became free in 0 seconds (1 of 1 in use).");
    }
    // Both attempts were refused, but only the first may log the stop.
    EXPECT_EQ(stops.size(), 1u);
    EXPECT_EQ(admission.active(), 1);
}

TEST(WorkerAdmission, RefusesEveryReadWhileASurvivorRuns)
{
    MetadataReaderSettings settings;
    WorkerAdmission admission(settings);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child only waits to be killed and must not return from here, or it would run the rest of
    // the tests a second time.
    if (child == 0) {
        ::pause();
        ::_exit(0);
    }
    admission.addSurvivor(child);
    const std::optional<MetadataReadFailure> refused = admission.admit();
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->detail, "A previous metadata reader has not exited (process " + std::to_string(child) +
                                   "), so no further reader is started.");
    // A refused read takes no slot.
    EXPECT_EQ(admission.active(), 0);

    // Once the reaper has collected it, reading goes on.
    ::kill(child, SIGKILL);
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!admission.survivors().empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(admission.survivors().empty());
    EXPECT_FALSE(admission.admit());
}

}  // namespace
}  // namespace ovelmere
