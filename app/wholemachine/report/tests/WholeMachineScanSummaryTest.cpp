/*
 * Covers the summary record of a scan in three ways: its JSON form, its duration wording, and how
 * it is made from what the walk and the workers report. The JSON tests keep an unset count apart
 * from a zero, accept missing or unknown keys and refuse wrong types. The last test builds four
 * drives with different endings and follows each into its place in the summary, then changes a few
 * facts to see which of them decides who stopped the run.
 */
#include "app/wholemachine/report/WholeMachineScanSummary.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "app/wholemachine/walk/WholeMachineDiscoveryRecords.h"

using namespace ovelmere;

TEST(WholeMachineScanSummary, JsonKeepsAbsentApartFromZeroAndReadsOldSnapshots)
{
    // Missing keys are allowed: an empty object reads as a summary with every default, so text
    // stored without some of these fields can still be read.
    const auto empty = decodeScanSummary("{}");
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, WholeMachineScanSummary{});
    const std::string written = encodeScanSummary(*empty);
    // Unset optional values leave no key behind. Written as 0 or as an empty text, they would be
    // read back as known values.
    for (const char* key : {"stopCause", "addedFromLibraries", "addedFromDrives"})
        EXPECT_EQ(written.find(key), std::string::npos) << key;

    // The values differ from the defaults where they can, and addedFromLibraries is a set 0, so a
    // field lost on the way shows up as a difference.
    WholeMachineScanSummary full{.drivesTotal = 3,
                                 .drivesLookedThrough = 2,
                                 .elapsedSeconds = 125.5,
                                 .everyDriveFinished = false,
                                 .stoppedEarly = true,
                                 .stoppedByUser = true,
                                 .stopCause = "It ran out of room.",
                                 .drivesNotReached = {"Card"},
                                 .drivesLeftOut = {{"NAS", "This drive was not connected."}},
                                 .drivesNotFinished = {{"Boot", 12}},
                                 .photosToReadAgain = 4,
                                 .addedFromLibraries = 0,
                                 .addedFromDrives = 17,
                                 .hadLibraries = true,
                                 .isResumedRun = true};
    EXPECT_EQ(decodeScanSummary(encodeScanSummary(full)), full);
    // Taking away the 0 must change both the comparison and the stored text, or "none added" and
    // "not known" would become the same.
    WholeMachineScanSummary absent = full;
    absent.addedFromLibraries.reset();
    EXPECT_NE(absent, full);
    EXPECT_NE(encodeScanSummary(absent), encodeScanSummary(full));
}

TEST(WholeMachineScanSummary, WrongTypesFailTheRead)
{
    // A wrong type refuses the read wherever it stands: in a plain field, in the entries of a
    // list, or as the outermost value. The key that is merely unknown, tried last, is ignored.
    for (const char* text : {R"({"drivesTotal":"3"})", R"({"stoppedEarly":1})", R"({"drivesNotReached":"Card"})",
                             R"({"drivesLeftOut":[{"name":3}]})", R"({"drivesNotFinished":[7]})", R"({"elapsedSeconds":true})",
                             R"([1,2])", "not json"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(decodeScanSummary(text));
    }
    EXPECT_TRUE(decodeScanSummary(R"({"unknownKey":[1,2,3],"drivesTotal":2})"));
}

TEST(WholeMachineScanSummary, DurationInWords)
{
    struct Case {
        double seconds;
        const char* text;
    };
    // Rounding comes before the choice of unit. 59.4 stays at 59 seconds, but 59.5 rounds to 60
    // and becomes 1 minute; 89 seconds are 1.48 minutes and give 1, 90 are 1.5 and give 2; 3599
    // seconds round to 60 minutes and read as 1 hour. A remainder of zero minutes is left out, and
    // negative or non-finite values have no duration.
    const Case cases[] = {{0.4, "less than a second"}, {1.4, "1 second"},      {59.4, "59 seconds"},
                          {59.5, "1 minute"},          {89, "1 minute"},       {90, "2 minutes"},
                          {125, "2 minutes"},          {3599, "1 hour"},       {3660, "1 hour 1 minute"},
                          {7200, "2 hours"},           {9000, "2 hours 30 minutes"}, {-1, "an unknown time"},
                          {NAN, "an unknown time"},    {INFINITY, "an unknown time"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(wholeMachineDurationText(c.seconds), c.text);
    }
}

TEST(WholeMachineScanSummary, MadeFromTheDiscoveryAndTheWorkers)
{
    WholeMachineDiscoveryResult discovery;
    discovery.overallElapsedSeconds = 42;
    // The four endings: walked, walked with its progress not saved and 2 folders blocked,
    // cancelled before a walk, and not walked for a stated reason.
    WholeMachineRootDiscovery finished{.rootPath = "/", .displayName = "Boot", .walked = true};
    WholeMachineRootDiscovery checkpointed{.rootPath = "/media/a", .displayName = "A", .walked = true};
    checkpointed.checkpointIncompleteReason = "The saved progress could not be written.";
    checkpointed.blockedDirectories = ScanWorklistStore::BlockedDirectories{.count = 2};
    WholeMachineRootDiscovery notReached{.rootPath = "/media/b", .displayName = "B", .cancelled = true};
    WholeMachineRootDiscovery leftOut{.rootPath = "/media/c", .displayName = "C"};
    leftOut.notWalkedReason = "not mounted";
    discovery.roots = {finished, checkpointed, notReached, leftOut};

    const WholeMachineScanSummary summary = wholeMachineMakeScanSummary(
        discovery, {.inserted = 9, .metadataFailures = 2, .librariesReportText = "", .addedByLibrariesThisRun = 5,
                    .acceptedRunStopRequested = true});
    EXPECT_EQ(summary.drivesTotal, 4);
    // Both walked drives count, A included, although A is also listed as not finished. B and C go
    // to lists of their own, so together the four drives are accounted for.
    EXPECT_EQ(summary.drivesLookedThrough, 2);
    EXPECT_FALSE(summary.everyDriveFinished);
    EXPECT_EQ(summary.drivesNotReached, std::vector<std::string>{"B"});
    ASSERT_EQ(summary.drivesLeftOut.size(), 1u);
    EXPECT_EQ(summary.drivesLeftOut[0].reason, wholeMachineUnwalkedReasonText(std::string("not mounted")));
    EXPECT_EQ(summary.drivesNotFinished, (std::vector<WholeMachineScanSummaryUnfinishedDrive>{{"A", 2}}));
    // This comes from metadataFailures, and the 9 below from inserted: photos whose details could
    // not be read are reported apart from those added.
    EXPECT_EQ(summary.photosToReadAgain, 2);
    EXPECT_EQ(summary.addedFromDrives, 9);
    EXPECT_FALSE(summary.hadLibraries);
    EXPECT_EQ(summary.addedFromLibraries, 0);  // no library report: 0, whatever the count
    EXPECT_TRUE(summary.stoppedByUser);        // no drive said, the stop request decides

    // Now a drive itself says that the user did not stop it. That outranks
    // acceptedRunStopRequested, which is still true in the next call.
    discovery.roots[1].stoppedByUser = false;
    // A saved failure without a text of its own gives the general stop cause. The library report
    // is no longer empty, so the count of 5 that was ignored before is now kept.
    const WholeMachineScanSummary failed = wholeMachineMakeScanSummary(
        discovery, {.hasLastSavedFailure = true, .librariesReportText = "x", .addedByLibrariesThisRun = 5,
                    .acceptedRunStopRequested = true});
    EXPECT_FALSE(failed.stoppedByUser);
    EXPECT_TRUE(failed.stoppedEarly);
    EXPECT_EQ(failed.stopCause,
              "Ovelmere ran into a problem it could not get past. The technical details are in View > Logging.");
    EXPECT_EQ(failed.addedFromLibraries, 5);
    // An empty list of drives must not pass as "every drive finished", which a plain check over
    // all entries would answer with true.
    EXPECT_FALSE(wholeMachineMakeScanSummary({}, {}).everyDriveFinished);  // no drives
}
