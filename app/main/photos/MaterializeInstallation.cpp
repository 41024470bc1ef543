/*
 * Wires one `MaterializeService` into the gallery's routes, the date tree's actions and the two
 * photo views. Requests come in through callbacks that start small coroutines, each holding the
 * service through a `QPointer` and answering with nothing, zero or false once it is gone. Results
 * go out through the service's signals, which `follow` connects to the views and to Browse's
 * progress display. Healed records also go to the thumbnail builder, through a callback set in the
 * constructor.
 */
#include "app/main/photos/MaterializeInstallation.h"

#include <QPointer>

#include "app/browse/status/BrowseJobProgress.h"
#include "app/browse/view/BrowseView.h"
#include "app/cloud/CloudMaterializeTriggerRegistry.h"
#include "app/fileimport/common/VolumeStatus.h"
#include "app/fileimport/materialize/MaterializeClassification.h"
#include "app/fileimport/materialize/MaterializeService.h"
#include "app/gallery/menus/GalleryActionRoutes.h"
#include "app/gallery/tab/PhotosView.h"
#include "app/thumbnails/builder/PhotosThumbnailBuilder.h"

namespace ovelmere {

namespace {

// Parameters are taken by value so that the coroutine frame owns them; the lambda that started it
// may be gone by the time it resumes.
QCoro::Task<void> runMaterialize(QPointer<MaterializeService> service, std::vector<coreapi::ImageRecord> records)
{
    if (!service)
        co_return;
    auto running = service->materialize(std::move(records));
    co_await running;
}

QCoro::Task<int64_t> countMaterializable(QPointer<MaterializeService> service,
                                         std::vector<coreapi::ImageRecord> records)
{
    if (!service)
        co_return 0;
    auto counting = service->cloudPlaceholderCount(std::move(records));
    co_return co_await counting;
}

QCoro::Task<bool> anyMaterializable(QPointer<MaterializeService> service, std::vector<int64_t> ids, int64_t limit)
{
    if (!service)
        co_return false;
    auto asking = service->hasCloudPlaceholders(std::move(ids), limit);
    co_return co_await asking;
}

// Photos looked at per selected date when the date tree asks whether to offer Materialize.
constexpr int64_t kDateProbeLimit = 2000;

// The empty first argument leaves the other scope unset, so the dates alone select the photos. The
// limit bounds the cost of the question, so a false answer covers only the photos looked at.
QCoro::Task<bool> datesHoldPlaceholders(QPointer<MaterializeService> service, std::vector<std::string> dates)
{
    if (!service)
        co_return false;
    auto asking = service->hasMaterializableFiles({}, std::move(dates), kDateProbeLimit);
    co_return co_await std::move(asking);
}

QCoro::Task<void> materializeDates(QPointer<MaterializeService> service, std::vector<std::string> dates)
{
    if (!service)
        co_return;
    auto reading = service->recordsForScope({}, std::move(dates));
    std::optional<std::vector<coreapi::ImageRecord>> records = co_await std::move(reading);
    // The service is tested a second time because it can be destroyed while the records are being
    // read. An empty optional ends the command, whereas an empty list still goes to `materialize`.
    if (!service || !records)
        co_return;  // a shortfall has been reported
    auto running = service->materialize(std::move(*records));
    co_await std::move(running);
}

}  // namespace

MaterializeInstallation::MaterializeInstallation(Needs needs, QObject* parent)
    : QObject(parent)
    , m_registry(std::move(needs.registry))
    , m_volumes(needs.volumes)
{
    // The callbacks below run after the constructor has returned, so they capture plain pointers
    // and never refer to `needs`, which is a parameter.
    VolumeStatus* volumes = &m_volumes;
    PhotosThumbnailBuilder* thumbnails = &needs.thumbnails;
    MaterializeService::Services services;
    // The memo is the service's own per call; the volume answers themselves are remembered.
    services.isNonLocalVolume = [volumes](const std::string& path) {
        std::map<std::string, bool> memo;
        return volumes->isNonLocalVolume(path, memo);
    };
    // The healed records themselves: not the whole catalogue, no culling, at most the usual
    // wait for the catalogue writer.
    services.buildThumbnails = [thumbnails](std::vector<coreapi::ImageRecord> healed) {
        thumbnails->start(std::move(healed), false, false);
    };
    services.alertParent = std::move(needs.window);
    m_service = new MaterializeService(needs.operationLog, *m_registry, std::move(services), this);
}

// The service is also a `QObject` child, but children are deleted by the base destructor, which
// runs after the members are destroyed. Left to that, the service would outlive `m_registry`.
// Deleting it by hand detaches it from its parent, so it is not deleted twice.
MaterializeInstallation::~MaterializeInstallation()
{
    delete m_service;  // before the registry it uses
}

void MaterializeInstallation::fillRoutes(GalleryActionRoutes& routes)
{
    // The lambdas only start the coroutines: their captures must not be read after a suspension.
    QPointer<MaterializeService> service(m_service);
    VolumeStatus* volumes = &m_volumes;
    routes.materialize = [service](std::vector<coreapi::ImageRecord> records) {
        return runMaterialize(service, std::move(records));
    };
    routes.materializableCount = [service](std::vector<coreapi::ImageRecord> records) {
        return countMaterializable(service, std::move(records));
    };
    routes.hasMaterializable = [service](std::vector<int64_t> ids, int64_t limit) {
        return anyMaterializable(service, std::move(ids), limit);
    };
    // Answers at once and without the service, unlike the other routes. The memo lives for a
    // single call, so the inner lambda may hold it by reference; the volume status it reads
    // through a plain pointer must outlive the route.
    routes.needsMaterialize = [volumes](const std::string& path) {
        std::map<std::string, bool> memo;
        return materializeFileClass(path, [volumes, &memo](const std::string& file) {
                   return volumes->isNonLocalVolume(file, memo);
               }) == CloudFileClass::placeholder;
    };
}

void MaterializeInstallation::fillDateActions(DateCopyActions::Services& services)
{
    QPointer<MaterializeService> service(m_service);
    services.datesHoldPlaceholders = [service](std::vector<std::string> dates) {
        return datesHoldPlaceholders(service, std::move(dates));
    };
    services.materializeDates = [service](std::vector<std::string> dates) {
        return materializeDates(service, std::move(dates));
    };
}

// Emits the service's own completion signal without a run, so everything connected in `follow`
// reloads just as it does after one.
void MaterializeInstallation::announceDownloadedOriginal()
{
    emit m_service->materializeDidComplete();
}

// Meant to be called once per pair of views: these connections are not unique, so a second call
// would make each completion reload the views twice.
void MaterializeInstallation::follow(PhotosView& photos, BrowseView& browse)
{
    connect(m_service, &MaterializeService::materializeDidComplete, &photos, &PhotosView::materializeDidComplete);
    connect(m_service, &MaterializeService::materializeDidComplete, &browse, [view = QPointer<BrowseView>(&browse)] {
        if (view)
            view->reloadCurrentPage();
    });
    // Browse's status stack shows the run with its Cancel.
    BrowseJobProgress* progress = &browse.materializeProgress();
    MaterializeService* service = m_service;
    // Reads the service's current state each time instead of taking it from the signal. With 3 of
    // 12 files processed during a run it passes true, 3 and 12.
    const auto show = [progress, service] {
        progress->follow(service->isMaterializing(), static_cast<int>(service->processedCount()),
                         static_cast<int>(service->totalCount()));
    };
    // The plain pointers in `show` stay valid whenever it runs from this connection, because Qt
    // drops the connection when either the service or the progress object is destroyed. The cancel
    // connection below is covered the same way.
    connect(m_service, &MaterializeService::stateChanged, progress, show);
    connect(progress, &BrowseJobProgress::cancelAsked, m_service, [service] { service->requestCancel(); });
    // Shows the present state straight away, so a run that began before this call appears without
    // waiting for the next `stateChanged`.
    show();
}

}  // namespace ovelmere
