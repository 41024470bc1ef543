// Bodies of the checks that assignments just made are in the committed catalogue.
#include "boundary/CoreOperationBodies.h"
#include "boundary/WorkerOperation.h"
#include "saved_work/LibraryAssignmentVerification.h"

namespace ovelmere::core::api::bodies {

// Runs as a worker operation, as the direct ingest forms do, and not through offloadedOperation.
// Both lists are moved into the closure and lent to the check as const.
boundary::OperationPtr<LibraryAssignmentVerificationResult> verify_library_assignments(
    std::vector<int64_t> ids, std::vector<std::string> labels, LibraryAssignmentKind kind)
{
    return boundary::workerOperation<LibraryAssignmentVerificationResult>(
        [ids = std::move(ids), labels = std::move(labels), kind] { return verifyLibraryAssignments(ids, labels, kind); });
}

// Takes the source ids alone, with no destinations, labels or kind, so working out the pairs is
// left to verifyMirroredKeywordPairs.
boundary::OperationPtr<LibraryAssignmentVerificationResult> verify_mirrored_keyword_pairs(
    std::vector<int64_t> source_ids)
{
    return boundary::workerOperation<LibraryAssignmentVerificationResult>(
        [ids = std::move(source_ids)] { return verifyMirroredKeywordPairs(ids); });
}

}  // namespace ovelmere::core::api::bodies
