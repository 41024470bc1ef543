#include "app/editor/save/EditorSaveRecoveryJournal.h"

#include <fstream>

#include <gtest/gtest.h>

#include "platform/prefs/Preferences.h"
#include "platform/testing/TempDir.h"

namespace ovelmere {
namespace {

struct JournalFixture {
    testing::TempDir dir;
    platform::Preferences preferences{dir.path() / "preferences.json"};
    EditorSaveRecoveryJournal journal{preferences};

    EditorSaveRecoveryRecord make(const std::string& destination, bool withIntent = false)
    {
        EditorSaveRecoveryRecord record;
        record.id = QUuid::createUuid();
        record.destinationPath = destination;
        record.cleanupPaths = {destination};
        if (withIntent) {
            record.catalogueIntent = EditorSaveRecoveryRecord::CatalogueIntent::insert;
            record.cataloguePath = destination;
        }
        return record;
    }
};

TEST(EditorSaveRecoveryJournal, StoresDurablyAndRemovesTheKeyWhenEmpty)
{
    JournalFixture f;
    EXPECT_EQ(f.journal.currentRecords(), EditorSaveRecoveryJournal::Records{});
    EditorSaveRecoveryRecord record = f.make("/photos/a.jpg", true);
    record.destinationContentProof = EditorSaveRecoveryRecord::Proof{12, std::string(64, 'a')};
    ASSERT_TRUE(f.journal.upsertRecord(record));

    // A second store over the same file sees what the flush wrote.
    platform::Preferences reread(f.dir.path() / "preferences.json");
    EditorSaveRecoveryJournal other(reread);
    ASSERT_EQ(other.currentRecords(), EditorSaveRecoveryJournal::Records{record});

    ASSERT_TRUE(f.journal.removeRecords({record.id}));
    EXPECT_FALSE(f.preferences.hasStoredValue(EditorSaveRecoveryJournal::journalKey));
}

TEST(EditorSaveRecoveryJournal, AFailedFlushIsReportedAsNotStored)
{
    JournalFixture f;
    std::filesystem::create_directories(f.dir.path() / "blocked");
    platform::Preferences unwritable(f.dir.path() / "blocked" / "missing" / "preferences.json");
    // The preferences file cannot be written: its folder is a file.
    std::filesystem::remove_all(f.dir.path() / "blocked");
    { std::ofstream(f.dir.path() / "blocked") << "x"; }
    EditorSaveRecoveryJournal journal(unwritable);
    EXPECT_FALSE(journal.upsertRecord(f.make("/photos/a.jpg")));
}

TEST(EditorSaveRecoveryJournal, UnreadableJournalRefusesChangesUntilSetAside)
{
    JournalFixture f;
    const std::string bad = R"([{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","destinationPath":"/a","cleanupPaths":[],
        "destinationExistedBeforeCommit":false,"sidecarExistedBeforeCommit":false,"cullingPassWasAlreadyPending":false,
        "thumbnailBuildWasAlreadyPending":false,"catalogueIntent":"replace"}])";
    f.preferences.setData(EditorSaveRecoveryJournal::journalKey, std::vector<uint8_t>(bad.begin(), bad.end()));
    EXPECT_FALSE(f.journal.currentRecords());
    EXPECT_FALSE(f.journal.upsertRecord(f.make("/photos/a.jpg")));
    EXPECT_TRUE(f.journal.removeRecords({}));

    EXPECT_TRUE(f.journal.setAsideUnreadableJournal());
    EXPECT_EQ(f.journal.currentRecords(), EditorSaveRecoveryJournal::Records{});
    bool preserved = false;
    for (const std::string& key : f.preferences.storedKeys())
        preserved = preserved || key.starts_with(EditorSaveRecoveryJournal::setAsidePrefix);
    EXPECT_TRUE(preserved);
    EXPECT_FALSE(f.journal.setAsideUnreadableJournal());
}

// A value under the journal's key that is not bytes reads as an empty journal, so saves go on.
TEST(EditorSaveRecoveryJournal, AValueThatHoldsNoBytesReadsAsAnEmptyJournal)
{
    JournalFixture f;
    f.preferences.setString(EditorSaveRecoveryJournal::journalKey, "not a journal");
    EXPECT_EQ(f.journal.currentRecords(), EditorSaveRecoveryJournal::Records{});
    EXPECT_TRUE(f.journal.upsertRecord(f.make("/photos/a.jpg")));
    ASSERT_TRUE(f.journal.currentRecords());
    EXPECT_EQ(f.journal.currentRecords()->size(), 1u);
}

TEST(EditorSaveRecoveryJournal, ExtraKeysAreIgnored)
{
    JournalFixture f;
    editing::Json entry = f.make("/photos/a.jpg").toJson();
    entry["somethingNew"] = 5;
    const std::string text = editing::Json::array({entry}).dump();
    f.preferences.setData(EditorSaveRecoveryJournal::journalKey, std::vector<uint8_t>(text.begin(), text.end()));
    ASSERT_TRUE(f.journal.currentRecords());
    EXPECT_EQ(f.journal.currentRecords()->size(), 1u);
}

TEST(EditorSaveRecoveryJournal, AProofOnceRecordedIsNeverReplaced)
{
    JournalFixture f;
    const EditorSaveRecoveryRecord record = f.make("/photos/a.jpg");
    ASSERT_TRUE(f.journal.upsertRecord(record));
    const EditorSaveRecoveryRecord::Proof first{10, std::string(64, 'a')};
    const EditorSaveRecoveryRecord::Proof second{11, std::string(64, 'b')};
    EXPECT_TRUE(f.journal.recordDestinationContentProof(record.id, first));
    EXPECT_TRUE(f.journal.recordDestinationContentProof(record.id, first));
    EXPECT_FALSE(f.journal.recordDestinationContentProof(record.id, second));
    EXPECT_EQ(f.journal.destinationContentProof(record.id), first);
    EXPECT_FALSE(f.journal.recordSidecarContentProof(QUuid::createUuid(), first));
}

TEST(EditorSaveRecoveryJournal, CloseoutProgressAndRetirement)
{
    JournalFixture f;
    const EditorSaveRecoveryRecord older = f.make("/photos/a.jpg");
    const EditorSaveRecoveryRecord catalogued = f.make("/photos/a.jpg", true);
    const EditorSaveRecoveryRecord later = f.make("/photos/a.jpg");
    for (const auto& r : {older, catalogued, later})
        ASSERT_TRUE(f.journal.upsertRecord(r));

    EXPECT_TRUE(f.journal.updateCloseoutProgress(catalogued.id, true, true, 7));
    EXPECT_EQ(f.journal.record(catalogued.id)->analysisComplete, false);  // first pixel report reopens analysis
    EXPECT_FALSE(f.journal.retireCompletedRecord(catalogued.id));         // analysis still owed
    EXPECT_TRUE(f.journal.markAnalysisComplete({catalogued.id}));
    // Retired with the earlier record for its destination; the later one stays.
    const auto left = f.journal.currentRecords();
    ASSERT_TRUE(left);
    ASSERT_EQ(left->size(), 1u);
    EXPECT_EQ(left->front().id, later.id);

    EXPECT_FALSE(f.journal.markAnalysisComplete({later.id}));  // its pixel closeout is not done
    EXPECT_TRUE(f.journal.updateCloseoutProgress(later.id, true, true, std::nullopt));
    EXPECT_TRUE(f.journal.retireCompletedRecord(later.id));  // no intent: complete without analysis
    EXPECT_EQ(f.journal.currentRecords()->size(), 0u);
}

TEST(EditorSaveRecoveryJournal, LaunchAttemptsStallAtThree)
{
    using Attempt = std::pair<int64_t, bool>;
    JournalFixture f;
    const EditorSaveRecoveryRecord record = f.make("/photos/a.jpg");
    ASSERT_TRUE(f.journal.upsertRecord(record));
    EXPECT_EQ(f.journal.recordLaunchAttempt(record.id), Attempt(1, true));
    EXPECT_EQ(f.journal.recordLaunchAttempt(record.id), Attempt(2, true));
    EXPECT_EQ(f.journal.stopTrackingStalledRecords(), 0);
    EXPECT_EQ(f.journal.recordLaunchAttempt(record.id), Attempt(3, true));
    EXPECT_EQ(f.journal.stopTrackingStalledRecords(), 1);
    EXPECT_EQ(f.journal.recordLaunchAttempt(record.id), Attempt(0, false));
}

}  // namespace
}  // namespace ovelmere
