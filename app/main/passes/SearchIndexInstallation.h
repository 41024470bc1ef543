#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QObject>
#include <QPointer>
#include <QUuid>
#include <qcoro/qcorotask.h>

class QWidget;

namespace ovelmere {

class BackupRestoreService;
class IntelligentCullingService;
class OperationLogRecorder;
class PhotosThumbnailBuilder;
class PhotosView;
class ProcessingStatusSavedResults;
class ProcessingStatusSources;
class SavedScanFollowUpInstallation;
class SemanticSearchRunner;
class SemanticSimilarMenuStateCache;
namespace platform {
class Preferences;
}
namespace faces {
class FaceRecognitionIndexBuilder;
}
namespace negatives {
class NegativeDetectionService;
struct NegativeDetectionNeighbours;
}  // namespace negatives
namespace search {
class SearchIndexBuilder;
class SearchModelHolder;
struct SearchIndexBuilderServices;
}  // namespace search

// What the search index needs of the rest of the application.
struct SearchIndexParts {
    platform::Preferences& preferences;
    OperationLogRecorder& operationLog;
    SemanticSearchRunner& runner;
    ProcessingStatusSources* sources = nullptr;   // shows the builder's state
    ProcessingStatusSavedResults* results = nullptr;  // keeps each run's last result
    std::function<bool()> backupOrRestoreBusy{};
    std::function<bool()> editorMutating{};
    // The editor's deferred writer admission, held only while a start is made.
    std::function<QCoro::Task<std::optional<QUuid>>()> acquireWriterAdmission{};
    std::function<void(QUuid)> releaseWriterAdmission{};
    std::function<std::optional<std::string>()> chainBlocker{};
    // The thumbnail build, culling or the face index works: the automatic start after stale marks waits.
    std::function<bool()> otherPassBuilding{};
    // The end of a build hands film-negative detection its owed pass.
    std::function<void()> negativeDetectionHandOver{};
    // Fills in the builder's saved-scan hooks.
    std::function<void(search::SearchIndexBuilderServices&)> savedScanHooks{};
};

// The search model, the index builder and the runner's description search, wired together, and
// the two File menu commands. Stale marks written anywhere in the application go through the
// shared coalescer, which remembers the owed pass and tells the builder; the builder then starts
// an automatic pass after its quiet period. Main thread.
class SearchIndexInstallation : public QObject {
    Q_OBJECT
public:
    SearchIndexInstallation(SearchIndexParts parts, QObject* parent = nullptr);
    ~SearchIndexInstallation() override;

    search::SearchIndexBuilder& builder() const { return *m_builder; }
    const std::shared_ptr<search::SearchModelHolder>& models() const { return m_models; }
    SemanticSearchRunner& runner() const { return *m_runner; }

    void buildFromMenu();
    // Asks in a window-modal confirmation with the estimate; refusals and failures are shown.
    void rebuildFromMenu(QWidget* window);
    // The launch's recovery step, then the walked-version check.
    QCoro::Task<void> recoverAtLaunch();
    void resumeAtLaunch();
    // Stale marks wait while `backup` backs up or restores, and a backup's drain writes them
    // inside its thumbnail snapshot.
    void followBackup(BackupRestoreService& backup);
    // A changed catalogue drops the runner's remembered no-result look-alike answers, then has the
    // builder read again whether the index is owed.
    void followGallery(PhotosView& photos);
    // The look-alike menu's remembered states are dropped when a build ends or the index is reset,
    // and it reads from the builder whether the model is known to be missing.
    void followSimilarMenu(SemanticSimilarMenuStateCache& states);

    // Film-negative detection's search-index hooks, read through `installation` (made later).
    static void fillNegativeNeighbours(negatives::NegativeDetectionNeighbours& neighbours,
                                       SearchIndexInstallation* const* installation);

private:
    static QCoro::Task<void> rebuildTask(QPointer<SearchIndexInstallation> self, QPointer<QWidget> window);

    std::shared_ptr<search::SearchModelHolder> m_models;
    search::SearchIndexBuilder* m_builder = nullptr;
    SemanticSearchRunner* m_runner = nullptr;
    platform::Preferences* m_preferences = nullptr;
};

// The passes the search index waits behind and hands on to, read through the places the
// application keeps them in when a hook runs.
struct SearchIndexPassNeighbours {
    PhotosThumbnailBuilder* const* thumbnails = nullptr;
    IntelligentCullingService* const* culling = nullptr;
    faces::FaceRecognitionIndexBuilder* const* faceIndex = nullptr;
    negatives::NegativeDetectionService* const* negatives = nullptr;
    SavedScanFollowUpInstallation* const* savedScan = nullptr;
};

// Fills `parts`' hooks over the other passes: what holds a saved scan's chain (culling, the face
// index, a film-negative pass that runs), the automatic start's wait while thumbnails, culling or
// the face index work, the hand-over to film-negative detection and the saved-scan hooks.
void fillSearchIndexPassHooks(SearchIndexParts& parts, SearchIndexPassNeighbours neighbours);

// The launch's search-index recovery step; nothing once the installation is gone.
QCoro::Task<void> recoverSearchIndexAtLaunch(QPointer<SearchIndexInstallation> search);

// The launch hands on the passes the last run owed: the film-negative pass waits behind a saved
// scan's search step, so that step is settled first, then the search index and film-negative
// detection resume theirs.
QCoro::Task<void> resumeOwedPassesAtLaunch(QPointer<SavedScanFollowUpInstallation> savedScan,
                                           QPointer<negatives::NegativeDetectionService> negativeDetection,
                                           QPointer<SearchIndexInstallation> search);

}  // namespace ovelmere
