#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <QObject>
#include <qcoro/qcorotask.h>

#include "app/launch/LaunchSequence.h"

namespace ovelmere {

namespace platform {
class Preferences;
}

// The settings a full restore carried over: at launch the pending-preferences file is applied
// to the preferences and read back (`replay`); once the restored catalogue is open, its
// unfinished log runs are closed, old scan and import markers cleared and the file removed
// durably (`finish`). One per process; main thread only.
class RestoredSettingsHandoff : public QObject {
    Q_OBJECT
public:
    using CloseOpenLogRuns = std::function<QCoro::Task<std::optional<int64_t>>(std::string summary)>;

    RestoredSettingsHandoff(platform::Preferences& preferences, std::filesystem::path pendingFile,
                            std::function<void(bool open)> setNewJobAdmissionOpen, CloseOpenLogRuns closeOpenLogRuns,
                            std::function<bool()> clearImportInterruptionNotice, QObject* parent = nullptr);

    // True: the launch may go on. False: retried later; nothing is lost.
    QCoro::Task<bool> replay();
    // True once nothing is owed (or the handoff was finished); false while it cannot finish.
    QCoro::Task<bool> finish();
    RestoredPreferencesHandoff state() const { return m_state; }

    // The durable removal of the pending-preferences file: true only when it is verifiably gone
    // after its folder was synchronized. Blocking.
    static bool removeSettingsMarker(const std::filesystem::path& marker);

private:
    platform::Preferences& m_preferences;
    std::filesystem::path m_pendingFile;
    std::function<void(bool)> m_setNewJobAdmissionOpen;
    CloseOpenLogRuns m_closeOpenLogRuns;
    // The notice loaded the backup's pending import before the handoff: it is cleared in memory too.
    std::function<bool()> m_clearImportInterruptionNotice;
    RestoredPreferencesHandoff m_state = RestoredPreferencesHandoff::unchecked;
    std::filesystem::path m_marker{};
};

}  // namespace ovelmere
