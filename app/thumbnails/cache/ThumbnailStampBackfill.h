#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <QObject>
#include <QThreadPool>
#include <qcoro/qcorotask.h>

#include "app/ovelmerecore/OvelmereCoreRecords.h"

namespace ovelmere {

namespace platform {
class Preferences;
}
class ThumbnailCatalogue;
class ThumbnailOperationLog;

// Writes each cached thumbnail's date stamp from the catalogue once, in ascending id order and
// chunks of 2000, keeping its progress in the preferences across launches. A record whose stamp
// the file system refuses stalls two launches and is skipped on the third with a "sync" run.
// Main thread; the stamping itself runs on its own serial pool.
class ThumbnailStampBackfill : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kDoneKey = "thumbnailStampBackfillDone";
    static constexpr const char* kLastIdKey = "thumbnailStampBackfillLastID";
    static constexpr const char* kStampedKey = "thumbnailStampBackfillStamped";
    static constexpr const char* kStalledIdKey = "thumbnailStampBackfillStalledID";
    static constexpr const char* kStalledStrikesKey = "thumbnailStampBackfillStalledStrikes";
    static constexpr size_t kChunkSize = 2000;

    struct ChunkOutcome {
        int64_t stamped = 0;
        std::optional<int64_t> firstUnhandledID{};
    };

    // Stamps one chunk on the stamp pool; stampChunk unless a test brings its own.
    using Stamper = std::function<ChunkOutcome(const std::vector<coreapi::ImageRecord>&)>;

    ThumbnailStampBackfill(platform::Preferences& preferences, ThumbnailCatalogue& catalogue,
                           ThumbnailOperationLog& operationLog, std::function<bool()> backupOrRestoreRunning,
                           Stamper stamper = &ThumbnailStampBackfill::stampChunk, QObject* parent = nullptr);

    bool isRunning() const { return m_isRunning; }
    // Starts a run unless one runs, a backup or restore runs, or the backfill is done. The
    // returned task ends with the run; callers may drop it.
    QCoro::Task<void> startIfNeeded();
    // Whether the backfill has come to `imageID`: before that a stamp mismatch is no staleness.
    // Any thread.
    bool hasStamped(int64_t imageID) const;

    // One chunk's file work: stamps each cached thumbnail with its record's time and reads it
    // back; stops at the first record whose stamp does not read back. Blocks on disk.
    static ChunkOutcome stampChunk(const std::vector<coreapi::ImageRecord>& chunk);

signals:
    void isRunningChanged(bool running);

private:
    QCoro::Task<void> run();
    QCoro::Task<void> recordSkip(coreapi::ImageRecord record, int64_t strikes);
    void setRunning(bool running);
    void complete();

    platform::Preferences& m_preferences;
    ThumbnailCatalogue& m_catalogue;
    ThumbnailOperationLog& m_operationLog;
    std::function<bool()> m_backupOrRestoreRunning;
    Stamper m_stamper;
    QThreadPool m_stampQueue;
    bool m_isRunning = false;
};

}  // namespace ovelmere
