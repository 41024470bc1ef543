/*
 * Sends events to the log chunk by chunk, each waiting for the one before, and stops at the first
 * that fails so that the rest goes back to the caller in order. The right to write is checked
 * against the pass before each chunk and again after the facts are read, since the catalogue or
 * the attempt can change during a wait.
 */
#include "app/scan/pass/ImportLogEventWriter.h"

#include <algorithm>

#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include "app/infrastructure/queues/BlockingFileQueues.h"
#include "app/operationlog/records/OperationLogFileFacts.h"

namespace ovelmere {
namespace {

constexpr size_t kEventsPerChunk = 500;

std::vector<OperationLogEvent> from(std::vector<OperationLogEvent>& events, size_t start)
{
    // Moves the tail out of `events`, so the caller's loop has to end right after it.
    return {std::make_move_iterator(events.begin() + long(start)), std::make_move_iterator(events.end())};
}

bool confirmed(PathImportPass& pass)
{
    // Both checks are needed: a pass without a job always counts as current, and then the binding
    // alone shows that the catalogue has changed.
    return pass.attemptIsCurrent() && pass.bindingStillMatches();
}

}  // namespace

QCoro::Task<std::vector<OperationLogEvent>> writeLogEvents(std::vector<OperationLogEvent> events,
                                                           std::optional<int64_t> runId, PathImportPass& pass)
{
    if (!runId || events.empty())
        co_return events;
    std::vector<OperationLogEvent> unwritten;
    for (size_t start = 0; start < events.size(); start += kEventsPerChunk) {
        const size_t end = std::min(events.size(), start + kEventsPerChunk);
        if (!confirmed(pass)) {
            unwritten = from(events, start);
            break;
        }
        // Copied, not moved, because a failure further down still has to hand these events back
        // whole.
        std::vector<OperationLogEvent> chunk(events.begin() + long(start), events.begin() + long(end));
        const bool wantsFacts = std::any_of(chunk.begin(), chunk.end(), [](const OperationLogEvent& event) {
            return event.readsFileFacts && event.filePath;
        });
        std::vector<coreapi::OperationLogEntryInput> entries;
        if (!pass.checkCatalogueConnection() && pass.pendingReceipt.empty() && wantsFacts) {
            auto reading = QtConcurrent::run(&blockingMetadataQueue(), [chunk] { return fileFactsOf(chunk); });
            entries = entryInputs(chunk, co_await reading);
            if (!confirmed(pass)) {
                unwritten = from(events, start);
                break;
            }
        } else {
            // Written without size and dates.
            entries = entryInputs(chunk, std::vector<OperationLogFileFacts>(chunk.size()));
        }
        // Taken before the move, after which `entries` no longer tells its size.
        const size_t sent = entries.size();
        auto writing = pass.services().catalogue.appendOperationLogEntries(*runId, std::move(entries));
        const uint64_t stored = co_await std::move(writing);
        // The count does not say which rows are absent, so the whole chunk goes back: of 1200
        // events, a short second chunk returns 700.
        if (stored != sent) {
            unwritten = from(events, start);
            break;
        }
    }
    if (pass.services().operationLogDidChange)
        pass.services().operationLogDidChange();
    co_return unwritten;
}

}  // namespace ovelmere
