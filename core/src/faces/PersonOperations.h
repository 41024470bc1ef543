#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/OperationGuard.h"
#include "faces/FaceClusterRunStore.h"
#include "faces/FaceReads.h"
#include "faces/FaceSearchMatches.h"
#include "faces/PersonAssignments.h"
#include "faces/PersonSummaries.h"

// The person and face-cluster operations on the process's catalogue.
namespace ovelmere::core {

// Reads and the run replacement: each takes the catalogue lock on the calling thread for
// its store function, with no fault guard of its own (a fault leaves the call). With no
// catalogue open they write "Catalogue not initialized" and answer their empty value.
uint64_t replaceFaceClusterRun(const FaceClusterRunRecord& run, const std::vector<FaceClusterMemberRecord>& members);
std::vector<PersonSummaryRecord> personSummaries();
std::vector<PersonRepresentativeFaceRecord> personRepresentativeFaces();
std::vector<int64_t> personFaceObservationIds(int64_t personId);
std::vector<PersonFaceAssignmentRecord> personAssignmentsForFaceObservations(const std::vector<int64_t>& faceIds);
// A failed read also writes "person_search_seed_face_observation_ids: <error>" and raises
// "person_search_seed_face_observation_ids.query_failed"; it answers nothing.
std::vector<int64_t> personSearchSeedFaceObservationIds(int64_t personId, uint32_t limit);

// Naming persons: one transaction each, guarded. With no catalogue open they write
// "Catalogue not initialized" and answer status "failed" with "Catalogue not initialized.";
// a fault is counted under "<operation>.panic.query_failed" and answered as status "failed"
// with the internal-error report.
PersonClusterAcceptResult assignFaceObservationsToPerson(const std::vector<int64_t>& faceIds,
                                                         const std::string& personName);
PersonClusterAcceptResult assignFaceSearchMatchesToPerson(const std::vector<FaceSearchMatchRecord>& matches,
                                                          const std::string& personName,
                                                          const std::string& modelVersion,
                                                          const std::string& preprocessingVersion, double threshold,
                                                          const std::vector<int64_t>& explicitSeedIds);
PersonClusterAcceptResult acceptFaceClusterAsPerson(const std::string& runId, int64_t clusterId,
                                                    const std::string& personName);

// The guard of the three above around work(Connection&); `verbPhrase` completes "could not"
// in the internal-error report.
template <class Work>
PersonClusterAcceptResult guardPersonNaming(std::string_view operation, std::string_view verbPhrase, Work work)
{
    return guardCatalogueOperation(
        faultCounterKey(operation),
        [] {
            writeDiagnostic("Catalogue not initialized");
            return personAcceptError("failed", "Catalogue not initialized.");
        },
        [&](Catalogue& catalogue) { return work(catalogue.connection); },
        [&](const std::string& text) { return personAcceptError("failed", internalErrorReport(verbPhrase, text)); });
}

}  // namespace ovelmere::core
