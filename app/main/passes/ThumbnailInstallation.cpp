/*
 * Makes the thumbnail builder, the cache builder, the stamp backfill and the build plan, and
 * connects them to the catalogue, the other passes and the processing status. A build the plan
 * asks for goes to the builder, whose state changes reach the File menu and the status display and
 * whose change signals reach Photos and Browse. Several neighbours are made later than these
 * services, so callbacks hold getter functions and call them at the moment of use.
 * installThumbnailServices runs first, because the gallery and Browse functions take what it
 * returns.
 */
#include "app/main/passes/ThumbnailInstallation.h"

#include <functional>
#include <memory>
#include <utility>

#include <QDialog>
#include <QPointer>
#include <QWidget>

#include "app/browse/view/BrowseView.h"
#include "app/culling/IntelligentCullingService.h"
#include "app/fileimport/materialize/MaterializeService.h"
#include "app/folders/access/FolderAccessGrant.h"
#include "app/folders/access/FolderAccessRequest.h"
#include "app/gallery/common/EditorSaveDestinationCoordinator.h"
#include "app/gallery/grid/GalleryThumbnailLoader.h"
#include "app/gallery/tab/PhotosView.h"
#include "app/main/passes/SavedScanFollowUpInstallation.h"
#include "app/main/photos/DeferredWriterAdmission.h"
#include "app/main/photos/MaterializeInstallation.h"
#include "app/operationlog/processingstatus/ProcessingStatusSavedResults.h"
#include "app/operationlog/processingstatus/ProcessingStatusSources.h"
#include "app/savedscan/ScanCatalogueBinding.h"
#include "app/search/ImageVectorStaleCoalescer.h"
#include "app/thumbnails/builder/PhotosThumbnailBuilder.h"
#include "app/thumbnails/cache/ThumbnailCacheBuilder.h"
#include "app/thumbnails/cache/ThumbnailStampBackfill.h"
#include "app/thumbnails/plan/ThumbnailBuildPlanCoordinator.h"
#include "app/thumbnails/plan/ThumbnailBuildPlanSheet.h"

namespace ovelmere {
namespace {

using ThumbnailEnding = PhotosThumbnailBuilder::StatusResult::Ending;

// The builder and the processing status each have their own enum for the same four endings. This
// function is used when a result is saved and builderEnding when it's read back, so the two must
// stay exact inverses: a build saved as stopped has to come back as stopped.
ProcessingStatusWording::EarlierEnding earlierEnding(ThumbnailEnding ending)
{
    using Earlier = ProcessingStatusWording::EarlierEnding;
    // With no default label, a compiler that checks enum switches can point out an ending added
    // later.
    switch (ending) {
    case ThumbnailEnding::none: return Earlier::none;
    case ThumbnailEnding::finished: return Earlier::finished;
    case ThumbnailEnding::stopped: return Earlier::stopped;
    case ThumbnailEnding::problem: return Earlier::problem;
    }
    return Earlier::none;
}

ThumbnailEnding builderEnding(ProcessingStatusWording::EarlierEnding ending)
{
    using Earlier = ProcessingStatusWording::EarlierEnding;
    switch (ending) {
    case Earlier::none: return ThumbnailEnding::none;
    case Earlier::finished: return ThumbnailEnding::finished;
    case Earlier::stopped: return ThumbnailEnding::stopped;
    case Earlier::problem: return ThumbnailEnding::problem;
    }
    return ThumbnailEnding::none;
}

// The Build Thumbnails sheet's Grant Access for one folder; the plan checks again afterwards.
QCoro::Task<void> askForThumbnailAccess(QPointer<FolderAccessGrant> access, QPointer<QWidget> over, std::string folder)
{
    auto asking = promptForAccess(access, folder, defaultFolderAccessMessage(folder), over);
    co_await std::move(asking);
}

// A task that is finished as soon as it's called, for the callback below that has to return a task
// even without a saved-scan installation.
QCoro::Task<std::optional<std::string>> returnsWithoutSavedScan()
{
    co_return std::string("The saved scan's library could not be confirmed.");
}

}  // namespace

// The four objects are given `parent` and returned as plain pointers, so callers don't delete
// them. The callbacks keep pointers to the saved results and status sources named by the context,
// which therefore have to outlive the services.
ThumbnailServices installThumbnailServices(ThumbnailInstallationContext context, QObject* parent)
{
    ThumbnailServices made;
    made.cache = new ThumbnailCacheBuilder(parent);
    // The backup service is made later; the backfill asks it each time a run would start.
    made.backfill = new ThumbnailStampBackfill(context.preferences, context.catalogue, context.thumbnailLog,
                                               context.backupOrRestoreRunning, &ThumbnailStampBackfill::stampChunk,
                                               parent);
    // Lambdas capture this pointer rather than `made`, which is a local that ends with the call.
    // The backfill is made before the builder because stampCovers needs it.
    ThumbnailStampBackfill* backfill = made.backfill;
    ProcessingStatusSavedResults* results = &context.results;
    const auto editorSaves = context.editorSaves;
    const auto savedScan = context.savedScan;
    const auto binding = context.savedScanBinding;
    made.builder = new PhotosThumbnailBuilder(
        {.catalogue = context.catalogue,
         .preferences = context.preferences,
         .operationLog = context.operationLog,
         .stampCovers = [backfill](int64_t id) { return backfill->hasStamped(id); },
         .markVectorStale = [](int64_t id) { search::ImageVectorStaleCoalescer::shared().enqueue(id); },
         .startCulling = [culling = context.culling] {
             if (IntelligentCullingService* service = culling())
                 service->start(FocusAnalysisScope::wholeCatalogue());
         },
         .storedStatusEnding = [results] {
             const auto& stored = results->results();
             const auto found = stored.find(ProcessingStatusWording::IdleStep::thumbnails);
             return found == stored.end() ? ThumbnailEnding::none : builderEnding(found->second.ending);
         },
         .saveStatusResult = [results](const PhotosThumbnailBuilder::StatusResult& result) {
             // The ending is translated on the way in, and storedStatusEnding translates it back.
             // A build of 100 with 90 done and 10 skipped is recorded as 100, 90, 10, 0, 0.
             results->record(ProcessingStatusWording::IdleStep::thumbnails,
                             earlierEnding(result.ending), result.total,
                             result.done, result.skipped, 0, 0);
         },
         // An editor save holds the catalogue: a start waits for the deferred writer admission.
         .writerBusy = [editorSaves] {
             EditorSaveDestinationCoordinator* saves = editorSaves();
             return saves && saves->hasCatalogueMutationInProgress();
         },
         .writerAdmissionHeld = [editorSaves] {
             EditorSaveDestinationCoordinator* saves = editorSaves();
             return saves && saves->hasDeferredWriterAdmission();
         },
         // Builds are asked for by imports, scans and restores still running, which the writers'
         // busy check counts: only the coordinator's own holders keep a build waiting. A build
         // that gives up ends the coordinator's wait too.
         .acquireWriterAdmission = [editorSaves](std::function<bool()> cancelled) {
             return deferredWriterAdmission(editorSaves(), [] { return true; }, std::move(cancelled));
         },
         .releaseWriterAdmission = [editorSaves](QUuid id) {
             // The coordinator is looked up again instead of being kept since the acquire; if it's
             // gone, there's nothing to release.
             if (EditorSaveDestinationCoordinator* saves = editorSaves())
                 saves->releaseDeferredWriterAdmission({id});
         },
         .ticketFor = [savedScan](const std::string& jobID) -> std::shared_ptr<ThumbnailCompletionTicket> {
             SavedScanFollowUpInstallation* installation = savedScan();
             return installation ? installation->thumbnailTicketFor(jobID) : nullptr;
         },
         // The saved scan's parts are made later; the builder reaches them only once running.
         .admitSavedScan = [binding](ScanCatalogueBindingValue value) {
             // The binding goes in as a guarded pointer, so it may be null now or turn null before
             // the reservation is done.
             return reserveBinding(QPointer(binding()), std::move(value));
         },
         .releaseSavedScan = [binding](QUuid reservation) {
             if (ScanCatalogueBinding* reserved = binding())
                 reserved->release(reservation);
         },
         .bringBackReturningPhotos = [savedScan](std::string jobID, ScanCatalogueBindingValue value,
                                                 std::function<bool()> cancelled)
             -> QCoro::Task<std::optional<std::string>> {
             // This lambda isn't a coroutine itself: it returns the task of whichever path it
             // takes. A coroutine lambda would read its captures from the closure, not from its
             // frame.
             SavedScanFollowUpInstallation* installation = savedScan();
             if (!installation)
                 return returnsWithoutSavedScan();
             return installation->bringBackReturningPhotos(std::move(jobID), std::move(value), std::move(cancelled));
         },
         .savedScanBaseline = [binding]() -> std::optional<ScanCatalogueBindingValue> {
             // A binding that is being invalidated gives no baseline, the same answer as no
             // binding at all, so its old value isn't handed out.
             ScanCatalogueBinding* current = binding();
             if (!current || current->isInvalidating())
                 return std::nullopt;
             return current->baseline();
         },
         .resumeSavedScanAfterThumbnails = [savedScan] {
             if (SavedScanFollowUpInstallation* installation = savedScan())
                 installation->resumeAfterThumbnails();
         }},
        parent);
    const auto access = context.folderAccess;
    made.plan = new ThumbnailBuildPlanCoordinator(
        {.catalogue = context.catalogue,
         .preferences = context.preferences,
         .grantedRoots = [access] {
             FolderAccessGrant* grants = access();
             return grants ? grants->activatedRoots() : std::set<std::string>{};
         },
         .promptForAccess = [access, window = context.window](std::string folder) {
             // Both getters run when the prompt is asked for, so it opens over the window of that
             // moment, and the pointers are guarded for the time the prompt is open.
             return askForThumbnailAccess(QPointer(access()), QPointer<QWidget>(window()), std::move(folder));
         },
         // The Materialize service is made with the gallery, after the plan.
         .materializeRunning = [materialize = context.materialize] {
             MaterializeInstallation* installation = materialize();
             return installation && installation->service().isMaterializing();
         },
         .observeMaterialize = [materialize = context.materialize](std::function<void()> changed) {
             MaterializeInstallation* installation = materialize();
             // A default connection tests as false and follows nothing, so the caller can tell
             // that no service was there to observe.
             if (!installation)
                 return QMetaObject::Connection{};
             MaterializeService* service = &installation->service();
             return QObject::connect(service, &MaterializeService::stateChanged, service, std::move(changed));
         }},
        parent);
    PhotosThumbnailBuilder* builder = made.builder;
    QObject::connect(made.plan, &ThumbnailBuildPlanCoordinator::buildRequested, parent,
                     [builder](std::vector<coreapi::ImageRecord> records) { builder->start(std::move(records), true, false); });
    QObject::connect(made.builder, &PhotosThumbnailBuilder::stateChanged, parent, context.refreshFileMenu);
    // The processing status shows the builder's state from the start and follows each change.
    ProcessingStatusSources* sources = &context.sources;
    // Each call passes on the whole state afresh, so nothing is carried over between calls. With
    // no failure notice the message is left without a value.
    const auto showBuilder = [sources, builder] {
        const auto& notice = builder->lastFailureNotice();
        sources->setThumbnails(ThumbnailBuilderState{
            .isBuilding = builder->isBuilding(),
            .isPreparingRecords = builder->isPreparingRecords(),
            .isResolvingRecords = builder->isResolvingRecords(),
            .preparationWaitingForWriter = builder->preparationWaitingForWriter(),
            .preparationCompleted = builder->preparationCompleted(),
            .preparationTotal = builder->preparationTotal(),
            .completed = builder->completed(),
            .recordsTotal = builder->recordsTotal(),
            .built = builder->built(),
            .total = builder->total(),
            .writeFailures = builder->writeFailures(),
            .lastFailureMessage = notice ? std::optional(notice->message) : std::nullopt});
    };
    QObject::connect(made.builder, &PhotosThumbnailBuilder::stateChanged, parent, showBuilder);
    // stateChanged reports only changes, so the first state is passed on by hand.
    showBuilder();
    QObject::connect(made.backfill, &ThumbnailStampBackfill::isRunningChanged, parent, context.refreshFileMenu);
    ThumbnailCacheBuilder* cache = made.cache;
    QObject::connect(made.cache, &ThumbnailCacheBuilder::stateChanged, parent, [sources, cache] {
        sources->setThumbnailCache(ThumbnailCacheBuilderState{.isBuilding = cache->isBuilding(),
                                                              .totalFiles = cache->totalFiles(),
                                                              .completedFiles = cache->completedFiles(),
                                                              .builtCount = cache->builtCount(),
                                                              .noAccessSkipped = cache->noAccessSkipped(),
                                                              .volumeAbsentSkipped = cache->volumeAbsentSkipped(),
                                                              .cloudSkipped = cache->cloudSkipped(),
                                                              .lastBuildSummary = cache->lastBuildSummary()});
    });
    return made;
}

// Keeps one sheet in step with the plan: each stateChanged compares whether the plan is presenting
// with whether a sheet exists. `window` is asked for when a sheet is made, so it can be a window
// created later.
void presentThumbnailBuildPlan(ThumbnailBuildPlanCoordinator& plan, std::function<QWidget*()> window, QObject* context)
{
    // The lambda's own captures are const, so the sheet pointer sits in a shared holder that one
    // call can set and the next can read. The guarded pointer inside turns null when the sheet is
    // deleted, which lets a later plan open a new one.
    auto shown = std::make_shared<QPointer<ThumbnailBuildPlanSheet>>();
    QObject::connect(&plan, &ThumbnailBuildPlanCoordinator::stateChanged, context,
                     [plan = &plan, window = std::move(window), shown] {
        // Presenting without a sheet makes one; a further change while it's shown matches neither
        // branch, so there's no second sheet; presenting ended with a sheet still there closes it.
        if (plan->isPresenting() && !*shown) {
            auto* sheet = new ThumbnailBuildPlanSheet(*plan, window());
            *shown = sheet;
            sheet->setAttribute(Qt::WA_DeleteOnClose);
            // Escape and closing the window reject a QDialog, and the plan is cancelled with them.
            // The close() below can take the same path, so cancel can also come when the plan has
            // stopped presenting.
            QObject::connect(sheet, &QDialog::rejected, plan, &ThumbnailBuildPlanCoordinator::cancel);
            sheet->open();
        } else if (!plan->isPresenting() && *shown) {
            (*shown)->close();
        }
    });
}

void followThumbnailsInGallery(const ThumbnailServices& thumbnails, PhotosView& photos)
{
    ThumbnailStampBackfill* backfill = thumbnails.backfill;
    // The loader asks the same hasStamped as the builder's stampCovers, so both agree on which
    // photos are stamped. It keeps a bare pointer, so the backfill has to exist as long as the
    // loader may ask.
    photos.thumbnailLoader()->setStampCoverage([backfill](int64_t id) { return backfill->hasStamped(id); });
    QObject::connect(thumbnails.builder, &PhotosThumbnailBuilder::thumbnailCacheDidChange, &photos,
                     &PhotosView::thumbnailCacheDidChange);
    // Capture details a build wrote back show in the gallery.
    QObject::connect(thumbnails.builder, &PhotosThumbnailBuilder::catalogueDidChange, &photos,
                     &PhotosView::catalogueDidChange);
}

void followThumbnailsInBrowse(const ThumbnailServices& thumbnails, BrowseView& browse)
{
    ThumbnailStampBackfill* backfill = thumbnails.backfill;
    // Browse is set up in a call of its own, with the same coverage question as the gallery, so a
    // change to one usually belongs in the other.
    browse.thumbnailLoader()->setStampCoverage([backfill](int64_t id) { return backfill->hasStamped(id); });
    QObject::connect(thumbnails.builder, &PhotosThumbnailBuilder::thumbnailCacheDidChange, &browse,
                     &BrowseView::thumbnailCacheDidChange);
    QObject::connect(thumbnails.builder, &PhotosThumbnailBuilder::catalogueDidChange, &browse,
                     &BrowseView::catalogueDidChange);
}

}  // namespace ovelmere
