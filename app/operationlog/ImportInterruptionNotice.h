#pragma once

#include <optional>

#include <QObject>

#include "app/operationlog/StripServiceStates.h"

namespace ovelmere {

namespace platform {
class Preferences;
}

// The notice that an Apple Photos or Lightroom import was still running when the application
// last quit, kept under "pendingImportInterruptionNotice" until dismissed. Main thread.
class ImportInterruptionNotice : public QObject {
    Q_OBJECT
public:
    static constexpr char kPreferenceKey[] = "pendingImportInterruptionNotice";

    // Reads a pending notice saved by an earlier run; an unreadable one counts as none.
    explicit ImportInterruptionNotice(platform::Preferences& preferences, QObject* parent = nullptr);

    const std::optional<ImportInterruptionPending>& pending() const { return m_pending; }
    void setPending(std::optional<ImportInterruptionPending> pending);
    // Writes the pending notice, or removes the key when none is pending.
    void savePending();

signals:
    void pendingChanged();

private:
    platform::Preferences& m_preferences;
    std::optional<ImportInterruptionPending> m_pending{};
};

}  // namespace ovelmere
