#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "boundary/CoreApiRecords.h"
#include "sql/Connection.h"

// Stored image feature prints of the similar-photo grouping pass, one per photo and
// feature-print algorithm version, so that a resumed pass reuses them. The stamp and the
// bytes are the application's and are stored unread.
namespace ovelmere::core {

using api::SimilarPhotoFeatureprint;

// Writes the prints of one batch in one transaction, replacing stamp and bytes of a print
// already stored for the photo and version. A print with an id below 1, a blank stamp or no
// bytes is skipped and not counted. Answers the rows written; a blank version or an empty
// list writes nothing and answers 0; any failure rolls the batch back, writes one line and
// answers 0. The version is stored trimmed.
uint64_t upsertSimilarPhotoFeatureprints(Connection& connection, const std::vector<SimilarPhotoFeatureprint>& entries,
                                         const std::string& version);

// The stored prints of `version` (bound as given) for those `ids` that are still photos of
// the catalogue, by image id. Unreadable rows are dropped and counted under
// "similar_photo_featureprints_for_ids"; a failed read writes one line and answers nothing.
std::vector<SimilarPhotoFeatureprint> similarPhotoFeatureprintsForIds(Connection& connection,
                                                                      const std::vector<int64_t>& ids,
                                                                      const std::string& version);

}  // namespace ovelmere::core
