/*
 * Brings the catalogue in line with a photo file that an editor has just written, by adding a row
 * for its path or by refreshing the existing row and dropping what was computed from the old
 * pixels. The public operation enters through the catalogue guard, and the worker beneath it looks
 * the path up and picks the insert or the refresh. A refresh first collects the ids of dependent
 * rows, then rewrites the facts and clears those dependants in one transaction. Old face vectors
 * are queued there and drained once the guarded work has returned. Errors travel upward as text
 * and end as a failed status with one sentence for the user and a technical detail.
 */
#include "ingest/EditorSavedImage.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "catalogue/CatalogueSchema.h"
#include "catalogue/FileName.h"
#include "catalogue/OperationGuard.h"
#include "focus_analysis/FocusWritebackTargets.h"
#include "ingest/IngestStatements.h"
#include "ingest/LabelFillTables.h"
#include "ingest/MetadataIngest.h"
#include "ingest/UnreadableFiles.h"
#include "sql/RowCollect.h"
#include "sql/SqlLists.h"
#include "support/Diagnostics.h"
#include "vector_records/PendingVectorDeletes.h"
#include "vector_records/SourceLocations.h"

namespace ovelmere::core {

namespace {

using Status_ = EditorSavedImageCatalogueStatus;

// The same name goes to the fault counter, the diagnostics, the unreadable-path cleanup and the
// vector drain, so their records can be matched.
constexpr std::string_view kOperation = "upsert_editor_saved_image";
// Used while it is still undecided whether the path is catalogued: blank input, a failed lookup or
// no open catalogue.
constexpr std::string_view kRetryMessage =
    "The catalog could not be updated for the saved photo, and Ovelmere will try again the next time it opens.";
// Used when the insert path fails, where the rollback leaves the photo without a row.
constexpr std::string_view kAddMessage =
    "The saved photo is not in the catalog yet, and Ovelmere will try to add it the next time it opens.";
// Used when the refresh path fails: the row exists and keeps its old contents.
constexpr std::string_view kStaleMessage =
    "The catalog still holds this photo's earlier details and analysis, and Ovelmere will try to update them the "
    "next time it opens.";
// U+001F joins the segments of a keyword path.
constexpr std::string_view kPathSeparator = "\x1F";

// Leaves queuedFaceObservations at 0, so a failed result makes upsertEditorSavedImage return
// before the vector drain.
EditorSavedImageUpsert failed(std::string_view message, std::string detail)
{
    return {.result = {.status = Status_::failed, .message = std::string(message), .logDetail = std::move(detail)}};
}

// Used just to test for blank input; the path that is looked up and stored keeps its own spaces.
std::string trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r\n\v\f");
    // After this return the text holds at least one non-blank character, so the find_last_not_of
    // below cannot give npos. For " a b " the first is 1 and the last is 3, so substr(1, 3) yields
    // "a b".
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n\v\f") - first + 1);
}

// The dependants of the photo being refreshed, collected before the transaction.
struct Census {
    // The photo itself and its focus writeback targets, sorted and without duplicates. It is never
    // empty after takeCensus succeeds, because the photo's own id is added there.
    std::vector<int64_t> targets{};
    // Face observations tied to a target; people and clusterRuns are looked up from these ids and
    // stay empty when there are none.
    std::vector<int64_t> faces{};
    std::vector<std::pair<int64_t, std::string>> people{};  // (image id, person's display name)
    // Groups that a target belongs to, names or represents; invalidate clears other members of
    // these groups too.
    std::vector<int64_t> groups{};
    // Cluster runs that mention one of the faces, as a member or as a nearest neighbour.
    std::vector<std::string> clusterRuns{};
};

// Runs one census query. Prepare and run failures carry different prefixes so that the log tells
// which step broke, and the label is handed to the row collector along with the reader.
template <class T, class ReadRow>
Expected<std::vector<T>> censusRead(Connection& connection, const std::string& sql, std::string_view label,
                                    std::string_view prepareFailure, std::string_view runFailure, ReadRow&& readRow)
{
    Expected<Statement> statement = connection.prepare(sql);
    if (!statement.ok())
        return fail(std::string(prepareFailure) + statement.error());
    Expected<Rows> rows = statement->query();
    if (!rows.ok())
        return fail(std::string(runFailure) + rows.error());
    return std::move(collectReadableRows<T>(*rows, label, std::forward<ReadRow>(readRow)).values);
}

// The order matters: targets come first because the face and group queries filter on them, and
// faces come before people and cluster runs, which are found through face ids. The first query
// that fails ends the census, so invalidate never works from a half-filled one.
Expected<Census> takeCensus(Connection& connection, int64_t imageId)
{
    Census census;
    FolderRowsCache folders;
    Expected<std::vector<int64_t>> targets = focusAnalysisWritebackTargetIds(connection, imageId, folders);
    if (!targets.ok())
        return fail("editor saved image dependency planning failed: " + targets.error());
    census.targets = std::move(targets).value();
    // The photo's own pixels changed, so it must be a target whatever the helper returned. Sorting
    // and unique then remove a repeat: helper ids {9, 4} for photo 4 become {9, 4, 4} and end as
    // {4, 9}.
    census.targets.push_back(imageId);
    std::sort(census.targets.begin(), census.targets.end());
    census.targets.erase(std::unique(census.targets.begin(), census.targets.end()), census.targets.end());
    // The ids are integers written into the SQL text, which lets one list be repeated in several
    // IN clauses without binding each id again.
    const std::string t = idLiteralList(census.targets);
    const auto readId = [](const Row& row) { return row.get<int64_t>(0); };

    // The two columns can name different images, so a face counts when either one is a target.
    Expected<std::vector<int64_t>> faces = censusRead<int64_t>(
        connection,
        "SELECT id FROM face_observation WHERE image_id IN (" + t + ") OR analyzed_image_id IN (" + t + ") ORDER BY id",
        "editor_saved_image_collect_face_ids", "editor saved face-id census prepare failed: ",
        "editor saved face-id census failed: ", readId);
    if (!faces.ok())
        return fail(faces.error());
    census.faces = std::move(faces).value();
    const std::string f = idLiteralList(census.faces);

    // Names have to be read now, because invalidate deletes the assignments that link a face to
    // its person and still needs the names to find the People keywords.
    if (!census.faces.empty()) {
        Expected<std::vector<std::pair<int64_t, std::string>>> people =
            censusRead<std::pair<int64_t, std::string>>(
                connection,
                "SELECT DISTINCT assignment.image_id, person.display_name FROM person_face_assignment assignment JOIN "
                "person ON person.id = assignment.person_id WHERE assignment.face_observation_id IN (" +
                    f + ") ORDER BY assignment.image_id, person.display_name",
                "editor_saved_image_collect_people", "editor saved People census prepare failed: ",
                "editor saved People census failed: ",
                [](const Row& row) -> Expected<std::pair<int64_t, std::string>> {
                    RowReader read(row);
                    std::pair<int64_t, std::string> pair{read.get<int64_t>(0), read.get<std::string>(1)};
                    // One check covers both reads, so a pair with an unreadable id or name is
                    // reported as an error instead of being passed on with a default value.
                    if (!read.ok())
                        return fail(read.error());
                    return pair;
                });
        if (!people.ok())
            return fail(people.error());
        census.people = std::move(people).value();
    }

    // A group is affected in three ways: a target is a member, its id is the group id, or it is
    // the representative. Collecting group ids lets invalidate also remove members that are not
    // targets themselves.
    Expected<std::vector<int64_t>> groups = censusRead<int64_t>(
        connection,
        "SELECT DISTINCT group_id FROM similar_photo_group_member WHERE image_id IN (" + t + ") OR group_id IN (" + t +
            ") OR representative_id IN (" + t + ") ORDER BY group_id",
        "editor_saved_image_collect_similar_groups", "editor saved similar-group census prepare failed: ",
        "editor saved similar-group census failed: ", readId);
    if (!groups.ok())
        return fail(groups.error());
    census.groups = std::move(groups).value();

    // The nearest-neighbour column is searched as well, since a member that is not being dropped
    // can still point at a face that is.
    if (!census.faces.empty()) {
        Expected<std::vector<std::string>> runs = censusRead<std::string>(
            connection,
            "SELECT DISTINCT run_id FROM face_cluster_member WHERE face_observation_id IN (" + f +
                ") OR nearest_neighbor_face_observation_id IN (" + f + ") ORDER BY run_id",
            "editor_saved_image_collect_cluster_runs", "editor saved face-cluster census prepare failed: ",
            "editor saved face-cluster census failed: ", [](const Row& row) { return row.get<std::string>(0); });
        if (!runs.ok())
            return fail(runs.error());
        census.clusterRuns = std::move(runs).value();
    }
    return census;
}

// Expects the transaction opened by refreshSavedImage, which rolls back on any error returned
// here.
Status refreshFacts(Connection& connection, int64_t imageId, const ImageMetadata& m)
{
    if (Status created = connection.execute(kCreateLabelFillTablesSql); !created.ok())
        return created;
    // Must run before the UPDATE below, which overwrites the size and timestamps copied here. A
    // row with one of the three missing is not remembered, and OR IGNORE keeps an entry already
    // stored when the new one would conflict with it.
    if (Expected<uint64_t> remembered = connection.run(
            "INSERT OR IGNORE INTO label_replaced_file_facts SELECT id, file_size, created_timestamp, "
            "modified_timestamp FROM images WHERE id = ? AND file_size IS NOT NULL AND created_timestamp IS NOT NULL "
            "AND modified_timestamp IS NOT NULL",
            {imageId});
        !remembered.ok())
        return fail("remembering the editor's replaced file failed: " + remembered.error());
    // The stem and image kind come from parsing the new file name, while the extension is taken
    // from the metadata and lowercased in SQL.
    const ParsedFilename parsed = parseFilename(m.fileName);
    // Parameters are positional: ?1 is the id and ?2 to ?44 follow the value list, so ?5 is the
    // parsed stem, its fifth entry. A new column needs the same place in both. The directory is
    // derived from the row's own file_path, which is not changed. Rating, flag and colour label
    // are left out of the SET list, which is what preserves them, while rotation returns to 0.
    Expected<uint64_t> changed = connection.run(
        "UPDATE images SET file_size = ?2, file_name = ?3, file_extension = LOWER(?4), file_stem = ?5, image_kind = "
        "?6, directory_path = " +
            directoryPathExpression("file_path") +
            ", created_timestamp = ?7, modified_timestamp = ?8, camera_make = ?9, camera_model = ?10, lens_model = "
            "?11, focal_length = ?12, aperture = ?13, shutter_speed = ?14, iso = ?15, capture_datetime = ?16, "
            "pixel_width = ?17, pixel_height = ?18, color_space = ?19, bit_depth = ?20, gps_latitude = ?21, "
            "gps_longitude = ?22, gps_altitude = ?23, copyright = ?24, creator = ?25, description = ?26, rotation = 0, "
            "is_video = ?27, duration_seconds = ?28, frame_rate = ?29, video_kind = ?30, video_codec = ?31, "
            "video_bitrate = ?32, color_primaries = ?33, color_transfer = ?34, color_matrix = ?35, color_range = ?36, "
            "dv_profile = ?37, has_audio = ?38, audio_codec = ?39, audio_channels = ?40, audio_sample_rate = ?41, "
            "audio_bitrate = ?42, live_photo_id = ?43, capture_date_was_read = ?44 WHERE id = ?1",
        {imageId, m.fileSize, m.fileName, m.fileExtension, parsed.stem, std::string(imageKindName(parsed.kind)),
         m.createdTimestamp, m.modifiedTimestamp, m.cameraMake, m.cameraModel, m.lensModel, m.focalLength, m.aperture,
         m.shutterSpeed, m.iso, m.captureDatetime, m.pixelWidth, m.pixelHeight, m.colorSpace, m.bitDepth,
         m.gpsLatitude, m.gpsLongitude, m.gpsAltitude, m.copyright, m.creator, m.description, m.isVideo,
         m.durationSeconds, m.frameRate, m.videoKind, m.videoCodec, m.videoBitrate, m.colorPrimaries, m.colorTransfer,
         m.colorMatrix, m.colorRange, m.dvProfile, m.hasAudio, m.audioCodec, m.audioChannels, m.audioSampleRate,
         m.audioBitrate, m.livePhotoId, m.captureDateWasRead});
    if (!changed.ok())
        return fail("editor saved image fact refresh failed: " + changed.error());
    // The id came from an earlier lookup, so a count of 0 means the row is no longer there.
    // Treating that as an error rolls the refresh back rather than reporting a success that stored
    // nothing.
    if (*changed != 1)
        return fail("editor saved image fact refresh changed " + std::to_string(*changed) + " rows for id " +
                    std::to_string(imageId));
    return {};
}

// Clears what the census found and returns how many face vectors were queued. It must run inside
// the caller's transaction, because an error midway leaves earlier steps applied until the
// rollback.
Expected<uint64_t> invalidate(Connection& connection, const Census& census)
{
    const std::string t = idLiteralList(census.targets);
    if (Status cleared = connection.execute(
            "UPDATE images SET focus_score = NULL, focus_basis = NULL, focus_human_score = NULL, focus_animal_score = "
            "NULL, focus_foreground_score = NULL, focus_saliency_score = NULL, focus_animal_pose_score = NULL, "
            "focus_whole_image_score = NULL, focus_algorithm_version = NULL, focus_analysis_status = NULL, "
            "focus_analysis_attempt_id = NULL, focus_scored_at = NULL, face_count = NULL, face_quality_best = NULL, "
            "face_quality_average = NULL, face_quality_min = NULL, face_eyes_open_count = NULL, face_blink_risk_count "
            "= NULL, negative_detection_status = NULL, negative_detection_version = NULL, negative_detection_run_id = "
            "NULL, negative_confidence = NULL, negative_kind = NULL, negative_signals = NULL WHERE id IN (" +
            t + "); DELETE FROM similar_photo_featureprint WHERE image_id IN (" + t + ");");
        !cleared.ok())
        return fail("editor saved scalar/featureprint invalidation failed: " + cleared.error());
    // ANDing with -3 clears the bit of value 2 and keeps the others: origin 2 becomes 0, 3 becomes
    // 1 and 6 becomes 4. This has to come before the hide step, which looks for origin 0.
    if (Expected<uint64_t> withdrawn = connection.run(
            "UPDATE keyword SET origin = (origin & ?1) WHERE image_id IN (" + t + ") AND (origin & ?2) <> 0", {-3, 2});
        !withdrawn.ok())
        return fail("editor saved automatic-keyword invalidation failed: " + withdrawn.error());
    // Hides visible keywords that have no origin bit left. One that was 2 is now 0 and is hidden,
    // while one that was 3 is now 1 and stays, as do collections and coloured keywords.
    if (Status hidden = connection.execute(
            "UPDATE keyword SET status = 0, hidden_at = CURRENT_TIMESTAMP WHERE image_id IN (" + t +
            ") AND status = 1 AND origin = 0 AND COALESCE(collection, FALSE) = FALSE AND COALESCE(color, FALSE) = "
            "FALSE;");
        !hidden.ok())
        return fail("editor saved automatic-keyword hide failed: " + hidden.error());
    // Turns the matching People keywords into hand keywords by setting bit 1 and clearing bit 4:
    // origin 4 becomes 5, and 5 & -5 gives 1. Both the "People" parent and the person's own path
    // are matched. With two people on one image the second pass finds the parent already
    // converted, and the test on bit 4 skips it.
    for (const auto& [imageId, displayName] : census.people) {
        if (Expected<uint64_t> kept = connection.run(
                "UPDATE keyword SET origin = ((origin | ?1) & ?2) WHERE image_id = ?3 AND status = 1 AND (path = "
                "'People' OR path = ?4) AND (origin & ?5) <> 0",
                {1, -5, imageId, "People" + std::string(kPathSeparator) + displayName, 4});
            !kept.ok())
            return fail("editor saved People preservation failed: " + kept.error());
    }
    // Queued within the same transaction that deletes the face rows, so a rollback undoes both
    // together. The count is what later tells upsertEditorSavedImage whether a drain is needed.
    Expected<uint64_t> queued = enqueueFaceVectorDeletes(connection, census.faces);
    if (!queued.ok())
        return fail(queued.error());
    // Assignments go before the observations they refer to, so no assignment is left pointing at a
    // deleted face.
    if (!census.faces.empty()) {
        const std::string f = idLiteralList(census.faces);
        if (Status dropped = connection.execute("DELETE FROM person_face_assignment WHERE face_observation_id IN (" +
                                                f + "); DELETE FROM face_observation WHERE id IN (" + f + ");");
            !dropped.ok())
            return fail("editor saved face invalidation failed: " + dropped.error());
    }
    // A run is removed whole, including members whose faces are kept, because its result was
    // computed with faces that are now gone. Member rows go before the run row they belong to.
    for (const std::string& run : census.clusterRuns) {
        if (Expected<uint64_t> members = connection.run("DELETE FROM face_cluster_member WHERE run_id = ?1", {run});
            !members.ok())
            return fail("editor saved face-cluster member invalidation failed: " + members.error());
        if (Expected<uint64_t> runs = connection.run("DELETE FROM face_cluster_run WHERE run_id = ?1", {run});
            !runs.ok())
            return fail("editor saved face-cluster run invalidation failed: " + runs.error());
    }
    // With no groups the term becomes FALSE, which adds nothing to the surrounding OR and avoids
    // an IN clause built from an empty list.
    const std::string groups =
        census.groups.empty() ? std::string("FALSE") : "group_id IN (" + idLiteralList(census.groups) + ")";
    // IS DISTINCT FROM also holds for a NULL origin, where a plain <> 1 would yield NULL and keep
    // the row. Rows with origin 1 survive, even inside an affected group. The checkpoint table is
    // emptied completely, not just for the targets.
    if (Status stacks = connection.execute("DELETE FROM similar_photo_group_member WHERE (image_id IN (" + t +
                                           ") OR representative_id IN (" + t + ") OR " + groups +
                                           ") AND origin IS DISTINCT FROM 1; DELETE FROM similar_photo_unit_checkpoint;");
        !stacks.ok())
        return fail("editor saved similar-photo invalidation failed: " + stacks.error());
    return queued;
}

// Adds the photo in its own transaction and reports the new id. Each failure after BEGIN goes
// through rolledBack, so a failed result is not left with an open transaction by an early return.
EditorSavedImageUpsert insertSavedImage(Connection& connection, const ImageMetadata& metadata)
{
    if (Status begun = connection.execute("BEGIN TRANSACTION;"); !begun.ok())
        return failed(kAddMessage, "editor saved image insert BEGIN failed: " + begun.error());
    // The result of the ROLLBACK is ignored so that the caller gets the detail of the failure that
    // led to it.
    const auto rolledBack = [&](std::string detail) {
        (void)connection.execute("ROLLBACK;");
        return failed(kAddMessage, std::move(detail));
    };
    ImageMetadata copy = metadata;  // the user's judgements of another file do not carry over
    copy.rating.reset();
    copy.flag.reset();
    copy.colorLabel.reset();
    copy.externalSourceId.reset();
    // Has the same effect as the rotation = 0 written by refreshFacts, so added and refreshed
    // photos both start unrotated.
    copy.rotation = 0;
    Expected<uint64_t> inserted =
        connection.run(ingest::valuesInsertStatement(1), ingest::metadataValues(copy));
    if (!inserted.ok())
        return rolledBack("editor saved image insert failed: " + inserted.error());
    // Any count but 1 is undone, so a statement that ran without storing the row is not reported
    // as an addition.
    if (*inserted != 1)
        return rolledBack("editor saved image insert changed " + std::to_string(*inserted) + " rows for " +
                          metadata.filePath);
    // Read back by path before the COMMIT, so that if the id cannot be learned the insert is
    // undone too.
    Expected<int64_t> id =
        connection.queryValue<int64_t>("SELECT id FROM images WHERE file_path = ?1", {metadata.filePath});
    if (!id.ok())
        return rolledBack("editor saved image id readback failed: " + id.error());
    if (Status committed = connection.execute("COMMIT;"); !committed.ok())
        return rolledBack("editor saved image insert COMMIT failed: " + committed.error());
    // Runs after the COMMIT, so a path whose insert was rolled back is not cleared from the
    // unreadable files.
    forgetWrittenUnreadablePaths(connection, kOperation, {metadata.filePath});
    return {.result = {.status = Status_::inserted, .imageId = *id, .message = "The saved photo was added to the catalog."}};
}

// Rewrites an existing row and drops its dependants as one unit: facts and invalidation commit
// together, so new file details are never committed alongside analysis of the old pixels.
EditorSavedImageUpsert refreshSavedImage(Connection& connection, int64_t imageId, const ImageMetadata& metadata)
{
    // Taken before BEGIN, so a failure here returns without a rollback and nothing has been
    // written yet.
    Expected<Census> census = takeCensus(connection, imageId);
    if (!census.ok())
        return failed(kStaleMessage, census.error());
    if (Status begun = connection.execute("BEGIN TRANSACTION;"); !begun.ok())
        return failed(kStaleMessage, "editor saved image refresh BEGIN failed: " + begun.error());
    const auto rolledBack = [&](std::string detail) {
        (void)connection.execute("ROLLBACK;");
        return failed(kStaleMessage, std::move(detail));
    };
    if (Status refreshed = refreshFacts(connection, imageId, metadata); !refreshed.ok())
        return rolledBack(refreshed.error());
    Expected<uint64_t> queued = invalidate(connection, *census);
    if (!queued.ok())
        return rolledBack(queued.error());
    if (Status committed = connection.execute("COMMIT;"); !committed.ok())
        return rolledBack("editor saved image refresh COMMIT failed: " + committed.error());
    forgetWrittenUnreadablePaths(connection, kOperation, {metadata.filePath});
    // Passes the queue count up next to the result, since the drain belongs to the caller and not
    // to this transaction.
    return {.result = {.status = Status_::refreshed,
                       .imageId = imageId,
                       .message = "The catalog record for the saved photo was updated."},
            .queuedFaceObservations = *queued};
}

}  // namespace

EditorSavedImageUpsert upsertEditorSavedImageDatabase(Connection& connection, const ImageMetadata& metadata,
                                                      bool insertIfMissing)
{
    // Checked before any SQL. A path or name made of blanks alone is refused, which keeps it from
    // being looked up or inserted.
    if (trimmed(metadata.filePath).empty() || trimmed(metadata.fileName).empty())
        return failed(kRetryMessage, "The editor-saved image path and file name must not be empty.");
    Expected<Rows> rows = connection.query("SELECT id FROM images WHERE file_path = ?1", {metadata.filePath});
    if (!rows.ok())
        return failed(kRetryMessage, "editor saved image lookup failed: " + rows.error());
    if (rows->next()) {
        Expected<int64_t> id = rows->row().get<int64_t>(0);
        // A row was found, so the path is catalogued even though its id cannot be read. Falling
        // through to the insert would try to add the same path again.
        if (!id.ok())
            return failed(kRetryMessage, "editor saved image lookup failed: " + id.error());
        return refreshSavedImage(connection, *id, metadata);
    }
    // This is an expected answer, not a failure: it has its own status and no log detail, so
    // nothing is written to the diagnostics.
    if (!insertIfMissing)
        return {.result = {.status = Status_::notCatalogued,
                           .message = "The saved photo is not in the catalog, so import its folder to add it."}};
    return insertSavedImage(connection, metadata);
}

// The guard receives three callbacks: one for a catalogue that is not open, one for the work
// itself and one for a fault. Each gives an EditorSavedImageUpsert, so the code after the guard
// handles them alike.
EditorSavedImageCatalogueResult upsertEditorSavedImage(const ImageMetadata& metadata, bool insertIfMissing,
                                                       const CatalogueVectorHooks& hooks)
{
    const EditorSavedImageUpsert upsert = guardCatalogueOperation(
        faultCounterKey(kOperation),
        [] {
            // Logged here because this branch does not reach the logging in the worker callback
            // below.
            writeDiagnostic(std::string(kOperation) + ": Catalogue not initialized.");
            return failed(kRetryMessage, "Catalogue not initialized.");
        },
        [&](Catalogue& catalogue) {
            EditorSavedImageUpsert answer =
                upsertEditorSavedImageDatabase(catalogue.connection, metadata, insertIfMissing);
            if (answer.result.status == Status_::failed && answer.result.logDetail)
                writeDiagnostic(std::string(kOperation) + ": " + *answer.result.logDetail);
            return answer;
        },
        [](const std::string& fault) {
            // The wording stays open because a fault can strike before or after the COMMIT, so the
            // state of the catalogue is not known at this point.
            return failed("The catalog may not have been updated for the saved photo, and Ovelmere will check it "
                          "again the next time it opens.",
                          internalErrorReport("record the saved image in the catalogue", fault));
        });
    EditorSavedImageCatalogueResult result = upsert.result;
    // Zero covers inserts, failures, uncatalogued paths and refreshes that queued no faces; none
    // of them needs the vector hooks.
    if (upsert.queuedFaceObservations == 0)
        return result;
    // The catalogue change is already committed here, so the drain can add a warning but does not
    // alter the status. Entries that remain queued are left for a later retry.
    const std::optional<FaceVectorDeleteRetryResult> drained = drainFaceVectorDeletesAfter(hooks, std::string(kOperation));
    // An empty optional carries no drain result to report, so the result is then returned as it
    // is.
    if (drained && drainLeavesWork(*drained)) {
        result.logDetail = "The catalogue was refreshed, but obsolete face-vector cleanup is still queued. Ovelmere "
                           "will retry at launch and before the next face-index build. " +
                           stripSourceLocations(drained->message);
        result.vectorCleanupWarning = "The saved photo is in the catalog, but some old face recognition data is still "
                                      "waiting to be removed, and Ovelmere will try again the next time it opens.";
    }
    return result;
}

}  // namespace ovelmere::core
