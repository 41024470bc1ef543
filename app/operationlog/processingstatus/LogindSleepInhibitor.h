#pragma once

#include <memory>

#include <QDBusConnection>
#include <QString>

#include "app/operationlog/processingstatus/ProcessingActivityProtection.h"

namespace ovelmere {

// Idle-sleep inhibition through logind: each activity takes an "idle:sleep" block lock from
// org.freedesktop.login1.Manager.Inhibit and holds its descriptor until the token is released.
// The call never waits on the main thread: the lock arrives with the reply, and a token released
// before then drops the lock on arrival. When no bus answers, the work goes on unprotected and
// that is logged once per inhibitor. Main thread.
class LogindSleepInhibitor {
public:
    static constexpr char kReason[] = "Ovelmere is importing photos or processing its catalog";

    explicit LogindSleepInhibitor(QDBusConnection bus = QDBusConnection::systemBus());

    ActivityToken begin();
    // The activity functions for ProcessingActivityProtection; they share this inhibitor.
    static ProcessingActivityProtection::Activity activity(std::shared_ptr<LogindSleepInhibitor> inhibitor);

    bool hasLoggedUnavailable() const { return m_state->loggedUnavailable; }

private:
    struct State {
        bool loggedUnavailable = false;
    };
    void noteUnavailable(const QString& why);

    QDBusConnection m_bus;
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

}  // namespace ovelmere
