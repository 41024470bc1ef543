// Merging a backup catalogue into the live one, on real files: exact counts under each
// collision policy, an all-or-nothing transaction, and a backup file the merge migrates in
// place and the count only reads.
#include "removal/BackupMerge.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "CurationCatalogueFixture.h"
#include "catalogue/CatalogueOpen.h"
#include "platform/log/testing/LogLines.h"
#include "platform/testing/TempDir.h"
#include "sql/SqlLists.h"

namespace ovelmere::core {
namespace {

namespace fs = std::filesystem;

// Reads the whole file in binary mode so that two snapshots can be compared byte for byte. A file
// that cannot be opened gives an empty string.
std::string bytesOf(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Uses no fixture, so no catalogue is open while the entry points are called.
TEST(BackupMergeClosed, AnswersNotInitialized)
{
    platform::testing::startLogLines();
    EXPECT_EQ(countMergeCandidates("/nowhere.db"), MergeCounts{});
    EXPECT_EQ(platform::testing::takeLogLines(), "count_merge_candidates: catalogue not initialized\n");
    const BackupCounts counts = backupManifestCounts({});
    // Each count that could not be taken sets its own bit. With no catalogue all six are set, 63
    // in total.
    EXPECT_EQ(counts.untakenCounts, 1u | 2u | 4u | 8u | 16u | 32u);
    EXPECT_FALSE(counts.imageEmbeddingCount);

    // With no catalogue open nothing of the backup is read: a backup that would not open says so too.
    ovelmere::testing::TempDir folder;
    // A valid, fully migrated backup, so the refusal below can only come from the closed catalogue
    // and not from the file.
    const std::string backup = (folder / "backup.db").string();
    ASSERT_TRUE(openAndMigrateCatalogue(backup));
    const struct {
        std::string path;
        std::string message;
    } cases[] = {
        {backup, "Catalogue not initialized."},
        {(folder / "missing.db").string(), "Catalogue not initialized."},
    };
    platform::testing::startLogLines();
    for (const auto& row : cases)
        EXPECT_EQ(mergeCatalogueFromBackup(row.path, "", MergeCollisionPolicy::currentWins, {}),
                  (MergeSummary{.message = row.message}))
            << row.path;
    platform::testing::takeLogLines();
    // Opening a database file that does not exist would normally create it; its absence shows that
    // the merge never tried.
    EXPECT_FALSE(fs::exists(folder / "missing.db"));
}

// Gives each test a live catalogue and a backup that overlap in known places: four photo paths,
// one normalized person name and one saved query name. The expected totals in the tests are
// derived from the rows inserted here, so changing a row means recounting them.
class BackupMerge : public testing::CurationCatalogue {
protected:
    void SetUp() override
    {
        // The base set-up comes first because the backup path is built from its folder and
        // makeLive writes to its catalogue.
        CurationCatalogue::SetUp();
        // The apostrophe and the spaces are deliberate: a path placed in an ATTACH statement
        // without proper quoting would break on them.
        backupPath = folder() / "it's a backup" / "catalogue.db";
        fs::create_directories(backupPath.parent_path());
        makeBackup();
        makeLive();
        // Taken last, after makeBackup has returned and its local connection has closed the file,
        // so the snapshot holds the finished contents.
        backupBytes = bytesOf(backupPath);
    }

    // Ten photos /b/0.jpg .. /b/9.jpg with keywords, two persons, three faces, two stacks and
    // two saved queries; the file lacks an index the current schema has, so its migration writes.
    void makeBackup()
    {
        std::optional<Connection> backup = openAndMigrateCatalogue(backupPath.string());
        ASSERT_TRUE(backup);
        // Photo i has id 100 + i. Face 50 lies on photo 0, face 54 on photo 4 and face 55 on photo
        // 5, the last one analysed from image 999, which the backup does not hold. Stack 103 holds
        // photos 3, 4 and 5; stack 102 holds photos 2 and 6. Both therefore straddle the line
        // between colliding and new photos. The extension is stored as 'JPG' so that the tests can
        // see it arrive in lower case.
        const std::vector<std::string> batch = {
            "INSERT INTO images (id, file_path, file_size, file_name, file_extension, file_stem, image_kind, "
            "directory_path, created_timestamp, modified_timestamp, rating) SELECT 100 + i, '/b/' || i || '.jpg', 1, i "
            "|| '.jpg', 'JPG', CAST(i AS VARCHAR), 'jpeg', '/b', 1, 1, 5 FROM range(10) t(i)",
            "INSERT INTO keyword (image_id, label, path) SELECT id, 'Backup', 'Backup' FROM images",
            "INSERT INTO keyword (image_id, label, path, status) VALUES (105, 'Old', 'Old', 0)",
            "INSERT INTO person (id, display_name, normalized_name) VALUES (1, 'Ann', 'ann'), (2, 'Bob', 'bob')",
            "INSERT INTO face_observation (id, image_id, analyzed_image_id, face_index, algorithm_version, "
            "analysis_run_id, bounding_box_x, bounding_box_y, bounding_box_width, bounding_box_height) VALUES (50, "
            "100, 100, 0, 'v1', 'r', 0, 0, 1, 1), (54, 104, 104, 0, 'v1', 'r', 0, 0, 1, 1), (55, 105, 999, 0, 'v1', "
            "'r', 0, 0, 1, 1)",
            "INSERT INTO person_face_assignment (face_observation_id, person_id, image_id, analyzed_image_id, "
            "face_index, assignment_source) VALUES (50, 2, 100, 100, 0, 'manual'), (54, 1, 104, 104, 0, 'manual'), "
            "(55, 2, 105, 999, 0, 'search')",
            "INSERT INTO similar_photo_group_member (image_id, group_id, representative_id, member_rank, "
            "algorithm_version, threshold, origin) VALUES (103, 103, 103, 0, 'fp', 0.5, 2), (104, 103, 103, 1, 'fp', "
            "0.5, 2), (105, 103, 103, 2, 'fp', 0.5, 1), (102, 102, 102, 0, 'fp', 0.5, 2), (106, 102, 102, 1, 'fp', "
            "0.5, 2)",
            "INSERT INTO saved_query (id, name) VALUES (7, 'Trips'), (8, 'Dogs')",
            "INSERT INTO saved_query_criterion (query_id, position, connector, kind, stars) VALUES (8, 1, NULL, "
            "'rating', 4), (8, 2, 'or', 'flag', NULL), (7, 1, NULL, 'rating', 1)",
            "DROP INDEX idx_camera_model",
        };
        // Stops at the first failing statement, since later rows refer to earlier ones. DROP INDEX
        // stands last in the batch, after all the data is in.
        for (const std::string& sql : batch)
            ASSERT_TRUE(backup->execute(sql).ok()) << sql;
    }

    // /b/0.jpg .. /b/3.jpg are catalogued live already, with their own keyword, face and person.
    void makeLive()
    {
        for (int i = 0; i < 4; ++i) {
            live.push_back(photo("/b/" + std::to_string(i) + ".jpg"));
            keywordRow(live.back(), "Live");
        }
        liveFace = addFace({.imageId = live[0], .analysisRunId = "live"});
        // Differs from the backup's 'Ann' in display name only. The equal normalized name is what
        // lets the merge match the two, while 'Bob' has no partner here and must be added.
        exec("INSERT INTO person (display_name, normalized_name) VALUES ('ANN', 'ann')");
        // The person table holds a single row at this point, so the SELECT produces exactly one
        // assignment without the test needing to know the person's id.
        exec("INSERT INTO person_face_assignment (face_observation_id, person_id, image_id, analyzed_image_id, "
             "face_index, assignment_source) SELECT ?, id, ?, ?, 0, 'manual' FROM person",
             {liveFace, live[0], live[0]});
        // Collides by name with one of the backup's two queries, but has no criteria of its own;
        // any criterion later found under it would have come from the backup.
        exec("INSERT INTO saved_query (name) VALUES ('Trips')");
    }

    // Looks a photo up by path, because merged photos get new ids that cannot be predicted from
    // the backup's 100 to 109.
    int64_t idOf(int i) { return value<int64_t>("SELECT id FROM images WHERE file_path = ?", {"/b/" + std::to_string(i) + ".jpg"}); }

    // For operations that may only read. The directory must still hold one entry, so any side file
    // left next to the backup is caught, not just a write-ahead log.
    void expectBackupUntouched()
    {
        EXPECT_EQ(bytesOf(backupPath), backupBytes);
        EXPECT_FALSE(fs::exists(backupPath.string() + ".wal"));
        EXPECT_EQ(std::distance(fs::directory_iterator(backupPath.parent_path()), fs::directory_iterator()), 1);
        expectNoMergeLeftovers();
    }

    // The merge brings the given file itself to the current schema: the index it lacked is there.
    void expectBackupMigrated()
    {
        EXPECT_FALSE(fs::exists(backupPath.string() + ".wal"));
        EXPECT_EQ(std::distance(fs::directory_iterator(backupPath.parent_path()), fs::directory_iterator()), 1);
        // Attached read-only so that the check cannot itself alter the file, and detached again so
        // that the live connection does not keep it open.
        exec("ATTACH " + quoteTextLiteral(backupPath.string()) + " AS probe (READ_ONLY)");
        EXPECT_EQ(count("SELECT COUNT(*) FROM duckdb_indexes() WHERE database_name = 'probe' AND index_name = "
                        "'idx_camera_model'"),
                  1);
        exec("DETACH probe");
        expectNoMergeLeftovers();
    }

    // The merge attaches the backup as 'qxbackup' and prefixes its temporary tables with 'qx'.
    // Neither may outlive the call, whether it succeeds or fails, as a later merge uses the same
    // names.
    void expectNoMergeLeftovers()
    {
        EXPECT_EQ(count("SELECT COUNT(*) FROM duckdb_databases() WHERE database_name = 'qxbackup'"), 0);
        EXPECT_EQ(count("SELECT COUNT(*) FROM duckdb_tables() WHERE temporary AND table_name LIKE 'qx%'"), 0);
    }

    fs::path backupPath;
    // The backup's contents before the test body runs; expectBackupUntouched compares against it.
    std::string backupBytes;
    // Live ids by photo number: live[i] belongs to /b/i.jpg for i from 0 to 3.
    std::vector<int64_t> live;
    // The only live face. It sits on live[0], a photo that backupWins replaces.
    int64_t liveFace = 0;
};

TEST_F(BackupMerge, CountsNewAndCollidingPhotosWithoutWriting)
{
    // Ten backup photos, of which paths 0 to 3 exist live: 6 new and 4 colliding.
    EXPECT_EQ(countMergeCandidates(backupPath.string()), (MergeCounts{true, 6, 4}));
    std::ofstream(folder() / "notes.db") << "not a database";
    platform::testing::startLogLines();
    // A file that is no database gives the default counts, and the reason appears only in the log.
    EXPECT_EQ(countMergeCandidates((folder() / "notes.db").string()), MergeCounts{});
    EXPECT_NE(platform::testing::takeLogLines().find("count_merge_candidates: attach failed: "), std::string::npos);
    expectBackupUntouched();
}

TEST_F(BackupMerge, CurrentWinsKeepsLivePhotosAndAddsTheRest)
{
    // The merge needs no room in the temporary folder.
    MergeSummary summary;
    {
        // Scoped to this block so that the environment is restored before the checks run.
        ovelmere::testing::ScopedEnvironment environment;
        environment.set("TMPDIR", (folder() / "no-such-folder").string());
        summary = mergeCatalogueFromBackup(backupPath.string(), "", MergeCollisionPolicy::currentWins, {});
    }
    // Keyword rows: one 'Backup' row on each of the six new photos plus 'Old' on photo 5 makes 7.
    // Only Bob is a new person, and only faces 54 and 55 lie on new photos. Stack 103 contributes
    // photos 4 and 5, while stack 102 would be left with photo 6 alone and contributes nothing.
    // 'Trips' exists already, so only 'Dogs' is added.
    EXPECT_EQ(summary, (MergeSummary{.succeeded = true, .message = "Merge complete.", .imagesAdded = 6,
                                     .imagesReplaced = 0, .imagesKeptCurrent = 4, .keywordRowsAdded = 7,
                                     .personsAdded = 1, .faceObservationsAdded = 2, .faceEmbeddingsCopied = 0,
                                     .stackMembersAdded = 2, .savedQueriesAdded = 1}));
    expectBackupMigrated();

    // Live photos keep their rows and everything on them.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(idOf(i), live[i]);
        EXPECT_EQ(rowsOf(live[i]), std::vector<std::string>{"Live:1:1"});
    }
    // Every backup photo has rating 5, so the four without a rating are the live ones, left as
    // they were.
    EXPECT_EQ(count("SELECT COUNT(*) FROM images WHERE rating IS NULL"), 4);
    EXPECT_EQ(count("SELECT COUNT(*) FROM images WHERE file_extension = 'jpg'"), 10);
    EXPECT_EQ(count("SELECT COUNT(*) FROM face_observation WHERE id = ?", {liveFace}), 1);

    // The two new members of the three-photo stack form a stack keyed by the smaller new id;
    // the two-photo stack with one new member is dropped.
    const int64_t four = idOf(4);
    const int64_t five = idOf(5);
    // Written as image>group/representative/origin. If photos 4 and 5 received ids 5 and 6, the
    // text would be "5>5/5/2 6>5/5/1": both point at the smaller id, and each member keeps its own
    // origin. Their old representative, photo 3, did not come across.
    EXPECT_EQ(value<std::string>("SELECT string_agg(image_id || '>' || group_id || '/' || representative_id || '/' || "
                                 "origin, ' ' ORDER BY image_id) FROM similar_photo_group_member"),
              std::to_string(four) + ">" + std::to_string(std::min(four, five)) + "/" +
                  std::to_string(std::min(four, five)) + "/2 " + std::to_string(five) + ">" +
                  std::to_string(std::min(four, five)) + "/" + std::to_string(std::min(four, five)) + "/1");

    // Assignments land on the matched live person (which keeps its name) and the new one; a face
    // analysed from a photo the backup lacks falls back to its own photo.
    EXPECT_EQ(value<std::string>("SELECT string_agg(p.display_name, ',' ORDER BY a.image_id) FROM "
                                 "person_face_assignment a JOIN person p ON p.id = a.person_id WHERE a.image_id IN (?, ?)",
                                 {four, five}),
              "ANN,Bob");
    // Face 55 named image 999 as its analysed photo; after the merge it must name photo 5 under
    // its new id.
    EXPECT_EQ(count("SELECT analyzed_image_id FROM face_observation WHERE image_id = ?", {five}), five);
    EXPECT_EQ(value<std::string>("SELECT string_agg(name, ',' ORDER BY name) FROM saved_query"), "Dogs,Trips");
    EXPECT_EQ(count("SELECT COUNT(*) FROM saved_query_criterion c JOIN saved_query q ON q.id = c.query_id WHERE "
                    "q.name = 'Dogs'"),
              2);
    // The two 'Dogs' criteria are the only ones, so the backup's criterion for 'Trips' was not
    // attached to the live query of that name.
    EXPECT_EQ(count("SELECT COUNT(*) FROM saved_query_criterion"), 2);
    // Copied keyword rows keep their status; the photos keep the backup's curation.
    EXPECT_EQ(rowsOf(five), (std::vector<std::string>{"Backup:1:1", "Old:0:1"}));
    EXPECT_EQ(count("SELECT rating FROM images WHERE id = ?", {five}), 5);
}

TEST_F(BackupMerge, BackupWinsReplacesCollidingPhotosAndQueuesTheirFaces)
{
    std::vector<MergedFace> handed;
    std::vector<int64_t> replacedHanded;
    std::string vectorPath;
    // Stands in for the vector store: it records what the merge hands over and reports 3 copied
    // embeddings, a figure that must reappear as faceEmbeddingsCopied.
    const CatalogueVectorHooks hooks{.copyMergedFaceEmbeddings = [&](const std::string& path,
                                                                     const std::vector<MergedFace>& faces,
                                                                     const std::vector<int64_t>& replaced) {
        vectorPath = path;
        handed = faces;
        replacedHanded = replaced;
        return VectorStoreStep<uint64_t>{.kind = VectorStoreStep<uint64_t>::Kind::done, .value = 3};
    }};
    const MergeSummary summary =
        mergeCatalogueFromBackup(backupPath.string(), "/backup/vectors", MergeCollisionPolicy::backupWins, hooks);
    // Nothing is held back under this policy: ten 'Backup' rows plus 'Old' make 11 keyword rows,
    // all three faces come over, and both stacks arrive whole with 3 + 2 members. 'Trips' still
    // stays live only, as the collision policy applies to photos.
    EXPECT_EQ(summary, (MergeSummary{.succeeded = true, .message = "Merge complete.", .imagesAdded = 6,
                                     .imagesReplaced = 4, .imagesKeptCurrent = 0, .keywordRowsAdded = 11,
                                     .personsAdded = 1, .faceObservationsAdded = 3, .faceEmbeddingsCopied = 3,
                                     .stackMembersAdded = 5, .savedQueriesAdded = 1}));
    expectBackupMigrated();

    for (int i = 0; i < 4; ++i) {
        // A replaced photo keeps its live id, so whatever refers to that id stays valid; only the
        // rows hanging on it change.
        EXPECT_EQ(idOf(i), live[i]);
        EXPECT_EQ(rowsOf(live[i]), std::vector<std::string>{"Backup:1:1"});
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM images WHERE rating = 5 AND file_extension = 'jpg'"), 10);
    EXPECT_EQ(count("SELECT COUNT(*) FROM face_observation WHERE id = ?", {liveFace}), 0);
    // The face row is gone from the catalogue, but its vector is removed separately, so its id
    // must be queued or the vector would be orphaned.
    EXPECT_EQ(count("SELECT COUNT(*) FROM face_vector_pending_delete WHERE face_observation_id = ?", {liveFace}), 1);
    // Face 50, assigned to Bob in the backup, takes the place of the live face that was assigned
    // to ANN.
    EXPECT_EQ(value<std::string>("SELECT p.display_name FROM person_face_assignment a JOIN person p ON p.id = "
                                 "a.person_id WHERE a.image_id = ?",
                                 {live[0]}),
              "Bob");
    // Groups 103 and 102 were keyed by photos 3 and 2, which keep their live ids, so the groups
    // are now keyed by live[3] and live[2].
    EXPECT_EQ(count("SELECT COUNT(*) FROM similar_photo_group_member WHERE group_id = ?", {live[3]}), 3);
    EXPECT_EQ(count("SELECT COUNT(*) FROM similar_photo_group_member WHERE group_id = ?", {live[2]}), 2);

    EXPECT_EQ(vectorPath, "/backup/vectors");
    EXPECT_EQ(replacedHanded, std::vector<int64_t>{liveFace});
    ASSERT_EQ(handed.size(), 3u);
    // The new ids handed to the hook must name real rows, with matching photo and face index, or
    // embeddings would be copied onto the wrong faces.
    for (const MergedFace& face : handed)
        EXPECT_EQ(count("SELECT COUNT(*) FROM face_observation WHERE id = ? AND image_id = ? AND face_index = ?",
                        {face.newFaceId, face.imageId, face.faceIndex}),
                  1);
    // Compares the sum, 159, so that the test does not depend on the order in which faces are
    // handed over.
    EXPECT_EQ(handed[0].oldFaceId + handed[1].oldFaceId + handed[2].oldFaceId, 50 + 54 + 55);
}

TEST_F(BackupMerge, AFailedStepLeavesNothingBehind)
{
    // Stack rows already sitting on the ids the new photos will get make the stack copy fail.
    const int64_t next = value<int64_t>("SELECT max(id) FROM images") + 1;
    // Twelve ids more than cover the six photos to be added.
    for (int64_t id = next; id < next + 12; ++id)
        exec("INSERT INTO similar_photo_group_member (image_id, group_id, representative_id, member_rank, "
             "algorithm_version, threshold) VALUES (?, 1, 1, 0, 'x', 0)",
             {id});
    platform::testing::startLogLines();
    const MergeSummary summary =
        mergeCatalogueFromBackup(backupPath.string(), "", MergeCollisionPolicy::backupWins, {});
    platform::testing::takeLogLines();
    EXPECT_FALSE(summary.succeeded);
    // Searching backwards from position 0 can match only at the start, so this tests the prefix
    // and leaves the database's own wording open.
    EXPECT_EQ(summary.message.rfind("stack copy failed: ", 0), 0u) << summary.message;
    EXPECT_EQ(summary.imagesAdded + summary.keywordRowsAdded + summary.imagesReplaced, 0u);
    // These totals are exactly what makeLive created. The empty deletion queue matters as well:
    // had liveFace stayed queued after the rollback, the vector of a face that still exists would
    // be deleted.
    EXPECT_EQ(count("SELECT COUNT(*) FROM images"), 4);
    EXPECT_EQ(count("SELECT COUNT(*) FROM keyword"), 4);
    EXPECT_EQ(count("SELECT COUNT(*) FROM person"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM face_observation"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM face_vector_pending_delete"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM saved_query"), 1);
    // The backup's migration is not undone with the merge: the file stays at the current schema
    // even though the merge failed.
    expectBackupMigrated();
}

TEST_F(BackupMerge, AnUnreadableBackupIsRefusedBeforeTheLock)
{
    std::ofstream(folder() / "notes.db") << "not a database";
    platform::testing::startLogLines();
    for (const fs::path& path : {folder() / "notes.db", folder() / "missing.db"})
        EXPECT_EQ(mergeCatalogueFromBackup(path.string(), "", MergeCollisionPolicy::currentWins, {}),
                  (MergeSummary{.message = "The backup catalogue could not be opened or migrated."}));
    platform::testing::takeLogLines();
    // A mistyped path must not leave a new, empty database behind.
    EXPECT_FALSE(fs::exists(folder() / "missing.db"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM images"), 4);
}

TEST_F(BackupMerge, AnEmptyBackupCommitsAnEmptyMerge)
{
    const fs::path empty = folder() / "empty.db";
    // Creates the file and brings it to the current schema. The returned connection is a
    // temporary, so it is closed before the merge opens the file.
    ASSERT_TRUE(openAndMigrateCatalogue(empty.string()));
    // All counts keep their default of zero; having nothing to merge counts as success.
    EXPECT_EQ(mergeCatalogueFromBackup(empty.string(), "", MergeCollisionPolicy::backupWins, {}),
              (MergeSummary{.succeeded = true, .message = "Merge complete."}));
}

TEST_F(BackupMerge, ManifestCountsTheLiveCatalogue)
{
    // The fifth photo row is a video. It must raise videoCount only, leaving imageCount at 4.
    photo("/v/clip.mov", "other", true);
    const BackupCounts counts = backupManifestCounts({});
    EXPECT_EQ(counts.imageCount, 4u);
    EXPECT_EQ(counts.videoCount, 1u);
    EXPECT_EQ(counts.keywordRowCount, 4u);
    EXPECT_EQ(counts.personCount, 1u);
    EXPECT_EQ(counts.faceObservationCount, 1u);
    EXPECT_EQ(counts.untakenCounts, 32u);  // no vector store plugged in
    EXPECT_FALSE(counts.imageEmbeddingCount);

    const CatalogueVectorHooks counting{.countEmbeddings = [] {
        return VectorStoreStep<EmbeddingCounts>{.kind = VectorStoreStep<EmbeddingCounts>::Kind::done,
                                                .value = {.faces = 7, .images = 9}};
    }};
    // Makes a single count fail while its neighbours still work.
    exec("DROP TABLE person");
    platform::testing::startLogLines();
    const BackupCounts partial = backupManifestCounts(counting);
    EXPECT_NE(platform::testing::takeLogLines().find("backup_manifest_counts: SELECT COUNT(*) FROM person failed: "),
              std::string::npos);
    // Only the person bit is set: the failed count reads 0, and the bit is what distinguishes it
    // from a true zero. Bit 32 is clear this time because the hook supplied the embedding counts.
    EXPECT_EQ(partial.untakenCounts, 8u);
    EXPECT_EQ(partial.personCount, 0u);
    EXPECT_EQ(partial.imageCount, 4u);
    EXPECT_EQ(partial.faceEmbeddingCount, 7u);
    EXPECT_EQ(partial.imageEmbeddingCount, std::optional<uint64_t>(9));
}

}  // namespace
}  // namespace ovelmere::core
