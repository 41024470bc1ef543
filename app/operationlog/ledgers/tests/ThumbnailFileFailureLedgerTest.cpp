/*
 * Tests the path from a failed thumbnail to the texts at the end of a build.
 * classifyThumbnailFailure is checked with a table of steps and examinations; the other tests
 * record failures, through the ledger or straight into the tally, and compare the resulting line
 * and events. Whole sentences are compared in many places, so a change of wording in the ledger's
 * code has to be made here too. Event positions matter as well: summaries come first, then the
 * set-aside list, then the list shared by unreachable files and unsaved thumbnails.
 */
#include "app/operationlog/ledgers/ThumbnailFileFailureLedger.h"

#include <cerrno>
#include <cstring>
#include <thread>

#include <gtest/gtest.h>

namespace ovelmere {
namespace {

using Examination = ThumbnailFileExamination;
using Failure = ThumbnailFileFailure;
using Step = ThumbnailFailureStep;

// Keeps the drive connected and the path present, so the rules on those two cannot apply and the
// result rests on the cloud state, the content and the step.
Examination present(Examination::CloudState cloud, Examination::ContentState content)
{
    return {.driveConnected = true, .pathState = Examination::PathState::present, .cloudState = cloud,
            .contentState = content};
}

TEST(ThumbnailFileFailureClassification, TheFirstMatchingRuleDecides)
{
    using P = Examination::PathState;
    using C = Examination::CloudState;
    using R = Examination::ContentState;
    // The path state stays at its default of present, so the drive alone explains the result.
    Examination disconnected{.driveConnected = false};
    // Differs from the next examination in photosOriginal alone, which turns a missing file from
    // not reached into set aside.
    Examination missingOriginal{.pathState = P::missing, .photosOriginal = true};
    Examination missingFile{.pathState = P::missing};
    struct Case {
        const char* name;
        Step step;
        std::optional<Examination> examination;
        Failure expected;
    };
    // Several rows could match more than one rule and so test the order. The first pairs a failed
    // save with a disconnected drive, which gives driveNotConnected for another step. The last
    // three share a local, readable file, where the failed step alone picks the reason.
    const Case cases[] = {
        {"a failed save wins even on a disconnected drive", Step::saveThumbnail, disconnected, Failure::thumbnailNotSaved},
        {"nothing examined", Step::decodePicture, std::nullopt, Failure::stateNotSettled},
        {"drive not connected", Step::decodePicture, disconnected, Failure::driveNotConnected},
        {"missing Photos original", Step::openAsPicture, missingOriginal, Failure::onlyInICloud},
        {"missing file outside a library", Step::openAsPicture, missingFile, Failure::fileMissing},
        {"not a file", Step::openAsPicture, Examination{.pathState = P::notAFile}, Failure::stateNotSettled},
        {"path denied", Step::openAsPicture, Examination{.pathState = P::noAccess}, Failure::noAccess},
        {"path error", Step::openAsPicture, Examination{.pathState = P::failed}, Failure::couldNotBeRead},
        {"placeholder", Step::decodePicture, present(C::placeholder, R::readable), Failure::stateNotSettled},
        {"content denied", Step::decodePicture, present(C::local, R::noAccess), Failure::noAccess},
        {"read failed", Step::decodePicture, present(C::local, R::readFailed), Failure::couldNotBeRead},
        {"content not checked", Step::decodePicture, present(C::local, R::notChecked), Failure::stateNotSettled},
        {"empty", Step::decodePicture, present(C::local, R::empty), Failure::emptyFile},
        {"damaged but readable", Step::decodePicture, present(C::damaged, R::readable), Failure::stateNotSettled},
        {"local, decode failed", Step::decodePicture, present(C::local, R::readable), Failure::pictureNotDecoded},
        {"local, not a picture", Step::openAsPicture, present(C::local, R::readable), Failure::notAPicture},
        {"local video", Step::videoFrame, present(C::local, R::readable), Failure::videoFrameNotMade},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(classifyThumbnailFailure(c.step, c.examination), c.expected);
    }
    EXPECT_EQ(thumbnailFileFailureFromCode("thumbnail_file_missing"), Failure::fileMissing);
    // An unknown code gives no value; it is not mapped to some general reason.
    EXPECT_EQ(thumbnailFileFailureFromCode("thumbnail_something_else"), std::nullopt);
}

TEST(ThumbnailFileFailureLedger, ListsTwoHundredFilesOfAClassAndCountsTheRestInANotListedEvent)
{
    // 100 + 101 failures make 201 set-aside files, one more than the list holds. Each lane uses
    // its own reason, so a lost count would show up in that lane's number.
    ThumbnailFileFailureLedger ledger;
    // Two lanes record at once; every file is counted.
    std::thread first([&] {
        for (int index = 0; index < 100; ++index)
            ledger.record("/p/a" + std::to_string(index) + ".jpg", Failure::pictureNotDecoded);
    });
    std::thread second([&] {
        for (int index = 0; index < 101; ++index)
            ledger.record("/p/b" + std::to_string(index) + ".jpg", Failure::notAPicture);
    });
    // Both lanes must end before the snapshot, or the counts could be partial. Destroying a thread
    // that was not joined would also end the program.
    first.join();
    second.join();
    // Goes to the other list, so it is still named although the set-aside list is full.
    ledger.record("/gone/c.jpg", Failure::fileMissing, ENOENT);

    const ThumbnailFilesWithoutThumbnail files = ledger.snapshot();
    EXPECT_EQ(files.setAsideCount(), 201);
    EXPECT_EQ(files.notReachedCount(), 1);
    // Which of the 201 files is left out depends on how the lanes interleave, so no listed path is
    // checked by name.
    EXPECT_EQ(files.listedSetAside.size(), 200u);
    // notAPicture comes first because of its place in kAllThumbnailFileFailures, not because its
    // count is higher.
    EXPECT_EQ(files.setAsideByReason(), "thumbnail_file_not_a_picture 101, thumbnail_picture_not_decoded 100");

    const std::vector<OperationLogEvent> events = buildEndedEvents(files);
    // Two summaries, 200 listed, one not-listed event, then the one unreachable file.
    ASSERT_EQ(events.size(), 2u + 200u + 1u + 1u);
    EXPECT_EQ(events[0].reasonCode, "thumbnail_build_files_set_aside");
    EXPECT_NE(events[0].message.find("This thumbnail build set aside 201 file(s):"), std::string::npos);
    // None of the 201 is an iCloud original, so the subtraction leaves the full number.
    EXPECT_NE(events[0].message.find(". 201 could not be opened"), std::string::npos);
    EXPECT_EQ(events[1].reasonCode, "thumbnail_build_files_not_reached");
    EXPECT_EQ(events[1].severity, OperationLogSeverity::error);
    // Indexes 0 and 1 are the summaries and 2 to 201 the listed files, which puts this event at
    // 202.
    const OperationLogEvent& notListed = events[202];
    EXPECT_EQ(notListed.reasonCode, "thumbnail_files_set_aside_not_listed");
    EXPECT_EQ(notListed.severity, OperationLogSeverity::warning);
    EXPECT_FALSE(notListed.filePath.has_value());
    EXPECT_EQ(notListed.message,
              "1 more file(s) set aside are not listed one by one: this list shows the first 200.");
    const OperationLogEvent& unreachable = events.back();
    EXPECT_EQ(unreachable.filePath, "/gone/c.jpg");
    // A missing file has no facts to read.
    EXPECT_FALSE(unreachable.readsFileFacts);
    // The expected text is built with strerror because the system's wording differs between
    // platforms.
    EXPECT_NE(unreachable.message.find(" The system reported: " + std::string(std::strerror(ENOENT)) + " (error "
                                       + std::to_string(ENOENT) + ")."),
              std::string::npos);
    EXPECT_TRUE(events[2].readsFileFacts);  // a set-aside file is there: its facts are read
    // The lanes passed no error number, so the sentence about the system is absent.
    EXPECT_EQ(events[2].message.find("reported"), std::string::npos);
}

// Covers the shared list when it holds no unreachable file.
TEST(ThumbnailFileFailureLedger, ABuildWithOnlyUnsavedThumbnailsListsThemAsErrors)
{
    ThumbnailFilesWithoutThumbnail files;
    files.record("/p/x.jpg", Failure::thumbnailNotSaved);
    files.record("/p/y.jpg", Failure::thumbnailNotSaved);
    const std::vector<OperationLogEvent> events = buildEndedEvents(files);
    // One summary and two entries. The list's total is 0 + 2, equal to its length, so no
    // not-listed event follows, and a not-reached count of zero adds no summary.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].reasonCode, "thumbnail_build_thumbnails_not_saved");
    EXPECT_EQ(events[1].severity, OperationLogSeverity::error);
    EXPECT_TRUE(events[1].message.ends_with(" A later build makes this thumbnail again."));
    // The unsaved thumbnails sit in listedNotReached, but this text filters the counts by class
    // and so stays empty.
    EXPECT_EQ(files.notReachedByReason(), "");
    // Both file counts are zero, so neither is followed by brackets with reasons.
    EXPECT_EQ(buildEndedLine(true, 10, 8, files),
              "Thumbnail build stopped before finishing: 10 file(s) checked, 8 thumbnail(s) made, 0 file(s) set aside "
              "with no picture a thumbnail can be made from, 0 file(s) set aside as not reachable, 2 thumbnail(s) made "
              "and not saved.");
}

TEST(ThumbnailFileFailureLedger, TheSummaryTextsNameOnlyReasonsThatOccurredByTheirCodes)
{
    // Two set-aside reasons and one not-reached reason, so each summary can be checked for naming
    // its own class alone.
    ThumbnailFilesWithoutThumbnail files;
    files.record("/a", Failure::emptyFile);
    files.record("/b", Failure::onlyInICloud);
    files.record("/c", Failure::driveNotConnected);
    const std::string line =
        "Thumbnail build finished: 1234 file(s) checked, 1000 thumbnail(s) made, 2 file(s) set aside with no picture a "
        "thumbnail can be made from (thumbnail_file_empty 1, thumbnail_original_only_in_icloud 1), 1 file(s) set aside "
        "as not reachable (thumbnail_drive_not_connected 1), 0 thumbnail(s) made and not saved.";
    EXPECT_EQ(buildEndedLine(false, 1234, 1000, files), line);

    const std::vector<OperationLogEvent> events = buildEndedEvents(files);
    // Guards the two indexes used below. The entries for the three files come after them and are
    // not checked here.
    ASSERT_GE(events.size(), 2u);
    // Of 2 set-aside files 1 is an iCloud original, which leaves 2 - 1 = 1 that could not be
    // opened.
    EXPECT_EQ(events[0].message,
              "This thumbnail build set aside 2 file(s): no thumbnail could be made for them, and they do not keep the "
              "build from counting as finished. 1 could not be opened or decoded as a picture or video although the "
              "file is on its drive and the app read it, and 1 are Apple Photos originals that are not on this "
              "computer (normally because Apple Photos keeps them in iCloud). By reason: thumbnail_file_empty 1, "
              "thumbnail_original_only_in_icloud 1. The files are named in the entries that follow, the first 200 one "
              "by one.");
    // The 200 in this text is the list limit and is printed even when, as here, a single file
    // follows.
    EXPECT_EQ(events[1].message,
              "1 file(s) could not be reached, so no thumbnail was made for them. They are marked as not reachable: "
              "counted here and on screen, and set aside, so they do not keep the build or a saved Scan Everything job "
              "from going on with the photos that do have a thumbnail. By reason: thumbnail_drive_not_connected 1. A "
              "later thumbnail build tries them again, for example File > Build Thumbnail Cache once the drive or the "
              "files are back. The files are named in the entries that follow, the first 200 of them and of any "
              "thumbnails not saved, one by one.");
}

}  // namespace
}  // namespace ovelmere
