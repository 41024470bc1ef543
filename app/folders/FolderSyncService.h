#pragma once

#include <chrono>
#include <optional>
#include <vector>
#include <cstdint>
#include <set>
#include <string>

#include <QObject>
#include <QThreadPool>
#include <QTimer>
#include <qcoro/qcorotask.h>

#include "app/folders/FolderSyncSweep.h"

namespace ovelmere {

// Feeds the sweep until the source monitor does: loads the accepted times from the catalogue,
// then every probe interval reads the modification times of the catalogued folders (and the
// watched empty subfolders) on one I/O thread, and diffs the folders the sweep confirms as
// changed against the catalogue. A folder diffed with nothing to add or remove gets its new time
// stored as accepted. Main thread.
class FolderSyncService : public QObject {
    Q_OBJECT
public:
    explicit FolderSyncService(std::chrono::milliseconds probeInterval = std::chrono::seconds(7),
                               QObject* parent = nullptr);
    ~FolderSyncService() override;

    void start();
    // One probe pass now; resumes when its diffs are recorded.
    QCoro::Task<void> probeOnce();
    const FolderSyncSweep& sweep() const { return m_sweep; }
    // The folder against the catalogue now; nothing when it cannot be listed or asked for.
    QCoro::Task<std::optional<FolderSyncDirectoryDiff>> diffDirectory(std::string directory);
    // The folder was brought in line: its current time becomes the accepted one.
    QCoro::Task<void> rebaseline(std::vector<std::string> directories);

    // The source monitor feeds the sweep in place of the probe timer (which then never starts):
    // the catalogue's folders after each reload (the empty-folder watch is pruned to them), and
    // the times of each applied source sweep. Baseline loads run at most one at a time.
    void adoptCatalogueSnapshot(const std::set<std::string>& directories);
    void loadBaselineIfNeeded();
    QCoro::Task<void> ingestSweep(std::vector<DirectoryMtimeObservation> directories,
                                  std::vector<WatchedChildObservation> children);
    std::map<std::string, std::string> emptyFolderChildren() { return m_sweep.ledger().childParentMap(); }

signals:
    // The files a sync would add, over every changed folder.
    void pendingCountChanged(int64_t pendingAdds);

private:
    QCoro::Task<bool> loadBaseline();
    QCoro::Task<void> diff(DirectoryMtimeObservation observation);

    FolderSyncSweep m_sweep;
    QThreadPool m_io;
    QTimer m_timer;
    bool m_probing = false;
    bool m_baselineLoading = false;
};

}  // namespace ovelmere
