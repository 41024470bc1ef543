/*
 * Lists the scanned folders and Apple libraries, and tells the gallery which of them are chosen
 * and can be reached. loadDirectoryTree fetches the tree and its counts; rebuildRows merges them
 * with selection, expansion, broken roots and sync state into the model's rows, and state changes
 * end there. The reachability scope is provisional, based on a quick volume check, until an
 * authoritative sweep settles it. Work that waits holds the view by guarded pointer, and
 * generation numbers let an outdated answer be dropped. The monitor runs from the sidebar's
 * appearing to its disappearing.
 */
#include "app/folders/sidebar/SourceLocationsView.h"

#include <algorithm>

#include <QContextMenuEvent>
#include <QFile>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QProgressBar>
#include <QStackedWidget>
#include <QTreeView>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include "app/folders/access/FolderAccessGrant.h"
#include "app/folders/actions/SourceFolderCopyActions.h"
#include "app/folders/actions/SourceFolderRelocation.h"
#include "app/folders/actions/SourceFolderRemoval.h"
#include "app/folders/locations/QuickMountCheck.h"
#include "app/folders/sidebar/NegativeFolderCountCache.h"
#include "app/folders/sidebar/SourceFolderContextMenu.h"
#include "app/folders/sidebar/SourceRowDelegate.h"
#include "app/folders/sidebar/SourceRowsModel.h"
#include "app/folders/sidebar/SourcesMenuRing.h"
#include "app/folders/sync/FolderSyncService.h"
#include "app/folders/sync/FolderSyncWatchChoices.h"
#include "app/folders/sync/FolderWatchChoiceRevision.h"
#include "app/infrastructure/widgets/TextScale.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "platform/prefs/Preferences.h"

namespace ovelmere {
namespace {

// The values are page indexes in the stacked widget, so the pages have to be inserted under these
// same numbers.
enum Page { loadingPage, emptyPage, listPage };

// Carries what the worker thread builds back in one piece, so the view's members stay untouched
// until the load has proved current.
struct AssembledSourceTree {
    SourceDirectorySplit split{};
    std::vector<DirectoryNodePtr> roots{};
    std::unordered_map<std::string, int64_t> totals{};
};

// Sums the changes of a folder and everything beneath it. No value means that no changed directory
// lies there, which differs from a sum of zero.
std::optional<SyncDiff> pendingDiff(const FolderSyncService* folderSync, const std::string& folder)
{
    if (!folderSync)
        return std::nullopt;
    std::optional<SyncDiff> sum;
    for (const auto& [directory, diff] : folderSync->sweep().changedDirCounts()) {
        // The slash test keeps neighbours apart: for /a/b, /a/b/c counts and /a/bc does not.
        // Equality is tested first, so a directory that still starts with the folder is longer and
        // the index is in range.
        if (directory != folder && !(directory.starts_with(folder) && directory[folder.size()] == '/'))
            continue;
        if (!sum)
            sum = SyncDiff{};
        sum->adds += diff.adds;
        sum->removals += diff.removals;
    }
    return sum;
}

// The arguments are taken by value because the coroutine goes on after its caller has returned.
QCoro::Task<void> runGrantAccess(QPointer<SourceLocationsView> view, std::function<QCoro::Task<std::optional<std::string>>(std::string)> prompt,
                                 std::function<void()> buildThumbnails, std::string rootPath, std::string rowPath)
{
    auto asking = prompt(rootPath);
    const std::optional<std::string> granted = co_await std::move(asking);
    // A refused prompt changes nothing, and the view may have closed while it was open.
    if (!granted || !view)
        co_return;
    view->setPathFilters({rowPath});
    // The flag goes up before the request, so a sweep that starts at once already sees it.
    view->monitor().setForceFullSweep(true);
    view->monitor().requestSweep();
    if (buildThumbnails)
        buildThumbnails();
}

// Each path with its trailing "/", as the catalogue's folder prefixes are written.
std::vector<std::string> folderPrefixes(const std::set<std::string>& paths)
{
    std::vector<std::string> prefixes;
    for (const std::string& path : paths)
        prefixes.push_back(path.ends_with('/') ? path : path + "/");
    return prefixes;
}

// The probe number travels with the question and comes back with the answer, so that
// setSourcesMaterializable can tell whether the selection is still the one asked about.
QCoro::Task<void> runMaterializeProbe(QPointer<SourceLocationsView> view, uint64_t probe,
                                      std::function<QCoro::Task<bool>(std::vector<std::string>)> canMaterialize,
                                      std::vector<std::string> prefixes)
{
    auto asking = canMaterialize(std::move(prefixes));
    const bool materializable = co_await std::move(asking);
    if (view)
        view->setSourcesMaterializable(probe, materializable);
}

QCoro::Task<void> runMaterializeFolders(std::function<QCoro::Task<void>(std::vector<std::string>)> materialize,
                                        std::vector<std::string> prefixes)
{
    auto running = materialize(std::move(prefixes));
    co_await std::move(running);
}

QCoro::Task<void> runSync(QPointer<FolderSyncService> folderSync,
                          std::function<QCoro::Task<void>(std::vector<std::string>)> sync, std::vector<std::string> targets)
{
    if (!folderSync)
        co_return;
    // The chosen folders are exchanged for the changed directories the sweep holds for them; those
    // are what gets synced.
    std::vector<std::string> directories = folderSync->sweep().changedDirectories(targets);
    auto syncing = sync(std::move(directories));
    co_await std::move(syncing);
}

// Folder Sync takes the new choice root by root: a watched root's folder times become its
// baseline now; an unwatched one drops its change marks.
QCoro::Task<void> followWatchChoice(QPointer<FolderSyncService> folderSync, std::vector<std::string> targets, bool watched)
{
    // The roots go one after another, and the service is checked again before each because it can
    // vanish during a wait.
    for (const std::string& target : targets) {
        if (!folderSync)
            co_return;
        if (watched) {
            auto seeding = folderSync->reseedWatchedRoot(target);
            co_await std::move(seeding);
        } else {
            folderSync->stopWatchingRoot(target);
        }
    }
}

// Looks up the ids first and hands them on in one call. The folders are normalized in the same way
// as for the count in the menu title.
QCoro::Task<void> runNegativeDetection(std::function<void(std::vector<int64_t>)> detect, std::vector<std::string> targets)
{
    const FolderPrefixQuery query = folderPrefixPredicates(normalizedFolderPrefixes(targets));
    auto querying = coreapi::queryImageIds(query.predicates, query.connectors, false, true, coreapi::MediaType::stillsOnly);
    std::vector<int64_t> ids = co_await std::move(querying);
    // Sorting brings equal ids together so that unique can drop them: 7, 3, 7 becomes 3, 7. An
    // empty result starts no detection.
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    if (!ids.empty())
        detect(std::move(ids));
}

}  // namespace

SourceLocationsView::SourceLocationsView(SourceLocationsServices services, QWidget* parent)
    : QWidget(parent), m_services(std::move(services))
{
    setObjectName(QStringLiteral("sourceLocationsView"));
    setAccessibleName(QStringLiteral("Sources"));
    // Preferences, volumes and watch choices are dereferenced here and so must be set. The ring,
    // Folder Sync and the negative counts may be null and are tested before use.
    m_monitor = new SourceLocationMonitor(*m_services.preferences, *m_services.volumes, *m_services.watchChoices, this);
    m_monitor->setFolderAccess(m_services.access);
    m_monitor->setFolderSync(m_services.folderSync);
    m_monitor->setAfterSweep(m_services.afterSweep);
    connect(m_monitor, &SourceLocationMonitor::brokenRootsChanged, this, &SourceLocationsView::brokenRootsDidChange);
    connect(m_monitor, &SourceLocationMonitor::authoritativeSweepChanged, this, &SourceLocationsView::brokenRootsDidChange);

    m_model = new SourceRowsModel(this);
    m_tree = new QTreeView(this);
    m_tree->setObjectName(QStringLiteral("sourcesTree"));
    m_tree->setAccessibleName(QStringLiteral("Source folders"));
    m_tree->setModel(m_model);
    m_tree->setItemDelegate(new SourceRowDelegate(m_tree));
    m_tree->setHeaderHidden(true);
    // The model is a flat list whose rows carry their depth. The tree's own arrows and indentation
    // are therefore off, and eventFilter finds the disclosure area through the delegate.
    m_tree->setRootIsDecorated(false);
    m_tree->setIndentation(0);
    m_tree->setUniformRowHeights(false);
    // The selection lives in m_pathFilters and reaches the rows as a flag; a second one kept by
    // the tree could disagree with it.
    m_tree->setSelectionMode(QAbstractItemView::NoSelection);
    m_tree->setMouseTracking(true);
    m_tree->setContextMenuPolicy(Qt::CustomContextMenu);
    m_tree->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    QPalette palette = m_tree->palette();
    palette.setColor(QPalette::Base, QColor(56, 56, 56));
    palette.setColor(QPalette::Text, QColor(236, 236, 236));
    m_tree->setPalette(palette);
    // Both need the filter: mouse and wheel events arrive at the viewport, key presses at the tree
    // itself.
    m_tree->viewport()->installEventFilter(this);
    m_tree->installEventFilter(this);
    // The rows' texts and symbols follow the user's text size; the rows are laid out again.
    const auto followTextSize = [tree = QPointer(m_tree), preferences = m_services.preferences] {
        if (tree)
            tree->setFont(scaledFont(TextStyle::subheadline, currentTextScale(*preferences)));
    };
    followTextSize();
    // Queued, so the font changes from the event loop instead of inside the observer call, and a
    // view destroyed in the meantime drops the request.
    m_textSizeObserver = m_services.preferences->addObserver([this, followTextSize](const std::string& key) {
        if (key == kTextSizePreferenceKey)
            QMetaObject::invokeMethod(this, followTextSize, Qt::QueuedConnection);
    });
    connect(m_tree, &QWidget::customContextMenuRequested, this, &SourceLocationsView::showContextMenu);

    auto* loading = new QProgressBar(this);
    // A range from 0 to 0 makes the bar a busy indicator, as the load reports no progress.
    loading->setRange(0, 0);
    loading->setTextVisible(false);
    loading->setAccessibleName(QStringLiteral("Loading sources"));
    auto* loadingPageWidget = new QWidget(this);
    auto* loadingColumn = new QVBoxLayout(loadingPageWidget);
    loadingColumn->addStretch(1);
    loadingColumn->addWidget(loading);
    loadingColumn->addStretch(1);
    auto* empty = new QLabel(QStringLiteral("No sources scanned"), this);
    empty->setObjectName(QStringLiteral("sourcesEmpty"));
    empty->setAccessibleName(empty->text());
    empty->setAlignment(Qt::AlignCenter);
    QPalette secondary = empty->palette();
    secondary.setColor(QPalette::WindowText, QColor(170, 170, 170));
    empty->setPalette(secondary);

    m_stack = new QStackedWidget(this);
    m_stack->insertWidget(loadingPage, loadingPageWidget);
    m_stack->insertWidget(emptyPage, empty);
    m_stack->insertWidget(listPage, m_tree);
    m_stack->setCurrentIndex(emptyPage);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_stack);

    m_coalescedReload.setSingleShot(true);
    // The coalescer has the last word when the timer fires and may turn the reload down.
    connect(&m_coalescedReload, &QTimer::timeout, this, [this] {
        if (m_reloadCoalescer.delayedReloadFired(sourcesUptimeSeconds()))
            startCatalogueHealthReload();
    });
    // The sidebar hears its own announcements as every other observer does.
    connect(this, &SourceLocationsView::catalogueDidChange, this, &SourceLocationsView::requestSourceTreeReload);
    connect(this, &SourceLocationsView::sourceLocationDidRelocate, this, &SourceLocationsView::sourceLocationRelocated);
    connect(this, &SourceLocationsView::folderAccessDidChange, this, &SourceLocationsView::folderAccessChanged);
    if (m_services.negativeCounts) {
        connect(this, &SourceLocationsView::catalogueDidChange, m_services.negativeCounts,
                &NegativeFolderCountCache::catalogueDidChange);
    }
    // The ring's target and the pending sync counts are part of the rows, so a change in either
    // means building them anew.
    if (m_services.ring)
        connect(m_services.ring, &SourcesMenuRingState::targetChanged, this, &SourceLocationsView::rebuildRows);
    if (m_services.folderSync)
        connect(m_services.folderSync, &FolderSyncService::pendingCountChanged, this, &SourceLocationsView::rebuildRows);
    rebuildRows();
}

SourceLocationsView::~SourceLocationsView()
{
    // An open folder menu dies with the view and ends the ring's session: the view must not hear it.
    if (m_services.ring)
        disconnect(m_services.ring, nullptr, this, nullptr);
    // The observer holds a bare pointer to the view and has to be gone before the view is.
    m_services.preferences->removeObserver(m_textSizeObserver);
    m_monitor->stop();
}

// The sidebar is its panel: collapsed, the panel shows only its toggle and hides this view,
// but the sidebar is still in the window, its monitor watching.
bool SourceLocationsView::sidebarShown() const
{
    const QWidget* panel = parentWidget();
    return panel ? panel->isVisible() : isVisible();
}

// Moves the event filter from the old panel to the new one. The first event arrives while the old
// parent is still set, the second once the new one is.
bool SourceLocationsView::event(QEvent* event)
{
    if (event->type() == QEvent::ParentAboutToChange && parentWidget())
        parentWidget()->removeEventFilter(this);
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::ParentChange && parentWidget()) {
        parentWidget()->installEventFilter(this);
        // A panel that is already visible sends no further Show event, so the appearance is taken
        // up here.
        if (sidebarShown())
            sidebarAppeared();
    }
    return handled;
}

// The view's own show event, the panel's and a change of parent can all report the same
// appearance. The monitor's started state lets the first one through, since appear starts it
// before its first wait.
void SourceLocationsView::sidebarAppeared()
{
    if (!m_monitor->isStarted())
        appear();
}

void SourceLocationsView::sidebarDisappeared()
{
    if (sidebarShown())
        return;  // only the sidebar's own hiding counts: a collapse keeps it watching
    m_monitor->stop();
    m_coalescedReload.stop();
}

void SourceLocationsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    sidebarAppeared();
}

void SourceLocationsView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (isVisible())
        return;
    sidebarDisappeared();
}

// Brings the sidebar to life: tree first, then a provisional scope, then the monitor's catalogue
// snapshot and the settled scope.
QCoro::Task<void> SourceLocationsView::appear()
{
    QPointer self(this);
    // A scope decided earlier is kept while no sweep has completed yet, so it is not replaced by a
    // guess. A pending scope has nothing to keep, and the provisional decision may fill it.
    const bool preserve = m_scope.kind == SourceGalleryReachabilityScope::Kind::pending
                              ? false
                              : !m_monitor->hasCompletedAnySweep();
    // Comes before the monitor starts: the pending flag it sets keeps results that arrive during
    // the load from being taken as settled.
    const uint64_t generation = beginCatalogueHealthReload(preserve);
    m_monitor->start();
    auto loading = loadDirectoryTree();
    co_await std::move(loading);
    if (!self)
        co_return;
    // The tree now names the volume folders, so a quick presence check can give a provisional
    // answer while the snapshot is still being refreshed.
    refreshGalleryReachabilityScope();
    auto refreshing = m_monitor->refreshCatalogueSnapshot();
    co_await std::move(refreshing);
    // A newer reload owns the pending flag by now; clearing it here would settle the scope too
    // early.
    if (!self || m_catalogueHealthReloadGeneration != generation)
        co_return;
    m_catalogueHealthReloadPending = false;
    revealBrokenRoots(m_monitor->brokenRoots(), m_revealedBrokenRoots, m_expandedNodes);
    refreshGalleryReachabilityScope();
    rebuildRows();
}

// Opens a new round and returns its number, which the caller compares after its waits. Until that
// round clears the pending flag, the scope can be no more than provisional.
uint64_t SourceLocationsView::beginCatalogueHealthReload(bool preservingScope)
{
    ++m_catalogueHealthReloadGeneration;
    m_catalogueHealthReloadPending = true;
    m_catalogueHealthReloadPreservesScope = preservingScope;
    // The new token makes a presence check still running drop its answer, which is why the
    // in-flight flag can be lowered at once. The earlier results go too, as a volume may have come
    // or gone.
    ++m_volumePresenceToken;
    m_volumePresenceCheckInFlight = false;
    m_volumePresenceCheckedRoots.clear();
    m_instantlyAbsentVolumeRoots.clear();
    return m_catalogueHealthReloadGeneration;
}

void SourceLocationsView::startCatalogueHealthReload()
{
    // This reload also serves the one the timer was waiting for.
    m_coalescedReload.stop();
    runCatalogueHealthReload(beginCatalogueHealthReload(false));
}

// Repeats the work of appear for a monitor that already runs, without the provisional step between
// tree and snapshot.
QCoro::Task<void> SourceLocationsView::runCatalogueHealthReload(uint64_t generation)
{
    QPointer self(this);
    auto loading = loadDirectoryTree();
    co_await std::move(loading);
    if (!self)
        co_return;
    auto refreshing = m_monitor->refreshCatalogueSnapshot();
    co_await std::move(refreshing);
    if (!self || m_catalogueHealthReloadGeneration != generation)
        co_return;
    m_catalogueHealthReloadPending = false;
    // Revealing changes the expanded folders, so it has to come before the rows are built.
    revealBrokenRoots(m_monitor->brokenRoots(), m_revealedBrokenRoots, m_expandedNodes);
    refreshGalleryReachabilityScope();
    rebuildRows();
}

// Loads counts and tree for the current media type and puts them in place in one go. When two
// loads overlap, the one started last wins, even if the earlier one finishes after it.
QCoro::Task<void> SourceLocationsView::loadDirectoryTree()
{
    QPointer self(this);
    const uint64_t generation = ++m_directoryTreeLoadGeneration;
    // Copied, so the folder counts and the total belong to the same type even if the user switches
    // during a wait.
    const coreapi::MediaType mediaType = m_mediaType;
    m_isLoading = true;
    // The rows are about to give way to the loading page, so a remembered hover would point at
    // nothing.
    if (m_services.ring)
        m_services.ring->latch().clearHover();
    rebuildRows();
    auto counting = coreapi::directoryImageCounts(mediaType);
    std::vector<coreapi::DirectoryImageCount> records = co_await std::move(counting);
    if (!self)
        co_return;
    // The whole assembly runs off the main thread: for 100,000 folders it takes a good part of a second.
    auto assembling = QtConcurrent::run([records = std::move(records)] {
        AssembledSourceTree tree;
        tree.split = splitDirectoryCounts(records);
        const SourceTreeMaps maps = buildSourceTreeMaps(tree.split.treePaths);
        tree.roots = makeRootNodes(maps);
        tree.totals.reserve(maps.nameByPath.size());
        for (const DirectoryNodePtr& root : tree.roots)
            subtreeTotal(*root, tree.split.directCountByPath, tree.totals);
        return tree;
    });
    AssembledSourceTree tree = co_await std::move(assembling);
    if (!self)
        co_return;
    // The total is asked for separately and belongs to the All Sources row; folder rows take
    // theirs from the subtree totals.
    auto totalling = coreapi::getImageCountAll(false, false, mediaType);
    const uint64_t total = co_await std::move(totalling);
    if (!self || m_directoryTreeLoadGeneration != generation)
        co_return;  // a newer load supersedes this one and clears the loading state itself
    m_rootNodes = std::move(tree.roots);
    // The first load starts with a folded tree. Later loads leave the expanded set alone, so
    // folders the user opened stay open across a reload.
    if (!m_hasSeededExpansion) {
        m_expandedNodes.clear();
        m_hasSeededExpansion = true;
    }
    m_imageCounts = std::move(tree.totals);
    m_totalCount = static_cast<int64_t>(total);
    m_appleLibraries = std::move(tree.split.libraries);
    m_isLoading = false;
    if (m_services.ring)
        m_services.ring->latch().clearHover();
    rebuildRows();
}

void SourceLocationsView::requestSourceTreeReload()
{
    // Without the callback a whole-machine scan counts as not running.
    const bool running = m_services.wholeMachineRunning && m_services.wholeMachineRunning();
    // The coalescer turns a burst of catalogue changes into few reloads: it answers with a reload
    // now, one at a deadline, or none.
    const SourceTreeReloadCoalescer::Decision decision = m_reloadCoalescer.request(sourcesUptimeSeconds(), running);
    switch (decision.kind) {
    case SourceTreeReloadCoalescer::Decision::Kind::reloadNow:
        startCatalogueHealthReload();
        break;
    case SourceTreeReloadCoalescer::Decision::Kind::schedule:
        scheduleDelayedReload(decision.deadline);
        break;
    case SourceTreeReloadCoalescer::Decision::Kind::nothing:
        break;
    }
}

void SourceLocationsView::scheduleDelayedReload(double deadline)
{
    // A deadline already past gives zero and fires from the next event loop pass. With a deadline
    // of 12.5 and an uptime of 10 the timer runs for 2500 ms; starting it again replaces an
    // earlier wait.
    const double wait = std::max(0.0, deadline - sourcesUptimeSeconds());
    m_coalescedReload.start(static_cast<int>(wait * 1000));
}

void SourceLocationsView::setMediaType(coreapi::MediaType mediaType)
{
    if (mediaType == m_mediaType)
        return;
    m_mediaType = mediaType;
    if (!m_monitor->isStarted())
        return;  // not shown: its next appearance loads the tree with this type
    // A reload that is still due keeps its deadline; the timer is set again to the time that
    // remains.
    if (const std::optional<double> deadline = m_reloadCoalescer.pendingDeadline())
        scheduleDelayedReload(*deadline);
    // The pointer is a parameter, not a capture: the lambda object is gone after this statement,
    // while parameters are kept in the coroutine's frame. The tree alone is loaded, as the health
    // snapshot is not tied to the media type.
    [](QPointer<SourceLocationsView> self) -> QCoro::Task<void> {
        auto loading = self->loadDirectoryTree();
        co_await std::move(loading);
        if (!self)
            co_return;
        revealBrokenRoots(self->m_monitor->brokenRoots(), self->m_revealedBrokenRoots, self->m_expandedNodes);
        self->refreshGalleryReachabilityScope();
        self->rebuildRows();
    }(QPointer(this));
}

// Acts on the end of a scan and ignores its start.
void SourceLocationsView::wholeMachineRunningChanged(bool running)
{
    if (running)
        return;
    // The tree folds up after the scan. The revealed set is emptied with it, otherwise roots
    // already shown once would stay hidden inside folded parents.
    m_expandedNodes.clear();
    m_revealedBrokenRoots.clear();
    revealBrokenRoots(m_monitor->brokenRoots(), m_revealedBrokenRoots, m_expandedNodes);
    if (m_reloadCoalescer.wholeMachineScanEnded(sourcesUptimeSeconds()))
        startCatalogueHealthReload();
    rebuildRows();
}

void SourceLocationsView::sourceLocationRelocated(const std::string& newPrefix)
{
    // An empty prefix leaves the selection as it is.
    if (!newPrefix.empty())
        setPathFilters({newPrefix});
}

void SourceLocationsView::folderAccessChanged()
{
    m_monitor->setForceFullSweep(true);
    m_monitor->requestSweep();
}

void SourceLocationsView::setPathFilters(const std::set<std::string>& paths)
{
    // Choosing the same set again keeps the decided scope instead of sending the gallery back to
    // pending.
    if (paths == m_pathFilters)
        return;
    m_pathFilters = paths;
    // The gallery returns its scope to pending for a new set of sources; so does the sidebar, so
    // that the decision for the new set reaches the gallery even when it equals the last one.
    m_scope = {SourceGalleryReachabilityScope::Kind::pending};
    m_provisional = false;
    emit pathFiltersChanged(m_pathFilters);
    // A preserved scope belonged to the old choice. Left up, the flag would make the provisional
    // step return early and the new choice would stay pending.
    m_catalogueHealthReloadPreservesScope = false;
    probeSourcesMaterializable();
    refreshGalleryReachabilityScope();
    rebuildRows();
}

void SourceLocationsView::brokenRootsDidChange()
{
    revealBrokenRoots(m_monitor->brokenRoots(), m_revealedBrokenRoots, m_expandedNodes);
    refreshGalleryReachabilityScope();
    rebuildRows();
}

void SourceLocationsView::setScope(const SourceGalleryReachabilityScope& scope, bool provisional)
{
    // The provisional flag is compared as well, so an unchanged scope is announced once more when
    // it turns from provisional to settled.
    if (scope == m_scope && provisional == m_provisional)
        return;
    m_scope = scope;
    m_provisional = provisional;
    emit galleryReachabilityScopeChanged(m_scope, m_provisional);
}

// The one gate for scope decisions. A settled one needs both a finished reload and an
// authoritative sweep; anything less goes to the provisional path.
void SourceLocationsView::refreshGalleryReachabilityScope()
{
    if (!m_catalogueHealthReloadPending && m_monitor->hasCompletedAuthoritativeSweep()) {
        m_catalogueHealthReloadPreservesScope = false;
        setScope(decideReachabilityScope(m_pathFilters, m_monitor->brokenRoots(), knownSourceRoots()), false);
        return;
    }
    applyProvisionalReachabilityScope();
}

// Decides from what is known before the sweep is done: roots the monitor already reports as
// broken, plus volumes the quick check found absent.
void SourceLocationsView::applyProvisionalReachabilityScope()
{
    if (m_catalogueHealthReloadPreservesScope)
        return;
    std::set<std::string> candidates;
    for (const std::string& root : volumeRootCandidates())
        if (!m_volumePresenceCheckedRoots.contains(root))
            candidates.insert(root);
    // Unchecked volume folders are looked at first. The check ends with another refresh, which
    // comes back here with them marked as checked and goes on below.
    if (!candidates.empty()) {
        startVolumePresenceCheck(std::move(candidates));
        return;
    }
    // An absent volume is added as disconnected unless the monitor already reports a disconnected
    // root at or beneath it. With /Volumes/Card/DCIM reported, an absent /Volumes/Card is not
    // added on top.
    BrokenSourceRoots effective = m_monitor->brokenRoots();
    for (const std::string& root : m_instantlyAbsentVolumeRoots)
        if (hasNoDisconnectedRoot(root, m_monitor->brokenRoots()))
            effective[root] = SourceLocationStatus::driveDisconnected;
    const bool allLibraries = std::all_of(m_pathFilters.begin(), m_pathFilters.end(), [](const std::string& path) {
        return path.find(".photoslibrary") != std::string::npos;
    });
    // An empty choice, a completed sweep or a choice of libraries alone is enough for the regular
    // decision, still marked as provisional.
    if (m_pathFilters.empty() || m_monitor->hasCompletedAnySweep() || allLibraries) {
        setScope(decideReachabilityScope(m_pathFilters, effective, knownSourceRoots()), true);
        return;
    }
    const bool anyReachable = std::any_of(m_pathFilters.begin(), m_pathFilters.end(), [&](const std::string& path) {
        return isSourcePathReachable(path, effective);
    });
    // Before a sweep, a folder that merely looks reachable is no proof, so the gallery keeps
    // waiting. If every chosen folder lies in a broken root, the answer can be given at once.
    if (anyReachable) {
        setScope({SourceGalleryReachabilityScope::Kind::pending}, false);
        return;
    }
    std::set<std::string> keys;
    for (const auto& entry : effective)
        keys.insert(entry.first);
    setScope({SourceGalleryReachabilityScope::Kind::unavailableSelection, {}, {}, keys}, true);
}

void SourceLocationsView::startVolumePresenceCheck(std::set<std::string> candidates)
{
    // Candidates that turn up during a check are not lost: its end refreshes the scope, and that
    // collects whatever is still unchecked.
    if (m_volumePresenceCheckInFlight)
        return;
    m_volumePresenceCheckInFlight = true;
    runVolumePresenceCheck(QPointer(this), std::move(candidates), m_volumePresenceToken);
}

QCoro::Task<void> SourceLocationsView::runVolumePresenceCheck(QPointer<SourceLocationsView> self,
                                                              std::set<std::string> candidates, uint64_t token)
{
    // The view is used without a test here because the coroutine runs up to its first wait inside
    // the caller's own call.
    auto checking = quickVolumePresence(candidates, self->m_monitor->mountRoots());
    const QuickMountCheckResult result = co_await std::move(checking);
    if (!self || self->m_volumePresenceToken != token)
        co_return;  // a catalogue-health reload began meanwhile and reset the check
    self->m_volumePresenceCheckInFlight = false;
    // All candidates are marked, the present ones too; otherwise the refresh below would start the
    // same check over and over.
    self->m_volumePresenceCheckedRoots.insert(candidates.begin(), candidates.end());
    self->m_instantlyAbsentVolumeRoots.insert(result.absent.begin(), result.absent.end());
    self->refreshGalleryReachabilityScope();
}

// Top folders and libraries together stand for all sources when nothing is chosen.
std::set<std::string> SourceLocationsView::knownSourceRoots() const
{
    std::set<std::string> known;
    for (const DirectoryNodePtr& root : m_rootNodes)
        known.insert(root->path);
    for (const AppleLibraryEntry& library : m_appleLibraries)
        known.insert(library.path);
    return known;
}

std::set<std::string> SourceLocationsView::volumeRootCandidates() const
{
    // The volume folders the tree lists: the nodes directly beneath each removable mount root.
    std::set<std::string> candidates;
    const std::vector<std::string>& mountRoots = m_monitor->mountRoots();
    // Bare pointers are enough here: the walk does not wait, and m_rootNodes owns the nodes all
    // through it.
    std::vector<const DirectoryNode*> pending;
    for (const DirectoryNodePtr& root : m_rootNodes)
        pending.push_back(root.get());
    while (!pending.empty()) {
        const DirectoryNode* node = pending.back();
        pending.pop_back();
        // The walk goes down only along the way to a mount root and collects the children it finds
        // there. With a mount root /media/user, it passes from /media to /media/user and takes
        // /media/user/Card, while /media/other is left out.
        const bool isMountRoot = std::find(mountRoots.begin(), mountRoots.end(), node->path) != mountRoots.end();
        for (const DirectoryNodePtr& child : node->children) {
            if (isMountRoot)
                candidates.insert(child->path);
            else if (std::any_of(mountRoots.begin(), mountRoots.end(),
                                 [&](const std::string& root) { return root.starts_with(child->path + "/") || root == child->path; }))
                pending.push_back(child.get());
        }
    }
    return candidates;
}

const std::vector<std::string>& SourceLocationsView::visiblePaths()
{
    return m_treeFlattening.rows(m_rootNodes, m_expandedNodes).paths;
}

void SourceLocationsView::toggleExpansion(const std::string& path)
{
    // Erase returns zero when the path was not expanded, so one call tells which way to toggle.
    if (!m_expandedNodes.erase(path))
        m_expandedNodes.insert(path);
    rebuildRows();
}

// Shift selects a range of visible rows, Control adds or removes one folder, and a plain click
// replaces the choice. The last two also move the anchor from which the next range starts.
void SourceLocationsView::selectFolder(const std::string& path, Qt::KeyboardModifiers modifiers)
{
    if ((modifiers & Qt::ShiftModifier) && m_anchorPath) {
        const std::vector<std::string>& visible = visiblePaths();
        const auto anchor = std::find(visible.begin(), visible.end(), *m_anchorPath);
        const auto clicked = std::find(visible.begin(), visible.end(), path);
        // An anchor or folder that is not among the visible rows gives no range, and the click
        // falls through to the handling below.
        if (anchor != visible.end() && clicked != visible.end()) {
            // The click may lie above or below the anchor, so the two are put in order; one is
            // added because last is itself part of the range. The anchor stays put: from row 2,
            // clicks on rows 5 and 1 give 2 to 5 and then 1 to 2. The set is copied out before
            // setPathFilters rebuilds the rows.
            const auto [first, last] = std::minmax(anchor, clicked);
            setPathFilters(std::set<std::string>(first, last + 1));
            return;
        }
    }
    if (modifiers & Qt::ControlModifier) {
        std::set<std::string> paths = m_pathFilters;
        // Removing the last chosen folder leaves an empty set, which means all sources.
        if (!paths.erase(path))
            paths.insert(path);
        m_anchorPath = path;
        setPathFilters(paths);
        return;
    }
    m_anchorPath = path;
    setPathFilters({path});
}

void SourceLocationsView::selectAllSources()
{
    // All Sources is no folder row, so there is nothing left to start a range from.
    m_anchorPath.reset();
    setPathFilters({});
}

void SourceLocationsView::selectLibrary(const std::string& path)
{
    setPathFilters({path});
}

// A menu on a row inside a multiple selection acts on the whole selection. With A and B chosen, a
// menu on A targets both and one on C targets C alone.
std::vector<std::string> SourceLocationsView::targetPaths(const std::string& rowPath) const
{
    if (m_pathFilters.size() > 1 && m_pathFilters.contains(rowPath))
        return {m_pathFilters.begin(), m_pathFilters.end()};
    return {rowPath};
}

// Finds the root that has to be repaired for a row, which is the row itself when the status is its
// own and otherwise a broken folder above it.
std::optional<std::pair<std::string, SourceLocationStatus>> SourceLocationsView::brokenRoot(const std::string& rowPath) const
{
    const std::optional<SourceLocationMonitor::FolderStatus> status = m_monitor->status(rowPath);
    if (!status)
        return std::nullopt;
    if (status->own)
        return std::pair(rowPath, status->status);
    std::string root;
    // The longest match wins, so the nearest broken ancestor is taken: with /a and /a/b both
    // broken, /a/b/c yields /a/b. The added slash keeps /a/bc from matching.
    for (const auto& entry : m_monitor->brokenRoots())
        if (entry.first.size() > root.size() && rowPath.starts_with(entry.first + "/"))
            root = entry.first;
    return std::pair(root, status->status);
}

bool SourceLocationsView::isWatched(const std::string& path) const
{
    // A stored choice comes first; the monitor's default applies where there is none.
    if (const std::optional<bool> stored = watchChoice(path, m_services.watchChoices->watchMap()))
        return *stored;
    return m_monitor->defaultWatchChoice(path);
}

void SourceLocationsView::setWatched(std::vector<std::string> targets, bool watched)
{
    // Written before the revision advances, because open menus read the stored choice again as
    // soon as they hear of the change.
    m_services.watchChoices->write(targets, watched);
    if (m_services.watchRevision)
        m_services.watchRevision->advance();
    if (m_services.folderSync)
        followWatchChoice(m_services.folderSync, targets, watched);
    // The next sweep reads the new choices; Folder Sync then takes the folder's times in or leaves them out.
    m_monitor->requestSweep();
}

std::optional<uint64_t> SourceLocationsView::negativeCount(const std::vector<std::string>& targets) const
{
    if (!m_services.negativeCounts)
        return std::nullopt;
    // Normalizing gives the cache the form of list its keys are built from.
    return m_services.negativeCounts->count(normalizedFolderPrefixes(targets));
}

void SourceLocationsView::removeFoldersFromCatalogue(std::vector<std::string> targets, std::string rowPath, std::string name)
{
    std::vector<std::string> prefixes;
    // The trailing slash ends the prefix at a folder boundary: /a/b/ does not take in /a/bc.
    for (const std::string& target : targets)
        prefixes.push_back(!target.empty() && target.back() == '/' ? target : target + "/");
    // The removal can outlive the view, so its callbacks test this pointer before they announce
    // anything.
    QPointer self(this);
    SourceFolderRemovalServices services{
        .window = window(),
        .coordinator = m_services.coordinator,
        .cacheURL = m_services.cacheURL,
        .catalogueDidChange = [self] {
            if (self)
                emit self->catalogueDidChange();
        },
        .setRemoving = [self, rowPath](bool removing) {
            if (self)
                self->setRemoving(rowPath, removing);
        }};
    // The qualified name reaches the free function; unqualified, the name would find this member.
    ovelmere::removeFoldersFromCatalogue(std::move(prefixes), std::move(targets), std::move(name), std::move(services));
}

void SourceLocationsView::relocateFolder(std::string path)
{
    QPointer self(this);
    // The callbacks just emit the view's signals. The connections made in the constructor turn
    // them into a tree reload, a selection of the new folder and a full sweep.
    SourceFolderRelocationServices services{
        .window = window(),
        .chooseFolder = m_services.chooseFolder,
        .coordinator = m_services.coordinator,
        .access = m_services.access,
        .cacheURL = m_services.cacheURL,
        .catalogueDidChange = [self] {
            if (self)
                emit self->catalogueDidChange();
        },
        .sourceLocationDidRelocate = [self](const std::string& newPrefix) {
            if (self)
                emit self->sourceLocationDidRelocate(newPrefix);
        },
        .folderAccessDidChange = [self](const std::vector<std::string>& roots) {
            if (self)
                emit self->folderAccessDidChange(roots);
        }};
    relocateSourceFolder(std::move(path), std::move(services));
}

void SourceLocationsView::grantAccess(std::string rootPath, std::string rowPath)
{
    // Without a prompt service the request is dropped. The copies passed on let the coroutine
    // finish without relying on the view's members.
    if (m_services.promptForAccess)
        runGrantAccess(QPointer(this), m_services.promptForAccess, m_services.buildThumbnailsAfterGrant,
                       std::move(rootPath), std::move(rowPath));
}

void SourceLocationsView::syncFolders(std::vector<std::string> targets)
{
    if (m_services.syncFolders)
        runSync(m_services.folderSync, m_services.syncFolders, std::move(targets));
}

void SourceLocationsView::detectNegatives(std::vector<std::string> targets)
{
    if (m_services.detectNegatives)
        runNegativeDetection(m_services.detectNegatives, std::move(targets));
}

void SourceLocationsView::setMaterialize(Materialize materialize)
{
    m_materialize = std::move(materialize);
    // Whether the chosen sources qualify depends on the handler, so a new one means asking again.
    probeSourcesMaterializable();
}

// A newer choice outdates a probe still running: its answer is dropped.
void SourceLocationsView::probeSourcesMaterializable()
{
    const uint64_t probe = ++m_materializeProbe;
    const std::vector<std::string> prefixes = folderPrefixes(m_pathFilters);
    // Off until the answer arrives, so the entry is not offered on the strength of an earlier
    // selection. With all sources chosen it stays off, because there are no prefixes to ask about.
    m_sourcesMaterializable = false;
    if (prefixes.empty() || !m_materialize.canMaterialize)
        return;
    runMaterializeProbe(QPointer(this), probe, m_materialize.canMaterialize, prefixes);
}

void SourceLocationsView::setSourcesMaterializable(uint64_t probe, bool materializable)
{
    if (probe == m_materializeProbe)
        m_sourcesMaterializable = materializable;
}

bool SourceLocationsView::offersMaterialize(const std::string& rowPath) const
{
    // The row must be part of the selection, since that is what the probe asked about.
    return m_sourcesMaterializable && m_materialize.materializeFolders && m_pathFilters.contains(rowPath);
}

void SourceLocationsView::materializeFolders(std::vector<std::string> folders)
{
    if (m_materialize.materializeFolders)
        runMaterializeFolders(m_materialize.materializeFolders,
                              folderPrefixes(std::set<std::string>(folders.begin(), folders.end())));
}

void SourceLocationsView::setRemoving(const std::string& path, bool removing)
{
    if (removing)
        m_removing.insert(path);
    else
        m_removing.erase(path);
    // The rows carry the removing flag, so they are built again for it to show.
    rebuildRows();
}

QMenu* SourceLocationsView::libraryMenu(const std::string& path, QWidget* parent)
{
    // With nothing to offer there is no menu at all, and showContextMenu opens none.
    if (!offersMaterialize(path))
        return nullptr;
    auto* menu = new QMenu(parent);
    menu->setAccessibleName(QStringLiteral("Library actions"));
    menu->addAction(QStringLiteral("Materialize…"), menu, [sidebar = QPointer(this), path] {
        if (sidebar)
            sidebar->materializeFolders({path});
    });
    return menu;
}

QMenu* SourceLocationsView::contextMenu(const std::string& rowPath, QWidget* parent)
{
    const int row = m_model->rowOfPath(rowPath, SourceRowItem::Kind::folder);
    // A row that is not in the model, such as one inside a folded parent, goes by its full path
    // instead of its name.
    const std::string name = row >= 0 ? m_model->rows()[static_cast<size_t>(row)].name.toStdString() : rowPath;
    const std::optional<SyncDiff> pending = pendingDiff(m_services.folderSync, rowPath);
    // Changes that add up to zero give no badge, and so no sync entry in the menu.
    const bool badge = pending && (pending->adds > 0 || pending->removals > 0);
    return buildSourceFolderMenu(*this, rowPath, name, badge ? pending : std::nullopt, parent);
}

void SourceLocationsView::showContextMenu(const QPoint& position)
{
    const SourceRowItem* item = m_model->item(m_tree->indexAt(position));
    if (!item)
        return;
    QMenu* menu = nullptr;
    if (item->kind == SourceRowItem::Kind::library)
        menu = libraryMenu(item->path, this);
    else if (item->kind == SourceRowItem::Kind::folder)
        menu = contextMenu(item->path, this);
    if (!menu)
        return;
    // The view owns the menu; without this attribute each one opened would stay until the view is
    // destroyed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(m_tree->viewport()->mapToGlobal(position));
}

// Turns raw events into selection, expansion and ring hover. True means the event is used up;
// false lets the watched object handle it as well.
bool SourceLocationsView::eventFilter(QObject* watched, QEvent* event)
{
    // A collapse hides the panel's content but not the panel, so the panel's own Show and Hide
    // mark the sidebar's appearing and disappearing.
    if (watched == parentWidget()) {
        if (event->type() == QEvent::Show)
            sidebarAppeared();
        else if (event->type() == QEvent::Hide)
            sidebarDisappeared();
        return false;
    }
    if (watched == m_tree && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const SourceRowItem* item = m_model->item(m_tree->currentIndex());
        if (!item)
            return false;
        // The keys do what a click on the current row does, modifiers included, so Shift and
        // Control selection also work from the keyboard.
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Space) {
            if (item->kind == SourceRowItem::Kind::folder)
                selectFolder(item->path, key->modifiers());
            else if (item->kind == SourceRowItem::Kind::allSources)
                selectAllSources();
            else if (item->kind == SourceRowItem::Kind::library)
                selectLibrary(item->path);
            return true;
        }
        // Right opens a folded folder and Left folds an open one. In other cases the tree keeps
        // the key for its own movement.
        if ((key->key() == Qt::Key_Right && item->hasChildren && !item->expanded) ||
            (key->key() == Qt::Key_Left && item->hasChildren && item->expanded)) {
            // The row number is noted first because toggling replaces the rows, including the one
            // item points to. It still fits afterwards, as only rows beneath the folder come or
            // go.
            const int row = m_tree->currentIndex().row();
            toggleExpansion(item->path);
            m_tree->setCurrentIndex(m_model->index(row));
            return true;
        }
        return false;
    }
    if (watched != m_tree->viewport())
        return QWidget::eventFilter(watched, event);
    SourcesMenuRingLatch* latch = m_services.ring ? &m_services.ring->latch() : nullptr;
    switch (event->type()) {
    case QEvent::MouseMove: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const SourceRowItem* item = m_model->item(m_tree->indexAt(mouse->position().toPoint()));
        if (latch && item && item->kind == SourceRowItem::Kind::folder)
            latch->hoverBegan(item->path, mouse->globalPosition());
        return false;
    }
    case QEvent::Leave:
        if (latch && latch->hovered)
            latch->hoverEnded(*latch->hovered, QCursor::pos());
        return false;
    case QEvent::Wheel:
        if (latch)
            latch->scrolled();
        return false;
    case QEvent::MouseButtonPress: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // Qt reports the Control key on macOS as the Meta modifier, so this takes in a
        // Control-click as a secondary click.
        const bool secondary = mouse->button() == Qt::RightButton ||
                               (mouse->button() == Qt::LeftButton && (mouse->modifiers() & Qt::MetaModifier));
        if (secondary) {
            if (latch)
                latch->secondaryClick(mouse->globalPosition(), sourcesUptimeSeconds());
            // Left to the tree, so that the request for the context menu still comes.
            return false;
        }
        if (mouse->button() != Qt::LeftButton)
            return false;
        const QModelIndex index = m_tree->indexAt(mouse->position().toPoint());
        const SourceRowItem* item = m_model->item(index);
        // A click beside the rows is used up and changes nothing.
        if (!item)
            return true;
        // The press does not reach the tree, so the current row has to be set by hand for the
        // keyboard to go on from it.
        m_tree->setCurrentIndex(index);
        switch (item->kind) {
        case SourceRowItem::Kind::allSources:
            selectAllSources();
            break;
        case SourceRowItem::Kind::library:
            selectLibrary(item->path);
            break;
        case SourceRowItem::Kind::librariesHeader:
            break;
        case SourceRowItem::Kind::folder:
            // A press in the disclosure area never selects, even for a folder without children,
            // where it does nothing.
            if (SourceRowDelegate::disclosureRect(m_tree->visualRect(index), item->depth).contains(mouse->position().toPoint())) {
                if (item->hasChildren)
                    toggleExpansion(item->path);
            } else {
                selectFolder(item->path, mouse->modifiers());
            }
            break;
        }
        return true;
    }
    // The second press of a double click arrives as this event. Taking it keeps the tree from
    // adding an action of its own to the first press.
    case QEvent::MouseButtonDblClick:
        return true;
    default:
        return false;
    }
}

// Builds all rows from the current state and picks the page to show. It reads state and leaves the
// selection and the expansion unchanged, so it may be called after any change.
void SourceLocationsView::rebuildRows()
{
    // The model keeps its old rows behind the loading page; the load calls again once its data is
    // in place.
    if (m_isLoading) {
        m_stack->setCurrentIndex(loadingPage);
        return;
    }
    if (m_rootNodes.empty() && m_appleLibraries.empty()) {
        m_stack->setCurrentIndex(emptyPage);
        m_model->setRows({});
        return;
    }
    const SourceTreeFlattening::Result flattened = m_treeFlattening.rows(m_rootNodes, m_expandedNodes);
    // Selecting a folder leaves the visible paths alone and so keeps the hover; unfolding one
    // changes them and clears it.
    if (flattened.paths != m_lastVisiblePaths) {
        m_lastVisiblePaths = flattened.paths;
        if (m_services.ring)
            m_services.ring->latch().clearHover();  // rows move under a still pointer
    }
    const std::optional<std::string> ringed = m_services.ring ? m_services.ring->target() : std::nullopt;
    std::vector<SourceRowItem> rows;
    // The two extra places are for All Sources and the libraries header.
    rows.reserve(flattened.rows.size() + m_appleLibraries.size() + 2);
    rows.push_back({.kind = SourceRowItem::Kind::allSources,
                    .name = QStringLiteral("All Sources"),
                    .count = m_totalCount,
                    .selected = m_pathFilters.empty()});
    if (!m_appleLibraries.empty()) {
        rows.push_back({.kind = SourceRowItem::Kind::librariesHeader, .name = QStringLiteral("Apple Libraries")});
        for (const AppleLibraryEntry& library : m_appleLibraries)
            rows.push_back({.kind = SourceRowItem::Kind::library,
                            .path = library.path,
                            .name = QFile::decodeName(library.name.c_str()),
                            .count = library.count,
                            .selected = m_pathFilters.size() == 1 && m_pathFilters.contains(library.path)});
    }
    for (const SourceTreeVisibleRow& visible : flattened.rows) {
        const DirectoryNode& node = *visible.node;
        // A folder missing from the totals gets no number, which is not the same as a count of
        // zero.
        const auto count = m_imageCounts.find(node.path);
        rows.push_back({.kind = SourceRowItem::Kind::folder,
                        .path = node.path,
                        .name = QFile::decodeName(node.name.c_str()),
                        .depth = visible.depth,
                        .hasChildren = !node.children.empty(),
                        .expanded = m_expandedNodes.contains(node.path),
                        .count = count == m_imageCounts.end() ? std::nullopt : std::optional(count->second),
                        .status = m_monitor->status(node.path),
                        .pending = pendingDiff(m_services.folderSync, node.path),
                        .selected = !node.path.empty() && m_pathFilters.contains(node.path),
                        .removing = m_removing.contains(node.path),
                        .ringed = ringed == node.path});
    }
    // New rows can cost the tree its current index, so it is restored by row number. If the list
    // has become shorter than that, no row is made current.
    const int current = m_tree->currentIndex().row();
    m_model->setRows(std::move(rows));
    if (current >= 0 && current < m_model->rowCount())
        m_tree->setCurrentIndex(m_model->index(current));
    m_stack->setCurrentIndex(listPage);
}

void SourceLocationsView::setFolderCopies(SourceFolderCopyActions* copies)
{
    m_folderCopies = copies;
}

SourceFolderCopyActions* SourceLocationsView::folderCopies() const
{
    return m_folderCopies;
}

}  // namespace ovelmere
