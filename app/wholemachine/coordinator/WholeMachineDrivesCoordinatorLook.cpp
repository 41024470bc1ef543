/*
 * Runs one look over a saved worklist as a single coroutine that hands the walk and the count to
 * the saved-scan queue and resumes in the coordinator between them. Its results gather in the
 * coordinator's members: first the walk result and headline, then cloud offers, report texts,
 * library candidates and saved choices. Finishing sets the phase and may present the look, and
 * recording then reads those same members, so both belong at the end. A failure or a pending quit
 * ends the look early, in the failed or the idle phase.
 */
#include "app/wholemachine/coordinator/WholeMachineDrivesCoordinator.h"

#include <QJsonArray>
#include <QPointer>

#include "app/savedscan/SavedScanQueue.h"
#include "app/wholemachine/coordinator/WholeMachineDriveWork.h"
#include "app/wholemachine/drives/WholeMachineCloudOfferCounts.h"
#include "app/wholemachine/ingest/WholeMachineProgressText.h"
#include "app/wholemachine/libraries/WholeMachineLibraryOrchestrator.h"
#include "app/wholemachine/libraries/WholeMachineLibraryRecords.h"
#include "app/wholemachine/report/WholeMachineRunCompletion.h"
#include "app/wholemachine/report/WholeMachineRunReportLog.h"
#include "app/wholemachine/report/WholeMachineTechnicalText.h"
#include "app/wholemachine/report/WholeMachineWalkReport.h"
#include "app/wholemachine/sheet/WholeMachineFindingsReport.h"
#include "app/wholemachine/walk/WholeMachineDiscoveryRun.h"

// The look through a saved scan whose choices were never accepted: the walk from its worklist,
// its counts, report, libraries and cloud offer, the window, and its record in the operation log.

namespace ovelmere {

QCoro::Task<void> WholeMachineDrivesCoordinator::discoverSavedScan(ScanWorklistStore store)
{
    // The coordinator can be destroyed while this coroutine is suspended, and the pointer then
    // reads null. It is tested after each await that is followed by more work, before any member
    // is touched; a new await needs the same test.
    QPointer self(this);
    if (m_preparingToQuit) {
        setPhase(Phase::idle);
        co_return;
    }
    m_isDiscoveryCancelRequested = false;
    m_acceptedRunStopRequested = false;
    // A fresh token for each look keeps a cancel meant for an earlier one from ending this walk.
    m_cancelToken = std::make_shared<WholeMachineDiscoveryCancelToken>();
    m_relay = std::make_shared<WholeMachineDiscoveryRelay>();
    m_rootsTotal = static_cast<int64_t>(store.header().roots.size());
    m_reportText.clear();
    m_discoveryReportText.clear();
    m_technicalText.clear();
    m_discoveryHeadline.clear();
    m_progressFraction = 0;
    m_progressText = QStringLiteral("Starting…");
    // Whether the look was stopped, or left drives short, is this look's to say.
    m_lastResult.reset();
    m_walkStoppedBeforeStart = false;
    m_walkFailedUnrecorded = false;
    setPhase(Phase::discovering);
    m_progressTimer.start();
    adoptSavedWorklist(store);
    // Shared ending for a failed look: it stops the timer, drops the token and shows the reason
    // behind the common prefix. It uses the coordinator directly, so call it only once the pointer
    // test has passed.
    const auto stopped = [this](const ScanWorklistStore::Failure& failure) {
        m_progressTimer.stop();
        m_cancelToken.reset();
        setPhase(Phase::failed, QString::fromStdString(kStoppedPrefix + failure.description()));
    };

    // The saved scan must still hold the catalogue it was made for.
    if (const auto& confirmAdmission = m_generalIngest->services().confirmAdmission) {
        // The check is optional and is skipped when no service supplies it. A returned text is the
        // reason for refusal and ends the look before any walking; an empty optional lets it go
        // on.
        auto confirming = confirmAdmission();
        const std::optional<std::string> refused = co_await std::move(confirming);
        if (!self)
            co_return;
        if (refused) {
            stopped(ScanWorklistStore::Failure{.message = *refused});
            co_return;
        }
    }

    // Folders the saved scan has looked through already are not walked again.
    auto walking = runOnSavedScanQueue<WholeMachineWorklistDiscovery>(
        [store, token = m_cancelToken, relay = m_relay, context = m_services.walkContext] {
            return WholeMachineDiscovery::discoverWorklist(store, token, relay, {}, context);
        });
    const WholeMachineWorklistDiscovery walked = co_await std::move(walking);
    if (!self)
        co_return;
    // A walk counts as failed if it reports a failure or brings no result; the fallback message
    // covers the second case, where there is no failure to quote.
    if (walked.failure || !walked.result) {
        stopped(walked.failure.value_or(ScanWorklistStore::Failure{.message = "The walk gave no result."}));
        co_return;
    }
    // Counted only after the walk, so the figures include whatever it changed in the store.
    // Pending, retryable and the receipt all come from this one count and therefore agree.
    auto counting = runOnSavedScanQueue<ScanWorklistStore::Result<ScanWorklistStore::Counts>>(
        [store] { return store.counts(); });
    const auto counts = co_await std::move(counting);
    if (!self)
        co_return;
    if (!counts.value) {
        stopped(*counts.failure);
        co_return;
    }
    m_savedPendingFileCount = counts.value->pending;
    m_savedRetryableFileCount = counts.value->retryable;
    m_savedReceiptSummary = WholeMachineRunCompletion::discoveryReceipt(*counts.value);
    m_progressTimer.stop();
    // The timer will not fire again, so progress is polled once more by hand.
    pollProgress();
    // The walk is over: a stop from here on has nothing to cancel.
    m_cancelToken.reset();
    // Leaving here keeps the last result empty, so no findings document can be built from this
    // look.
    if (m_preparingToQuit) {
        setPhase(Phase::idle);
        co_return;
    }

    // This refers into the walk's outcome, which lives in the coroutine's frame and so stays valid
    // across the awaits below.
    const WholeMachineDiscoveryResult& result = *walked.result;
    m_lastResult = result;
    m_lastDiscoveryCandidateTotal = result.total(&WholeMachineRootDiscovery::mediaCandidates);
    m_progressFraction = 1.0;
    m_discoveryHeadline = QString::fromStdString(wholeMachineLookOnlyHeadline(result));
    // Announced before the cloud offers are awaited, so the headline and full progress need not
    // wait for them.
    emit changed();
    auto offering = cloudOffersOf(result);
    std::vector<WholeMachineCloudOfferRoot> offers = co_await std::move(offering);
    if (!self)
        co_return;
    m_cloudOfferRoots = std::move(offers);
    if (m_preparingToQuit) {
        setPhase(Phase::idle);
        co_return;
    }
    const WholeMachineWalkReportTexts texts = wholeMachineWalkReport(result, walkReportInputs(false));
    m_reportText = QString::fromStdString(texts.report);
    m_discoveryReportText = texts.report;
    m_technicalText = QString::fromStdString(texts.technical);
    std::vector<WholeMachineDiscoveredLibrary> libraries;
    std::map<std::string, std::string> notWalked;
    for (const WholeMachineRootDiscovery& root : result.roots) {
        for (const WholeMachineLibrarySighting& sighting : root.libraries)
            libraries.push_back({.path = sighting.path,
                                 .kind = sighting.kind,
                                 .classification = sighting.classification,
                                 .volumeName = root.displayName,
                                 .isDatalessSkip = sighting.isDatalessSkip,
                                 .reachableOnlyViaSymlink = sighting.reachableOnlyViaSymlink});
        // Keyed by root path. With three roots of which one has a reason, the map holds one entry
        // and the blocked flag below becomes true; with no reasons it is false.
        if (root.notWalkedReason)
            notWalked[root.rootPath] = *root.notWalkedReason;
    }
    m_savedDiscoveryHasBlockedSources = !notWalked.empty();
    std::vector<WholeMachineDiscoveredLibrary> accepted;
    const ScanWorklistStore::Header& header = store.header();
    // A missing or non-array value leaves the accepted list empty, and an entry that cannot be
    // parsed is left out without failing the look.
    if (header.acceptedLibraries && header.acceptedLibraries->isArray())
        for (const QJsonValue& value : header.acceptedLibraries->toArray())
            if (auto library = WholeMachineDiscoveredLibrary::fromJson(value.toObject()))
                accepted.push_back(std::move(*library));
    co_await m_libraryOrchestrator->loadCandidates(libraries, notWalked, header.roots, accepted, std::nullopt, false);
    if (!self)
        co_return;
    // The libraries the user chose before are ticked again, and an agreed download stands while
    // the offer asks no more than it did.
    if (m_savedChoices) {
        // The selection is set between the two loads: after the candidates exist, and before the
        // ticked ones are checked.
        m_libraryOrchestrator->setSelectedPaths(m_savedChoices->libraryPaths);
        const QJsonValue plan = m_savedChoices->otherFields.value(QStringLiteral("cloudPlan"));
        // Consent needs both a readable saved plan and a current offer. If the saved value is not
        // an object, for example, there is no saved plan and the consent flag is left as it was.
        const auto saved = plan.isObject() ? WholeMachineCloudDownloadPlan::fromJson(plan.toObject()) : std::nullopt;
        const auto current = WholeMachineCloudOffer{.roots = m_cloudOfferRoots}.offeredCloudDownloadPlan();
        if (saved && current && wholeMachineConsentCovers(*saved, *current))
            m_cloudDownloadConsented = true;
    }
    // The ticked libraries are checked once more, so that Go can take over their access.
    auto preparing = m_libraryOrchestrator->loadSavedCandidates(std::nullopt, std::nullopt,
                                                                m_driveWork->materializeForMissingThumbnails());
    co_await std::move(preparing);
    if (!self)
        co_return;
    finishDiscovery();
    // A quit makes finishing end in the idle phase, and such a look is not recorded.
    if (m_phase == Phase::done) {
        auto recording = recordDiscoveryRun();
        co_await std::move(recording);
    }
}

void WholeMachineDrivesCoordinator::finishDiscovery()
{
    if (m_preparingToQuit) {
        setPhase(Phase::idle);
        return;
    }
    setPhase(Phase::done);
    // Either sign of a stop is enough: if the request is raised after the walk ended uncancelled,
    // the result still says false but the flag says true. A stopped look is done, yet not
    // presented.
    const bool stopped = (m_lastResult && m_lastResult->cancelled) || m_isDiscoveryCancelRequested;
    if (!stopped)
        present(m_runID, false);
}

std::string WholeMachineDrivesCoordinator::findingsDocument() const
{
    // Without a walk result the document is an empty string.
    if (!m_lastResult)
        return {};
    return wholeMachineFindingsDocument({.isPartial = m_lastResult->isPartial(),
                                         .wasCancelled = m_lastResult->cancelled,
                                         .headline = m_discoveryHeadline.toStdString(),
                                         .cloudRoots = m_cloudOfferRoots,
                                         .candidates = m_libraryOrchestrator->candidates(),
                                         .selectedPaths = m_libraryOrchestrator->selectedPaths(),
                                         .discoveryReport = m_reportText.toStdString()});
}

QCoro::Task<void> WholeMachineDrivesCoordinator::recordDiscoveryRun()
{
    if (!m_services.operationLog || !m_lastResult)
        co_return;
    // A look that was cancelled and one that was merely partial are passed on alike, as a single
    // true.
    WholeMachineRetainedReport report = WholeMachineRunCompletion::walkOnlyReport(
        m_lastResult->cancelled || m_lastResult->isPartial(),
        m_lastResult->total(&WholeMachineRootDiscovery::mediaCandidates), m_discoveryHeadline.toStdString());
    // Built from the members as they stand now, so it carries the current library selection and
    // cloud offers.
    report.document = findingsDocument();
    auto logging = logWholeMachineRunReport(
        m_services.operationLog, std::move(report), false,
        wholeMachineTechnicalDetailsText({.discoveryTechnical = m_technicalText.toStdString()}));
    // No member is read after this await, so no pointer test is needed.
    co_await std::move(logging);
}

QCoro::Task<std::vector<WholeMachineCloudOfferRoot>> WholeMachineDrivesCoordinator::cloudOffersOf(
    WholeMachineDiscoveryResult result)
{
    // A supplied service replaces the built-in lookup entirely. This function is no coroutine
    // itself: it hands back the chosen task, and the result is moved into whichever branch runs.
    if (m_services.cloudOffers)
        return m_services.cloudOffers(std::move(result));
    return wholeMachineCloudOfferRoots(std::move(result), wholeMachineCatalogueFilter(), m_pool);
}

}  // namespace ovelmere
