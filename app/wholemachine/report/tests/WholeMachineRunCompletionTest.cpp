/*
 * Checks what is kept and said when a scan ends: the stored completion snapshot, the receipt
 * sentences, the rule for when a saved scan is settled, and the short report kept in the log.
 * Snapshots go through encode and decode, where unset fields must stay unset and malformed ones
 * must refuse the whole record. The settling rule is tried by changing one clean set of facts a
 * little at a time. Retained reports are built from drive tallies, with a snapshot's counts taking
 * precedence where it has them.
 */
#include "app/wholemachine/report/WholeMachineRunCompletion.h"

#include <limits>

#include <QJsonDocument>
#include <gtest/gtest.h>

#include "app/wholemachine/ingest/WholeMachineIngestRecords.h"
#include "app/wholemachine/libraries/WholeMachineJobMarker.h"
#include "app/wholemachine/report/WholeMachineScanSummary.h"

using namespace ovelmere;
using namespace ovelmere::WholeMachineRunCompletion;
using Snapshot = WholeMachineCompletionSnapshot;

TEST(WholeMachineCompletionSnapshot, StoredFormKeepsOnlyWhatIsSet)
{
    const Snapshot bare{.discovery = "d", .files = "f", .messages = {"m"}};
    const QJsonObject object = QJsonDocument::fromJson(QByteArray::fromStdString(bare.encode())).object();
    // QJsonObject returns its keys sorted, so the expected list is alphabetical. These six are
    // written even when empty; the counts, layout, summary and technical text are left out until
    // set.
    EXPECT_EQ(object.keys(), (QStringList{"discovery", "files", "importSucceeded", "libraries", "messages", "receipts"}));
    EXPECT_EQ(Snapshot::decode(bare.encode()), bare);

    // failed is set to 0 on purpose: the round trip must bring back a zero and not an unset count.
    const Snapshot full{.discovery = "d", .importSucceeded = true, .total = 3, .succeeded = 2, .skipped = 1, .failed = 0,
                        .layout = 2, .summary = QJsonObject{{"drives", 3}}, .technical = "t"};
    EXPECT_EQ(Snapshot::decode(full.encode()), full);

    EXPECT_FALSE(Snapshot::decode(R"({"discovery":"","libraries":"","files":"","receipts":"","importSucceeded":true})"))
        << "messages are required";
    // The summary inside is checked by type as well. One bad field refuses the whole snapshot,
    // rather than only the summary being dropped.
    EXPECT_FALSE(Snapshot::decode(R"({"discovery":"","libraries":"","files":"","receipts":"","importSucceeded":true,)"
                                  R"("messages":[],"summary":{"drivesTotal":"12"}})"))
        << "a summary key of the wrong type refuses the snapshot";
    const auto noLayout = Snapshot::decode(
        R"({"discovery":"","libraries":"","files":"","receipts":"","importSucceeded":false,"messages":[]})");
    // A missing layout is no error, and it stays unset instead of turning into 0, so a reader can
    // tell such a snapshot from one that states its layout.
    ASSERT_TRUE(noLayout);
    EXPECT_EQ(noLayout->layout, std::nullopt);
}

// A stored count that is no whole number in the 64-bit range refuses what holds it, in every
// record the saved scan and the preferences keep, rather than read as some other number.
TEST(WholeMachineRunCompletion, AStoredNumberOutOfRangeRefusesItsRecord)
{
    struct Case {
        const char* number;
        std::optional<int64_t> read;
    };
    // 9223372036854774784 is 2^63 - 1024, the largest double below 2^63, so it survives even when
    // the number is read as a double. The next case is 2^63 itself, one more than int64_t can
    // hold, while -2^63 is just inside the range.
    const Case cases[] = {
        {"7", 7},
        {"-9223372036854775808", std::numeric_limits<int64_t>::min()},
        {"9223372036854774784", 9223372036854774784},
        {"9223372036854775808", std::nullopt},
        {"1e300", std::nullopt},
        {"-1e300", std::nullopt},
        {"2.5", std::nullopt},
    };
    // 12345 marks the spot in the encoded text where each case puts its own number, so the digits
    // must not turn up earlier in that text.
    std::string summaryText = encodeScanSummary(WholeMachineScanSummary{.drivesTotal = 12345});
    const std::size_t at = summaryText.find("12345");
    ASSERT_NE(at, std::string::npos);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        const std::string n = c.number;
        const auto marker = WholeMachineJobMarker::decode(R"({"runId":)" + n + R"(,"startedAt":"then"})");
        // ASSERT and not EXPECT, here and for the other records: the values are dereferenced
        // below, which needs them to be present.
        ASSERT_EQ(marker.has_value(), c.read.has_value()) << "the run marker";
        const auto snapshot = Snapshot::decode(
            R"({"discovery":"","libraries":"","files":"","receipts":"","importSucceeded":false,"messages":[],"total":)" +
            n + "}");
        ASSERT_EQ(snapshot.has_value(), c.read.has_value()) << "the completion snapshot";
        // The replacement works on a temporary copy. Changing summaryText itself would make the
        // stored position and the length of 5 wrong for the next case.
        const auto summary = decodeScanSummary(std::string(summaryText).replace(at, 5, n));
        ASSERT_EQ(summary.has_value(), c.read.has_value()) << "the scan summary";
        const auto plan = WholeMachineCloudDownloadPlan::fromJson(
            QJsonDocument::fromJson(QByteArray::fromStdString(
                                        R"({"consentedRoots":["/"],"expectedFiles":1,"expectedBytes":)" + n + "}"))
                .object());
        ASSERT_EQ(plan.has_value(), c.read.has_value()) << "the cloud download plan";
        if (c.read) {
            EXPECT_EQ(marker->runId, *c.read);
            EXPECT_EQ(snapshot->total, c.read);
            EXPECT_EQ(summary->drivesTotal, *c.read);
            EXPECT_EQ(plan->expectedBytes, *c.read);
        }
    }
}

TEST(WholeMachineRunCompletion, ReceiptsSayWhatTheSavedScanHolds)
{
    // The counts fit together: 1 acknowledged and 2 pending make the 3 found.
    const ScanWorklistStore::Counts counts{.total = 3, .pending = 2, .acknowledged = 1, .retryable = 0};
    EXPECT_EQ(discoveryReceipt(counts), "Saved scan so far: 3 found, 1 done, 2 still to add, 0 to try again.");
    // The second argument is the number of photo libraries not yet fully added; it adds a last
    // sentence whose noun and verb follow the number, as the check with 2 shows.
    EXPECT_EQ(acceptedRunReceipt(counts, 1),
              "Saved scan so far: 1 done, 2 still to add, 0 to try again. Thumbnails and the other work that follows a "
              "scan are kept track of apart from these numbers. 1 photo library you chose has not been fully added "
              "yet.");
    EXPECT_NE(acceptedRunReceipt(counts, 2).find(" 2 photo libraries you chose have not been fully added yet."),
              std::string::npos);
    // A count at the very top of int64_t is worded "at least", while the 1 and 0 beside it are
    // given as exact.
    EXPECT_EQ(inMemoryReceipt(std::numeric_limits<int64_t>::max(), 1, 0, 0),
              "This scan so far: at least 9,223,372,036,854,775,807 added, 1 already in your library, 0 not read. "
              "Thumbnails and the other work that follows a scan are kept track of apart from these numbers.");
}

// A run's end settles its saved scan only with nothing left; a run in memory walked every drive
// again, so neither the worklist's leftovers nor a folder it could not open hold it back, but a
// drive its walk did not finish does.
TEST(WholeMachineRunCompletion, ARunSettlesOnlyWithNothingLeft)
{
    const ScanWorklistStore::Counts none{};
    const ScanWorklistStore::Counts pending{.total = 3, .pending = 2};
    // The starting point for the cases: counts that were read and are all zero, and a walk that
    // finished and reached every drive. On its own it settles.
    const RunEndFacts clean{.counts = none, .walkFinished = true, .walkReachedEveryDrive = true};
    struct Case {
        const char* name;
        RunEndFacts facts;
        bool sourcesLeft;
        bool settled;
    };
    // Copies the clean facts and applies one change, so a case differs from a settled run only in
    // the fields it names.
    auto with = [&clean](auto change) {
        RunEndFacts facts = clean;
        change(facts);
        return facts;
    };
    const Case cases[] = {
        {"nothing left", clean, false, true},
        {"a failure", with([](RunEndFacts& f) { f.failed = true; }), false, false},
        {"a stop", with([](RunEndFacts& f) { f.stopAsked = true; }), false, false},
        {"counts unread", with([](RunEndFacts& f) { f.counts.reset(); }), false, false},
        {"files still to add", with([&pending](RunEndFacts& f) { f.counts = pending; }), false, false},
        {"a library not added", with([](RunEndFacts& f) { f.librariesNotAdded = 1; }), false, false},
        {"a walk left unfinished", with([](RunEndFacts& f) { f.walkFinished = false; }), true, false},
        {"in memory, with leftovers and a folder not opened", with([&pending](RunEndFacts& f) {
             // Two files are pending and walkFinished is false, but walkReachedEveryDrive keeps
             // its true from the clean facts. That is enough for a run in memory to settle.
             f.inMemory = true;
             f.counts = pending;
             f.walkFinished = false;
         }),
         false, true},
        {"in memory, a drive not walked to its end", with([](RunEndFacts& f) {
             // The same unfinished walk, now with a drive not reached to its end: this alone turns
             // the result around and leaves sources unfinished.
             f.inMemory = true;
             f.walkFinished = false;
             f.walkReachedEveryDrive = false;
         }),
         true, false},
        {"in memory, stopped", with([](RunEndFacts& f) {
             // Being in memory excuses leftovers but not a stop. No source counts as left, and
             // still the run does not settle.
             f.inMemory = true;
             f.stopAsked = true;
         }),
         false, false},
        {"after a look that holds it back", with([](RunEndFacts& f) { f.lookHoldsBack = true; }), true, false},
        {"after a look that does not", with([](RunEndFacts& f) {
             // Once lookHoldsBack is set it decides in place of walkFinished: false lets the run
             // settle even though the walk did not finish.
             f.walkFinished = false;
             f.lookHoldsBack = false;
         }),
         false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sourcesLeftUnfinished(c.facts), c.sourcesLeft);
        EXPECT_EQ(hasSettled(c.facts), c.settled);
    }
}

TEST(WholeMachineRunCompletion, RetainedReportPrefersTheSnapshotsCounts)
{
    // The tally adds up to its 10 candidates: 5 inserted, 2 + 1 = 3 skipped, and 1 + 1 = 2 failed,
    // with a metadata failure counted as a failure.
    const std::vector<WholeMachineIngestDriveTally> tallies{
        {.candidates = 10, .skippedAlreadyCatalogued = 2, .inserted = 5, .skippedCloudOnly = 1, .failed = 1,
         .metadataFailures = 1}};
    // The first flag is success, the second a stop. Not successful but stopped gives cancelled;
    // with both false, as further down, the outcome is failed. The messages are added to the
    // summary sentence in order.
    const WholeMachineRetainedReport stopped = retainedReport(false, true, {"Stopped early.", "More."}, std::nullopt, tallies);
    EXPECT_EQ(stopped.outcome, OperationLogOutcome::cancelled);
    EXPECT_EQ(stopped.total, 10);
    EXPECT_EQ(stopped.succeeded, 5);
    EXPECT_EQ(stopped.skipped, 3);
    EXPECT_EQ(stopped.failed, 2);
    EXPECT_EQ(stopped.summary, "Scan Everything ended with incomplete or failed work. Stopped early. More.");

    // Only the total is set, so 99 replaces the tallies' 10 while the other counts still come from
    // the tallies. The mixed numbers need not add up.
    const Snapshot snapshot{.total = 99};
    const WholeMachineRetainedReport done = retainedReport(true, false, {}, snapshot, tallies);
    EXPECT_EQ(done.outcome, OperationLogOutcome::completed);
    EXPECT_EQ(done.total, 99);
    EXPECT_EQ(done.succeeded, 5) << "a count the snapshot lacks comes from the tallies";
    EXPECT_EQ(done.summary, "Scan Everything processing completed.");
    EXPECT_EQ(retainedReport(false, false, {}, std::nullopt, tallies).outcome, OperationLogOutcome::failed);

    EXPECT_EQ(walkOnlyReport(false, 4, "").summary, "Scan Everything looked through your drives. Nothing was cataloged.");
    EXPECT_EQ(walkOnlyReport(true, 4, "").outcome, OperationLogOutcome::cancelled);
}


// The start of a saved scan reads as the locale's date with the month abbreviated, then its
// short time; noon UTC on 3 March 2026 is 3 March in every time zone within eleven hours.
TEST(WholeMachineRunCompletion, SavedScanDescriptionGivesTheStartWithAnAbbreviatedDate)
{
    struct Case { QLocale locale; const char* date; };
    const Case cases[] = {
        {QLocale(QLocale::English, QLocale::UnitedStates), "Mar 3, 2026, "},
        {QLocale(QLocale::German, QLocale::Germany), "3. M\u00E4rz 2026, "},
    };
    // The default locale belongs to the whole process, so it is put back at the end. The checks in
    // the loop are EXPECTs, which do not leave the test, so a failed one still lets the restoring
    // line run.
    const QLocale before;
    // From 1 January 2001 to 3 March 2026 there are 9,192 days; 9,192 x 86,400 + 43,200 seconds
    // for noon gives 794,232,000.
    constexpr double kNoonThirdMarch2026 = 794232000;  // seconds since 2001-01-01 UTC
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale.name().toStdString());
        QLocale::setDefault(c.locale);
        const std::string text = savedScanDescription(kNoonThirdMarch2026);
        // Only the beginning and the end of the text are compared, because the time between them
        // depends on the machine's time zone.
        EXPECT_EQ(text.rfind(std::string("Saved scan started ") + c.date, 0), 0u) << text;
        EXPECT_TRUE(text.ends_with(". Resume continues the saved run. Go with new choices replaces the resumable scan."))
            << text;
    }
    QLocale::setDefault(before);
}
