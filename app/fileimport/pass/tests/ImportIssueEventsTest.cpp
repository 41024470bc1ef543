/*
 * Checks how the results of an import are turned into text and log events: lookup summaries,
 * events for storage and metadata failures, the shortened line for details that could not be
 * saved, and the outcome of a run. The functions are called directly with hand-built values,
 * without a catalogue or files. Many expected strings are exact, so a change of wording, plural or
 * order shows up here.
 */
#include "app/fileimport/pass/ImportIssueEvents.h"

#include <gtest/gtest.h>

#include "app/fileimport/pass/ChosenItemsImport.h"

namespace ovelmere {
namespace {

TEST(ImportIssueEvents, SummariesAndReportLinesFollowTheCounts)
{
    // count includes chosen and slow items, so the places left over are count - chosen - slow: 8 -
    // 2 - 1 = 5 in the third case. last is the closing line for what the samples do not show, 1200
    // - 32 = 1168 in the fifth, or null when nothing is held back.
    struct Case { int64_t count, chosen, slow; size_t samples; const char* summary; const char* last; };
    const Case cases[] = {
        {0, 0, 0, 0, "", nullptr},
        {1, 0, 0, 1, "1 place in the chosen folders could not be read.", nullptr},
        {8, 2, 1, 8, "2 chosen items could not be opened. 1 chosen item is waiting for a drive that did not answer in "
                     "time. 5 places in the chosen folders could not be read.", nullptr},
        {33, 0, 3, 32, "3 chosen items are waiting for a drive that did not answer in time. 30 places in the chosen "
                       "folders could not be read.", "1 more lookup failure."},
        {1200, 1, 0, 32, "1 chosen item could not be opened. 1199 places in the chosen folders could not be read.",
         "1168 more lookup failures."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        const ImportLookupIssues issues{.count = c.count, .samples = std::vector<std::string>(c.samples, "line"),
                                        .chosenItemCount = c.chosen, .slowDriveCount = c.slow};
        EXPECT_EQ(lookupIssueSummary(issues), c.summary);
        const std::vector<std::string> lines = lookupReportLines(issues);
        EXPECT_EQ(lines.size(), c.samples + (c.last ? 1 : 0));
        if (c.last) {
            EXPECT_EQ(lines.back(), c.last);
        }
    }

    // Entries left out for good are said for what they are, not counted as places to read again.
    const ImportLookupIssues leftOut{.count = 4, .samples = std::vector<std::string>(4, "line"),
                                     .leftOut = {"/a\\xFF.jpg", "/b\\xFE.jpg", "/Trip"}, .folderLinks = {"/Trip"}};
    // folderLinks repeats an entry of leftOut, so the four issues split into one link, 3 - 1 = 2
    // bad names and 4 - 3 = 1 place that may open later.
    EXPECT_EQ(lookupIssueSummary(leftOut),
              "1 place in the chosen folders could not be read. 2 items in the chosen folders were left out because "
              "their names are not valid UTF-8, which the library cannot hold. 1 symbolic link to a folder was left "
              "out, because no link is followed inside a chosen folder.");
    EXPECT_EQ(retryableLookupSummary(leftOut), "1 place in the chosen folders could not be read.");
}

TEST(ImportIssueEvents, StorageAndFailureEventsCarryTheirCodesInOrder)
{
    std::vector<OperationLogEvent> events;
    // One event per path, with the unconfirmed path ahead of the unattempted ones, so /b and /c
    // follow /a.
    appendStorageIssueEvents({.unconfirmed = {"/a"}, .unattempted = {"/b", "/c"}}, false, events);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].severity, OperationLogSeverity::error);
    EXPECT_EQ(events[0].reasonCode, "library_storage_unconfirmed");
    EXPECT_EQ(events[1].reasonCode, "library_check_not_finished");
    EXPECT_EQ(events[1].message, "The library check did not finish. This item was left for another import.");
    EXPECT_EQ(events[2].filePath, "/c");

    // Two failures carry stopsImport, so the checks below can show that the first stop is picked,
    // /y and not /z. The event joins message and detail with a space, while readerStopMessage
    // gives the message alone.
    const std::vector<ImportMetadataFailure> failures = {
        {.path = "/x", .failure = {.message = "Bad."}},
        {.path = "/y", .failure = {.message = "Stopped.", .stopsImport = true, .detail = "Why."}},
        {.path = "/z", .failure = {.message = "Later stop.", .stopsImport = true}},
    };
    const std::vector<OperationLogEvent> failed = metadataFailureEvents(failures);
    EXPECT_EQ(failed[0].message, "Bad.") << "no trailing space without a detail";
    EXPECT_EQ(failed[0].reasonCode, "metadata_read_failed");
    EXPECT_EQ(failed[1].message, "Stopped. Why.");
    EXPECT_EQ(failed[1].reasonCode, "metadata_reader_unavailable");
    EXPECT_EQ(firstReaderStop(failures)->path, "/y");
    EXPECT_EQ(readerStopMessage({.metadataFailures = failures}), "Stopped.");

    // The sample begins with a path, yet filePath stays unset and the event is marked
    // readsFileFacts.
    const OperationLogEvent line = lookupSampleEvents({"/p\nReading: denied"}).at(0);
    EXPECT_EQ(line.filePath, std::nullopt);
    EXPECT_TRUE(line.readsFileFacts);
    // Line breaks become " | ", so the detail stays on one line. That makes 8 + 1000 characters,
    // over the limit of 1000, hence the ellipsis at the end.
    const std::string unsaved = unsavedImportDetailLine({.reasonCode = "r", .message = "a\nb\n" + std::string(1000, 'x')});
    EXPECT_EQ(unsaved.find('\n'), std::string::npos);
    EXPECT_NE(unsaved.find("a | b | x"), std::string::npos);
    EXPECT_TRUE(unsaved.ends_with("x…"));
}

// The system-log line counts what a reader sees as one character: an accented letter written
// with a combining mark, or an emoji outside the basic plane, is never cut in two.
TEST(ImportIssueEvents, UnsavedDetailsAreCutByCharactersAsTheyAreSeen)
{
    // Each letter is two code points and three UTF-8 bytes but one visible character, so 1001 of
    // them exceed the limit by one. A cut at 1000 bytes or code points would keep far fewer
    // letters.
    std::string accented;
    for (int i = 0; i < 1001; ++i)
        accented += "e\xCC\x81";  // e + combining acute
    std::string expected;
    for (int i = 0; i < 1000; ++i)
        expected += "e\xCC\x81";
    // The two spaces after [r] enclose an empty place for the path, since filePath is unset.
    EXPECT_EQ(unsavedImportDetailLine({.reasonCode = "r", .message = accented}), "File Import detail not saved to "
                                                                                 "Logging [r]  " + expected + "…");
    std::string faces;
    for (int i = 0; i < 1001; ++i)
        faces += "\xF0\x9F\x98\x80";  // U+1F600, two UTF-16 units
    // 1000 faces of four bytes each must survive; a limit counted in UTF-16 units would keep 500
    // of them.
    const std::string line = unsavedImportDetailLine({.reasonCode = "r", .message = faces});
    EXPECT_EQ(line.size(), std::string("File Import detail not saved to Logging [r]  ").size() + 1000 * 4 +
                               std::string("…").size());

    // The path has a limit of its own, 1024 characters, apart from the 1000 of the message. This
    // one is 1500 long, so it loses 476 and gets its own ellipsis.
    const std::string longPath = "/" + std::string(1499, 'p');
    const std::string withPath = unsavedImportDetailLine({.filePath = longPath, .reasonCode = "r", .message = "m"});
    EXPECT_EQ(withPath, "File Import detail not saved to Logging [r] " + longPath.substr(0, 1024) + "… m");
    EXPECT_EQ(unsavedImportDetailLine({.reasonCode = "r", .message = std::string(1000, 'x')}),
              "File Import detail not saved to Logging [r]  " + std::string(1000, 'x'))
        << "exactly 1000 characters are not cut";
}

TEST(ImportIssueEvents, AncestorFoldersOfAPathLeaveTheSet)
{
    struct Case { std::set<std::string> folders; std::string path; std::set<std::string> left; };
    // Parents at any height go and unrelated folders stay: /a/b/photo.jpg removes /a/b and /a but
    // not /c. The root counts as a parent of /photo.jpg, while a relative path has no ancestor in
    // the set.
    const Case cases[] = {
        {{"/a", "/a/b", "/c"}, "/a/b/photo.jpg", {"/c"}},
        {{"/", "/a"}, "/photo.jpg", {"/a"}},
        {{"/a"}, "photo.jpg", {"/a"}},
        {{}, "/a/x.jpg", {}},
    };
    // Copied by value, because removeAncestorFolders edits the set in place and the table is
    // const.
    for (Case c : cases) {
        SCOPED_TRACE(c.path);
        removeAncestorFolders({c.path}, c.folders);
        EXPECT_EQ(c.folders, c.left);
    }
}

TEST(ImportIssueEvents, TheRunOutcomeFollowsStopsStoragePausesAndLookups)
{
    const ImportLookupIssues none{};
    const ImportLookupIssues three{.count = 3};
    struct Case {
        FileImportStorageIssues storage;
        std::optional<std::string> stop;
        bool paused;
        ImportLookupIssues lookups;
        OperationLogOutcome outcome;
        const char* summary;
    };
    // A pause by itself gives cancelled, but the fourth case is paused with an unsent item and
    // must still be failed: the storage issue outranks the pause. Lookup issues, in the last case,
    // add a sentence without changing completed.
    const Case cases[] = {
        {{}, std::nullopt, false, none, OperationLogOutcome::completed, "Imported 12 of 40 discovered files."},
        {{}, std::nullopt, true, none, OperationLogOutcome::cancelled,
         "Paused after adding 12 records from 40 files reached so far. The rest stay pending."},
        {{.unconfirmed = {"/a", "/b"}}, std::nullopt, false, none, OperationLogOutcome::failed,
         "The library could not confirm that every selected photo was stored."},
        {{.unsent = {"/a"}}, std::nullopt, true, none, OperationLogOutcome::failed,
         "Import stopped before it could check every selected item in the library."},
        {{}, "M", false, none, OperationLogOutcome::failed, "Import stopped after adding 12 records. M"},
        {{}, std::nullopt, false, three, OperationLogOutcome::completed,
         "Imported 12 of 40 discovered files. 3 places in the chosen folders could not be read."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.summary);
        const ImportRunOutcome run = importRunOutcome(12, 40, c.storage, c.stop, c.paused, c.lookups);
        EXPECT_EQ(run.outcome, c.outcome);
        EXPECT_EQ(run.summary, c.summary);
    }
}

}  // namespace
}  // namespace ovelmere
