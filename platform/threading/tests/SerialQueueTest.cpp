#include "platform/threading/SerialQueue.h"

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

using ovelmere::platform::SerialQueue;

TEST(SerialQueue, RunsTasksOneAtATimeInOrderOnItsOwnThread)
{
    std::vector<int> order;
    std::atomic<int> running = 0;
    std::atomic<bool> overlapped = false;
    std::thread::id worker;
    {
        SerialQueue queue("com.quenmoor.Vantelle.render", "render");
        EXPECT_EQ(queue.label(), "com.quenmoor.Vantelle.render");
        for (int i = 0; i < 50; ++i)
            queue.async([&, i] {
                if (running.fetch_add(1) != 0)
                    overlapped = true;
                std::this_thread::sleep_for(std::chrono::microseconds(50));
                order.push_back(i);
                worker = std::this_thread::get_id();
                running.fetch_sub(1);
            });
    }  // destruction runs what is due
    ASSERT_EQ(order.size(), 50u);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(order[i], i);
    EXPECT_FALSE(overlapped);
    EXPECT_NE(worker, std::this_thread::get_id());
}

TEST(SerialQueue, RunsByDueTimeAndDropsWhatIsNotDueAtDestruction)
{
    std::mutex lock;
    std::vector<std::string> ran;
    auto record = [&](std::string name) {
        return [&, name] {
            std::lock_guard guard(lock);
            ran.push_back(name);
        };
    };
    std::promise<void> laterRan;
    {
        SerialQueue queue("test.queue");
        queue.asyncAfter(0.05, [&] {
            record("later")();
            laterRan.set_value();
        });
        queue.async(record("now"));
        queue.asyncAfter(3600, record("next hour"));
        laterRan.get_future().wait();
    }
    EXPECT_EQ(ran, (std::vector<std::string>{"now", "later"}));
}

TEST(SerialQueue, TwoOwnersHaveTwoThreads)
{
    SerialQueue first("first");
    SerialQueue second("second");
    std::promise<std::thread::id> firstThread;
    std::promise<std::thread::id> secondThread;
    first.async([&] { firstThread.set_value(std::this_thread::get_id()); });
    second.async([&] { secondThread.set_value(std::this_thread::get_id()); });
    EXPECT_NE(firstThread.get_future().get(), secondThread.get_future().get());
}
