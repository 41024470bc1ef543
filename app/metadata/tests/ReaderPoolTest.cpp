/*
 * Runs the reader pool against real fake-worker processes: readers are started, checked in, and
 * then taken, retired or left to go idle. The tests look at which reader the pool hands out, what
 * it logs about the ones it passes over, and whether the processes have been reaped. Closing is
 * waited for before a child's exit is examined.
 */
#include "app/metadata/ReaderPool.h"

#include <chrono>
#include <fstream>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>

#include <gtest/gtest.h>

#include "app/metadata/ReaderProcesses.h"
#include "app/metadata/WorkerExchange.h"
#include "platform/log/Logger.h"
#include "platform/testing/TempDir.h"

namespace ovelmere {
namespace {

using namespace std::chrono_literals;

// Gives null when the launch failed, so callers assert on the result before they use it.
std::shared_ptr<Reader> startFake(LaunchFailureStreak& streak)
{
    ReaderStart start = spawnReader(OVELMERE_FAKE_WORKER_PATH, streak);
    auto* reader = std::get_if<std::shared_ptr<Reader>>(&start);
    return reader ? *reader : nullptr;
}

TEST(ReaderPool, TakesTheNewestHealthyReaderOfTheSameProgram)
{
    MetadataReaderSettings settings;
    WorkerAdmission admission(settings);
    LaunchFailureStreak streak(settings);
    ReaderPool pool(settings, admission);
    auto older = startFake(streak);
    auto newer = startFake(streak);
    ASSERT_TRUE(older && newer);
    pool.checkIn(older);
    pool.checkIn(newer);
    EXPECT_EQ(pool.take("/other/program"), nullptr);
    EXPECT_EQ(pool.take(OVELMERE_FAKE_WORKER_PATH), newer);
    EXPECT_EQ(pool.take(OVELMERE_FAKE_WORKER_PATH), older);
    EXPECT_EQ(pool.take(OVELMERE_FAKE_WORKER_PATH), nullptr);
    pool.retire(older);
    pool.retire(newer);
    // Retiring does not promise that the process has ended; the exit checks below need this wait
    // first.
    pool.waitUntilClosed();
    EXPECT_TRUE(older->child.reaped());
    EXPECT_EQ(older->child.status(), 0);  // ended by end of input, no signal needed
}

TEST(ReaderPool, SkipsAReaderThatDiedOrWroteOutOfTurn)
{
    MetadataReaderSettings settings;
    WorkerAdmission admission(settings);
    LaunchFailureStreak streak(settings);
    ReaderPool pool(settings, admission);
    ovelmere::testing::TempDir dir;
    {
        std::ofstream(dir / "a.chatty") << "x";
    }
    const int descriptor = ::open((dir / "a.chatty").c_str(), O_RDONLY | O_CLOEXEC);

    auto healthy = startFake(streak);
    auto chatty = startFake(streak);
    auto dead = startFake(streak);
    ASSERT_TRUE(healthy && chatty && dead);
    // The chatty worker leaves one byte after its reply; the dead one is killed.
    ASSERT_TRUE(std::holds_alternative<PhotoEnding>(awaitReply(*chatty, descriptor, "chatty", 5)));
    ::close(descriptor);
    // Waits up to 2 s for the extra byte to reach the socket; without it the reader could still
    // look healthy when taken.
    pollfd extra{.fd = chatty->socket, .events = POLLIN, .revents = 0};
    ASSERT_EQ(::poll(&extra, 1, 2000), 1);
    ::kill(dead->child.pid(), SIGKILL);
    // The signal takes effect in its own time, so the exit is awaited before the reader goes into
    // the pool.
    dead->child.waitForExit(2);
    // The healthy reader goes in first because the newest is tried first: take meets the dead one,
    // then the chatty one, and logs a line for each before it reaches this one.
    pool.checkIn(healthy);
    pool.checkIn(chatty);
    pool.checkIn(dead);

    std::vector<std::string> logged;
    platform::ScopedLogCapture capture([&](const platform::LogMessage& message) { logged.push_back(message.text); });
    EXPECT_EQ(pool.take(OVELMERE_FAKE_WORKER_PATH), healthy);
    EXPECT_EQ(logged.size(), 2u);
    EXPECT_EQ(logged.at(0), "A waiting reader had ended or had written out of turn after 0 photos. It is closed and "
                            "another is used.");
    pool.retire(healthy);
}

TEST(ReaderPool, RetiresReadersIdleLongerThanTheLimit)
{
    MetadataReaderSettings settings;
    settings.idleLimit = 0.2;
    settings.firstSweepDelay = 0.3;
    WorkerAdmission admission(settings);
    LaunchFailureStreak streak(settings);
    ReaderPool pool(settings, admission);

    auto stale = startFake(streak);
    ASSERT_TRUE(stale);
    pool.checkIn(stale);
    // Past the 0.2 s limit but short of the 0.3 s first sweep delay, so that take itself has to
    // notice the age.
    std::this_thread::sleep_for(250ms);
    EXPECT_EQ(pool.take(OVELMERE_FAKE_WORKER_PATH), nullptr);  // past the limit: retired, not taken

    // The sweep finds the next one on its own.
    auto idle = startFake(streak);
    pool.checkIn(idle);
    // The long deadline only bounds a failing run; the loop ends as soon as the pool is empty.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (pool.idleCount() > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    EXPECT_EQ(pool.idleCount(), 0u);
    // An idle count of zero shows only that the reader left the pool, not that its process was
    // reaped.
    pool.waitUntilClosed();
    EXPECT_TRUE(idle->child.reaped());
}

}  // namespace
}  // namespace ovelmere
