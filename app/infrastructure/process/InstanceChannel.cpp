/*
 * Passes a one-line request and reply over a local socket, so that a launch can reach the instance
 * already running. Both sides derive the socket name from the lock file path. The listening side
 * answers from its event loop through signals, while activateOtherInstance() uses blocking waits
 * and needs no running loop.
 */
#include "app/infrastructure/process/InstanceChannel.h"

#include <QCryptographicHash>
#include <QLocalSocket>

namespace ovelmere {
namespace {

constexpr char kActivate[] = "activate\n";
constexpr char kActivated[] = "activated\n";

}  // namespace

QString InstanceChannel::serverName(const std::filesystem::path& lockFile)
{
    // Sixteen hex digits of the digest keep the name short and free of path separators, however
    // long the path is.
    const QByteArray digest =
        QCryptographicHash::hash(QByteArray::fromStdString(lockFile.string()), QCryptographicHash::Sha256);
    return QStringLiteral("com.quenmoor.Ovelmere.instance.") + QString::fromLatin1(digest.toHex().left(16));
}

InstanceChannel::InstanceChannel(std::filesystem::path lockFile, QObject* parent)
    : QObject(parent)
    , m_lockFile(std::move(lockFile))
    , m_server(new QLocalServer(this))
{
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &InstanceChannel::answer);
}

bool InstanceChannel::listen()
{
    const QString name = serverName(m_lockFile);
    QLocalServer::removeServer(name);
    return m_server->listen(name);
}

void InstanceChannel::answer()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            // A line may arrive in pieces; an incomplete one stays buffered until a later
            // readyRead.
            if (!socket->canReadLine())
                return;
            if (socket->readLine() != kActivate) {
                socket->disconnectFromServer();
                return;
            }
            // The reply is flushed before the signal, so a slow slot does not use up the caller's
            // timeout.
            socket->write(kActivated);
            socket->flush();
            emit activationRequested();
        });
    }
}

bool InstanceChannel::activateOtherInstance(const std::filesystem::path& lockFile, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(serverName(lockFile));
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write(kActivate);
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(timeoutMs))
            return false;
    }
    return socket.readLine() == kActivated;
}

}  // namespace ovelmere
