/*
 * Keeps the books of one import pass: a result for each chosen item, an outcome for each path, and
 * the paths whose opening failed. Path outcomes are tallied on the items that own them, and
 * settling then compares those tallies with what was discovered, so it belongs after the last
 * outcome is noted. Two checks tell whether the job attempt and the catalogue connection still
 * hold, and both close `readerGate` when they do not. Items are addressed by their position in the
 * constructor's `urls`.
 */
#include "app/scan/pass/PathImportPass.h"

#include <algorithm>

#include <QString>

#include "app/scan/pass/ChosenFileRead.h"

#include "platform/log/Logger.h"

namespace ovelmere {

// Bytes that are not valid UTF-8 do not survive this, so two different paths can give the same
// text. Use it for display and for comparing with other repaired text, while `known` and
// `failedOpens` are keyed by the original path.
std::string repairedUtf8(const std::string& bytes)
{
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size())).toStdString();
}

namespace {

// A job brings the binding it was started with, even if the registry has moved on since;
// `attemptIsCurrent` finds that difference later. Without a job, a registry in the middle of
// invalidating gives no binding.
std::optional<ScanCatalogueBindingValue> startingBinding(const std::optional<FileImportAttempt>& job,
                                                         const CatalogueBindingRegistry* bindings)
{
    if (job)
        return job->binding;
    if (!bindings || bindings->isInvalidating())
        return std::nullopt;
    return bindings->baseline();
}

}  // namespace

// The initialisers read `this->job` because the parameter has been moved from by then. Members are
// initialised in declaration order, so `job` has to stay declared before `binding` and `issues`.
PathImportPass::PathImportPass(const std::vector<std::string>& urls,
                             const std::vector<std::shared_ptr<FileImportScopedPick>>& scopedPicks,
                             std::optional<FileImportAttempt> job, FileImportPassServices services)
    : job(std::move(job)),
      binding(startingBinding(this->job, services.bindings)),
      issues(std::make_shared<ImportLookupIssueCollector>(this->job.has_value())),
      m_services(std::move(services))
{
    roots.reserve(urls.size());
    for (size_t i = 0; i < urls.size(); ++i) {
        FileImportRootResult root{.path = urls[i], .disposition = FileImportRootResult::Disposition::unfinished};
        // `scopedPicks` may be shorter than `urls` or hold nulls; such an item keeps its default
        // `itemID`.
        if (i < scopedPicks.size() && scopedPicks[i])
            root.itemID = scopedPicks[i]->pick().itemID;
        roots.push_back(std::move(root));
    }
}

bool PathImportPass::bindingStillMatches() const
{
    if (m_services.bindings)
        return m_services.bindings->matches(binding);
    // With no registry to ask, just a pass that started without a binding still matches.
    return !binding;
}

QCoro::Task<FileImportProbeAnswer> PathImportPass::probePick(FileImportPick pick,
                                                            std::shared_ptr<FileImportScopedPick> scope)
{
    if (m_services.probe)
        return m_services.probe(std::move(pick), std::move(scope));
    return FileImportProbes::run(std::move(pick), std::move(scope), {.isCancelled = m_services.isCancelled});
}

// A pass without a job is always current and leaves the gate alone. For a job, an absent
// `isCancelled` or `isCurrentAttempt` callback counts as no objection, but an absent registry
// counts as lost, because the job's binding cannot be confirmed.
bool PathImportPass::attemptIsCurrent()
{
    if (!job)
        return true;
    const bool current = !attemptLost && !(m_services.isCancelled && m_services.isCancelled()) &&
                         (!m_services.isCurrentAttempt || m_services.isCurrentAttempt(*job)) &&
                         m_services.bindings && !m_services.bindings->isInvalidating() &&
                         m_services.bindings->baseline() == job->binding;
    if (!current)
        readerGate->close();
    return current;
}

// The loss is remembered: if the baseline moves from A to B and back to A, a pass bound to A that
// saw B stays disconnected. A change that comes and goes between two calls is not noticed, so call
// this close to the work that depends on it.
bool PathImportPass::checkCatalogueConnection()
{
    if (!lostConnection) {
        const bool invalidating = m_services.bindings && m_services.bindings->isInvalidating();
        const std::optional<ScanCatalogueBindingValue> baseline =
            m_services.bindings ? m_services.bindings->baseline() : std::nullopt;
        // While the catalogue is being replaced only a pass that had one has lost it.
        if (invalidating ? binding.has_value() : binding != baseline)
            lostConnection = true;
    }
    if (lostConnection)
        readerGate->close();
    return lostConnection;
}

std::string PathImportPass::rootPathText(int64_t index) const
{
    if (index < 0 || size_t(index) >= roots.size())
        return {};
    return repairedUtf8(roots[size_t(index)].path);
}

void PathImportPass::markFolderSyncRecordsOwed(const std::string& text,
                                               const std::map<std::string, std::vector<int64_t>>& folders)
{
    // A set, so that an item is counted once in the log however many folders it owes: "/a" with
    // [0] and "/b" with [0, 1] make 2 folders and 2 items.
    std::set<int64_t> items;
    for (const auto& [folder, indices] : folders) {
        for (const int64_t index : indices) {
            if (index < 0 || size_t(index) >= roots.size())
                continue;
            items.insert(index);
            FileImportRootResult& root = roots[size_t(index)];
            root.folderSyncRecordOwed = true;
            using D = FileImportRootResult::Disposition;
            // Finished items are reopened, while an unavailable one keeps its disposition and goes
            // on waiting for its drive.
            if (root.disposition == D::completed || root.disposition == D::empty || root.disposition == D::deliberatelySkipped)
                root.disposition = D::unfinished;
        }
    }
    platform::Logger(std::string(platform::kAppLogSubsystem), "Scan")
        .error("File Import: " + text + " " + std::to_string(folders.size()) + " folder(s); " +
               std::to_string(items.size()) + " chosen item(s) stay open for another try.");
}

// Applies one path's outcome to every item that owns it. Give each path its final outcome once per
// item: a second count would push the sum past `discovered`, and settling would leave the item
// unfinished.
void PathImportPass::noteOutcome(PathImportPathOutcome outcome, const std::string& path,
                                const std::vector<int64_t>& rootIndexes)
{
    using D = FileImportRootResult::Disposition;
    for (const int64_t index : rootIndexes) {
        if (index < 0 || size_t(index) >= roots.size())
            continue;
        FileImportRootResult& root = roots[size_t(index)];
        switch (outcome) {
        case PathImportPathOutcome::stored:
        case PathImportPathOutcome::alreadyPresent:
            ++root.verified;
            break;
        case PathImportPathOutcome::deliberatelySkipped:
            ++root.skipped;
            break;
        case PathImportPathOutcome::verificationRefused:
            root.verificationRefused = true;
            root.disposition = D::unfinished;
            break;
        case PathImportPathOutcome::awaitingReceipt:
            // A waiting path is not added to `verified` or `skipped`, so the item's sum stays
            // short of `discovered` in the meantime.
            pendingReceipt[path].push_back(index);
            break;
        case PathImportPathOutcome::unfinished:
            root.disposition = D::unfinished;
            break;
        }
    }
}

void PathImportPass::markRootDeliberatelySkipped(int64_t index)
{
    if (index < 0 || size_t(index) >= roots.size())
        return;
    FileImportRootResult& root = roots[size_t(index)];
    root.disposition = FileImportRootResult::Disposition::deliberatelySkipped;
    // Set, not added to, because the chosen item as a whole is the one thing skipped.
    root.skipped = 1;
    if (!job)
        return;
    // The skip is the path's outcome now, but a path already known was counted before.
    if (known.insert_or_assign(root.path, PathImportPathOutcome::deliberatelySkipped).second)
        ++skipped;
}

void PathImportPass::settleRootDispositions()
{
    using D = FileImportRootResult::Disposition;
    for (FileImportRootResult& root : roots) {
        if (root.disposition != D::completed)
            continue;
        // With 5 discovered, 3 verified and 2 skipped stay completed, 0 and 5 become deliberately
        // skipped, and 3 and 1 become unfinished. An item with nothing discovered and zero tallies
        // stays completed. Once the attempt is lost, even matching sums do not count.
        if (attemptIsCurrent() && root.verified + root.skipped == root.discovered) {
            if (root.verified == 0 && root.skipped > 0)
                root.disposition = D::deliberatelySkipped;
            continue;
        }
        root.disposition = D::unfinished;
    }
}

// The first owner is stored with the path and the rest in a side list, each adding one to its own
// holder count. For owners 2 and 5, both counts rise by one; a later report with 5 and 7 adds 7
// alone and keeps the first owner and the first `setAside`.
void PathImportPass::recordFailedOpen(const std::string& path, const std::vector<int64_t>& owners, bool setAside)
{
    if (owners.empty())
        return;
    if (failedOpens.emplace(path, PathImportFailedOpen{.owner = owners.front(), .setAside = setAside}).second)
        ++failedOpenHolders[owners.front()];
    for (const int64_t owner : owners)
        addFailedOpenOwner(owner, path);
}

void PathImportPass::addFailedOpenOwner(int64_t root, const std::string& path)
{
    const auto found = failedOpens.find(path);
    // The path must already be recorded. Its first owner is turned away here, since listing it
    // again among the others would count the same failure twice for that item.
    if (found == failedOpens.end() || found->second.owner == root)
        return;
    std::vector<int64_t>& others = failedOpenOtherOwners[path];
    if (std::find(others.begin(), others.end(), root) != others.end())
        return;
    others.push_back(root);
    ++failedOpenHolders[root];
}

// Lets go of failed opens that a missing drive explains, so that they can be tried again, and
// answers the paths with the number released per item. It goes by `drivesGone`, which has to be
// filled before the call.
std::pair<std::set<std::string>, std::map<int64_t, int64_t>> PathImportPass::releaseFailedOpensOfGoneDrives()
{
    std::set<std::string> released;
    std::map<int64_t, int64_t> counts;
    if (failedOpens.empty() || drivesGone.empty())
        return {released, counts};
    std::set<std::string> setAsideTexts;
    for (const auto& [path, open] : failedOpens) {
        if (!drivesGone.contains(open.owner))
            continue;
        const auto others = failedOpenOtherOwners.find(path);
        bool allGone = true;
        if (others != failedOpenOtherOwners.end())
            for (const int64_t other : others->second)
                allGone = allGone && drivesGone.contains(other);
        // One owner whose drive is still present is enough to keep the failure, because the path
        // could be tried through that item.
        if (!allGone)
            continue;
        released.insert(path);
        ++counts[open.owner];
        if (others != failedOpenOtherOwners.end())
            for (const int64_t other : others->second)
                ++counts[other];
        // `unreadable` is compared as repaired text, so the path is converted before it is looked
        // up there.
        if (open.setAside)
            setAsideTexts.insert(repairedUtf8(path));
        // An outcome already noted is reopened; a path that has none is not given one.
        if (const auto outcome = known.find(path); outcome != known.end())
            outcome->second = PathImportPathOutcome::unfinished;
    }
    // Erased after the loop above, which still walks `failedOpens` and would lose its place if the
    // current entry went.
    for (const std::string& path : released) {
        failedOpens.erase(path);
        failedOpenOtherOwners.erase(path);
    }
    for (const auto& [root, count] : counts) {
        // An item holding 3 with 2 released keeps 1. At zero the key itself goes, because
        // `keepFailedOpensWithHolders` tests for the key and not the number.
        const int64_t left = failedOpenHolders[root] - count;
        if (left <= 0)
            failedOpenHolders.erase(root);
        else
            failedOpenHolders[root] = left;
    }
    std::erase_if(unreadable, [&](const std::string& path) { return setAsideTexts.contains(path); });
    return {released, counts};
}

// Turns whatever was noted against the item into a wait for its drive: the refusal and its
// verification failures are withdrawn, and a single lookup issue takes their place.
void PathImportPass::recordDriveGone(int64_t root, const std::optional<std::string>& itemPath, int64_t leftForNextTry,
                                    int64_t notOpened)
{
    if (root < 0 || size_t(root) >= roots.size())
        return;
    FileImportRootResult& result = roots[size_t(root)];
    result.disposition = FileImportRootResult::Disposition::unavailable;
    result.verificationRefused = false;
    // The item may have been found at another path than the one chosen, so both are covered;
    // without an `itemPath` the set holds just the chosen one.
    const std::set<std::string> affected{result.path, itemPath.value_or(result.path)};
    verificationFailedPicks.insert(affected.begin(), affected.end());
    std::erase_if(verificationFailures,
                  [&](const FileImportVerificationFailure& failure) { return affected.contains(failure.path); });
    const std::string text = rootPathText(root);
    issues->record(text, "Reading the chosen item", 0,
                   "The drive that holds this item could not be found. It was kept for another try.",
                   ImportLookupIssueCollector::Kind::chosenItem);
    // The lookup issue above already reports the item; the log line is added when at least one
    // photo was left or not opened.
    if (leftForNextTry < 1 && notOpened < 1)
        return;
    platform::Logger(std::string(platform::kAppLogSubsystem), "Scan")
        .error("File Import: the drive that holds the chosen item " + loggedPath(text) + " could not be found. " +
               std::to_string(leftForNextTry) + " photo(s) of it that failed earlier in this import were left for "
               "the next try instead (not set aside as unreadable, not counted as a failure to confirm the item), and " +
               std::to_string(notOpened) + " were not opened. It waits for the drive.");
}

}  // namespace ovelmere
