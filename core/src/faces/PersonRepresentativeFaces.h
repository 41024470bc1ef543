#pragma once

#include <vector>

#include "faces/FaceReads.h"
#include "sql/Connection.h"

namespace ovelmere::core {

// Per person the assigned face of the highest capture quality (faces without one last, ties
// by the lower face id) among faces whose analysed photo has a path and whose box has a
// positive width and height; by lower-cased name, then name. A failed read is empty after
// "person_representative_faces: prepare|query <error>"; unreadable rows are dropped and
// counted under "person_representative_faces".
std::vector<PersonRepresentativeFaceRecord> representativeFacesOfPersons(Connection& connection);

}  // namespace ovelmere::core
