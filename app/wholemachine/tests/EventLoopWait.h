#pragma once

#include <chrono>
#include <functional>

#include <QCoreApplication>

namespace ovelmere::wholemachinetesting {

// Runs the event loop until `done` holds; false when `limit` passes first.
inline bool waitUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(30))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

}  // namespace ovelmere::wholemachinetesting
