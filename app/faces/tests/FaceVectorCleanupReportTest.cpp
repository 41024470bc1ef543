/*
 * Checks how the result of a face vector cleanup becomes a log report or a launch log line. A
 * result with nothing left over and nothing queued gives no report; queued orphans give a
 * completed one, and deferred or failed deletes a failed one. The flag passed with the result
 * picks the wording: true for a cleanup before an index build, false for one at launch.
 */
#include "app/faces/FaceVectorCleanupReport.h"

#include <gtest/gtest.h>

namespace ovelmere::faces {
namespace {

using Status = coreapi::FaceVectorDeleteRetryStatus;

// Pending and acknowledged are fixed at 40 and 38, which the tests expect back as the report's
// total and succeeded counts. Tests vary just the values that change the wording or outcome.
coreapi::FaceVectorDeleteRetryResult result(Status status, uint64_t remaining, uint64_t orphans, std::string message = {})
{
    coreapi::FaceVectorDeleteRetryResult value;
    value.status = status;
    value.pendingCount = 40;
    value.acknowledgedCount = 38;
    value.remainingCount = remaining;
    value.orphansEnqueued = orphans;
    value.message = std::move(message);
    return value;
}

TEST(FaceVectorCleanupReport, NothingToTellRecordsNothing)
{
    // With no remaining vectors and no orphans, these three statuses all stay silent.
    for (Status status : {Status::noPendingDeletes, Status::deleted, Status::vectorTableAbsent})
        EXPECT_FALSE(faceVectorCleanupReport(result(status, 0, 0), true));
}

TEST(FaceVectorCleanupReport, OrphansQueuedAtLaunch)
{
    const auto one = faceVectorCleanupReport(result(Status::deleted, 0, 1), false);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->outcome, FaceIndexLogReport::Outcome::completed);
    EXPECT_EQ(one->summary, "Face vector cleanup at launch: 1 leftover face vector queued for deletion.");
    // Stops the test before entries[0] is read from an empty list.
    ASSERT_EQ(one->entries.size(), 1U);
    EXPECT_EQ(one->entries[0].reasonCode, "face_vector_orphans_queued");
    EXPECT_EQ(one->entries[0].severity, FaceIndexLogReport::Severity::info);
    EXPECT_EQ(one->entries[0].message,
              "1 face vector no longer belonged to any face record and was queued for deletion; Ovelmere deletes it at "
              "the next launch or index build, if not sooner. At most 50,000 are queued per pass.");
    // The total is the 40 pending deletes; the newly queued orphan is not added to it.
    EXPECT_EQ(one->total, 40U);
    EXPECT_EQ(one->succeeded, 38U);
    EXPECT_EQ(one->failed, 0U);

    // Orphans alone are enough for a report, even when the status says there were no pending
    // deletes. The result's message is appended in parentheses to the entry, not to the summary.
    const auto three = faceVectorCleanupReport(result(Status::noPendingDeletes, 0, 3, "scan capped"), true);
    ASSERT_TRUE(three);
    EXPECT_EQ(three->summary,
              "Face vector cleanup before the face recognition index build: 3 leftover face vectors queued for "
              "deletion.");
    EXPECT_EQ(three->entries[0].message,
              "3 face vectors no longer belonged to any face record and were queued for deletion; Ovelmere deletes "
              "them at the next launch or index build, if not sooner. At most 50,000 are queued per pass. (scan "
              "capped)");
}

TEST(FaceVectorCleanupReport, TheLaunchWritesALineOnlyWhileVectorsRemain)
{
    // The line depends on remaining vectors: none left gives no line, 2 left gives a warning.
    EXPECT_EQ(faceVectorLaunchRecoveryLine(result(Status::deleted, 0, 0)), std::nullopt);
    EXPECT_EQ(faceVectorLaunchRecoveryLine(result(Status::deferred, 2, 0, "busy")),
              "[WARN faceVectorCleanup] launch recovery: pending=40 acknowledged=38 remaining=2 message=busy");
}

TEST(FaceVectorCleanupReport, DeferredAndFailedCleanupsWarn)
{
    const auto deferred = faceVectorCleanupReport(result(Status::deferred, 2, 0), true);
    ASSERT_TRUE(deferred);
    // A deferred cleanup shares the failed outcome; its reason code tells the two apart.
    EXPECT_EQ(deferred->outcome, FaceIndexLogReport::Outcome::failed);
    EXPECT_EQ(deferred->entries[0].reasonCode, "face_vector_delete_deferred");
    // The failed count is the number still remaining, here 2.
    EXPECT_EQ(deferred->failed, 2U);

    const auto one = faceVectorCleanupReport(result(Status::failed, 1, 0), false);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->summary, "Face vector cleanup at launch: could not finish; 1 face vector still waiting to be deleted.");
    EXPECT_EQ(one->entries[0].message,
              "Ovelmere could not finish the face vector cleanup; 1 face vector is still waiting to be deleted from the "
              "face recognition index. It will try again at the next launch or index build.");
    const auto two = faceVectorCleanupReport(result(Status::failed, 2, 0, "disk full"), false);
    // One vector "is" waiting and two "are", so both forms are pinned.
    EXPECT_NE(two->entries[0].message.find("2 face vectors are still waiting"), std::string::npos);
    EXPECT_TRUE(two->entries[0].message.ends_with(" (disk full)"));
    EXPECT_EQ(two->summary.find("disk full"), std::string::npos) << "the core's message never goes to the summary";

    // A failed status with 0 remaining is read as an unknown count, not as nothing left. The
    // wording says so, while the numeric failed count stays 0.
    const auto unknown = faceVectorCleanupReport(result(Status::failed, 0, 0), true);
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->summary,
              "Face vector cleanup before the face recognition index build: could not finish, and could not confirm "
              "how many face vectors are still waiting.");
    EXPECT_EQ(unknown->failed, 0U);
}

}  // namespace
}  // namespace ovelmere::faces
