#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "app/folders/actions/RemovedRecordCacheHygiene.h"
#include "app/folders/locations/SourceLocationMonitor.h"
#include "app/folders/locations/SourceReachability.h"
#include "app/folders/sidebar/SourceTree.h"
#include "app/gallery/common/GalleryTabState.h"
#include "app/ovelmerecore/OvelmereCoreRecords.h"

class QLabel;
class QMenu;
class QStackedWidget;
class QTreeView;

namespace ovelmere {

namespace platform {
class Preferences;
}

class EditorSaveDestinationCoordinator;
class FolderAccessGrant;
class FolderSyncService;
class FolderSyncWatchMapCache;
class FolderWatchChoiceRevision;
class NegativeFolderCountCache;
class SourceFolderCopyActions;
class SourceRowsModel;
class SourcesMenuRingState;
class SourceVolumeLocality;

// What the sidebar uses of other areas. The pointers must outlive it; a function left empty
// leaves its menu entry out.
struct SourceLocationsServices {
    platform::Preferences* preferences = nullptr;
    SourceVolumeLocality* volumes = nullptr;
    FolderSyncWatchMapCache* watchChoices = nullptr;
    FolderWatchChoiceRevision* watchRevision = nullptr;
    QPointer<FolderAccessGrant> access{};
    QPointer<FolderSyncService> folderSync{};
    QPointer<EditorSaveDestinationCoordinator> coordinator{};
    NegativeFolderCountCache* negativeCounts = nullptr;
    SourcesMenuRingState* ring = nullptr;
    RemovedRecordCacheHygiene::CacheURL cacheURL{};
    std::function<bool()> wholeMachineRunning{};
    std::function<bool()> syncBlocked{};  // a scan or a copy runs
    std::function<QCoro::Task<void>(std::vector<std::string> directories)> syncFolders{};
    // Film-negative detection of still photos by id; why the entry is disabled, when it is.
    std::function<void(std::vector<int64_t> ids)> detectNegatives{};
    std::function<bool()> negativeDetectionBusy{};
    std::function<bool()> waitsForUserFaceIndexBuild{};
    // Grant Access: the folder panel for a folder (the granted path, or none), and the
    // whole-catalogue thumbnail pass owed after a grant.
    std::function<QCoro::Task<std::optional<std::string>>(std::string folder)> promptForAccess{};
    std::function<void()> buildThumbnailsAfterGrant{};
    // Every applied sweep's broken roots (the post-restore audit).
    std::function<void(const BrokenSourceRoots&)> afterSweep{};
    // The folder panel of "Choose New Location…"; the system panel when empty.
    std::function<std::optional<std::string>(const QString& message, const std::optional<std::string>& start)>
        chooseFolder{};
};

// The sources sidebar of the Photos tab: every catalogued folder as a tree with photo totals,
// the photo libraries apart, and "All Sources". Choosing rows narrows the gallery; the sidebar
// also tells the gallery which chosen folders can be reached (its own location monitor finds
// the broken ones), reloads when the catalogue changes (at most every 30 s while a whole-machine
// scan runs) and offers the folder actions in each row's context menu. Main thread.
class SourceLocationsView : public QWidget {
    Q_OBJECT
public:
    explicit SourceLocationsView(SourceLocationsServices services, QWidget* parent = nullptr);
    ~SourceLocationsView() override;

    SourceLocationMonitor& monitor() { return *m_monitor; }
    const std::set<std::string>& pathFilters() const { return m_pathFilters; }
    const SourceGalleryReachabilityScope& galleryReachabilityScope() const { return m_scope; }
    bool galleryReachabilityScopeIsProvisional() const { return m_provisional; }
    const std::vector<DirectoryNodePtr>& rootNodes() const { return m_rootNodes; }
    const std::vector<AppleLibraryEntry>& appleLibraries() const { return m_appleLibraries; }
    const std::unordered_map<std::string, int64_t>& imageCounts() const { return m_imageCounts; }
    int64_t totalCount() const { return m_totalCount; }
    bool isLoading() const { return m_isLoading; }
    const std::set<std::string>& expandedNodes() const { return m_expandedNodes; }
    const std::optional<std::string>& anchorPath() const { return m_anchorPath; }
    const std::vector<std::string>& visiblePaths();
    SourceRowsModel& rowsModel() { return *m_model; }
    QTreeView& treeView() { return *m_tree; }

    // Bindings the gallery writes.
    void setPathFilters(const std::set<std::string>& paths);
    void setMediaType(coreapi::MediaType mediaType);

    // Row actions.
    void toggleExpansion(const std::string& path);
    void selectFolder(const std::string& path, Qt::KeyboardModifiers modifiers);
    void selectAllSources();
    void selectLibrary(const std::string& path);

    // The folders a row's menu acts on: the whole selection when it holds the row and more,
    // else the row's own folder.
    std::vector<std::string> targetPaths(const std::string& rowPath) const;
    std::optional<std::pair<std::string, SourceLocationStatus>> brokenRoot(const std::string& rowPath) const;
    QMenu* contextMenu(const std::string& rowPath, QWidget* parent);
    // The menu of a photo library's row: "Materialize…" when offered, else none.
    QMenu* libraryMenu(const std::string& path, QWidget* parent);
    bool isWatched(const std::string& path) const;
    void setWatched(std::vector<std::string> targets, bool watched);
    void removeFoldersFromCatalogue(std::vector<std::string> targets, std::string rowPath, std::string name);
    bool isRemoving(const std::string& rowPath) const { return m_removing.contains(rowPath); }
    bool offersSync() const { return static_cast<bool>(m_services.syncFolders); }
    bool syncBlocked() const { return m_services.syncBlocked && m_services.syncBlocked(); }
    bool offersNegativeDetection() const { return static_cast<bool>(m_services.detectNegatives); }
    bool negativeDetectionBusy() const { return m_services.negativeDetectionBusy && m_services.negativeDetectionBusy(); }
    bool waitsForUserFaceIndexBuild() const
    {
        return m_services.waitsForUserFaceIndexBuild && m_services.waitsForUserFaceIndexBuild();
    }
    std::optional<uint64_t> negativeCount(const std::vector<std::string>& targets) const;
    // What an open folder menu follows: the watch choices' revision and the negative counts (either may be null).
    FolderWatchChoiceRevision* watchRevision() const { return m_services.watchRevision; }
    NegativeFolderCountCache* negativeCountCache() const { return m_services.negativeCounts; }
    // The copy commands of the folder menu; none leaves them out.
    void setFolderCopies(SourceFolderCopyActions* copies);
    SourceFolderCopyActions* folderCopies() const;
    void relocateFolder(std::string path);
    void grantAccess(std::string rootPath, std::string rowPath);
    void syncFolders(std::vector<std::string> targets);
    void detectNegatives(std::vector<std::string> targets);

    // Materialize on the chosen sources: whether their catalogued photos hold online-only
    // originals to download, and the run that downloads them (it reports its own progress and
    // refusals). Set once the application's materialize service exists.
    struct Materialize {
        std::function<QCoro::Task<bool>(std::vector<std::string> prefixes)> canMaterialize{};
        std::function<QCoro::Task<void>(std::vector<std::string> prefixes)> materializeFolders{};
    };
    void setMaterialize(Materialize materialize);
    // "Materialize…" is offered on a row while the probe of the chosen sources answered yes and
    // the row itself is chosen.
    bool offersMaterialize(const std::string& rowPath) const;
    bool sourcesMaterializable() const { return m_sourcesMaterializable; }
    void materializeFolders(std::vector<std::string> folders);
    void setSourcesMaterializable(uint64_t probe, bool materializable);

    // The sidebar's reactions to the application's notifications.
    void requestSourceTreeReload();
    void wholeMachineRunningChanged(bool running);
    void sourceLocationRelocated(const std::string& newPrefix);
    void folderAccessChanged();

    // One tree load, and one catalogue-health reload (tree, monitor snapshot, scope).
    QCoro::Task<void> loadDirectoryTree();
    QCoro::Task<void> appear();

signals:
    void pathFiltersChanged(const std::set<std::string>& paths);
    void galleryReachabilityScopeChanged(const SourceGalleryReachabilityScope& scope, bool provisional);
    // Announcements of the sidebar's own catalogue and grant changes, for the rest of the application.
    void catalogueDidChange();
    void sourceLocationDidRelocate(const std::string& newPrefix);
    void folderAccessDidChange(const std::vector<std::string>& activatedRoots);

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool sidebarShown() const;
    void sidebarAppeared();
    void sidebarDisappeared();
    void probeSourcesMaterializable();
    QPointer<SourceFolderCopyActions> m_folderCopies;
    uint64_t beginCatalogueHealthReload(bool preservingScope);
    QCoro::Task<void> runCatalogueHealthReload(uint64_t generation);
    void startCatalogueHealthReload();
    void refreshGalleryReachabilityScope();
    void applyProvisionalReachabilityScope();
    void startVolumePresenceCheck(std::set<std::string> candidates);
    static QCoro::Task<void> runVolumePresenceCheck(QPointer<SourceLocationsView> self, std::set<std::string> candidates,
                                                    uint64_t token);
    std::set<std::string> knownSourceRoots() const;
    std::set<std::string> volumeRootCandidates() const;
    void setScope(const SourceGalleryReachabilityScope& scope, bool provisional);
    void brokenRootsDidChange();
    void scheduleDelayedReload(double deadline);
    void rebuildRows();
    void showContextMenu(const QPoint& position);
    void setRemoving(const std::string& path, bool removing);

    SourceLocationsServices m_services;
    SourceLocationMonitor* m_monitor = nullptr;
    SourceRowsModel* m_model = nullptr;
    QStackedWidget* m_stack = nullptr;
    QTreeView* m_tree = nullptr;
    uint64_t m_textSizeObserver = 0;

    std::set<std::string> m_pathFilters;
    SourceGalleryReachabilityScope m_scope{};
    bool m_provisional = false;
    coreapi::MediaType m_mediaType = coreapi::MediaType::both;
    std::vector<DirectoryNodePtr> m_rootNodes;
    std::vector<AppleLibraryEntry> m_appleLibraries;
    bool m_isLoading = false;
    uint64_t m_directoryTreeLoadGeneration = 0;
    std::set<std::string> m_expandedNodes;
    bool m_hasSeededExpansion = false;
    std::set<std::string> m_revealedBrokenRoots;
    std::optional<std::string> m_anchorPath;
    SourceTreeFlattening m_treeFlattening;
    SourceTreeReloadCoalescer m_reloadCoalescer;
    QTimer m_coalescedReload;
    std::unordered_map<std::string, int64_t> m_imageCounts;
    int64_t m_totalCount = 0;
    uint64_t m_catalogueHealthReloadGeneration = 0;
    bool m_catalogueHealthReloadPending = true;
    bool m_catalogueHealthReloadPreservesScope = false;
    uint64_t m_volumePresenceToken = 0;
    bool m_volumePresenceCheckInFlight = false;
    std::set<std::string> m_volumePresenceCheckedRoots;
    std::set<std::string> m_instantlyAbsentVolumeRoots;
    std::set<std::string> m_removing;
    Materialize m_materialize{};
    bool m_sourcesMaterializable = false;
    uint64_t m_materializeProbe = 0;
    std::vector<std::string> m_lastVisiblePaths;
};

}  // namespace ovelmere
