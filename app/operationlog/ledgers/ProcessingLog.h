#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/operationlog/ledgers/ThumbnailFileFailure.h"
#include "app/operationlog/processingstatus/ProcessingServiceStates.h"
#include "app/scan/reading/OperationLogEvents.h"

namespace ovelmere {

// Appends events to an operation-log run: nothing when the run is absent or the list empty.
// The operation-log recorder supplies it; main thread.
using OperationLogAppend = std::function<void(std::vector<OperationLogEvent> events, std::optional<int64_t> runId)>;

// The system-log writers of the long passes, one category each; any thread may call.
// An error goes out at the error level, anything else at the default (notice) level.
void logThumbnailMessage(const std::string& message, bool isError);
void logScanMessage(const std::string& message, bool isError);
void logCullingMessage(const std::string& message, bool isError);
void logFaceIndexMessage(const std::string& message, bool isError);
void logSearchIndexMessage(const std::string& message, bool isError);

// The account of one culling run.
struct CullingEnded {
    bool wholeCatalog = true;
    int64_t analyzed = 0;
    int64_t skipped = 0;
    int64_t failed = 0;
    int64_t total = 0;
    bool cancelled = false;
    std::optional<std::string> failureStage{};
    bool afterEditorSave = false;
    std::optional<std::string> detail{};
    int64_t similarSetAside = 0;
    bool operator==(const CullingEnded&) const = default;
};

// Ten key=value parts joined with single spaces; write it as an error exactly when a stage failed.
std::string cullingEndedLine(const CullingEnded& ended, bool wholeCatalogPassOwed);
// Writes that line: an error when the run failed at a stage, a notice otherwise.
void logCullingEnded(const CullingEnded& ended, bool wholeCatalogPassOwed);

// The entry text of a photo culling skipped; an absent state means the cache was not checked.
std::string cullingSkippedMessage(std::optional<CachedThumbnailState> cachedThumbnail);

// The skipped photos one culling run lists: at most 5000 one by one, the rest counted.
// Belongs to one run and is used from that run's task only.
class CullingSkippedListing {
public:
    static constexpr int64_t limit = 5000;

    // The paths to list now; the others are counted.
    std::vector<std::string> admit(const std::vector<std::string>& paths);
    // Queues one warning per admitted photo.
    void addPending(OperationLogEvent event) { m_pending.push_back(std::move(event)); }
    // The pending events, then one event counting the photos not listed since the last drain.
    std::vector<OperationLogEvent> drain();

    int64_t listedCount() const { return m_listedCount; }

private:
    std::vector<OperationLogEvent> m_pending{};
    int64_t m_listedCount = 0;
    int64_t m_notListedCount = 0;
};

std::string searchIndexRunEndedLine(const SearchIndexSummary& summary);
// Writes the line to "SearchIndex": an error when the run failed, a notice otherwise.
void logSearchIndexRunEnded(const SearchIndexSummary& summary);

}  // namespace ovelmere
