// What tests read where they once read a stream: the text of every message logged between
// start and take, at any level, each followed by a line feed. One collection at a time.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "platform/log/Logger.h"

namespace ovelmere::platform::testing {

namespace detail {

struct LogLineCollection {
    std::string category;  // empty: every category
    std::mutex mutex;
    std::string text;
    std::unique_ptr<ScopedLogCapture> capture;
};

inline std::unique_ptr<LogLineCollection>& activeLogLines()
{
    static std::unique_ptr<LogLineCollection> active;
    return active;
}

}  // namespace detail

// Starts collecting the messages of `category`, or of every category when it is empty.
inline void startLogLines(std::string category = {})
{
    auto collection = std::make_unique<detail::LogLineCollection>();
    collection->category = std::move(category);
    detail::LogLineCollection* into = collection.get();
    collection->capture = std::make_unique<ScopedLogCapture>([into](const LogMessage& message) {
        if (!into->category.empty() && message.category != into->category)
            return;
        std::lock_guard lock(into->mutex);
        into->text += message.text;
        into->text += '\n';
    });
    detail::activeLogLines() = std::move(collection);
}

// Stops collecting and answers what was collected; empty when nothing was started.
inline std::string takeLogLines()
{
    std::unique_ptr<detail::LogLineCollection> collection = std::move(detail::activeLogLines());
    if (!collection)
        return {};
    collection->capture.reset();
    return std::move(collection->text);
}

}  // namespace ovelmere::platform::testing
