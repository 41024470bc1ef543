#pragma once

#include <functional>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>

#include "app/gallery/common/EditorSaveDestinationCoordinator.h"
#include "app/launch/LaunchSequence.h"
#include "app/main/application/OvelmereApp.h"
#include "app/thumbnails/plan/ThumbnailBuildPlanCoordinator.h"

namespace ovelmere::testing {

// Starts the application and runs the event loop until its launch has ended, no catalogue writer
// is busy (the launch starts the stamps and the stack split last) and the online-only check is
// done, or until `stop` answers true (a termination the test counts), for at most `milliseconds`.
// Answers whether the launch ended and settled so. The connection ends with the call.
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
    // The online-only check the launch hands on begins a turn of the event loop after it.
    const auto maintaining = [&app] {
        return (app.editorSaves() && app.editorSaves()->writersBusy()) || !app.thumbnailPlan().launchCheckStarted() ||
               app.thumbnailPlan().isLaunchCloudCheckRunning();
    };
    while (finished && maintaining() && !(stop && stop()) && timer.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return finished && (!maintaining() || (stop && stop()));
}

// Waits until no other catalogue writer has been busy for a second: the passes a catalogue
// change sets off (search index, film negatives) start a moment after it, and while they run an
// editor save, a rotation, the tagging sheet's Apply or a folder relocation is refused.
inline bool writersSettled(OvelmereApp& app, int milliseconds = 60000)
{
    QElapsedTimer quiet;
    quiet.start();
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds) {
        if (app.editorSaves() && app.editorSaves()->writersBusy())
            quiet.restart();
        else if (quiet.elapsed() >= 1000)
            return true;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return false;
}

}  // namespace ovelmere::testing
