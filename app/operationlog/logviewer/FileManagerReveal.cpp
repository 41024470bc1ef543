#include "app/operationlog/logviewer/FileManagerReveal.h"

#include <filesystem>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFile>
#include <QStringList>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include <sys/stat.h>

#include "app/infrastructure/queues/BlockingFileQueues.h"

namespace ovelmere {
namespace {

bool exists(const std::string& path)
{
    struct stat status{};
    return !path.empty() && ::lstat(path.c_str(), &status) == 0;
}

QUrl fileUrl(const std::string& path)
{
    return QUrl::fromLocalFile(QFile::decodeName(QByteArray::fromStdString(path)));
}

std::string folderOf(const std::string& path)
{
    return std::filesystem::path(path).parent_path().string();
}

}  // namespace

RevealTargets revealTargets(const std::vector<std::string>& paths)
{
    RevealTargets targets;
    for (const std::string& path : paths)
        if (exists(path))
            targets.items.push_back(path);
    if (!targets.items.empty()) {
        targets.folder = folderOf(targets.items.front());
    } else if (!paths.empty()) {
        const std::string folder = folderOf(paths.front());
        if (exists(folder)) {
            targets.items.push_back(folder);
            targets.folder = folder;
        }
    }
    return targets;
}

QCoro::Task<void> revealInFileManager(std::vector<std::string> paths)
{
    auto checking = QtConcurrent::run(&blockingMetadataQueue(), [paths = std::move(paths)] { return revealTargets(paths); });
    const RevealTargets targets = co_await checking;
    if (targets.items.empty())
        co_return;
    QStringList uris;
    for (const std::string& item : targets.items)
        uris << fileUrl(item).toString();
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QUrl folder = fileUrl(targets.folder);
    if (!bus.isConnected()) {
        QDesktopServices::openUrl(folder);
        co_return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
                                                      QStringLiteral("/org/freedesktop/FileManager1"),
                                                      QStringLiteral("org.freedesktop.FileManager1"),
                                                      QStringLiteral("ShowItems"));
    call << uris << QString();
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), nullptr);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [watcher, folder] {
        if (watcher->isError())  // no file manager answers on the bus
            QDesktopServices::openUrl(folder);
        watcher->deleteLater();
    });
}

}  // namespace ovelmere
