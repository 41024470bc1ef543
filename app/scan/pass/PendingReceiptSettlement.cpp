/*
 * Settles, at the end of a job's run, the paths whose storage is still in doubt. An empty batch is
 * sent first to get a receipt for the attempt; only after a clean one is the catalogue asked which
 * paths it lacks, and each path then counts as verified or is left unfinished for its roots. The
 * video warnings held back with those paths follow the same two answers.
 */
#include "app/scan/pass/PendingReceiptSettlement.h"

#include "app/scan/pass/FileImportBatchStore.h"

namespace ovelmere {

std::string parentFolderText(const std::string& path)
{
    size_t end = path.size();
    // Trailing slashes are not a component of their own, so "/a/b/" gives "/a"; stopping at 1
    // keeps the root, and "/" gives "/".
    while (end > 1 && path[end - 1] == '/')
        --end;
    const size_t slash = path.rfind('/', end - (end > 0 ? 1 : 0));
    if (slash == std::string::npos || end == 0)
        return {};
    return slash == 0 ? "/" : path.substr(0, slash);
}

QCoro::Task<bool> confirmReceipt(FileImportAttempt attempt, PathImportPass& pass)
{
    if (!pass.attemptIsCurrent())
        co_return false;
    auto asking = pass.services().catalogue.ingestFileImportBatch(attempt.binding.key(), attempt.runId,
                                                                  attempt.attemptText(), {});
    const coreapi::FileImportBatchResult answer = co_await std::move(asking);
    const bool clean = answer.ok && answer.outcomeKnown && answer.insertedCount == 0 && answer.insertedPaths.empty() &&
                       answer.imageIds.empty();
    // Checked again because the attempt may have ended during the await; savedAddedCount then
    // keeps its old value.
    if (!clean || !pass.attemptIsCurrent())
        co_return false;
    pass.savedAddedCount = answer.savedAddedCount;
    co_return true;
}

QCoro::Task<void> settlePendingReceipt(PathImportPass& pass)
{
    if (!pass.job || pass.pendingReceipt.empty())
        co_return;
    using D = FileImportRootResult::Disposition;
    auto leaveUnfinished = [&pass](const std::string& key, const std::vector<int64_t>& roots) {
        pass.storageIssues.unconfirmed.push_back(repairedUtf8(key));
        for (const int64_t root : roots)
            if (root >= 0 && size_t(root) < pass.roots.size())
                pass.roots[size_t(root)].disposition = D::unfinished;
    };
    auto confirming = confirmReceipt(*pass.job, pass);
    if (!co_await std::move(confirming)) {
        pass.jobReceiptRefused = true;
        for (const auto& [key, roots] : pass.pendingReceipt)
            leaveUnfinished(key, roots);
        pass.warnings.append(prefixedVideoWarningEvents(pass.pendingReceiptWarnings));
        co_return;
    }

    // A clean receipt means that the catalogue answered, so an earlier loss is cleared before the
    // lookup; checkCatalogueConnection would otherwise go on reporting it.
    pass.lostConnection = false;
    std::vector<std::string> paths;
    for (const auto& [key, roots] : pass.pendingReceipt)
        paths.push_back(repairedUtf8(key));
    auto asking = uncataloguedPaths(std::move(paths), pass);
    const std::optional<std::set<std::string>> missing = co_await std::move(asking);
    for (const auto& [key, roots] : pass.pendingReceipt) {
        // Without an answer from the lookup no path counts as stored. A stored path found under
        // roots 0 and 2 adds one to the verified count of both, but only one to processed.
        if (missing && !missing->contains(repairedUtf8(key))) {
            for (const int64_t root : roots)
                if (root >= 0 && size_t(root) < pass.roots.size())
                    ++pass.roots[size_t(root)].verified;
            ++pass.processed;
            pass.syncDirectories.insert(parentFolderText(repairedUtf8(key)));
        } else {
            leaveUnfinished(key, roots);
        }
    }
    if (missing) {
        std::vector<VideoWarningEntry> stored;
        for (const VideoWarningEntry& video : pass.pendingReceiptWarnings)
            if (!missing->contains(video.path))
                stored.push_back(video);
        pass.warnings.append(videoSubstitutionWarnings(stored, std::nullopt));
    } else {
        pass.warnings.append(prefixedVideoWarningEvents(pass.pendingReceiptWarnings));
    }
}

}  // namespace ovelmere
