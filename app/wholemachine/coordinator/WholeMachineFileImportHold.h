#pragma once

#include <functional>
#include <optional>
#include <string>

#include <QObject>
#include <QPointer>
#include <qcoro/qcorotask.h>

#include "app/savedscan/SelfStartLaunchSettlement.h"
#include "app/wholemachine/coordinator/WholeMachineWriterGates.h"

namespace ovelmere {

namespace platform {
class Preferences;
}

// File Import's turns around the saved scan. At launch, when a run of the saved scan was under
// way at the last close and the saved scan cannot be read now, File Import is held while the
// scan is looked at again (at most ten minutes of pauses), the earlier run is settled, and
// File Import is released. A run that carried on by itself owes File Import a turn once it
// lets go. Main thread; at most one wait and one owed turn run at a time.
class WholeMachineFileImportHold : public QObject {
    Q_OBJECT
public:
    struct Services {
        platform::Preferences* preferences = nullptr;
        // One look at the saved scan (the coordinator's standing read).
        SavedScanStandingReader read{};
        std::function<bool()> preparingToQuit{};          // empty: never
        std::function<bool()> launchHeldByUnfinishedSave{};  // empty: never
        // File Import carries on its unfinished jobs unless a pass already runs. Empty: nothing.
        std::function<void()> fileImportTakesTurn{};
        FileImportStatusLine status{};
        LaunchPause pause{};  // tests; else a timer
    };

    static constexpr const char* kNoTurnSentence =
        "The end of this wait gives File Import no turn, because an unfinished photo save holds this start of "
        "Ovelmere.";
    static constexpr const char* kTurnSentence = "File Import may add photos again.";

    explicit WholeMachineFileImportHold(Services services, QObject* parent = nullptr);

    // While true File Import adds no photos.
    bool holdsFileImport() const { return m_holdsFileImport; }
    bool isWaiting() const { return m_waiting; }
    bool isTurnOwed() const { return m_turnOwed; }
    // The self-started run's record has been settled (false from the run's start until then).
    bool selfStartedRunSettled() const { return m_selfStartedRunSettled; }

    // Called by the launch check in every outcome: starts the wait when the last read of the
    // saved scan failed and the self-start record says a run was under way.
    void waitForUnreadableSavedScanIfNeeded(bool lastSavedScanReadFailed);

    // A run that carried on by itself started: File Import's turn is owed until it lets go.
    void selfStartedRunStarted();
    // That run's task ended; an owed turn waiting for it goes ahead.
    void selfStartedRunEnded();
    // That run's record was settled, after the work after the scan it handed over.
    void markSelfStartedRunSettled() { m_selfStartedRunSettled = true; }
    // Gives the owed turn once the self-started run has ended, unless a quit is being prepared
    // (a cancelled quit calls this again).
    void takeOwedImportTurn();

signals:
    void changed();
    // The wait ended (File Import released, whatever the outcome).
    void released();

private:
    QCoro::Task<void> waitAndRelease(std::string closing);
    void release();
    void giveOwedTurn();
    bool quitting() const { return m_services.preparingToQuit && m_services.preparingToQuit(); }

    Services m_services;
    bool m_holdsFileImport = false;
    bool m_waiting = false;
    bool m_turnOwed = false;
    bool m_selfStartedRunActive = false;
    bool m_selfStartedRunSettled = false;
    bool m_turnWakeUpPending = false;
};

}  // namespace ovelmere
