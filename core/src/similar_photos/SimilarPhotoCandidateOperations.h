#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "similar_photos/SimilarPhotoCandidates.h"
#include "similar_photos/SimilarPhotoFeaturePrints.h"

// The operations that feed the similar-photo grouping pass: candidate listings and stored
// feature prints. `focusVersion` is the focus algorithm version a candidate's focus result
// must carry; `featurePrintVersion` the version stored with every feature print.
//
// Plain listings and the feature-print operations take the catalogue lock themselves and
// have no fault guard: a fault leaves the call and the lock is recovered by its next taker.
// With no catalogue open they write "Catalogue not initialized" and answer the empty value.
// A failed listing writes "checked similar-photo candidates: <error>" and answers nothing.
//
// Checked listings tell a failure from an empty list: `success` false after the same line
// ("Catalogue not initialized" counts as a failure), and a fault is caught, written and
// counted under "<operation>.panic.query_failed". Their rows are read strictly.
namespace ovelmere::core {

std::vector<SimilarPhotoCandidate> similarPhotoCandidates(const std::string& focusVersion);
SimilarPhotoCandidatesResult similarPhotoCandidatesChecked(const std::string& focusVersion);

// Only candidates among `ids` (their partners are not added); no ids answer nothing.
std::vector<SimilarPhotoCandidate> similarPhotoCandidatesForIds(const std::vector<int64_t>& ids,
                                                                const std::string& focusVersion);
SimilarPhotoCandidatesResult similarPhotoCandidatesForIdsChecked(const std::vector<int64_t>& ids,
                                                                 const std::string& focusVersion);

// The candidates within `radius` places of a candidate that has no feature print yet.
std::vector<SimilarPhotoCandidate> similarPhotoCandidatesMissingNeighborhood(const std::string& focusVersion,
                                                                             const std::string& featurePrintVersion,
                                                                             uint32_t radius);
SimilarPhotoCandidatesResult similarPhotoCandidatesMissingNeighborhoodChecked(const std::string& focusVersion,
                                                                              const std::string& featurePrintVersion,
                                                                              uint32_t radius);

std::vector<SimilarPhotoFeatureprint> similarPhotoFeatureprintsForIdsOperation(const std::vector<int64_t>& ids,
                                                                               const std::string& featurePrintVersion);
uint64_t upsertSimilarPhotoFeatureprintsOperation(const std::vector<SimilarPhotoFeatureprint>& entries,
                                                  const std::string& featurePrintVersion);

}  // namespace ovelmere::core
