#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>

#include "support/Expected.h"

namespace ovelmere::core {

// Finds the vector-store ids whose catalogue row is gone and queues them for deletion,
// lowest ids first, at most `limit` per pass. Any doubt about the live set abandons the
// pass before it writes, so a live vector is never queued.

struct OrphanEnqueue {
    uint64_t found = 0;     // every orphan, also those beyond the limit
    uint64_t enqueued = 0;  // the pass's orphans the queue holds afterwards
};

struct OrphanEnqueueFailure {
    std::string message{};
    bool nothingQueued = true;  // the queue is known to be as it was
};

struct OrphanEnqueueResult {
    std::optional<OrphanEnqueue> success{};
    OrphanEnqueueFailure failure{};  // meaningful when success is absent
};

inline constexpr uint64_t kOrphanEnqueueCap = 50000;

// Face vectors: live ids are every `face_observation.id`.
OrphanEnqueueResult enqueueOrphanFaceVectorsFromCatalogue(const std::unordered_set<int64_t>& storeIds, uint64_t limit);
// Image vectors: live ids are every `images.id`.
OrphanEnqueueResult enqueueOrphanImageVectorsFromCatalogue(const std::unordered_set<int64_t>& storeIds, uint64_t limit);

// The face observations whose image is the analysed image; takes the catalogue lock.
Expected<uint64_t> canonicalFaceObservationCountFromCatalogue();

}  // namespace ovelmere::core
