#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "boundary/CoreApiRecords.h"
#include "sql/Connection.h"

namespace ovelmere::core {

using api::SimilarPhotoStackMember;

// `logicalCount`: files of one stem in one folder count once.
using api::SimilarPhotoStackSummary;

// The given photos expanded to every member of their stacks of `algorithmVersion`, in stack
// order; an unstacked photo is a stack of its own. With `hideRawPartners` a RAW with a JPEG
// or HEIF partner is left out unless it was asked for. A failed read answers every given id
// as its own stack.
std::vector<SimilarPhotoStackMember> similarPhotoStackMembersForIds(Connection& connection,
                                                                    const std::vector<int64_t>& ids,
                                                                    const std::string& algorithmVersion,
                                                                    bool hideRawPartners);

// For each given stacked photo, its stack's number and sizes; unstacked photos are absent.
std::vector<SimilarPhotoStackSummary> similarPhotoStackSummariesForIds(Connection& connection,
                                                                       const std::vector<int64_t>& ids,
                                                                       const std::string& algorithmVersion,
                                                                       bool hideRawPartners);

}  // namespace ovelmere::core
