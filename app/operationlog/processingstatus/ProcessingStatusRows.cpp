/*
 * Turns snapshots of job state into the row models that the row views draw, keeping nothing
 * between calls. Builders test live work first, then fall back to a last result, an idle text or
 * no row at all, depending on the kind. Progress travels as an optional fraction, with
 * estimateWhenUnknown asking for a time-estimated bar when there is none. The identity string
 * tells rows apart across rebuilds, so a builder that puts the phase in it gets a new row, with a
 * new estimate start, for each phase. Preferences and saved results in the context may be null.
 */
#include "app/operationlog/processingstatus/ProcessingStatusRows.h"

#include <algorithm>
#include <limits>

#include "app/operationlog/processingstatus/ProcessingStatusSavedResults.h"
#include "platform/prefs/Preferences.h"

namespace ovelmere {
namespace {

namespace W = ProcessingStatusWording;
using Row = ProcessingStatusRowModel;

bool startsWith(const std::string& text, const std::string& prefix)
{
    // A text shorter than the prefix simply compares unequal, and position 0 is valid even for an
    // empty text, so no length check is needed.
    return text.compare(0, prefix.size(), prefix) == 0;
}

bool endsWith(const std::string& text, const std::string& suffix)
{
    // The size test must come first: the subtraction is unsigned, so a shorter text would wrap to
    // a huge position and compare would throw.
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

W::EarlierRun earlierRun(const ProcessingRowContext& context, W::IdleStep step)
{
    // Without saved results the step gets a default EarlierRun, so idle rows can still be worded.
    return context.savedResults ? context.savedResults->earlierRun(step) : W::EarlierRun{};
}

W::IdleWaiting waiting(const ProcessingRowContext& context, W::IdleStep step)
{
    // Without preferences the waiting amount is given as 0 and idleWaiting is not called, as it
    // needs a reference to them.
    return context.preferences ? idleWaiting(step, *context.preferences, context.waitingFacts) : 0;
}

std::string plural(int64_t count, const char* singular, const char* pluralWord)
{
    // Only exactly 1 takes the singular, so a count of 0 reads "0 photos".
    return countText(count) + " " + (count == 1 ? singular : pluralWord);
}

// Compared with the start of a face summary's storeMessage in faceBuildFacts. It must match the
// stored message character for character; a reworded message is still reported as unreadable, but
// no longer as the index part.
const std::string kFaceIndexUnreadable =
    "Ovelmere could not read the face recognition index, so no faces were embedded. This is not the same as the index "
    "being up to date — the app does not know which faces are indexed. It will try again the next time the index "
    "builds.";
const std::string kFaceRecordsUnreadable =
    "Ovelmere could not read the face records in its catalog, so no faces were embedded. This is not the same as the "
    "index being up to date — the app does not know which faces still need indexing. It will try again the next time "
    "the index builds.";
// Matched against the end of storeMessage, because a count or other varying text can stand before
// it. The leading space is part of the match.
const std::string kRecordsLeftOut =
    " could not be read from the catalog and were not embedded, so the face recognition index may still be incomplete.";

}  // namespace

std::optional<double> clampedFraction(int64_t done, int64_t total)
{
    // An unknown or zero total gives no fraction, which also avoids a division by zero. Rows that
    // set estimateWhenUnknown then show the estimated bar instead.
    if (total < 1)
        return std::nullopt;
    // Done can overshoot a total that is still being counted: 3 of 4 gives 0.75, while 5 of 4 is
    // held at 1.0.
    return std::clamp(double(done) / double(total), 0.0, 1.0);
}

std::vector<Row> scanEverythingRows(const WholeMachineState& m, bool materializationLive)
{
    // The identity stays "scan" through every phase while title and detail change, so this counts
    // as one continuing row, and the function returns exactly one row whatever the phase.
    Row row{.identity = "scan", .title = "Scan Everything"};
    switch (m.phase) {
    case WholeMachinePhase::idle:
        row.detail = "Not running.";
        break;
    case WholeMachinePhase::loading:
        row.detail = "Finding connected drives.";
        row.estimateWhenUnknown = true;
        break;
    case WholeMachinePhase::choosing:
        // Looking for catalogs is work with no known total, so it gets an estimated bar. Waiting
        // for the user's choice gets no bar, since nothing is progressing.
        if (m.isFindingLibraries) {
            row.title = "Looking for catalogs";
            row.detail = "Ovelmere is looking for Lightroom catalogs and Apple Photos libraries on the drives you chose. "
                         "The Scan Everything window lists what it finds.";
            row.estimateWhenUnknown = true;
        } else {
            row.detail = "Waiting for you to choose drives and catalogs.";
        }
        break;
    case WholeMachinePhase::granting:
        row.title = "Drive access";
        row.detail = doneOfTotalText(m.progressCompleted, m.progressTotal);
        row.fraction = m.progressFraction();
        break;
    case WholeMachinePhase::discovering:
        row.title = "Scanning photos and videos";
        row.detail = m.discoveryProgressText
                   + "\nThe counts are for the drive being scanned now. The bar is partly an estimate.";
        row.fraction = m.discoveryProgressFraction;
        break;
    case WholeMachinePhase::done:
        row.title = "Scan results ready for review";
        // The headline comes first, the partial-scan line only when it applies, and the reminder
        // about the catalog ends the text in both cases.
        row.detail = m.discoveryHeadline + (m.discoveryIsPartial ? "\nThe scan did not cover everything." : "")
                   + "\nNothing has been added to the catalog yet.";
        break;
    case WholeMachinePhase::importingLibraries:
        row.title = "Selected libraries";
        row.detail = m.orchestratorProgressText;
        row.fraction = m.orchestratorProgressFraction;
        break;
    // The braces give the constants below their own scope; without them the later case labels
    // would jump past their initialisation, which C++ rejects.
    case WholeMachinePhase::ingesting: {
        const bool waitingForWriter = m.ingestIsWaitingForWriter;
        const std::string waitLine = waitingForWriter ? "Waiting for another job to finish saving.\n" : "";
        const bool streaming = m.isStreamingDiscovery;
        // While drive lines are shown during streaming, the row follows discovery alone: its text
        // and its fraction, with the bar above the detail. The break leaves the switch, so the
        // ingest text and the problem count below are not added.
        if (streaming && m.isShowingDriveLines) {
            row.title = "Scanning for photos and videos";
            row.detail = waitLine + m.discoveryProgressText;
            row.fraction = m.discoveryProgressFraction;
            row.progressBeforeDetail = true;
            break;
        }
        row.title = streaming ? "Scanning and adding photos and videos" : "Adding photos and videos";
        // Parts are joined in a fixed order: discovery text when streaming, the wait line when
        // blocked, then the ingest text. The first two bring their own line break, so an absent
        // part leaves no blank line.
        row.detail = (streaming ? m.discoveryProgressText + "\n" : std::string()) + waitLine + m.ingestProgressText;
        if (m.ingestProblemCount >= 1)
            row.detail += "\n" + plural(m.ingestProblemCount, "file has", "files have") + " had problems so far.";
        // The ingest fraction is used only when the files are no longer being discovered and the
        // writer is free. Streaming falls back to an estimated bar; waiting for the writer without
        // streaming shows no bar at all.
        if (!streaming && !waitingForWriter)
            row.fraction = m.ingestProgressFraction;
        row.estimateWhenUnknown = streaming;
        break;
    }
    case WholeMachinePhase::finished:
        // Follow-up work is tested before success, so a run that completed successfully still
        // reads as unfinished while thumbnails or analysis go on. Live materialization only picks
        // the more specific of the two follow-up texts.
        if (m.isProcessingFollowUp && materializationLive) {
            row.title = "Preparing missing thumbnails";
            row.detail = "Checking which previews are available, and downloading files where that is needed.";
            row.estimateWhenUnknown = true;
        } else if (m.isProcessingFollowUp) {
            row.title = "Finishing the scan";
            row.detail = "The jobs still running are listed above. The report appears when thumbnails and analysis are "
                         "finished.";
        } else if (m.runCompletedSuccessfully) {
            row.title = "Scan Everything complete";
            row.detail = "The Scan Everything report is ready.";
            row.detailLineLimit = 8;
        } else {
            row.title = "Scan Everything finished with problems";
            row.detail = "Some parts did not finish. The Scan Everything report says which.";
            row.detailLineLimit = 8;
        }
        break;
    case WholeMachinePhase::failed:
        // The match is on the whole message, in a long and a short form. If either wording changes
        // where it is produced, the row falls through to the general "stopped" text.
        if (m.failureMessage == "No mounted volumes were found. Ovelmere scans what is mounted."
            || m.failureMessage == "No mounted volumes were found.") {
            row.title = "Scan Everything did not start";
            row.detail = "No connected drives were found, so nothing was scanned.";
        } else {
            row.title = "Scan Everything stopped";
            row.detail = "It stopped on a problem. What was finished is kept. The Scan Everything window shows the reason.";
        }
        break;
    }
    return {row};
}

std::vector<Row> lightroomRows(const LightroomImportState& l)
{
    // Work after the import takes precedence over the phase, which may already be final by then.
    // The range test further down would otherwise return no row.
    if (l.isPreparingPostImport) {
        const bool working = l.isPerformingPostImportWork;
        std::vector<Row> rows{{.identity = "lightroom-after", .title = "After the Lightroom import",
                               .detail = working ? "Getting thumbnails ready for the imported photos. Progress is shown "
                                                   "below."
                                                 : "Waiting for its turn, or for your answer about folder access.",
                               .estimateWhenUnknown = working}};
        // A failed import still goes through this preparation, so the failure gets a second row
        // with its own identity beside the first.
        if (l.phase == LightroomPhase::failed)
            rows.push_back({.identity = "lightroom-result", .title = "Lightroom import result",
                            .detail = "The import stopped on a problem. The details are in View > Logging."});
        return rows;
    }
    // Live phases are picked by their numeric range, so this depends on the order of the enum: a
    // new live phase has to be declared between preparing and cataloguingSidecars to be shown.
    const int phase = static_cast<int>(l.phase);
    if (phase < static_cast<int>(LightroomPhase::preparing) || phase > static_cast<int>(LightroomPhase::cataloguingSidecars))
        return {};
    const std::string phaseTitle = W::lightroomPhaseTitle(l.phase);
    // The phase title is part of the identity, so moving to the next phase makes a different row
    // and an estimated bar starts afresh. The counts for photos, videos and JPEG partners are
    // separate totals and do not add up to the processed figure by construction.
    return {{.identity = "lightroom:" + phaseTitle, .title = "Lightroom: " + l.catalogName,
             .detail = phaseTitle + ": " + doneOfTotalText(l.processed, l.total) + ".\nPhotos: "
                     + countText(l.insertedImages) + " added, " + countText(l.updatedImages) + " updated. Videos: "
                     + countText(l.insertedVideos) + " added, " + countText(l.updatedVideos)
                     + " updated.\nJPEG partners of RAW files: " + countText(l.sidecarsCatalogued) + " added, "
                     + countText(l.sidecarsUpdated) + " updated.",
             .fraction = clampedFraction(l.processed, l.total), .estimateWhenUnknown = true}};
}

std::vector<Row> applePhotosRows(const ApplePhotosImportState& a)
{
    // Same rule as for Lightroom: the enum order decides what is live, here from preparing to
    // importingAlbums. Anything outside that range gives no row.
    const int phase = static_cast<int>(a.phase);
    if (phase < static_cast<int>(ApplePhotosPhase::preparing) || phase > static_cast<int>(ApplePhotosPhase::importingAlbums))
        return {};
    const std::string phaseTitle = W::applePhotosPhaseTitle(a.phase);
    return {{.identity = "apple:" + phaseTitle, .title = "Apple Photos: " + a.libraryName,
             .detail = phaseTitle + ": " + doneOfTotalText(a.processed, a.total) + ".\n" + countText(a.insertedAssets)
                     + " added, " + countText(a.updatedAssets) + " updated.",
             .fraction = clampedFraction(a.processed, a.total), .estimateWhenUnknown = true}};
}

std::vector<Row> preparationRows(const WholeMachineState& m)
{
    if (m.deferredPostImportPreparations < 1)
        return {};
    // Preparations can be queued without any of them reading yet. With 2 deferred and 0 reads the
    // row says "Waiting to start." and has no bar; the first read switches on the text and the
    // estimated bar.
    const bool reading = m.deferredPostImportReads >= 1;
    return {{.identity = "preparation", .title = "Preparing imported photos",
             .detail = reading ? "Reading the list of imported photos, so their thumbnails can be made."
                               : "Waiting to start.",
             .estimateWhenUnknown = reading}};
}

std::vector<Row> folderImportRows(const FolderScanState& scan)
{
    if (!scan.isScanning)
        return {};
    // A requested pause only adds a prefix. The count and the bar stay, because the scan is still
    // running until isScanning turns false.
    return {{.identity = "folder", .title = "Folder import",
             .detail = (scan.isPauseRequested ? "Pausing. " : "") + doneOfTotalText(scan.processedFiles, scan.totalFiles),
             .fraction = clampedFraction(scan.processedFiles, scan.totalFiles), .estimateWhenUnknown = true}};
}

std::vector<Row> thumbnailRows(const ThumbnailBuilderState& b, bool progressBeforeDetail,
                               const ProcessingRowContext& context)
{
    // Preparing is tested before building, so if both flags are set the preparation row is the one
    // shown. Each stage has its own identity.
    if (b.isPreparingRecords || b.isResolvingRecords) {
        const bool waitingForWriter = b.preparationWaitingForWriter;
        // While another job holds the writer, both the fraction and the estimate are switched off,
        // so the row has text only and no bar that appears to move.
        return {{.identity = "thumbnails-preparing", .title = "Thumbnails",
                 .detail = waitingForWriter ? "Waiting for another job to finish saving."
                                            : "Getting the list of photos ready: "
                                                  + doneOfTotalText(b.preparationCompleted, b.preparationTotal),
                 .fraction = waitingForWriter ? std::nullopt : clampedFraction(b.preparationCompleted, b.preparationTotal),
                 .estimateWhenUnknown = !waitingForWriter, .progressBeforeDetail = progressBeforeDetail}};
    }
    if (b.isBuilding) {
        // The bar and the first argument measure records gone through, completed of recordsTotal.
        // Built and total are passed on separately for the wording and do not affect the bar.
        const W::Titled text =
            W::thumbnailActivity(doneOfTotalText(b.completed, b.recordsTotal), b.built, b.total, b.writeFailures);
        return {{.identity = "thumbnails-building", .title = text.title, .detail = text.detail,
                 .fraction = clampedFraction(b.completed, b.recordsTotal), .estimateWhenUnknown = true,
                 .progressBeforeDetail = progressBeforeDetail}};
    }
    // Thumbnails always have a row: when nothing runs, the last failure, the waiting amount and
    // the earlier run decide its text.
    const W::Titled text = W::thumbnailIdle(b.lastFailureMessage, waiting(context, W::IdleStep::thumbnails),
                                            earlierRun(context, W::IdleStep::thumbnails));
    return {{.identity = "thumbnails-idle", .title = text.title, .detail = text.detail}};
}

std::vector<Row> thumbnailCacheRows(const ThumbnailCacheBuilderState& cache)
{
    // Unlike thumbnails, the cache has no idle row, so it disappears as soon as building ends.
    if (!cache.isBuilding)
        return {};
    const W::Titled text = W::thumbnailCacheActivity(doneOfTotalText(cache.completedFiles, cache.totalFiles), cache.builtCount);
    return {{.identity = "cache", .title = text.title, .detail = text.detail,
             .fraction = clampedFraction(cache.completedFiles, cache.totalFiles), .estimateWhenUnknown = true}};
}

std::vector<Row> cullingRows(const CullingState& c, const ProcessingRowContext& context)
{
    // Grouping is a phase of the analysis, so it has to be tested before the general isAnalyzing
    // row, which would otherwise hide it.
    if (c.isAnalyzing && c.phase == CullingPhase::groupingSimilarPhotos) {
        // The starting text covers a stage value that matches no case, so the pointer is valid
        // when the identity and detail are built from it.
        const char* stage = "Getting ready";
        switch (c.similarGroupingStage) {
        case SimilarGroupingStage::idle: stage = "Getting ready"; break;
        case SimilarGroupingStage::loadingCandidates: stage = "Reading the list of photos"; break;
        case SimilarGroupingStage::buildingFeatureprints: stage = "Preparing photos for comparison"; break;
        case SimilarGroupingStage::comparing: stage = "Comparing photos"; break;
        case SimilarGroupingStage::writing: stage = "Saving groups"; break;
        case SimilarGroupingStage::complete: stage = "Finishing"; break;
        }
        // The stage text is part of the identity, so going from "Comparing photos" to "Saving
        // groups" counts as a new row and restarts an estimated bar.
        return {{.identity = std::string("grouping:") + stage, .title = "Grouping similar photos",
                 .detail = std::string(stage) + ". " + plural(c.similarFeaturePrintCount, "photo", "photos")
                         + " checked; " + countText(c.similarComparisonCount) + " of " + countText(c.similarComparisonTotal)
                         + " comparisons done; " + plural(c.similarGroupMemberCount, "photo", "photos")
                         + " placed in groups.",
                 .fraction = c.progressFraction(), .estimateWhenUnknown = true}};
    }
    if (c.isAnalyzing)
        return {{.identity = "culling-analyzing", .title = "Intelligent Culling",
                 .detail = (c.isCancelling ? "Stopping. " : "") + doneOfTotalText(c.processedCount(), c.totalCandidateCount)
                         + ". " + countText(c.analyzedCount) + " analyzed, " + countText(c.skippedCount) + " skipped, "
                         + countText(c.failedCount) + " failed.",
                 .fraction = clampedFraction(c.processedCount(), c.totalCandidateCount), .estimateWhenUnknown = true}};
    // A summary held in the state wins over the earlier run from the saved results, which is
    // consulted only when there is no summary.
    if (!c.lastSummary)
        return {{.identity = "culling-idle", .title = "Intelligent Culling",
                 .detail = W::idleDetail(W::IdleStep::culling, waiting(context, W::IdleStep::culling),
                                         earlierRun(context, W::IdleStep::culling))}};
    const W::Titled text = W::cullingLastResult(*c.lastSummary);
    return {{.identity = "culling-last", .title = text.title, .detail = text.detail}};
}

W::FaceBuildFacts faceBuildFacts(const FaceIndexSummary& s)
{
    W::FaceBuildFacts facts;
    facts.wasCancelled = s.wasCancelled;
    facts.workSetUnreadable = s.storeStatus == "work_set_unreadable";
    // The value 2 means that neither known text was recognised; 0 stands for the index and 1 for
    // the face records. It is refined only when the work set was unreadable.
    facts.unreadablePart = 2;
    if (facts.workSetUnreadable) {
        if (startsWith(s.storeMessage, kFaceIndexUnreadable))
            facts.unreadablePart = 0;
        else if (startsWith(s.storeMessage, kFaceRecordsUnreadable))
            facts.unreadablePart = 1;
    }
    // Failure is found by elimination: any status outside these five counts as a failed save. A
    // new harmless status must therefore be added here, or its runs will be reported as failures.
    facts.saveFailed = s.storeStatus != "stored" && s.storeStatus != "empty" && s.storeStatus != "up_to_date"
                    && s.storeStatus != "work_set_incomplete" && s.storeStatus != "work_set_unreadable";
    facts.workSetIncomplete = s.storeStatus == "work_set_incomplete";
    facts.upToDate = s.storeStatus == "up_to_date";
    facts.recordsLeftOut = endsWith(s.storeMessage, kRecordsLeftOut);
    facts.embeddedCount = s.embeddedCount;
    // Five separate causes are summed into one figure. Faces skipped because the model was
    // unavailable are kept out of it and passed on in their own field.
    facts.failedCount = s.missingThumbnailCount + s.missingSourceCount + s.decodeFailedCount + s.cropFailedCount
                      + s.embeddingFailedCount;
    constexpr auto largest = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    // The unsigned total is capped before the cast, since a larger value would not fit the signed
    // type. A total of 2^63 becomes 2^63 - 1 instead of turning negative.
    facts.readyCount = static_cast<int64_t>(std::min(s.totalStoredCount, largest));
    facts.modelUnavailableCount = s.modelUnavailableFaceCount;
    return facts;
}

std::vector<Row> faceRows(const FaceIndexState& f, const ProcessingRowContext& context)
{
    // The order is running, then last summary, then idle, so a new build hides the previous result
    // until it ends.
    if (f.isBuilding)
        return {{.identity = "faces-building", .title = "Face recognition index",
                 .detail = doneOfTotalText(f.processedFaces, f.totalFaces) + " faces checked.",
                 .fraction = clampedFraction(f.processedFaces, f.totalFaces), .estimateWhenUnknown = true}};
    if (!f.lastSummary)
        return {{.identity = "faces-idle", .title = "Face recognition index",
                 .detail = W::idleDetail(W::IdleStep::faces, waiting(context, W::IdleStep::faces),
                                         earlierRun(context, W::IdleStep::faces))}};
    const W::Titled text = W::faceLastResult(faceBuildFacts(*f.lastSummary));
    return {{.identity = "faces-last", .title = text.title, .detail = text.detail}};
}

bool isDescriptionSearchUnavailable(const SearchIndexState& search, const platform::Preferences& preferences)
{
    if (search.modelUnavailableNote)
        return true;
    // The stored stamp counts only while it equals the current model's stamp, so a mark left for
    // one model does not disable description search after the model changes. A missing stamp means
    // available.
    const auto stamp = preferences.stringValue("searchIndexModelUnavailableStamp");
    return stamp && *stamp == search.currentModelStamp;
}

std::vector<Row> searchRows(const SearchIndexState& s, const ProcessingRowContext& context)
{
    // A rebuild is tested before an ordinary build. Until the user has answered,
    // isPerformingRebuildWork is false and the row shows no bar.
    if (s.isRebuilding)
        return {{.identity = "search-rebuild", .title = "Rebuilding the search index",
                 .detail = s.isPerformingRebuildWork ? "Getting ready to rebuild the search index."
                                                     : "Waiting for your answer about rebuilding the search index.",
                 .estimateWhenUnknown = s.isPerformingRebuildWork}};
    if (s.isBuilding) {
        const bool finding = s.phase == SearchIndexPhase::finding;
        const bool loading = s.phase == SearchIndexPhase::loadingModel;
        // Only unpaused indexing has a meaningful count. Finding, loading and paused builds get
        // neither a fraction nor an estimate on the main row.
        const bool counting = s.phase == SearchIndexPhase::indexing && !s.pausedFor;
        const W::Titled text = W::searchActivity({.isCancelling = s.isCancelling, .pausedFor = s.pausedFor,
                                                  .finding = finding, .loadingModel = loading,
                                                  .progress = doneOfTotalText(s.processedCount, s.totalCount)});
        std::vector<Row> rows{{.identity = "search-building", .title = text.title, .detail = text.detail,
                               .fraction = counting ? clampedFraction(s.processedCount, s.totalCount) : std::nullopt,
                               .estimateWhenUnknown = counting}};
        // Finding and loading get a second row holding only estimateSeconds, which the row view
        // draws as a bare estimated bar. Their identities differ, so the 10-second bar for finding
        // is not carried over into the 6-second one for loading.
        if (!s.pausedFor && (finding || loading))
            rows.push_back({.identity = finding ? "search-finding" : "search-loading",
                            .estimateSeconds = finding ? 10.0 : 6.0});
        return rows;
    }
    W::SearchIdleFacts facts;
    facts.hasProblem = s.lastFailureNotice.has_value();
    // The null test short-circuits before the dereference, so without preferences the search
    // counts as available.
    facts.descriptionSearchUnavailable =
        context.preferences && isDescriptionSearchUnavailable(s, *context.preferences);
    if (s.lastSummary) {
        // The outcome is passed as its number, so the enum values and the wording in searchIdle
        // must stay in step. Without a summary the facts keep their defaults.
        facts.outcome = static_cast<int>(s.lastSummary->outcome);
        facts.added = s.lastSummary->storedCount;
        // Missing and unreadable thumbnails are reported together as left out, apart from
        // embedding failures: 3 missing, 2 unreadable and 1 failed give leftOut 5 and failed 1.
        facts.leftOut = s.lastSummary->missingThumbnailCount + s.lastSummary->unreadableThumbnailCount;
        facts.failed = s.lastSummary->embeddingFailedCount;
    }
    facts.waitingForOtherJobs = s.isWaitingForChain;
    facts.stillHasWork = context.preferences && context.preferences->boolValue("searchIndexPassPending");
    const W::Titled text = W::searchIdle(facts, earlierRun(context, W::IdleStep::search));
    return {{.identity = "search-idle", .title = text.title, .detail = text.detail}};
}

std::vector<Row> negativeRows(const NegativeDetectionState& n, const ProcessingRowContext& context)
{
    if (n.isRunning) {
        std::string wait;
        // One pause reason is matched word for word because it would not fit the sentence "Waiting
        // for ... to finish". Any other reason is inserted into that sentence as it stands, so it
        // has to read as a noun phrase.
        if (n.pausedFor)
            wait = *n.pausedFor == "an owed search index build" ? "Waiting: the search index still has to be built. "
                                                                : "Waiting for " + *n.pausedFor + " to finish. ";
        // A paused run keeps its counts in the detail but drops both kinds of bar. Once the pause
        // ends, the fraction returns, or the estimate if the total is still below 1.
        return {{.identity = "negatives-running", .title = "Film-negative detection",
                 .detail = (n.isCancelling ? "Stopping. " : "") + wait
                         + doneOfTotalText(n.checkedCount(), n.totalCandidateCount) + ". " + countText(n.detectedCount)
                         + " found, " + countText(n.unreadableCount) + " with no usable thumbnail, "
                         + countText(n.failedCount) + " failed.",
                 .fraction = n.pausedFor ? std::nullopt : clampedFraction(n.checkedCount(), n.totalCandidateCount),
                 .estimateWhenUnknown = !n.pausedFor}};
    }
    if (!n.lastSummary)
        return {{.identity = "negatives-idle", .title = "Film-negative detection",
                 .detail = W::idleDetail(W::IdleStep::negatives, waiting(context, W::IdleStep::negatives),
                                         earlierRun(context, W::IdleStep::negatives))}};
    // The summary's own message is shown unchanged, so its wording is decided where the summary is
    // made.
    return {{.identity = "negatives-last", .title = "Film-negative detection: last result",
             .detail = n.lastSummary->message}};
}

}  // namespace ovelmere
