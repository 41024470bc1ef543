#pragma once

#include <cstdint>
#include <vector>

#include "lib/Connection.h"
#include "lib/Expected.h"

namespace ovelmere::core {

// Queues the face observations' vectors for deletion from the vector store, inside the
// caller's transaction and before it deletes the observations. Ids already queued or without
// an observation add nothing. Answers the rows queued.
Expected<uint64_t> enqueueFaceVectorDeletes(Connection& connection, const std::vector<int64_t>& faceIds);

}  // namespace ovelmere::core
