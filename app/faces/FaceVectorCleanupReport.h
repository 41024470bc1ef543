#pragma once

#include <optional>
#include <string>

#include "app/faces/FaceIndexReports.h"
#include "app/ovelmerecore/OvelmereCoreRecords.h"

namespace ovelmere::faces {

// The diagnostic line the launch writes when face vectors are still waiting to be deleted;
// none when nothing remains.
std::optional<std::string> faceVectorLaunchRecoveryLine(const coreapi::FaceVectorDeleteRetryResult& result);

// The user's record of one queued face-vector cleanup (at launch, or before a build): none when
// there is nothing worth telling. Pure.
std::optional<FaceIndexLogReport> faceVectorCleanupReport(const coreapi::FaceVectorDeleteRetryResult& result,
                                                          bool beforeBuild);

}  // namespace ovelmere::faces
