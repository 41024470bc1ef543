#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <QObject>
#include <qcoro/qcorotask.h>

#include "app/ovelmerecore/OvelmereCoreRecords.h"

namespace ovelmere {

// The repair pass for similar-photo stacks that mix file types: counts them, then has the core
// split them 500 at a time, publishing its progress, and announces the changed stacks. A run
// on a catalogue without mixed stacks ends after the count and leaves no trace. Main thread.
class SimilarStackFileTypeSplitter : public QObject {
    Q_OBJECT
public:
    struct Services {
        // One step of the core: splits at most `limit` mixed stacks; 0 only counts them.
        std::function<QCoro::Task<coreapi::SimilarStackFileTypeSplitStep>(uint32_t limit)> step;
        // A backup or restore runs: splitting waits for it, polling once a second. Empty: none runs.
        std::function<bool()> backupOrRestoreRunning{};
        // Whole photo records of ids, for the stackable check.
        std::function<QCoro::Task<std::vector<coreapi::ImageRecord>>(std::vector<int64_t> ids)> records;
    };
    // The core's own operations; the application adds the backup service's state, which the
    // stackable check does not read.
    static Services coreServices();

    explicit SimilarStackFileTypeSplitter(Services services, QObject* parent = nullptr);

    // Begins a run unless one is in progress.
    void start();
    bool isRunning() const { return m_isRunning; }
    bool hasRun() const { return m_runInProgress; }
    uint64_t totalStacks() const { return m_totalStacks; }
    uint64_t splitStacks() const { return m_splitStacks; }
    double progressFraction() const;
    // "Separating JPEG and RAW stacks…" with "n of m" once the count is known.
    QString statusText() const;

    // Whether the selection holds two photos of one file type, so that stacking it makes sense.
    QCoro::Task<bool> selectionHasStackableFileType(std::vector<int64_t> ids);
    // The "Nothing to stack" alert, modal.
    static void presentNothingToStackAlert(QWidget* parent);

    // The run's body; `start` runs it once at a time.
    QCoro::Task<void> run();

signals:
    void stateChanged();
    // Stored stacks changed: galleries reload their page.
    void similarPhotoStacksDidChange();

private:
    QCoro::Task<void> runThenClear();
    void setRunning(bool running);
    void setCounts(uint64_t total, uint64_t split);

    Services m_services;
    bool m_runInProgress = false;
    bool m_isRunning = false;
    uint64_t m_totalStacks = 0;
    uint64_t m_splitStacks = 0;
};

}  // namespace ovelmere
