#pragma once

#include <filesystem>

#include <QLocalServer>
#include <QObject>
#include <QString>

namespace ovelmere {

// The local socket through which a second launch brings the running instance forward.
// The running instance listens once its main window exists; a launch that finds nobody
// listening treats the other process as still starting.
class InstanceChannel : public QObject {
    Q_OBJECT
public:
    // One name per lock file, so separate data folders never meet.
    static QString serverName(const std::filesystem::path& lockFile);

    explicit InstanceChannel(std::filesystem::path lockFile, QObject* parent = nullptr);
    // Only the lease holder calls this: a socket left by a crashed holder is removed first.
    bool listen();

    // Asks the instance listening for `lockFile` to come forward; true when it answered.
    // Blocks the caller for at most `timeoutMs`; used before any window exists.
    static bool activateOtherInstance(const std::filesystem::path& lockFile, int timeoutMs = 2000);

signals:
    void activationRequested();

private:
    void answer();

    std::filesystem::path m_lockFile;
    QLocalServer* m_server = nullptr;
};

}  // namespace ovelmere
