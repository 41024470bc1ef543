/*
 * Carries one Lightroom catalog import from opening the catalog to closing its log entry, as a
 * chain of coroutines. Catalog reads run on a thread pool while the coroutine waits for them. The
 * image and video merges come first, because they fill m_pathIds, the map from file path to
 * library id on which the later passes rely. An error while opening, counting or starting a cursor
 * ends the run; an error in a later pass is logged, leaves the run unverified and lets the next
 * pass go on. The coordinator can be null after a suspension, so it is tested again before use.
 */
#include "app/lightroom/LightroomImportRun.h"

#include <algorithm>
#include <limits>
#include <set>

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include "app/cloud/CloudFileClass.h"
#include "app/cloud/CloudPromptWording.h"
#include "app/infrastructure/notices/CatalogWriteFailureTexts.h"
#include "app/lightroom/LightroomCatalogStatements.h"
#include "app/lightroom/LightroomCatalogueWriter.h"
#include "app/lightroom/LightroomPreviewLiftWindow.h"
#include "app/lightroom/LightroomSidecarImporter.h"
#include "app/lightroom/SmartCollectionMapper.h"
#include "app/operationlog/records/OperationLogRecorder.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "app/thumbnails/lanes/ThumbnailLaneScheduler.h"

namespace ovelmere {

namespace {

// Largest batch asked of the reader. Each batch is also one mergeRecords call, so this bounds how
// many records a single rolled-back chunk can lose.
constexpr int kMergeChunkRows = 2000;
// Most ids sent in one write and verify call. A keyword with 4500 files goes out as slices of
// 2000, 2000 and 500, with progress reported after each slice.
constexpr size_t kAssignmentSliceIds = 2000;
const std::string kImportName = "your Lightroom catalog";

// Failed rows are counted unsigned while the operation log is given signed counts. Clamping before
// the cast keeps a huge total from turning negative.
int64_t cappedCount(uint64_t count)
{
    return static_cast<int64_t>(std::min<uint64_t>(count, std::numeric_limits<int64_t>::max()));
}

// A byte total that stops at its largest value; an unknown size (0 or less) adds nothing.
uint64_t addBytes(uint64_t total, int64_t bytes)
{
    if (bytes <= 0)
        return total;
    const auto added = static_cast<uint64_t>(bytes);
    // The room left is compared instead of the sum, because the sum itself could wrap. With a
    // total 5 below the maximum, adding 10 gives the maximum and not 4.
    return total > std::numeric_limits<uint64_t>::max() - added ? std::numeric_limits<uint64_t>::max() : total + added;
}

OperationLogEvent errorEvent(std::string reason, std::string message)
{
    return {.severity = OperationLogSeverity::error, .reasonCode = std::move(reason), .message = std::move(message),
            .readsFileFacts = true};
}

}  // namespace

// The thumbnail path function, the folder access request and the preview download hooks are not
// set here. The preview passes test each of them and leave out the step that needs an empty one.
LightroomImportRun::LightroomImportRun(LightroomImportCoordinator& coordinator, OperationLogRecorder& recorder,
                                       LightroomCatalogueWriter& writer, QThreadPool& pool, LightroomConsole console)
    : m_coordinator(&coordinator)
    , m_recorder(recorder)
    , m_writer(writer)
    , m_pool(pool)
    , m_console(std::move(console))
    , m_buildLanes(&ThumbnailLaneScheduler::shared())
{
}

// The shared pointer is taken by value so that it sits in the coroutine frame. It keeps the run
// and its members alive until runImport has finished, even when the caller lets go of its own
// pointer.
QCoro::Task<void> LightroomImportRun::start(std::shared_ptr<LightroomImportRun> run, LightroomImportRequest request)
{
    co_await run->runImport(std::move(request));
}

// Events are filed under m_runId, so this may be called only after runImport has received the id
// from beginOperationLogRun.
QCoro::Task<void> LightroomImportRun::append(std::vector<OperationLogEvent> events)
{
    co_await m_recorder.appendOperationLogEvents(m_runId, std::move(events));
}

QCoro::Task<void> LightroomImportRun::runImport(LightroomImportRequest request)
{
    m_stopToken = request.stopToken;
    m_runId = co_await m_recorder.beginOperationLogRun(OperationLogRunKind::lrImport);
    if (!coordinator())
        co_return;
    coordinator()->setOperationLogRunId(m_runId);

    // The job works on its own copies of the catalog path and the console, not on members of the
    // run. The result comes back behind a shared pointer, from which the reader is moved into
    // m_reader below.
    auto opening = QtConcurrent::run(&m_pool, [catalog = request.catalog, console = m_console] {
        return std::make_shared<LightroomCatalogReader::OpenResult>(LightroomCatalogReader::open(catalog, console));
    });
    const std::shared_ptr<LightroomCatalogReader::OpenResult> opened = co_await opening;
    if (opened->error) {
        // Nothing has been merged at this point, so both flags are false: there are no failed rows
        // to count or explain.
        co_await failRun(*opened->error, false, false);
        co_return;
    }
    m_reader = std::move(opened->reader);

    // Pool jobs receive the plain pointer while m_reader keeps ownership. That holds because each
    // job is awaited before the run goes on, and m_reader is reset only when the run ends.
    LightroomCatalogReader* reader = m_reader.get();
    // The first count that fails is returned as it is, error included, and the video count is then
    // not tried. With 1200 images and 30 videos the value is 1230.
    auto counting = QtConcurrent::run(&m_pool, [reader] {
        LightroomRead<int64_t> images = reader->count(lightroomsql::kImageCount);
        if (images.error)
            return images;
        LightroomRead<int64_t> videos = reader->count(lightroomsql::kVideoCount);
        if (videos.error)
            return videos;
        return LightroomRead<int64_t>{.value = images.value + videos.value};
    });
    const LightroomRead<int64_t> counted = co_await counting;
    if (counted.error) {
        co_await failRun(*counted.error, false, false);
        co_return;
    }
    // Kept beyond the progress display: closeRun compares it with m_processed, and a difference
    // keeps the receipt from being verified.
    m_countedTotal = counted.value;
    if (!coordinator())
        co_return;
    coordinator()->setTotal(m_countedTotal);
    coordinator()->setPhase({LightroomImportPhaseKind::importingImages});

    // False means that failRun has already closed the run or that the coordinator is gone. Either
    // way no further pass may start, since failRun has also released the reader.
    if (!co_await mergePass(false))
        co_return;
    // m_mergeFailedRows goes on growing during the video pass. This copy holds the images' share,
    // which failRun logs when the video cursor cannot be opened.
    m_imagePassFailedRows = m_mergeFailedRows;
    if (!co_await mergePass(true))
        co_return;

    // Both merge passes share one event, written after the second, with the total of failed rows
    // and the first failure message met in either.
    if (m_mergeFailedRows != 0) {
        std::vector<OperationLogEvent> rolledBack{errorEvent(
            "merge_chunk_rolled_back", catalogWriteFailureExplanation(m_mergeFailedRows, kImportName, m_mergeFirstFailure))};
        co_await append(std::move(rolledBack));
    }
    // mergePass also returns true when it was stopped, so cancellation is settled here, after the
    // failed rows have been logged. The token is not tested again in the passes below.
    if (m_stopToken && m_stopToken->cancelled()) {
        co_await stopRun();
        co_return;
    }
    // Starting value for the later passes, which can only lower it: once a pass or a slice has
    // made it false, it stays false.
    m_assignmentsVerified = m_mergeIdentitiesComplete;
    co_await keywordPass();
    co_await collectionPass();
    co_await smartCollectionPass();
    co_await previewLiftPass(request.catalog, request.preventsCloudDownloads);
    co_await sidecarPass();
    co_await closeRun(request.collectsThumbnailSources);
}

// One body serves both kinds of file; the flag picks the cursor, the batch call and the counters.
// Returns false only when the run must not continue. A pass that was cancelled or ran out of rows
// returns true, and the caller checks the token itself.
QCoro::Task<bool> LightroomImportRun::mergePass(bool videos)
{
    LightroomCatalogReader* reader = m_reader.get();
    auto opening = QtConcurrent::run(&m_pool, [reader, videos] {
        return videos ? reader->openVideoCursor() : reader->openImageCursor();
    });
    const std::optional<LightroomImportError> failure = co_await opening;
    if (failure) {
        // In the image pass both flags are false. In the video pass the images are already merged,
        // so their failed rows are counted, and the rollback event is added here because runImport
        // will not reach its own.
        co_await failRun(*failure, videos, videos);
        co_return false;
    }
    for (;;) {
        // A stop takes effect between chunks. A chunk already handed to the writer is finished and
        // counted first, so the totals in stopRun agree with what was merged.
        if (m_stopToken && m_stopToken->cancelled())
            break;
        auto reading = QtConcurrent::run(&m_pool, [reader, videos] {
            return videos ? reader->nextVideoBatch(kMergeChunkRows) : reader->nextImageBatch(kMergeChunkRows);
        });
        std::vector<coreapi::ImageMetadata> chunk = co_await reading;
        // An empty batch ends the pass without an error of its own. closeRun asks the reader about
        // read failures before it lets the receipt count as verified.
        if (chunk.empty())
            break;
        // The paths are copied out before the chunk is moved into mergeRecords, because the ids
        // that come back are matched to them by position.
        std::vector<std::string> paths;
        paths.reserve(chunk.size());
        for (const coreapi::ImageMetadata& record : chunk)
            paths.push_back(record.filePath);
        const coreapi::MergeChunkResult result = co_await m_writer.mergeRecords(std::move(chunk));
        if (!coordinator())
            co_return false;
        // A chunk the core could not write was rolled back whole: no ids, its records counted as failed.
        coordinator()->recordPostImportIdentities(result.inserted, result.updated, result.imageIds);

        // There must be one id for each path, and each id must be at least 1. For 2000 paths, 1999
        // ids or a single id of 0 fails the test.
        const bool idsMatch = result.imageIds.size() == paths.size()
            && std::all_of(result.imageIds.begin(), result.imageIds.end(), [](int64_t id) { return id >= 1; });
        // The flag covers both passes and is never set back to true here. One incomplete chunk is
        // enough to keep the whole run from being verified, although the merge itself goes on.
        if (result.failedRows != 0 || result.inserted + result.updated != paths.size() || !idsMatch)
            m_mergeIdentitiesComplete = false;
        (videos ? m_insertedVideos : m_insertedImages) += static_cast<int64_t>(result.inserted);
        (videos ? m_updatedVideos : m_updatedImages) += static_cast<int64_t>(result.updated);
        m_mergeFailedRows += result.failedRows;
        // Counts records handed to the writer, whether or not they were written. A rolled-back
        // chunk therefore still moves the progress on, and its loss shows only in
        // m_mergeFailedRows.
        m_processed += static_cast<int64_t>(paths.size());
        // Only the first message is kept; later chunks add to the count of failed rows but do not
        // replace the explanation.
        if (!m_mergeFirstFailure)
            m_mergeFirstFailure = result.failureMessage;
        coordinator()->applyMergeCounts(m_processed, m_insertedImages, m_updatedImages, m_insertedVideos,
                                        m_updatedVideos);
        // Files of a rolled-back chunk never enter the map, so the later passes skip their
        // keywords, collections and previews. If a path turns up twice, the later id replaces the
        // earlier one.
        if (result.imageIds.size() == paths.size()) {
            for (size_t i = 0; i < paths.size(); ++i)
                m_pathIds[std::move(paths[i])] = result.imageIds[i];
        }
    }
    // Both passes look at the same reader's list, and m_refusedReported remembers how far it has
    // been logged. If the list holds 3 rows after the images and 5 after the videos, the second
    // pass logs only the rows at index 3 and 4.
    if (const size_t refused = reader->refusedRows().size(); refused > m_refusedReported) {
        std::vector<OperationLogEvent> events;
        for (size_t row = m_refusedReported; row < refused; ++row) {
            const LightroomRefusedRow& left = reader->refusedRows()[row];
            events.push_back({.severity = OperationLogSeverity::warning, .filePath = left.path,
                              .reasonCode = "record_refused", .message = "Left out \"" + left.path + "\": " + left.reason + "."});
        }
        m_refusedReported = refused;
        co_await append(std::move(events));
    }
    // The phase moves on only after the image pass. After the video pass it is left as it is,
    // since keywordPass enters the next phase together with its own total.
    if (!videos && coordinator())
        coordinator()->setPhase({LightroomImportPhaseKind::importingVideos});
    co_return true;
}

// Ends the run on an error that leaves nothing to continue with. The events are appended first,
// then the log entry is finished, then the coordinator is told. m_reader is empty afterwards, so a
// caller has to return at once.
QCoro::Task<void> LightroomImportRun::failRun(LightroomImportError error, bool afterImagePass, bool reportRolledBack)
{
    const std::string description = error.description();
    std::vector<OperationLogEvent> events{errorEvent("import_failed", "Lightroom import failed: " + description)};
    if (reportRolledBack && m_mergeFailedRows != 0)
        events.push_back(errorEvent("merge_chunk_rolled_back",
                                    catalogWriteFailureExplanation(m_mergeFailedRows, kImportName, m_mergeFirstFailure)));
    co_await append(std::move(events));
    // Uses the copy taken after the image pass. A failure before that point logs no failed rows.
    const int64_t failed = afterImagePass ? cappedCount(m_imagePassFailedRows) : 0;
    co_await m_recorder.finishOperationLogRun(m_runId, OperationLogOutcome::failed, 0, 0, 0, failed, description);
    if (coordinator())
        coordinator()->failRun(description);
    m_reader.reset();
}

// Closes a run that the user stopped. What was merged so far stays in the library and is logged as
// succeeded; the passes for keywords, collections, previews and sidecars have not run.
QCoro::Task<void> LightroomImportRun::stopRun()
{
    const int64_t succeeded = m_insertedImages + m_updatedImages + m_insertedVideos + m_updatedVideos;
    std::string summary = "Stopped before this catalog finished. The photos read so far are in your library; "
                          "the catalog starts again from the beginning next time.";
    if (m_mergeFailedRows != 0)
        summary += " " + catalogWriteFailureSummary(m_mergeFailedRows, kImportName);
    co_await m_recorder.finishOperationLogRun(m_runId, OperationLogOutcome::cancelled, m_countedTotal, succeeded, 0,
                                              cappedCount(m_mergeFailedRows), summary);
    if (coordinator())
        coordinator()->markCancelled();
    m_reader.reset();
}

// Writes one keyword path or one color label to many files, slice by slice. For a color the path
// must hold the label as its first element, because front() is read without a test. Returns false
// once the coordinator is gone, which tells keywordPass to stop.
QCoro::Task<bool> LightroomImportRun::writeKeywordSlices(std::vector<int64_t> ids, std::vector<std::string> path,
                                                         bool isColor)
{
    for (size_t start = 0; start < ids.size(); start += kAssignmentSliceIds) {
        const size_t end = std::min(ids.size(), start + kAssignmentSliceIds);
        // The same slice goes to the write and to the check after it, so exactly the ids just
        // written are verified.
        std::vector<int64_t> slice(ids.begin() + static_cast<std::ptrdiff_t>(start),
                                   ids.begin() + static_cast<std::ptrdiff_t>(end));
        if (isColor)
            co_await m_writer.applyColorLabel(slice, path.front());
        else
            co_await m_writer.assignKeyword(slice, path);
        const bool verified = co_await m_writer.verify(
            slice, path, isColor ? coreapi::LibraryAssignmentKind::color : coreapi::LibraryAssignmentKind::keywordPath);
        // A failed check lowers the flag but does not stop the loop, so the remaining slices are
        // still written.
        m_assignmentsVerified = m_assignmentsVerified && verified;
        // Runs on across calls, because the progress total covers all keywords and labels
        // together. keywordPass sets it to zero once, before its first call.
        m_assignmentsSent += static_cast<int64_t>(slice.size());
        if (!coordinator())
            co_return false;
        coordinator()->applyKeywordProgress(m_assignmentsSent, m_assignmentsSent);
    }
    co_return true;
}

QCoro::Task<void> LightroomImportRun::keywordPass()
{
    LightroomCatalogReader* reader = m_reader.get();
    // Gathers three reads made in one pool job. A read that is skipped after an earlier error
    // keeps its default value without an error, so the choice below finds the one that really
    // failed.
    struct KeywordReads {
        LightroomRead<std::unordered_map<int64_t, LightroomNamePath>> tree;
        LightroomRead<std::vector<LightroomPathLink>> assignments;
        LightroomRead<std::vector<LightroomPathLabel>> labels;
    };
    auto reading = QtConcurrent::run(&m_pool, [reader] {
        auto reads = std::make_shared<KeywordReads>();
        reads->tree = reader->readKeywordTree();
        if (!reads->tree.error)
            reads->assignments = reader->readKeywordAssignments();
        if (!reads->tree.error && !reads->assignments.error)
            reads->labels = reader->readCustomColorLabels();
        return reads;
    });
    const std::shared_ptr<KeywordReads> reads = co_await reading;
    const std::optional<LightroomImportError> error =
        reads->tree.error ? reads->tree.error : reads->assignments.error ? reads->assignments.error : reads->labels.error;
    if (error) {
        // The merged files stay in the library, so this does not end the run as failRun would. The
        // pass is logged as failed, the verified flag is cleared, and collectionPass comes next.
        m_console("[lrImport] keyword pass error (image/video import already complete): " + error->description());
        std::vector<OperationLogEvent> events{
            errorEvent("keyword_pass_error", "Keyword pass failed (images/videos already imported): " + error->description())};
        co_await append(std::move(events));
        m_assignmentsVerified = false;
        co_return;
    }

    // Grouping by the full keyword path lets each path be written in as few calls as possible. Two
    // keyword ids that lead to the same path share one entry.
    std::map<LightroomNamePath, std::vector<int64_t>> keywordIds;
    // A link is dropped when its keyword is not in the tree, when the path is empty, or when its
    // file was not merged. Skipping empty paths also means assignKeyword is not given one from
    // here.
    for (const LightroomPathLink& row : reads->assignments.value) {
        const auto keyword = reads->tree.value.find(row.id);
        const auto file = m_pathIds.find(row.filePath);
        if (keyword == reads->tree.value.end() || keyword->second.empty() || file == m_pathIds.end())
            continue;
        keywordIds[keyword->second].push_back(file->second);
    }
    std::map<std::string, std::vector<int64_t>> labelIds;
    for (const LightroomPathLabel& row : reads->labels.value) {
        if (const auto file = m_pathIds.find(row.filePath); file != m_pathIds.end())
            labelIds[row.label].push_back(file->second);
    }
    // Counts the ids as they were listed, repeats included. The slices count them in the same way,
    // so the progress ends exactly at this total.
    int64_t total = 0;
    for (const auto& [path, ids] : keywordIds)
        total += static_cast<int64_t>(ids.size());
    for (const auto& [label, ids] : labelIds)
        total += static_cast<int64_t>(ids.size());
    if (!coordinator())
        co_return;
    coordinator()->enterPhase(LightroomImportPhaseKind::importingKeywords, total);

    m_assignmentsSent = 0;
    for (auto& [path, ids] : keywordIds) {
        if (!co_await writeKeywordSlices(std::move(ids), path, false))
            co_return;
    }
    for (auto& [label, ids] : labelIds) {
        // A color label travels as a path with one element, the form writeKeywordSlices expects
        // when its last argument is true.
        std::vector<std::string> labels{label};
        if (!co_await writeKeywordSlices(std::move(ids), std::move(labels), true))
            co_return;
    }
}

// Turns collection memberships into labels on the merged files. Like keywordPass it reads
// everything in one pool job, groups the ids in memory and then writes and verifies slice by
// slice.
QCoro::Task<void> LightroomImportRun::collectionPass()
{
    LightroomCatalogReader* reader = m_reader.get();
    struct CollectionReads {
        LightroomRead<std::map<int64_t, LightroomNamePath>> tree;
        LightroomRead<std::vector<LightroomPathLink>> memberships;
    };
    auto reading = QtConcurrent::run(&m_pool, [reader] {
        auto reads = std::make_shared<CollectionReads>();
        reads->tree = reader->readCollectionTree();
        if (!reads->tree.error)
            reads->memberships = reader->readCollectionMemberships();
        return reads;
    });
    const std::shared_ptr<CollectionReads> reads = co_await reading;
    const std::optional<LightroomImportError> error = reads->tree.error ? reads->tree.error : reads->memberships.error;
    if (error) {
        m_console("[lrImport] collections pass error (import already complete): " + error->description());
        std::vector<OperationLogEvent> events{
            errorEvent("collections_pass_error", "Collections pass failed (import already complete): " + error->description())};
        co_await append(std::move(events));
        m_assignmentsVerified = false;
        co_return;
    }

    // A file joins every name along its collection's path, and the set keeps it from joining one
    // name twice. If file 7 is in Trips/Italy and in Trips/Spain, it is held once each under
    // Trips, Italy and Spain, which makes a total of 3.
    std::map<std::string, std::set<int64_t>> collectionIds;
    for (const LightroomPathLink& row : reads->memberships.value) {
        const auto collection = reads->tree.value.find(row.id);
        const auto file = m_pathIds.find(row.filePath);
        if (collection == reads->tree.value.end() || file == m_pathIds.end())
            continue;
        for (const std::string& label : collection->second)
            collectionIds[label].insert(file->second);
    }
    int64_t total = 0;
    for (const auto& [label, ids] : collectionIds)
        total += static_cast<int64_t>(ids.size());
    if (!coordinator())
        co_return;
    coordinator()->enterPhase(LightroomImportPhaseKind::importingCollections, total);

    uint64_t rowsChanged = 0;
    int64_t sent = 0;
    for (const auto& [label, set] : collectionIds) {
        // Slicing needs iterators that can jump ahead by an offset, which a set does not offer, so
        // its ids are copied into a vector.
        const std::vector<int64_t> ids(set.begin(), set.end());
        for (size_t start = 0; start < ids.size(); start += kAssignmentSliceIds) {
            const size_t end = std::min(ids.size(), start + kAssignmentSliceIds);
            std::vector<int64_t> slice(ids.begin() + static_cast<std::ptrdiff_t>(start),
                                       ids.begin() + static_cast<std::ptrdiff_t>(end));
            const std::vector<std::string> labels{label};
            rowsChanged += co_await m_writer.addCollectionLabels(slice, labels);
            const bool verified = co_await m_writer.verify(slice, labels, coreapi::LibraryAssignmentKind::collection);
            m_assignmentsVerified = m_assignmentsVerified && verified;
            sent += static_cast<int64_t>(slice.size());
            if (!coordinator())
                co_return;
            coordinator()->applyCollectionProgress(sent, sent);
        }
    }
    m_console("[lrImport] collections: " + std::to_string(collectionIds.size()) + " collections, "
              + std::to_string(total) + " memberships, " + std::to_string(rowsChanged)
              + " rows changed (a re-import changing 0 = idempotent)");
}

// Hands the catalog's smart collections to importSmartCollections and reports the outcome. Rules
// that could not be taken over become warnings and do not end the pass.
QCoro::Task<void> LightroomImportRun::smartCollectionPass()
{
    LightroomCatalogReader* reader = m_reader.get();
    auto reading = QtConcurrent::run(&m_pool, [reader] { return reader->readSmartCollections(); });
    LightroomRead<std::vector<LightroomSmartCollectionRow>> rows = co_await reading;
    if (rows.error) {
        const std::string description = rows.error->description();
        m_console("[lrImport] smart-collections pass error (import already complete): " + description);
        std::vector<OperationLogEvent> events{errorEvent(
            "smart_collections_pass_error", "Smart-collections pass failed (import already complete): " + description)};
        co_await append(std::move(events));
        m_assignmentsVerified = false;
        co_return;
    }
    if (!coordinator())
        co_return;
    // The total is the number of rows read, including those that later turn out to be skipped. It
    // must be taken before the rows are moved away below.
    coordinator()->enterPhase(LightroomImportPhaseKind::importingSmartCollections,
                              static_cast<int64_t>(rows.value.size()));
    const SmartCollectionImportSummary summary = co_await importSmartCollections(std::move(rows.value));
    if (!coordinator())
        co_return;
    coordinator()->finishSmartCollectionPass(summary);

    std::string line = "[lrImport] smart collections: " + std::to_string(summary.imported.size())
        + " imported as saved queries, " + std::to_string(summary.skipped.size()) + " skipped";
    std::vector<OperationLogEvent> events;
    // The skips are told twice: joined into one console line, with a dash before the first and
    // semicolons between the rest, and as one warning event each for the log.
    for (size_t i = 0; i < summary.skipped.size(); ++i) {
        const SmartCollectionSkip& skip = summary.skipped[i];
        line += (i == 0 ? " \u2014 " : "; ") + skip.name + ": " + skip.reason;
        events.push_back({.severity = OperationLogSeverity::warning, .reasonCode = "unmappable_rule",
                          .message = "Smart collection \u201C" + skip.name + "\u201D skipped: " + skip.reason,
                          .readsFileFacts = true});
    }
    m_console(line);
    co_await append(std::move(events));
    // A skipped rule does not lower the flag by itself; only the summary's persistenceVerified
    // does.
    m_assignmentsVerified = m_assignmentsVerified && summary.persistenceVerified;
}

// Looks for Lightroom's previews that belong to merged files and hands them on as thumbnail
// sources. It runs after the merges because a preview counts only when its file is in m_pathIds.
QCoro::Task<void> LightroomImportRun::previewLiftPass(std::filesystem::path catalog, bool preventsCloudDownloads)
{
    // Without a function that names the thumbnail file there is nowhere to put a preview, so the
    // pass ends before reading anything or entering its phase.
    if (!m_thumbnailFileFor)
        co_return;
    // A missing package is kept apart from an error because the two are reported differently
    // below: an absent package never sets packageIssue.
    struct PreviewReads {
        std::optional<LightroomImportError> error;
        bool packageMissing = false;
        std::vector<LightroomPreviewJob> jobs;
    };
    LightroomCatalogReader* reader = m_reader.get();
    const std::filesystem::path database = previewsDatabasePath(catalog);
    // The catalog's image files come first: when they cannot be read nothing is lifted and no
    // access to the catalog's folder is asked for.
    using ImageFiles = LightroomRead<std::unordered_map<int64_t, LightroomImageFile>>;
    auto readingFiles = QtConcurrent::run(&m_pool, [reader] {
        return std::make_shared<ImageFiles>(reader->readImageFilesById());
    });
    const std::shared_ptr<ImageFiles> files = co_await readingFiles;
    if (files->error) {
        // The merges are done; the run goes on with the sidecars, unverified.
        const std::string description = files->error->description();
        m_console("[lrImport] preview-lift pass error (import already complete): " + description);
        std::vector<OperationLogEvent> events{
            errorEvent("preview_lift_pass_error", "Preview-lift pass failed (import already complete): " + description)};
        co_await append(std::move(events));
        m_assignmentsVerified = false;
        co_return;
    }
    // An index that exists but cannot be read: access to the catalog's folder makes the next read work.
    if (!preventsCloudDownloads && m_folderAccessRequest && previewIndexNeedsAccess(database)) {
        const std::string message = "Ovelmere can reuse Lightroom\u2019s ready-made previews (\u201C"
            + catalog.stem().string()
            + " Previews.lrdata\u201D) as thumbnails instead of rebuilding them from the originals. Grant access to "
              "the catalog\u2019s folder to allow it.";
        // What the request led to is not looked at. The read below shows whether the index can be
        // opened now, and reports an error if it still cannot.
        auto asking = m_folderAccessRequest(catalog.parent_path(), message);
        co_await std::move(asking);
        if (!coordinator())
            co_return;
    }
    // The job reads m_pathIds through a pointer instead of copying it. This works because the
    // coroutine is suspended until the job ends and so does not change the map meanwhile.
    auto reading = QtConcurrent::run(&m_pool, [files, database, pathIds = &m_pathIds, preventsCloudDownloads] {
        auto reads = std::make_shared<PreviewReads>();
        std::error_code missing;
        // This form of exists does not throw. When the check itself fails it returns false, so
        // such a package is treated as missing.
        if (!std::filesystem::exists(database, missing)) {
            reads->packageMissing = true;
            return reads;
        }
        // Downloads withheld: an index whose bytes are not on this disk is not read.
        if (preventsCloudDownloads
            && classifyCloudFile(database, std::nullopt, std::nullopt).fileClass != CloudFileClass::local) {
            // Recorded as an error and not as a missing package, so that the summary below gets
            // its packageIssue text and the log its warning.
            reads->error =
                LightroomImportError{LightroomImportError::Kind::openFailed, "The previews database is unavailable locally."};
            return reads;
        }
        LightroomRead<std::vector<LightroomPreviewEntry>> entries = readPreviewEntries(database);
        reads->error = entries.error;
        if (reads->error)
            return reads;
        // An entry becomes a job only if its image id belongs to a known file and that file was
        // merged in this run. Others are passed over without being counted.
        for (LightroomPreviewEntry& entry : entries.value) {
            const auto file = files->value.find(entry.imageId);
            if (file == files->value.end() || !pathIds->contains(file->second.filePath))
                continue;
            reads->jobs.push_back({file->second.filePath, std::move(entry.uuid), std::move(entry.digest),
                                   std::move(entry.orientation), file->second.modifiedUnixSeconds});
        }
        return reads;
    });
    const std::shared_ptr<PreviewReads> reads = co_await reading;
    // A package that is missing or unreadable lifts nothing; the thumbnail builder covers those
    // photos, and the pass still reports its empty summary.
    PreviewLiftSummary summary;
    if (reads->packageMissing || reads->error) {
        // When downloads are withheld, a missing package is not mentioned on the console. An error
        // is printed in either mode.
        if (!(reads->packageMissing && preventsCloudDownloads))
            m_console("[lrImport] preview lift: "
                      + (reads->packageMissing ? "no previews package at " + database.parent_path().native()
                                               : reads->error->description())
                      + " \u2014 builder covers");
        if (reads->error && preventsCloudDownloads)
            summary.packageIssue = "The previews Lightroom keeps for this catalog could not be read, so Ovelmere "
                                   "did not use them.";
    } else {
        // This pointer shares ownership of the whole PreviewReads object while pointing at its
        // jobs. The list stays alive for the lift without being copied.
        std::shared_ptr<const std::vector<LightroomPreviewJob>> jobs(reads, &reads->jobs);
        summary = co_await liftPreviewJobs(database.parent_path(), std::move(jobs), preventsCloudDownloads);
    }
    if (!coordinator())
        co_return;
    coordinator()->finishPreviewLiftPass(summary);
    m_console("[lrImport] preview lift: " + std::to_string(summary.lifted) + " lifted, "
              + std::to_string(summary.cachedAlready) + " already cached, " + std::to_string(summary.noPreview)
              + " no preview, " + std::to_string(summary.readFail) + " read failures, "
              + std::to_string(summary.onlineOnly) + " online-only skipped, "
              + std::to_string(summary.onlineOnlyDownloaded) + " downloaded on request, "
              + std::to_string(summary.damaged) + " empty or unreadable");
    co_await appendPreviewLiftEvents(summary);
}

// Lifts in two steps: first all jobs through the build lane, then, if the user agrees, the
// online-only ones after a download each. The summary's online-only figures are corrected in the
// second step.
QCoro::Task<PreviewLiftSummary> LightroomImportRun::liftPreviewJobs(
    std::filesystem::path folder, std::shared_ptr<const std::vector<LightroomPreviewJob>> jobs,
    bool preventsCloudDownloads)
{
    PreviewLiftSummary summary;
    if (!coordinator())
        co_return summary;
    coordinator()->enterPhase(LightroomImportPhaseKind::liftingPreviews, static_cast<int64_t>(jobs->size()));
    std::vector<std::pair<size_t, int64_t>> onlineOnly;  // job index, bytes
    constexpr int64_t kProgressStep = 100;
    // The callback below captures these locals by reference. They live in the coroutine frame,
    // which stays in place while the lift is awaited.
    int64_t done = 0;
    // Named before the co_await: GCC 12 double-frees a capturing lambda built inside one.
    const std::function<bool(const LiftedPreview&)> count = [&](const LiftedPreview& lifted) {
        countPreviewBucket(summary, lifted.bucket);
        if (lifted.bucket == LightroomPreviewBucket::onlineOnly) {
            summary.onlineOnlyBytes = addBytes(summary.onlineOnlyBytes, lifted.onlineOnlyBytes);
            onlineOnly.emplace_back(lifted.index, lifted.onlineOnlyBytes);
        }
        ++done;
        // Progress is reported at each hundredth preview and at the last one. With 250 jobs that
        // is at 100, 200 and 250.
        if (done % kProgressStep != 0 && done != static_cast<int64_t>(jobs->size()))
            return true;
        // The callback gives false once the coordinator is gone. This is noticed only at a
        // reporting step, not at each preview.
        if (!coordinator())
            return false;
        coordinator()->reportProcessed(done);
        return true;
    };
    co_await liftPreviewsOnBuildLane(jobs, folder, m_thumbnailFileFor, preventsCloudDownloads, previewLiftWidth(),
                                     m_buildLanes, count);
    if (!coordinator())
        co_return summary;

    // Previews stored elsewhere are downloaded one after the other, only when the user agrees.
    if (!preventsCloudDownloads && !onlineOnly.empty() && m_previewDownloads.ask && m_previewDownloads.download
        && m_previewDownloads.ask(summary.onlineOnly, summary.onlineOnlyBytes)) {
        // Adds up the sizes of the previews that stay online and then replaces the first total.
        // With sizes of 10, 20 and 30 bytes and only the second one lifted, 40 remain.
        uint64_t remaining = 0;
        for (const auto& [index, bytes] : onlineOnly) {
            const LightroomPreviewJob& job = (*jobs)[index];
            const std::optional<std::filesystem::path> preview = previewFile(folder, job.uuid, job.digest);
            // Stands for each case in which no lift is tried: no preview file found, or a download
            // that did not deliver. The bucket is only compared with lifted below, so such a
            // preview stays counted as online-only and does not raise readFail.
            LightroomPreviewBucket bucket = LightroomPreviewBucket::readFail;
            if (preview) {
                // A size of 0 or less means unknown and is passed on as no size, so the timeout is
                // not worked out from a meaningless number.
                const CloudMaterializeOutcome fetched = co_await m_previewDownloads.download(
                    *preview, cloudDownloadTimeout(bytes <= 0 ? std::nullopt : std::optional(bytes)));
                if (fetched.kind == CloudMaterializeOutcome::Kind::notPlaceholder
                    || fetched.kind == CloudMaterializeOutcome::Kind::materialized)
                    bucket = co_await liftDownloadedPreviewOnBuildLane(job, folder, m_thumbnailFileFor, m_buildLanes);
            }
            if (bucket == LightroomPreviewBucket::lifted) {
                // The preview moves from one count to the other and is also counted as downloaded,
                // so lifted already includes it. Of 3 online-only previews with 2 downloaded,
                // onlineOnly ends at 1 and lifted grows by 2.
                ++summary.lifted;
                --summary.onlineOnly;
                ++summary.onlineOnlyDownloaded;
            } else {
                remaining = addBytes(remaining, bytes);
            }
        }
        summary.onlineOnlyBytes = remaining;
    }
    co_return summary;
}

// Turns the summary into warnings, one for each condition that holds, so a lift without problems
// appends nothing.
QCoro::Task<void> LightroomImportRun::appendPreviewLiftEvents(PreviewLiftSummary summary)
{
    std::vector<OperationLogEvent> events;
    const auto warning = [&events](std::string reason, std::string message) {
        events.push_back({.severity = OperationLogSeverity::warning, .reasonCode = std::move(reason),
                          .message = std::move(message), .readsFileFacts = true});
    };
    if (summary.packageIssue)
        warning("preview_package_unavailable", *summary.packageIssue);
    // Downloaded previews and those still online share one reason code. After a partly successful
    // download both warnings appear, told apart by their text and counts.
    if (summary.onlineOnlyDownloaded >= 1)
        warning("preview_online_only", cloudPreviewOutcomeLine(summary.onlineOnlyDownloaded, true, false));
    if (summary.onlineOnly >= 1)
        warning("preview_online_only", cloudPreviewOutcomeLine(summary.onlineOnly, false, false));
    if (summary.readFail >= 1)
        warning("preview_read_failures",
                std::to_string(summary.readFail) + " preview" + (summary.readFail == 1 ? "" : "s")
                    + " failed to read from Previews.lrdata; those thumbnails will decode from originals instead.");
    // Each line is its own append.
    for (OperationLogEvent& event : events) {
        std::vector<OperationLogEvent> one(1, std::move(event));
        co_await append(std::move(one));
    }
}

// Catalogs the JPEG sidecars, then settles the two values closeRun depends on: m_runVerified and
// m_rolledBackTotal.
QCoro::Task<void> LightroomImportRun::sidecarPass()
{
    // Both values are set before the first suspension because the pass can return early. The run
    // then stays unverified, while closeRun still sees the rows lost in the merges.
    m_runVerified = false;
    m_rolledBackTotal = m_mergeFailedRows;
    LightroomCatalogReader* reader = m_reader.get();
    auto reading = QtConcurrent::run(&m_pool, [reader] { return reader->readJPEGSidecars(); });
    LightroomRead<std::vector<LightroomSidecarRow>> rows = co_await reading;
    if (rows.error) {
        const std::string description = rows.error->description();
        m_console("[lrImport] sidecar pass error (import already complete): " + description);
        std::vector<OperationLogEvent> events{
            errorEvent("sidecar_pass_error", "Sidecar pass failed (import already complete): " + description)};
        co_await append(std::move(events));
        co_return;
    }
    if (!coordinator())
        co_return;
    // The importer takes the coordinator by reference, which is why the null test stands directly
    // before it.
    LightroomSidecarImporter importer(*coordinator(), m_writer, m_thumbnailFileFor, m_console);
    const SidecarImportSummary summary = co_await importer.run(std::move(rows.value), m_pathIds);
    if (!coordinator())
        co_return;
    coordinator()->finishSidecarPass(summary);
    m_console("[lrImport] sidecar JPEGs: " + std::to_string(summary.catalogued) + " catalogued, "
              + std::to_string(summary.updated) + " updated, " + std::to_string(summary.alreadyCatalogued)
              + " already catalogued, " + std::to_string(summary.missingOnDisk) + " missing on disk, "
              + std::to_string(summary.keywordRowsMirrored) + " keyword rows mirrored, "
              + std::to_string(summary.thumbnailsAliased) + " thumbnails aliased");

    // A failed discovery, missing files and rolled-back rows are logged independently of each
    // other, and none of them ends the pass.
    if (summary.discoveryFailureMessage) {
        std::vector<OperationLogEvent> events{errorEvent("sidecar_discovery_failed", *summary.discoveryFailureMessage)};
        co_await append(std::move(events));
    }
    if (summary.missingOnDisk >= 1) {
        const std::string count = std::to_string(summary.missingOnDisk);
        std::vector<OperationLogEvent> events{
            {.severity = OperationLogSeverity::warning, .reasonCode = "sidecar_missing_on_disk",
             .message = count + " sidecar JPEG" + (summary.missingOnDisk == 1 ? "" : "s")
                 + " registered in the Lightroom catalog were missing on disk and were not cataloged.",
             .readsFileFacts = true}};
        co_await append(std::move(events));
    }
    if (summary.failedRows != 0) {
        std::vector<OperationLogEvent> events{errorEvent(
            "merge_chunk_rolled_back",
            catalogWriteFailureExplanation(summary.failedRows, "the RAW+JPEG sidecars from your Lightroom catalog",
                                           summary.firstFailureMessage))};
        co_await append(std::move(events));
    }
    // The appends above may have suspended, so the coordinator is tested once more. Missing
    // sidecars are noted on the receipt but are not among the conditions for a verified run below.
    if (summary.missingOnDisk >= 1 && coordinator())
        coordinator()->appendSavedReceiptExclusion(std::to_string(summary.missingOnDisk)
                                                   + " absent JPEG sidecars skipped");
    // Joins the outcome of the earlier passes with that of the sidecars. The loop below can only
    // take the result back, not restore it.
    m_runVerified = m_assignmentsVerified && summary.identitiesComplete && !summary.discoveryFailureMessage
        && summary.failedRows == 0;

    // Several paths can share one library id. The set lets each id be checked once.
    std::set<int64_t> distinct;
    for (const auto& [path, id] : m_pathIds)
        distinct.insert(id);
    const std::vector<int64_t> ids(distinct.begin(), distinct.end());
    // With 1100 ids the slices hold 512, 512 and 76. A slice that fails does not end the loop, and
    // an empty map means no call at all.
    constexpr size_t kMirrorSlice = 512;
    for (size_t start = 0; start < ids.size(); start += kMirrorSlice) {
        std::vector<int64_t> slice(ids.begin() + static_cast<std::ptrdiff_t>(start),
                                   ids.begin() + static_cast<std::ptrdiff_t>(std::min(ids.size(), start + kMirrorSlice)));
        const coreapi::LibraryAssignmentVerificationResult verified =
            co_await coreapi::verifyMirroredKeywordPairs(std::move(slice));
        m_runVerified = m_runVerified && verified.verified;
    }
    // Adds the two counts but stops at the largest value. Wrapping could bring the total to 0,
    // which closeRun would read as nothing lost.
    m_rolledBackTotal = m_mergeFailedRows > std::numeric_limits<uint64_t>::max() - summary.failedRows
        ? std::numeric_limits<uint64_t>::max()
        : m_mergeFailedRows + summary.failedRows;
}

// Finishes the log entry first and tells the coordinator afterwards, so the entry is closed even
// when the coordinator is already gone. Only the preview remarks are then absent from the summary.
QCoro::Task<void> LightroomImportRun::closeRun(bool collectsThumbnailSources)
{
    std::string summary = "Images: " + std::to_string(m_insertedImages) + " new \u00B7 " + std::to_string(m_updatedImages)
        + " updated. Videos: " + std::to_string(m_insertedVideos) + " new \u00B7 " + std::to_string(m_updatedVideos)
        + " updated.";
    if (coordinator()) {
        const PreviewLiftSummary& lift = coordinator()->previewLiftSummary();
        if (lift.lifted >= 1)
            summary += " Thumbnails taken from Lightroom\u2019s previews may show your Lightroom edits, not the "
                       "unedited originals.";
        for (const std::string& line : lift.noThumbnailLines())
            summary += " " + line;
    }
    if (m_rolledBackTotal != 0)
        summary += " " + catalogWriteFailureSummary(m_rolledBackTotal, kImportName);
    // A single rolled-back row makes the logged outcome a failure, although the other records stay
    // in the library and are still counted as succeeded.
    const bool failed = m_rolledBackTotal != 0;
    const int64_t succeeded = m_insertedImages + m_updatedImages + m_insertedVideos + m_updatedVideos;
    // Has to be asked before m_reader is reset below. Without a reader it counts as no read
    // failure.
    const bool readFailure = m_reader && m_reader->hadReadFailure();
    co_await m_recorder.finishOperationLogRun(m_runId,
                                              failed ? OperationLogOutcome::failed : OperationLogOutcome::completed,
                                              m_countedTotal, succeeded, 0, failed ? cappedCount(m_rolledBackTotal) : 0,
                                              summary);
    m_reader.reset();
    if (!coordinator())
        co_return;
    coordinator()->setRolledBackRecords(m_rolledBackTotal);
    // The receipt is verified only if all four conditions hold. With 1230 files counted and 1228
    // processed it is not, even when each write succeeded. The thumbnail sources are gathered only
    // if the request asked for them.
    coordinator()->setSavedReceipt(
        m_runVerified && m_rolledBackTotal == 0 && m_processed == m_countedTotal && !readFailure,
        collectsThumbnailSources ? std::optional(LightroomImportCoordinator::thumbnailSources(m_pathIds)) : std::nullopt);
    // Reduces the paths to their distinct folders. /a/1.jpg, /a/2.jpg and /b/3.jpg give /a and /b,
    // so each folder is handed over once.
    std::set<std::string> directories;
    for (const auto& [path, id] : m_pathIds)
        directories.insert(std::filesystem::path(path).parent_path().string());
    co_await coordinator()->finishCompletedRun(std::move(directories));
}
}  // namespace ovelmere
