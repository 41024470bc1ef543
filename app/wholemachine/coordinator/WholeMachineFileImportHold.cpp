/*
 * Keeps File Import back at launch while an interrupted run's saved scan cannot be read, and gives
 * File Import its turn after a run that started by itself. The first path goes from the launch
 * check through a detached coroutine to release(), which drops the hold, tells listeners and may
 * give the turn. The second path is a small set of flags: a started run creates the debt, and
 * giveOwedTurn() pays it once the turn was asked for and the run has ended, in whichever order
 * those two come. Both paths end in the same fileImportTakesTurn callback.
 */
#include "app/wholemachine/coordinator/WholeMachineFileImportHold.h"

#include "app/savedscan/SavedScanSelfStartRecord.h"

namespace ovelmere {

WholeMachineFileImportHold::WholeMachineFileImportHold(Services services, QObject* parent)
    : QObject(parent), m_services(std::move(services))
{
}

void WholeMachineFileImportHold::waitForUnreadableSavedScanIfNeeded(bool lastSavedScanReadFailed)
{
    if (!lastSavedScanReadFailed || m_holdsFileImport || m_waiting || !m_services.preferences)
        return;
    // Without a record, or with one that says no run was under way, there is nothing to settle, so
    // File Import is not held even though the read failed.
    const std::optional<SavedScanSelfStartRecord> record = SavedScanSelfStartRecord::load(*m_services.preferences);
    if (!record || !record->running)
        return;
    m_holdsFileImport = true;
    logSelfStart("Scan Everything: a run of the saved scan was under way when Ovelmere was last closed, and the saved "
                 "scan cannot be read now. File Import adds no photos until the saved scan can be read.",
                 true);
    // This answer just picks the log's closing sentence; release() asks again before it gives a
    // turn.
    const bool heldBySave = m_services.launchHeldByUnfinishedSave && m_services.launchHeldByUnfinishedSave();
    m_waiting = true;
    // Sent after both flags are set, so a listener sees the hold and the wait together.
    emit changed();
    // The task is not awaited: a QCoro task starts at once and runs on after its handle is
    // dropped.
    waitAndRelease(heldBySave ? kNoTurnSentence : kTurnSentence);
}

QCoro::Task<void> WholeMachineFileImportHold::waitAndRelease(std::string closing)
{
    // The object can be destroyed while the coroutine is suspended. The pointer then reads null,
    // and the check after the co_await returns before a member is touched.
    QPointer self(this);
    Services& services = m_services;
    auto settling = settleSelfStartWhenReadable(
        services.preferences, services.read, [self] { return self && self->quitting(); }, services.pause);
    const SelfStartSettlementOutcome outcome = co_await std::move(settling);
    if (!self)
        co_return;
    switch (outcome.how) {
    case SelfStartSettlement::nothingUnderWay:
    case SelfStartSettlement::settledElsewhere:
        break;
    case SelfStartSettlement::gaveUp:
        logSelfStart("Scan Everything: the saved scan still cannot be read after ten minutes. Its earlier run is "
                     "counted as no further on. " + closing,
                     true);
        break;
    case SelfStartSettlement::noScanLeft:
        logSelfStart("Scan Everything: the saved scan can be read again, and no saved scan is left that carries on by "
                     "itself. Its earlier run is counted as no further on. " + closing,
                     false);
        break;
    case SelfStartSettlement::unfinished:
        logSelfStart("Scan Everything: the saved scan can be read again, and its earlier run is settled. " + closing,
                     false);
        break;
    case SelfStartSettlement::finished:
        logSelfStart("Scan Everything: the saved scan can be read again, and it is finished. Its earlier run is "
                     "settled. " + closing,
                     false);
        break;
    case SelfStartSettlement::finishedOtherScan:
        logSelfStart("Scan Everything: the saved scan can be read again. It is a different scan from the one that was "
                     "under way, and it is finished. The record of the earlier run is replaced by this scan's. " +
                         closing,
                     false);
        break;
    }
    // Giving up comes here too, so an unreadable scan cannot hold File Import for good.
    release();
}

void WholeMachineFileImportHold::release()
{
    // Both flags fall before the signals and the turn, so whoever reacts to them already finds
    // File Import free.
    m_waiting = false;
    m_holdsFileImport = false;
    clearFileImportWaitingNotice(m_services.status);
    emit changed();
    emit released();
    const bool heldBySave = m_services.launchHeldByUnfinishedSave && m_services.launchHeldByUnfinishedSave();
    if (!heldBySave && m_services.fileImportTakesTurn)
        m_services.fileImportTakesTurn();
}

void WholeMachineFileImportHold::selfStartedRunStarted()
{
    m_selfStartedRunActive = true;
    m_selfStartedRunSettled = false;
    // A flag, not a count: two runs before a turn is given still owe one turn.
    m_turnOwed = true;
}

void WholeMachineFileImportHold::selfStartedRunEnded()
{
    m_selfStartedRunActive = false;
    if (m_turnWakeUpPending)
        giveOwedTurn();
}

// Works in either order. Asked while the run is active, it sets the pending flag and
// selfStartedRunEnded() gives the turn; asked after the run ended, it gives the turn at once. A
// second request while one is pending does nothing.
void WholeMachineFileImportHold::takeOwedImportTurn()
{
    if (!m_turnOwed || m_turnWakeUpPending)
        return;
    m_turnWakeUpPending = true;
    if (!m_selfStartedRunActive)
        giveOwedTurn();
}

void WholeMachineFileImportHold::giveOwedTurn()
{
    // Cleared before the quit test. Were it left set, the request after a cancelled quit would be
    // turned away as already pending.
    m_turnWakeUpPending = false;
    if (!m_turnOwed || quitting())
        return;  // still owed: a cancelled quit asks again
    // Cleared before the callback, so a request made from inside it finds no debt and cannot give
    // a second turn.
    m_turnOwed = false;
    if (m_services.fileImportTakesTurn)
        m_services.fileImportTakesTurn();
}

}  // namespace ovelmere
