#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "boundary/CoreApiRecords.h"
#include "sql/Connection.h"
#include "support/Expected.h"

namespace ovelmere::core {

using api::SimilarPhotoCandidate;
using api::SimilarPhotoCandidatesResult;

// Stills with a complete focus result of `focusVersion` outside hand-made stacks, in an order
// that keeps neighbours together (folder, camera, capture time, creation time, id). `ids`
// narrows them; an empty list answers nothing without reading. Strict reads fail on the
// first unreadable row, tolerant ones skip and count it.
Expected<std::vector<SimilarPhotoCandidate>> readSimilarPhotoCandidates(Connection& connection,
                                                                        const std::string& focusVersion,
                                                                        const std::optional<std::vector<int64_t>>& ids,
                                                                        bool strict);

// The candidates within `radius` places (in candidate order) of a candidate without a stored
// feature print of `featurePrintVersion`.
Expected<std::vector<SimilarPhotoCandidate>> readSimilarPhotoMissingNeighborhood(Connection& connection,
                                                                                 const std::string& focusVersion,
                                                                                 const std::string& featurePrintVersion,
                                                                                 uint32_t radius, bool strict);

// The tolerant and checked answers of a reader: a failure is written to standard error and
// answered as an empty list (or success false).
std::vector<SimilarPhotoCandidate> tolerantCandidates(Expected<std::vector<SimilarPhotoCandidate>> read);
SimilarPhotoCandidatesResult checkedCandidates(Expected<std::vector<SimilarPhotoCandidate>> read);

}  // namespace ovelmere::core
