/*
 * Asks logind over the system bus to block idle and sleep for as long as a returned token lives.
 * begin() hands out the token at once, and the reply later puts a descriptor into it; releasing
 * the last reference closes that descriptor and ends the block. Failures are logged once per
 * inhibitor and never reach the caller.
 */
#include "app/operationlog/processingstatus/LogindSleepInhibitor.h"

#include <unistd.h>

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>

#include "platform/log/Logger.h"

namespace ovelmere {
namespace {

// A logind inhibitor lock: open while its descriptor is.
struct InhibitorLock {
    // Stays -1 until a reply succeeds, so a token without a lock has nothing to close.
    int descriptor = -1;
    ~InhibitorLock()
    {
        if (descriptor >= 0)
            ::close(descriptor);
    }
};

void logUnavailable(const QString& why)
{
    platform::Logger(std::string(platform::kAppLogSubsystem), "Activity")
        .warning("The machine could not be kept from idle sleep during long work: " + why.toStdString());
}

}  // namespace

LogindSleepInhibitor::LogindSleepInhibitor(QDBusConnection bus)
    : m_bus(std::move(bus))
{
}

// Shares its flag with the reply handler in begin(), so a missing bus and a refused call together
// produce one warning.
void LogindSleepInhibitor::noteUnavailable(const QString& why)
{
    if (m_state->loggedUnavailable)
        return;
    m_state->loggedUnavailable = true;
    logUnavailable(why);
}

ActivityToken LogindSleepInhibitor::begin()
{
    // Created before the bus check so that callers get a non-null token even when no lock can be
    // taken.
    auto lock = std::make_shared<InhibitorLock>();
    if (!m_bus.isConnected()) {
        noteUnavailable(QStringLiteral("no system bus answered."));
        return lock;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
    call << QStringLiteral("idle:sleep") << QStringLiteral("Ovelmere") << QString::fromUtf8(kReason)
         << QStringLiteral("block");
    // The call doesn't wait, so the block isn't yet in force when begin() returns. The watcher has
    // no parent and deletes itself in its handler.
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call));
    // Weak references keep the pending call from prolonging the token or the shared state; a
    // strong one would hold the lock after its owner let go.
    std::weak_ptr<InhibitorLock> weakLock = lock;
    std::weak_ptr<State> weakState = m_state;
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [weakLock, weakState](QDBusPendingCallWatcher* finished) {
                         finished->deleteLater();
                         // The reply owns its descriptor and closes it when destroyed, so the
                         // token needs a duplicate. If duplication fails, the -1 is ignored on
                         // release.
                         const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *finished;
                         if (reply.isError()) {
                             auto state = weakState.lock();
                             if (state && !state->loggedUnavailable) {
                                 state->loggedUnavailable = true;
                                 logUnavailable(reply.error().message());
                             }
                             return;
                         }
                         // A token released meanwhile leaves the reply's descriptor to close with it.
                         if (auto held = weakLock.lock())
                             held->descriptor = ::dup(reply.value().fileDescriptor());
                     });
    return lock;
}

// The lambda's shared pointer keeps the inhibitor alive for as long as the activity can still be
// begun.
ProcessingActivityProtection::Activity LogindSleepInhibitor::activity(std::shared_ptr<LogindSleepInhibitor> inhibitor)
{
    // No end function: dropping the token closes the lock's descriptor.
    return {.begin = [inhibitor] { return inhibitor->begin(); }};
}

}  // namespace ovelmere
