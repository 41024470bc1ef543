/*
 * Offers the person and face cluster operations to callers that hold no database connection. Each
 * function obtains one through a wrapper and forwards its arguments to the overload that takes a
 * Connection, where the work is done. The reads and the cluster run replacement go through
 * withOpenCatalogue, while the three operations that name a person go through guardPersonNaming
 * with an operation label and a phrase for the action.
 */
#include "faces/PersonOperations.h"

#include "catalogue/InlineCatalogueLock.h"
#include "faces/PersonRepresentativeFaces.h"
#include "support/Diagnostics.h"
#include "support/FailureCounters.h"

namespace ovelmere::core {

uint64_t replaceFaceClusterRun(const FaceClusterRunRecord& run, const std::vector<FaceClusterMemberRecord>& members)
{
    // The inner call has the same name but takes a Connection first, so it picks the other
    // overload and does not call itself. The zero is written as uint64_t to match the type that
    // overload's count is returned as.
    return withOpenCatalogue(uint64_t{0},
                             [&](Connection& connection) { return replaceFaceClusterRun(connection, run, members); });
}

std::vector<PersonSummaryRecord> personSummaries()
{
    return withOpenCatalogue(std::vector<PersonSummaryRecord>{},
                             [](Connection& connection) { return personSummaries(connection); });
}

std::vector<PersonRepresentativeFaceRecord> personRepresentativeFaces()
{
    // Unlike its neighbours, this one forwards to a function with a different name.
    return withOpenCatalogue(std::vector<PersonRepresentativeFaceRecord>{},
                             [](Connection& connection) { return representativeFacesOfPersons(connection); });
}

std::vector<int64_t> personFaceObservationIds(int64_t personId)
{
    return withOpenCatalogue(std::vector<int64_t>{},
                             [&](Connection& connection) { return personFaceObservationIds(connection, personId); });
}

std::vector<PersonFaceAssignmentRecord> personAssignmentsForFaceObservations(const std::vector<int64_t>& faceIds)
{
    return withOpenCatalogue(std::vector<PersonFaceAssignmentRecord>{}, [&](Connection& connection) {
        return personAssignmentsForFaceObservations(connection, faceIds);
    });
}

std::vector<int64_t> personSearchSeedFaceObservationIds(int64_t personId, uint32_t limit)
{
    // Both returns in the lambda must have the same type, because it is deduced; that is why the
    // empty vector is spelled out below.
    return withOpenCatalogue(std::vector<int64_t>{}, [&](Connection& connection) {
        Expected<std::vector<int64_t>> seeds = personSearchSeedFaceObservationIds(connection, personId, limit);
        if (seeds.ok())
            return std::move(*seeds);
        // The caller gets an empty list on failure, just as for a person without seeds. The
        // diagnostic and the counter are what tell the two apart, and the 1 stands for one failed
        // query, not for a number of lost rows.
        writeDiagnostic("person_search_seed_face_observation_ids: " + seeds.error());
        recordDroppedRows("person_search_seed_face_observation_ids.query_failed", 1);
        return std::vector<int64_t>{};
    });
}

PersonClusterAcceptResult assignFaceObservationsToPerson(const std::vector<int64_t>& faceIds,
                                                         const std::string& personName)
{
    // The label is the same one the inner function puts in front of its own diagnostics, so keep
    // the two strings equal to find both under one name.
    return guardPersonNaming("assign_face_observations_to_person", "save this person", [&](Connection& connection) {
        return assignFaceObservationsToPerson(connection, faceIds, personName);
    });
}

PersonClusterAcceptResult assignFaceSearchMatchesToPerson(const std::vector<FaceSearchMatchRecord>& matches,
                                                          const std::string& personName,
                                                          const std::string& modelVersion,
                                                          const std::string& preprocessingVersion, double threshold,
                                                          const std::vector<int64_t>& explicitSeedIds)
{
    return guardPersonNaming("assign_face_search_matches_to_person", "save the name", [&](Connection& connection) {
        return assignFaceSearchMatchesToPerson(connection, matches, personName, modelVersion, preprocessingVersion,
                                               threshold, explicitSeedIds);
    });
}

PersonClusterAcceptResult acceptFaceClusterAsPerson(const std::string& runId, int64_t clusterId,
                                                    const std::string& personName)
{
    // Arguments are passed on unchecked. A cluster id of 0 or a blank run id is turned down by the
    // inner function, which answers with the status invalid.
    return guardPersonNaming("accept_face_cluster_as_person", "save this person", [&](Connection& connection) {
        return acceptFaceClusterAsPerson(connection, runId, clusterId, personName);
    });
}

}  // namespace ovelmere::core
