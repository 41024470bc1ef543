#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/scan/pass/PathImportPass.h"

namespace ovelmere {

// A path whose opening failed: its chosen root, the root's pick and the held scope's path.
struct FailedOpenEntry {
    int64_t root = 0;
    FileImportPick pick{};
    std::string scopePath{};
};

// A pick with the identifier it has in its job.
struct IdentifiedPick {
    QUuid id{};
    FileImportPick pick{};
};

// Keeps the entries whose root holds a failed open in the pass, in order; answers how many.
size_t keepFailedOpensWithHolders(std::vector<FailedOpenEntry>& entries, const PathImportPass& pass);

// The inputs whose chosen root is in `roots`, in input order.
std::vector<PathImportInput> inputsInRoots(const std::vector<PathImportInput>& inputs, const std::set<int64_t>& roots);

// The picks grouped by their path bytes; each group lists its picks last-given first.
std::map<std::string, std::vector<IdentifiedPick>> picksGroupedByPath(const std::vector<IdentifiedPick>& picks);

// The message of the first failure that stops the import, in list order.
std::optional<std::string> firstStoppingFailureMessage(const std::vector<ImportMetadataFailure>& failures);

}  // namespace ovelmere
