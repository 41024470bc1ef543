// The finish of a catalog import and the hand-off of its records to the thumbnail builder.
#include "app/lightroom/LightroomThumbnailHandoff.h"

#include <algorithm>
#include <unordered_set>

#include <QLocale>
#include <QPointer>

#include "app/lightroom/LightroomImportCoordinator.h"

namespace ovelmere {

namespace lightroomhandoff {

// The count is what a single removal call reported, not a total for the root: a root with 1200
// matching records logs three of these events, one per batch of up to 500 ids.
std::string recordsRemovedEvent(uint64_t removed)
{
    return "Access was declined; " + std::to_string(removed) + " imported record" + (removed == 1 ? "" : "s")
        + " in this batch were removed at your direction.";
}

// A missing reason and an empty one read the same, so the sentence never ends in a bare colon and
// full stop.
std::string cacheCleanupSkippedEvent(const std::optional<std::string>& reason)
{
    return "Cached thumbnails were retained because removal could not be verified: "
        + (reason && !reason->empty() ? *reason : std::string("no reason given")) + ".";
}

std::string removalIncompleteEvent(int64_t remaining)
{
    return std::to_string(remaining)
        + " imported records selected for removal remain in the catalog. Only verified removed records had their "
          "cached thumbnails pruned; the thumbnail handoff was stopped.";
}

// This text becomes the builder's notice, so the count is written the way the default locale
// writes numbers, while the log event above uses plain digits.
std::string remainingRecordsNotice(int64_t remaining)
{
    return QLocale().toString(static_cast<qlonglong>(remaining)).toStdString()
        + " imported Lightroom records selected for removal are still in the catalog. Thumbnail work stopped. Review "
          "Logging before retrying.";
}

}  // namespace lightroomhandoff

namespace {

constexpr const char* kKindToken = "lr_import";

// `filePath` carries the removal root for events about one root and stays empty for events about
// the whole hand-off.
OperationLogEvent handoffEvent(OperationLogSeverity severity, std::string reasonCode, std::string message,
                               std::optional<std::string> filePath = std::nullopt)
{
    return {.severity = severity,
            .filePath = std::move(filePath),
            .reasonCode = std::move(reasonCode),
            .message = std::move(message),
            .readsFileFacts = true};
}

}  // namespace

// A standalone run reports done before the folder times and signals. An orchestrated run reports
// it last, once the folder times are recorded and the hand-off has been started, though not
// necessarily finished.
QCoro::Task<void> LightroomImportCoordinator::finishCompletedRun(std::set<std::string> directories)
{
    // The coordinator can be destroyed while the folder times are awaited, so members may be
    // touched after that wait only if this pointer still holds.
    QPointer self(this);
    applyPostImportRule();
    assign(m_processed, m_total);
    if (!m_isOrchestrated)
        setPhase({LightroomImportPhaseKind::done});
    if (m_services.clearInterruptionNotice)
        m_services.clearInterruptionNotice(kKindToken);
    if (!directories.empty() && m_services.recordFolderTimes) {
        if (m_isOrchestrated) {
            co_await m_services.recordFolderTimes(std::move(directories));
            if (!self)
                co_return;
        } else {
            // Runs beside the rest of the finish; nothing waits for it.
            m_services.recordFolderTimes(std::move(directories));
        }
    }
    emit catalogueDidChange();
    emit lightroomImportDidComplete();
    if (m_isPreparingPostImport)
        startPostImportThumbnailHandoff();
    if (m_isOrchestrated)
        setPhase({LightroomImportPhaseKind::done});
}

// A failure does not cancel the hand-off: when post-import preparation is on, the image ids
// gathered so far still go to the thumbnail builder.
void LightroomImportCoordinator::failRun(std::string message)
{
    applyPostImportRule();
    setPhase({LightroomImportPhaseKind::failed, std::move(message)});
    if (m_isPreparingPostImport)
        startPostImportThumbnailHandoff();
}

void LightroomImportCoordinator::startPostImportThumbnailHandoff()
{
    // The ids are copied out of the member so that the coroutine owns a list it can cut into
    // batches by index. The scope is prepared first because it needs the expected count and every
    // later step checks it. The returned task is dropped, so nothing here waits for the hand-off.
    std::vector<int64_t> ids(m_postImportImageIds.begin(), m_postImportImageIds.end());
    const QUuid scope = m_services.prepareImportedScope
        ? m_services.prepareImportedScope(static_cast<int64_t>(ids.size()))
        : QUuid();
    runPostImportThumbnailHandoff(scope, std::move(ids), m_postImportIdentitiesComplete, m_operationLogRunId);
}

void LightroomImportCoordinator::endPostImportWork()
{
    assign(m_isPerformingPostImportWork, false);
    assign(m_isPreparingPostImport, false);
}

// A missing service counts as a scope that is not live, which makes the hand-off stop at its next
// check.
bool LightroomImportCoordinator::scopeLive(const QUuid& scope) const
{
    return m_services.isImportedScopeLive && m_services.isImportedScopeLive(scope);
}

// The failure service takes no scope, so the check has to happen here: a late result from an ended
// scope must not fail whatever the builder is doing by then.
void LightroomImportCoordinator::failBuilder(const QUuid& scope, const std::string& message)
{
    if (scopeLive(scope) && m_services.failImportedRecordResolution)
        m_services.failImportedRecordResolution(message);
}

QCoro::Task<void> LightroomImportCoordinator::appendEvent(std::optional<int64_t> runId, OperationLogEvent event)
{
    if (!m_services.appendEvents)
        co_return;
    std::vector<OperationLogEvent> events;
    events.push_back(std::move(event));
    co_await m_services.appendEvents(runId, std::move(events));
}

// Reads the imported records back in batches, finds those no folder grant covers, removes the ones
// under the roots the user gave up, verifies each removal and hands the rest to the builder. The
// scope can end during any wait, so it is tested again before the next step that has an effect on
// the catalogue or the builder.
QCoro::Task<void> LightroomImportCoordinator::runPostImportThumbnailHandoff(QUuid scope, std::vector<int64_t> imageIds,
                                                                            bool identitiesComplete,
                                                                            std::optional<int64_t> runId)
{
    using namespace lightroomhandoff;
    QPointer self(this);
    // Every way out ends the post-import work, unless the coordinator itself is gone.
    auto end = [&self] {
        if (self)
            self->endPostImportWork();
    };
    // This copy lives in the coroutine frame, so the service functions called below stay valid
    // across waits even if the coordinator and its member are destroyed.
    const LightroomPostImportServices services = m_services;
    assign(m_isPerformingPostImportWork, true);

    // Handing over just the known ids would pass a partial import off as a whole one, so an
    // incomplete list stops here before any record is read.
    if (!identitiesComplete) {
        failBuilder(scope, kIdentityListNotice);
        co_await appendEvent(runId, handoffEvent(OperationLogSeverity::error, "lr_thumbnail_scope_incomplete",
                                                 kIdentityListEvent));
        end();
        co_return;
    }

    std::vector<coreapi::ImageRecord> records;
    // An empty id list needs no reader: it skips the batches and ends with an empty hand-over to
    // the builder.
    if (!scopeLive(scope) || (!imageIds.empty() && !services.getImagesForIds)) {
        end();
        co_return;
    }
    // With 1200 ids the batches are 500, 500 and 200, and the progress reported after them is 500,
    // 1000 and 1200.
    for (size_t start = 0; start < imageIds.size(); start += kChunk) {
        const size_t stop = std::min(imageIds.size(), start + kChunk);
        const std::vector<int64_t> chunk(imageIds.begin() + static_cast<std::ptrdiff_t>(start),
                                         imageIds.begin() + static_cast<std::ptrdiff_t>(stop));
        std::vector<coreapi::ImageRecord> read = co_await services.getImagesForIds(chunk);
        // `self` is tested first because `scopeLive` is a member call. When the coordinator is
        // gone, `end` does nothing.
        if (!self || !scopeLive(scope)) {
            end();
            co_return;
        }
        std::unordered_set<int64_t> readIds;
        for (const coreapi::ImageRecord& record : read)
            readIds.insert(record.id);
        // The reply must hold exactly the requested ids. For 1, 2, 3 a reply of 1, 2, 2 has the
        // right size but only two distinct ids, and 1, 2, 4 fails the lookup. One bad batch stops
        // the whole hand-off.
        const bool complete = read.size() == chunk.size() && readIds.size() == chunk.size()
            && std::all_of(chunk.begin(), chunk.end(), [&readIds](int64_t id) { return readIds.contains(id); });
        if (!complete) {
            failBuilder(scope, kReadBackNotice);
            co_await appendEvent(runId, handoffEvent(OperationLogSeverity::error, "lr_thumbnail_scope_incomplete",
                                                     kReadBackEvent));
            end();
            co_return;
        }
        std::move(read.begin(), read.end(), std::back_inserter(records));
        if (services.reportImportedScopeProgress)
            services.reportImportedScopeProgress(scope, static_cast<int64_t>(stop));
        if (!scopeLive(scope)) {
            end();
            co_return;
        }
    }

    std::unordered_set<int64_t> uncovered;
    std::vector<std::string> paths;
    paths.reserve(records.size());
    for (const coreapi::ImageRecord& record : records) {
        // Without a coverage service every record counts as uncovered. The path list takes all
        // records, covered or not.
        if (!services.isCovered || !services.isCovered(record.filePath))
            uncovered.insert(record.id);
        paths.push_back(record.filePath);
    }
    std::vector<std::string> removalRoots;
    if (!uncovered.empty() && services.requestAccessOrRemoval) {
        // The flag is down while the user decides, since no work goes on during the prompt. The
        // call returns only after that decision, by which time the coordinator may be gone.
        assign(m_isPerformingPostImportWork, false);
        removalRoots = services.requestAccessOrRemoval(std::move(paths));
        if (!self)
            co_return;
        assign(m_isPerformingPostImportWork, true);
    }
    // When the scope ended during the prompt nothing is removed, and that is logged only if the
    // user had asked for a removal.
    if (!scopeLive(scope)) {
        if (!removalRoots.empty())
            co_await appendEvent(runId, handoffEvent(OperationLogSeverity::warning, "root_skipped_removal_not_started",
                                                     kRemovalNotStartedEvent));
        end();
        co_return;
    }

    std::unordered_set<std::string> removedPaths;
    for (const std::string& root : removalRoots) {
        // The closing slash keeps the root "/photos/a" from matching "/photos/ab/x.jpg". A record
        // whose path equals the root is matched separately.
        const std::string prefix = root.ends_with('/') ? root : root + "/";
        // These pointers stay valid because `records` is not changed until all roots are done.
        // Records that were covered before the prompt are never matched, even under a chosen root.
        std::vector<const coreapi::ImageRecord*> matches;
        for (const coreapi::ImageRecord& record : records)
            if (uncovered.contains(record.id) && (record.filePath == root || record.filePath.starts_with(prefix)))
                matches.push_back(&record);
        for (size_t start = 0; start < matches.size(); start += kChunk) {
            const size_t stop = std::min(matches.size(), start + kChunk);
            std::vector<int64_t> ids;
            std::vector<std::string> chunkPaths;
            for (size_t i = start; i < stop; ++i) {
                ids.push_back(matches[i]->id);
                chunkPaths.push_back(matches[i]->filePath);
            }
            // Both services are required before the first delete, because a removal that cannot be
            // verified afterwards must not begin.
            if (!scopeLive(scope) || !services.removeImagesByIds || !services.filterUncataloguedPaths) {
                end();
                co_return;
            }
            const uint64_t removed = co_await services.removeImagesByIds(std::move(ids));
            if (!self)
                co_return;
            // The removal has already happened, so it is logged and signalled before the scope is
            // tested again. The returned count serves the log alone; the query below decides what
            // is really gone.
            co_await appendEvent(runId, handoffEvent(OperationLogSeverity::warning, "root_skipped_records_removed",
                                                     recordsRemovedEvent(removed), root));
            if (!self)
                co_return;
            emit catalogueDidChange();
            if (!scopeLive(scope)) {
                end();
                co_return;
            }
            const coreapi::FilePathsResult check = co_await services.filterUncataloguedPaths(chunkPaths);
            if (!self || !scopeLive(scope)) {
                end();
                co_return;
            }
            // Without an answer from the catalogue nobody knows which records are gone, so this
            // batch's thumbnails stay and the hand-off stops.
            if (!check.ok) {
                failBuilder(scope, kVerificationNotice);
                co_await appendEvent(runId,
                                     handoffEvent(OperationLogSeverity::warning, "root_skipped_cache_cleanup_skipped",
                                                  cacheCleanupSkippedEvent(check.errorMessage), root));
                end();
                co_return;
            }
            // Only paths of this batch are accepted, so an unexpected path in the reply can never
            // lead to the deletion of another photo's thumbnail.
            const std::unordered_set<std::string> asked(chunkPaths.begin(), chunkPaths.end());
            std::vector<std::string> verified;
            for (const std::string& path : check.paths)
                if (asked.contains(path))
                    verified.push_back(path);
            removedPaths.insert(verified.begin(), verified.end());
            // This set has to be built before `verified` is moved into the cache cleanup, because
            // the count of remaining records still needs it.
            const std::unordered_set<std::string> verifiedSet(verified.begin(), verified.end());
            if (!verified.empty() && services.removeCachedThumbnails) {
                co_await services.removeCachedThumbnails(std::move(verified));
                if (!self)
                    co_return;
            }
            if (!scopeLive(scope)) {
                end();
                co_return;
            }
            // If 500 paths were asked about and 497 are verified, 3 remain: the hand-off stops,
            // the 497 stay removed, and later batches and roots are left alone.
            const auto remaining = static_cast<int64_t>(std::count_if(
                chunkPaths.begin(), chunkPaths.end(), [&verifiedSet](const std::string& path) {
                    return !verifiedSet.contains(path);
                }));
            if (remaining > 0) {
                failBuilder(scope, remainingRecordsNotice(remaining));
                co_await appendEvent(runId, handoffEvent(OperationLogSeverity::warning,
                                                         "root_skipped_removal_incomplete",
                                                         removalIncompleteEvent(remaining), root));
                end();
                co_return;
            }
        }
    }

    // Uncovered records outside the removed roots still go to the builder; only paths verified as
    // gone are dropped.
    if (scopeLive(scope) && services.handOverImportedRecords) {
        std::erase_if(records, [&removedPaths](const coreapi::ImageRecord& record) {
            return removedPaths.contains(record.filePath);
        });
        services.handOverImportedRecords(std::move(records), scope);
    }
    end();
}

}  // namespace ovelmere
