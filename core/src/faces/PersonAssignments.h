#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sql/Connection.h"

namespace ovelmere::core {

struct FaceLeftWithOtherPersonRecord {
    int64_t faceObservationId = 0;
    int64_t imageId = 0;
    int64_t seedFaceObservationId = 0;
    uint32_t faceIndex = 0;
    double cosine = 0;
    int64_t ownerPersonId = 0;
    std::string ownerPersonName{};
};

struct PersonClusterAcceptResult {
    int64_t personId = 0;
    std::string personName{};
    uint64_t assignedFaceCount = 0;
    uint64_t keywordImageCount = 0;
    uint64_t keywordRowCount = 0;
    std::string keywordPath{};
    std::string status{};
    std::string message{};
    uint64_t leftWithOtherPeopleFaceCount = 0;
    std::vector<FaceLeftWithOtherPersonRecord> leftWithOtherPeopleFaces{};
    std::vector<int64_t> explicitSeedCanonicalFaceObservationIds{};
};

// A refusal or failure: only the status and message are set.
PersonClusterAcceptResult personAcceptError(std::string status, std::string message);

// Assigns hand-picked faces (as their canonical observations) to the named person, mirrors
// the person's People keyword onto their photos, withdraws previous owners' keywords where
// they lost their last face there and deletes owners left without faces: one transaction.
PersonClusterAcceptResult assignFaceObservationsToPerson(Connection& connection, const std::vector<int64_t>& faceIds,
                                                         const std::string& personName);

// The same for every member of one stored cluster of a run.
PersonClusterAcceptResult acceptFaceClusterAsPerson(Connection& connection, const std::string& runId,
                                                    int64_t clusterId, const std::string& personName);

}  // namespace ovelmere::core
