#pragma once

#include <cstdint>
#include <vector>

#include "sql/Connection.h"

namespace ovelmere::core {

struct FaceAssignmentCanonicalization {
    uint64_t reassigned = 0;
    uint64_t duplicatesRemoved = 0;
    bool succeeded = false;
};

// Moves person assignments of faces seen through a partner file onto the canonical
// observation of the same face: the lowest such assignment moves when the canonical face has
// none, the others (and all of them when it has one) are deleted. One transaction.
FaceAssignmentCanonicalization canonicalizeFaceAssignments(Connection& connection);

struct DoomedFaceObservations {
    std::vector<int64_t> ids{};
    bool complete = false;
};

// Every non-canonical face observation; complete only when no row was lost.
DoomedFaceObservations doomedFaceObservationIds(Connection& connection);

}  // namespace ovelmere::core
