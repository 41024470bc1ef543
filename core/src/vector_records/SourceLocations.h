#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ovelmere::core {

// Removes the core's own source locations from a failure text before it reaches a user:
// each ", <file>.cpp:<line>[:<column>]" whose file part holds no double quote or control
// character. Everything else stays byte for byte; repeated until nothing changes.
std::string stripSourceLocations(std::string_view text);

// The outcome of a face- or image-vector delete retry.
enum class FaceVectorDeleteRetryStatus { noPendingDeletes, deleted, vectorTableAbsent, deferred, failed };

struct ImageVectorDeleteRetryResult {
    FaceVectorDeleteRetryStatus status = FaceVectorDeleteRetryStatus::noPendingDeletes;
    uint64_t pendingCount = 0;       // ids read from the queue at the start
    uint64_t acknowledgedCount = 0;  // ids removed from the queue by this retry
    uint64_t remainingCount = 0;     // ids left in the queue at the end
    std::string message{};
    uint64_t orphansEnqueued = 0;
    bool orphanScanRan = false;

    bool operator==(const ImageVectorDeleteRetryResult&) const = default;
};

struct FaceVectorDeleteRetryResult {
    FaceVectorDeleteRetryStatus status = FaceVectorDeleteRetryStatus::noPendingDeletes;
    uint64_t pendingCount = 0;
    uint64_t acknowledgedCount = 0;
    uint64_t remainingCount = 0;
    std::string message{};
    uint64_t orphansEnqueued = 0;
    bool orphanScanRan = false;
    std::optional<ImageVectorDeleteRetryResult> imageVectorCleanup{};

    bool operator==(const FaceVectorDeleteRetryResult&) const = default;
};

// The result with its message (and the image clean-up's message) cleaned; all else as is.
FaceVectorDeleteRetryResult faceVectorDeleteRetryResultForUser(FaceVectorDeleteRetryResult result);

}  // namespace ovelmere::core
