#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "app/negatives/NegativeDetectionRecords.h"
#include "app/negatives/NegativeRunHooks.h"
#include "app/negatives/NegativeWaker.h"
#include "app/negatives/NegativeWritebackChannel.h"
#include "app/ovelmerecore/OvelmereCoreRecords.h"

namespace ovelmere::negatives {

// Resumes the task that sent a drain item once everything before it was written.
struct NegativeWriterDrain {
    NegativeWaker waker;
};

// One element of the writer stream: a verdict (draft and its file path) or a drain request.
struct NegativeWriterItem {
    std::optional<NegativeDetectionDraft> draft{};
    std::optional<std::string> filePath{};
    std::shared_ptr<NegativeWriterDrain> drainDone{};
};

// The unbounded stream from the lanes to the writer task. Main thread.
class NegativeWriterStream {
public:
    void send(NegativeWriterItem item);
    void finish();
    bool hasItem() const { return !m_items.empty(); }
    bool isFinished() const { return m_finished; }
    NegativeWriterItem take();
    // Returns once an item was sent or the stream finished since the last wait.
    NegativeWaker::Awaiter changed() { return m_waker.wait(); }

private:
    std::deque<NegativeWriterItem> m_items;
    bool m_finished = false;
    NegativeWaker m_waker;
};

// The fixed values every batch write of a pass gets.
struct NegativeWriterContext {
    std::shared_ptr<NegativeWritebackChannel> channel{};
    int64_t jobID = 0;
    std::string detectorVersion{};
    std::string analysisRunID{};
    std::optional<int64_t> operationLogRunID{};
    NegativeRunHooks hooks{};
    bool userInitiated = false;
    // The catalogue write; empty: update_negative_detection_results.
    std::function<QCoro::Task<coreapi::NegativeDetectionWritebackResult>(
        std::vector<coreapi::NegativeDetectionResult>)>
        writeResults{};
};

inline constexpr size_t kNegativeWriterBatchSize = 64;

// The writer task: gathers items into batches of at most 64 and writes each; a drain writes
// what has gathered and then resumes its sender. Answers when the stream has finished.
QCoro::Task<NegativeWriterOutcome> runNegativeWriter(NegativeWriterStream* stream, NegativeWriterContext context);

// Writes one batch with one catalogue call and answers the outcome updated by it. A batch after
// a failure writes nothing. Releases the batch's items from `pending` whatever happens.
QCoro::Task<NegativeWriterOutcome> writeVerdictBatch(std::vector<NegativeWriterItem> items,
                                                     NegativeWriterOutcome outcome, NegativeWriterContext context);

// Sends a drain item and returns once the writer has handled every item sent before it.
QCoro::Task<void> drainWriter(NegativeWriterStream* stream);

// Whether the catalogue says the job's cancellation was asked; a job not listed answers false.
QCoro::Task<bool> jobCancelRequested(int64_t jobID);

}  // namespace ovelmere::negatives
