#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "boundary/CoreApiRecords.h"
#include "sql/Connection.h"
#include "sql/SqlLists.h"

namespace ovelmere::core {

using api::SimilarPhotoWriteResult;

// True when no member photo or stack number touches a hand-made stack; otherwise (or when
// the census fails) a refusal line under `label` and false.
bool similarHandMadeOverlapGuard(Connection& connection, const std::vector<int64_t>& anchors,
                                 const std::vector<SimilarPhotoGroupMember>& members, const std::string& label);

// Replaces every automatic stack of the version with the members, one file type per stack,
// in one transaction. Answers the rows inserted, 0 on any failure or refusal.
uint64_t replaceSimilarPhotoGroups(Connection& connection, const std::vector<SimilarPhotoGroupMember>& members,
                                   const std::string& algorithmVersion);

// Replaces the automatic memberships of the selected photos. Answers the valid members given.
Expected<uint64_t> upsertSimilarPhotoGroupsForIds(Connection& connection, const std::vector<int64_t>& ids,
                                                  const std::vector<SimilarPhotoGroupMember>& members,
                                                  const std::string& algorithmVersion);

// As the upsert, refusing a list with any invalid member before touching the catalogue.
SimilarPhotoWriteResult upsertSimilarPhotoGroupsForIdsChecked(Connection& connection, const std::vector<int64_t>& ids,
                                                              const std::vector<SimilarPhotoGroupMember>& members,
                                                              const std::string& algorithmVersion);

}  // namespace ovelmere::core
