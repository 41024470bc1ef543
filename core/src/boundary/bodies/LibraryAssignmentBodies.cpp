// Bodies of the checks that assignments just made are in the committed catalogue.
#include "boundary/CoreOperationBodies.h"
#include "boundary/WorkerOperation.h"
#include "saved_work/LibraryAssignmentVerification.h"

namespace ovelmere::core::api::bodies {

namespace {

LibraryAssignmentVerificationResult boundaryResult(core::LibraryAssignmentVerificationResult result)
{
    return {.verified = result.verified, .error = std::move(result.error)};
}

// The catalogue numbers kinds from 0, the boundary from 1, in the same order.
core::LibraryAssignmentKind catalogueKind(LibraryAssignmentKind kind)
{
    return static_cast<core::LibraryAssignmentKind>(static_cast<int32_t>(kind) - 1);
}

}  // namespace

boundary::OperationPtr<LibraryAssignmentVerificationResult> verify_library_assignments(
    std::vector<int64_t> ids, std::vector<std::string> labels, LibraryAssignmentKind kind)
{
    return boundary::workerOperation<LibraryAssignmentVerificationResult>(
        [ids = std::move(ids), labels = std::move(labels), kind] {
            return boundaryResult(verifyLibraryAssignments(ids, labels, catalogueKind(kind)));
        });
}

boundary::OperationPtr<LibraryAssignmentVerificationResult> verify_mirrored_keyword_pairs(
    std::vector<int64_t> source_ids)
{
    return boundary::workerOperation<LibraryAssignmentVerificationResult>(
        [ids = std::move(source_ids)] { return boundaryResult(verifyMirroredKeywordPairs(ids)); });
}

}  // namespace ovelmere::core::api::bodies
