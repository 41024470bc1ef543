/*
 * Translates between the coordinator that runs the scan and the sheet that shows it. state()
 * builds a new snapshot on each call from the coordinator, its drive work, its library
 * orchestrator and its ingest; the changed signal tells the sheet when to read it again. The
 * action methods go the other way and hand requests to the coordinator. Those that take a run ID
 * pass it through isCurrent first, and leaving the choice of drives or starting a new scan gives
 * the model a new ID.
 */
#include "app/wholemachine/coordinator/WholeMachineCoordinatorSheetModel.h"

#include <QDateTime>
#include <QLocale>
#include <QUuid>

#include <algorithm>

#include "app/infrastructure/widgets/TextScale.h"
#include "app/operationlog/records/OperationLogFormatting.h"
#include "app/wholemachine/coordinator/WholeMachineDriveWork.h"
#include "app/wholemachine/coordinator/WholeMachineDrivesCoordinator.h"
#include "app/wholemachine/libraries/WholeMachineLibraryOrchestrator.h"
#include "app/wholemachine/report/WholeMachineReportText.h"
#include "platform/prefs/Preferences.h"

namespace ovelmere {

namespace {

using Choice = WholeMachineDrivesCoordinator::DriveChoice;

WholeMachineDriveChoice sheetChoice(Choice choice)
{
    switch (choice) {
    case Choice::dontScan: return WholeMachineDriveChoice::dontScan;
    case Choice::scan: return WholeMachineDriveChoice::scan;
    case Choice::scanAndLookForCatalogs: return WholeMachineDriveChoice::scanAndLookForCatalogs;
    }
    // Reached only by a value outside the enumerators. It falls back to not scanning, so an
    // unknown value never starts a scan of a drive. The switch has no default, which lets a
    // compiler warn when an enumerator is added and not handled.
    return WholeMachineDriveChoice::dontScan;
}

// The reverse of sheetChoice, used when the sheet sets a choice. The two must stay in step, or a
// choice would come back from state() as a different one.
Choice coordinatorChoice(WholeMachineDriveChoice choice)
{
    switch (choice) {
    case WholeMachineDriveChoice::dontScan: return Choice::dontScan;
    case WholeMachineDriveChoice::scan: return Choice::scan;
    case WholeMachineDriveChoice::scanAndLookForCatalogs: return Choice::scanAndLookForCatalogs;
    }
    return Choice::dontScan;
}

// A library's modification day (seconds since the Unix epoch, as its file check reads it) with
// its month's abbreviated name.
std::string modifiedText(double unixSeconds)
{
    // The cast drops the fraction of a second. Local time decides which day is shown: 0 seconds is
    // 1 January 1970 in UTC but still 31 December 1969 in a zone west of it.
    const QDateTime when = QDateTime::fromSecsSinceEpoch(int64_t(unixSeconds)).toLocalTime();
    return abbreviatedDateText(when.date(), QLocale(), true).toStdString();
}

// A kind outside the enumerators is shown as unsupported, like the one that is named so.
WholeMachineCatalogueCandidate::Kind sheetKind(WholeMachineLibraryKind kind)
{
    switch (kind) {
    case WholeMachineLibraryKind::lightroomCatalog: return WholeMachineCatalogueCandidate::Kind::lightroomCatalog;
    case WholeMachineLibraryKind::applePhotosLibrary: return WholeMachineCatalogueCandidate::Kind::applePhotosLibrary;
    case WholeMachineLibraryKind::unsupported: return WholeMachineCatalogueCandidate::Kind::unsupported;
    }
    return WholeMachineCatalogueCandidate::Kind::unsupported;
}

// The finds and the ticked libraries as the list shows them, and the library import's progress.
WholeMachineLibraryImportProgress libraryProgress(const WholeMachineLibraryOrchestrator& libraries)
{
    // With no library ticked there is no access to prepare, so an empty selection counts as
    // matching. startAcceptedRun relies on this: otherwise a saved scan with only photos to add
    // could be held back by a library check that has nothing to check.
    WholeMachineLibraryImportProgress progress{.selectedPaths = libraries.selectedPaths(),
                                               .isCheckingSelectedAccess = libraries.isCheckingSelectedAccess(),
                                               .preparedAccessMatchesSelection =
                                                   libraries.selectedPaths().empty() ||
                                                   libraries.preparedAccessMatchesSelection(),
                                               .isStopRequested = libraries.isStopRequested(),
                                               .progressFraction = libraries.progressFraction(),
                                               .progressText = libraries.progressText(),
                                               .deferredPostImportReads = libraries.deferredPostImportReads()};
    // Until an access check has left a result, accessFailures stays as it was initialised.
    if (const auto& prepared = libraries.preparedSelectedAccess())
        progress.accessFailures = prepared->failures;
    // Each candidate becomes one row in the orchestrator's order. An unknown modification time
    // stays empty instead of turning into a date in 1970, and a candidate is eligible exactly when
    // it carries no reason against it.
    for (const WholeMachineLibraryCandidate& candidate : libraries.candidates())
        progress.candidates.push_back(
            {.path = candidate.path,
             .displayName = candidate.displayName,
             .kind = sheetKind(candidate.kind),
             .kindLabel = candidate.kindLabel,
             .volumeName = candidate.volumeName,
             .modifiedText = candidate.modified ? std::optional(modifiedText(*candidate.modified)) : std::nullopt,
             .isEligible = !candidate.ineligibility,
             .detailText = candidate.detailText()});
    return progress;
}

// Takes the clock at the moment of the call. As state() calls it while composing a report, the
// time belongs to that snapshot and not to the end of the scan.
std::string writtenAt()
{
    return wholeMachineReportWrittenAt(QDateTime::currentDateTime(), QLocale());
}

}  // namespace

// Gives the model its first run ID, a random UUID without braces. This ID is the model's own and
// separate from the coordinator's runID(). The text size is read through a function, so that each
// snapshot gets the current value.
WholeMachineCoordinatorSheetModel::WholeMachineCoordinatorSheetModel(WholeMachineDrivesCoordinator& coordinator,
                                                                     std::function<int64_t()> textSize, QObject* parent)
    : WholeMachineSheetModel(parent)
    , m_coordinator(&coordinator)
    , m_textSize(std::move(textSize))
    , m_runID(QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString())
{
    // Signal to signal: a change in the coordinator is passed on as this model's own, with no slot
    // in between.
    connect(&coordinator, &WholeMachineDrivesCoordinator::changed, this, &WholeMachineSheetModel::changed);
}

// Delegates to the other constructor with a reader for the stored text size, then watches that
// preference. The reader holds a reference and the destructor uses the pointer, so the preferences
// must outlive this model.
WholeMachineCoordinatorSheetModel::WholeMachineCoordinatorSheetModel(WholeMachineDrivesCoordinator& coordinator,
                                                                     platform::Preferences& preferences, QObject* parent)
    : WholeMachineCoordinatorSheetModel(
          coordinator, [&preferences] { return preferences.integerValue(kTextSizePreferenceKey); }, parent)
{
    m_preferences = &preferences;
    // Observers run on the thread that changed the value; the notice is carried to this one and
    // dropped once the model is gone.
    m_textSizeWatch = preferences.addObserver([this](const std::string& key) {
        // Other preference keys are ignored. With AutoConnection the lambda runs at once when the
        // observer is already on this object's thread, and is queued to that thread otherwise.
        if (key == kTextSizePreferenceKey)
            QMetaObject::invokeMethod(this, [this] { emit changed(); }, Qt::AutoConnection);
    });
}

// The observer captures this, so it must be removed before the object goes. A model made with the
// plain text size function has registered no observer and skips the call.
WholeMachineCoordinatorSheetModel::~WholeMachineCoordinatorSheetModel()
{
    if (m_preferences)
        m_preferences->removeObserver(m_textSizeWatch);
}

// Copies everything the sheet shows into one value, so the sheet does not have to query the
// coordinator piece by piece. It changes nothing in the coordinator's choices or the run ID, and
// startAcceptedRun, startNewScan and resumeSavedScan use the same snapshot to decide whether they
// may act.
WholeMachineSheetState WholeMachineCoordinatorSheetModel::state() const
{
    WholeMachineSheetState state;
    state.runID = m_runID;
    state.textSizePreference = m_textSize ? m_textSize() : 0;
    // Without a coordinator the snapshot holds just the run ID and the text size; the remaining
    // fields keep their initial values.
    if (!m_coordinator)
        return state;
    const WholeMachineDrivesCoordinator& c = *m_coordinator;
    // The phase has to be set before the rest: the drive rows, the library search flag and both
    // report branches below test state.phase.
    state.phase = c.phase();
    state.failureMessage = c.phaseMessage().toStdString();
    state.volumes = c.volumes();
    state.selectedRoots = c.selectedRoots();
    for (const auto& [root, choice] : c.driveChoices())
        state.driveChoices[root] = sheetChoice(choice);
    // Each drive as its access check left it. While choosing, one not checked yet (or not
    // chosen) counts as readable unless it is a backup: Go waits while drive work is in flight.
    // Afterwards the checked drives are the run's.
    const WholeMachineDriveWork& work = c.driveWork();
    // Example with three drives of which one has been checked: while choosing, the sheet gets
    // three rows, the checked one and two assumed ones. In a later phase it gets only the checked
    // one. If nothing was checked at all, the drives are still listed, so the list does not go
    // empty.
    const bool listsUnchecked = state.phase == DrivesPhase::choosing || work.results().empty();
    for (const WholeMachineVolumeResult& row : work.results())
        state.results.push_back({.rootPath = row.rootPath,
                                 .displayName = row.displayName,
                                 .status = row.status,
                                 .isListable = row.isListable,
                                 .ledgerRoot = row.ledgerRoot});
    for (const WholeMachineVolume& volume : state.volumes) {
        // Drives are matched by root path, so one that already has a checked row does not get an
        // assumed row as well.
        const bool checked = std::any_of(work.results().begin(), work.results().end(),
                                         [&volume](const auto& row) { return row.rootPath == volume.rootPath; });
        if (!checked && listsUnchecked)
            state.results.push_back({.rootPath = volume.rootPath,
                                     .displayName = volume.displayName,
                                     .status = volume.kind == WholeMachineVolumeKind::timeMachine
                                                   ? WholeMachineGrantStatus::excludedTimeMachine
                                                   : WholeMachineGrantStatus::alreadyReadable,
                                     .isListable = volume.kind != WholeMachineVolumeKind::timeMachine});
    }
    // The chosen drives that still wait for a grant the user has not declined.
    for (const WholeMachineVolumeResult& row : work.results())
        if (row.status == WholeMachineGrantStatus::notGranted && state.selectedRoots.contains(row.rootPath) &&
            !work.declinedGrantRoots().contains(row.rootPath) &&
            std::find(state.rootsAwaitingGrant.begin(), state.rootsAwaitingGrant.end(), row.rootPath) ==
                state.rootsAwaitingGrant.end())
            state.rootsAwaitingGrant.push_back(row.rootPath);
    // Rows come in the order of the access checks; sorting by path keeps the list steady whatever
    // that order was. The search in the loop above has already kept out repeated paths.
    std::sort(state.rootsAwaitingGrant.begin(), state.rootsAwaitingGrant.end());
    state.driveActivity = work.driveActivity();
    state.isFindingLibraries = work.isFindingLibraries();
    // Outside the choosing phase the search counts as finished, whatever the drive work reports,
    // so the sheet does not go on waiting for it.
    state.librarySearchFinished = work.librarySearchFinished() || state.phase != DrivesPhase::choosing;
    state.librarySearchMessage = work.librarySearchMessage();
    state.materializeForMissingThumbnails = work.materializeForMissingThumbnails();
    state.hasDriveWorkInFlight = work.hasDriveWorkInFlight();
    state.progressCompleted = work.progressCompleted();
    state.progressTotal = work.progressTotal();
    state.panelsPresented = work.panelsPresented();
    state.fallbackPanelsPresented = work.fallbackPanelsPresented();
    state.libraries = libraryProgress(c.libraryOrchestrator());
    const WholeMachineIngestState& ingest = c.generalIngest().state();
    // The per-drive tallies are reduced to one sum per field, picked by member pointer. Of the
    // cloud plan the sheet learns only whether there is one.
    state.ingest = {.isWaitingForWriter = ingest.isWaitingForWriter,
                    .isStopRequested = ingest.isStopRequested,
                    .progressFraction = ingest.progressFraction,
                    .progressText = ingest.progressText,
                    .totalMetadataFailures = ingest.sum(&WholeMachineIngestDriveTally::metadataFailures),
                    .membershipChunkFailures = ingest.sum(&WholeMachineIngestDriveTally::membershipChunkFailures),
                    .added = ingest.sum(&WholeMachineIngestDriveTally::inserted),
                    .alreadyInLibrary = ingest.sum(&WholeMachineIngestDriveTally::skippedAlreadyCatalogued),
                    .hasCloudPlan = ingest.cloudPlan.has_value(),
                    .materializeForMissingThumbnails = ingest.materializeForMissingThumbnails,
                    .downloadExpectedFiles = ingest.downloadExpectedFiles,
                    .downloadFraction = ingest.downloadFraction()};
    state.isFinalizingImports = c.isFinalizingImports();
    state.isDiscoveryCancelRequested = c.isDiscoveryCancelRequested();
    state.acceptedRunStopRequested = c.acceptedRunStopRequested();
    state.preparingToQuit = c.isPreparingToQuit();
    state.discoveryProgressFraction = c.progressFraction();
    state.discoveryProgressText = c.progressText().toStdString();
    state.isStreamingDiscovery = c.isStreamingDiscovery();
    state.discoveryReportText = c.reportText().toStdString();
    state.currentRunStartedByItself = c.currentRunStartedByItself();
    state.isBusy = c.isBusy();
    state.discoveryIsPartial = c.discoveryIsPartial();
    state.discoveryWasCancelled = c.discoveryWasCancelled();
    // Needs both a result and the done phase. The headline is filled in even while follow-up work
    // runs; only the report kind drops to none then. This branch and the finished one below
    // exclude each other, since the phase has a single value.
    if (c.lastResult() && state.phase == DrivesPhase::done) {
        state.discoveryHeadline = c.discoveryHeadline().toStdString();
        // No report while the work after a scan runs.
        state.reportKind = c.isProcessingFollowUp() ? WholeMachineReportKind::none : WholeMachineReportKind::findings;
        // A look added nothing: its findings are what could be downloaded or chosen, then the
        // discovery report as it stands. The opening of a run's document would claim that
        // everything found is in the library.
        state.wholeReportText = wholeMachineWholeReportText(state.reportKind, writtenAt(), c.findingsDocument());
    }
    // Unlike the branch above, this one is skipped entirely during follow-up work, so a finished
    // run has no report kind or text set here until that work is over.
    if (state.phase == DrivesPhase::finished && !c.isProcessingFollowUp()) {
        // The run's report: how it ended and what is left, then what it added and looked through.
        state.reportKind = WholeMachineReportKind::results;
        const std::string document = c.resultsDocument();
        state.wholeReportText = wholeMachineWholeReportText(state.reportKind, writtenAt(), document);
    }
    state.isProcessingFollowUp = c.isProcessingFollowUp();
    state.runCompletedSuccessfully = c.runCompletedSuccessfully();
    state.completionMessages = c.completionMessages();
    state.backupRestoreBlocksWriters = c.writersBlocked();
    state.cloudOffer.roots = c.cloudOfferRoots();
    state.cloudDownloadConsented = c.cloudDownloadConsented();
    // Only the presence of a saved scan is passed on; its ID stays with the coordinator.
    state.hasSavedWorklist = c.savedScanID().has_value();
    state.savedScanDescription = c.savedScanDescription();
    state.canResumeSavedScan = c.canResumeSavedScan();
    state.hasWorkToAdd = c.hasWorkToAdd();
    state.canStartNewScan = c.canStartNewScan();
    return state;
}

// Converts the sheet's choice to the coordinator's type and hands it over with the root. Nothing
// is stored here, so the sheet sees the new choice through the next state().
void WholeMachineCoordinatorSheetModel::setDriveChoice(WholeMachineDriveChoice choice, const std::string& root)
{
    if (m_coordinator)
        m_coordinator->setDriveChoice(coordinatorChoice(choice), root);
}

// Goes to the drive work and not to the coordinator itself. Drives the user declined are left out
// of rootsAwaitingGrant in state(), so asking again needs this separate step.
void WholeMachineCoordinatorSheetModel::grantAccessAgain()
{
    if (m_coordinator)
        m_coordinator->driveWork().retryDeclinedDrives();
}

void WholeMachineCoordinatorSheetModel::setMaterializeForMissingThumbnails(bool value)
{
    if (m_coordinator)
        m_coordinator->driveWork().setMaterializeForMissingThumbnails(value);
}

void WholeMachineCoordinatorSheetModel::setCatalog(const std::string& path, bool selected)
{
    if (m_coordinator)
        m_coordinator->driveWork().setCatalog(path, selected);
}

void WholeMachineCoordinatorSheetModel::setAllCatalogsSelected(bool selected)
{
    if (m_coordinator)
        m_coordinator->driveWork().setAllCatalogs(selected);
}

void WholeMachineCoordinatorSheetModel::retryFailedSavedFiles()
{
    if (m_coordinator)
        m_coordinator->retrySavedFiles();
}

void WholeMachineCoordinatorSheetModel::setCloudDownloadConsented(bool value)
{
    if (m_coordinator)
        m_coordinator->setCloudDownloadConsented(value);
}

// Two IDs are in play: the one passed in is checked against this model, while the coordinator is
// given its own. Passing the sheet's ID on would hand the coordinator an ID it did not issue.
// stopRun, cancelChoosing and startNewScan do the same.
void WholeMachineCoordinatorSheetModel::refreshDrives(const std::string& runID)
{
    if (m_coordinator && isCurrent(runID))
        m_coordinator->reloadDrives(m_coordinator->runID());
}

// Returns the run ID when the run was handed to the coordinator, and nothing when it was refused.
// Both conditions are tested on one snapshot, so they cannot see different states.
std::optional<std::string> WholeMachineCoordinatorSheetModel::startAcceptedRun()
{
    if (!m_coordinator)
        return std::nullopt;
    // While drives are chosen, or after a look through a saved scan that has photos or
    // libraries to add.
    const WholeMachineSheetState now = state();
    // The prepared access must fit the libraries ticked now; a tick changed since the check blocks
    // the start. With phase done, work to add and no library ticked, the match is true and the run
    // may start.
    const bool afterLook =
        now.phase == DrivesPhase::done && now.hasWorkToAdd && now.libraries.preparedAccessMatchesSelection;
    if (!wholeMachineCanStartScan(now) && !afterLook)
        return std::nullopt;
    m_coordinator->go();
    return m_runID;
}

// Only asks for a stop. How far it has got is read from state(), for example in
// acceptedRunStopRequested and isDiscoveryCancelRequested.
void WholeMachineCoordinatorSheetModel::stopRun(const std::string& runID)
{
    if (m_coordinator && isCurrent(runID))
        m_coordinator->requestStop(m_coordinator->runID());
}

void WholeMachineCoordinatorSheetModel::requestPresentation(const std::string& runID, bool takesFocus)
{
    if (m_coordinator && isCurrent(runID))
        m_coordinator->requestPresentation(takesFocus);
}

void WholeMachineCoordinatorSheetModel::endPresentation(const std::string& runID)
{
    if (m_coordinator && isCurrent(runID))
        m_coordinator->endPresentation();
}

// Has an effect only while drives are being chosen; in other phases the call is ignored, so it
// cannot serve to end a running scan.
void WholeMachineCoordinatorSheetModel::cancelChoosing(const std::string& runID)
{
    if (!m_coordinator || !isCurrent(runID) || m_coordinator->phase() != DrivesPhase::choosing)
        return;
    // The ID changes before the coordinator is called, so a state() read in answer to a change
    // during that call already carries the new one.
    m_runID = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    m_coordinator->closeChoosing(m_coordinator->runID());
}

// Tests the same canStartNewScan flag that the sheet is shown, taken fresh here because the
// sheet's copy may be out of date by the time of the call.
void WholeMachineCoordinatorSheetModel::startNewScan(const std::string& runID)
{
    if (!m_coordinator || !isCurrent(runID) || !state().canStartNewScan)
        return;
    // Replaced ahead of the call for the same reason as in cancelChoosing. A refused request
    // returns earlier and leaves the ID as it was.
    m_runID = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    m_coordinator->startNewScan(m_coordinator->runID());
}

// Takes no run ID and keeps the current one; the only gate is canResumeSavedScan, read at the
// moment of the call.
void WholeMachineCoordinatorSheetModel::resumeSavedScan()
{
    if (m_coordinator && state().canResumeSavedScan)
        m_coordinator->resumeSavedScan(false);
}

}  // namespace ovelmere
