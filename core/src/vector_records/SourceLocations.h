#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "boundary/CoreApiRecords.h"

namespace ovelmere::core {

// Removes the core's own source locations from a failure text before it reaches a user:
// each ", <file>.cpp:<line>[:<column>]" whose file part holds no double quote or control
// character. Everything else stays byte for byte; repeated until nothing changes.
std::string stripSourceLocations(std::string_view text);

// The outcome of a face- or image-vector delete retry.
using api::FaceVectorDeleteRetryStatus;

// `pendingCount`: ids read from the queue at the start; `acknowledgedCount`: ids removed from the queue by this retry;
// `remainingCount`: ids left in the queue at the end.
using api::ImageVectorDeleteRetryResult;
using api::FaceVectorDeleteRetryResult;

// The result with its message (and the image clean-up's message) cleaned; all else as is.
FaceVectorDeleteRetryResult faceVectorDeleteRetryResultForUser(FaceVectorDeleteRetryResult result);

}  // namespace ovelmere::core
