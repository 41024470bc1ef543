#pragma once

#include <functional>

#include <QCoreApplication>
#include <QElapsedTimer>

namespace ovelmere::testing {

// Runs the event loop until `done` holds or `ms` have passed; answers whether it holds.
inline bool settle(const std::function<bool()>& done, int ms = 60000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

}  // namespace ovelmere::testing
