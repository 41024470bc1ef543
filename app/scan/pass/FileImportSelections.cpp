/*
 * Plain list selection and grouping for a pass, with no shared state; the failed-open filter edits
 * the caller's list in place, while the others build new values.
 */
#include "app/scan/pass/FileImportSelections.h"

#include <algorithm>

namespace ovelmere {

size_t keepFailedOpensWithHolders(std::vector<FailedOpenEntry>& entries, const PathImportPass& pass)
{
    // A root's key leaves `failedOpenHolders` when its count falls to zero, so finding the key is
    // enough.
    std::erase_if(entries, [&](const FailedOpenEntry& entry) { return !pass.failedOpenHolders.contains(entry.root); });
    return entries.size();
}

std::vector<PathImportInput> inputsInRoots(const std::vector<PathImportInput>& inputs, const std::set<int64_t>& roots)
{
    std::vector<PathImportInput> kept;
    std::copy_if(inputs.begin(), inputs.end(), std::back_inserter(kept),
                 [&](const PathImportInput& input) { return roots.contains(input.root); });
    return kept;
}

std::map<std::string, std::vector<IdentifiedPick>> picksGroupedByPath(const std::vector<IdentifiedPick>& picks)
{
    std::map<std::string, std::vector<IdentifiedPick>> groups;
    // Walking backwards puts the newest pick first: picks 1, 2 and 3, with 1 and 3 on one path,
    // give that path [3, 1].
    for (auto it = picks.rbegin(); it != picks.rend(); ++it)
        groups[it->pick.path].push_back(*it);
    return groups;
}

std::optional<std::string> firstStoppingFailureMessage(const std::vector<ImportMetadataFailure>& failures)
{
    for (const ImportMetadataFailure& failure : failures)
        if (failure.failure.stopsImport)
            return failure.failure.message;
    return std::nullopt;
}

}  // namespace ovelmere
