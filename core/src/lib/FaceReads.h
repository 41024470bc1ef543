#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "lib/Connection.h"
#include "lib/Expected.h"

namespace ovelmere::core {

struct PersonFaceAssignmentRecord {
    int64_t faceObservationId = 0;
    int64_t personId = 0;
    std::string personName{};
    int64_t imageId = 0;
    uint32_t faceIndex = 0;
};

struct PersonRepresentativeFaceRecord {
    int64_t personId = 0;
    std::string personName{};
    int64_t faceObservationId = 0;
    int64_t analyzedImageId = 0;
    std::string analyzedFilePath{};
    double boundingBoxX = 0;
    double boundingBoxY = 0;
    double boundingBoxWidth = 0;
    double boundingBoxHeight = 0;
};

// A face observation as assignments are written for it (the canonical observation).
struct AssignableFace {
    int64_t faceObservationId = 0;
    int64_t imageId = 0;
    int64_t analyzedImageId = 0;
    uint32_t faceIndex = 0;
};

struct FaceClusterRunSummary {
    std::string runId{};
    std::string faceAlgorithmVersion{};
    std::string modelVersion{};
    std::string preprocessingVersion{};
    double threshold = 0;
    uint32_t clusterCount = 0;
    uint32_t memberCount = 0;
    std::string createdAt{};
};

struct FaceClusterMemberRecord {
    std::string runId{};
    int64_t clusterId = 0;
    int64_t faceObservationId = 0;
    int64_t imageId = 0;
    int64_t analyzedImageId = 0;
    uint32_t faceIndex = 0;
    uint32_t memberRank = 0;
    uint32_t clusterSize = 0;
    std::optional<int64_t> nearestNeighborFaceObservationId{};
    std::optional<double> nearestNeighborCosine{};
};

// A stored integer as an unsigned 32-bit count: negative gives 0, too large the largest.
uint32_t clampToUint32(int64_t value);

// Who owns each listed face now, by ascending face id. A failed read is empty (with a line
// on standard error); `label` names the unreadable-row report.
std::vector<PersonFaceAssignmentRecord> personAssignmentsForFaceObservations(
    Connection& connection, const std::vector<int64_t>& faceIds,
    const std::string& label = "person_assignments_for_face_observations");

// As above, answering a failed read (or unreadable rows) as a failure text.
Expected<std::vector<PersonFaceAssignmentRecord>> personAssignmentsForFaceObservationsChecked(
    Connection& connection, const std::vector<int64_t>& faceIds, const std::string& label);

// The canonical observation of each requested one (itself when it has none), by ascending
// canonical id, each once.
std::vector<AssignableFace> assignableFacesForObservationIds(Connection& connection, const std::vector<int64_t>& ids);

std::vector<int64_t> personFaceObservationIds(Connection& connection, int64_t personId);
std::vector<PersonRepresentativeFaceRecord> personRepresentativeFaces(Connection& connection);
Expected<std::vector<int64_t>> personSearchSeedFaceObservationIds(Connection& connection, int64_t personId,
                                                                  uint32_t limit);

// Newest first; limit clamped to 1..100.
std::vector<FaceClusterRunSummary> faceClusterRuns(Connection& connection, uint32_t limit);
// The members of a run, by cluster, rank and face id; a blank run id reads nothing.
std::vector<FaceClusterMemberRecord> faceClusterMembers(Connection& connection, const std::string& runId);

}  // namespace ovelmere::core
