/*
 * Pins the exact wording, order and blank lines of two plain-text outputs: the findings document,
 * with its cloud-only section, and the technical details. Each test fills a struct by designated
 * initializers, leaves the other fields at their defaults, hands it to one function and compares
 * the returned text or lines. Because sentences are compared literally, a change of wording or
 * spacing in the report has to be matched here. The tests share no state and set up no Qt
 * application.
 */
#include "app/wholemachine/sheet/WholeMachineFindingsReport.h"

#include <limits>

#include <gtest/gtest.h>

#include "app/wholemachine/report/WholeMachineReportText.h"
#include "app/wholemachine/report/WholeMachineTechnicalText.h"

using namespace ovelmere;

namespace {

// Splits at each newline and keeps empty pieces, so "a\n\nb" becomes "a", "", "b" and a missing or
// doubled blank line shows up in a comparison. The piece after the last newline is added after the
// loop, so empty text gives one empty line, and text ending in a newline gives an extra empty line
// at the end.
std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    lines.push_back(text.substr(start));
    return lines;
}

}  // namespace

TEST(WholeMachineFindingsReport, AStoppedLookOpensWithItsNoteThenTheHeadlineTheCloudPhotosTheChoicesAndTheWalk)
{
    WholeMachineLibraryCandidate chosen{.path = "/media/Card/Trips.lrcat"};
    // Not selected and carrying an ineligibility, so it tests two things at once: it is still
    // listed, as "Not chosen", and the source's own sentence follows the general one on the same
    // indented line.
    WholeMachineLibraryCandidate unreadable{
        .path = "/media/Backup/Photos Library.photoslibrary",
        .ineligibility = WholeMachineIneligibility{.reason = WholeMachineIneligibility::Reason::sourceUnavailable,
                                                   .sourceReason = "The drive is not connected."}};
    // Both flags are set, and the expected opening is the "stopped" note rather than the one about
    // folders that could not be looked through, so cancellation takes precedence. The counts are
    // kept distinct to show where each lands: 3 can be downloaded, 1 of those 3 reports no size,
    // and 2 damaged ones come on top of the 3. Sizes are decimal, 2'000'000 bytes reading as 2 MB.
    const std::string document = wholeMachineFindingsDocument(
        {.isPartial = true,
         .wasCancelled = true,
         .headline = "Stopped early, 2 photos and videos found in 1 folder so far (3 seconds). Nothing was cataloged.",
         .cloudRoots = {{.rootPath = "/home/u", .displayName = "Home", .eligibleCount = 3, .eligibleBytes = 2'000'000,
                         .eligibleZeroByteCount = 1, .damagedCount = 2, .countIsApproximate = true,
                         .disk = WholeMachineDiskVerdict::room}},
         .candidates = {chosen, unreadable},
         .selectedPaths = {chosen.path},
         .discoveryReport = "WHAT THE SCAN LOOKED THROUGH\n  Home"});
    const std::vector<std::string> expected = {
        "This report is not complete: the look was stopped before it finished.",
        "",
        "Stopped early, 2 photos and videos found in 1 folder so far (3 seconds). Nothing was cataloged.",
        "",
        "PHOTOS THAT ARE ONLY IN THE CLOUD",
        "",
        "  Home   (/home/u)",
        "    Can be downloaded now      3",
        "    About                      2 MB",
        "    There is room on this drive.",
        "    These could not all be checked against your library one by one, so these numbers are an estimate.",
        "    1 of those report no size, so the real download is larger than the figure above.",
        "    2 more are damaged (they hold no picture at all) and can never be downloaded.",
        "",
        "THE PHOTO LIBRARIES YOU CAN CHOOSE",
        "  Chosen      /media/Card/Trips.lrcat",
        "  Not chosen  /media/Backup/Photos Library.photoslibrary",
        "    It cannot be read until its drive can. The drive is not connected.",
        "",
        "WHAT THE SCAN LOOKED THROUGH",
        "  Home"};
    EXPECT_EQ(linesOf(document), expected);
}

TEST(WholeMachineFindingsReport, CloudBlocksSayOnlyWhatADriveHas)
{
    // Nothing to download but some already in the library: no size and no verdict.
    const std::vector<std::string> zero = wholeMachineCloudOnlySectionLines(
        {{.rootPath = "/m/A", .displayName = "A", .eligibleCount = 0, .alreadyCatalogued = 1}});
    // An assertion that stops the test, because the lines below index into the vector. Index 3 is
    // the first line after the section heading, a blank line and the drive's name.
    ASSERT_EQ(zero.size(), 6u);
    EXPECT_EQ(zero[3], "    Can be downloaded now      0");
    EXPECT_TRUE(zero[4].starts_with("    1 cloud-only file is already in your library")) << zero[4];

    // The largest int64_t stands for a size that could not be worked out. It must never be printed
    // as a number: the "About" line gives way to "Download size" with "size unavailable", while
    // the disk verdict still follows.
    const std::vector<std::string> unsized = wholeMachineCloudOnlySectionLines(
        {{.rootPath = "/m/B", .displayName = "B", .eligibleCount = 1,
          .eligibleBytes = std::numeric_limits<int64_t>::max(), .disk = WholeMachineDiskVerdict::notEnough}});
    ASSERT_EQ(unsized.size(), 7u);
    EXPECT_EQ(unsized[4], "    Download size              size unavailable");
    EXPECT_EQ(unsized[5], "    Not enough free space on this drive, Ovelmere keeps a safety margin free, so these are not "
                          "offered.");

    EXPECT_TRUE(wholeMachineCloudOnlySectionLines({{.rootPath = "/m/C", .displayName = "C"}}).empty())
        << "a drive with no cloud-only photos at all makes no section";
}

TEST(WholeMachineFindingsReport, AFinishedLookWithNothingToOfferIsTheHeadlineAndTheWalk)
{
    // Neither partial nor cancelled, so no note comes first. The two parts that have text are
    // joined by one blank line, and the empty cloud and library sections leave no heading or gap.
    const std::string document =
        wholeMachineFindingsDocument({.headline = "1 photo or video found in 1 folder (1 second). Nothing was cataloged, "
                                                  "this run only looked.",
                                      .discoveryReport = "WHAT THE SCAN LOOKED THROUGH"});
    EXPECT_EQ(document, "1 photo or video found in 1 folder (1 second). Nothing was cataloged, this run only looked.\n\n"
                        "WHAT THE SCAN LOOKED THROUGH");
    // Partial without being cancelled selects the other note. Its first line has 71 characters and
    // " through." would bring it to 80, so the word moves to the next line. The empty headline is
    // skipped, leaving a single blank line before "x".
    EXPECT_TRUE(wholeMachineFindingsDocument({.isPartial = true, .discoveryReport = "x"})
                    .starts_with("This report is not complete: some folders or drives could not be looked\nthrough.\n\nx"))
        << "the note is wrapped to the report's width";
}

TEST(WholeMachineTechnicalDetails, ARunsDetailsSayWhatStoppedItThenTheReceiptTheOneLinersTheIngestAndTheWalk)
{
    const std::string heading = "Ovelmere: Scan Everything, technical details\n"
                                "These lines are for finding a fault. Nothing here is needed to use the report,\n"
                                "which is kept beside them in plain words.\n\n";
    // Fills every section the expected text can show, so that their order is visible. The
    // ingestReport value "DRIVES" does not appear in the output: it only decides whether the
    // ingest's parts are included.
    const WholeMachineTechnicalDetailsSections run{.forResults = true,
                                                   .failureNotes = {"The look through the folders failed: disk I/O"},
                                                   .savedReceiptSummary = "SAVED SCAN\n  12 files",
                                                   .librariesHeadline = "1 catalog imported.",
                                                   .ingestHeadline = "3 photos added.",
                                                   .ingestReport = "DRIVES",
                                                   .ingestTechnical = "ingest t",
                                                   .discoveryTechnical = "walk t"};
    // Failure notes and the one-line headlines are indented by two spaces under a heading, while
    // the receipt and the two technical texts go in unchanged. One blank line separates the
    // sections, and none follows the last.
    EXPECT_EQ(wholeMachineTechnicalDetailsText(run),
              heading +
                  "WHAT STOPPED THE RUN, IN THE SYSTEM'S OWN WORDS\n  The look through the folders failed: disk I/O\n\n"
                  "SAVED SCAN\n  12 files\n\n"
                  "THE PHOTO LIBRARIES, IN ONE LINE\n  1 catalog imported.\n\n"
                  "THE REST OF YOUR DRIVES, IN ONE LINE\n  3 photos added.\n\n"
                  "ingest t\n\n"
                  "walk t");
    // A look has only the walk's details; a run whose ingest wrote no report leaves its details out.
    WholeMachineTechnicalDetailsSections look = run;
    // The other fields stay filled on purpose: with forResults off they must be ignored, not
    // merely absent.
    look.forResults = false;
    EXPECT_EQ(wholeMachineTechnicalDetailsText(look), heading + "walk t");
    WholeMachineTechnicalDetailsSections noIngest = run;
    noIngest.failureNotes.clear();
    // Clearing the report alone removes both "3 photos added." and "ingest t", though those two
    // strings are still set. Clearing the failure notes removes their heading too.
    noIngest.ingestReport.clear();
    EXPECT_EQ(wholeMachineTechnicalDetailsText(noIngest),
              heading + "SAVED SCAN\n  12 files\n\nTHE PHOTO LIBRARIES, IN ONE LINE\n  1 catalog imported.\n\nwalk t");
}
