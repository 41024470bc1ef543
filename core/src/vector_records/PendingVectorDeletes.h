#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "sql/Connection.h"
#include "support/Expected.h"
#include "vector_records/SourceLocations.h"

namespace ovelmere::core {

// Queues the face observations' vectors for deletion from the vector store, inside the
// caller's transaction and before it deletes the observations. Ids already queued or without
// an observation add nothing. Answers the rows queued.
Expected<uint64_t> enqueueFaceVectorDeletes(Connection& connection, const std::vector<int64_t>& faceIds);

// The two durable delete queues, `face_vector_pending_delete` and
// `image_vector_pending_delete`: ids leave them only once the vector store confirmed
// their delete or proved the vector table absent.

// Queue sizes on a connection the caller holds under the catalogue lock.
Expected<uint64_t> pendingFaceVectorDeleteCount(Connection& connection);
Expected<uint64_t> pendingImageVectorDeleteCount(Connection& connection);
// The same, taking the catalogue lock.
Expected<uint64_t> pendingFaceVectorDeleteCountFromCatalogue();
Expected<uint64_t> pendingImageVectorDeleteCountFromCatalogue();

// Every queued id, ascending; a row that cannot be read fails the listing.
Expected<std::vector<int64_t>> pendingFaceVectorDeleteIdsFromCatalogue();
Expected<std::vector<int64_t>> pendingImageVectorDeleteIdsFromCatalogue();

// Removes the ids from the face queue when `confirmed`; answers the rows removed.
Expected<uint64_t> acknowledgePendingFaceVectorDeletesFromCatalogue(const std::vector<int64_t>& ids, bool confirmed);
// Removes the ids from the image queue; answers how many of them were queued.
Expected<uint64_t> acknowledgePendingImageVectorDeletesFromCatalogue(const std::vector<int64_t>& ids);

// The status name used in log lines: "NoPendingDeletes", "Deleted", ...
const char* retryStatusName(FaceVectorDeleteRetryStatus status);

// Writes "[WARN imageVectorCleanup] after <context>: ..." when the cleanup left work.
void warnOnUnfinishedImageVectorCleanup(std::string_view context, const ImageVectorDeleteRetryResult& result);

}  // namespace ovelmere::core
