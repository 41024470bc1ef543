#pragma once

#include <cstdint>

#include "boundary/CoreApiRecords.h"

namespace ovelmere::core {

using api::CanonicalizeFaceEmbeddingsResult;

// Moves person assignments onto canonical face observations, then deletes the face
// vectors of the non-canonical observations from the store (a task on the embedding
// runtime, outside the catalogue lock). The vectors are left alone unless the
// canonicalisation committed and every non-canonical id was read.
CanonicalizeFaceEmbeddingsResult canonicalizeFaceEmbeddings();

}  // namespace ovelmere::core
