#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include <QApplication>
#include <QElapsedTimer>
#include <QString>

namespace ovelmere::help::testing {

// The one QApplication of the test program; never destroyed (Qt's statics go first at exit).
inline QApplication& ensureApplication()
{
    static int argc = 1;
    static char name[] = "OvelmereHelpTest";
    static char* argv[] = {name, nullptr};
    static QApplication* application = new QApplication(argc, argv);
    return *application;
}

inline void writeText(const std::filesystem::path& path, const std::string& text)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

inline QString qpath(const std::filesystem::path& path)
{
    return QString::fromStdString(path.string());
}

// Runs the event loop until `done` holds or a minute passes.
template <typename Condition>
bool waitUntil(Condition done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 60000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

}  // namespace ovelmere::help::testing
