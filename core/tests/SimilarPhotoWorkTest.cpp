// What the similar-photo grouping pass keeps to resume: candidate listings, feature prints,
// unit checkpoints and work units, on a real catalogue file, through the operations and
// through the core's C entry points.
#include "similar_photos/SimilarPhotoCandidateOperations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "AnalysisCatalogueFixture.h"
#include "CoreEntryPointCalls.h"
#include "platform/log/testing/LogLines.h"
#include "similar_photos/SimilarPhotoWorkUnits.h"
#include "support/FailureCounters.h"

namespace ovelmere::core {
namespace {

using Checkpoint = SimilarPhotoUnitCheckpoint;
using Print = SimilarPhotoFeatureprint;
using WorkUnit = SimilarPhotoWorkUnit;

std::vector<int64_t> idsOf(const std::vector<SimilarPhotoCandidate>& candidates)
{
    std::vector<int64_t> ids;
    for (const SimilarPhotoCandidate& candidate : candidates)
        ids.push_back(candidate.id);
    return ids;
}

// Declared before any test opens the catalogue: the process has none open yet.
TEST(SimilarPhotoWorkClosed, AnswersEmptyValuesAndCountsNothing)
{
    const uint64_t countedBefore = droppedRowReport().totalDropped;
    platform::testing::startLogLines();
    EXPECT_TRUE(similarPhotoCandidates("f1").empty());
    EXPECT_TRUE(similarPhotoCandidatesForIds({1}, "f1").empty());
    EXPECT_TRUE(similarPhotoCandidatesMissingNeighborhood("f1", "p1", 2).empty());
    EXPECT_TRUE(similarPhotoFeatureprintsForIdsOperation({1}, "p1").empty());
    EXPECT_EQ(upsertSimilarPhotoFeatureprintsOperation({{.imageId = 1, .sourceStamp = "s", .featureprintBlob = {1}}},
                                                       "p1"),
              0u);
    EXPECT_FALSE(markSimilarPhotoUnitCheckpointOperation("p1", {.unitKey = "k"}));
    EXPECT_TRUE(completedSimilarPhotoUnitCheckpointsOperation("p1").empty());
    EXPECT_EQ(pruneSimilarPhotoUnitCheckpointsOperation("p1"), 0u);
    EXPECT_FALSE(markSimilarPhotoWorkUnitCompleteOperation("p1", "all", {}));
    EXPECT_TRUE(completedSimilarPhotoWorkUnitsOperation("p1", "all").empty());
    std::string lines;
    for (int i = 0; i < 10; ++i)
        lines += "Catalogue not initialized\n";
    EXPECT_EQ(platform::testing::takeLogLines(), lines);

    platform::testing::startLogLines();
    EXPECT_FALSE(similarPhotoCandidatesChecked("f1").success);
    EXPECT_FALSE(similarPhotoCandidatesForIdsChecked({}, "f1").success);
    EXPECT_FALSE(similarPhotoCandidatesMissingNeighborhoodChecked("f1", "p1", 0).success);
    EXPECT_EQ(platform::testing::takeLogLines(),
              "checked similar-photo candidates: Catalogue not initialized\n"
              "checked similar-photo candidates: Catalogue not initialized\n"
              "checked similar-photo candidates: Catalogue not initialized\n");
    EXPECT_EQ(droppedRowReport().totalDropped, countedBefore);
}

class SimilarPhotoWork : public testing::AnalysisCatalogue {
protected:
    // A still whose focus analysis completed under `focusVersion`.
    int64_t addCandidate(const std::string& path, const std::string& focusVersion = "f1")
    {
        const int64_t id = addPhoto(path);
        exec("UPDATE images SET focus_analysis_status = 'complete', focus_algorithm_version = ? WHERE id = ?",
             {focusVersion, id});
        return id;
    }

    int64_t rowCount(const std::string& table)
    {
        return value<int64_t>("SELECT COUNT(*) FROM " + table);
    }
};

TEST_F(SimilarPhotoWork, CandidatesFollowTheRuleAndTheNeighbourOrder)
{
    const int64_t second = addCandidate("/a/b.jpg");
    const int64_t first = addCandidate("/a/c.jpg");
    const int64_t tieById = addCandidate("/a/d.jpg");
    addCandidate("/a/old.jpg", "f0");
    const int64_t video = addCandidate("/a/clip.mov");
    const int64_t handStacked = addCandidate("/a/e.jpg");
    const int64_t autoStacked = addCandidate("/a/f.jpg");
    addPhoto("/a/unanalysed.jpg");
    exec("UPDATE images SET is_video = TRUE WHERE id = ?", {video});
    // One folder, camera and capture time: creation time decides, then the id.
    exec("UPDATE images SET camera_model = 'X', capture_datetime = '2024-01-01 10:00:00'");
    exec("UPDATE images SET created_timestamp = 20 WHERE id IN (?, ?, ?, ?)", {second, tieById, autoStacked,
                                                                                 handStacked});
    exec("UPDATE images SET created_timestamp = 10 WHERE id = ?", {first});
    exec("INSERT INTO similar_photo_group_member (image_id, group_id, representative_id, member_rank, "
         "algorithm_version, threshold, origin) VALUES (?1, ?1, ?1, 0, 'v4', 0.3, 1), (?2, ?2, ?2, 0, 'v4', 0.3, 2)",
         {handStacked, autoStacked});

    const std::vector<int64_t> expected{first, second, tieById, autoStacked};
    EXPECT_EQ(idsOf(similarPhotoCandidates("f1")), expected);
    const SimilarPhotoCandidatesResult checked = similarPhotoCandidatesChecked("f1");
    EXPECT_TRUE(checked.success);
    EXPECT_EQ(idsOf(checked.candidates), expected);
    const SimilarPhotoCandidate& read = checked.candidates.front();
    EXPECT_EQ(read.filePath, "/a/c.jpg");
    EXPECT_EQ(read.fileSize, 1000u);
    EXPECT_EQ(read.createdTimestamp, 10);
    EXPECT_EQ(read.directoryPath, std::optional<std::string>("/a"));
    EXPECT_EQ(read.cameraModel, std::optional<std::string>("X"));
    EXPECT_EQ(read.captureDatetime, std::optional<std::string>("2024-01-01 10:00:00"));

    // Only the listed candidates, partners not added; no ids is an answer, not a failure.
    EXPECT_EQ(idsOf(similarPhotoCandidatesForIds({autoStacked, video, first, 999}, "f1")),
              (std::vector<int64_t>{first, autoStacked}));
    const SimilarPhotoCandidatesResult none = similarPhotoCandidatesForIdsChecked({}, "f1");
    EXPECT_TRUE(none.success);
    EXPECT_TRUE(none.candidates.empty());
}

TEST_F(SimilarPhotoWork, IdPagesOfALargeCatalogueTogetherListEveryCandidateOnce)
{
    // Seven folders, three cameras and four capture days, some unknown: plenty of ties.
    exec("INSERT INTO images (file_path, file_size, file_name, file_extension, file_stem, image_kind, directory_path, "
         "created_timestamp, modified_timestamp, is_video, camera_model, capture_datetime, focus_analysis_status, "
         "focus_algorithm_version) SELECT '/p' || (i % 7) || '/' || i || '.jpg', 1000, i || '.jpg', 'jpg', "
         "CAST(i AS VARCHAR), 'jpeg', '/p' || (i % 7), i % 5, 0, FALSE, CASE WHEN i % 11 = 0 THEN NULL ELSE 'C' || "
         "(i % 3) END, CASE WHEN i % 13 = 0 THEN NULL ELSE '2024-01-0' || (1 + i % 4) END, 'complete', 'f1' FROM "
         "range(700) t(i)");
    const std::vector<int64_t> all = ids("SELECT id FROM images ORDER BY id");
    const std::vector<int64_t> listed = idsOf(similarPhotoCandidates("f1"));
    ASSERT_EQ(listed.size(), all.size());

    std::vector<int64_t> paged;
    for (size_t start = 0; start < all.size(); start += 64) {
        const std::vector<int64_t> page(all.begin() + start, all.begin() + std::min(all.size(), start + 64));
        const SimilarPhotoCandidatesResult read = similarPhotoCandidatesForIdsChecked(page, "f1");
        ASSERT_TRUE(read.success);
        for (const int64_t id : idsOf(read.candidates))
            paged.push_back(id);
    }
    const std::vector<int64_t> whole = idsOf(similarPhotoCandidatesForIds(all, "f1"));
    EXPECT_EQ(whole, listed);
    std::sort(paged.begin(), paged.end());
    EXPECT_EQ(paged, all);
}

TEST_F(SimilarPhotoWork, MissingNeighbourhoodSpansTheRadiusAroundEachPhotoWithoutAPrint)
{
    std::vector<int64_t> ordered;
    for (int i = 1; i <= 12; ++i)
        ordered.push_back(addCandidate("/n/" + std::string(1, static_cast<char>('a' + i)) + ".jpg"));
    // Candidates 5 and 7 (1-based) lack a print of "p1"; 9 has one of another version only.
    for (size_t i = 0; i < ordered.size(); ++i) {
        if (i == 4 || i == 6)
            continue;
        exec("INSERT INTO similar_photo_featureprint (image_id, algorithm_version, source_stamp, featureprint_blob) "
             "VALUES (?, ?, 's', '\\x01'::BLOB)",
             {ordered[i], std::string(i == 8 ? "p0" : "p1")});
    }
    const auto window = [&](size_t from, size_t to) {
        return std::vector<int64_t>(ordered.begin() + static_cast<long>(from - 1), ordered.begin() + static_cast<long>(to));
    };
    EXPECT_EQ(idsOf(similarPhotoCandidatesMissingNeighborhood("f1", "p1", 0)),
              (std::vector<int64_t>{ordered[4], ordered[6], ordered[8]}));
    EXPECT_EQ(idsOf(similarPhotoCandidatesMissingNeighborhood("f1", "p1", 2)), window(3, 11));
    const SimilarPhotoCandidatesResult checked = similarPhotoCandidatesMissingNeighborhoodChecked("f1", "p1", 40);
    EXPECT_TRUE(checked.success);
    EXPECT_EQ(idsOf(checked.candidates), ordered);
}

TEST_F(SimilarPhotoWork, PlainListingsDropAndCountBadRowsWhileCheckedOnesFail)
{
    const int64_t good = addCandidate("/r/good.jpg");
    const int64_t bad = addCandidate("/r/bad.jpg");
    // A stored size below 0 is no bad row: it reads as its unsigned value.
    exec("UPDATE images SET file_size = -1 WHERE id = ?", {good});
    const SimilarPhotoCandidatesResult negativeSize = similarPhotoCandidatesForIdsChecked({good}, "f1");
    ASSERT_EQ(negativeSize.candidates.size(), 1u);
    EXPECT_EQ(negativeSize.candidates.front().fileSize, UINT64_MAX);
    // Every column of `images` the listing reads is required or optional as stored, so the bad
    // row comes from a temporary view over it that hides the photo's size; the view stands in
    // for the table on this connection until the test drops it.
    const std::string table = value<std::string>("SELECT current_database()") + ".main.images";
    exec("CREATE TEMP VIEW images AS SELECT * REPLACE (CASE WHEN id = " + std::to_string(bad) +
         " THEN NULL ELSE file_size END AS file_size) FROM " + table);
    const uint64_t dropped = failureCount("similar_photo_candidates");
    const uint64_t droppedNearby = failureCount("similar_photo_candidates_missing_neighborhood");

    platform::testing::startLogLines();
    EXPECT_EQ(idsOf(similarPhotoCandidates("f1")), std::vector<int64_t>{good});
    EXPECT_EQ(idsOf(similarPhotoCandidatesMissingNeighborhood("f1", "p1", 0)), std::vector<int64_t>{good});
    const std::string tolerantLines = platform::testing::takeLogLines();
    EXPECT_NE(tolerantLines.find("similar_photo_candidates: dropped 1 row(s); first error: "), std::string::npos);
    EXPECT_NE(tolerantLines.find("similar_photo_candidates_missing_neighborhood: dropped 1 row(s); first error: "),
              std::string::npos);
    EXPECT_EQ(failureCount("similar_photo_candidates"), dropped + 1);
    EXPECT_EQ(failureCount("similar_photo_candidates_missing_neighborhood"), droppedNearby + 1);

    platform::testing::startLogLines();
    const SimilarPhotoCandidatesResult checked = similarPhotoCandidatesChecked("f1");
    const SimilarPhotoCandidatesResult checkedIds = similarPhotoCandidatesForIdsChecked({good, bad}, "f1");
    const std::string strictLines = platform::testing::takeLogLines();
    EXPECT_FALSE(checked.success);
    EXPECT_TRUE(checked.candidates.empty());
    EXPECT_FALSE(checkedIds.success);
    EXPECT_EQ(strictLines.rfind("checked similar-photo candidates: row: ", 0), 0u) << strictLines;
    EXPECT_EQ(failureCount("similar_photo_candidates"), dropped + 1);
    // A failure is no fault: nothing is counted under the checked operations' keys.
    EXPECT_EQ(failureCount("similar_photo_candidates_checked.panic.query_failed"), 0u);

    // A listing whose statement fails answers nothing, tolerant or checked, with the line.
    exec("CREATE OR REPLACE TEMP VIEW images AS SELECT * REPLACE (CAST(file_path AS BIGINT) AS file_size) FROM " +
         table);
    platform::testing::startLogLines();
    EXPECT_TRUE(similarPhotoCandidates("f1").empty());
    EXPECT_FALSE(similarPhotoCandidatesMissingNeighborhoodChecked("f1", "p1", 1).success);
    const std::string failedLines = platform::testing::takeLogLines();
    exec("DROP VIEW images");
    EXPECT_EQ(failedLines.rfind("checked similar-photo candidates: query: ", 0), 0u) << failedLines;
    EXPECT_NE(failedLines.find("\nchecked similar-photo candidates: query: "), std::string::npos) << failedLines;
    EXPECT_EQ(failureCount("similar_photo_candidates"), dropped + 1);
    EXPECT_EQ(idsOf(similarPhotoCandidates("f1")), (std::vector<int64_t>{good, bad}));
}

TEST_F(SimilarPhotoWork, FeaturePrintsRoundTripByteForByteAndAreReplaced)
{
    const int64_t a = addPhoto("/f/a.jpg");
    const int64_t b = addPhoto("/f/b.jpg");
    Bytes everyByte;
    for (int byte = 0; byte < 256; ++byte)
        everyByte.push_back(static_cast<uint8_t>(byte));
    everyByte.push_back(0);

    // Skipped silently and not counted: a bad id, a blank stamp, no bytes.
    EXPECT_EQ(upsertSimilarPhotoFeatureprintsOperation({{.imageId = 0, .sourceStamp = "s", .featureprintBlob = {1}},
                                                        {.imageId = a, .sourceStamp = " stamp-a ", .featureprintBlob = everyByte},
                                                        {.imageId = b, .sourceStamp = " \t", .featureprintBlob = {1}},
                                                        {.imageId = b, .sourceStamp = "s", .featureprintBlob = {}}},
                                                       "p1"),
              1u);
    const std::vector<Print> stored = similarPhotoFeatureprintsForIdsOperation({b, a}, "p1");
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].imageId, a);
    EXPECT_EQ(stored[0].sourceStamp, " stamp-a ");
    EXPECT_EQ(stored[0].featureprintBlob, everyByte);

    const std::string createdBefore = value<std::string>("SELECT CAST(created_at AS VARCHAR) FROM similar_photo_featureprint");
    exec("UPDATE similar_photo_featureprint SET updated_at = TIMESTAMP '2000-01-01 00:00:00'");
    EXPECT_EQ(upsertSimilarPhotoFeatureprintsOperation(
                  {{.imageId = a, .sourceStamp = "stamp-a2", .featureprintBlob = {9, 0, 9}},
                   {.imageId = b, .sourceStamp = "stamp-b", .featureprintBlob = {7}}},
                  "p1"),
              2u);
    const std::vector<Print> replaced = similarPhotoFeatureprintsForIdsOperation({a, b}, "p1");
    ASSERT_EQ(replaced.size(), 2u);
    EXPECT_EQ(replaced[0].sourceStamp, "stamp-a2");
    EXPECT_EQ(replaced[0].featureprintBlob, (Bytes{9, 0, 9}));
    EXPECT_EQ(replaced[1].imageId, b);
    EXPECT_EQ(rowCount("similar_photo_featureprint"), 2);
    EXPECT_EQ(value<std::string>("SELECT CAST(created_at AS VARCHAR) FROM similar_photo_featureprint WHERE image_id = ?",
                                 {a}),
              createdBefore);
    EXPECT_EQ(value<int64_t>("SELECT COUNT(*) FROM similar_photo_featureprint WHERE updated_at > TIMESTAMP '2000-01-01 "
                             "00:00:00'"),
              2);

    // The same photo twice in one batch: the later print stands.
    EXPECT_EQ(upsertSimilarPhotoFeatureprintsOperation({{.imageId = b, .sourceStamp = "first", .featureprintBlob = {1}},
                                                        {.imageId = b, .sourceStamp = "second", .featureprintBlob = {2}}},
                                                       "p1"),
              2u);
    EXPECT_EQ(similarPhotoFeatureprintsForIdsOperation({b}, "p1").at(0).sourceStamp, "second");

    // Another version, ids without prints and prints of removed photos are not answered.
    EXPECT_TRUE(similarPhotoFeatureprintsForIdsOperation({a, b}, " p1").empty());
    EXPECT_TRUE(similarPhotoFeatureprintsForIdsOperation({}, "p1").empty());
    exec("DELETE FROM images WHERE id = ?", {b});
    EXPECT_EQ(similarPhotoFeatureprintsForIdsOperation({a, b, 4242}, "p1").size(), 1u);
    EXPECT_EQ(rowCount("similar_photo_featureprint"), 2);

    // A version with spaces about it is stored as given, so a read with the same text finds it.
    EXPECT_EQ(upsertSimilarPhotoFeatureprintsOperation({{.imageId = a, .sourceStamp = "s", .featureprintBlob = {5}}}, " p2 "),
              1u);
    EXPECT_EQ(similarPhotoFeatureprintsForIdsOperation({a}, " p2 ").size(), 1u);
    EXPECT_TRUE(similarPhotoFeatureprintsForIdsOperation({a}, "p2").empty());
}

TEST_F(SimilarPhotoWork, AFailedFeaturePrintBatchLeavesTheStoredPrintsAsTheyWere)
{
    const int64_t a = addPhoto("/f/a.jpg");
    ASSERT_EQ(upsertSimilarPhotoFeatureprintsOperation({{.imageId = a, .sourceStamp = "old", .featureprintBlob = {1}}},
                                                       "p1"),
              1u);
    // The image id column holds 32-bit ids: the second print fails after the first was written.
    const int64_t tooLarge = int64_t{1} << 40;
    platform::testing::startLogLines();
    EXPECT_EQ(upsertSimilarPhotoFeatureprintsOperation({{.imageId = a, .sourceStamp = "new", .featureprintBlob = {2}},
                                                        {.imageId = tooLarge, .sourceStamp = "s", .featureprintBlob = {3}}},
                                                       "p1"),
              0u);
    const std::string line = platform::testing::takeLogLines();
    EXPECT_EQ(line.rfind("upsert_similar_photo_featureprints: image_id=" + std::to_string(tooLarge) + " ", 0), 0u) << line;
    const std::vector<Print> kept = similarPhotoFeatureprintsForIdsOperation({a}, "p1");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].sourceStamp, "old");
    EXPECT_EQ(kept[0].featureprintBlob, Bytes{1});
    EXPECT_EQ(rowCount("similar_photo_featureprint"), 1);

    // Nothing to write: no statement runs, not even the transaction.
    platform::testing::startLogLines();
    EXPECT_EQ(upsertSimilarPhotoFeatureprintsOperation({{.imageId = a, .sourceStamp = "x", .featureprintBlob = {1}}},
                                                       " \u3000"),
              0u);
    EXPECT_EQ(upsertSimilarPhotoFeatureprintsOperation({}, "p1"), 0u);
    EXPECT_EQ(platform::testing::takeLogLines(), "");
}

// A grouping pass over the candidates in units of `unitSize`, as the application runs it:
// finished units are read first and skipped, each unit done is marked. `stopAfter` units
// interrupt the pass. Answers the unit indexes it worked on.
std::vector<int64_t> runPass(const std::vector<int64_t>& candidates, size_t unitSize, size_t stopAfter)
{
    std::vector<int64_t> worked;
    std::vector<int64_t> finished;
    for (const WorkUnit& unit : completedSimilarPhotoWorkUnitsOperation("v4", "all"))
        finished.push_back(unit.unitIndex);
    std::vector<std::string> finishedKeys;
    for (const Checkpoint& checkpoint : completedSimilarPhotoUnitCheckpointsOperation("v4"))
        finishedKeys.push_back(checkpoint.unitKey);
    for (size_t start = 0, index = 0; start < candidates.size(); start += unitSize, ++index) {
        const size_t end = std::min(candidates.size(), start + unitSize);
        const std::string key = std::to_string(candidates[start]) + "-" + std::to_string(candidates[end - 1]);
        const bool byIndex = std::find(finished.begin(), finished.end(), int64_t(index)) != finished.end();
        const bool byKey = std::find(finishedKeys.begin(), finishedKeys.end(), key) != finishedKeys.end();
        EXPECT_EQ(byIndex, byKey) << "unit " << index;
        if (byIndex)
            continue;
        if (worked.size() == stopAfter)
            break;
        worked.push_back(int64_t(index));
        const auto count = static_cast<int64_t>(end - start);
        EXPECT_TRUE(markSimilarPhotoWorkUnitCompleteOperation(
            "v4", "all",
            {.unitIndex = int64_t(index), .startImageId = candidates[start], .endImageId = candidates[end - 1],
             .candidateCount = count, .memberCount = count / 2}));
        EXPECT_TRUE(markSimilarPhotoUnitCheckpointOperation(
            "v4", {.unitKey = key, .startImageId = candidates[start], .endImageId = candidates[end - 1],
                   .anchorCount = count, .memberCount = count / 2}));
    }
    return worked;
}

TEST_F(SimilarPhotoWork, AnInterruptedPassResumesWithoutRedoingFinishedUnits)
{
    for (int i = 0; i < 10; ++i)
        addCandidate("/u/" + std::to_string(i) + ".jpg");
    const std::vector<int64_t> candidates = idsOf(similarPhotoCandidates("f1"));
    ASSERT_EQ(candidates.size(), 10u);

    EXPECT_EQ(runPass(candidates, 3, 2), (std::vector<int64_t>{0, 1}));
    EXPECT_EQ(runPass(candidates, 3, 100), (std::vector<int64_t>{2, 3}));
    EXPECT_TRUE(runPass(candidates, 3, 100).empty());

    const std::vector<WorkUnit> units = completedSimilarPhotoWorkUnitsOperation("v4", "all");
    ASSERT_EQ(units.size(), 4u);
    EXPECT_EQ(units[3].unitIndex, 3);
    EXPECT_EQ(units[3].startImageId, candidates[9]);
    EXPECT_EQ(units[3].endImageId, candidates[9]);
    EXPECT_EQ(units[3].candidateCount, 1);
    EXPECT_EQ(units[0].memberCount, 1);
    // Another scope or version has finished nothing.
    EXPECT_TRUE(completedSimilarPhotoWorkUnitsOperation("v4", "folder:/u").empty());
    EXPECT_TRUE(completedSimilarPhotoWorkUnitsOperation("v5", "all").empty());
    EXPECT_TRUE(completedSimilarPhotoUnitCheckpointsOperation("v5").empty());
}

TEST_F(SimilarPhotoWork, MarkingRefusesBlankKeysAndReplacesARowMarkedAgain)
{
    struct Refused {
        const char* version;
        const char* scope;
        int64_t unitIndex;
    };
    const Refused refusals[] = {{" ", "all", 0}, {"v4", "\t\n", 0}, {"v4", "all", -1}, {"", "", 0}};
    for (const Refused& refused : refusals) {
        SCOPED_TRACE(std::string("'") + refused.version + "' '" + refused.scope + "' " +
                     std::to_string(refused.unitIndex));
        EXPECT_FALSE(markSimilarPhotoWorkUnitCompleteOperation(refused.version, refused.scope,
                                                               {.unitIndex = refused.unitIndex}));
    }
    EXPECT_FALSE(markSimilarPhotoUnitCheckpointOperation("v4", {.unitKey = " \u00a0"}));
    EXPECT_FALSE(markSimilarPhotoUnitCheckpointOperation(" ", {.unitKey = "k"}));
    EXPECT_EQ(rowCount("similar_photo_group_work_unit"), 0);
    EXPECT_EQ(rowCount("similar_photo_unit_checkpoint"), 0);

    EXPECT_TRUE(markSimilarPhotoWorkUnitCompleteOperation("v4", "all", {.unitIndex = 2, .startImageId = 1,
                                                                        .endImageId = 5, .candidateCount = 5}));
    exec("UPDATE similar_photo_group_work_unit SET status = 'running'");
    EXPECT_TRUE(completedSimilarPhotoWorkUnitsOperation("v4", "all").empty());
    EXPECT_TRUE(markSimilarPhotoWorkUnitCompleteOperation("v4", "all", {.unitIndex = 2, .startImageId = 6,
                                                                        .endImageId = 9, .candidateCount = 4,
                                                                        .memberCount = 3}));
    EXPECT_TRUE(markSimilarPhotoWorkUnitCompleteOperation("v4", "all", {.unitIndex = 0}));
    // Versions and scopes are bound as given: " v4" is another version.
    EXPECT_TRUE(markSimilarPhotoWorkUnitCompleteOperation(" v4", "all", {.unitIndex = 2}));
    const std::vector<WorkUnit> units = completedSimilarPhotoWorkUnitsOperation("v4", "all");
    ASSERT_EQ(units.size(), 2u);
    EXPECT_EQ(units[0].unitIndex, 0);
    EXPECT_EQ(units[1].startImageId, 6);
    EXPECT_EQ(units[1].endImageId, 9);
    EXPECT_EQ(units[1].candidateCount, 4);
    EXPECT_EQ(units[1].memberCount, 3);
    EXPECT_EQ(rowCount("similar_photo_group_work_unit"), 3);

    EXPECT_TRUE(markSimilarPhotoUnitCheckpointOperation("v4", {.unitKey = "b", .startImageId = 1, .anchorCount = 2}));
    exec("UPDATE similar_photo_unit_checkpoint SET created_at = TIMESTAMP '2001-01-01 00:00:00'");
    EXPECT_TRUE(markSimilarPhotoUnitCheckpointOperation(
        "v4", {.unitKey = "b", .startImageId = 7, .endImageId = 8, .anchorCount = 3, .memberCount = 4}));
    EXPECT_TRUE(markSimilarPhotoUnitCheckpointOperation("v4", {.unitKey = "a"}));
    const std::vector<Checkpoint> checkpoints = completedSimilarPhotoUnitCheckpointsOperation("v4");
    ASSERT_EQ(checkpoints.size(), 2u);
    EXPECT_EQ(checkpoints[0].unitKey, "a");
    EXPECT_EQ(checkpoints[1].startImageId, 7);
    EXPECT_EQ(checkpoints[1].endImageId, 8);
    EXPECT_EQ(checkpoints[1].anchorCount, 3);
    EXPECT_EQ(checkpoints[1].memberCount, 4);
    EXPECT_EQ(value<std::string>("SELECT CAST(created_at AS VARCHAR) FROM similar_photo_unit_checkpoint WHERE "
                                 "unit_key = 'b'"),
              "2001-01-01 00:00:00");
}

TEST_F(SimilarPhotoWork, PruningKeepsOnlyTheGivenVersionsCheckpoints)
{
    for (const char* version : {"v3", "v3", "v4", "v5"})
        for (const char* key : {"a", "b"})
            markSimilarPhotoUnitCheckpointOperation(version, {.unitKey = key});
    exec("INSERT INTO similar_photo_unit_checkpoint (algorithm_version, unit_key, start_image_id, end_image_id, "
         "anchor_count, member_count) VALUES ('', 'legacy', 0, 0, 0, 0)");
    ASSERT_EQ(rowCount("similar_photo_unit_checkpoint"), 7);

    EXPECT_EQ(pruneSimilarPhotoUnitCheckpointsOperation("v4"), 5u);
    EXPECT_EQ(completedSimilarPhotoUnitCheckpointsOperation("v4").size(), 2u);
    EXPECT_EQ(rowCount("similar_photo_unit_checkpoint"), 2);
    EXPECT_EQ(pruneSimilarPhotoUnitCheckpointsOperation("v4"), 0u);

    // An empty version keeps nothing but rows of the empty version.
    exec("INSERT INTO similar_photo_unit_checkpoint (algorithm_version, unit_key, start_image_id, end_image_id, "
         "anchor_count, member_count) VALUES ('', 'legacy', 0, 0, 0, 0)");
    EXPECT_EQ(pruneSimilarPhotoUnitCheckpointsOperation(""), 2u);
    EXPECT_EQ(value<std::string>("SELECT unit_key FROM similar_photo_unit_checkpoint"), "legacy");
}

using testing::awaitCore;
using testing::liftResult;

TEST_F(SimilarPhotoWork, TheCInterfaceCarriesPrintsUnitsAndCandidates)
{
    const int64_t a = addCandidate("/c/a.jpg");
    const int64_t b = addCandidate("/c/b.jpg");
    CoreCallStatus status{};

    const std::vector<api::SimilarPhotoFeatureprint> prints{{.imageId = a, .sourceStamp = "s", .featureprintBlob = {0, 255}},
                                                            {.imageId = b, .sourceStamp = "t", .featureprintBlob = {1}}};
    const uint64_t written = awaitCore(ovelmerecore_fn_upsert_similar_photo_featureprints(
                                           boundary::lowerValue(prints), boundary::lowerStringValue("p1")),
                                       ovelmerecore_future_poll_u64, ovelmerecore_future_complete_u64,
                                       ovelmerecore_future_free_u64, status);
    ASSERT_EQ(status.code, 0);
    EXPECT_EQ(written, 2u);
    const CoreBuffer read = awaitCore(
        ovelmerecore_fn_similar_photo_featureprints_for_ids(boundary::lowerValue(std::vector<int64_t>{b, a}),
                                                            boundary::lowerStringValue("p1")),
        ovelmerecore_future_poll_buffer, ovelmerecore_future_complete_buffer, ovelmerecore_future_free_buffer, status);
    ASSERT_EQ(status.code, 0);
    EXPECT_EQ(liftResult<std::vector<api::SimilarPhotoFeatureprint>>(read), prints);

    const api::SimilarPhotoUnitCheckpoint checkpoint{.unitKey = "k", .startImageId = a, .endImageId = b,
                                                     .anchorCount = 2, .memberCount = 1};
    EXPECT_EQ(awaitCore(ovelmerecore_fn_mark_similar_photo_unit_completed(boundary::lowerStringValue("v4"),
                                                                          boundary::lowerValue(checkpoint)),
                        ovelmerecore_future_poll_i8, ovelmerecore_future_complete_i8, ovelmerecore_future_free_i8,
                        status),
              1);
    const CoreBuffer checkpoints =
        awaitCore(ovelmerecore_fn_completed_similar_photo_unit_checkpoints(boundary::lowerStringValue("v4")),
                  ovelmerecore_future_poll_buffer, ovelmerecore_future_complete_buffer, ovelmerecore_future_free_buffer,
                  status);
    EXPECT_EQ(liftResult<std::vector<api::SimilarPhotoUnitCheckpoint>>(checkpoints),
              std::vector<api::SimilarPhotoUnitCheckpoint>{checkpoint});

    const api::SimilarPhotoWorkUnit unit{.unitIndex = 0, .startImageId = a, .endImageId = b, .candidateCount = 2,
                                         .memberCount = 2};
    EXPECT_EQ(awaitCore(ovelmerecore_fn_mark_similar_photo_work_unit_completed(
                            boundary::lowerStringValue("v4"), boundary::lowerStringValue("all"),
                            boundary::lowerValue(unit)),
                        ovelmerecore_future_poll_i8, ovelmerecore_future_complete_i8, ovelmerecore_future_free_i8,
                        status),
              1);
    const CoreBuffer units = awaitCore(ovelmerecore_fn_completed_similar_photo_work_units(
                                           boundary::lowerStringValue("v4"), boundary::lowerStringValue("all")),
                                       ovelmerecore_future_poll_buffer, ovelmerecore_future_complete_buffer,
                                       ovelmerecore_future_free_buffer, status);
    EXPECT_EQ(liftResult<std::vector<api::SimilarPhotoWorkUnit>>(units), std::vector<api::SimilarPhotoWorkUnit>{unit});
    EXPECT_EQ(awaitCore(ovelmerecore_fn_prune_similar_photo_unit_checkpoints(boundary::lowerStringValue("v5")),
                        ovelmerecore_future_poll_u64, ovelmerecore_future_complete_u64, ovelmerecore_future_free_u64,
                        status),
              1u);

    const CoreBuffer nearby = awaitCore(ovelmerecore_fn_similar_photo_candidates_missing_neighborhood_checked(
                                            boundary::lowerStringValue("f1"), boundary::lowerStringValue("p2"), 0),
                                        ovelmerecore_future_poll_buffer, ovelmerecore_future_complete_buffer,
                                        ovelmerecore_future_free_buffer, status);
    const api::SimilarPhotoCandidatesResult result = liftResult<api::SimilarPhotoCandidatesResult>(nearby);
    EXPECT_TRUE(result.success);
    ASSERT_EQ(result.candidates.size(), 2u);
    EXPECT_EQ(result.candidates[0].id, a);
    EXPECT_EQ(result.candidates[0].filePath, "/c/a.jpg");

    // A record argument that cannot be read fails the call before the body runs.
    awaitCore(ovelmerecore_fn_upsert_similar_photo_featureprints(boundary::lowerValue(uint32_t{1}),
                                                                 boundary::lowerStringValue("p1")),
              ovelmerecore_future_poll_u64, ovelmerecore_future_complete_u64, ovelmerecore_future_free_u64, status);
    EXPECT_EQ(status.code, 2);
    const std::string message(reinterpret_cast<const char*>(status.errorBuffer.data), status.errorBuffer.len);
    EXPECT_EQ(message.rfind("Failed to convert arg 'entries':\n", 0), 0u) << message;
    CoreCallStatus freed{};
    ovelmerecore_buffer_free(status.errorBuffer, &freed);
}

}  // namespace
}  // namespace ovelmere::core
