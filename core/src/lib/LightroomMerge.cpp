/*
 * Merges batches of photo and video records into the catalogue, updating the row that already
 * holds a file path and inserting a new one otherwise. The public mergeLightroom functions go
 * through guarded, which supplies the catalogue's connection and turns a missing catalogue or an
 * internal fault into a failed result. The merge functions then run the batch in one transaction:
 * all of its records are written, or the first failing record undoes them all. On success the
 * result lists one id per record in input order, next to the counts of inserted and updated rows.
 */
#include "lib/LightroomMerge.h"

#include "lib/CatalogueSchema.h"
#include "lib/Diagnostics.h"
#include "lib/FileName.h"
#include "lib/LabelFillTables.h"
#include "lib/OperationGuard.h"
#include "lib/PhotoIdentity.h"
#include "lib/RemovalTombstones.h"
#include "lib/UnreadableFiles.h"

namespace ovelmere::core {
namespace {

// Starts with a colon because it is appended to the file path. It covers three cases: no row at
// the path, a row with another id, and a row whose file facts no longer match.
constexpr std::string_view kExpectedPhotoGone = ": the expected photo was removed, replaced, or changed";

// Brings the various integer types to the one width that is bound, and keeps an absent value
// absent so that it reaches the SQL as NULL.
template <class T>
std::optional<int64_t> widened(const std::optional<T>& value)
{
    return value ? std::optional<int64_t>(static_cast<int64_t>(*value)) : std::nullopt;
}

// A size above INT64_MAX does not fit the signed column and becomes NULL instead of wrapping to a
// negative number. In stillSameFile such a size matches no row, because an equality with NULL is
// never true.
std::optional<int64_t> signedSize(uint64_t size)
{
    return size > static_cast<uint64_t>(INT64_MAX) ? std::nullopt : std::optional<int64_t>(static_cast<int64_t>(size));
}

// Counts the whole batch as failed and leaves the inserted and updated counts and the ids at their
// defaults, in line with a transaction that keeps nothing.
MergeChunkResult failed(uint64_t batchSize, std::string message)
{
    return {.failedRows = batchSize, .failureMessage = std::move(message)};
}

// The id of the row at the path: a value, nothing when there is none, or the lookup error.
Expected<std::optional<int64_t>> lookup(Connection& connection, std::string_view table, const std::string& path)
{
    // The table name is put straight into the SQL, so it has to be a fixed name from the code;
    // only the path is bound.
    Expected<Rows> rows = connection.query("SELECT id FROM " + std::string(table) + " WHERE file_path = ?1", {path});
    if (!rows.ok())
        return fail(rows.error());
    if (!rows->next())
        return std::optional<int64_t>();
    Expected<int64_t> id = rows->row().get<int64_t>(0);
    if (!id.ok())
        return fail(id.error());
    return std::optional<int64_t>(*id);
}

// Whether the row is still the file the record was read from: same facts, not replaced.
Expected<bool> stillSameFile(Connection& connection, int64_t id, const ImageMetadata& record)
{
    // The query below names label_replaced_file_facts, so the tables are created first; without
    // that table the check would end in an error instead of an answer.
    if (Status created = connection.execute(kCreateLabelFillTablesSql); !created.ok())
        return fail(created.error());
    // The size and both timestamps must equal those of the record. Even then the answer is no if
    // the same facts are listed as replaced for this photo, since the record then describes an
    // earlier file.
    return connection.queryValue<bool>(
        "SELECT EXISTS (SELECT 1 FROM images i WHERE i.id = ?1 AND i.file_size = ?2 AND i.created_timestamp = ?3 AND "
        "i.modified_timestamp = ?4 AND NOT EXISTS (SELECT 1 FROM label_replaced_file_facts old WHERE old.image_id = "
        "i.id AND old.file_size = ?2 AND old.created_timestamp = ?3 AND old.modified_timestamp = ?4))",
        {id, signedSize(record.fileSize), record.createdTimestamp, record.modifiedTimestamp});
}

// Fills gaps in the row without overwriting what the catalogue knows about the file, but lets the
// record win for rating, flag, colour label, rotation and external id. With a stored iso of 400
// and rating of 3, a record with iso 800 and rating 5 leaves 400 and 5; a record without a rating
// leaves the 3.
Expected<uint64_t> updatePhoto(Connection& connection, int64_t id, const ImageMetadata& r)
{
    std::optional<std::string> offeredDate;
    std::optional<bool> dateWasRead;
    // With an expected photo, the date is offered unless the record says it was not read, and that
    // answer is passed on. Without one, the date is offered only if the record says nothing about
    // reading it, and the stored answer is left alone.
    if (r.expectedImageId) {
        if (r.captureDateWasRead != false)
            offeredDate = r.captureDatetime;
        dateWasRead = r.captureDateWasRead;
    } else if (!r.captureDateWasRead) {
        offeredDate = r.captureDatetime;
    }
    // A date marked as read replaces the stored one, even with NULL, unless blankDateExpression
    // holds for the row; in all other cases it only fills a missing date. The was-read mark can
    // rise to TRUE but never falls back: a FALSE is stored only where the column is still NULL.
    return connection.run(
        "UPDATE images SET capture_datetime = CASE WHEN ?20 IS TRUE AND NOT " + removal::blankDateExpression("images") +
            " THEN ?2 ELSE COALESCE(capture_datetime, ?2) END, capture_date_was_read = CASE WHEN ?20 IS TRUE THEN TRUE "
            "ELSE COALESCE(capture_date_was_read, ?20) END, pixel_width = COALESCE(pixel_width, ?3), pixel_height = "
            "COALESCE(pixel_height, ?4), camera_make = COALESCE(camera_make, ?5), camera_model = COALESCE(camera_model, "
            "?6), lens_model = COALESCE(lens_model, ?7), focal_length = COALESCE(focal_length, ?8), aperture = "
            "COALESCE(aperture, ?9), shutter_speed = COALESCE(shutter_speed, ?10), iso = COALESCE(iso, ?11), bit_depth "
            "= COALESCE(bit_depth, ?12), gps_latitude = COALESCE(gps_latitude, ?13), gps_longitude = "
            "COALESCE(gps_longitude, ?14), rating = COALESCE(?15, rating), flag = COALESCE(?16, flag), color_label = "
            "COALESCE(?17, color_label), rotation = COALESCE(?18, rotation), external_source_id = COALESCE(?19, "
            "external_source_id) WHERE id = ?1",
        {id, offeredDate, widened(r.pixelWidth), widened(r.pixelHeight), r.cameraMake, r.cameraModel, r.lensModel,
         r.focalLength, r.aperture, r.shutterSpeed, widened(r.iso), widened(r.bitDepth), r.gpsLatitude, r.gpsLongitude,
         widened(r.rating), r.flag, r.colorLabel, widened(r.rotation), r.externalSourceId, dateWasRead});
}

// Stem and kind are derived from the file name, the extension is stored in lower case, and the
// directory is computed in SQL from the path.
Expected<int64_t> insertPhoto(Connection& connection, const ImageMetadata& r)
{
    const ParsedFilename parsed = parseFilename(r.fileName);
    std::string values = "?1, ?2, ?3, LOWER(?4), ?5, ?6, " + directoryPathExpression("?1");
    // There are 50 columns but 49 values, because directory_path is worked out from ?1 and takes
    // no number of its own. The columns after it therefore run from ?7, created_timestamp, to ?49,
    // capture_date_was_read. A new column needs a place in the column list, the same place in the
    // value list, and a higher end for this loop.
    for (int n = 7; n <= 49; ++n)
        values += ", ?" + std::to_string(n);
    return connection.queryValue<int64_t>(
        "INSERT INTO images ( file_path, file_size, file_name, file_extension, file_stem, image_kind, directory_path, "
        "created_timestamp, modified_timestamp, camera_make, camera_model, lens_model, focal_length, aperture, "
        "shutter_speed, iso, capture_datetime, pixel_width, pixel_height, color_space, bit_depth, gps_latitude, "
        "gps_longitude, gps_altitude, copyright, creator, description, rating, flag, color_label, rotation, "
        "external_source_id, is_video, duration_seconds, frame_rate, video_kind, video_codec, video_bitrate, "
        "color_primaries, color_transfer, color_matrix, color_range, dv_profile, has_audio, audio_codec, "
        "audio_channels, audio_sample_rate, audio_bitrate, live_photo_id, capture_date_was_read ) VALUES ( " +
            values + " ) RETURNING id",
        {r.filePath,        signedSize(r.fileSize), r.fileName,       r.fileExtension,   parsed.stem,
         std::string(imageKindName(parsed.kind)),   r.createdTimestamp, r.modifiedTimestamp, r.cameraMake,
         r.cameraModel,     r.lensModel,         r.focalLength,      r.aperture,        r.shutterSpeed,
         widened(r.iso),    r.captureDatetime,   widened(r.pixelWidth), widened(r.pixelHeight), r.colorSpace,
         widened(r.bitDepth), r.gpsLatitude,     r.gpsLongitude,     r.gpsAltitude,     r.copyright,
         r.creator,         r.description,       widened(r.rating),  r.flag,            r.colorLabel,
         int64_t{r.rotation.value_or(0)}, r.externalSourceId, r.isVideo, r.durationSeconds, r.frameRate,
         r.videoKind,       r.videoCodec,        r.videoBitrate,     r.colorPrimaries,  r.colorTransfer,
         r.colorMatrix,     r.colorRange,        widened(r.dvProfile), r.hasAudio,      r.audioCodec,
         widened(r.audioChannels), widened(r.audioSampleRate), r.audioBitrate, r.livePhotoId, r.captureDateWasRead});
}

// One record inside the transaction: answers whether it inserted, or the row's failure message.
Expected<bool> mergeOne(Connection& connection, const ImageMetadata& record, std::vector<int64_t>& ids)
{
    // The path alone decides between update and insert. A record that names an expected photo is
    // held to more: that very id must still be at the path with the same file facts, and such a
    // record is never inserted.
    Expected<std::optional<int64_t>> found = lookup(connection, "images", record.filePath);
    if (found.ok() && *found) {
        const int64_t id = **found;
        if (record.expectedImageId) {
            if (*record.expectedImageId != id)
                return fail(record.filePath + std::string(kExpectedPhotoGone));
            // The id alone is not enough, as the file at that path may have changed since the
            // record was read.
            Expected<bool> same = stillSameFile(connection, id, record);
            if (!same.ok())
                return fail(record.filePath + ": " + same.error());
            if (!*same)
                return fail(record.filePath + std::string(kExpectedPhotoGone));
        }
        if (Expected<uint64_t> updated = updatePhoto(connection, id, record); !updated.ok())
            return fail(record.filePath + ": " + updated.error());
        ids.push_back(id);
        return false;
    }
    // Reached when the lookup found no row or failed. The message keeps the two apart: a missing
    // row reports the photo as gone, a failed lookup reports its own error.
    if (record.expectedImageId)
        return fail(found.ok() ? record.filePath + std::string(kExpectedPhotoGone)
                               : record.filePath + ": " + found.error());
    Expected<int64_t> inserted = insertPhoto(connection, record);
    if (!inserted.ok())
        return fail(record.filePath + ": " + inserted.error());
    ids.push_back(*inserted);
    return true;
}

// Gives both public entry points the same handling. An empty batch returns before the catalogue is
// touched, so it succeeds even when no catalogue is open. A missing catalogue and an internal
// fault each count the whole batch as failed.
template <class Records, class Work>
MergeChunkResult guarded(std::string_view operation, std::string_view verb, const Records& records, Work&& work)
{
    if (records.empty())
        return {};
    return guardCatalogueOperation(
        faultCounterKey(operation),
        [&] {
            const std::string text = std::string(operation) + ": catalogue not initialized";
            writeDiagnostic(text);
            return failed(records.size(), text);
        },
        [&](Catalogue& catalogue) { return work(catalogue.connection); },
        [&](const std::string& fault) { return failed(records.size(), internalErrorReport(verb, fault)); });
}

}  // namespace

// Opens its own transaction, so the connection must not have one open already. If the second of
// three records fails, the first is rolled back too and the result says 3 failed rows, with
// nothing inserted or updated. Two records for the same new path give one insert and one update,
// and the same id appears twice in the list.
MergeChunkResult mergeRecordsInto(Connection& connection, const std::vector<ImageMetadata>& records)
{
    if (records.empty())
        return {};
    if (Status begun = connection.execute("BEGIN TRANSACTION;"); !begun.ok()) {
        const std::string text = "merge_records_into: begin failed: " + begun.error();
        writeDiagnostic(text);
        return failed(records.size(), text);
    }
    MergeChunkResult result;
    std::vector<std::string> insertedPaths;
    for (const ImageMetadata& record : records) {
        Expected<bool> merged = mergeOne(connection, record, result.imageIds);
        if (!merged.ok()) {
            writeDiagnostic("merge_records_into: row failed for " + merged.error());
            (void)connection.execute("ROLLBACK;");
            // Returns a fresh result, because the counts and ids gathered so far belong to rows
            // that the rollback has removed.
            return failed(records.size(), merged.error());
        }
        if (*merged) {
            ++result.inserted;
            insertedPaths.push_back(record.filePath);
        } else {
            ++result.updated;
        }
    }
    // Only new rows can need a tombstone re-attached, so a batch of pure updates skips this. It
    // runs before the commit, which means a failure here takes the inserted photos back as well.
    if (!insertedPaths.empty()) {
        if (Status reattached = reattachTombstonesForInserted(connection, tombstonesMayExist(connection), insertedPaths, 0);
            !reattached.ok()) {
            const std::string text = "merge_records_into: removal-tombstone re-attach failed: " + reattached.error();
            writeDiagnostic(text);
            (void)connection.execute("ROLLBACK;");
            return failed(records.size(), text);
        }
    }
    if (Status committed = connection.execute("COMMIT;"); !committed.ok()) {
        const std::string text = "merge_records_into: commit failed: " + committed.error();
        writeDiagnostic(text);
        return failed(records.size(), text);
    }
    // Runs only after the commit, so a batch that was rolled back leaves the unreadable-file
    // entries as they were. Updated paths are included along with the inserted ones.
    std::vector<std::string> paths;
    for (const ImageMetadata& record : records)
        paths.push_back(record.filePath);
    forgetWrittenUnreadablePaths(connection, "merge_records_into", paths);
    return result;
}

// Follows the same all-or-nothing scheme for the videos table, but with no expected-photo check,
// no tombstones and no clearing of unreadable paths. The ids returned in imageIds are ids of
// videos rows here, not of images.
MergeChunkResult mergeVideosInto(Connection& connection, const std::vector<LightroomVideoRecord>& records)
{
    if (records.empty())
        return {};
    if (Status begun = connection.execute("BEGIN TRANSACTION;"); !begun.ok()) {
        const std::string text = "merge_videos_into: begin failed: " + begun.error();
        writeDiagnostic(text);
        return failed(records.size(), text);
    }
    MergeChunkResult result;
    for (const LightroomVideoRecord& r : records) {
        Expected<std::optional<int64_t>> found = lookup(connection, "videos", r.filePath);
        // Only a starting value, since Expected has to hold something; both branches below replace
        // it before it is tested.
        Expected<int64_t> id = fail("");
        if (found.ok() && *found) {
            // Stored file facts stay and only gaps are filled, while a rating, flag or colour
            // label in the record replaces the stored one. File size and timestamps are not
            // touched.
            Expected<uint64_t> updated = connection.run(
                "UPDATE videos SET capture_datetime = COALESCE(capture_datetime, ?2), pixel_width = "
                "COALESCE(pixel_width, ?3), pixel_height = COALESCE(pixel_height, ?4), duration_seconds = "
                "COALESCE(duration_seconds, ?5), frame_rate = COALESCE(frame_rate, ?6), has_audio = COALESCE(has_audio, "
                "?7), video_kind = COALESCE(video_kind, ?8), rating = COALESCE(?9, rating), flag = COALESCE(?10, flag), "
                "color_label = COALESCE(?11, color_label) WHERE id = ?1",
                {**found, r.captureDatetime, widened(r.pixelWidth), widened(r.pixelHeight), r.durationSeconds,
                 r.frameRate, r.hasAudio, r.videoKind, widened(r.rating), r.flag, r.colorLabel});
            id = updated.ok() ? Expected<int64_t>(**found) : Expected<int64_t>(fail(updated.error()));
            result.updated += updated.ok() ? 1 : 0;
        } else {
            // As for photos, the directory comes from ?1 and has no number, so 17 columns take 16
            // values and created_timestamp is ?5.
            id = connection.queryValue<int64_t>(
                "INSERT INTO videos ( file_path, file_size, file_name, file_extension, directory_path, "
                "created_timestamp, modified_timestamp, capture_datetime, pixel_width, pixel_height, duration_seconds, "
                "frame_rate, has_audio, video_kind, rating, flag, color_label ) VALUES ( ?1, ?2, ?3, LOWER(?4), " +
                    directoryPathExpression("?1") +
                    ", ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16 ) RETURNING id",
                {r.filePath, signedSize(r.fileSize), r.fileName, r.fileExtension, r.createdTimestamp,
                 r.modifiedTimestamp, r.captureDatetime, widened(r.pixelWidth), widened(r.pixelHeight),
                 r.durationSeconds, r.frameRate, r.hasAudio, r.videoKind, widened(r.rating), r.flag, r.colorLabel});
            result.inserted += id.ok() ? 1 : 0;
        }
        // Both branches leave their outcome in id, so this one test covers a failed update and a
        // failed insert.
        if (!id.ok()) {
            const std::string message = r.filePath + ": " + id.error();
            writeDiagnostic("merge_videos_into: row failed for " + message);
            (void)connection.execute("ROLLBACK;");
            return failed(records.size(), message);
        }
        result.imageIds.push_back(*id);
    }
    if (Status committed = connection.execute("COMMIT;"); !committed.ok()) {
        const std::string text = "merge_videos_into: commit failed: " + committed.error();
        writeDiagnostic(text);
        return failed(records.size(), text);
    }
    return result;
}

// The operation name feeds the fault counter and the missing-catalogue message; the verb phrase
// goes into the report of an internal fault.
MergeChunkResult mergeLightroomRecords(const std::vector<ImageMetadata>& records)
{
    return guarded("merge_lightroom_records", "add this batch of photos to the catalogue", records,
                   [&](Connection& connection) { return mergeRecordsInto(connection, records); });
}

MergeChunkResult mergeLightroomVideos(const std::vector<LightroomVideoRecord>& records)
{
    return guarded("merge_lightroom_videos", "add this batch of videos to the catalogue", records,
                   [&](Connection& connection) { return mergeVideosInto(connection, records); });
}

}  // namespace ovelmere::core
