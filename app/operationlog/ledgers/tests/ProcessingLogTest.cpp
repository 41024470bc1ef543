/*
 * Pins the wording and the log level of the lines that end culling and search index runs, and the
 * limit on skipped photos listed one by one. Line builders are called directly for their text,
 * while the logging functions run under a ScopedLogCapture that puts each message into a local
 * vector. The skipped-photo listing keeps state between calls, so the steps of its test depend on
 * their order.
 */
#include "app/operationlog/ledgers/ProcessingLog.h"

#include <gtest/gtest.h>

#include "platform/log/Logger.h"

namespace ovelmere {
namespace {

TEST(ProcessingLog, CullingEndedLineJoinsItsTenParts)
{
    // Stopped and failed at once, so the line has to carry both. The five counts all differ, so
    // two swapped fields would show in the text.
    const CullingEnded stoppedWithFailure{.wholeCatalog = false, .analyzed = 5, .skipped = 1, .failed = 2, .total = 9,
                                          .cancelled = true, .failureStage = "grouping", .afterEditorSave = true,
                                          .similarSetAside = 3};
    EXPECT_EQ(cullingEndedLine(stoppedWithFailure, true),
              "Intelligent Culling ended: stopped, with a failure at stage grouping. wholeCatalogPassOwedAtNextLaunch=true "
              "(after an editor save: the flag can still be cleared once the save's record is written) scope=selection "
              "analyzed=5 skipped=1 failed=2 total=9 similarSetAside=3 cancelled=true detail=none");
    // The note about the editor save depends on the owed flag too: afterEditorSave is set here,
    // yet with the flag false the note is absent. Fields left at their defaults are still printed.
    EXPECT_EQ(cullingEndedLine({.afterEditorSave = true, .detail = "x"}, false),
              "Intelligent Culling ended: finished. wholeCatalogPassOwedAtNextLaunch=false scope=whole catalog analyzed=0 "
              "skipped=0 failed=0 total=0 similarSetAside=0 cancelled=false detail=x");

    std::vector<platform::LogMessage> logged;
    // Declared after the vector it writes to, so the capture ends before the vector is destroyed.
    platform::ScopedLogCapture capture([&](const platform::LogMessage& message) { logged.push_back(message); });
    logCullingEnded({.analyzed = 3, .total = 3}, false);
    logCullingEnded(stoppedWithFailure, true);
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_EQ(logged[0].category, "Culling");
    EXPECT_EQ(logged[0].level, platform::LogLevel::notice) << "a finished run reaches the log without a debug switch";
    EXPECT_EQ(logged[1].level, platform::LogLevel::error);
}

TEST(ProcessingLog, SkippedPhotosAreListedUpToFiveThousandPerRun)
{
    CullingSkippedListing listing;
    // The same path 4999 times: each copy takes a place, as the listing does not merge duplicates.
    std::vector<std::string> batch(4999, "/p.jpg");
    EXPECT_EQ(listing.admit(batch).size(), 4999u);
    // 4999 + 1 reaches the limit of 5000, so the first path gets the last place and the second is
    // only counted.
    EXPECT_EQ(listing.admit({"/a.jpg", "/b.jpg"}), std::vector<std::string>{"/a.jpg"});
    for (int index = 0; index < 5000; ++index)
        listing.addPending({.reasonCode = "culling_skipped"});
    std::vector<OperationLogEvent> drained = listing.drain();
    // 5000 pending events plus one that counts the path turned away above.
    ASSERT_EQ(drained.size(), 5001u);
    EXPECT_EQ(drained.back().reasonCode, "culling_skipped_not_listed");
    EXPECT_EQ(drained.back().message,
              "1 more skipped photo(s) are not listed one by one: this run lists the first 5000 and counts the rest.");
    // Draining clears the events and the left-out count, but not the places used in this run.
    EXPECT_TRUE(listing.drain().empty());
    // The limit holds for the whole run: later batches are only counted.
    EXPECT_TRUE(listing.admit({"/c.jpg", "/d.jpg"}).empty());
    // Counts the two paths just refused and not the one reported by the earlier drain, which would
    // make 3.
    EXPECT_EQ(listing.drain().back().message.substr(0, 2), "2 ");
    // With no known thumbnail state the sentence must say it was not checked, and not claim that
    // it is missing.
    EXPECT_EQ(cullingSkippedMessage(std::nullopt),
              "Intelligent Culling skipped this photo: it found nothing to analyze. What the thumbnail cache held for it "
              "was not checked: the check did not finish, or this run had stopped checking after 3 checks that did not "
              "finish. The photo is offered again on a later run.");
}

TEST(ProcessingLog, SearchIndexRunsAreLoggedAsErrorsOnlyWhenTheyFailed)
{
    std::vector<platform::LogMessage> logged;
    platform::ScopedLogCapture capture([&](const platform::LogMessage& message) { logged.push_back(message); });
    // The attempted count is not set and must still appear in the line as 0.
    logSearchIndexRunEnded({.outcome = SearchIndexRunOutcome::clean, .candidateCount = 4, .storedCount = 4});
    logSearchIndexRunEnded({.outcome = SearchIndexRunOutcome::failed, .failureMessage = "model missing"});
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_EQ(logged[0].category, "SearchIndex");
    EXPECT_EQ(logged[0].subsystem, "com.quenmoor.Ovelmere");
    EXPECT_EQ(logged[0].level, platform::LogLevel::notice) << "a clean run reaches the log without a debug switch";
    EXPECT_EQ(logged[0].text,
              "Search index run ended: outcome=clean. candidates=4 attempted=0 stored=4 missingThumbnail=0 "
              "unreadableThumbnail=0 embeddingFailed=0 droppedRemoved=0 failureMessage=none");
    EXPECT_EQ(logged[1].level, platform::LogLevel::error);
    EXPECT_TRUE(logged[1].text.ends_with("failureMessage=model missing"));
    // A lookup failure without an error text is spelled out as "not reported" and not left blank.
    EXPECT_EQ(scanLookupFailedLine("Backup Drive", 2, std::nullopt),
              "Scan: the already-cataloged lookup failed for 2 batch(es) on Backup Drive. Those files were read again "
              "and added, none was skipped. First error: not reported");
}

}  // namespace
}  // namespace ovelmere
