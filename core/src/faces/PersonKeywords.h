#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "faces/FaceReads.h"
#include "sql/Connection.h"
#include "support/Expected.h"

namespace ovelmere::core {

// The text "People" keywords live under; a person's keyword path is "People" U+001F name.
inline constexpr const char* kPeopleKeywordRoot = "People";

// After faces changed owner: where a previous owner has no face left on a photo, its People
// keyword there loses the face bit (and the root too when no face of anyone is left); rows
// left without origin, collection or colour are hidden. Answers the rows whose bit cleared.
Expected<uint64_t> retractPeopleKeywordsOfPreviousOwners(Connection& connection,
                                                         const std::vector<PersonFaceAssignmentRecord>& previous,
                                                         int64_t newOwner);

// Deletes, in ascending order, the persons with no face left whose name no active People
// keyword still carries. Answers the ids deleted.
Expected<std::vector<int64_t>> removePersonsLeftWithoutFaces(Connection& connection, const std::set<int64_t>& personIds);

}  // namespace ovelmere::core
