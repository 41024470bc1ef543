#pragma once

#include <optional>

#include "app/faces/FaceIndexReports.h"
#include "app/ovelmerecore/OvelmereCoreRecords.h"

namespace ovelmere::faces {

// The user's record of one queued face-vector cleanup (at launch, or before a build): none when
// there is nothing worth telling. Pure.
std::optional<FaceIndexLogReport> faceVectorCleanupReport(const coreapi::FaceVectorDeleteRetryResult& result,
                                                          bool beforeBuild);

}  // namespace ovelmere::faces
