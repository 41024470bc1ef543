/*
 * Plants photos and sidecars in a temporary folder and checks when a save may count them as the
 * files it wrote. A recovery record carries the expected paths, content proofs and file
 * identities. The first two tests fill it by hand and pass it to the checks directly; the third
 * stores it in a journal, and the lookups find it there by id. The checks are coroutines, so each
 * is run to its end with QCoro::waitFor before the next file is changed. The last test covers the
 * message of the error that lists unfinished closeout steps.
 */
#include "app/editor/save/EditorSaveCloseoutChecks.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "app/editor/save/EditorSaveRecoveryJournal.h"
#include "app/editor/save/EditorSaveTypes.h"
#include "app/infrastructure/testing/ModalAlerts.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/TempDir.h"

namespace ovelmere {
namespace {

namespace fs = std::filesystem;
namespace writer = editing::AtomicExportFileWriter;
namespace checks = EditorSaveCloseoutChecks;

void write(const fs::path& file, const std::string& text)
{
    // The stream is a temporary, so it is flushed and closed at the end of this statement; a proof
    // or identity taken next sees the whole text.
    std::ofstream(file, std::ios::trunc) << text;
}

TEST(EditorSaveCloseoutChecks, PathsProveTheDestinationOnlyWhenTheyAreItWithTheProvedBytes)
{
    testing::ensureApplication();
    testing::TempDir dir;
    const fs::path destination = dir.path() / "dest.jpg";
    write(destination, "saved bytes");
    write(dir.path() / "other.jpg", "saved bytes");  // the same bytes, another file
    // Gives the destination a second spelling, link/dest.jpg, which passes only if paths are
    // resolved and not compared as text.
    fs::create_directory_symlink(dir.path(), dir.path() / "link");
    EditorSaveRecoveryRecord record;
    record.destinationPath = destination.string();
    // Has to be taken while the file still holds "saved bytes"; the rewrite further down is
    // measured against it.
    record.destinationContentProof = writer::contentProof(destination);

    struct Case {
        const char* name;
        std::vector<std::string> paths;
        bool proved;
    };
    // One foreign path fails the whole list, even beside the right one: the last case names the
    // destination first and is still refused.
    const Case cases[] = {
        {"no paths", {}, true},
        {"the destination", {destination.string()}, true},
        {"the destination through a linked folder", {(dir.path() / "link" / "dest.jpg").string()}, true},
        {"another file with the same bytes", {destination.string(), (dir.path() / "other.jpg").string()}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(QCoro::waitFor(checks::pathsResolveToProvedDestination(c.paths, record)), c.proved);
    }

    // Both texts are 11 characters long, so a check that looked at the size alone would still
    // accept the file.
    write(destination, "other bytes");  // same size, other content
    EXPECT_FALSE(QCoro::waitFor(checks::destinationMatchesProof(record, destination.string())));
    EXPECT_FALSE(QCoro::waitFor(checks::pathsResolveToProvedDestination({destination.string()}, record)));
    record.destinationContentProof.reset();
    EXPECT_FALSE(QCoro::waitFor(checks::destinationMatchesProof(record, destination.string())));
    // An empty list claims nothing, so it passes even here, with no proof in the record and other
    // bytes on disk.
    EXPECT_TRUE(QCoro::waitFor(checks::pathsResolveToProvedDestination({}, record)));
}

// What settling the sidecar does with what it finds at the names the save recorded.
TEST(EditorSaveCloseoutChecks, SettlingTheSidecarRemovesOnlyTheFilesFoundBeforeTheSave)
{
    testing::ensureApplication();
    testing::TempDir dir;
    const fs::path sidecar = dir.path() / "dest.jpg.ovelmere.json";
    struct Case {
        const char* name;
        bool staleRequest;         // strip all metadata: the older sidecar is retired, none written
        bool existedBefore;        // a sidecar was there when the name was chosen
        bool changedSinceChoice;   // and someone changed it since
        bool newSidecarInstalled;  // the save's own sidecar is there, proved
        bool settled;
        bool remains;              // a file is left at the sidecar's name
    };
    const Case cases[] = {
        {"the save's sidecar, proved", false, true, false, true, true, true},
        // The save's own sidecar is still owed: removing the older one does not settle it.
        {"cut off before its sidecar, the older one untouched", false, true, false, false, false, false},
        {"cut off before its sidecar, the older one changed", false, true, true, false, false, true},
        {"cut off before its sidecar, none before", false, false, false, false, false, false},
        {"the older sidecar retired", true, true, false, false, true, false},
        {"the older sidecar changed since the choice, left with a notice", true, true, true, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case may have left; removing a file that is not there is no
        // error.
        fs::remove(sidecar);
        EditorSaveRecoveryRecord record;
        record.destinationPath = (dir.path() / "dest.jpg").string();
        record.sidecarExistedBeforeCommit = c.existedBefore && !c.staleRequest;  // as the save records it
        std::optional<writer::ExistingFileIdentity> before;
        if (c.existedBefore) {
            write(sidecar, "{\"older\": true}");
            // Identifies the older file before the rewrites below, so a later change shows up as a
            // mismatch with the record.
            before = writer::existingFileIdentity(sidecar).identity;
        }
        // The record names the sidecar either as a stale one to retire or as the save's own to
        // write, never as both. The same identity goes into the matching field.
        if (c.staleRequest) {
            record.staleSidecarPath = sidecar.string();
            record.staleSidecarIdentityBeforeCommit = before;
        } else {
            record.sidecarPath = sidecar.string();
            record.sidecarIdentityBeforeCommit = before;
        }
        // The new text has 37 characters against 15 in the older one, so the change shows in the
        // size and does not hang on two quick writes getting different timestamps.
        if (c.changedSinceChoice)
            write(sidecar, "{\"someone else's\": true, \"longer\": 1}");
        // Only this branch records a content proof. Without one, a save that owes a sidecar stays
        // unsettled, even when the older file is gone.
        if (c.newSidecarInstalled) {
            write(sidecar, "{\"new\": true}");
            record.sidecarContentProof = writer::contentProof(sidecar);
        }
        std::vector<std::string> noticed;
        const checks::StaleSidecarNoticeRecorder notice = [&noticed](std::string path, std::string) { noticed.push_back(path); };
        EXPECT_EQ(QCoro::waitFor(checks::closeOutSidecar(record, notice)), c.settled);
        EXPECT_EQ(fs::exists(sidecar), c.remains);
        // Only an older sidecar left in place is noticed; the save's own are never "older".
        EXPECT_EQ(noticed, c.staleRequest && c.remains ? std::vector<std::string>{sidecar.string()} : std::vector<std::string>{});
        // Asked again about the same record and the files now on disk, this check has to agree
        // with closeOutSidecar: a changed stale sidecar that was left in place counts as settled
        // in both.
        EXPECT_EQ(QCoro::waitFor(checks::sidecarStateIsProved(record)), c.settled);
    }
}

// What a running save asks of its journalled record between its closeout steps.
TEST(EditorSaveCloseoutChecks, TheSavesLookupsAnswerFromTheJournalledRecordOnly)
{
    testing::ensureApplication();
    testing::TempDir dir;
    platform::Preferences preferences{dir.path() / "preferences.json"};
    EditorSaveRecoveryJournal journal{preferences};
    const fs::path destination = dir.path() / "dest.jpg";
    const fs::path sidecar = dir.path() / "dest.jpg.ovelmere.json";
    write(destination, "saved bytes");
    write(dir.path() / "other.jpg", "saved bytes");
    write(sidecar, "{\"new\": true}");
    EditorSaveRecoveryRecord record;
    record.id = QUuid::createUuid();
    record.destinationPath = destination.string();
    record.cleanupPaths = {destination.string()};
    record.sidecarPath = sidecar.string();
    ASSERT_TRUE(journal.upsertRecord(record));

    // Before the proofs are recorded nothing is proved.
    EXPECT_EQ(QCoro::waitFor(checks::loadDestinationContentProof(&journal, record.id)), std::nullopt);
    // An empty list is not enough here, unlike in pathsResolveToProvedDestination: the journalled
    // destination itself has to be proved as well.
    EXPECT_FALSE(QCoro::waitFor(checks::verifyDestinationPaths(&journal, record.id, {})));
    EXPECT_FALSE(QCoro::waitFor(checks::verifySidecarState(&journal, record.id)));

    // The proofs go into the journal by id and the local record never gets them, so the positive
    // answers below can only come from the journalled copy.
    ASSERT_TRUE(journal.recordDestinationContentProof(record.id, writer::contentProof(destination)));
    ASSERT_TRUE(journal.recordSidecarContentProof(record.id, writer::contentProof(sidecar)));
    EXPECT_EQ(QCoro::waitFor(checks::loadDestinationContentProof(&journal, record.id)), writer::contentProof(destination));
    EXPECT_TRUE(QCoro::waitFor(checks::verifyDestinationPaths(&journal, record.id, record.cleanupPaths)));
    // The bytes equal the proved ones, but the path leads to another file.
    EXPECT_FALSE(QCoro::waitFor(checks::verifyDestinationPaths(&journal, record.id, {(dir.path() / "other.jpg").string()})));
    EXPECT_TRUE(QCoro::waitFor(checks::verifySidecarState(&journal, record.id)));

    write(sidecar, "{\"edited\": true}");
    EXPECT_FALSE(QCoro::waitFor(checks::verifySidecarState(&journal, record.id)));
    write(destination, "other bytes");
    EXPECT_FALSE(QCoro::waitFor(checks::verifyDestinationPaths(&journal, record.id, {})));
    ASSERT_TRUE(journal.removeRecords({record.id}));
    // Puts the proved bytes back, so that the missing record is the only thing left that can make
    // the next check fail.
    write(destination, "saved bytes");
    EXPECT_FALSE(QCoro::waitFor(checks::verifyDestinationPaths(&journal, record.id, {})));
}

TEST(EditorSaveCloseoutChecks, AnIncompleteCloseoutNamesTheFileAndListsEachIssueOnItsOwnBulletedLine)
{
    const std::string lead = " was saved, and Ovelmere attempted every required closeout step. These items still need attention:\n\n";
    EXPECT_EQ(std::string(EditorSavePostWriteError("a.jpg", {"The sidecar could not be written.", "The catalogue did not answer."}).what()),
              "a.jpg" + lead + "\u2022 The sidecar could not be written.\n\u2022 The catalogue did not answer.");
    // With no issues the message ends after the blank line, without a bullet; with some, no line
    // break follows the last one.
    EXPECT_EQ(std::string(EditorSavePostWriteError("b.tif", {}).what()), "b.tif" + lead);
}

}  // namespace
}  // namespace ovelmere
