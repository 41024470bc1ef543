#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "boundary/CoreApiRecords.h"
#include "sql/Connection.h"

namespace ovelmere::core {

using api::FaceLeftWithOtherPersonRecord;
using api::PersonClusterAcceptResult;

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
