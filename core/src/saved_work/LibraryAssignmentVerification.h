#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "boundary/CoreApiRecords.h"

namespace ovelmere::core {

using api::LibraryAssignmentKind;

// `error`: why not verified, or why the check could not run.
using api::LibraryAssignmentVerificationResult;

// Proves that every photo in `ids` carries every assignment as an active keyword row:
// for a keyword path, the path and each of its ancestors; for collections and colours,
// each label. Runs on the calling thread under the catalogue lock; writes nothing.
LibraryAssignmentVerificationResult verifyLibraryAssignments(const std::vector<int64_t>& ids,
                                                             const std::vector<std::string>& labels,
                                                             LibraryAssignmentKind kind);

// Proves that no RAW+JPEG (or RAW+HEIF) pair touching `ids` has a keyword path on one
// side that the other side lacks.
LibraryAssignmentVerificationResult verifyMirroredKeywordPairs(const std::vector<int64_t>& ids);

}  // namespace ovelmere::core
