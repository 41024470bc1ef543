#include "app/main/passes/CullingInstallation.h"

#include <functional>
#include <utility>

#include <QPointer>

#include "app/browse/view/BrowseView.h"
#include "app/culling/IntelligentCullingService.h"
#include "app/culling/LocalCullingVision.h"
#include "app/culling/RawPartnerRepair.h"
#include "app/faces/FaceRecognitionIndexBuilder.h"
#include "app/fileimport/unfinished/UnfinishedJobs.h"
#include "app/gallery/common/EditorSaveDestinationCoordinator.h"
#include "app/gallery/tab/PhotosView.h"
#include "app/main/passes/SavedScanFollowUpInstallation.h"
#include "app/main/photos/DeferredWriterAdmission.h"
#include "app/main/photos/EditorInstallation.h"
#include "app/negatives/NegativeDetectionNeighbours.h"
#include "app/negatives/NegativeDetectionService.h"
#include "app/operationlog/processingstatus/ProcessingStatusSources.h"
#include "app/savedscan/ScanCatalogueBinding.h"
#include "app/thumbnails/builder/PhotosThumbnailBuilder.h"
#include "app/thumbnails/cache/ThumbnailRecordInventory.h"
#include "platform/ml/ModelStore.h"

namespace ovelmere {
namespace {

QCoro::Task<bool> negativesAskToStop(QPointer<negatives::NegativeDetectionService> service, bool userInitiated)
{
    if (!service)
        co_return true;
    co_return co_await service->partnerRepairShouldYield(userInitiated);
}

QCoro::Task<negatives::PartnerRepairAnswer> repairNegativePartners(
    QPointer<negatives::NegativeDetectionService> service, std::string detectorVersion, bool userInitiated)
{
    std::function<QCoro::Task<bool>()> shouldStop = [service, userInitiated] {
        return negativesAskToStop(service, userInitiated);
    };
    const RawPartnerRepairOutcome outcome = co_await RawPartnerRepair::repairRawPartnersAsking(
        coreapi::RawPartnerAnalysisStep::negatives, std::move(detectorVersion), std::move(shouldStop));
    if (outcome.failure)
        co_return negatives::PartnerRepairAnswer{.failure = outcome.failure};
    // A stopped repair left partners to do: no count, so the pass is not recorded as walked.
    if (outcome.stopped)
        co_return negatives::PartnerRepairAnswer{};
    co_return negatives::PartnerRepairAnswer{.savedCount = outcome.repaired};
}

// The journal's analysis phase of saved photos; not recorded before the editor exists.
QCoro::Task<bool> recordSavedPhotoAnalysis(QPointer<EditorInstallation> editor, std::vector<QUuid> ids)
{
    if (!editor)
        co_return false;
    co_return co_await editor->recordTargetedAnalysisCompleted(std::move(ids));
}

// A saved-scan admission of any binding, for work that only reads and prunes what it wrote.
QCoro::Task<std::optional<QUuid>> admitAnySavedScan(QPointer<ScanCatalogueBinding> binding)
{
    if (!binding)
        co_return std::nullopt;
    const ScanCatalogueBinding::Admission admission = co_await binding->admitSavedScan(std::nullopt);
    if (!admission.reservation)
        co_return std::nullopt;
    co_return admission.reservation->id;
}

}  // namespace

IntelligentCullingService* installCulling(CullingInstallationContext context, QObject* parent)
{
    IntelligentCullingService::Services services{.preferences = context.preferences};
    services.operationLog = &context.operationLog;
    services.vision = makeLocalCullingVision(platform::modelsFolderBesideProgram());
    services.savedResults = &context.results;
    services.backupOrRestoreBusy = std::move(context.backupOrRestoreBusy);
    // The binding is made later; the service reads it only once running.
    const auto binding = context.savedScanBinding;
    services.bindingInvalidating = [binding] {
        ScanCatalogueBinding* current = binding();
        return current && current->isInvalidating();
    };
    services.bindingBaseline = [binding] {
        ScanCatalogueBinding* current = binding();
        return current ? current->baseline() : std::optional<ScanCatalogueBindingValue>{};
    };
    services.admitSavedScan = [binding]() { return admitAnySavedScan(QPointer(binding())); };
    services.releaseSavedScan = [binding](QUuid id) {
        if (ScanCatalogueBinding* current = binding())
            current->release(id);
    };
    const auto savedScan = context.savedScan;
    services.completionTicket = [savedScan](std::string jobID) -> std::optional<CompletionTicket> {
        SavedScanFollowUpInstallation* installation = savedScan();
        return installation ? installation->followUp().currentTicket(jobID) : std::nullopt;
    };
    services.reportSavedScanCulling = [savedScan](CompletionTicket ticket, std::string text, bool resumeNegatives) {
        if (SavedScanFollowUpInstallation* installation = savedScan())
            installation->followUp().enrichmentStopped(ticket, text, resumeNegatives);
    };
    faces::FaceRecognitionIndexBuilder* faceIndex = &context.faceIndex;
    // Writers meet at the editor save coordinator, made later with the gallery's commands.
    const auto editorSaves = context.editorSaves;
    services.catalogueMutationInProgress = [editorSaves] {
        EditorSaveDestinationCoordinator* saves = editorSaves();
        return saves && saves->hasCatalogueMutationInProgress();
    };
    services.acquireWriterAdmission = [editorSaves](std::function<bool()> cancelled) {
        return cancellableDeferredWriterAdmission(editorSaves(), std::move(cancelled));
    };
    services.releaseWriterAdmission = [editorSaves](QUuid id) {
        if (EditorSaveDestinationCoordinator* saves = editorSaves())
            saves->releaseDeferredWriterAdmission({id});
    };
    services.recordTargetedAnalysisCompleted = [editor = context.editor](std::vector<QUuid> ids) -> QCoro::Task<bool> {
        return recordSavedPhotoAnalysis(editor(), std::move(ids));
    };
    services.requestVerifiedFaceIndex = [faceIndex](std::function<void()> completed,
                                                    std::function<void(const std::string&, bool)> incomplete) {
        faceIndex->startVerifiedFollowUp([completed](const faces::FaceRecognitionIndexSummary&) { completed(); },
                                         std::move(incomplete));
    };
    // File Import is made later; until then no quit was accepted for any import.
    services.quitAcceptedForOtherImport = [jobsOf = context.fileImportJobs](const FileImportReservation& owner) {
        const UnfinishedJobs* jobs = jobsOf();
        return jobs && jobs->quitAccepted() && jobs->reservation() && *jobs->reservation() != owner;
    };
    auto* culling = new IntelligentCullingService(std::move(services), parent);
    ProcessingStatusSources* sources = &context.sources;
    QObject::connect(culling, &IntelligentCullingService::changed, parent, [sources, culling] {
        sources->setCulling(culling->processingState());
    });
    // The status panel has its row from the start, not from culling's first change.
    sources->setCulling(culling->processingState());
    return culling;
}

void connectCullingCompletion(IntelligentCullingService& culling, negatives::NegativeDetectionService& negatives,
                              PhotosView& photos, BrowseView& browse)
{
    QObject::connect(&culling, &IntelligentCullingService::intelligentCullingDidComplete, &negatives,
                     &negatives::NegativeDetectionService::intelligentCullingDidComplete);
    QObject::connect(&culling, &IntelligentCullingService::intelligentCullingDidComplete, &photos,
                     &PhotosView::intelligentCullingDidComplete);
    QObject::connect(&culling, &IntelligentCullingService::intelligentCullingDidComplete, &browse,
                     [view = &browse] { view->reloadCurrentPage(); });
    QObject::connect(&culling, &IntelligentCullingService::similarPhotoStacksDidChange, &photos,
                     &PhotosView::similarPhotoStacksDidChange);
    QObject::connect(&culling, &IntelligentCullingService::similarPhotoStacksDidChange, &browse,
                     &BrowseView::similarPhotoStacksDidChange);
}

void fillNegativeCullingHooks(negatives::NegativeDetectionNeighbours& neighbours,
                              IntelligentCullingService* const* culling,
                              negatives::NegativeDetectionService* const* negatives)
{
    neighbours.cullingIsAnalyzing = [culling] { return *culling && (*culling)->isAnalyzing(); };
    neighbours.cullingLastRunFailedOrCancelled = [culling] {
        if (!*culling || !(*culling)->lastSummary())
            return false;
        const IntelligentCullingService::FocusAnalysisSummary& summary = *(*culling)->lastSummary();
        return summary.failureMessage.has_value() || summary.wasCancelled;
    };
    neighbours.repairRawPartnerResults = [negatives](std::string detectorVersion, bool userInitiated) {
        return repairNegativePartners(QPointer(*negatives), std::move(detectorVersion), userInitiated);
    };
}

CullingBindingView cullingBindingView(ScanCatalogueBinding* const* binding)
{
    return {.isInvalidating = [binding] { return *binding && (*binding)->isInvalidating(); },
            .baseline = [binding]() -> std::optional<CullingBaseline> {
                if (!*binding || !(*binding)->baseline())
                    return std::nullopt;
                const ScanCatalogueBindingValue& value = *(*binding)->baseline();
                return CullingBaseline{.incarnation = value.incarnation, .fileIdentity = value.fileIdentity};
            }};
}

QCoro::Task<void> startCullingFromMenu(QPointer<IntelligentCullingService> culling,
                                       QPointer<PhotosThumbnailBuilder> builder, ThumbnailCatalogue* catalogue,
                                       std::function<void(std::vector<std::string>)> promptForMissingAccess)
{
    if (!culling || (builder && builder->isBuilding()))
        co_return;
    if (catalogue && promptForMissingAccess) {
        const ThumbnailRecordInventory library = co_await loadWholeLibraryRecords(*catalogue);
        if (!culling)
            co_return;
        if (!library.failure) {
            std::vector<std::string> paths;
            paths.reserve(library.records.size());
            for (const coreapi::ImageRecord& record : library.records)
                paths.push_back(record.filePath);
            promptForMissingAccess(std::move(paths));
            if (!culling)
                co_return;
        }
    }
    culling->startWholeCatalogueFromMenu();
}

}  // namespace ovelmere
