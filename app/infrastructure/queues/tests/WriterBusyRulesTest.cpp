/*
 * Pins the phrases and the precedence of the writer-busy rules on hand-made snapshots, with no
 * services or event loop. One table runs each state through the File Import, Scan Everything and
 * backup rules together, so that their differences show side by side. The smaller tests after it
 * cover where backups are stricter than Scan Everything and what folder sync leaves out. The
 * phrases are compared word for word, so a change of wording in a rule must be made here too.
 */
#include "app/infrastructure/queues/WriterBusyRules.h"

#include <functional>

#include <gtest/gtest.h>

using namespace ovelmere;

namespace {

// The changes apply to a default snapshot, so a field that a case does not mention is idle.
WriterActivity with(const std::function<void(WriterActivity&)>& change)
{
    WriterActivity activity;
    change(activity);
    return activity;
}

// Two distinct random tokens: `held` is put into snapshots as the reservation in force, while
// `other` is only ever passed as a caller's token that no snapshot holds.
const QUuid held = QUuid::createUuid();
const QUuid other = QUuid::createUuid();

// Gives an empty answer a text that none of the rules returns, so the table can expect "(none)"
// and a failure prints readably.
std::string phrase(const std::optional<std::string>& reason)
{
    return reason.value_or("(none)");
}

}  // namespace

// The default snapshot has a drives coordinator, so the empty Scan Everything answer comes from
// passing every check and not from the early return.
TEST(WriterBusyRules, NothingRunningIsNeverBusy)
{
    const WriterActivity idle;
    EXPECT_EQ(catalogueWriterBusyReason(idle), std::nullopt);
    EXPECT_EQ(scanEverythingBusyReason(idle), std::nullopt);
    EXPECT_FALSE(backupWritersBusy(idle));
    EXPECT_FALSE(folderSyncPipelineBusy(idle));
}

TEST(WriterBusyRules, TheFirstMatchingConditionNamesTheReason)
{
    struct Case {
        const char* name;
        WriterActivity activity;
        // Goes to the catalogue rule only; the other two rules take no token.
        std::optional<QUuid> own;
        const char* fileImport;
        const char* scanEverything;
    };
    // The first row shows why each state carries two phrases: with a backup and a scan both on,
    // the catalogue rule stops at the backup, while the Scan Everything rule does not look at
    // backups and names the scan.
    const Case cases[] = {
        {"backup wins over a scan", with([](WriterActivity& a) { a.backingUp = true; a.scanning = true; }), {},
         "a backup or restore is running", "a scan is running"},
        {"a reservation that is no longer the held one", WriterActivity{}, other, "an import is still using your library",
         "(none)"},
        {"another import outside its thumbnail stage",
         with([&](WriterActivity& a) { a.heldFileImportReservation = held; }), {}, "an import is still using your library",
         "a File Import is in progress"},
        {"another import in its thumbnail stage",
         with([&](WriterActivity& a) { a.heldFileImportReservation = held; a.heldReservationInThumbnailStage = true; }),
         {}, "an import is finishing its thumbnails", "a File Import is in progress"},
        {"the caller's own reservation does not count",
         with([&](WriterActivity& a) { a.heldFileImportReservation = held; a.curationClaims = 1; }), held,
         "a rating, flag, color label or keyword is being saved", "a File Import is in progress"},
        {"carry-on only without a reservation",
         with([&](WriterActivity& a) { a.carryOnHoldingLibrary = true; a.heldFileImportReservation = held; }), held,
         "(none)", "a File Import is in progress"},
        {"carry-on without a reservation", with([](WriterActivity& a) { a.carryOnHoldingLibrary = true; }), {},
         "an unfinished import is carrying on", "an unfinished import is carrying on"},
        {"drives choosing is not Scan Everything",
         with([](WriterActivity& a) { a.drivesPhase = DrivesPhase::choosing; }), {}, "(none)", "(none)"},
        {"drives loading is Scan Everything", with([](WriterActivity& a) { a.drivesPhase = DrivesPhase::loading; }),
         {}, "Scan Everything is running", "Scan Everything is already running"},
        {"Lightroom done but preparing post-import work",
         with([](WriterActivity& a) { a.lightroomPhase = ImportPhase::done; a.lightroomPreparingPostImport = true; }),
         {}, "a Lightroom catalog is being imported", "a Lightroom catalog is being imported"},
        {"a copy still copying", with([](WriterActivity& a) { a.copyCopying = true; }), {}, "(none)",
         "files are being copied"},
        {"a copy finishing", with([](WriterActivity& a) { a.copyFinishing = true; }), {}, "a copy is finishing",
         "files are being copied"},
        {"film negatives and the search index", with([](WriterActivity& a) {
             // Both flags are set to test precedence: Scan Everything names the negatives because
             // that check comes before the search index, and the catalogue rule reads neither.
             a.negativesRunning = true;
             a.searchIndexBuilding = true;
         }),
         {}, "(none)", "film-negative detection is running"},
        {"thumbnails", with([](WriterActivity& a) { a.thumbnailCacheBuilding = true; }), {},
         "the thumbnail build is running", "the thumbnail cache is being built"},
        {"deferred admission", with([](WriterActivity& a) { a.deferredWriterAdmission = true; }), {},
         "another task is starting to write to your library",
         "another operation is starting and writing to your library"},
        {"stack split", with([](WriterActivity& a) { a.stackSplitRunning = true; }), {},
         "stacks are being separated by file type", "stacks are being separated by file type"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(phrase(catalogueWriterBusyReason(c.activity, c.own)), c.fileImport);
        EXPECT_EQ(phrase(scanEverythingBusyReason(c.activity)), c.scanEverything);
        // Backups may share the Scan Everything phrase because no row sets `semanticSearching` or
        // `vectorStoreWriting` or removes the coordinator. A row that did would need an
        // expectation of its own.
        EXPECT_EQ(phrase(backupWritersBusyReason(c.activity)), c.scanEverything);
    }
}

TEST(WriterBusyRules, AReleasedDrivesCoordinatorGivesNoScanEverythingPhraseButBackupsStillWait)
{
    const WriterActivity activity = with([](WriterActivity& a) {
        // The scan is there to be found: it shows that the first rule is silenced by the missing
        // coordinator, while the backup rule puts the coordinator back in its own copy and reports
        // the scan.
        a.drivesCoordinatorExists = false;
        a.scanning = true;
    });
    EXPECT_EQ(scanEverythingBusyReason(activity), std::nullopt);
    EXPECT_TRUE(backupWritersBusy(activity));
}

TEST(WriterBusyRules, BackupsWaitForEveryVectorStoreWriter)
{
    EXPECT_TRUE(backupWritersBusy(with([](WriterActivity& a) { a.semanticSearching = true; })));
    EXPECT_TRUE(backupWritersBusy(with([](WriterActivity& a) { a.vectorStoreWriting = true; })));
    // The contrast to the line above: the same write that holds up a backup leaves Scan Everything
    // free to start.
    EXPECT_EQ(scanEverythingBusyReason(with([](WriterActivity& a) { a.vectorStoreWriting = true; })), std::nullopt);
}

TEST(WriterBusyRules, FolderSyncWaitsOnlyForItsOwnList)
{
    // The first two states are on the sweep's list; the three after them block other rules but not
    // this one.
    EXPECT_TRUE(folderSyncPipelineBusy(with([](WriterActivity& a) { a.photosThumbnailsBuilding = true; })));
    EXPECT_TRUE(folderSyncPipelineBusy(with([](WriterActivity& a) { a.restoring = true; })));
    EXPECT_FALSE(folderSyncPipelineBusy(with([&](WriterActivity& a) { a.heldFileImportReservation = held; })));
    EXPECT_FALSE(folderSyncPipelineBusy(with([](WriterActivity& a) { a.copyCopying = true; })));
    // `loading` makes scanEverythingRunning() true, yet the sweep reads only the
    // `wholeMachineJobRunning` flag and goes ahead.
    EXPECT_FALSE(folderSyncPipelineBusy(with([](WriterActivity& a) { a.drivesPhase = DrivesPhase::loading; })));
}
