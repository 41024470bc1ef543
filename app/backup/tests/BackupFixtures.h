#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <QProcess>
#include <QStringList>

#include "app/backup/BackupLocations.h"
#include "platform/testing/FileText.h"

namespace ovelmere::testing {

// The data set's places below a temporary root, laid out as the user folders hold them.
inline BackupLocations locationsBelow(const std::filesystem::path& root)
{
    return {.appData = root / "data/Ovelmere",
            .thumbnailCache = root / "cache/thumbnails",
            .preferencesFile = root / "config/Ovelmere/preferences.json"};
}

// Runs a program with arguments; answers its exit status (-1 when it could not run).
inline int runProgram(const QString& program, const QStringList& arguments, QString* output = nullptr,
                      const QStringList& environment = {})
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    if (!environment.isEmpty())
        process.setEnvironment(environment);
    process.start(program, arguments);
    if (!process.waitForFinished(60000))
        return -1;
    if (output)
        *output = QString::fromUtf8(process.readAll());
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// A process id that no process holds: a child that has been reaped.
inline pid_t deadProcessId()
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

}  // namespace ovelmere::testing
