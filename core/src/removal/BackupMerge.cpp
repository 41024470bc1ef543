/*
 * Copies a backup catalogue's photos, with their keywords, faces, persons, stacks and saved
 * queries, into the open catalogue, and counts rows for a merge or a backup manifest. The merge
 * attaches the backup read-only as `qxbackup`, builds temporary maps from backup ids to ids here,
 * and translates references through them in the later copies, so a map has to exist before the
 * rows that use it. The catalogue rows change inside one transaction. Face embeddings follow after
 * the commit, through a hook that receives the face ids gathered during the merge.
 */
#include "removal/BackupMerge.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "catalogue/CatalogueOpen.h"
#include "catalogue/InlineCatalogueLock.h"
#include "catalogue/OperationGuard.h"
#include "sql/RowCollect.h"
#include "sql/SqlLists.h"
#include "support/Diagnostics.h"
#include "vector_records/PendingVectorDeletes.h"

namespace ovelmere::core {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kOperation = "merge_catalogue_from_backup";
// Run before the merge, so that a leftover table cannot make a CREATE fail, and again after it. A
// new work table has to be added here too.
constexpr std::string_view kDropWorkTables =
    "DROP TABLE IF EXISTS qxmerge_map; DROP TABLE IF EXISTS qxface_obs_map; DROP TABLE IF EXISTS qxperson_map; DROP "
    "TABLE IF EXISTS qxquery_map; DROP TABLE IF EXISTS qxstack_copy;";
constexpr size_t kFaceChunk = 500;

// The affected-row count of a labelled copy, or "<label> failed: <error>".
Expected<uint64_t> stepResult(Expected<uint64_t> result, std::string_view label)
{
    if (!result.ok())
        return fail(std::string(label) + " failed: " + result.error());
    return result;
}

// The counterpart for statements whose row count is not needed.
Status stepStatus(Status result, std::string_view label)
{
    if (!result.ok())
        return fail(std::string(label) + " failed: " + result.error());
    return {};
}

// duckdb_columns() lists the columns of all attached databases together, so the database filter is
// what keeps the live table apart from its `qxbackup` twin. An empty answer counts as an error,
// which stops the merge at a missing table before its transaction begins.
Expected<std::vector<std::string>> tableColumns(Connection& connection, const std::string& database,
                                                const std::string& table)
{
    Expected<Statement> statement = connection.prepare(
        "SELECT column_name FROM duckdb_columns() WHERE database_name = " + quoteTextLiteral(database) +
        " AND schema_name = 'main' AND table_name = " + quoteTextLiteral(table) + " ORDER BY column_index");
    if (!statement.ok())
        return fail("column introspection prepare failed: " + statement.error());
    Expected<Rows> rows = statement->query();
    if (!rows.ok())
        return fail("column introspection failed: " + rows.error());
    std::vector<std::string> columns =
        collectReadableRows<std::string>(*rows, "table_columns", [](const Row& row) { return row.get<std::string>(0); })
            .values;
    if (columns.empty())
        return fail("no columns found for " + database + ".main." + table);
    return columns;
}

// Joins the map to face_observation to get the photo ids as they were stored, after translation
// and fallback. It therefore has to run after the face insert and while qxface_obs_map still
// exists.
Expected<std::vector<MergedFace>> mergedFaceReadback(Connection& connection)
{
    Expected<Statement> statement = connection.prepare(
        "SELECT fm.old_id, fm.new_id, f.image_id, f.analyzed_image_id, f.face_index FROM qxface_obs_map fm JOIN "
        "face_observation f ON f.id = fm.new_id");
    if (!statement.ok())
        return fail("merged-face readback prepare failed: " + statement.error());
    Expected<Rows> rows = statement->query();
    if (!rows.ok())
        return fail("merged-face readback failed: " + rows.error());
    return collectReadableRows<MergedFace>(*rows, "merge_catalogue.merged_face_readback",
                                           [](const Row& row) -> Expected<MergedFace> {
                                               RowReader read(row);
                                               MergedFace face{read.get<int64_t>(0), read.get<int64_t>(1),
                                                               read.get<int64_t>(2), read.get<int64_t>(3),
                                                               read.get<int64_t>(4)};
                                               // One check after the five reads covers the whole
                                               // row.
                                               if (!read.ok())
                                                   return fail(read.error());
                                               return face;
                                           })
        .values;
}

// Backup wins over the colliding photos: their faces' vectors are queued for deletion, their
// dependent rows deleted and their columns overwritten from the backup's rows.
Expected<std::vector<int64_t>> replaceCollisions(Connection& connection, const std::string& assignments)
{
    // Taken before the deletes below, because afterwards the ids could no longer be found. They
    // serve twice: here for the vector-delete queue and, as the return value, for the embedding
    // hook.
    Expected<Statement> census = connection.prepare(
        "SELECT id FROM face_observation WHERE image_id IN (SELECT new_id FROM qxmerge_map WHERE NOT is_new)");
    if (!census.ok())
        return fail("replaced-face census prepare failed: " + census.error());
    Expected<Rows> rows = census->query();
    if (!rows.ok())
        return fail("replaced-face census failed: " + rows.error());
    std::vector<int64_t> replaced = collectReadableRows<int64_t>(*rows, "merge_catalogue.replaced_face_census",
                                                                 [](const Row& row) { return row.get<int64_t>(0); })
                                        .values;
    // 1200 faces go out as 500, 500 and 200, with std::min cutting the last slice. Without faces
    // the loop does not run.
    for (size_t start = 0; start < replaced.size(); start += kFaceChunk) {
        const std::vector<int64_t> chunk(replaced.begin() + static_cast<std::ptrdiff_t>(start),
                                         replaced.begin() +
                                             static_cast<std::ptrdiff_t>(std::min(replaced.size(), start + kFaceChunk)));
        if (Expected<uint64_t> queued = enqueueFaceVectorDeletes(connection, chunk); !queued.ok())
            return fail("backup-wins face-vector enqueue failed: " + queued.error());
    }
    const std::string colliding = "(SELECT new_id FROM qxmerge_map WHERE NOT is_new)";
    // Assignments go first because they are found through face_observation, whose rows for these
    // photos the next statement removes. The images rows stay, so their ids remain valid for the
    // children copied in later.
    if (Status cleared = connection.execute(
            "DELETE FROM person_face_assignment WHERE face_observation_id IN (SELECT id FROM face_observation WHERE "
            "image_id IN " +
            colliding + "); DELETE FROM face_observation WHERE image_id IN " + colliding +
            "; DELETE FROM keyword WHERE image_id IN " + colliding +
            "; DELETE FROM similar_photo_group_member WHERE image_id IN " + colliding +
            "; DELETE FROM face_cluster_member WHERE image_id IN " + colliding +
            "; DELETE FROM similar_photo_featureprint WHERE image_id IN " + colliding + ";");
        !cleared.ok())
        return fail("backup-wins child cleanup failed: " + cleared.error());
    // Overwrites in place: the map row (7, 42, FALSE) writes the shared columns of backup photo 7
    // over photo 42, which keeps its id.
    if (Expected<uint64_t> updated =
            connection.run("UPDATE images SET " + assignments +
                           " FROM qxbackup.images b JOIN qxmerge_map m ON m.old_id = b.id WHERE NOT m.is_new AND "
                           "images.id = m.new_id");
        !updated.ok())
        return fail("backup-wins image update failed: " + updated.error());
    return replaced;
}

// Column lists joined once and pasted into the copy statements. An insert list and its select list
// are built from the same columns in the same order, because INSERT ... SELECT pairs them by
// position.
struct MergeColumns {
    std::string imageInsert;
    std::string imageSelect;
    std::string imageUpdate;
    std::string keywordInsert;
    std::string keywordSelect;
    std::string faceInsert;
    std::string faceSelect;
};

// Works out the lists before BEGIN, so a schema problem ends the merge with no catalogue row
// touched.
Expected<MergeColumns> mergeColumns(Connection& connection)
{
    Expected<std::vector<std::string>> images = merge::sharedColumns(connection, "images");
    if (!images.ok())
        return fail(images.error());
    Expected<std::vector<std::string>> keywords = merge::sharedColumns(connection, "keyword");
    if (!keywords.ok())
        return fail(keywords.error());
    Expected<std::vector<std::string>> faces = merge::sharedColumns(connection, "face_observation");
    if (!faces.ok())
        return fail(faces.error());
    // Ids mean something only inside their own catalogue, so they are kept out of the lists. The
    // copy statements put the translated ids in front by hand; a keyword's own id is not carried
    // over at all.
    const std::vector<std::string> imageColumns = columnsExcept(*images, {"id"});
    const std::vector<std::string> keywordColumns = columnsExcept(*keywords, {"id", "image_id"});
    const std::vector<std::string> faceColumns = columnsExcept(*faces, {"id", "image_id", "analyzed_image_id"});
    // The update list also leaves out file_path: it is the key by which the two rows were matched,
    // so it is already equal.
    return MergeColumns{
        .imageInsert = joinTexts(imageColumns, ", "),
        .imageSelect = joinTexts(backupValues(imageColumns), ", "),
        .imageUpdate = joinTexts(backupAssignments(columnsExcept(*images, {"id", "file_path"})), ", "),
        .keywordInsert = joinTexts(keywordColumns, ", "),
        .keywordSelect = joinTexts(prefixedColumns(keywordColumns, "k"), ", "),
        .faceInsert = joinTexts(faceColumns, ", "),
        .faceSelect = joinTexts(prefixedColumns(faceColumns, "f"), ", "),
    };
}

// The merge inside its transaction: photos and their keywords, persons, faces and their assignments, stacks and
// saved queries from the backup, mapped onto this catalogue's ids.
Expected<MergeOutcome> mergeInTransaction(Connection& connection, const MergeColumns& columns, bool backupWins)
{
    // Each error return from here on leaves the transaction open; mergeCatalogueSql does the
    // ROLLBACK.
    if (Status begun = connection.execute("BEGIN TRANSACTION;"); !begun.ok())
        return fail("BEGIN failed: " + begun.error());
    // Decides whose keywords, faces and stacks are copied. With backup-wins that is every mapped
    // photo, since replaceCollisions has cleared the colliding ones; otherwise only new photos, so
    // a kept photo does not receive a second set of rows.
    const std::string copyCondition = backupWins ? "TRUE" : "m.is_new";
    // Photos are matched by file_path. A backup photo 8 whose path is unknown here becomes (8,
    // next sequence value, TRUE); a photo 7 whose path belongs to photo 42 becomes (7, 42, FALSE)
    // in the next statement.
    if (Status mapped = stepStatus(
            connection.execute("CREATE TEMPORARY TABLE qxmerge_map AS SELECT b.id AS old_id, nextval('images_id_seq') "
                               "AS new_id, TRUE AS is_new FROM qxbackup.images b WHERE NOT EXISTS (SELECT 1 FROM "
                               "images i WHERE i.file_path = b.file_path);"),
            "merge map (new rows)");
        !mapped.ok())
        return fail(mapped.error());
    // Both halves of the map must be built before the image copy. Once the new photos were
    // inserted, their paths would match as well and they would be mapped a second time as
    // collisions.
    if (Status mapped = stepStatus(connection.execute("INSERT INTO qxmerge_map SELECT b.id, i.id, FALSE FROM "
                                                      "qxbackup.images b JOIN images i ON i.file_path = b.file_path;"),
                                   "merge map (collisions)");
        !mapped.ok())
        return fail(mapped.error());
    Expected<int64_t> collisions = connection.queryValue<int64_t>(kMergeMapKeptCountSql);
    if (!collisions.ok())
        return fail("collision count failed: " + collisions.error());

    MergeOutcome outcome;
    // Must precede the keyword, face and stack copies: those insert rows for the colliding photos,
    // and a later cleanup would delete them again.
    if (backupWins && *collisions > 0) {
        Expected<std::vector<int64_t>> replaced = replaceCollisions(connection, columns.imageUpdate);
        if (!replaced.ok())
            return fail(replaced.error());
        outcome.replacedFaceIds = std::move(*replaced);
    }
    // The same number goes to one of two fields: 12 colliding photos are 12 replaced under
    // backup-wins and 12 kept otherwise.
    MergeSummary& summary = outcome.summary;
    (backupWins ? summary.imagesReplaced : summary.imagesKeptCurrent) = nonNegativeCount(*collisions);

    // Restricted to new photos in both modes, because a colliding photo already has its row here,
    // either overwritten above or left alone.
    Expected<uint64_t> images =
        stepResult(connection.run("INSERT INTO images (id, " + columns.imageInsert + ") SELECT m.new_id, " +
                                  columns.imageSelect +
                                  " FROM qxbackup.images b JOIN qxmerge_map m ON m.old_id = b.id WHERE m.is_new"),
                   "image copy");
    if (!images.ok())
        return fail(images.error());
    summary.imagesAdded = *images;
    Expected<uint64_t> keywords = stepResult(
        connection.run("INSERT INTO keyword (image_id, " + columns.keywordInsert + ") SELECT m.new_id, " +
                       columns.keywordSelect + " FROM qxbackup.keyword k JOIN qxmerge_map m ON m.old_id = k.image_id WHERE " +
                       copyCondition),
        "keyword copy");
    if (!keywords.ok())
        return fail(keywords.error());
    summary.keywordRowsAdded = *keywords;

    // Persons are matched by normalized_name, and a match keeps the row here unchanged in both
    // modes. As with photos, matches and new rows are both mapped before any person is inserted.
    if (Status mapped = stepStatus(
            connection.execute("CREATE TEMPORARY TABLE qxperson_map AS SELECT bp.id AS old_id, lp.id AS new_id, FALSE "
                               "AS is_new FROM qxbackup.person bp JOIN person lp ON lp.normalized_name = "
                               "bp.normalized_name;"),
            "person map (matches)");
        !mapped.ok())
        return fail(mapped.error());
    if (Status mapped = stepStatus(
            connection.execute("INSERT INTO qxperson_map SELECT bp.id, nextval('person_id_seq'), TRUE FROM "
                               "qxbackup.person bp WHERE NOT EXISTS (SELECT 1 FROM person lp WHERE lp.normalized_name = "
                               "bp.normalized_name);"),
            "person map (new rows)");
        !mapped.ok())
        return fail(mapped.error());
    // Does not depend on the collision mode: a person unknown here is added even if none of that
    // person's faces are copied.
    Expected<uint64_t> persons = stepResult(
        connection.run("INSERT INTO person (id, display_name, normalized_name, created_at, updated_at) SELECT "
                       "pm.new_id, bp.display_name, bp.normalized_name, bp.created_at, bp.updated_at FROM "
                       "qxbackup.person bp JOIN qxperson_map pm ON pm.old_id = bp.id WHERE pm.is_new"),
        "person copy");
    if (!persons.ok())
        return fail(persons.error());
    summary.personsAdded = *persons;

    // This map decides which faces come along. The face copy, the assignment copy and the readback
    // all join it and so need no collision condition of their own.
    if (Status mapped = stepStatus(
            connection.execute("CREATE TEMPORARY TABLE qxface_obs_map AS SELECT f.id AS old_id, "
                               "nextval('face_observation_id_seq') AS new_id FROM qxbackup.face_observation f JOIN "
                               "qxmerge_map m ON m.old_id = f.image_id WHERE " +
                               copyCondition + ";"),
            "face-observation map");
        !mapped.ok())
        return fail(mapped.error());
    // `mi` translates the photo a face belongs to, `ma` the photo it was analysed on. When
    // analyzed_image_id is NULL or names no photo in the backup, the LEFT JOIN finds nothing and
    // COALESCE falls back to the face's own photo; an inner join would lose the face.
    Expected<uint64_t> faces = stepResult(
        connection.run("INSERT INTO face_observation (id, image_id, analyzed_image_id, " + columns.faceInsert +
                       ") SELECT fm.new_id, mi.new_id, COALESCE(ma.new_id, mi.new_id), " + columns.faceSelect +
                       " FROM qxbackup.face_observation f JOIN qxface_obs_map fm ON fm.old_id = f.id JOIN qxmerge_map "
                       "mi ON mi.old_id = f.image_id LEFT JOIN qxmerge_map ma ON ma.old_id = f.analyzed_image_id"),
        "face-observation copy");
    if (!faces.ok())
        return fail(faces.error());
    summary.faceObservationsAdded = *faces;
    // Comes after the person and face copies, whose new ids it refers to. The inner join on
    // qxface_obs_map drops assignments of faces that were not copied.
    if (Status assigned = stepStatus(
            connection.execute(
                "INSERT INTO person_face_assignment (face_observation_id, person_id, image_id, analyzed_image_id, "
                "face_index, assignment_source, face_cluster_run_id, face_cluster_id, model_version, "
                "preprocessing_version, threshold, confidence_cosine, created_at, updated_at) SELECT fm.new_id, "
                "pm.new_id, mi.new_id, COALESCE(ma.new_id, mi.new_id), a.face_index, a.assignment_source, "
                "a.face_cluster_run_id, a.face_cluster_id, a.model_version, a.preprocessing_version, a.threshold, "
                "a.confidence_cosine, a.created_at, a.updated_at FROM qxbackup.person_face_assignment a JOIN "
                "qxface_obs_map fm ON fm.old_id = a.face_observation_id JOIN qxperson_map pm ON pm.old_id = "
                "a.person_id JOIN qxmerge_map mi ON mi.old_id = a.image_id LEFT JOIN qxmerge_map ma ON ma.old_id = "
                "a.analyzed_image_id"),
            "person-face assignment copy");
        !assigned.ok())
        return fail(assigned.error());

    // Staged first because the new group id can only be chosen once it is known which members came
    // along. image_id is already translated here, while old_group still holds the backup's id.
    if (Status staged = stepStatus(
            connection.execute("CREATE TEMPORARY TABLE qxstack_copy AS SELECT m.new_id AS image_id, s.group_id AS "
                               "old_group, s.member_rank, s.distance_to_representative, s.algorithm_version, "
                               "s.threshold, s.created_at, s.origin FROM qxbackup.similar_photo_group_member s JOIN "
                               "qxmerge_map m ON m.old_id = s.image_id WHERE " +
                               copyCondition + ";"),
            "stack staging");
        !staged.ok())
        return fail(staged.error());
    // A stack needs two members. If the backup stacks photos 7 and 8 and only 8 is copied because
    // 7 is kept as it is here, the group has one row left and is dropped.
    if (Status subset = stepStatus(connection.execute("DELETE FROM qxstack_copy WHERE old_group IN (SELECT old_group "
                                                      "FROM qxstack_copy GROUP BY old_group HAVING COUNT(*) < 2);"),
                                   "stack subset rule");
        !subset.ok())
        return fail(subset.error());
    // The smallest new image id in a group becomes both its group id and its representative:
    // members now numbered 905, 901 and 903 all get 901. The backup's group ids are used only to
    // tell the groups apart.
    Expected<uint64_t> stacks = stepResult(
        connection.run("INSERT INTO similar_photo_group_member (image_id, group_id, representative_id, member_rank, "
                       "distance_to_representative, algorithm_version, threshold, created_at, origin) SELECT "
                       "sc.image_id, g.new_group, g.new_group, sc.member_rank, sc.distance_to_representative, "
                       "sc.algorithm_version, sc.threshold, sc.created_at, sc.origin FROM qxstack_copy sc JOIN (SELECT "
                       "old_group, MIN(image_id) AS new_group FROM qxstack_copy GROUP BY old_group) g ON g.old_group "
                       "= sc.old_group"),
        "stack copy");
    if (!stacks.ok())
        return fail(stacks.error());
    summary.stackMembersAdded = *stacks;

    // A saved query whose name exists here is skipped in both modes, so the one in this catalogue
    // wins even under backup-wins.
    if (Status mapped = stepStatus(
            connection.execute("CREATE TEMPORARY TABLE qxquery_map AS SELECT bq.id AS old_id, "
                               "nextval('saved_query_id_seq') AS new_id FROM qxbackup.saved_query bq WHERE NOT EXISTS "
                               "(SELECT 1 FROM saved_query s WHERE s.name = bq.name);"),
            "saved-query map");
        !mapped.ok())
        return fail(mapped.error());
    Expected<uint64_t> queries = stepResult(
        connection.run("INSERT INTO saved_query (id, name, created_at) SELECT qm.new_id, bq.name, bq.created_at FROM "
                       "qxbackup.saved_query bq JOIN qxquery_map qm ON qm.old_id = bq.id"),
        "saved-query copy");
    if (!queries.ok())
        return fail(queries.error());
    summary.savedQueriesAdded = *queries;
    // Joined through the map, so a skipped query brings no criteria and the query of that name
    // here keeps just its own.
    if (Status criteria = stepStatus(
            connection.execute("INSERT INTO saved_query_criterion (query_id, position, connector, kind, op, value, day, "
                               "day_end, stars, num, num_end) SELECT qm.new_id, c.position, c.connector, c.kind, c.op, "
                               "c.value, c.day, c.day_end, c.stars, c.num, c.num_end FROM "
                               "qxbackup.saved_query_criterion c JOIN qxquery_map qm ON qm.old_id = c.query_id"),
            "saved-query criterion copy");
        !criteria.ok())
        return fail(criteria.error());

    // Read before COMMIT so that a failure still undoes the merge, instead of leaving copied faces
    // whose ids never reach the embedding hook.
    Expected<std::vector<MergedFace>> merged = mergedFaceReadback(connection);
    if (!merged.ok())
        return fail(merged.error());
    outcome.mergedFaces = std::move(*merged);
    if (Status committed = connection.execute("COMMIT;"); !committed.ok())
        return fail("COMMIT failed: " + committed.error());
    // The merge is already committed at this point, so a failed checkpoint is only logged and the
    // result still counts as a success.
    if (Status checkpointed = connection.execute("CHECKPOINT;"); !checkpointed.ok())
        writeDiagnostic("merge_catalogue_sql: post-merge checkpoint failed: " + checkpointed.error());
    // Reached only past the COMMIT; the earlier exits return an error and no summary.
    summary.succeeded = true;
    summary.message = "Merge complete.";
    return outcome;
}

// Gives only the flag and the text; the counts keep their defaults.
MergeSummary failedSummary(std::string message)
{
    return {.succeeded = false, .message = std::move(message)};
}

}  // namespace

namespace merge {

// Keeps the columns both catalogues have, in this catalogue's order. A column only the backup has
// is ignored; one that exists only here takes its default in a new row and stays untouched in an
// overwritten one.
Expected<std::vector<std::string>> sharedColumns(Connection& connection, const std::string& table)
{
    Expected<std::string> database = connection.queryValue<std::string>("SELECT current_database()");
    if (!database.ok())
        return fail("current_database() failed: " + database.error());
    Expected<std::vector<std::string>> live = tableColumns(connection, *database, table);
    if (!live.ok())
        return fail(live.error());
    Expected<std::vector<std::string>> backup = tableColumns(connection, "qxbackup", table);
    if (!backup.ok())
        return fail(backup.error());
    std::vector<std::string> shared;
    for (const std::string& column : *live)
        if (std::find(backup->begin(), backup->end(), column) != backup->end())
            shared.push_back(column);
    return shared;
}

// Expects the caller to hold the catalogue lock and the backup to be migrated already. Whatever
// the outcome, it tries to leave the connection without work tables and without `qxbackup`.
Expected<MergeOutcome> mergeCatalogueSql(Connection& connection, const std::string& backupCataloguePath,
                                         bool backupWins)
{
    (void)connection.execute("DETACH qxbackup;");
    // The DETACH before this frees the alias should an earlier attachment remain; with none it
    // fails, and that result is ignored on purpose. READ_ONLY keeps the merge from writing to the
    // backup.
    if (Status attached = connection.execute("ATTACH " + quoteTextLiteral(backupCataloguePath) +
                                             " AS qxbackup (READ_ONLY);");
        !attached.ok())
        return fail("Could not attach the backup catalogue: " + attached.error());
    // Wrapped in a lambda so that its early returns all pass through the cleanup below.
    Expected<MergeOutcome> outcome = [&]() -> Expected<MergeOutcome> {
        if (Status dropped = connection.execute(kDropWorkTables); !dropped.ok())
            return fail("temp-table cleanup failed: " + dropped.error());
        Expected<MergeColumns> columns = mergeColumns(connection);
        if (!columns.ok())
            return fail(columns.error());
        return mergeInTransaction(connection, *columns, backupWins);
    }();
    // ROLLBACK comes first, because DuckDB refuses other statements in a transaction that has
    // failed. If the failure came before BEGIN there is nothing to roll back, and the ignored
    // result covers that.
    if (!outcome.ok())
        (void)connection.execute("ROLLBACK;");
    (void)connection.execute(kDropWorkTables);
    (void)connection.execute("DETACH qxbackup;");
    return outcome;
}

}  // namespace merge

// Uses the same file_path match as the merge map. The backup is attached as it is, without
// migration, so the queries rely on nothing beyond images.file_path.
MergeCounts countMergeCandidatesImpl(Connection& connection, const std::string& backupCataloguePath)
{
    (void)connection.execute("DETACH qxbackup;");
    if (Status attached = connection.execute("ATTACH " + quoteTextLiteral(backupCataloguePath) +
                                             " AS qxbackup (READ_ONLY);");
        !attached.ok()) {
        writeDiagnostic("count_merge_candidates: attach failed: " + attached.error());
        return {};
    }
    Expected<int64_t> fresh = connection.queryValue<int64_t>(
        "SELECT COUNT(*) FROM qxbackup.images b WHERE NOT EXISTS (SELECT 1 FROM images i WHERE i.file_path = "
        "b.file_path)");
    Expected<int64_t> colliding = connection.queryValue<int64_t>(
        "SELECT COUNT(*) FROM qxbackup.images b WHERE EXISTS (SELECT 1 FROM images i WHERE i.file_path = b.file_path)");
    (void)connection.execute("DETACH qxbackup;");
    // Checked only after the DETACH, so a failed count does not leave the backup attached. One
    // failed count discards both, as half an answer would mislead.
    if (!fresh.ok() || !colliding.ok())
        return {};
    return {.backupReadable = true, .newImageCount = nonNegativeCount(*fresh), .collidingImageCount = nonNegativeCount(*colliding)};
}

// Works in two stages: the guarded catalogue merge, then the embedding copy. Only the first
// decides success; trouble in the second leaves the merged rows in place and shows up as a missing
// embedding count.
MergeSummary mergeCatalogueFromBackup(const std::string& backupCataloguePath, const std::string& backupVectorStorePath,
                                      MergeCollisionPolicy policy, const CatalogueVectorHooks& hooks)
{
    Expected<MergeOutcome> outcome = runFaultGuarded(
        faultCounterKey(kOperation),
        [&]() -> Expected<MergeOutcome> {
            // With no catalogue open the backup is left as it is.
            if (!lockCatalogue().isOpen())
                return fail("Catalogue not initialized.");
            // Migrated in place, without the catalogue lock: the caller hands a working copy of
            // its own. A path that is not a file is refused rather than created as an empty one.
            std::error_code error;
            if (!fs::is_regular_file(backupCataloguePath, error) || !openAndMigrateCatalogue(backupCataloguePath))
                return fail("The backup catalogue could not be opened or migrated.");
            // Locked and checked again, because the earlier lock lasted only for that one test and
            // the catalogue may have been closed during the migration. This guard is held until
            // the SQL merge has finished.
            CatalogueGuard guard = lockCatalogue();
            if (!guard.isOpen())
                return fail("Catalogue not initialized.");
            return merge::mergeCatalogueSql(guard.connection(), backupCataloguePath,
                                            policy == MergeCollisionPolicy::backupWins);
        },
        [](const std::string& fault) -> Expected<MergeOutcome> {
            return fail(internalErrorReport("merge the backup into the catalogue", fault));
        });
    if (!outcome.ok())
        return failedSummary(outcome.error());
    MergeSummary summary = outcome->summary;
    // Without a hook the merge ends here, with its catalogue rows complete and no embeddings
    // copied.
    const auto& copyEmbeddings = hooks.copyMergedFaceEmbeddings;
    if (!copyEmbeddings)
        return summary;
    // Runs with the catalogue lock released, since the guard ended with the lambda above. The hook
    // gets old and new id of each copied face, plus the ids of the faces that were replaced.
    const VectorStoreStep<uint64_t> copied = runFaultGuarded(
        faultCounterKey(kOperation),
        [&] { return copyEmbeddings(backupVectorStorePath, outcome->mergedFaces, outcome->replacedFaceIds); },
        [](const std::string& fault) {
            return VectorStoreStep<uint64_t>{.kind = VectorStoreStep<uint64_t>::Kind::taskFailed, .reason = fault};
        });
    // Only `done` sets the count. A missing store or runtime passes silently, while a failed task
    // is logged.
    switch (copied.kind) {
    case VectorStoreStep<uint64_t>::Kind::done: summary.faceEmbeddingsCopied = copied.value; break;
    case VectorStoreStep<uint64_t>::Kind::runtimeUnavailable: break;
    case VectorStoreStep<uint64_t>::Kind::taskFailed:
        writeDiagnostic(std::string(kOperation) + ": the face-embedding copy failed: " + copied.reason);
        break;
    case VectorStoreStep<uint64_t>::Kind::noStore: break;
    }
    return summary;
}

// Holds the lock throughout, because attaching and detaching change the shared connection.
MergeCounts countMergeCandidates(const std::string& backupCataloguePath)
{
    CatalogueGuard guard = lockCatalogue();
    if (!guard.isOpen()) {
        writeDiagnostic("count_merge_candidates: catalogue not initialized");
        return {};
    }
    return countMergeCandidatesImpl(guard.connection(), backupCataloguePath);
}

// Takes what can be counted and flags the rest in untakenCounts, so a reader can tell a real zero
// from a count that failed. If only the person count and the face embeddings fail, the mask is 8 |
// 32 = 40.
BackupCounts backupManifestCounts(const CatalogueVectorHooks& hooks)
{
    BackupCounts counts;
    // Pairs a query with the field it fills and the bit that reports it missing. The bits must
    // stay distinct powers of two and clear of 32, which stands for the face embeddings.
    struct Count {
        uint64_t BackupCounts::*field;
        const char* sql;
        uint32_t bit;
    };
    // IS NOT TRUE also takes rows where is_video is NULL, so each row of images falls into exactly
    // one of the first two counts.
    static const Count kCounts[] = {
        {&BackupCounts::imageCount, "SELECT COUNT(*) FROM images WHERE is_video IS NOT TRUE", 1},
        {&BackupCounts::videoCount, "SELECT COUNT(*) FROM images WHERE is_video IS TRUE", 2},
        {&BackupCounts::keywordRowCount, "SELECT COUNT(*) FROM keyword", 4},
        {&BackupCounts::personCount, "SELECT COUNT(*) FROM person", 8},
        {&BackupCounts::faceObservationCount, "SELECT COUNT(*) FROM face_observation", 16},
    };
    {
        // One lock spans the five counts, and the enclosing block releases it before the embedding
        // hook runs. With no catalogue open, all five bits are set: 1 + 2 + 4 + 8 + 16 = 31.
        CatalogueGuard guard = lockCatalogue();
        for (const Count& count : kCounts) {
            if (!guard.isOpen()) {
                counts.untakenCounts |= count.bit;
                continue;
            }
            Expected<int64_t> read = guard.connection().queryValue<int64_t>(count.sql);
            // One failed query costs only its own count; the loop goes on with the others.
            if (!read.ok()) {
                writeDiagnostic(std::string("backup_manifest_counts: ") + count.sql + " failed: " + read.error());
                counts.untakenCounts |= count.bit;
                continue;
            }
            counts.*count.field = nonNegativeCount(*read);
        }
    }
    const auto& countEmbeddings = hooks.countEmbeddings;
    // Without a hook, `step` keeps its default kind and the switch below handles that.
    VectorStoreStep<EmbeddingCounts> step;
    if (countEmbeddings)
        step = runFaultGuarded(faultCounterKey("backup_manifest_counts"), countEmbeddings, [](const std::string& fault) {
            return VectorStoreStep<EmbeddingCounts>{.kind = VectorStoreStep<EmbeddingCounts>::Kind::taskFailed,
                                                    .reason = fault};
        });
    switch (step.kind) {
    case VectorStoreStep<EmbeddingCounts>::Kind::noStore: counts.untakenCounts |= 32; break;
    case VectorStoreStep<EmbeddingCounts>::Kind::runtimeUnavailable: counts.untakenCounts |= 32; break;
    case VectorStoreStep<EmbeddingCounts>::Kind::taskFailed:
        writeDiagnostic("backup_manifest_counts: embedding count task failed: " + step.reason);
        counts.untakenCounts |= 32;
        break;
    case VectorStoreStep<EmbeddingCounts>::Kind::done:
        // A finished task may still lack either number, so faces and images are checked
        // separately.
        if (step.value.faces) {
            counts.faceEmbeddingCount = *step.value.faces;
        } else {
            writeDiagnostic("backup_manifest_counts: " + step.value.faceError);
            counts.untakenCounts |= 32;
        }
        // A missing image count is logged but sets no bit in untakenCounts, unlike the face count.
        if (step.value.images)
            counts.imageEmbeddingCount = step.value.images;
        else
            writeDiagnostic("backup_manifest_counts: " + step.value.imageError);
        break;
    }
    return counts;
}

}  // namespace ovelmere::core
