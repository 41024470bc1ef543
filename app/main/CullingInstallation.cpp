/*
 * Connects culling to its neighbours: the gallery, the Browse tab, film-negative detection and the
 * culling progress samples. Completion travels by Qt signals, while the other direction is a set
 * of callbacks that query culling or the binding when called. Those callbacks hold the address of
 * a pointer instead of the object, so they can be installed before the object exists and see it
 * once the pointer is filled. The pointer variables must therefore outlive the callbacks.
 */
#include "app/main/CullingInstallation.h"

#include <QPointer>

#include "app/browse/BrowseView.h"
#include "app/culling/IntelligentCullingService.h"
#include "app/culling/RawPartnerRepair.h"
#include "app/gallery/PhotosView.h"
#include "app/negatives/NegativeDetectionNeighbours.h"
#include "app/negatives/NegativeDetectionService.h"
#include "app/savedscan/ScanCatalogueBinding.h"

namespace ovelmere {
namespace {

QCoro::Task<bool> negativesAskToStop(QPointer<negatives::NegativeDetectionService> service, bool userInitiated)
{
    // With the service gone nobody is left to use the results, so the repair is told to stop.
    if (!service)
        co_return true;
    co_return co_await service->partnerRepairShouldYield(userInitiated);
}

QCoro::Task<negatives::PartnerRepairAnswer> repairNegativePartners(
    QPointer<negatives::NegativeDetectionService> service, std::string detectorVersion, bool userInitiated)
{
    // The closure only calls a free coroutine, which takes its arguments by value. Its frame
    // therefore owns what it needs after a suspension and doesn't depend on the closure staying
    // alive.
    std::function<QCoro::Task<bool>()> shouldStop = [service, userInitiated] {
        return negativesAskToStop(service, userInitiated);
    };
    const RawPartnerRepairOutcome outcome = co_await RawPartnerRepair::repairRawPartnersAsking(
        coreapi::RawPartnerAnalysisStep::negatives, std::move(detectorVersion), std::move(shouldStop));
    // Failure is tested before the stop, so a repair that reports both is answered as failed.
    if (outcome.failure)
        co_return negatives::PartnerRepairAnswer{.failure = outcome.failure};
    // A stopped repair left partners to do: no count, so the pass is not recorded as walked.
    if (outcome.stopped)
        co_return negatives::PartnerRepairAnswer{};
    co_return negatives::PartnerRepairAnswer{.savedCount = outcome.repaired};
}

}  // namespace

void connectCullingCompletion(IntelligentCullingService& culling, negatives::NegativeDetectionService& negatives,
                              PhotosView& photos, BrowseView& browse)
{
    QObject::connect(&culling, &IntelligentCullingService::intelligentCullingDidComplete, &negatives,
                     &negatives::NegativeDetectionService::intelligentCullingDidComplete);
    QObject::connect(&culling, &IntelligentCullingService::intelligentCullingDidComplete, &photos,
                     &PhotosView::intelligentCullingDidComplete);
    // Passing `browse` as the context object removes the connection when the view is destroyed, so
    // the captured plain pointer isn't used after that.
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
    // Culling that doesn't exist yet, or has no last summary, counts as neither failed nor
    // cancelled.
    neighbours.cullingLastRunFailedOrCancelled = [culling] {
        if (!*culling || !(*culling)->lastSummary())
            return false;
        const IntelligentCullingService::FocusAnalysisSummary& summary = *(*culling)->lastSummary();
        return summary.failureMessage.has_value() || summary.wasCancelled;
    };
    // The service is looked up at the moment of the call and then held weakly, so it may go away
    // while the repair is suspended.
    neighbours.repairRawPartnerResults = [negatives](std::string detectorVersion, bool userInitiated) {
        return repairNegativePartners(QPointer(*negatives), std::move(detectorVersion), userInitiated);
    };
}

CullingBindingView cullingBindingView(ScanCatalogueBinding* const* binding)
{
    // Without a binding the view answers "not invalidating" and no baseline.
    return {.isInvalidating = [binding] { return *binding && (*binding)->isInvalidating(); },
            .baseline = [binding]() -> std::optional<CullingBaseline> {
                if (!*binding || !(*binding)->baseline())
                    return std::nullopt;
                const ScanCatalogueBindingValue& value = *(*binding)->baseline();
                // Only the two identifying values are copied out, so the result doesn't refer back
                // to the binding.
                return CullingBaseline{.incarnation = value.incarnation, .fileIdentity = value.fileIdentity};
            }};
}

}  // namespace ovelmere
