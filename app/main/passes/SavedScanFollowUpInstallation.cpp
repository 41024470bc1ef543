#include "app/main/passes/SavedScanFollowUpInstallation.h"

#include <chrono>
#include <future>
#include <memory>

#include <QCoreApplication>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include "app/cloud/CloudMaterializeEngine.h"
#include "app/culling/IntelligentCullingService.h"
#include "app/infrastructure/files/DiskSpace.h"
#include "app/gallery/common/ImageHelpers.h"
#include "app/metadata/ImageMetadataReader.h"
#include "app/operationlog/processingstatus/ProcessingStatusSources.h"
#include "app/savedscan/FollowUpLaunchRecovery.h"
#include "app/savedscan/SavedScanQueue.h"
#include "app/savedscan/ScanCatalogueBinding.h"
#include "app/savedscan/ScanFollowUpSettlements.h"
#include "app/search/SearchIndexBuilder.h"
#include "app/thumbnails/builder/PhotosThumbnailBuilder.h"
#include "app/thumbnails/builder/ThumbnailCompletionObserver.h"
#include "app/thumbnails/cache/ThumbnailCacheBuilder.h"
#include "app/thumbnails/cache/ThumbnailCatalogue.h"
#include "app/thumbnails/cache/ThumbnailRecordInventory.h"
#include "app/thumbnails/lanes/ThumbnailLaneScheduler.h"
#include "app/thumbnails/photo/OnePhotoThumbnail.h"
#include "app/thumbnails/returning/RestoredPhotoRepair.h"
#include "app/thumbnails/returning/ReturningPhotoRead.h"
#include "app/thumbnails/returning/ReturningPhotoRoad.h"
#include "app/wholemachine/coordinator/WholeMachineDrivesCoordinator.h"
#include "app/wholemachine/walk/WholeMachineTimeMachineEvidence.h"
#include "platform/prefs/Preferences.h"

namespace ovelmere {

QCoro::Task<FollowUpRecords> loadLibraryRecords(ThumbnailCatalogue* catalogue)
{
    FollowUpRecords loaded;
    try {
        ThumbnailRecordInventory inventory = co_await loadWholeLibraryRecords(*catalogue);
        if (inventory.failure)
            loaded.error = std::move(inventory.failure);
        else
            loaded.records = std::move(inventory.records);
    } catch (const std::exception& error) {
        loaded.error = std::string(error.what());
    }
    co_return loaded;
}

namespace {

// Waits on this worker thread for the thumbnail build lane, as the builder's builds do, so a
// repair yields to thumbnails being shown.
BuildSlot waitForBuildSlot()
{
    ThumbnailLaneScheduler& lane = ThumbnailLaneScheduler::shared();
    if (lane.tryStartBuild())
        return BuildSlot(lane);
    auto admitted = std::make_shared<std::promise<void>>();
    std::future<void> admission = admitted->get_future();
    lane.admitBuild([admitted] { admitted->set_value(); });
    admission.wait();
    return BuildSlot(lane);
}

// `slotHeld`: the caller already holds a build slot for the repair (the restored photos' walk).
ScanThumbnailServices thumbnailServices(bool slotHeld = false)
{
    return {.cacheURL = [](const std::string& path) { return ThumbnailCacheBuilder::cacheURL(path); },
            .decodes = [](const std::filesystem::path& file) { return decodedImage(file).has_value(); },
            .rebuild = [slotHeld](const coreapi::ImageRecord& record) {
                // A slot of its own is given back as soon as the repair returns.
                const BuildSlot slot = slotHeld ? BuildSlot() : waitForBuildSlot();
                return makeThumbnail(record, {.side = 200, .force = true, .verifyByDecoding = true}) ==
                       ThumbnailBuildOutcome::built;
            }};
}

using CloudRegistryOf = std::function<CloudMaterializeTriggerRegistry*()>;

QCoro::Task<void> deliverDownload(CloudMaterializeTriggerRegistry* registry, std::string path, double timeLimit,
                                  std::function<bool()> isCancelled,
                                  std::shared_ptr<std::promise<CloudMaterializeOutcome>> answer)
{
    answer->set_value(co_await materializeCloudPlaceholder(*registry, path, timeLimit, std::move(isCancelled)));
}

// One placeholder's download, made by the application's cloud requests on the main thread while
// this worker thread waits. A main thread that no longer answers (the application quits) ends
// the wait shortly after a stop, or after the time limit.
ScanCloudDownload downloadOriginal(const CloudRegistryOf& registryOf, const std::string& path, double timeLimit,
                                   const std::function<bool()>& isCancelled)
{
    auto answer = std::make_shared<std::promise<CloudMaterializeOutcome>>();
    std::future<CloudMaterializeOutcome> outcome = answer->get_future();
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [registryOf, path, timeLimit, isCancelled, answer] {
            CloudMaterializeTriggerRegistry* registry = registryOf ? registryOf() : nullptr;
            if (!registry) {
                answer->set_value({.kind = CloudMaterializeOutcome::Kind::failed,
                                   .error = "Ovelmere could not ask the cloud provider for the original."});
                return;
            }
            deliverDownload(registry, path, timeLimit, isCancelled, answer);
        },
        Qt::QueuedConnection);
    const auto started = std::chrono::steady_clock::now();
    std::optional<std::chrono::steady_clock::time_point> stoppedAt;
    while (outcome.wait_for(std::chrono::milliseconds(250)) != std::future_status::ready) {
        const auto now = std::chrono::steady_clock::now();
        if (!stoppedAt && isCancelled && isCancelled())
            stoppedAt = now;
        if (stoppedAt && now - *stoppedAt > std::chrono::seconds(2))
            return {.kind = ScanCloudDownload::Kind::stopped};
        if (now - started > std::chrono::duration<double>(timeLimit + 5.0))
            return {.kind = ScanCloudDownload::Kind::timedOut};
    }
    const CloudMaterializeOutcome result = outcome.get();
    switch (result.kind) {
    case CloudMaterializeOutcome::Kind::notPlaceholder: return {.kind = ScanCloudDownload::Kind::notNeeded};
    case CloudMaterializeOutcome::Kind::materialized: return {.kind = ScanCloudDownload::Kind::downloaded};
    case CloudMaterializeOutcome::Kind::cancelled: return {.kind = ScanCloudDownload::Kind::stopped};
    case CloudMaterializeOutcome::Kind::timedOut: return {.kind = ScanCloudDownload::Kind::timedOut};
    case CloudMaterializeOutcome::Kind::failed: break;
    }
    return {.kind = ScanCloudDownload::Kind::failed,
            .error = result.error.value_or("The cloud provider did not download the original.")};
}

// The library thumbnail work blocks on files: its scope is read on the saved-scan queue, in turn
// with the saved-scan work before it, and the walk runs on the shared pool, one record at a time.
QCoro::Task<ScopedScanThumbnailMaterialization::Report> materializeOffMainThread(CloudRegistryOf registryOf,
                                                                               ScanWorklistStore store,
                                                                               std::vector<coreapi::ImageRecord> records,
                                                                               FollowUpStopTest stop)
{
    auto loading = ScopedScanThumbnailMaterialization::loadScopeOnQueue(store);
    const ScanWorklistStore::Result<ScopedScanThumbnailMaterialization::Scope> scope = co_await std::move(loading);
    ScanThumbnailServices services = thumbnailServices();
    services.isBackupVolume = [](const std::string& root) { return timeMachineEvidence(root).isBackup; };
    services.hasRoom = [](int64_t bytes, const std::string& path) -> std::optional<bool> {
        const RoomAnswer room = DiskSpace::hasRoom(bytes, path);
        if (room == RoomAnswer::unknown)
            return std::nullopt;
        return room == RoomAnswer::room;
    };
    services.download = [registryOf](const std::string& path, double timeLimit, const std::function<bool()>& stopped) {
        return downloadOriginal(registryOf, path, timeLimit, stopped);
    };
    auto work = QtConcurrent::run(QThreadPool::globalInstance(), [store, records, scope, services, stop] {
        return ScopedScanThumbnailMaterialization::run(store, records, scope, services, stop);
    });
    co_return co_await work;
}

// Ends the enrichment step of the follow-up a thumbnail build was started for.
class FollowUpThumbnailTicket : public ThumbnailCompletionTicket {
public:
    FollowUpThumbnailTicket(QPointer<ScanSavedFollowUp> followUp, CompletionTicket ticket)
        : m_followUp(std::move(followUp)), m_ticket(std::move(ticket))
    {
    }

    void thumbnailsStopped(const std::string& message) override
    {
        if (m_followUp)
            m_followUp->enrichmentStopped(m_ticket, message, false);
    }

    // An unverified pass that cleared the owed mark leaves search and negatives to go on; a
    // failed return, or a pass that left the mark set, records them as still to do.
    void passUnsettled(const std::optional<std::string>& scanReturnFailure, bool owedMarkCleared) override
    {
        if (m_followUp)
            m_followUp->enrichmentStopped(
                m_ticket,
                scanReturnFailure.value_or(
                    "Some thumbnails could not be verified. Culling, grouping and face indexing remain pending."),
                !scanReturnFailure && owedMarkCleared);
    }

private:
    QPointer<ScanSavedFollowUp> m_followUp;
    CompletionTicket m_ticket;
};

// At launch: whether an unfinished saved scan may carry on by itself (with no window and no
// downloads), unless it already took itself up twice without getting further. Nothing starts yet.
QCoro::Task<bool> coordinatorCarriesOn(QPointer<WholeMachineDrivesCoordinator> coordinator)
{
    if (!coordinator)
        co_return false;
    const bool armed = co_await coordinator->checkSelfStartAtLaunch();
    co_return armed && coordinator;
}

}  // namespace

ScanThumbnailServices savedScanThumbnailServices()
{
    return thumbnailServices();
}

QCoro::Task<std::pair<std::optional<QUuid>, std::string>> reserveBinding(QPointer<ScanCatalogueBinding> binding,
                                                                         ScanCatalogueBindingValue value)
{
    if (!binding)
        co_return {std::nullopt, "The library could not be confirmed."};
    const ScanCatalogueBinding::Admission admission = co_await binding->admitSavedScan(value);
    if (admission.reservation)
        co_return {admission.reservation->id, std::string()};
    co_return {std::nullopt, admission.error ? admission.error->description() : "The library could not be confirmed."};
}

SavedScanFollowUpInstallation::SavedScanFollowUpInstallation(Parts parts, QObject* parent)
    : QObject(parent), m_parts(std::move(parts))
{
    m_followUp = new ScanSavedFollowUp(*m_parts.registry, m_parts.preferences, this);
    m_services.followUp = m_followUp;
    m_services.binding = m_parts.binding;
    m_services.core = ScanWorklistCore::live();
    m_services.wholeMachineRunning = m_parts.wholeMachineRunning;
    ThumbnailCatalogue* catalogue = m_parts.catalogue;
    m_services.loadWholeLibraryRecords = [catalogue] { return loadLibraryRecords(catalogue); };
    PhotosThumbnailBuilder* builder = m_parts.builder;
    // Any wait for the other catalogue writers is the builder's own (its deferred writer
    // admission, with its own deadline); the start itself returns at once. The build covers the
    // whole catalogue and needs a verified pass: under the scan's job identity it brings the
    // scan's returning photos back first, and reads the library itself (the loaded records join
    // it). It does not ask for culling afterwards: the saved scan's own culling step follows.
    m_services.startThumbnailBuild = [builder](std::vector<coreapi::ImageRecord> records, std::string jobID,
                                               std::function<void()> completion) {
        builder->start(std::move(records), false, true, std::move(completion), true, std::move(jobID));
    };
    IntelligentCullingService* const* culling = m_parts.culling;
    m_services.startCullingFollowUp = [culling](std::string jobID, std::function<void()> completion) {
        if (culling && *culling)
            (*culling)->startForSavedScan(std::move(jobID), std::move(completion));
        else
            completion();
    };
    m_services.materialize = [registryOf = m_parts.cloudRegistry](ScanWorklistStore store,
                                                                  std::vector<coreapi::ImageRecord> records,
                                                                  FollowUpStopTest stop) {
        return materializeOffMainThread(registryOf, std::move(store), std::move(records), std::move(stop));
    };
}

ScanCloudDownload SavedScanFollowUpInstallation::downloadLibraryOriginal(
    const std::function<CloudMaterializeTriggerRegistry*()>& registryOf, const std::string& path,
    double timeLimitSeconds, const std::function<bool()>& isCancelled)
{
    return downloadOriginal(registryOf, path, timeLimitSeconds, isCancelled);
}

void SavedScanFollowUpInstallation::fillNegativeNeighbours(negatives::NegativeDetectionNeighbours& neighbours,
                                                           SavedScanFollowUpInstallation* const* installation)
{
    using Stage = negatives::SavedScanAnalysisStage;
    auto followUp = [installation]() -> ScanSavedFollowUp* {
        return *installation ? &(*installation)->followUp() : nullptr;
    };
    neighbours.savedScanHoldsAutomaticPasses = [followUp](bool wholeMachineRunning) {
        ScanSavedFollowUp* f = followUp();
        return f && f->analysisStage() && f->analysisStage()->negativesMustWait(wholeMachineRunning);
    };
    neighbours.pendingNegativesTicket = [followUp]() -> std::optional<CompletionTicket> {
        return followUp() ? followUp()->ticketAwaitingNegatives() : std::nullopt;
    };
    neighbours.markNegativesStarted = [followUp] {
        if (followUp())
            followUp()->claimNegatives();
    };
    neighbours.finishNegativesStep = [installation](CompletionTicket ticket, bool succeeded, std::string message) {
        return ScanFollowUpSettlements::finishNegatives((*installation)->services(), std::move(ticket), succeeded,
                                                        std::move(message));
    };
    neighbours.noteWholeCatalogueNegativeWalkEnded = [installation] {
        return ScanFollowUpSettlements::settleNegativesWithoutActiveRun((*installation)->services());
    };
    neighbours.savedAnalysisStage = [followUp]() -> std::optional<Stage> {
        const std::optional<SavedAnalysisStage::Stage> stage = followUp() ? followUp()->savedStage() : std::nullopt;
        if (!stage)
            return std::nullopt;
        switch (*stage) {
        case SavedAnalysisStage::Stage::importing: return Stage::importing;
        case SavedAnalysisStage::Stage::awaitingSearch: return Stage::awaitingSearch;
        case SavedAnalysisStage::Stage::awaitingNegatives: return Stage::awaitingNegatives;
        }
        return std::nullopt;
    };
    neighbours.bindingIsInvalidating = [followUp] { return followUp() && followUp()->bindings().isInvalidating(); };
    neighbours.bindingBaseline = [followUp]() -> std::optional<ScanCatalogueBindingValue> {
        return followUp() ? followUp()->bindings().baseline() : std::nullopt;
    };
}

namespace {

search::SavedScanTicket builderTicket(const CompletionTicket& ticket)
{
    return {.jobID = ticket.jobID,
            .incarnation = ticket.binding.incarnation,
            .fileIdentity = ticket.binding.fileIdentity,
            .generation = ticket.generation,
            .attempt = ticket.attempt};
}

CompletionTicket followUpTicket(const search::SavedScanTicket& ticket)
{
    return {.jobID = ticket.jobID,
            .binding = {.incarnation = ticket.incarnation, .fileIdentity = ticket.fileIdentity},
            .generation = ticket.generation,
            .attempt = ticket.attempt};
}

}  // namespace

void fillSearchIndexSavedScanHooks(search::SearchIndexBuilderServices& hooks,
                                   std::function<ScanFollowUpServices*()> followUpServices)
{
    auto followUp = [followUpServices]() -> ScanSavedFollowUp* {
        ScanFollowUpServices* services = followUpServices();
        return services ? services->followUp : nullptr;
    };
    auto wholeMachineRunning = [followUpServices] {
        ScanFollowUpServices* services = followUpServices();
        return services && services->wholeMachineRunning && services->wholeMachineRunning();
    };
    hooks.holdsAutomaticSearch = [followUp, wholeMachineRunning] {
        ScanSavedFollowUp* f = followUp();
        if (!f || !f->analysisStage())
            return wholeMachineRunning();
        return f->analysisStage()->searchMustWait(wholeMachineRunning());
    };
    hooks.savedScanAwaitsSearch = [followUp] {
        return followUp() && followUp()->savedStage() == SavedAnalysisStage::Stage::awaitingSearch;
    };
    hooks.endSavedScanSearchStep = [followUp](const std::string& message) {
        if (followUp())
            followUp()->searchPaused(message);
    };
    hooks.currentSearchTicket = [followUp]() -> std::optional<search::SavedScanTicket> {
        const std::optional<CompletionTicket> ticket = followUp() ? followUp()->ticketAwaitingSearch() : std::nullopt;
        return ticket ? std::optional(builderTicket(*ticket)) : std::nullopt;
    };
    hooks.searchMayFinishSavedScan = [followUp, wholeMachineRunning] {
        ScanSavedFollowUp* f = followUp();
        return f && f->analysisStage() && f->analysisStage()->canSettleSearch(wholeMachineRunning());
    };
    hooks.takeOverSavedScanSearch = [followUp] {
        if (followUp())
            followUp()->claimSearch();
    };
    hooks.savedScanAllowsExplicitResume = [followUp] { return followUp() && followUp()->explicitSearchResumeAllowed(); };
    hooks.endSearchStepOf = [followUp](const search::SavedScanTicket& ticket, const std::string& message) {
        if (followUp())
            followUp()->searchStopped(followUpTicket(ticket), message);
    };
    hooks.completeSearchStep = [followUpServices, wholeMachineRunning](std::optional<search::SavedScanTicket> ticket,
                                                                       std::string message) -> QCoro::Task<void> {
        ScanFollowUpServices* services = followUpServices();
        if (!services || !services->followUp)
            return []() -> QCoro::Task<void> { co_return; }();
        std::optional<CompletionTicket> settled;
        if (ticket)
            settled = followUpTicket(*ticket);
        return ScanFollowUpSettlements::settleSearchIndex(services, std::move(message), std::move(settled),
                                                          wholeMachineRunning());
    };
}

void connectSearchIndex(ScanFollowUpServices& services, QPointer<search::SearchIndexBuilder> builder)
{
    services.startSearchIndexFollowUp = [builder] {
        if (builder)
            builder->startFollowUp();
    };
    services.searchPausedByUser = [builder] { return builder && builder->pausedByUserThisSession(); };
}

std::shared_ptr<ThumbnailCompletionTicket> SavedScanFollowUpInstallation::thumbnailTicketFor(const std::string& jobID)
{
    const std::optional<CompletionTicket> ticket = m_followUp->currentTicket(jobID);
    if (!ticket)
        return nullptr;
    return std::make_shared<FollowUpThumbnailTicket>(QPointer(m_followUp), *ticket);
}

QCoro::Task<std::optional<std::string>> SavedScanFollowUpInstallation::bringBackReturningPhotos(
    std::string jobID, ScanCatalogueBindingValue binding, std::function<bool()> cancelled)
{
    QPointer self(this);
    std::function<ScanWorklistStore::Result<ScanWorklistStore>()> open = [core = m_services.core, jobID, binding] {
        return ScanWorklistStore::open(core, jobID, {binding.incarnation, binding.fileIdentity});
    };
    const ScanWorklistStore::Result<ScanWorklistStore> opened = co_await runOnSavedScanQueue(std::move(open));
    if (!self)
        co_return std::string("Thumbnail preparation stopped.");
    if (!opened.value)
        co_return opened.failure ? opened.failure->description() : std::string("The saved scan could not be opened.");
    ImageMetadataReader* reader = m_parts.metadataReader ? m_parts.metadataReader() : nullptr;
    ReturningPhotoReadServices reading = reader ? ReturningPhotoReadServices::live(*reader) : ReturningPhotoReadServices{};
    QPointer<PhotosThumbnailBuilder> builder(m_parts.builder);
    OperationLogRecorder* log = m_parts.operationLog;
    const ScanWorklistStore store = *opened.value;
    ReturningPhotoRoad road{
        .catalogue = *m_parts.catalogue,
        .scheduler = ThumbnailLaneScheduler::shared(),
        .readPhoto = [header = store.header(), reading](const coreapi::PendingScanReturn& ticket) {
            return readReturningPhoto(ticket, header, reading);
        },
        .buildRestored = [builder, store, cancelled](std::map<int64_t, std::string> restored)
            -> QCoro::Task<std::optional<int64_t>> {
            if (!builder)
                co_return std::nullopt;
            PhotosThumbnailBuilder::RestoredRepair repair = [store](const coreapi::ImageRecord& record,
                                                                    const std::string& root,
                                                                    const std::function<bool()>& stop) {
                return repairRestoredThumbnail(record, root, store, thumbnailServices(true), stop);
            };
            co_return co_await builder->buildRestoredThumbnails(std::move(restored), std::move(repair), cancelled);
        },
        .recordEvents = [log, cancelled](std::vector<OperationLogEvent> events, std::string outcome) -> QCoro::Task<void> {
            if (log)
                co_await recordReturningPhotoEvents(*log, std::move(events), std::move(outcome), cancelled);
        },
        .wholeLibraryCheckOwed = [builder] {
            if (builder)
                builder->requestWholeLibraryFollowUp();
        },
        .catalogueDidChange = [builder] {
            if (builder)
                emit builder->catalogueDidChange();
        },
        .cancelled = cancelled};
    co_return co_await ovelmere::bringBackReturningPhotos(std::move(road), std::move(jobID), std::move(binding));
}

QCoro::Task<void> SavedScanFollowUpInstallation::bindAtLaunch()
{
    QPointer self(this);
    // The binding belongs to the application and may go before this does.
    const QPointer<ScanCatalogueBinding> binding = m_parts.binding;
    co_await binding->bootstrap();
    if (!self || !binding || !m_followUp->analysisStage())
        co_return;
    co_await recoverFollowUpAtLaunch(*binding, *m_followUp->analysisStage(), *m_parts.preferences, *m_followUp,
                                     m_services.core);
}

QCoro::Task<void> SavedScanFollowUpInstallation::settleOwedSearchAtLaunch()
{
    return ScanFollowUpSettlements::settleOwedSearchAtLaunch(&m_services);
}

void SavedScanFollowUpInstallation::resumeAfterThumbnails()
{
    ScanFollowUpSettlements::startSearchStep(&m_services);
}

void SavedScanFollowUpInstallation::installCarriesOnHook(QPointer<WholeMachineDrivesCoordinator> coordinator)
{
    m_coordinator = coordinator;
    m_carriesOn.installHook([coordinator] { return coordinatorCarriesOn(coordinator); });
}

bool SavedScanFollowUpInstallation::startSavedScanByItself()
{
    return m_coordinator && m_coordinator->takeUpPendingSelfStart();
}

QCoro::Task<bool> SavedScanFollowUpInstallation::askWhetherSavedScanCarriesOn()
{
    return m_carriesOn.ask();
}

void SavedScanFollowUpInstallation::followInProcessingStatus(ProcessingStatusSources& sources)
{
    const auto publish = [this, sources = QPointer(&sources)] {
        if (!sources)
            return;
        const auto& ticket = m_followUp->materializationTicket();
        SavedScanState state{.materializationLive = ticket && m_followUp->isCurrent(*ticket),
                             .bindingIsInvalidating = m_parts.binding && m_parts.binding->isInvalidating()};
        if (const std::optional<SavedAnalysisStage::Stage> stage = m_followUp->savedStage())
            state.savedAnalysisStage = *stage == SavedAnalysisStage::Stage::importing ? SavedScanStage::importing
                                       : *stage == SavedAnalysisStage::Stage::awaitingSearch
                                           ? SavedScanStage::awaitingSearch
                                           : SavedScanStage::awaitingNegatives;
        sources->setSavedScan(state);
    };
    connect(m_followUp, &ScanSavedFollowUp::materializationTicketChanged, this, publish);
    if (m_parts.binding)
        connect(m_parts.binding, &ScanCatalogueBinding::changed, this, publish);
    // The saved stage also moves with neither of those changing (the launch's recovery writes it
    // after its admission has ended), so every write of it publishes again. The stage is written
    // on the main thread only, and only then is the guard read. The observer stays: the
    // preferences may go before this does.
    if (m_parts.preferences)
        m_parts.preferences->addObserver([self = QPointer(this), publish](const std::string& key) {
            if (key == SavedAnalysisStage::kPreferenceKey && self)
                publish();
        });
    publish();
}

}  // namespace ovelmere
