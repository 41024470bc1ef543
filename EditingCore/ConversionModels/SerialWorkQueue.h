#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace ovelmere::editing {

// A serial work queue owned by one engine object for its whole life: items run one at a
// time, in submission order, on the queue's own thread. Objects never share queues.
// Destruction runs the items already submitted, then joins the thread.
class SerialWorkQueue {
public:
    // The label is EngineResources::queueLabelPrefix followed by the suffix (".render").
    explicit SerialWorkQueue(std::string_view labelSuffix);
    ~SerialWorkQueue();

    SerialWorkQueue(const SerialWorkQueue&) = delete;
    SerialWorkQueue& operator=(const SerialWorkQueue&) = delete;

    const std::string& label() const { return m_label; }
    // Any thread may submit. An item must not throw.
    void submit(std::function<void()> work);

private:
    void run();

    std::string m_label;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_items;
    bool m_stopping = false;
    std::thread m_thread;
};

}  // namespace ovelmere::editing
