#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sql/Connection.h"

namespace ovelmere::core {

struct SimilarPhotoStackMember {
    int64_t imageId = 0;
    int64_t groupId = 0;
    int64_t representativeId = 0;
    uint32_t memberRank = 0;
};

struct SimilarPhotoStackSummary {
    int64_t imageId = 0;
    int64_t groupId = 0;
    uint32_t logicalCount = 0;   // files of one stem in one folder count once
    uint32_t physicalCount = 0;
};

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
