#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include <QObject>

namespace ovelmere {

// A held system activity; ending it is releasing the token.
using ActivityToken = std::shared_ptr<void>;

// Holds one system activity (no idle sleep) for exactly as long as the application reports
// active work. The application hands it one reading of active work and tells it whenever
// something that reading depends on may have changed; each burst of changes makes one re-read on
// the event loop. Knows nothing about the jobs. Main thread.
class ProcessingActivityProtection : public QObject {
    Q_OBJECT
public:
    struct Activity {
        std::function<ActivityToken()> begin{};
        std::function<void(ActivityToken)> end{};  // empty: dropping the token ends the activity
    };

    explicit ProcessingActivityProtection(Activity activity, QObject* parent = nullptr);

    // Installs the reading and reads it at once; nothing when a reading is installed already.
    void start(std::function<bool()> readActiveWork);
    // Drops the reading and ends a held activity; later scheduled re-reads do nothing.
    void stop();
    // Something the reading depends on may have changed: one re-read per burst, on the event loop.
    void workMayHaveChanged();

    bool holdsActivity() const { return m_activity != nullptr; }
    int64_t generation() const { return m_generation; }

private:
    void observe(int64_t generation);

    Activity m_functions;
    ActivityToken m_activity{};
    std::function<bool()> m_readActiveWork{};
    int64_t m_generation = 0;
    std::optional<int64_t> m_scheduledFor{};
};

}  // namespace ovelmere
