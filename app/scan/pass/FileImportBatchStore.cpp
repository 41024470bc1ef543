/*
 * Sends a batch of read photo records to the catalogue and turns the answer into an outcome for
 * each path. The answer is first boiled down to a Verdict, by judgeJobAnswer or judgePlainAnswer,
 * and the shared tail of storeImportBatch works from that alone. When the verdict leaves doubt,
 * uncataloguedPaths asks the catalogue which paths it lacks. The pass is the shared state: it
 * collects tallies, warnings and issues, and its closed reader gate and lostConnection flag mark
 * an answer that cannot be relied on. Since every co_await lets the pass change, connection and
 * attempt are checked anew after suspensions.
 */
#include "app/scan/pass/FileImportBatchStore.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "app/scan/pass/ReadinessProbe.h"
#include "platform/log/Logger.h"

namespace ovelmere {
namespace {

constexpr char kConfirmingSourceStep[] = "Confirming the selected source before storing the photo";

// How far the catalogue's answer can be relied on.
struct Verdict {
    uint32_t insertedCount = 0;
    std::set<std::string> insertedSet{};
    std::vector<int64_t> ids{};
    // False makes storeImportBatch close the reader gate and treat each path not named as inserted
    // as unstored.
    bool trusted = false;
    bool awaiting = false;  // the outcome of the paths not named as inserted waits for a receipt
    bool exact = false;
    bool idsClean = false;  // distinct ids and counts that add up: no catalogue query needed
    uint32_t alreadyPresent = 0;
};

// Compared with the list's size to reveal repeated ids: {7, 7, 8} gives 2 against 3.
size_t distinctCount(const std::vector<int64_t>& ids)
{
    return std::set<int64_t>(ids.begin(), ids.end()).size();
}

Verdict judgeJobAnswer(const coreapi::FileImportBatchResult& answer, const std::set<std::string>& batchSet, size_t sent,
                       PathImportPass& pass)
{
    // A known outcome with no saved count and no insertions leaves the pass's earlier count
    // standing; any other answer overwrites it, even with an empty value.
    if (!(answer.outcomeKnown && !answer.savedAddedCount && answer.insertedCount == 0))
        pass.savedAddedCount = answer.savedAddedCount;
    Verdict verdict{.insertedCount = answer.insertedCount,
                    .insertedSet = {answer.insertedPaths.begin(), answer.insertedPaths.end()},
                    .ids = answer.imageIds};
    verdict.exact = answer.ok && answer.outcomeKnown && answer.insertedCount == sent &&
                    verdict.insertedSet == batchSet && answer.imageIds.size() == sent;
    // The named paths must match the count and all belong to the batch: a count of 3 with two
    // distinct names fails, as does a path that was not sent. std::includes needs both ranges
    // sorted, which std::set provides.
    const bool consistent = verdict.insertedSet.size() == answer.insertedCount &&
                            std::includes(batchSet.begin(), batchSet.end(), verdict.insertedSet.begin(),
                                          verdict.insertedSet.end());
    if (!consistent) {
        pass.savedAddedCount.reset();
        // With no names left, the whole batch later counts as not inserted.
        verdict.insertedSet.clear();
        verdict.awaiting = !answer.outcomeKnown;
    } else if (!answer.outcomeKnown) {
        verdict.awaiting = true;
    } else if (answer.ok) {
        verdict.trusted = true;
        // Three sent, two named as inserted with ids 7 and 8: no query is needed, and the third
        // path is taken as already present.
        verdict.idsClean = distinctCount(answer.imageIds) == answer.imageIds.size();
    } else if (answer.savedAddedCount) {
        verdict.trusted = true;  // a reported failure whose count the catalogue still kept
    } else {
        // A known failure without a saved count is relied on only if something was inserted.
        // idsClean stays false, so the catalogue is then asked about the paths; with nothing
        // inserted they wait for a receipt.
        verdict.trusted = answer.insertedCount != 0;
        verdict.awaiting = answer.insertedCount == 0;
    }
    return verdict;
}

// This answer names no paths, so insertedSet stays empty and only the counts and ids can vouch for
// the batch.
Verdict judgePlainAnswer(const coreapi::IngestBulkResult& answer, const std::set<std::string>& batchSet, size_t sent)
{
    Verdict verdict{.insertedCount = answer.insertedCount, .ids = answer.imageIds,
                    .alreadyPresent = answer.alreadyPresentCount};
    verdict.exact = answer.ok && answer.insertedCount == sent && answer.imageIds.size() == sent;
    verdict.trusted = answer.ok;
    // With 50 distinct paths, 30 inserted and 20 already present add up. The sum is widened to 64
    // bits so that it cannot wrap.
    verdict.idsClean = answer.ok && answer.notInsertedCount == 0 &&
                       uint64_t(answer.insertedCount) + answer.alreadyPresentCount == batchSet.size() &&
                       distinctCount(answer.imageIds) == answer.imageIds.size();
    return verdict;
}

std::vector<VideoWarningEntry> entriesWhere(const std::vector<VideoWarningEntry>& videos,
                                            const std::set<std::string>& paths, bool inside)
{
    std::vector<VideoWarningEntry> kept;
    for (const VideoWarningEntry& video : videos)
        if (paths.contains(video.path) == inside)
            kept.push_back(video);
    return kept;
}

void recordPlainVideoWarnings(const std::vector<VideoWarningEntry>& videos, const std::set<std::string>& unstored,
                              const Verdict& verdict, PathImportPass& pass)
{
    std::vector<VideoWarningEntry> fresh = entriesWhere(videos, unstored, false);
    // All the videos are used here, not the fresh ones: after an untrusted plain answer the whole
    // batch is unstored, so fresh would be empty.
    if (!verdict.trusted || pass.checkCatalogueConnection()) {
        pass.warnings.append(prefixedVideoWarningEvents(videos));
    } else if (verdict.alreadyPresent != 0) {
        // The catalogue did not say which rows are new: the pass looks the ids up later.
        if (verdict.insertedCount == 0 || fresh.empty())
            return;
        // Only one id per inserted row lets the later lookup tell the new rows; otherwise the
        // warnings are issued now.
        if (verdict.insertedCount == verdict.ids.size())
            pass.pendingVideoWarnings.push_back({.ids = verdict.ids, .videos = std::move(fresh)});
        else
            pass.warnings.append(videoSubstitutionWarnings(fresh, std::nullopt));
    } else {
        pass.warnings.append(videoSubstitutionWarnings(fresh, std::nullopt));
    }
}

}  // namespace

QCoro::Task<std::map<std::string, PathImportPathOutcome>> storeImportBatch(std::vector<coreapi::ImageMetadata> metadata,
                                                                          std::map<std::string, PathImportInput> inputs,
                                                                          std::vector<VideoWarningEntry> videos,
                                                                          PathImportPass& pass)
{
    std::map<std::string, PathImportPathOutcome> outcomes;
    // Reads metadata, so it must run before the records are moved into the ingest call.
    auto sendNothing = [&] {
        for (const coreapi::ImageMetadata& record : metadata)
            pass.storageIssues.unsent.push_back(record.filePath);
    };
    if (pass.checkCatalogueConnection()) {
        sendNothing();
        co_return outcomes;
    }

    if (pass.job) {
        std::vector<PathImportInput> collected;
        for (const coreapi::ImageMetadata& record : metadata)
            if (const auto found = inputs.find(record.filePath); found != inputs.end())
                collected.push_back(found->second);
        auto confirming = confirmedRoots(collected, pass);
        const std::set<int64_t> confirmed = co_await std::move(confirming);
        // Dropped records are not sent and get no entry in the returned map: if 2 of 5 belong to
        // an unconfirmed item, the map covers at most 3 paths.
        std::erase_if(metadata, [&](const coreapi::ImageMetadata& record) {
            const auto found = inputs.find(record.filePath);
            return found == inputs.end() || !confirmed.contains(found->second.root);
        });
        for (const PathImportInput& input : collected)
            if (!confirmed.contains(input.root))
                pass.issues->record(pass.rootPathText(input.root), kConfirmingSourceStep, 0, std::nullopt,
                                    ImportLookupIssueCollector::Kind::chosenItem);
    }

    if (metadata.empty())
        co_return outcomes;
    // Asked again because confirming the items may have suspended; only the records still left are
    // listed as unsent.
    if (pass.checkCatalogueConnection()) {
        sendNothing();
        co_return outcomes;
    }
    // Nothing suspends between this check and the ingest call, so the attempt is still current
    // when the records leave.
    if (!pass.attemptIsCurrent() || pass.checkCatalogueConnection())
        co_return outcomes;

    // The paths and the count must be taken before metadata is moved. The list keeps batch order
    // and repeats, while batchSet holds each path once.
    std::vector<std::string> paths;
    paths.reserve(metadata.size());
    for (const coreapi::ImageMetadata& record : metadata)
        paths.push_back(record.filePath);
    const std::set<std::string> batchSet(paths.begin(), paths.end());
    const size_t sent = metadata.size();

    Verdict verdict;
    if (pass.job) {
        auto storing = pass.services().catalogue.ingestFileImportBatch(pass.job->binding.key(), pass.job->runId,
                                                                       pass.job->attemptText(), std::move(metadata));
        const coreapi::FileImportBatchResult answer = co_await std::move(storing);
        verdict = judgeJobAnswer(answer, batchSet, sent, pass);
    } else {
        auto storing = pass.services().catalogue.ingestMetadataBulk(std::move(metadata));
        const coreapi::IngestBulkResult answer = co_await std::move(storing);
        verdict = judgePlainAnswer(answer, batchSet, sent);
    }
    platform::Logger(std::string(platform::kAppLogSubsystem), "Scan")
        .debug("Ingested batch: " + std::to_string(verdict.insertedCount) + "/" + std::to_string(sent)
               + " records inserted");

    pass.inserted += verdict.insertedCount;
    pass.ids.insert(pass.ids.end(), verdict.ids.begin(), verdict.ids.end());

    std::set<std::string> unstored;
    const size_t distinct = distinctCount(verdict.ids);
    // The fallback when the catalogue cannot be asked. For a plain run it is the entire batch, as
    // insertedSet is empty.
    std::set<std::string> notInserted;
    std::set_difference(batchSet.begin(), batchSet.end(), verdict.insertedSet.begin(), verdict.insertedSet.end(),
                        std::inserter(notInserted, notInserted.end()));
    if (verdict.trusted) {
        // Three insertions with ids 7, 7 and 8 have the right length but only two distinct ids, so
        // the flag is set.
        if (verdict.ids.size() != verdict.insertedCount || distinct != verdict.insertedCount)
            pass.needsThumbnailCheck = true;
        if (!((verdict.exact && distinct == verdict.ids.size()) || verdict.idsClean)) {
            auto asking = uncataloguedPaths(paths, pass);
            const std::optional<std::set<std::string>> answer = co_await std::move(asking);
            // Without an answer, uncataloguedPaths has already closed the gate and marked the
            // connection lost.
            unstored = answer ? *answer : notInserted;
        }
    } else {
        pass.needsThumbnailCheck = true;
        pass.lostConnection = true;
        // Reads that have not yet opened their file then answer notOpened.
        pass.readerGate->close();
        unstored = notInserted;
    }

    if (!pass.job) {
        recordPlainVideoWarnings(videos, unstored, verdict, pass);
    } else {
        // The attempt may have been lost during the awaits above. The inserted tally and ids are
        // already updated, but no path gets an outcome; those not named as inserted are listed as
        // unconfirmed.
        if (!pass.attemptIsCurrent()) {
            pass.attemptLost = true;
            pass.warnings.append(prefixedVideoWarningEvents(videos));
            for (const std::string& path : paths)
                if (!verdict.insertedSet.contains(path))
                    pass.storageIssues.unconfirmed.push_back(path);
            co_return std::map<std::string, PathImportPathOutcome>{};
        }
        // Rows that were already in the catalogue get no warning.
        pass.warnings.append(videoSubstitutionWarnings(entriesWhere(videos, verdict.insertedSet, true), std::nullopt));
        // An awaiting verdict is never trusted, so unstored is exactly the batch without the paths
        // named as inserted.
        if (verdict.awaiting)
            pass.pendingReceiptWarnings = entriesWhere(videos, unstored, true);
    }

    for (const std::string& path : paths) {
        if (unstored.contains(path)) {
            if (pass.job && verdict.awaiting) {
                outcomes[path] = PathImportPathOutcome::awaitingReceipt;
            } else {
                outcomes[path] = PathImportPathOutcome::unfinished;
                pass.storageIssues.unconfirmed.push_back(path);
            }
        } else if (!pass.job) {
            // A plain answer does not tell new rows from old ones by path, so both count as stored
            // and the processed and present tallies stay untouched.
            outcomes[path] = PathImportPathOutcome::stored;
        } else if (verdict.exact || !verdict.trusted || verdict.insertedSet.contains(path)) {
            // An untrusted verdict gets here only with paths named as inserted, because unstored
            // holds all the others.
            outcomes[path] = PathImportPathOutcome::stored;
            ++pass.processed;
        } else {
            outcomes[path] = PathImportPathOutcome::alreadyPresent;
            ++pass.processed;
            ++pass.present;
        }
    }
    co_return outcomes;
}

QCoro::Task<std::optional<std::set<std::string>>> uncataloguedPaths(std::vector<std::string> paths, PathImportPass& pass)
{
    auto refuse = [&pass] {
        pass.lostConnection = true;
        pass.readerGate->close();
    };
    if (pass.checkCatalogueConnection() || !pass.attemptIsCurrent() || !pass.bindingStillMatches()) {
        refuse();
        co_return std::nullopt;
    }
    // Copied before the paths are moved away, to check the answer against.
    const std::set<std::string> asked(paths.begin(), paths.end());
    auto asking = pass.services().catalogue.filterUncataloguedPaths(std::move(paths));
    const coreapi::FilePathsResult answer = co_await std::move(asking);
    // An empty answer passes and means that every asked path is catalogued. Asked for a and b, an
    // answer of b is accepted, but one containing c is refused.
    const bool onlyAsked = std::all_of(answer.paths.begin(), answer.paths.end(),
                                       [&](const std::string& path) { return asked.contains(path); });
    if (answer.ok && pass.attemptIsCurrent() && pass.bindingStillMatches() && onlyAsked)
        co_return std::set<std::string>(answer.paths.begin(), answer.paths.end());
    refuse();
    co_return std::nullopt;
}

QCoro::Task<std::set<int64_t>> confirmedRoots(std::vector<PathImportInput> inputs, PathImportPass& pass)
{
    std::set<int64_t> seen;
    ProbeGroups groups;
    for (PathImportInput& input : inputs) {
        // An input without a scope never gets its root into the result, so a job's batch drops its
        // record.
        if (!input.scope || seen.contains(input.root))
            continue;
        seen.insert(input.root);
        const FileImportProbeRoot probeRoot = FileImportProbeRoot::forPick(input.scope->pick());
        // The root is left out of the result, so the caller treats the item as unconfirmed.
        if (pass.stalledVolumes.contains(probeRoot))
            continue;
        // Items that share a probe root are handed over as one group.
        groups[probeRoot].push_back(std::move(input));
    }
    if (groups.empty())
        co_return std::set<int64_t>{};
    auto probing = readyRoots(std::move(groups), pass);
    co_return co_await std::move(probing);
}

}  // namespace ovelmere
