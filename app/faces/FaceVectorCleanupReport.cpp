/*
 * Turns the result of one vector cleanup into text, either a single diagnostic line or a
 * structured log report. Both functions read only their arguments and return nothing when there is
 * nothing to tell, but they decide that differently: the line looks at the remaining count alone,
 * the report at the status first. In the report the result's own message is appended to the
 * entry's detail and kept out of the summary.
 */
#include "app/faces/FaceVectorCleanupReport.h"

namespace ovelmere::faces {

std::optional<std::string> faceVectorLaunchRecoveryLine(const coreapi::FaceVectorDeleteRetryResult& result)
{
    // The status plays no part here: even a failed cleanup gives no line when its remaining count
    // is 0, while faceVectorCleanupReport() still reports that case.
    if (result.remainingCount == 0)
        return std::nullopt;
    return "[WARN faceVectorCleanup] launch recovery: pending=" + std::to_string(result.pendingCount) +
           " acknowledged=" + std::to_string(result.acknowledgedCount) +
           " remaining=" + std::to_string(result.remainingCount) + " message=" + result.message;
}

std::optional<FaceIndexLogReport> faceVectorCleanupReport(const coreapi::FaceVectorDeleteRetryResult& result,
                                                          bool beforeBuild)
{
    using Status = coreapi::FaceVectorDeleteRetryStatus;
    using Severity = FaceIndexLogReport::Severity;
    const std::string prefix = beforeBuild ? "Face vector cleanup before the face recognition index build: "
                                           : "Face vector cleanup at launch: ";
    // Carries its own leading space and brackets, so an empty message leaves no stray "()" at the
    // end of an entry.
    const std::string suffix = result.message.empty() ? "" : " (" + result.message + ")";
    const uint64_t remaining = result.remainingCount;
    // Starts as failed; only the branch for queued orphans changes the outcome, so the deferred
    // and failed branches rely on this default.
    FaceIndexLogReport report{.outcome = FaceIndexLogReport::Outcome::failed,
                              .total = result.pendingCount,
                              .succeeded = result.acknowledgedCount};
    switch (result.status) {
    case Status::noPendingDeletes:
    case Status::deleted:
    case Status::vectorTableAbsent: {
        // These three statuses mean the queue itself left no problem, so only newly queued orphans
        // are worth a report. With n = 1 the summary ends "1 leftover face vector queued for
        // deletion.", with n = 3 "3 leftover face vectors queued for deletion.". The orphans are
        // not added to total or succeeded, which still describe the earlier pending deletes.
        const uint64_t n = result.orphansEnqueued;
        if (n == 0)
            return std::nullopt;
        const bool one = n == 1;
        report.outcome = FaceIndexLogReport::Outcome::completed;
        report.summary = prefix + std::to_string(n) + " leftover face vector" + (one ? "" : "s") + " queued for deletion.";
        report.entries.push_back({Severity::info, "face_vector_orphans_queued",
                                  faceVectorCountPhrase(n) + " no longer belonged to any face record and "
                                      + (one ? "was" : "were") + " queued for deletion; Ovelmere deletes "
                                      + (one ? "it" : "them")
                                      + " at the next launch or index build, if not sooner. At most 50,000 are queued "
                                        "per pass."
                                      + suffix});
        return report;
    }
    case Status::deferred:
        report.summary = prefix + faceVectorCountPhrase(remaining) + " still waiting to be deleted.";
        report.entries.push_back({Severity::warning, "face_vector_delete_deferred",
                                  faceVectorCountPhrase(remaining)
                                      + " still waiting to be deleted from the face recognition index. Ovelmere will "
                                        "try again at the next launch or index build."
                                      + suffix});
        // Deferred deletes count as failed in the totals, although their entry is only a warning
        // and a later pass retries them.
        report.failed = remaining;
        return report;
    case Status::failed:
        // After a failure, a remaining count of 0 is read as "unknown", not as "none left". That
        // branch therefore names no number and leaves report.failed at its default.
        if (remaining > 0) {
            report.summary = prefix + "could not finish; " + faceVectorCountPhrase(remaining)
                + " still waiting to be deleted.";
            report.entries.push_back({Severity::warning, "face_vector_delete_failed",
                                      "Ovelmere could not finish the face vector cleanup; "
                                          + faceVectorCountPhrase(remaining) + (remaining == 1 ? " is" : " are")
                                          + " still waiting to be deleted from the face recognition index. It will "
                                            "try again at the next launch or index build."
                                          + suffix});
            report.failed = remaining;
        } else {
            report.summary = prefix + "could not finish, and could not confirm how many face vectors are still waiting.";
            report.entries.push_back({Severity::warning, "face_vector_delete_failed",
                                      "Ovelmere could not finish the face vector cleanup, so it cannot confirm how "
                                      "many face vectors are still waiting to be deleted. It will try again at the "
                                      "next launch or index build."
                                          + suffix});
        }
        return report;
    }
    // Reached only by a status value that none of the cases above handles; it is then treated as
    // nothing to tell.
    return std::nullopt;
}

}  // namespace ovelmere::faces
