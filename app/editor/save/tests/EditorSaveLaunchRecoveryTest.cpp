/*
 * Drives the recovery that a launch runs for editor saves whose closing work was left in a
 * journal. One test asks commitDisposition directly what the evidence on disk says about a
 * record's destination. The others put records or raw bytes into a journal, run
 * recoverPendingCloseouts to its end with QCoro::waitFor, and compare the summary with what the
 * journal still holds. The journal lives in a preferences file that outlasts a call, so calling
 * recovery again on it plays the next launch. Files are written before their proof or identity is
 * taken, because both come from what is on disk at that moment.
 */
#include "app/editor/save/EditorSaveLaunchRecovery.h"

#include <fstream>
#include <sys/xattr.h>

#include <gtest/gtest.h>

#include "app/cloud/CloudFileClass.h"
#include "app/editor/stores/EditorRecipeStore.h"
#include "app/editor/stores/EditorStoreNotices.h"
#include "app/infrastructure/testing/ModalAlerts.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/TempDir.h"

namespace ovelmere {
namespace {

namespace fs = std::filesystem;
namespace writer = editing::AtomicExportFileWriter;
using Disposition = EditorSaveLaunchRecovery::CommitDisposition;

// The verdict weighs a matching content proof, the identity seen when the name was chosen, and any
// recorded progress. A matching proof is enough for likelyCommitted. Without one, notCommitted
// needs the destination to be just as it was at the choice and no progress recorded; anything
// between is uncertain.
TEST(EditorSaveLaunchRecovery, TellsCommittedSavesFromOnesThatNeverReachedTheirDestination)
{
    testing::TempDir dir;
    const fs::path destination = dir.path() / "dest.jpg";
    struct Case {
        const char* name;
        bool existedBefore;      // a file was there when the name was chosen
        const char* now;         // what is there now; none: nothing
        bool proofOfNow;         // the journal proves the bytes there now
        bool companionDone;      // progress was recorded
        bool changedAfterChoice; // the file there now is not the one seen at the choice
        Disposition expected;
    };
    // The two "old" rows differ in identity alone. With changedAfterChoice false, the identity is
    // taken again from the file now there, so it matches and the answer is notCommitted. With it
    // true, the record keeps the identity of the file removed during setup, so equal bytes still
    // give uncertain.
    const Case cases[] = {
        {"never created, nothing recorded", false, nullptr, false, false, false, Disposition::notCommitted},
        {"never created, but progress recorded", false, nullptr, false, true, false, Disposition::uncertain},
        {"the proved bytes", false, "new", true, false, false, Disposition::likelyCommitted},
        {"the proved bytes over an older file", true, "new", true, true, true, Disposition::likelyCommitted},
        {"the old file, untouched", true, "old", false, false, false, Disposition::notCommitted},
        {"the old file, changed by someone", true, "old", false, false, true, Disposition::uncertain},
        {"a new file without a proof", false, "new", false, false, false, Disposition::uncertain},
    };
    // The rows share one destination path, so each builds its own record and its own file from
    // nothing.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the row before left behind. fs::remove returns false for a missing file and
        // does not throw, so the first row passes through as well.
        fs::remove(destination);
        EditorSaveRecoveryRecord record;
        record.id = QUuid::createUuid();
        record.destinationPath = destination.string();
        record.destinationExistedBeforeCommit = c.existedBefore;
        if (c.existedBefore) {
            // The unnamed stream is destroyed at the end of the statement, which flushes and
            // closes the file. The identity on the next line is therefore read from a finished
            // file; a named stream could still hold the bytes in its buffer.
            std::ofstream(destination) << "old";
            record.destinationIdentityBeforeCommit = writer::existingFileIdentity(destination).identity;
            fs::remove(destination);
        }
        // A null pointer means that the destination stays absent, which is how the two "never
        // created" rows reach the check.
        if (c.now) {
            if (c.existedBefore && !c.changedAfterChoice) {
                std::ofstream(destination) << "old";
                // Same bytes again are another file: take its identity as the chosen one.
                record.destinationIdentityBeforeCommit = writer::existingFileIdentity(destination).identity;
            } else {
                std::ofstream(destination) << c.now;
            }
            // The proof has to come after the last write to the destination, since it covers the
            // bytes found there. Rows without it leave the record's proof at its default.
            if (c.proofOfNow)
                record.destinationContentProof = writer::contentProof(destination);
        }
        if (c.companionDone)
            record.companionCloseoutComplete = true;
        // EXPECT lets the remaining rows run after a mismatch, and the trace above names the row
        // that failed.
        EXPECT_EQ(EditorSaveLaunchRecovery::commitDisposition(record), c.expected);
    }

    // The proved bytes, now marked as living only in the cloud: never read, so never judged.
    fs::remove(destination);
    std::ofstream(destination) << "new";
    EditorSaveRecoveryRecord record;
    record.id = QUuid::createUuid();
    record.destinationPath = destination.string();
    record.destinationContentProof = writer::contentProof(destination);
    // Pins the verdict before the attribute is set. The bytes and the record stay the same
    // afterwards, so the change to uncertain can come from the attribute alone.
    ASSERT_EQ(EditorSaveLaunchRecovery::commitDisposition(record), Disposition::likelyCommitted);
    // The value is one byte long, and flags of 0 let the call create the attribute or replace it.
    // Some file systems refuse user attributes; the skip then leaves out just this last check, as
    // the table has already run.
    if (::setxattr(destination.c_str(), kProviderPlaceholderAttribute, "1", 1, 0) != 0)
        GTEST_SKIP() << "this file system refuses user attributes; the placeholder case was not run";
    EXPECT_EQ(EditorSaveLaunchRecovery::commitDisposition(record), Disposition::uncertain);
}

TEST(EditorSaveLaunchRecovery, AnUnreadableJournalIsKeptTwiceThenSetAside)
{
    // QCoro::waitFor runs a Qt event loop until the task is done, and that needs an application
    // object to exist.
    testing::ensureApplication();
    testing::TempDir dir;
    platform::Preferences preferences(dir.path() / "preferences.json");
    EditorSaveRecoveryJournal journal(preferences);
    // This is well-formed JSON, so what cannot be read is the shape of the record and not the text
    // around it.
    const std::string garbage = R"([{"id": 3}])";
    // Written straight under the journal's key because storeRecords and upsertRecord take typed
    // records and could not produce this content.
    preferences.setData(EditorSaveRecoveryJournal::journalKey, std::vector<uint8_t>(garbage.begin(), garbage.end()));
    // The launch number is not passed to recovery. The count of failed readings has to survive
    // between calls by itself, otherwise the third call would act like the first.
    for (int launch = 1; launch <= 3; ++launch) {
        SCOPED_TRACE(launch);
        const auto summary = QCoro::waitFor(EditorSaveLaunchRecovery::recoverPendingCloseouts({.journal = &journal}));
        EXPECT_EQ(summary.journalWasSetAside, launch == 3);
        // An unreadable journal counts as one pending item while it is kept, and as none once it
        // has been set aside.
        EXPECT_EQ(summary.pendingCount, launch == 3 ? 0 : 1);
        EXPECT_EQ(summary.blocksOrdinaryMaintenance, launch < 3);
    }
    // After being set aside the journal reads as an empty list and no longer as a failure.
    EXPECT_EQ(journal.currentRecords(), EditorSaveRecoveryJournal::Records{});
}

// Records the replay must not act on: a cleanup path that is another file keeps its stored edit,
// and a catalogue intent without its path is kept untouched for diagnosis.
TEST(EditorSaveLaunchRecovery, AReplayTouchesNothingItCannotProveIsTheSavedFile)
{
    testing::ensureApplication();
    testing::TempDir dir;
    platform::Preferences preferences(dir.path() / "preferences.json");
    EditorSaveRecoveryJournal journal(preferences);
    EditorStoreNoticeBox notices;
    EditorRecipeStore recipes(dir.path() / "data", notices);
    const fs::path destination = dir.path() / "dest.jpg";
    const fs::path other = dir.path() / "other.jpg";
    // Both files hold the same bytes, so their content cannot explain why one is treated
    // differently; the path has to.
    std::ofstream(destination) << "saved";
    std::ofstream(other) << "saved";
    editing::NegativeConversionRecipe edit;
    edit.exposure = 0.5;
    // writeNow gives a result that tests false when the edit was stored, so ASSERT_FALSE is the
    // check for success.
    ASSERT_FALSE(recipes.writeNow(edit, other.string()));

    // The shared part carries a proof of the destination's present bytes, so the commit is not in
    // doubt. What keeps each record pending is the part its case adds.
    EditorSaveRecoveryRecord base;
    base.destinationPath = destination.string();
    base.destinationContentProof = writer::contentProof(destination);
    struct Case {
        const char* name;
        std::vector<std::string> cleanupPaths;
        std::optional<EditorSaveRecoveryRecord::CatalogueIntent> intent;
        // Staying pending and holding maintenance are separate outcomes: the cleanup case stays
        // pending but lets maintenance run, while the open catalogue intent holds it.
        bool blocksMaintenance;
    };
    const Case cases[] = {
        {"a cleanup path naming another file", {destination.string(), other.string()}, std::nullopt, false},
        {"a catalogue intent without its path", {destination.string()}, EditorSaveRecoveryRecord::CatalogueIntent::insert, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditorSaveRecoveryRecord record = base;
        record.id = QUuid::createUuid();
        record.cleanupPaths = c.cleanupPaths;
        record.catalogueIntent = c.intent;
        // storeRecords takes the whole list and replaces the old one. The first case's record is
        // still in the journal here, yet the second case counts one pending record and not two.
        ASSERT_TRUE(journal.storeRecords({record}));
        const auto summary = QCoro::waitFor(EditorSaveLaunchRecovery::recoverPendingCloseouts({.journal = &journal, .recipes = &recipes}));
        EXPECT_EQ(summary.pendingCount, 1);
        EXPECT_EQ(summary.recoveredCount, 0);
        EXPECT_EQ(summary.blocksOrdinaryMaintenance, c.blocksMaintenance);
        const auto kept = journal.record(record.id);
        ASSERT_TRUE(kept);
        // Neither phase may be marked done, or a later launch would take the unfinished work as
        // finished.
        EXPECT_NE(kept->companionCloseoutComplete, true);
        EXPECT_NE(kept->pixelCloseoutComplete, true);
        // The reading is a variant around an optional. The first check says the store could be
        // read, the second that an edit is still there; a failed reading must not pass for a
        // missing edit.
        const EditorRecipeReading stored = recipes.readNow(other.string());
        ASSERT_TRUE(std::holds_alternative<std::optional<editing::NegativeConversionRecipe>>(stored));
        EXPECT_TRUE(std::get<std::optional<editing::NegativeConversionRecipe>>(stored));
    }
}

// A save interrupted after its photo was written: the launch catalogues it again. Without culling
// the record is retired at once; with culling it becomes an analysis target and stays until the
// analysis records its phase.
TEST(EditorSaveLaunchRecovery, ARecoveredCatalogueSaveOwesCullingItsAnalysis)
{
    testing::ensureApplication();
    // Comes before the catalogue is opened, because the database path is built from this object's
    // root.
    testing::IsolatedUserFolders folders;
    ASSERT_TRUE(QCoro::waitFor(coreapi::initializeCatalogue((folders.root() / "library" / "catalogue.db").string())));
    testing::TempDir dir;
    platform::Preferences preferences(dir.path() / "preferences.json");
    EditorSaveRecoveryJournal journal(preferences);
    // The round without culling runs first and must empty the journal, so the second starts clean.
    // The catalogue is shared by both rounds, which is why each saves under its own file name.
    for (const bool culling : {false, true}) {
        SCOPED_TRACE(culling ? "culling installed" : "no culling");
        const fs::path destination = dir.path() / (culling ? "saved-b.jpg" : "saved-a.jpg");
        std::ofstream(destination) << "saved pixels";
        coreapi::ImageMetadata photo{};
        photo.fileName = destination.filename().string();
        photo.filePath = destination.string();
        photo.fileExtension = "jpg";
        photo.fileSize = static_cast<int64_t>(fs::file_size(destination));
        ASSERT_EQ(QCoro::waitFor(coreapi::ingestMetadata({photo})), 1u);
        // The image is looked up by file name, and front() needs a non-empty result; the ingest
        // check just above makes sure that the row was added.
        const int64_t imageID = QCoro::waitFor(coreapi::imagesPageById(photo.fileName)).front().id;
        // Ignores its arguments and answers with the row ingested above, so the test follows what
        // recovery does with a catalogued image and not the cataloguing itself.
        const auto catalogue = [imageID](std::string, EditorSaveRecoveryRecord::Proof, bool,
                                         std::vector<std::string>) -> QCoro::Task<EditorSaveCatalogueOutcome> {
            co_return EditorSaveCatalogueOutcome{.imageID = imageID};
        };
        EditorSaveRecoveryRecord record;
        record.id = QUuid::createUuid();
        record.destinationPath = destination.string();
        // The intent needs this path beside it; a record with an intent and no path is held back
        // instead of replayed.
        record.cataloguePath = destination.string();
        record.catalogueIntent = EditorSaveRecoveryRecord::CatalogueIntent::insert;
        record.destinationContentProof = writer::contentProof(destination);
        record.cleanupPaths = {destination.string()};
        // Both flags away from their defaults, so a copy left out shows.
        record.cullingPassWasAlreadyPending = true;
        record.thumbnailBuildWasAlreadyPending = true;
        ASSERT_TRUE(journal.upsertRecord(record));
        const auto summary = QCoro::waitFor(EditorSaveLaunchRecovery::recoverPendingCloseouts(
            {.journal = &journal, .replayCatalogue = catalogue, .analysisOwedToCulling = culling}));
        // With culling the record stays in the journal, yet it counts as recovered and not
        // pending: waiting for analysis alone is not a pending closeout.
        EXPECT_EQ(summary.recoveredCount, 1);
        EXPECT_EQ(summary.pendingCount, 0);
        if (!culling) {
            EXPECT_TRUE(summary.analysisTargets.empty());
            EXPECT_EQ(journal.currentRecords(), EditorSaveRecoveryJournal::Records{});
            continue;
        }
        ASSERT_EQ(summary.analysisTargets.size(), 1U);
        EXPECT_EQ(summary.analysisTargets[0].recoveryRecordID, record.id);
        EXPECT_EQ(summary.analysisTargets[0].imageID, imageID);
        // What was owed before the save travels with its analysis.
        EXPECT_TRUE(summary.analysisTargets[0].cullingPassWasAlreadyPending);
        EXPECT_TRUE(summary.analysisTargets[0].thumbnailBuildWasAlreadyPending);
        EXPECT_FALSE(summary.analysisTargets[0].isStalled);
        EXPECT_TRUE(journal.containsRecord(record.id));
        // Recording the analysis is the last phase owed, so the same call also retires the record
        // and leaves the journal empty.
        EXPECT_TRUE(journal.markAnalysisComplete({record.id}));
        EXPECT_EQ(journal.currentRecords(), EditorSaveRecoveryJournal::Records{});
    }
}

// A save that may or may not have reached its file holds the launch's maintenance for two launches;
// at the third it is counted stalled, once, and no longer holds anything.
TEST(EditorSaveLaunchRecovery, AnUncertainCatalogueSaveHoldsMaintenanceUntilItStalls)
{
    testing::ensureApplication();
    testing::TempDir dir;
    platform::Preferences preferences(dir.path() / "preferences.json");
    EditorSaveRecoveryJournal journal(preferences);
    const fs::path destination = dir.path() / "saved.jpg";
    // No proof is recorded for these bytes, so they may come from the save or from someone else,
    // as in the last row of the disposition table.
    std::ofstream(destination) << "a new file without a proof";
    EditorSaveRecoveryRecord record;
    record.id = QUuid::createUuid();
    record.destinationPath = destination.string();
    record.cataloguePath = destination.string();
    record.catalogueIntent = EditorSaveRecoveryRecord::CatalogueIntent::insert;
    ASSERT_EQ(EditorSaveLaunchRecovery::commitDisposition(record), Disposition::uncertain);
    ASSERT_TRUE(journal.upsertRecord(record));
    const struct {
        bool blocks;
        // The first counts records that are stalled at this launch, the second those that became
        // so during it.
        int64_t stalled, newlyStalled;
    } launches[] = {{true, 0, 0}, {true, 0, 0}, {false, 1, 1}, {false, 1, 0}};
    // The fourth launch tells the two counts apart: stalled stays at 1 while newlyStalled falls
    // back to 0, so the stall is reported once.
    for (size_t launch = 0; launch < std::size(launches); ++launch) {
        SCOPED_TRACE("launch " + std::to_string(launch + 1));
        const auto summary = QCoro::waitFor(EditorSaveLaunchRecovery::recoverPendingCloseouts({.journal = &journal}));
        EXPECT_EQ(summary.pendingCount, 1);
        EXPECT_EQ(summary.blocksOrdinaryMaintenance, launches[launch].blocks);
        EXPECT_EQ(summary.stalledPendingCount, launches[launch].stalled);
        EXPECT_EQ(summary.newlyStalledCount, launches[launch].newlyStalled);
        EXPECT_TRUE(journal.containsRecord(record.id)) << "nothing it cannot prove is removed";
    }
}

// A record whose companion, pixel and analysis phases are all recorded is finished at launch:
// its photo is not handed to culling again.
TEST(EditorSaveLaunchRecovery, ARecordWhoseAnalysisRanIsFinishedNotAnalysedAgain)
{
    testing::ensureApplication();
    testing::IsolatedUserFolders folders;
    ASSERT_TRUE(QCoro::waitFor(coreapi::initializeCatalogue((folders.root() / "library" / "catalogue.db").string())));
    testing::TempDir dir;
    platform::Preferences preferences(dir.path() / "preferences.json");
    EditorSaveRecoveryJournal journal(preferences);
    const fs::path destination = dir.path() / "saved.jpg";
    std::ofstream(destination) << "saved pixels";
    coreapi::ImageMetadata photo{};
    photo.fileName = destination.filename().string();
    photo.filePath = destination.string();
    photo.fileExtension = "jpg";
    photo.fileSize = static_cast<int64_t>(fs::file_size(destination));
    ASSERT_EQ(QCoro::waitFor(coreapi::ingestMetadata({photo})), 1u);
    const int64_t imageID = QCoro::waitFor(coreapi::imagesPageById(photo.fileName)).front().id;
    EditorSaveRecoveryRecord record;
    record.id = QUuid::createUuid();
    record.destinationPath = destination.string();
    record.cataloguePath = destination.string();
    record.catalogueIntent = EditorSaveRecoveryRecord::CatalogueIntent::insert;
    record.destinationContentProof = writer::contentProof(destination);
    record.cleanupPaths = {destination.string()};
    record.companionCloseoutComplete = true;
    record.pixelCloseoutComplete = true;
    // Points at a row that really is in the catalogue, so an empty target list cannot be put down
    // to a missing image.
    record.analysisImageID = imageID;
    record.analysisComplete = true;
    ASSERT_TRUE(journal.upsertRecord(record));
    // Culling is switched on, which gave a target for the unanalysed record in the earlier test;
    // here the recorded analysis has to prevent it. No replayCatalogue is passed either, although
    // the record has an insert intent, so recovery must get by on the recorded phases.
    const auto summary =
        QCoro::waitFor(EditorSaveLaunchRecovery::recoverPendingCloseouts({.journal = &journal, .analysisOwedToCulling = true}));
    EXPECT_EQ(summary.recoveredCount, 1);
    EXPECT_EQ(summary.pendingCount, 0);
    EXPECT_TRUE(summary.analysisTargets.empty());
    EXPECT_EQ(journal.currentRecords(), EditorSaveRecoveryJournal::Records{});
}

}  // namespace
}  // namespace ovelmere
