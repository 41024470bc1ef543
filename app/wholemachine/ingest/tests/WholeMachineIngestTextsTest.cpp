/*
 * Compares the wording and layout of what a scan tells the user: progress text, headline,
 * completion report, drive table, technical report and failure rows. Most tests fill a state or
 * tallies by hand and compare the returned text exactly, so a changed space or word fails them.
 * The report tests split the text into lines and address these by index. The failure row test goes
 * through the service instead, because there the rows collect over several calls before they are
 * read.
 */
#include "app/wholemachine/ingest/WholeMachineIngestTexts.h"

#include <limits>

#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QString>
#include <gtest/gtest.h>

#include "app/wholemachine/ingest/WholeMachineGeneralIngest.h"

using namespace ovelmere;
using namespace ovelmere::WholeMachineIngestTexts;
using Tally = WholeMachineIngestDriveTally;

namespace {

bool startsWith(const std::string& text, const std::string& prefix)
{
    // With a start position of 0, rfind can match only at the beginning, so the rest of the text
    // is not searched.
    return text.rfind(prefix, 0) == 0;
}

bool endsWith(const std::string& text, const std::string& suffix)
{
    // The size is compared first because the subtraction is unsigned and would wrap around for a
    // text shorter than the suffix.
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Splits at each newline and keeps empty lines, since the tests address lines by index. A newline
// at the end yields a last empty line: "a\n" gives "a" and "".
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> found;
    size_t start = 0;
    // The comparison includes text.size() so that an empty text gives one empty line. When no
    // newline is left, end becomes the size, start moves past it and the loop ends.
    while (start <= text.size()) {
        const size_t end = std::min(text.find('\n', start), text.size());
        found.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return found;
}

}  // namespace

TEST(WholeMachineIngestTexts, ProgressTextCountsAndDownloadLines)
{
    // Counts and sizes are written in the default locale, which is shared by the whole process. It
    // is fixed here to get the comma grouping and put back at the end. The checks in between are
    // EXPECT and not ASSERT, so a failure does not skip the restore.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    WholeMachineIngestState state;
    // The count of added files is the sum over the drives: 1234 + 1 = 1235.
    state.tallies = {{.inserted = 1234}, {.inserted = 1}};
    EXPECT_EQ(progressText(state), "Cataloging: 1,235 added, 0 already in your library");
    state.isStopRequested = true;
    EXPECT_EQ(progressText(state), "Cataloging: 1,235 added, 0 already in your library\nStopping at the next folder\u2026");

    state.isStopRequested = false;
    state.cloudPlan = WholeMachineCloudDownloadPlan{.expectedFiles = 4};
    state.downloadExpectedFiles = 4;
    state.downloadProcessed = 1;
    state.downloadCurrentName = "a.heic";
    EXPECT_EQ(progressText(state), "Cataloging: 1,235 added, 0 already in your library\nDownloading from the cloud: 1 "
                                   "of 4 files\na.heic")
        << "no size part while no bytes are expected";
    // Sizes use decimal units: 24,000,000 bytes read as 24 MB and 1,500,000 as 1.5 MB. The size
    // part appears once an expected size is known.
    state.downloadExpectedBytes = 24'000'000;
    state.downloadBytesDone = 1'500'000;
    EXPECT_EQ(progressText(state), "Cataloging: 1,235 added, 0 already in your library\nDownloading from the cloud: 1 "
                                   "of 4 files  \u00b7  1.5 MB of 24 MB\na.heic");
    // A count at the largest value is not shown as a size; the words "size unavailable" take its
    // place while the expected size stays.
    state.downloadBytesDone = std::numeric_limits<int64_t>::max();
    EXPECT_EQ(progressText(state), "Cataloging: 1,235 added, 0 already in your library\nDownloading from the cloud: 1 "
                                   "of 4 files  \u00b7  size unavailable of 24 MB\na.heic");
    // The reason for the halt replaces the download count, the size and the file name, although
    // the plan and its counts are still in the state.
    state.downloadHaltedReason = "It stopped.";
    EXPECT_EQ(progressText(state), "Cataloging: 1,235 added, 0 already in your library\n\u26a0\ufe0f It stopped.");

    // More files seen than expected would give 1.5; the fraction is held at 0.99. With nothing
    // expected there is no fraction at all, which differs from a fraction of 0.
    state.seenCandidates = 150;
    state.expectedCandidates = 100;
    EXPECT_EQ(progressFraction(state), 0.99);
    state.expectedCandidates = 0;
    EXPECT_EQ(progressFraction(state), std::nullopt);

    // One of four files processed gives 0.25. Five of four is held at 1.0, and with no files
    // expected the result is 0.0, so there is no division by zero.
    EXPECT_EQ(state.downloadFraction(), 0.25);
    state.downloadProcessed = 5;
    EXPECT_EQ(state.downloadFraction(), 1.0) << "never past the plan";
    state.downloadExpectedFiles = 0;
    EXPECT_EQ(state.downloadFraction(), 0.0);
    QLocale::setDefault(before);
}

TEST(WholeMachineCloudDownloadPlan, StoredFormNeedsEveryKeyAndRootOrderDoesNotMatter)
{
    const WholeMachineCloudDownloadPlan plan{.consentedRoots = {"/media/u/Card"}, .expectedFiles = 3,
                                             .expectedBytes = 1'000'000};
    EXPECT_EQ(WholeMachineCloudDownloadPlan::fromJson(plan.toJson()), plan);
    QJsonObject partial = plan.toJson();
    // A stored plan that lacks a key is refused as a whole; the missing number is not read as 0.
    partial.remove("expectedBytes");
    EXPECT_EQ(WholeMachineCloudDownloadPlan::fromJson(partial), std::nullopt);
    const auto read = [](const char* json) {
        return WholeMachineCloudDownloadPlan::fromJson(QJsonDocument::fromJson(json).object());
    };
    EXPECT_EQ(read(R"({"consentedRoots":["/b","/a"],"expectedFiles":1,"expectedBytes":2})"),
              read(R"({"consentedRoots":["/a","/b"],"expectedFiles":1,"expectedBytes":2})"));
}

TEST(WholeMachineIngestTexts, HeadlineTakesTheFirstCaseThatHolds)
{
    // Three candidates, all skipped as already in the library, make the base from which each case
    // departs by what its set function changes.
    const Tally allKnown{.displayName = "Card", .candidates = 3, .skippedAlreadyCatalogued = 3};
    struct Case {
        const char* name;
        std::function<void(WholeMachineIngestState&)> set;
        std::string headline;
    };
    // The headline is picked by precedence, so the cases that set two conditions show which one
    // wins. Reordering the checks in the code under test changes the results here.
    const Case cases[] = {
        {"everything already there", [](WholeMachineIngestState&) {},
         "Everything found was already in your library: 3 files checked, nothing new to add."},
        {"a blocked drive falls through to the count",
         [](WholeMachineIngestState& s) { s.savedBlockedRoots["/b"] = "gone"; }, "0 photos and videos added to your library."},
        {"one photo", [](WholeMachineIngestState& s) { s.tallies[0].inserted = 1; }, "1 photo or video added to your library."},
        {"stopped", [](WholeMachineIngestState& s) { s.isStopRequested = true; },
         "Stopped early: 0 photos and videos added. Running Scan Everything again picks up the rest."},
        {"writer admission wins over a stop",
         [](WholeMachineIngestState& s) {
             // Both conditions hold, and the headline speaks of the writer. The user's stop alone
             // would have given "Stopped early".
             s.isStopRequested = true;
             s.stoppedForWriterAdmission = true;
         },
         "Stopped part-way: something else kept writing to your library, so the scan gave way. 0 photos and videos "
         "added, and everything added is kept. Running Scan Everything again picks up the rest."},
        {"a metadata stop wins over both",
         [](WholeMachineIngestState& s) {
             // The writer condition is set here as well, yet the metadata reason supplies the
             // headline.
             s.stoppedForWriterAdmission = true;
             s.metadataStopReason = "Reading stopped.";
         },
         "The scan stopped after adding 0 photos and videos. Reading stopped."},
        {"a failure that says the rest is safe",
         [](WholeMachineIngestState& s) {
             // The saved failure takes the place of the metadata reason. Because it already says
             // that the added files are safe, the sentence "Everything added is kept." is left
             // out; the next case, whose failure does not say so, gets it.
             s.metadataStopReason = "Reading stopped.";
             s.lastSavedFailure = "Everything added before that is safe in your library.";
         },
         "The scan stopped after adding 0 photos and videos. Everything added before that is safe in your library."},
        {"any other failure", [](WholeMachineIngestState& s) { s.lastSavedFailure = "Disk gone."; },
         "The scan stopped after adding 0 photos and videos. Everything added is kept. Disk gone."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh state for each case keeps one case's conditions from reaching the next.
        WholeMachineIngestState state;
        state.tallies = {allKnown};
        c.set(state);
        EXPECT_EQ(composed(state).headline, c.headline);
    }
}

TEST(WholeMachineIngestTexts, CompletionAddsTheRunSentencesInOrder)
{
    WholeMachineIngestState state;
    // Each nonzero number here brings one sentence into the headline: 2 added, 3 to be read again
    // and 1 returning photo. The blocked root and the thumbnail repair below bring the last two.
    state.tallies = {{.rootPath = "/a", .displayName = "A", .candidates = 5, .inserted = 2, .stagedReturns = 1,
                      .metadataFailures = 3}};
    state.savedBlockedRoots["/b"] = "The drive changed.";
    const SavedThumbnailRepairReport repairs{.count = 1, .details = {"/a/x.jpg: gone"}};
    // /b is among the roots of the run but has no tally, so the report names it by its path.
    const CompletionTexts texts = completion(state, repairs, {"/a", "/b"});
    EXPECT_EQ(texts.headline,
              "This run: 2 photos and videos added to your library. 3 photos need to be read again. 1 returning photo "
              "is waiting for an identity check. Some drives could not be read and are waiting. Thumbnails that could "
              "not be made and will be tried again: 1.");
    EXPECT_TRUE(startsWith(texts.report, "THE REST OF YOUR DRIVES\n\n"));
    EXPECT_TRUE(endsWith(texts.report, "\n\n  Thumbnails that could not be made and will be tried again: 1.\n/a/x.jpg: "
                                       "gone\n\n  /b was not read. The drive changed."));
    EXPECT_EQ(texts.report.find("Downloaded from the cloud"), std::string::npos) << "no downloads were part of the run";
    // Detail lines must fit in 72 columns. The length is taken from a QString because the middle
    // dot is two bytes in UTF-8 and would be counted twice in a std::string.
    for (const std::string& line : lines(texts.report)) {
        if (startsWith(line, "  \u00b7 ")) {
            EXPECT_LE(QString::fromStdString(line).size(), 72) << line;
        }
    }
}

TEST(WholeMachineIngestTexts, DriveTableColumnsLineUp)
{
    EXPECT_EQ(driveTableLines({}).size(), 2u);
    // The two lines present without drives are the table's heading. Their width is an indent of 2,
    // a name column of 18 and 68 for the count columns.
    EXPECT_EQ(driveTableLines({})[0].size(), 2u + 18 + 68);
    // The name column grows to the longest name plus 2, here 25 + 2 = 27. The first count column
    // is 11 wide and aligned to the right, so "12,345" gets 5 spaces before it and "Added" gets 6.
    const std::vector<std::string> table =
        driveTableLines({{.displayName = std::string(25, 'n'), .inserted = 12345}, {.displayName = "B"}});
    ASSERT_EQ(table.size(), 4u);
    EXPECT_EQ(table[0].substr(0, 2 + 27 + 11), std::string(2 + 27 + 6, ' ') + "Added");
    EXPECT_EQ(table[2].substr(2 + 27, 11), "     12,345");
    EXPECT_EQ(table[3].substr(0, 2 + 27), "  B" + std::string(26, ' '));
    // A saturated count is wider than its column and is written in full, not cut, so the columns
    // after it shift.
    const std::string saturated =
        driveTableLines({{.displayName = "A", .inserted = std::numeric_limits<int64_t>::max()}})[2];
    EXPECT_NE(saturated.find("at least 9,223,372,036,854,775,807"), std::string::npos);
}

TEST(WholeMachineIngestTexts, TechnicalReportOfOneDrive)
{
    WholeMachineIngestState state;
    EXPECT_EQ(technicalReport(state),
              "ADDING PHOTOS FROM YOUR DRIVES, IN DETAIL\n\n"
              "  These numbers are for this run of the scan only. The scan's saved progress is kept:\n"
              "  a file that failed is tried again only when Retry Failed Saved Files is chosen,\n"
              "  and stopping keeps every folder already looked through.");
    state.tallies = {{.rootPath = "/media/u/Card", .displayName = "Card", .candidates = 4, .inserted = 4,
                      .membershipChunkFailures = 2}};
    state.metadataStopDetail = "";
    state.lastSavedFailure = "";
    // The roots are given as B then A, and the report lists A first.
    state.savedBlockedRoots = {{"/media/u/B", "b"}, {"/media/u/A", "a"}};
    state.downloadHaltedReason = "reason";
    // The technical report prints the detail of the halt, while the progress text shows the
    // reason.
    state.downloadHaltedDetail = "detail";
    // The indexes below count blank lines too, so a line added to the report moves the checks that
    // come after it.
    const std::vector<std::string> text = lines(technicalReport(state));
    EXPECT_EQ(text[2], "  WHAT THE RUN REPORTED WHEN IT ENDED") << "an empty failure still writes its block";
    EXPECT_EQ(text[3], "    ");
    EXPECT_EQ(text[5], "  Card   (/media/u/Card)");
    EXPECT_EQ(text[6], "    Prepared for the library               : 0");
    EXPECT_EQ(text[15], "    Photos and videos handed over by the scan of the folders : 4");
    EXPECT_EQ(text[16], "    The check \"is this photo already in the library\" failed for 2 batches, so those photos "
                        "were read again. ");
    EXPECT_EQ(text[18], "  Not read: /media/u/A. a");
    EXPECT_EQ(text[20], "  Downloading stopped: detail");

    EXPECT_EQ(runFailureText(state), "Ovelmere ran into a problem it could not get past. The technical details are in "
                                     "View > Logging.");
    // Once a metadata stop reason is set, it is returned by itself in place of the general
    // sentence that points to the log.
    state.metadataStopReason = "Stop.";
    EXPECT_EQ(runFailureText(state), "Stop.");
}

TEST(WholeMachineIngestTexts, UnreachedDrivesReadNotLookedAtYet)
{
    // One name is the beginning of another, so a search for the bare name would also hit the row
    // of Backup Disk 2. Card is listed as unreached below although it has 3 added, and Elsewhere
    // has no row.
    const std::vector<std::string> table = driveTableLines(
        {{.displayName = "Backup Disk"}, {.displayName = "Backup Disk 2"}, {.displayName = "Card", .inserted = 3}});
    std::string report = "THE REST OF YOUR DRIVES\n";
    for (const std::string& line : table)
        report += "\n" + line;
    EXPECT_EQ(markUnreachedRows(report, {}), report);
    const std::vector<std::string> marked = lines(markUnreachedRows(report, {"Backup Disk", "Card", "Elsewhere"}));
    ASSERT_EQ(marked.size(), lines(report).size());
    // The name is padded to the column of 18, 11 characters plus 7 spaces, and the words replace
    // the counts that followed.
    EXPECT_EQ(marked[4], "  Backup Disk" + std::string(7, ' ') + "   not looked at yet");
    EXPECT_EQ(marked[5], table[3]) << "another drive whose name begins the same";
    EXPECT_EQ(marked[6], table[4]) << "a drive that added photos keeps its counts";
    EXPECT_EQ(marked[2], table[0]);
}

// Columns are counted in the characters a reader sees: an accent written apart from its letter
// takes no column of its own, in the table and where its unreached row is marked.
TEST(WholeMachineIngestTexts, AnAccentWrittenApartTakesNoColumn)
{
    const std::string name = "Cafe\u0301 Disk";  // 9 characters, 10 code units
    const std::vector<std::string> table = driveTableLines({{.displayName = name}});
    ASSERT_EQ(table.size(), 3u);
    // Nine visible characters and 9 spaces fill the name column of 18. The zeros end columns of
    // 11, 14, 11, 9, 11 and 12, which together make the 68 of the heading.
    EXPECT_EQ(table[2], "  " + name + std::string(9, ' ') + std::string(10, ' ') + "0" + std::string(13, ' ') + "0" +
                            std::string(10, ' ') + "0" + std::string(8, ' ') + "0" + std::string(10, ' ') + "0" +
                            std::string(11, ' ') + "0");
    EXPECT_EQ(markUnreachedRows(table[2], {name}), "  " + name + std::string(9, ' ') + "   not looked at yet");
}

TEST(WholeMachineIngestFailureRows, MetadataRowsAreCappedAndTheRestCountedAndAMembershipRowPerDrive)
{
    WholeMachineGeneralIngest ingest(WholeMachineIngestServices{});
    Tally tally{.rootPath = "/media/u/Card", .displayName = "Card"};
    EXPECT_TRUE(ingest.metadataFailureRowsWithOverflow().empty());
    // 499 rows leave room for one more under the cap of 500, so the next call crosses the limit in
    // the middle of its list.
    ingest.recordMetadataFailures(
        std::vector<ImportMetadataFailure>(499, {.path = "/media/u/Card/a.jpg", .failure = {.message = "Unreadable."}}),
        tally);
    // Only b.jpg still gets a row. c.jpg and d.jpg are counted without one, and c.jpg, which also
    // stops the import, does not replace the stop reason that b.jpg has set.
    ingest.recordMetadataFailures({{.path = "/media/u/Card/b.jpg", .failure = {.message = "Stop.", .stopsImport = true, .detail = "why"}},
                                   {.path = "/media/u/Card/c.jpg", .failure = {.message = "Later.", .stopsImport = true}},
                                   {.path = "/media/u/Card/d.jpg", .failure = {.message = "More."}}},
                                  tally);
    const WholeMachineIngestState& state = ingest.state();
    EXPECT_EQ(tally.metadataFailures, 502);
    ASSERT_EQ(state.metadataFailureRows.size(), 500u) << "only one of the three found room";
    EXPECT_EQ(state.metadataFailureRows.front().reasonCode, "metadata_read_failed");
    EXPECT_EQ(state.metadataFailureRows.front().message, "Unreadable.");
    EXPECT_EQ(state.metadataFailureRows.back().reasonCode, "metadata_reader_unavailable");
    // The row joins the message and its detail, while the state keeps them apart as reason and
    // detail.
    EXPECT_EQ(state.metadataFailureRows.back().message, "Stop. why");
    EXPECT_EQ(state.metadataStopReason, "Stop.") << "the first stopping failure holds";
    EXPECT_EQ(state.metadataStopDetail, "why");

    tally.membershipChunkFailures = 2;
    // Counts gather in the caller's tally, and the membership count was set only there. The
    // service learns of it through this call, so it has to come before the rows are requested.
    ingest.publishTallies({tally.rootPath}, {{tally.rootPath, tally}});
    const std::vector<OperationLogEvent> rows = ingest.metadataFailureRowsWithOverflow();
    // The 500 kept rows are followed by one that accounts for the rest: 502 - 500 = 2.
    ASSERT_EQ(rows.size(), 501u);
    EXPECT_EQ(rows.back().reasonCode, "metadata_read_failure_overflow");
    EXPECT_EQ(rows.back().message, "2 more metadata read failures are included in the totals.");
    const std::vector<OperationLogEvent> membership = ingest.membershipFailureRows();
    // Two failed batches on one drive make one row that carries the count, not two rows.
    ASSERT_EQ(membership.size(), 1u);
    EXPECT_EQ(membership[0].reasonCode, "membership_filter_failed");
    EXPECT_EQ(membership[0].message, "Card: the already-cataloged check failed for 2 batch(es), so those files were "
                                     "re-read rather than skipped: lost time, never lost photos. ");
}
