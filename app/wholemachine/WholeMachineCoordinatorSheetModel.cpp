/*
 * Turns the drives coordinator's state into the plain values the sheet shows, and passes the
 * sheet's actions back to it. Each call of state() builds a new snapshot; a change in the
 * coordinator is passed on as this model's own signal, after which the sheet can read again. The
 * model hands out a run id of its own, and actions that carry an older id are dropped. The
 * coordinator may go away first: the pointer to it then reads null and the actions do nothing.
 */
#include "app/wholemachine/WholeMachineCoordinatorSheetModel.h"

#include <QDateTime>
#include <QLocale>
#include <QUuid>

#include "app/wholemachine/WholeMachineDrivesCoordinator.h"
#include "app/wholemachine/WholeMachineReportText.h"

namespace ovelmere {

namespace {

using Choice = WholeMachineDrivesCoordinator::DriveChoice;

// This and coordinatorChoice() must stay each other's mirror, or a choice would change on its way
// to the sheet and back. A value outside the three falls to dontScan, so an unknown choice cannot
// start a scan.
WholeMachineDriveChoice sheetChoice(Choice choice)
{
    switch (choice) {
    case Choice::dontScan: return WholeMachineDriveChoice::dontScan;
    case Choice::scan: return WholeMachineDriveChoice::scan;
    case Choice::scanAndLookForCatalogs: return WholeMachineDriveChoice::scanAndLookForCatalogs;
    }
    return WholeMachineDriveChoice::dontScan;
}

Choice coordinatorChoice(WholeMachineDriveChoice choice)
{
    switch (choice) {
    case WholeMachineDriveChoice::dontScan: return Choice::dontScan;
    case WholeMachineDriveChoice::scan: return Choice::scan;
    case WholeMachineDriveChoice::scanAndLookForCatalogs: return Choice::scanAndLookForCatalogs;
    }
    return Choice::dontScan;
}

std::string writtenAt()
{
    const QLocale locale;
    // The clock is read once, so date and time belong to the same moment even around midnight.
    const QDateTime now = QDateTime::currentDateTime();
    return (locale.toString(now.date(), QLocale::LongFormat) + QLatin1Char(' ') +
            locale.toString(now.time(), QLocale::ShortFormat))
        .toStdString();
}

}  // namespace

// The run id made here belongs to this model and is not the coordinator's runID().
// cancelChoosing() and startNewScan() replace it, which makes ids the sheet still holds from
// before stale.
WholeMachineCoordinatorSheetModel::WholeMachineCoordinatorSheetModel(WholeMachineDrivesCoordinator& coordinator,
                                                                     std::function<int64_t()> textSize, QObject* parent)
    : WholeMachineSheetModel(parent)
    , m_coordinator(&coordinator)
    , m_textSize(std::move(textSize))
    , m_runID(QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString())
{
    connect(&coordinator, &WholeMachineDrivesCoordinator::changed, this, &WholeMachineSheetModel::changed);
}

WholeMachineSheetState WholeMachineCoordinatorSheetModel::state() const
{
    WholeMachineSheetState state;
    state.runID = m_runID;
    // The size is asked for on each call, so a changed preference shows in the next snapshot.
    state.textSizePreference = m_textSize ? m_textSize() : 0;
    // Without a coordinator the snapshot has its run id and text size, and defaults for the rest.
    if (!m_coordinator)
        return state;
    const WholeMachineDrivesCoordinator& c = *m_coordinator;
    state.phase = c.phase();
    state.failureMessage = c.phaseMessage().toStdString();
    state.volumes = c.volumes();
    state.selectedRoots = c.selectedRoots();
    for (const auto& [root, choice] : c.driveChoices())
        state.driveChoices[root] = sheetChoice(choice);
    // Access is checked at Go; until then a drive that is not a backup counts as readable.
    for (const WholeMachineVolume& volume : state.volumes)
        state.results.push_back({.rootPath = volume.rootPath,
                                 .displayName = volume.displayName,
                                 .status = volume.kind == WholeMachineVolumeKind::timeMachine
                                               ? WholeMachineGrantStatus::excludedTimeMachine
                                               : WholeMachineGrantStatus::alreadyReadable,
                                 .isListable = volume.kind != WholeMachineVolumeKind::timeMachine});
    state.librarySearchFinished = true;
    state.discoveryProgressFraction = c.progressFraction();
    state.discoveryProgressText = c.progressText().toStdString();
    state.discoveryReportText = c.reportText().toStdString();
    state.currentRunStartedByItself = c.currentRunStartedByItself();
    state.isBusy = state.phase == DrivesPhase::discovering;
    // A result can be left over from an earlier run, so it is reported just in the done phase.
    if (const auto& result = c.lastResult(); result && state.phase == DrivesPhase::done) {
        state.discoveryIsPartial = result->isPartial();
        state.discoveryWasCancelled = result->cancelled;
        state.discoveryHeadline = c.discoveryHeadline().toStdString();
        state.reportKind = WholeMachineReportKind::findings;
        // A look added nothing: its findings are the discovery report as it stands, with its
        // look-only header. The opening of a run's document would claim that everything found
        // is in the library.
        state.wholeReportText = wholeMachineWholeReportText(state.reportKind, writtenAt(), state.discoveryReportText);
    }
    if (state.phase == DrivesPhase::finished && !c.isProcessingFollowUp()) {
        // The run's report: how it ended and what is left, then what it added and looked through.
        state.reportKind = WholeMachineReportKind::results;
        std::string document;
        // The full document needs both the snapshot and the summary. With one of them missing, the
        // other branch builds a shorter text from the outcome, the messages and the plain report.
        if (const auto& snapshot = c.completionSnapshot(); snapshot && c.lastScanSummary()) {
            document = wholeMachineReportDocument({.summary = *c.lastScanSummary(),
                                                   .completed = c.runCompletedSuccessfully(),
                                                   .messages = c.completionMessages(),
                                                   .libraries = snapshot->libraries,
                                                   .files = snapshot->files,
                                                   .discovery = snapshot->discovery});
        } else {
            // A run that failed before it could record itself: how it ended, then its report.
            document = c.runCompletedSuccessfully() ? "The scan finished." : "The scan ended with some work not done.";
            // Each message is wrapped to the report's width by itself, so every message begins on
            // a new line.
            for (const std::string& message : c.completionMessages())
                for (const std::string& line : wholeMachineWrapText(message, kWholeMachineReportWidth, ""))
                    document += "\n" + line;
            document += "\n\n" + c.reportText().toStdString();
        }
        state.wholeReportText = wholeMachineWholeReportText(state.reportKind, writtenAt(), document);
    }
    state.isProcessingFollowUp = c.isProcessingFollowUp();
    state.runCompletedSuccessfully = c.runCompletedSuccessfully();
    state.completionMessages = c.completionMessages();
    state.backupRestoreBlocksWriters = c.writersBlocked();
    state.cloudOffer.roots = c.cloudOfferRoots();
    state.cloudDownloadConsented = c.cloudDownloadConsented();
    state.hasSavedWorklist = c.savedScanID().has_value();
    state.savedScanDescription = c.savedScanDescription();
    state.canResumeSavedScan = c.canResumeSavedScan();
    state.canStartNewScan = c.canStartNewScan();
    return state;
}

void WholeMachineCoordinatorSheetModel::setDriveChoice(WholeMachineDriveChoice choice, const std::string& root)
{
    if (m_coordinator)
        m_coordinator->setDriveChoice(coordinatorChoice(choice), root);
}

void WholeMachineCoordinatorSheetModel::setCloudDownloadConsented(bool value)
{
    if (m_coordinator)
        m_coordinator->setCloudDownloadConsented(value);
}

void WholeMachineCoordinatorSheetModel::refreshDrives(const std::string& runID)
{
    if (m_coordinator && isCurrent(runID) && m_coordinator->phase() == DrivesPhase::choosing)
        m_coordinator->beginSession();
}

std::optional<std::string> WholeMachineCoordinatorSheetModel::startAcceptedRun()
{
    // The same rule that decides whether Go is possible is asked again on a fresh state, since the
    // sheet may have shown an older one.
    if (!m_coordinator || !wholeMachineCanStartScan(state()))
        return std::nullopt;
    // go() is a coroutine and is not awaited. The id returned below means that the start was asked
    // for; go() can still turn it down, for example while other writers are busy, and how it went
    // shows in the phase.
    m_coordinator->go();
    return m_runID;
}

void WholeMachineCoordinatorSheetModel::stopRun(const std::string& runID)
{
    if (m_coordinator && isCurrent(runID))
        m_coordinator->stopDiscovery();
}

// The second argument is ignored: the coordinator's request has no notion of taking focus.
void WholeMachineCoordinatorSheetModel::requestPresentation(const std::string& runID, bool)
{
    if (m_coordinator && isCurrent(runID))
        m_coordinator->requestPresentation();
}

void WholeMachineCoordinatorSheetModel::endPresentation(const std::string& runID)
{
    if (m_coordinator && isCurrent(runID))
        m_coordinator->endPresentation();
}

void WholeMachineCoordinatorSheetModel::cancelChoosing(const std::string& runID)
{
    if (!m_coordinator || !isCurrent(runID) || m_coordinator->phase() != DrivesPhase::choosing)
        return;
    // The id changes before the coordinator is called, so whatever that call sets off already sees
    // the new one. A second cancel with the old id finds nothing to do. closeChoosing() gets the
    // coordinator's own id, because this model's id means nothing there.
    m_runID = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    m_coordinator->closeChoosing(m_coordinator->runID());
}

void WholeMachineCoordinatorSheetModel::startNewScan(const std::string& runID)
{
    // The permission is read from a fresh snapshot, not from what the sheet last drew. Its answer
    // comes from the coordinator, which refuses while a run is working or another writer is busy.
    if (!m_coordinator || !isCurrent(runID) || !state().canStartNewScan)
        return;
    m_runID = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    m_coordinator->beginSession();
}

void WholeMachineCoordinatorSheetModel::resumeSavedScan()
{
    // False marks the resume as the user's own, and the coordinator then records it as a user
    // start.
    if (m_coordinator && state().canResumeSavedScan)
        m_coordinator->resumeSavedScan(false);
}

}  // namespace ovelmere
