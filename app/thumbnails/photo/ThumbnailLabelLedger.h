#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "app/ovelmerecore/OvelmereCoreRecords.h"
#include "app/scan/reading/ScanUtilities.h"
#include "platform/threading/BootClock.h"

namespace ovelmere {

class FileImportThumbnailProof;
class ThumbnailCatalogue;

// Capture details (date, camera, lens, pixel size) read from originals during one build run,
// handed to the catalogue in batches: at once when 5,000 wait, else once 30 seconds have passed
// since the last batch. Filled from the build lanes; drained on the main thread.
class ThumbnailLabelLedger {
public:
    using Clock = platform::BootClock;
    static constexpr size_t kBatchLabels = 5000;
    static constexpr std::chrono::seconds kBatchAge{30};

    // `proof`: the File Import proof of the run, when the run serves one.
    explicit ThumbnailLabelLedger(std::shared_ptr<FileImportThumbnailProof> proof = {},
                                  std::function<Clock::time_point()> now = {});

    void add(PendingPhotoLabel label);
    // Every pending label when 5,000 wait or 30 s passed since the last batch; else none. An
    // empty ledger never moves the time of the last batch.
    std::vector<PendingPhotoLabel> takeBatchIfDue();
    std::vector<PendingPhotoLabel> takeAll();
    size_t pendingCount() const;
    int64_t written() const;

    // Writes the due batch (everything with `force`) through the catalogue: the proof's labels
    // first, with the proof, then the others. A forced drain first waits for the batches other
    // drains are still writing, so once it ends `written` counts every batch. Main thread; the
    // ledger is kept while it writes.
    static QCoro::Task<void> drain(std::shared_ptr<ThumbnailLabelLedger> ledger, ThumbnailCatalogue& catalogue, bool force);

    // Reads the capture details of `record` when it owes them (a still without pixel width whose
    // file still matches the record) and adds them. Blocks: build lane only.
    bool captureIfOwed(const coreapi::ImageRecord& record);

private:
    static QCoro::Task<void> writeBatch(std::shared_ptr<ThumbnailLabelLedger> ledger, ThumbnailCatalogue& catalogue,
                                        std::vector<PendingPhotoLabel> batch);
    static QCoro::Task<void> write(std::shared_ptr<ThumbnailLabelLedger> ledger, ThumbnailCatalogue& catalogue,
                                   std::vector<PendingPhotoLabel> batch, bool withProof);
    Clock::time_point now() const;

    std::shared_ptr<FileImportThumbnailProof> m_proof;
    std::function<Clock::time_point()> m_now;
    mutable std::mutex m_lock;
    std::vector<PendingPhotoLabel> m_pending;
    int64_t m_written = 0;
    Clock::time_point m_lastDrained;
    std::vector<QCoro::Task<void>> m_writing;  // batches of unforced drains; main thread only
};

}  // namespace ovelmere
