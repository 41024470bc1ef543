#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <QObject>
#include <QPointer>
#include <QUuid>
#include <qcoro/qcorotask.h>

#include "app/negatives/NegativeDetectionNeighbours.h"
#include "app/savedscan/SavedScanSelfStartRecord.h"
#include "app/savedscan/ScopedScanThumbnailMaterialization.h"
#include "app/savedscan/ScanFollowUpServices.h"
#include "app/savedscan/ScanSavedFollowUp.h"

namespace ovelmere {

class CloudMaterializeTriggerRegistry;
class ImageMetadataReader;
class IntelligentCullingService;
class OperationLogRecorder;
class PhotosThumbnailBuilder;
class ProcessingStatusSources;
class ScanCatalogueBinding;
class ThumbnailCatalogue;
class ThumbnailCompletionTicket;
class WholeMachineDrivesCoordinator;

namespace platform {
class Preferences;
}
namespace search {
class SearchIndexBuilder;
struct SearchIndexBuilderServices;
}  // namespace search

// A reservation of the saved-work binding for `value` (a File Import attempt's or a saved
// scan's), or why it was refused.
QCoro::Task<std::pair<std::optional<QUuid>, std::string>> reserveBinding(QPointer<ScanCatalogueBinding> binding,
                                                                         ScanCatalogueBindingValue value);

// The thumbnail cache as a saved scan's repairs see it: the cache file of a photo, its decoding,
// and a build that waits for the thumbnail build lane on the calling worker thread.
ScanThumbnailServices savedScanThumbnailServices();

// The catalogue's photo records for a follow-up, through the checked inventory: a page that
// cannot be read fails the read, so a follow-up never takes part of the library for the whole of it.
QCoro::Task<FollowUpRecords> loadLibraryRecords(ThumbnailCatalogue* catalogue);

// The search index builder's saved-scan hooks over the follow-up that `followUp` gives (null
// until it exists): its search ticket, the gate, and ending or confirming the search step.
void fillSearchIndexSavedScanHooks(search::SearchIndexBuilderServices& hooks,
                                   std::function<ScanFollowUpServices*()> followUp);
// The follow-up's search step asks `builder` for its pass, and reads its pause.
void connectSearchIndex(ScanFollowUpServices& services, QPointer<search::SearchIndexBuilder> builder);

// The saved scan's after-scan follow-up as the application holds it: the follow-up over the
// thumbnail builder, intelligent culling and the library thumbnail repairs, its launch steps and
// the launch's question whether a saved scan carries on by itself. Its search step is the search
// index builder's pass, once `connectSearchIndex` joins them. Main thread.
class SavedScanFollowUpInstallation : public QObject {
    Q_OBJECT
public:
    struct Parts {
        ScanCatalogueBinding* binding = nullptr;
        const CatalogueBindingRegistry* registry = nullptr;
        platform::Preferences* preferences = nullptr;
        ThumbnailCatalogue* catalogue = nullptr;
        PhotosThumbnailBuilder* builder = nullptr;
        IntelligentCullingService* const* culling = nullptr;  // made later than this
        std::function<bool()> wholeMachineRunning{};
        OperationLogRecorder* operationLog = nullptr;
        std::function<ImageMetadataReader*()> metadataReader{};  // made later than this
        // The cloud provider's download requests, for library originals stored online only.
        std::function<CloudMaterializeTriggerRegistry*()> cloudRegistry{};  // made later than this
    };

    explicit SavedScanFollowUpInstallation(Parts parts, QObject* parent = nullptr);

    // The film-negative service's saved-scan hooks, read through `installation` (made later).
    static void fillNegativeNeighbours(negatives::NegativeDetectionNeighbours& neighbours,
                                       SavedScanFollowUpInstallation* const* installation);

    // One library original stored online only, downloaded by the application's cloud requests on
    // the main thread while the calling worker thread waits (the library thumbnail work's download).
    static ScanCloudDownload downloadLibraryOriginal(const std::function<CloudMaterializeTriggerRegistry*()>& registryOf,
                                                     const std::string& path, double timeLimitSeconds,
                                                     const std::function<bool()>& isCancelled);

    // The thumbnail build's report to the follow-up of a job, while its ticket is current.
    std::shared_ptr<ThumbnailCompletionTicket> thumbnailTicketFor(const std::string& jobID);

    ScanSavedFollowUp& followUp() { return *m_followUp; }
    ScanFollowUpServices* services() { return &m_services; }

    // The builder's road for a saved scan's returning photos: opens the scan's worklist for
    // `jobID` under `binding`, reads and settles its returning photos and builds the restored
    // ones' thumbnails; the failure's text, or nothing when every one was dealt with.
    QCoro::Task<std::optional<std::string>> bringBackReturningPhotos(std::string jobID,
                                                                     ScanCatalogueBindingValue binding,
                                                                     std::function<bool()> cancelled);

    // The launch's saved-scan step: the binding's bootstrap, then the follow-up's recovery.
    QCoro::Task<void> bindAtLaunch();
    // The launch's owed search pass when no search index builder is connected (see
    // ScanFollowUpSettlements::settleOwedSearchAtLaunch); otherwise nothing.
    QCoro::Task<void> settleOwedSearchAtLaunch();
    // A thumbnail build cleared the owed mark: a saved scan whose analysis waits for its search
    // step starts it (or says the search index is paused); otherwise nothing.
    void resumeAfterThumbnails();
    // The whole-machine coordinator answers the launch question, held weakly.
    void installCarriesOnHook(QPointer<WholeMachineDrivesCoordinator> coordinator);
    // Whether the saved scan may carry on by itself at this launch; it does not start yet.
    QCoro::Task<bool> askWhetherSavedScanCarriesOn();
    // After a yes: starts the saved scan by itself; whether it started (something else may have
    // started first).
    bool startSavedScanByItself();
    // The Processing Status shows the follow-up's thumbnail downloads while their ticket is
    // current, and waits while the binding is being invalidated.
    void followInProcessingStatus(ProcessingStatusSources& sources);

private:
    Parts m_parts;
    ScanSavedFollowUp* m_followUp = nullptr;
    ScanFollowUpServices m_services{};
    SavedScanCarriesOn m_carriesOn{};
    QPointer<WholeMachineDrivesCoordinator> m_coordinator{};
};

}  // namespace ovelmere
