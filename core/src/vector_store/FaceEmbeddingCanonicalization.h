#pragma once

#include <cstdint>

namespace ovelmere::core {

struct CanonicalizeFaceEmbeddingsResult {
    uint64_t reassigned = 0;
    uint64_t duplicatesRemoved = 0;
    uint64_t vectorsDeleted = 0;
    bool vectorDeleteFailed = false;
};

// Moves person assignments onto canonical face observations, then deletes the face
// vectors of the non-canonical observations from the store (a task on the embedding
// runtime, outside the catalogue lock). The vectors are left alone unless the
// canonicalisation committed and every non-canonical id was read.
CanonicalizeFaceEmbeddingsResult canonicalizeFaceEmbeddings();

}  // namespace ovelmere::core
