#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <set>
#include <string>

#include "app/fileimport/unfinished/UnfinishedJobs.h"
#include "platform/log/Logger.h"

// Small helpers shared by the source files of UnfinishedJobs.
namespace ovelmere::unfinishedjobs {

using State = FileImportCarryOn::State;
using Disposition = FileImportRootResult::Disposition;

// Whether a grant of `root` is one for the item's pick: the volume root recorded with the pick
// (so "/" for a pick on the root file system), its removable volume's, else a folder at or above
// its path ("/" only for the path "/" itself).
inline bool belongsToRoot(const FileImportCarryOn::Item& item, const std::string& root)
{
    if (item.pick && item.pick->volumeRoot && *item.pick->volumeRoot == root)
        return true;
    if (const std::optional<std::string> volume = item.removableVolumeRoot())
        return *volume == root;
    const std::string& path = item.pick ? item.pick->path : item.path;
    if (root.empty() || root.front() != '/' || root == "/")
        return path == root;
    return path == root || (path.starts_with(root) && path.size() > root.size() && path[root.size()] == '/');
}

inline platform::Logger scanLog()
{
    return platform::Logger(std::string(platform::kAppLogSubsystem), "Scan");
}

// A try that starts now, on top of what the stored record says. It starts from the best counters
// seen so far, so a counter that fell and climbs back to its old best is no progress.
inline FileImportTries startedTry(FileImportTries tries, const FileImportTries::Progress& progress, bool underDebugger)
{
    const double now = jobRecordDateNow();
    tries.running = true;
    tries.startedUnderDebugger = underDebugger;
    tries.noteProgress(progress);
    FileImportTries::StageEvidence evidence = tries.evidence.value_or(FileImportTries::StageEvidence{});
    evidence.atStart = evidence.best;
    evidence.startedAt = now;
    evidence.aliveAt = now;
    tries.evidence = evidence;
    return tries;
}

// The files and folders a settled item's pass could not read: its set-aside folders and its
// unreadable files.
inline uint64_t settledFailures(const ImportResult& result, const FileImportRootResult& root, const FileImportPick& pick)
{
    return uint64_t(std::max<int64_t>(root.setAsideDirectories, 0)) +
           UnfinishedJobs::unreadablePaths(result, pick).size();
}

// Whether a pass finished none of its items: a metadata failure stopped the import, or an
// accepted quit may have cut it short.
inline bool passStopped(const ImportResult& result, bool quitAccepted)
{
    return quitAccepted || std::any_of(result.metadataFailures.begin(), result.metadataFailures.end(),
                                       [](const ImportMetadataFailure& f) { return f.failure.stopsImport; });
}

// The root result of a pass that is the pick's: the first of the pick's own id and path.
inline const FileImportRootResult* passRoot(const ImportResult& result, const FileImportPick& pick)
{
    const auto root = std::find_if(result.rootResults.begin(), result.rootResults.end(),
                                   [&pick](const FileImportRootResult& r) {
                                       return r.itemID && *r.itemID == pick.itemID && r.path == pick.path;
                                   });
    return root == result.rootResults.end() ? nullptr : &*root;
}

// What a pass over several picks made of one of them: done, or the state it waits in. A stopped
// pass finished nothing, and a pick without a root result of its own was not finished.
inline State passVerdict(const ImportResult& result, const FileImportPick& pick, bool stopped)
{
    const FileImportRootResult* root = passRoot(result, pick);
    if (stopped || !root)
        return State::failed;
    return FileImportCarryOn::Item::verdict(result, *root, pick, UnfinishedJobs::unreadablePaths(result, pick),
                                            result.rootResults.size() > 1);
}

// Counts a newly settled item's failures into the job's, within the signed 64-bit range.
inline void addSettledFailures(FileImportJobControl& control, uint64_t failures, uint64_t runFailedCount = 0)
{
    if (failures == 0)
        return;
    constexpr uint64_t largest = uint64_t(std::numeric_limits<int64_t>::max());
    const uint64_t base = std::min(std::max(control.settledFailureCount.value_or(0), runFailedCount), largest);
    control.settledFailureCount = failures > largest - base ? largest : base + failures;
}

inline FileImportTries::Progress bestOf(const FileImportTries& tries)
{
    return tries.evidence ? tries.evidence->best : FileImportTries::Progress{};
}

}  // namespace ovelmere::unfinishedjobs
