#include "app/infrastructure/queues/BlockingFileQueues.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <latch>
#include <optional>
#include <string>
#include <thread>
#include <variant>

#include <gtest/gtest.h>
#include <QThread>
#include <QTimer>

#include "app/infrastructure/testing/ModalAlerts.h"

using namespace ovelmere;

namespace {

struct Answer {
    int value = 0;
    bool ranOnMainThread = true;
    bool resumedOnMainThread = false;
};

QCoro::Task<Answer> askBody(int value)
{
    Answer answer;
    answer.value = co_await runOnBlockingMetadataQueue([value, &answer] {
        answer.ranOnMainThread = QThread::currentThread() == qApp->thread();
        return value;
    });
    answer.resumedOnMainThread = QThread::currentThread() == qApp->thread();
    co_return answer;
}

QCoro::Task<int> waitingBody(std::latch* release, int value)
{
    co_return co_await runOnBlockingMetadataQueue([release, value] {
        release->wait();
        return value;
    });
}

QCoro::Task<int> fastBody(std::latch* release, std::vector<int>* finished)
{
    const int value = co_await runOnBlockingMetadataQueue([] { return 2; });
    finished->push_back(value);
    release->count_down();  // only now may the slow body end
    co_return value;
}

}  // namespace

TEST(BlockingMetadataQueue, BodyRunsOnAWorkerAndTheCallerResumesOnItsOwnThread)
{
    ovelmere::testing::ensureApplication();
    // A body that answers at once still goes through the pool.
    const Answer answer = QCoro::waitFor(askBody(41));
    EXPECT_EQ(answer.value, 41);
    EXPECT_FALSE(answer.ranOnMainThread);
    EXPECT_TRUE(answer.resumedOnMainThread);
}

TEST(BlockingMetadataQueue, ASlowBodyDoesNotHoldUpAnotherTasksFastOne)
{
    ovelmere::testing::ensureApplication();
    std::latch release(1);
    std::vector<int> finished;
    auto slow = waitingBody(&release, 1);
    auto fast = fastBody(&release, &finished);
    // The main thread stays free: the timer fires while both bodies are out.
    bool timerFired = false;
    QTimer::singleShot(0, [&timerFired] { timerFired = true; });
    EXPECT_EQ(QCoro::waitFor(std::move(fast)), 2);
    EXPECT_EQ(QCoro::waitFor(std::move(slow)), 1);
    EXPECT_TRUE(timerFired);
    EXPECT_EQ(finished, std::vector<int>{2});
}

TEST(BlockingMetadataQueue, FailureValuesReachTheCallerUnchanged)
{
    ovelmere::testing::ensureApplication();
    using Outcome = std::variant<std::string, int>;
    const auto none = QCoro::waitFor(runOnBlockingMetadataQueue([] { return std::optional<int>{}; }));
    EXPECT_FALSE(none.has_value());
    const auto failure = QCoro::waitFor(runOnBlockingMetadataQueue([] { return Outcome{"No such file"}; }));
    ASSERT_TRUE(std::holds_alternative<std::string>(failure));
    EXPECT_EQ(std::get<std::string>(failure), "No such file");
}

// A question to the main thread is answered there while its event loop runs; once the loop has
// ended nothing answers, and the asker is told no instead of waiting for good.
TEST(AskOnMainThread, IsAnsweredWhileTheLoopRunsAndRefusedOnceItHasEnded)
{
    std::atomic<int> answer = -1;
    std::thread asker([&answer] { answer = askOnMainThread([] { return QThread::currentThread() == qApp->thread(); }); });
    while (answer < 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    asker.join();
    EXPECT_EQ(answer, 1) << "asked on the main thread";

    GTEST_FLAG_SET(death_test_style, "threadsafe");  // the end is for good: in a process of its own
    EXPECT_EXIT(
        {
            std::atomic<bool> asking = false;
            std::optional<bool> waited;
            std::thread waiting([&] {
                asking = true;
                waited = askOnMainThread([] { return true; });
            });
            while (!asking)
                std::this_thread::yield();
            std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the asker is waiting by now
            markMainLoopEnded();  // no event is processed here: only the end lets the question go
            waiting.join();
            const bool afterwards = askOnMainThread([] { return true; });
            std::exit(waited == false && !afterwards ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

