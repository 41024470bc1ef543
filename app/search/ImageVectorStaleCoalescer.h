#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <QObject>
#include <qcoro/qcorotask.h>

#include "app/ovelmerecore/OvelmereCoreRecords.h"

namespace ovelmere::platform {
class Preferences;
}

namespace ovelmere::search {

// Where in its work a caller writes a stale mark; named only in the failure line.
enum class StaleMarkMoment : uint8_t { beforeThumbnailWrite, afterThumbnailWrite, aroundStaleThumbnailRefresh };

const char* staleMarkMomentText(StaleMarkMoment moment);

// Marks photos whose search vectors may describe an old thumbnail, so that the next search-index
// pass embeds them again, and tells the search index that a pass is owed. Thumbnail writers hand
// IDs over from any thread with `enqueue`; they are written in one batch per 250 ms. While a
// backup or restore runs nothing is written: the IDs wait until both have ended, except for the
// backup's own drain, which writes them inside its thumbnail snapshot. A batch the catalogue
// refuses is retried with the next one. Main thread, but for `enqueue`.
class ImageVectorStaleCoalescer : public QObject {
    Q_OBJECT
public:
    using Writer = std::function<QCoro::Task<coreapi::ImageVectorStaleMarkResult>(std::vector<int64_t>)>;

    // What the coalescer reads of the application. Empty hooks answer false.
    struct Environment {
        std::function<bool()> isBackingUp{};
        std::function<bool()> isRestoring{};
        // Under the thumbnail fence's lock: a backup's snapshot is active and no ordinary
        // thumbnail write runs.
        std::function<bool()> backupSnapshotQuiet{};
        platform::Preferences* preferences = nullptr;  // none: the owed pass is not remembered
        std::function<void(const std::string&)> standardOutput{};  // none: the process's own
    };

    // The core's own writer by default.
    explicit ImageVectorStaleCoalescer(Writer writer = {}, QObject* parent = nullptr);

    // The application's one instance.
    static ImageVectorStaleCoalescer& shared();
    void setEnvironment(Environment environment);

    // Any thread; never waits for the catalogue.
    void enqueue(int64_t imageID);
    // Marks now, or while a backup or restore runs hands the IDs to the deferred batch. False
    // only when the catalogue refused them (the failure line says so; they are not retried).
    QCoro::Task<bool> recordSearchVectorStaleness(std::vector<int64_t> imageIDs, std::string reason,
                                                  StaleMarkMoment moment);
    // Writes everything known now, skipping the debounce: true when nothing is left unmarked.
    // For a backup only inside its quiet thumbnail snapshot; otherwise nothing is written while a
    // backup or restore runs.
    QCoro::Task<bool> drain(bool forBackup);
    // Writes the marks at once and announces them; the core's answer, not retried.
    QCoro::Task<coreapi::ImageVectorStaleMarkResult> mark(std::vector<int64_t> imageIDs);

    bool hasPendingWork() const;
    bool isDeferred() const { return m_isObservingBackup; }

public slots:
    // The backup or restore flags changed: deferred IDs are flushed once neither runs.
    void backupStateDidChange();

signals:
    // Marks were written: the search index owes those photos a pass.
    void staleMarksWritten();
    void flushEnded(bool result);

private:
    bool backupOrRestoreRunning() const;
    bool isBackingUp() const;
    std::set<int64_t> takeInbox();
    bool inboxEmpty() const;
    void scheduleFlushIfNeeded();
    void deferUntilBackupEnds();
    void printLine(const std::string& line) const;
    QCoro::Task<void> debouncedFlush();
    QCoro::Task<bool> flush(bool forBackup);
    QCoro::Task<bool> markStale(std::vector<int64_t> imageIDs, std::string reason, StaleMarkMoment moment);
    QCoro::Task<bool> markForBackupSnapshot(std::vector<int64_t> imageIDs);

    Writer m_writer;
    Environment m_environment{};
    std::set<int64_t> m_pending{};
    std::set<int64_t> m_failedMarks{};
    bool m_flushActive = false;  // a flush is scheduled or running
    bool m_isObservingBackup = false;
    mutable std::mutex m_inboxLock;
    std::set<int64_t> m_inbox{};  // guarded by m_inboxLock
};

// The shared coalescer's direct path, for the editor save, its recovery, rotation and folder sync.
QCoro::Task<bool> recordSearchVectorStaleness(std::vector<int64_t> imageIDs, std::string reason,
                                              StaleMarkMoment moment);

}  // namespace ovelmere::search
