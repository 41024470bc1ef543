/*
 * Deletes photos from the catalogue with the rows that depend on them, while ratings, flags,
 * colour labels, rotation and keywords move into tombstones keyed by path. A removal first freezes
 * its selection and the dependent sets in temporary tables; one transaction then takes its targets
 * from those tables, so late steps still know the set after early ones have deleted rows. The
 * operations at the end run a worker on the open catalogue and, if it yields an outcome, pass its
 * counts to the face and image vector drains. Errors travel up as texts until a worker turns them
 * into a diagnostic line and an empty optional.
 */
#include "removal/ImageRemoval.h"

#include <algorithm>

#include "catalogue/InlineCatalogueLock.h"
#include "catalogue/OperationGuard.h"
#include "ingest/PhotoIdentity.h"
#include "queries/GalleryQuery.h"
#include "sql/SqlLists.h"
#include "support/Diagnostics.h"
#include "vector_records/VectorStoreHooks.h"

namespace ovelmere::core {
namespace removal {
namespace {

// Largest number of ids put into one IN list: 1200 ids are frozen by three inserts of 500, 500 and
// 200.
constexpr size_t kIdChunk = 500;
// Columns copied from images into the frozen set. The tombstone steps read the photo's values from
// that copy, so a column they need has to be listed here.
constexpr std::string_view kDoomedColumns =
    "id, file_path, file_size, capture_datetime, rating, flag, color_label, rotation, capture_date_was_read";
// True for a photo that has something to keep in a tombstone. The text expects the frozen set
// under the alias d. A rotation of 0 counts as none, but a rating of 0 counts as set, because the
// test there is for NULL. It reads the live keyword table, so statements using it have to run
// before the photo's keyword rows are deleted.
constexpr std::string_view kCurationPredicate =
    "d.rating IS NOT NULL OR d.flag IS NOT NULL OR d.color_label IS NOT NULL OR COALESCE(d.rotation, 0) <> 0 OR "
    "EXISTS (SELECT 1 FROM keyword k WHERE k.image_id = d.id)";
// The temporary tables that the freezing steps create and removeImages drops. A table added to
// those steps belongs here too, or it stays on the connection after the removal.
constexpr std::string_view kWorkTables[] = {"qx_removal_doomed",         "qx_removal_faces",
                                            "qx_removal_cluster_runs",   "qx_removal_similar_groups",
                                            "qx_removal_similar_plan",   "qx_removal_merge",
                                            "qx_removal_merge_keyword"};

// Puts the name of the step in front of the database error, as in "freezing the rows to remove
// failed: ...". This overload takes what run returns and drops the row count; the one below takes
// the plain status of execute.
Status stepped(Expected<uint64_t> result, std::string_view what)
{
    if (!result.ok())
        return fail(std::string(what) + " failed: " + result.error());
    return {};
}

Status stepped(Status result, std::string_view what)
{
    if (!result.ok())
        return fail(std::string(what) + " failed: " + result.error());
    return {};
}

// Copies the selected photos into qx_removal_doomed; later steps join to this copy instead of
// evaluating the selection again. Ids with no row in images drop out here, so the set can be
// smaller than the request.
Status freezeDoomed(Connection& connection, const RemovalSelection& selection)
{
    const std::string columns(kDoomedColumns);
    if (const auto* ids = std::get_if<std::vector<int64_t>>(&selection)) {
        // WHERE FALSE copies the column types but no rows, which gives the chunked inserts a table
        // to append to. With an empty id list the loop is skipped and the set stays empty.
        if (Status created = connection.execute("CREATE OR REPLACE TEMP TABLE qx_removal_doomed AS SELECT " + columns +
                                                " FROM images WHERE FALSE;");
            !created.ok())
            return fail("creating the removal set failed: " + created.error());
        // Chunks are appended without a uniqueness check, so an id repeated in two chunks would
        // freeze its photo twice and inflate the counts. The list built for each round has at
        // least one id, since the loop ends once start reaches the size.
        for (size_t start = 0; start < ids->size(); start += kIdChunk) {
            const std::vector<int64_t> chunk(ids->begin() + static_cast<std::ptrdiff_t>(start),
                                             ids->begin() + static_cast<std::ptrdiff_t>(std::min(ids->size(), start + kIdChunk)));
            if (Status frozen = stepped(connection.run("INSERT INTO qx_removal_doomed SELECT " + columns +
                                                       " FROM images WHERE " + *idInList(chunk) + ";"),
                                        "freezing the rows to remove");
                !frozen.ok())
                return frozen;
        }
        return {};
    }
    const SqlFragment& predicate = std::get<SqlFragment>(selection);
    // A condition needs a single statement, with its values bound rather than written into the
    // SQL. Its text must not be empty, as nothing else follows WHERE.
    return stepped(connection.run("CREATE OR REPLACE TEMP TABLE qx_removal_doomed AS SELECT " + columns +
                                      " FROM images WHERE " + predicate.text + ";",
                                  sqlParams(predicate)),
                   "freezing the rows to remove");
}

// Records what hangs on the doomed photos while those rows still exist, so it runs after
// freezeDoomed and before the transaction. A face is in the set if either its image or the image
// it was analysed on is doomed. One such face, as a member or as a nearest neighbour, puts the
// whole cluster run into the set. The run query reads the face table created just before it, so
// the statements must keep their order.
Status freezeDependents(Connection& connection)
{
    if (Status dependents = stepped(
            connection.execute(
                "CREATE OR REPLACE TEMP TABLE qx_removal_faces AS SELECT id FROM face_observation WHERE image_id IN "
                "(SELECT id FROM qx_removal_doomed) OR analyzed_image_id IN (SELECT id FROM qx_removal_doomed); "
                "CREATE OR REPLACE TEMP TABLE qx_removal_cluster_runs AS SELECT DISTINCT run_id FROM "
                "face_cluster_member WHERE face_observation_id IN (SELECT id FROM qx_removal_faces) OR "
                "nearest_neighbor_face_observation_id IN (SELECT id FROM qx_removal_faces) OR image_id IN (SELECT id "
                "FROM qx_removal_doomed) OR analyzed_image_id IN (SELECT id FROM qx_removal_doomed); CREATE OR REPLACE "
                "TEMP TABLE qx_removal_similar_groups AS SELECT DISTINCT group_id FROM similar_photo_group_member "
                "WHERE image_id IN (SELECT id FROM qx_removal_doomed) OR group_id IN (SELECT id FROM "
                "qx_removal_doomed) OR representative_id IN (SELECT id FROM qx_removal_doomed);"),
            "freezing the dependent sets");
        !dependents.ok())
        return dependents;
    // Plans what becomes of each affected similar-photo group. Survivors are members that are not
    // doomed and still have an images row; the left join keeps groups without any, with count 0
    // and no lowest survivor. Take group 10 with members 10, 12 and 15: removing 10 gives 2
    // survivors, lowest 12 and representative_removed true, so the group is later renamed to 12.
    // Removing 10 and 12 leaves 1 survivor, and the group is deleted.
    if (Status plan = stepped(
            connection.execute(
                "CREATE OR REPLACE TEMP TABLE qx_removal_similar_plan AS WITH survivors AS ( SELECT m.group_id, "
                "COUNT(*) AS surviving_members, MIN(m.image_id) AS lowest_survivor FROM similar_photo_group_member m "
                "JOIN qx_removal_similar_groups g ON g.group_id = m.group_id WHERE NOT EXISTS (SELECT 1 FROM "
                "qx_removal_doomed d WHERE d.id = m.image_id) AND EXISTS (SELECT 1 FROM images i WHERE i.id = "
                "m.image_id) GROUP BY m.group_id), removed_representatives AS ( SELECT DISTINCT m.group_id FROM "
                "similar_photo_group_member m JOIN qx_removal_doomed d ON d.id = m.representative_id) SELECT "
                "g.group_id, COALESCE(s.surviving_members, 0) AS surviving_members, s.lowest_survivor, (g.group_id IN "
                "(SELECT id FROM qx_removal_doomed) OR g.group_id IN (SELECT group_id FROM removed_representatives)) "
                "AS representative_removed FROM qx_removal_similar_groups g LEFT JOIN survivors s ON s.group_id = "
                "g.group_id;"),
            "freezing the similar-photo plan");
        !plan.ok())
        return plan;
    // Copies the waiting tombstones that are about to be replaced, since the transaction deletes
    // them before it writes the new ones. A photo without curation gets no new tombstone, so one
    // already waiting at its path stays as it is and needs no copy.
    return stepped(
        connection.execute("CREATE OR REPLACE TEMP TABLE qx_removal_merge AS SELECT t.file_path, t.file_size, "
                           "t.capture_datetime, t.rating, t.flag, t.color_label, t.rotation FROM "
                           "removed_image_tombstone t JOIN qx_removal_doomed d ON d.file_path = t.file_path WHERE (" +
                           std::string(kCurationPredicate) + ") AND " + samePhotographPredicate("d") +
                           "; CREATE OR REPLACE TEMP TABLE qx_removal_merge_keyword AS SELECT k.file_path, k.label, "
                           "k.path, k.status, k.origin, k.created_at, k.hidden_at, k.collection, k.color FROM "
                           "removed_image_tombstone_keyword k WHERE k.file_path IN (SELECT file_path FROM "
                           "qx_removal_merge);"),
        "freezing the waiting tombstones");
}

// The table name becomes part of the SQL text, because an identifier cannot be bound, so it must
// be one of the fixed work tables.
Expected<int64_t> census(Connection& connection, std::string_view table, std::string_view what)
{
    Expected<int64_t> count = connection.queryValue<int64_t>("SELECT COUNT(*) FROM " + std::string(table));
    if (!count.ok())
        return fail("reading the frozen " + std::string(what) + " census failed: " + count.error());
    return std::max<int64_t>(*count, 0);
}

// Works inside a transaction that the caller has opened and must roll back on failure; it stops at
// the first step that fails. Curation is captured first, dependent rows go next and the images
// rows last. The count in deleted is written once the final delete has succeeded.
Status removeInTransaction(Connection& connection, bool semanticMatches, int64_t& deleted)
{
    const std::string curation(kCurationPredicate);
    // The old tombstone for a curated photo's path is cleared before the new one is inserted. The
    // photo's own values win and the waiting copy fills gaps: no rating with 4 waiting becomes 4,
    // while 3 with 4 waiting stays 3. For size and rotation 0 is a gap too, so rotation 0 with 90
    // waiting becomes 90.
    const std::vector<std::pair<std::string, std::string>> before = {
        {"DELETE FROM scan_pending_return WHERE file_path IN (SELECT file_path FROM qx_removal_doomed)",
         "retiring pending scan returns"},
        {"DELETE FROM removed_image_tombstone_keyword WHERE file_path IN (SELECT d.file_path FROM qx_removal_doomed d "
         "WHERE " +
             curation +
             "); DELETE FROM removed_image_tombstone WHERE file_path IN (SELECT d.file_path FROM qx_removal_doomed d "
             "WHERE " +
             curation + ");",
         "clearing stale tombstones"},
        {"INSERT INTO removed_image_tombstone (file_path, file_size, capture_datetime, rating, flag, color_label, "
         "rotation, removed_at, capture_date_was_read) SELECT d.file_path, CASE WHEN m.file_path IS NOT NULL AND "
         "COALESCE(d.file_size, 0) = 0 THEN m.file_size ELSE d.file_size END, d.capture_datetime, COALESCE(d.rating, "
         "m.rating), COALESCE(d.flag, m.flag), COALESCE(d.color_label, m.color_label), CASE WHEN m.file_path IS NOT "
         "NULL AND COALESCE(d.rotation, 0) = 0 THEN m.rotation ELSE d.rotation END, CURRENT_TIMESTAMP, "
         "d.capture_date_was_read FROM qx_removal_doomed d LEFT JOIN qx_removal_merge m ON m.file_path = d.file_path "
         "WHERE " +
             curation + ";",
         "capturing the curation into the tombstone"},
    };
    for (const auto& [sql, what] : before)
        if (Status done = stepped(connection.execute(sql), what); !done.ok())
            return done;
    // Folds live and waiting keyword rows into one per file path and keyword path, keeping the
    // highest status, the earliest created_at and the union of origin bits. hidden_at is cleared
    // when several rows meet and the highest status is 1. With the bound 4, 1 and -5, a live
    // origin that has bit 4 loses it and gains bit 1: 6 | 1 is 7, and 7 & -5 is 3. A NULL live
    // origin counts as 1. The join to the tombstone table requires the tombstones to be inserted
    // already.
    if (Status keywords = stepped(
            connection.run(
                "INSERT INTO removed_image_tombstone_keyword (file_path, label, path, status, origin, created_at, "
                "hidden_at, collection, color) SELECT u.file_path, MAX(u.label), u.path, MAX(u.status), "
                "BIT_OR(u.origin), MIN(u.created_at), CASE WHEN COUNT(*) > 1 AND MAX(u.status) = 1 THEN NULL ELSE "
                "MAX(u.hidden_at) END, BOOL_OR(u.collection), BOOL_OR(u.color) FROM (SELECT d.file_path, k.label, "
                "k.path, k.status, CASE WHEN (COALESCE(k.origin, ?2) & ?1) <> 0 THEN ((COALESCE(k.origin, ?2) | ?2) & "
                "?3) ELSE COALESCE(k.origin, ?2) END AS origin, k.created_at, k.hidden_at, COALESCE(k.collection, "
                "FALSE) AS collection, COALESCE(k.color, FALSE) AS color FROM keyword k JOIN qx_removal_doomed d ON "
                "d.id = k.image_id JOIN removed_image_tombstone t ON t.file_path = d.file_path UNION ALL SELECT "
                "m.file_path, m.label, m.path, m.status, m.origin, m.created_at, m.hidden_at, m.collection, m.color "
                "FROM qx_removal_merge_keyword m) u GROUP BY u.file_path, u.path",
                {4, 1, -5}),
            "capturing the keyword rows into the tombstone");
        !keywords.ok())
        return keywords;
    // The keyword rows were the source of the capture above, so they are deleted after it. The
    // face queue is filled from face_observation and therefore has to run before the step that
    // deletes those rows. OR IGNORE leaves an id that is already queued as it is.
    std::vector<std::pair<std::string, std::string>> after = {
        {"DELETE FROM keyword WHERE image_id IN (SELECT id FROM qx_removal_doomed);",
         "removing the captured keyword rows"},
        {"INSERT OR IGNORE INTO face_vector_pending_delete (face_observation_id, enqueued_at) SELECT id, "
         "CURRENT_TIMESTAMP FROM face_observation WHERE id IN (SELECT id FROM qx_removal_faces);",
         "queueing the face vectors for deletion"},
        {"INSERT OR IGNORE INTO image_vector_pending_delete (image_id) SELECT id FROM qx_removal_doomed; DELETE FROM "
         "image_vector_stale WHERE image_id IN (SELECT id FROM qx_removal_doomed);",
         "queueing the image vectors for deletion"},
    };
    // Without this test a DELETE on a table that does not exist would fail and undo the whole
    // removal.
    if (semanticMatches)
        after.emplace_back("DELETE FROM semantic_match WHERE image_id IN (SELECT id FROM qx_removal_doomed);",
                           "removing the photos from stored search results");
    // Assignments go before the faces they name, and a touched cluster run is deleted whole, not
    // trimmed. In the similar groups, doomed and orphaned members leave first, then groups with
    // fewer than 2 survivors, and then the rest take their new id if their representative went.
    // The images rows still exist here, so the NOT EXISTS test finds just the orphans and the
    // doomed members have to be named separately.
    after.insert(
        after.end(),
        {{"DELETE FROM person_face_assignment WHERE face_observation_id IN (SELECT id FROM qx_removal_faces) OR "
          "image_id IN (SELECT id FROM qx_removal_doomed) OR analyzed_image_id IN (SELECT id FROM qx_removal_doomed); "
          "DELETE FROM face_observation WHERE id IN (SELECT id FROM qx_removal_faces);",
          "removing the face analysis"},
         {"DELETE FROM face_cluster_member WHERE run_id IN (SELECT run_id FROM qx_removal_cluster_runs); DELETE FROM "
          "face_cluster_run WHERE run_id IN (SELECT run_id FROM qx_removal_cluster_runs);",
          "invalidating the face-cluster runs"},
         {"DELETE FROM similar_photo_group_member WHERE image_id IN (SELECT id FROM qx_removal_doomed) OR (group_id IN "
          "(SELECT group_id FROM qx_removal_similar_plan) AND NOT EXISTS (SELECT 1 FROM images i WHERE i.id = "
          "similar_photo_group_member.image_id)); DELETE FROM similar_photo_group_member WHERE group_id IN (SELECT "
          "group_id FROM qx_removal_similar_plan WHERE surviving_members < 2); UPDATE similar_photo_group_member SET "
          "group_id = p.lowest_survivor, representative_id = p.lowest_survivor FROM qx_removal_similar_plan p WHERE "
          "similar_photo_group_member.group_id = p.group_id AND p.surviving_members >= 2 AND "
          "p.representative_removed; DELETE FROM similar_photo_featureprint WHERE image_id IN (SELECT id FROM "
          "qx_removal_doomed); DELETE FROM similar_photo_unit_checkpoint;",
          "removing the similar-photo analysis"}});
    for (const auto& [sql, what] : after)
        if (Status done = stepped(connection.execute(sql), what); !done.ok())
            return done;
    Expected<uint64_t> removed = connection.run("DELETE FROM images WHERE id IN (SELECT id FROM qx_removal_doomed)");
    if (!removed.ok())
        return fail("DELETE failed: " + removed.error());
    // run counts in uint64_t and the outcome in int64_t; the clamp keeps a huge count from turning
    // negative.
    deleted = static_cast<int64_t>(std::min<uint64_t>(*removed, INT64_MAX));
    return {};
}

// Freezing and counting happen before BEGIN, so a failure there has touched only temporary tables.
// It also means the work tables outlive a rollback, which is why removeImages has to drop them.
Expected<ImageRemovalOutcome> freezeAndRemove(Connection& connection, const RemovalSelection& selection)
{
    if (Status frozen = freezeDoomed(connection, selection); !frozen.ok())
        return fail(frozen.error());
    if (Status dependents = freezeDependents(connection); !dependents.ok())
        return fail(dependents.error());
    Expected<int64_t> faces = census(connection, "qx_removal_faces", "face");
    if (!faces.ok())
        return fail(faces.error());
    Expected<int64_t> photos = census(connection, "qx_removal_doomed", "photo");
    if (!photos.ok())
        return fail(photos.error());
    // semantic_match is a temporary table that may not exist on this connection. A failed lookup
    // is treated like a missing table, so it does not stop the removal.
    Expected<int64_t> searchTables = connection.queryValue<int64_t>(
        "SELECT COUNT(*) FROM duckdb_tables() WHERE temporary AND table_name = 'semantic_match'");
    if (!searchTables.ok())
        writeDiagnostic("[removal] the semantic-search table census failed (" + searchTables.error() +
                        "); its cleanup is skipped");
    if (Status begun = connection.execute("BEGIN TRANSACTION;"); !begun.ok())
        return fail("BEGIN failed: " + begun.error());
    int64_t deleted = 0;
    // A failed step or commit is answered with a rollback whose own result is dropped, so that the
    // caller gets the first error.
    if (Status removed = removeInTransaction(connection, searchTables.ok() && *searchTables > 0, deleted); !removed.ok()) {
        (void)connection.execute("ROLLBACK;");
        return fail(removed.error());
    }
    if (Status committed = connection.execute("COMMIT;"); !committed.ok()) {
        (void)connection.execute("ROLLBACK;");
        return fail("COMMIT failed: " + committed.error());
    }
    return ImageRemovalOutcome{.deletedImageRows = deleted, .removedFaceObservations = *faces, .removalSetSize = *photos};
}

}  // namespace

Expected<ImageRemovalOutcome> removeImages(Connection& connection, const RemovalSelection& selection)
{
    Expected<ImageRemovalOutcome> outcome = freezeAndRemove(connection, selection);
    // The drops run after success and failure alike. One that fails is reported but leaves the
    // outcome as it is, since the removal may already be committed.
    for (std::string_view table : kWorkTables)
        if (Status dropped = connection.execute("DROP TABLE IF EXISTS " + std::string(table) + ";"); !dropped.ok())
            writeDiagnostic("[removal] could not drop temp table " + std::string(table) + " (" + dropped.error() +
                            "); the next removal replaces it");
    return outcome;
}

}  // namespace removal

// An empty list returns before any SQL runs. Sorting and dropping repeats meets the precondition
// of removeImages: 7, 3, 7 becomes 3, 7. Ids without a photo are no error and add nothing to the
// counts.
std::optional<ImageRemovalOutcome> removeImagesByIdsImplWithProbe(Connection& connection, const std::vector<int64_t>& ids)
{
    if (ids.empty())
        return std::nullopt;
    std::vector<int64_t> sorted = ids;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    Expected<ImageRemovalOutcome> outcome = removal::removeImages(connection, sorted);
    if (!outcome.ok()) {
        writeDiagnostic("remove_images_by_ids failed and was rolled back \u2014 nothing was removed: " + outcome.error());
        return std::nullopt;
    }
    return *outcome;
}

std::optional<ImageRemovalOutcome> removeImagesForFiltersImpl(Connection& connection, const std::string& pathPrefix,
                                                              const std::string& datePrefix)
{
    const SqlFragment predicate = query::buildPathDatePredicate(pathPrefix, datePrefix);
    // With no condition there is nothing to limit the removal, so the request ends here, before
    // any table is created.
    if (predicate.empty()) {
        writeDiagnostic("remove_images_for_filters refused: empty predicate (path_prefix and date_prefix both empty)");
        return std::nullopt;
    }
    Expected<ImageRemovalOutcome> outcome = removal::removeImages(connection, predicate);
    if (!outcome.ok()) {
        writeDiagnostic("remove_images_for_filters failed and was rolled back \u2014 nothing was removed: " +
                        outcome.error());
        return std::nullopt;
    }
    return *outcome;
}

namespace {

// Shared body of both operations. An empty optional, from the worker or as the fallback given to
// withOpenCatalogue, returns 0 and skips the drains.
uint64_t removeThenDrain(const std::string& operation, const CatalogueVectorHooks& hooks,
                         const std::function<std::optional<ImageRemovalOutcome>(Connection&)>& remove)
{
    const std::optional<ImageRemovalOutcome> outcome =
        withOpenCatalogue<std::optional<ImageRemovalOutcome>>(std::nullopt, remove);
    if (!outcome)
        return 0;
    // The warning lines name how much the removal handed to each cleanup.
    const auto counted = [&](int64_t count, std::string_view noun) {
        return operation + " of " + std::to_string(std::max<int64_t>(count, 0)) + " " + std::string(noun);
    };
    // By now the removal is committed, so the queue rows it wrote are there for the drains. They
    // run even if no photo row was deleted, and they do not change the number returned.
    drainFaceVectorDeletesAfter(hooks, counted(outcome->removedFaceObservations, "face observation(s)"));
    drainImageVectorDeletesAfter(hooks, counted(outcome->removalSetSize, "photo(s)"));
    return static_cast<uint64_t>(std::max<int64_t>(outcome->deletedImageRows, 0));
}

}  // namespace

// A return of 0 covers an empty list, ids that match no photo and a failed removal alike; the
// diagnostics tell a failure apart.
uint64_t removeImagesByIds(const std::vector<int64_t>& ids, const CatalogueVectorHooks& hooks)
{
    return removeThenDrain("remove_images_by_ids", hooks,
                           [&](Connection& connection) { return removeImagesByIdsImplWithProbe(connection, ids); });
}

uint64_t removeImagesForFilters(const std::string& pathPrefix, const std::string& datePrefix,
                                const CatalogueVectorHooks& hooks)
{
    return removeThenDrain("remove_images_for_filters", hooks, [&](Connection& connection) {
        return removeImagesForFiltersImpl(connection, pathPrefix, datePrefix);
    });
}

}  // namespace ovelmere::core
