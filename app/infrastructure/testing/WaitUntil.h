#pragma once

#include <functional>

#include <QCoreApplication>
#include <QElapsedTimer>

namespace ovelmere::testing {

// Runs the event loop until `done` answers true or `milliseconds` have passed; answers `done()`
// as it stands at the end. For tests that wait on work of a whole application.
inline bool waitUntil(const std::function<bool()>& done, int milliseconds = 60000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

}  // namespace ovelmere::testing
