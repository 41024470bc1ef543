#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QDateTime>
#include <QFileSystemWatcher>
#include <QObject>
#include <QThreadPool>
#include <QTimer>
#include <qcoro/qcorotask.h>

#include "app/folders/sync/FolderSyncSweep.h"
#include "app/scan/reading/ScanFolderNotes.h"

namespace ovelmere {

class FolderSyncWatchMapCache;

// Progress while a sync compares its folders with the disk.
struct SyncPreparation {
    int64_t checked = 0;
    int64_t total = 0;
    QDateTime currentStartedAt{};
    bool operator==(const SyncPreparation&) const = default;
};

// Folder Sync's state and its reads of the disk. Until a source monitor feeds `ingest`, a probe
// every interval reads the modification times of the catalogued folders (and of the watched
// empty subfolders) on one I/O thread; an inotify watch on those subfolders asks for an early
// probe when one fills (its time still has to be seen twice). Folders the sweep confirms as
// changed are diffed against the catalogue; a folder diffed with nothing to add or remove gets
// its new time stored as accepted. Main thread.
class FolderSyncService : public QObject {
    Q_OBJECT
public:
    explicit FolderSyncService(std::chrono::milliseconds probeInterval = std::chrono::seconds(7),
                               QObject* parent = nullptr);
    ~FolderSyncService() override;

    // The user's watch choices; without them every folder follows the default rule.
    void setWatchChoices(FolderSyncWatchMapCache* choices) { m_choices = choices; }
    // The one cache of the watch choices, shared with the sources sidebar.
    FolderSyncWatchMapCache* watchChoices() const { return m_choices; }
    // While it answers true (another long pass runs), batches are dropped: the next batch after
    // it compares against the same baseline, so nothing is lost.
    void setBusyCheck(std::function<bool()> busy) { m_busy = std::move(busy); }
    // Whether another long pass keeps the sweep from comparing now.
    bool otherPassRunning() const { return m_busy && m_busy(); }
    // The files below a folder remembered as unreadable: a diff leaves those not catalogued out of
    // its additions. None: nothing is left out.
    using UnreadableExclusion = std::function<QCoro::Task<std::set<std::string>>(std::string directory)>;
    void setUnreadableExclusion(UnreadableExclusion exclusion) { m_unreadableExclusion = std::move(exclusion); }
    void start();
    // One probe pass now; resumes when its diffs are recorded.
    QCoro::Task<void> probeOnce();
    // The watched catalogued folders whose time on disk differs from their accepted one now (no
    // second sighting is waited for), with the folders already marked as changed; sorted. Empty
    // when the catalogue's folders or their stored times cannot be read.
    QCoro::Task<std::vector<std::string>> directoriesChangedNow();
    // One batch of folder times and watched-subfolder times, as a probe or a monitor read them.
    QCoro::Task<void> ingest(std::vector<DirectoryMtimeObservation> directories,
                             std::vector<WatchedChildObservation> children);
    const FolderSyncSweep& sweep() const { return m_sweep; }
    // The folder against the catalogue now; nothing when it cannot be listed or asked for.
    QCoro::Task<std::optional<FolderSyncDirectoryDiff>> diffDirectory(std::string directory);
    // The application itself wrote into these folders: their current times become accepted,
    // unless a folder shows changes the write did not make (then it is diffed). `emptyFolders` it
    // made are watched under their nearest ancestor among `directories`.
    QCoro::Task<void> recordCataloguedDirectories(std::set<std::string> directories,
                                                  std::map<std::string, ScannedEmptyFolder> emptyFolders = {});
    // The folders, of those an import listed, that need a first comparison (not catalogued, no
    // accepted time, or one owed already) and are watched, ascending.
    std::vector<std::string> firstListingFolders(const std::set<std::string>& directories) const;
    // Records an owed first comparison for each folder an import listed (sorted), in the
    // catalogue and here; true when every watched, readable folder now owes one.
    QCoro::Task<bool> recordFirstComparisons(std::vector<std::string> directories);
    // Watching of a source root was switched on (its folders' times now become the baseline)
    // or off (its folders' change marks and watched subfolders are dropped). A reseed asked
    // while the busy check answers true waits for the next batch, which runs it instead.
    QCoro::Task<void> reseedWatchedRoot(std::string root);
    void stopWatchingRoot(const std::string& root);

    // A sync is past its gates: no other may start, writers see "a folder sync is running".
    bool isSyncRunning() const { return m_syncRunning; }
    void setSyncRunning(bool running);
    const std::optional<SyncPreparation>& syncPreparation() const { return m_syncPreparation; }
    void setSyncPreparation(std::optional<SyncPreparation> preparation);
    const std::set<std::string>& deferredReseedRoots() const { return m_deferredReseeds; }
    // The empty subfolders the inotify watch follows now.
    QStringList watchedChildFolders() const { return m_childWatch.directories(); }

    // The source monitor feeds the sweep in place of the probe timer (which then never starts):
    // the catalogue's folders after each reload (the empty-folder watch is pruned to them), and
    // the times of each applied source sweep. Baseline loads run at most one at a time.
    void adoptCatalogueSnapshot(const std::set<std::string>& directories);
    void loadBaselineIfNeeded();
    // Resumes when the diffs this batch started are recorded. A batch arriving meanwhile is taken
    // as well: a folder whose diff still runs is not diffed again, the others are, at most
    // kConcurrentSweepDiffs at once over all batches (the rest wait their turn in order).
    // Destroying the service ends the diffs still waiting for a turn, unrun, and resumes the
    // batches awaiting them.
    QCoro::Task<void> ingestSweep(std::vector<DirectoryMtimeObservation> directories,
                                  std::vector<WatchedChildObservation> children);
    static constexpr int kConcurrentSweepDiffs = 4;
    std::map<std::string, std::string> emptyFolderChildren() { return m_sweep.ledger().childParentMap(); }
    // The one thread every disk read of the sweep queues on; work a test puts there holds the
    // reads queued after it.
    QThreadPool& ioQueueForTesting() { return m_io; }

signals:
    // The changed folders or their counts moved; `pendingAdds`: the files a sync would add, over
    // every changed folder. Not emitted when a pass leaves them as they were.
    void pendingCountChanged(int64_t pendingAdds);
    void syncRunningChanged(bool running);
    void syncPreparationChanged();
    // A load of the accepted times ended, loaded or not.
    void baselineLoadEnded();

private:
    QCoro::Task<bool> loadBaseline();
    QCoro::Task<void> diff(DirectoryMtimeObservation observation);
    // A diff a batch started, once one of the kConcurrentSweepDiffs turns is free.
    QCoro::Task<void> diffInTurn(DirectoryMtimeObservation observation);
    void passTurnOn();
    void endWaitingTurns();
    void announceChanges();
    // `run`: the diff run of `directory` that asks; a recheck lets that run's mark go.
    QCoro::Task<void> completeFirstComparison(std::string directory, std::string generation, int64_t observedMtime,
                                              int64_t startedAt, uint64_t run);
    QCoro::Task<bool> refreshSupersededComparison(std::string directory);
    QCoro::Task<void> recheck(std::string directory, uint64_t run);
    QCoro::Task<void> drainDeferredReseeds(std::set<std::string> roots);
    QCoro::Task<std::vector<DirectoryMtimeObservation>> readTimes(std::vector<std::string> directories);
    QCoro::Task<void> storeTimes(std::vector<DirectoryMtimeObservation> times);
    FolderSyncSweep::WatchRule watchRule() const;
    void refreshChildWatch();

    FolderSyncSweep m_sweep;
    FolderSyncWatchMapCache* m_choices = nullptr;
    std::function<bool()> m_busy;
    UnreadableExclusion m_unreadableExclusion;
    std::set<std::string> m_deferredReseeds;
    bool m_draining = false;
    std::string m_worklistFolder;
    QThreadPool m_io;
    QTimer m_timer;
    QTimer m_earlyProbe;
    QFileSystemWatcher m_childWatch;
    bool m_probing = false;
    int m_sweepDiffsRunning = 0;
    std::deque<std::coroutine_handle<>> m_diffsWaitingTurn;
    bool m_turnsEnded = false;  // the destructor runs: no diff takes a turn any more
    std::map<std::string, SyncDiff> m_announcedCounts;
    bool m_syncRunning = false;
    std::optional<SyncPreparation> m_syncPreparation;
    bool m_baselineLoading = false;
};

}  // namespace ovelmere
