/*
 * Probes groups of chosen items concurrently and gathers the roots that are ready; each group's
 * task returns its own answer, and readyRoots merges them into one set and the pass's stalled
 * volumes.
 */
#include "app/scan/pass/ReadinessProbe.h"

namespace ovelmere {
namespace {

struct GroupAnswer {
    std::set<int64_t> roots{};
    std::optional<FileImportProbeRoot> stalled{};
};

// The key and inputs are taken by value because the task outlives the loop step that starts it.
QCoro::Task<GroupAnswer> probeGroup(FileImportProbeRoot key, std::vector<PathImportInput> inputs, PathImportPass& pass)
{
    GroupAnswer answer;
    for (const PathImportInput& input : inputs) {
        const std::function<bool()>& isCancelled = pass.services().isCancelled;
        // Stopping here keeps the roots already found ready.
        if ((isCancelled && isCancelled()) || !input.scope)
            break;
        auto probing = pass.probePick(input.scope->pick(), input.scope);
        const FileImportProbeAnswer probed = co_await std::move(probing);
        if (probed.result == FileImportProbeResult::ready)
            answer.roots.insert(input.root);
        // With inputs for roots 0, 1 and 2, a stall at 1 ends the group: 0 stays ready and 2 is
        // never probed.
        if (probed.rootIsStuck) {
            answer.stalled = key;
            break;
        }
    }
    co_return answer;
}

}  // namespace

QCoro::Task<std::set<int64_t>> readyRoots(ProbeGroups groups, PathImportPass& pass)
{
    std::set<int64_t> ready;
    // Every group starts before the first is awaited, so the groups are probed side by side.
    std::vector<QCoro::Task<GroupAnswer>> children;
    children.reserve(groups.size());
    for (auto& [key, inputs] : groups)
        children.push_back(probeGroup(key, std::move(inputs), pass));
    for (QCoro::Task<GroupAnswer>& child : children) {
        const GroupAnswer answer = co_await std::move(child);
        ready.insert(answer.roots.begin(), answer.roots.end());
        if (answer.stalled)
            pass.stalledVolumes.insert(*answer.stalled);
    }
    co_return ready;
}

}  // namespace ovelmere
