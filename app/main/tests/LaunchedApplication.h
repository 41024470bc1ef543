#pragma once

#include <functional>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>

#include "app/launch/LaunchSequence.h"
#include "app/main/OvelmereApp.h"

namespace ovelmere::testing {

// Starts the application and runs the event loop until its launch has ended, or until `stop`
// answers true (a termination the test counts), for at most `milliseconds`. Answers whether the
// launch ended. The connection ends with the call.
inline bool startAndAwaitLaunch(OvelmereApp& app, const std::function<bool()>& stop = {}, int milliseconds = 60000)
{
    QObject scope;
    bool finished = false;
    QObject::connect(&app.launch(), &LaunchSequence::finished, &scope, [&finished] { finished = true; });
    app.start();
    QElapsedTimer timer;
    timer.start();
    while (!finished && !(stop && stop()) && timer.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return finished;
}

}  // namespace ovelmere::testing
