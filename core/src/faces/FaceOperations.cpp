/*
 * Puts the catalogue lock around each face read and hands the work to the overload of the same
 * name that takes a Connection. Checks for empty input come before the lock, and the first
 * argument of withOpenCatalogue is the answer given when no catalogue is open. The overloads hold
 * the SQL and the row handling.
 */
#include "faces/FaceOperations.h"

#include "catalogue/CatalogueLock.h"
#include "catalogue/InlineCatalogueLock.h"
#include "support/Diagnostics.h"
#include "support/UnicodeText.h"

namespace ovelmere::core {

std::vector<FaceObservationRecord> faceObservationsForImageIds(const std::vector<int64_t>& imageIds,
                                                               const std::string& algorithmVersion)
{
    if (imageIds.empty())
        return {};
    return withOpenCatalogue(std::vector<FaceObservationRecord>{}, [&](Connection& connection) {
        return faceObservationsForImageIds(connection, imageIds, algorithmVersion);
    });
}

uint64_t faceObservationCount(const std::string& algorithmVersion)
{
    // The return type is spelled out because the two returns, a uint64_t and a plain 0, would not
    // deduce to one type.
    return withOpenCatalogue(uint64_t{0}, [&](Connection& connection) -> uint64_t {
        Expected<uint64_t> count = faceObservationCount(connection, algorithmVersion);
        if (count.ok())
            return *count;
        writeDiagnostic(count.error());
        return 0;
    });
}

std::vector<FaceClusterRunSummary> faceClusterRuns(uint32_t limit)
{
    return withOpenCatalogue(std::vector<FaceClusterRunSummary>{},
                             [&](Connection& connection) { return faceClusterRuns(connection, limit); });
}

std::vector<FaceClusterMemberRecord> faceClusterMembers(const std::string& runId)
{
    // Trimming here only decides whether to lock; the overload gets the id as given and trims it
    // itself.
    if (trimUnicodeWhiteSpace(runId).empty())
        return {};
    return withOpenCatalogue(std::vector<FaceClusterMemberRecord>{},
                             [&](Connection& connection) { return faceClusterMembers(connection, runId); });
}

std::set<std::pair<int64_t, int64_t>> faceObservationPairsForIds(const std::vector<int64_t>& ids)
{
    if (ids.empty())
        return {};
    return withOpenCatalogue(std::set<std::pair<int64_t, int64_t>>{},
                             [&](Connection& connection) { return faceObservationPairsForIds(connection, ids); });
}

MissingFaceObservations faceEmbeddingMissingObservations(const std::string& algorithmVersion, uint32_t limit,
                                                         const std::set<int64_t>& embedded)
{
    // Locked by hand rather than through withOpenCatalogue, because the answer must carry the
    // error text. The guard lives to the end of the function and so covers the read.
    CatalogueGuard guard = lockCatalogue();
    if (!guard.isOpen()) {
        const std::string text = "face_embedding_missing_observations: catalogue not initialized";
        writeDiagnostic(text);
        return {.error = text};
    }
    return faceEmbeddingMissingObservations(guard.connection(), algorithmVersion, limit, embedded);
}

}  // namespace ovelmere::core
