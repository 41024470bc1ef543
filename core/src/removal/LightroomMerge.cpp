/*
 * Merges batches of photo and video records into the catalogue by file path: a known path has its
 * row filled in, a new one gets a row. A batch is one transaction, so a record that cannot be
 * written undoes it, and the result then counts the whole batch as failed. Photos are looked up
 * and inserted in bulk, then known rows are updated singly; videos are handled one at a time. The
 * two public operations go through a shared guard that supplies the connection and turns a missing
 * catalogue or an internal fault into a failed result.
 */
#include "removal/LightroomMerge.h"

#include "catalogue/CatalogueSchema.h"
#include "catalogue/FileName.h"
#include "catalogue/OperationGuard.h"
#include "ingest/IngestStatements.h"
#include "ingest/LabelFillTables.h"
#include "ingest/MetadataIngest.h"
#include "ingest/PhotoIdentity.h"
#include "ingest/RemovalTombstones.h"
#include "ingest/UnreadableFiles.h"
#include "support/Diagnostics.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace ovelmere::core {
namespace {

constexpr std::string_view kExpectedPhotoGone = ": the expected photo was removed, replaced, or changed";

// Widens an optional number to the 64-bit type used for binding. An empty value stays empty and
// reaches SQL as NULL, which the COALESCE updates read as "not given".
template <class T>
std::optional<int64_t> widened(const std::optional<T>& value)
{
    return value ? std::optional<int64_t>(static_cast<int64_t>(*value)) : std::nullopt;
}

// A size above INT64_MAX has no signed 64-bit form and becomes empty. A video insert then stores
// NULL, and stillSameFile finds no match, since a comparison with NULL is not true in SQL.
std::optional<int64_t> signedSize(uint64_t size)
{
    return size > static_cast<uint64_t>(INT64_MAX) ? std::nullopt : std::optional<int64_t>(static_cast<int64_t>(size));
}

// Result of a batch that failed as a whole. Ids and counts gathered before the failure are left
// out, because their rows are not kept.
MergeChunkResult failed(uint64_t batchSize, std::string message)
{
    return {.failedRows = batchSize, .failureMessage = std::move(message)};
}

// The id of the row at the path: a value, nothing when there is none, or the lookup error.
Expected<std::optional<int64_t>> lookup(Connection& connection, std::string_view table, const std::string& path)
{
    // The table name is part of the SQL text, since an identifier cannot be bound, so callers must
    // pass a fixed name; the path is bound.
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
    // The query below reads label_replaced_file_facts, so the create script runs first; a missing
    // table would give an error instead of a yes or no.
    if (Status created = connection.execute(kCreateLabelFillTablesSql); !created.ok())
        return fail(created.error());
    // Size and both timestamps must agree, and a record that lacks one of them does not match. The
    // inner test turns down a row for which label_replaced_file_facts lists these same facts: the
    // record then describes the file that was replaced, not the present one.
    return connection.queryValue<bool>(
        "SELECT EXISTS (SELECT 1 FROM images i WHERE i.id = ?1 AND i.file_size = ?2 AND i.created_timestamp = ?3 AND "
        "i.modified_timestamp = ?4 AND NOT EXISTS (SELECT 1 FROM label_replaced_file_facts old WHERE old.image_id = "
        "i.id AND old.file_size = ?2 AND old.created_timestamp = ?3 AND old.modified_timestamp = ?4))",
        {id, signedSize(record.fileSize), record.createdTimestamp, record.modifiedTimestamp});
}

// Fills the row in two directions. Measured facts keep what is stored and take the record's value
// just for gaps: iso 200 with 400 offered stays 200. Rating, flag, colour label, rotation and
// source id take the record's value if it has one: rating 3 with 5 offered becomes 5, and with
// none offered stays 3.
Expected<uint64_t> updatePhoto(Connection& connection, int64_t id, const ImageMetadata& r)
{
    std::optional<std::string> offeredDate;
    std::optional<bool> dateWasRead;
    // With an expected id, the date is offered unless the record marks it as not read, and the
    // mark is passed on. Without one, the date is offered only if the record carries no mark, and
    // can then merely fill a gap. A record with a mark but no expected id leaves both date columns
    // alone.
    if (r.expectedImageId) {
        if (r.captureDateWasRead != false)
            offeredDate = r.captureDatetime;
        dateWasRead = r.captureDateWasRead;
    } else if (!r.captureDateWasRead) {
        offeredDate = r.captureDatetime;
    }
    // ?20 is the read mark and ?2 the offered date. A true mark lets the offered date replace the
    // stored one, except where the blank-date expression holds; otherwise a stored date stays. A
    // false mark fills an empty one but does not lower a stored true. The value list has to follow
    // the numbering from ?1 to ?20.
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
        {id, offeredDate, ingest::integerColumnValue(r.pixelWidth), ingest::integerColumnValue(r.pixelHeight),
         r.cameraMake, r.cameraModel, r.lensModel, r.focalLength, r.aperture, r.shutterSpeed,
         ingest::integerColumnValue(r.iso), ingest::integerColumnValue(r.bitDepth), r.gpsLatitude, r.gpsLongitude,
         widened(r.rating), r.flag, r.colorLabel, widened(r.rotation), r.externalSourceId, dateWasRead});
}

// Numbered placeholders for an IN list: 3 gives "?1, ?2, ?3". A count of 0 gives an empty string,
// so callers need at least one value.
std::string placeholderList(size_t count)
{
    std::string list;
    for (size_t n = 1; n <= count; ++n)
        list += (n == 1 ? "?" : ", ?") + std::to_string(n);
    return list;
}

// The catalogued rows of the records' paths, looked up by index in slices of 1000 paths.
Expected<std::unordered_map<std::string, int64_t>> cataloguedIds(Connection& connection,
                                                                 const std::vector<ImageMetadata>& records)
{
    constexpr size_t kSlice = 1000;
    std::vector<std::string> paths;
    std::unordered_set<std::string> seen;
    // Repeated paths are dropped first, so a path is bound once however many records carry it.
    for (const ImageMetadata& record : records)
        if (seen.insert(record.filePath).second)
            paths.push_back(record.filePath);
    std::unordered_map<std::string, int64_t> ids;
    // 2500 distinct paths take three queries, of 1000, 1000 and 500. A path without a row is
    // simply absent from the map, and mergeRecordBatch reads that as not catalogued.
    for (size_t first = 0; first < paths.size(); first += kSlice) {
        const size_t count = std::min(kSlice, paths.size() - first);
        std::vector<SqlParam> slice(paths.begin() + static_cast<std::ptrdiff_t>(first),
                                    paths.begin() + static_cast<std::ptrdiff_t>(first + count));
        Expected<Rows> rows = connection.query(
            "SELECT file_path, id FROM images WHERE file_path IN (" + placeholderList(count) + ")", slice);
        if (!rows.ok())
            return fail(rows.error());
        while (rows->next()) {
            Expected<std::string> path = rows->row().get<std::string>(0);
            Expected<int64_t> id = rows->row().get<int64_t>(1);
            if (!path.ok() || !id.ok())
                return fail(path.ok() ? id.error() : path.error());
            ids.emplace(std::move(*path), *id);
        }
    }
    return ids;
}

// Inserts the records in one statement through the ingest's staging table; answers each path's new id.
Expected<std::unordered_map<std::string, int64_t>> insertPhotos(Connection& connection,
                                                                const std::vector<ImageMetadata>& records)
{
    std::unordered_map<std::string, int64_t> ids;
    // Nothing to insert is a success with an empty map. A failure of this method therefore means
    // there was at least one record, which insertFailure relies on when it takes the front of the
    // list.
    if (records.empty())
        return ids;
    Expected<ingest::InsertedRows> inserted = ingest::insertStagedImages(connection, records);
    if (!inserted.ok())
        return fail(inserted.error());
    // Paths and ids are parallel lists, and the double bound keeps the index inside both. A record
    // that ends up without an id is caught by the next loop.
    for (size_t row = 0; row < inserted->paths.size() && row < inserted->ids.size(); ++row)
        ids.emplace(inserted->paths[row], inserted->ids[row]);
    // The staged columns are the scan's; the source's own id is written apart.
    for (const ImageMetadata& record : records) {
        const auto id = ids.find(record.filePath);
        // A missing id has to be an error, because mergeRecordBatch later uses the id of an
        // inserted path without checking that it was found.
        if (id == ids.end())
            return fail("the new row was not returned");
        if (record.externalSourceId) {
            Expected<uint64_t> set = connection.run("UPDATE images SET external_source_id = ?2 WHERE id = ?1",
                                                    {id->second, record.externalSourceId});
            if (!set.ok())
                return fail(set.error());
        }
    }
    return ids;
}

// A record whose path has a row: checks the row is still the expected photo, then fills it.
Status mergeIntoRow(Connection& connection, const ImageMetadata& record, int64_t id)
{
    // A record with an expected id may touch that row and no other: if it expects 12 and the path
    // now belongs to 15, it fails. The same id is not enough, since the file behind it may have
    // changed, so the file facts are compared as well. Without an expected id the path alone
    // decides.
    if (record.expectedImageId) {
        if (*record.expectedImageId != id)
            return fail(record.filePath + std::string(kExpectedPhotoGone));
        Expected<bool> same = stillSameFile(connection, id, record);
        if (!same.ok())
            return fail(record.filePath + ": " + same.error());
        if (!*same)
            return fail(record.filePath + std::string(kExpectedPhotoGone));
    }
    if (Expected<uint64_t> updated = updatePhoto(connection, id, record); !updated.ok())
        return fail(record.filePath + ": " + updated.error());
    return {};
}

// Runs a batch operation on the catalogue's connection. An empty batch returns an empty result
// before the catalogue is touched. The three callbacks cover a missing catalogue, the work itself
// and a fault during it; the first and the last report the whole batch as failed.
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

// The message of a batch whose new photos could not be inserted together, naming the record at
// fault: after the rollback each new record is inserted alone, in a transaction that is rolled
// back too, until one fails. Nothing of the batch stays written.
std::string insertFailure(Connection& connection, const std::vector<ImageMetadata>& fresh, const std::string& error)
{
    (void)connection.execute("ROLLBACK;");
    // The rollback comes first because DuckDB takes no further queries in an aborted transaction.
    // A single record needs no trial, as it must be the one at fault. If the trial cannot begin or
    // no record fails in it, the first record is named with the original error.
    if (fresh.size() > 1 && connection.execute("BEGIN TRANSACTION;").ok()) {
        for (const ImageMetadata& record : fresh) {
            Expected<ingest::InsertedRows> alone = ingest::insertStagedImages(connection, {&record, 1});
            if (!alone.ok()) {
                (void)connection.execute("ROLLBACK;");
                return record.filePath + ": " + alone.error();
            }
        }
        (void)connection.execute("ROLLBACK;");
    }
    return fresh.front().filePath + ": " + error;
}

// One transaction over the batch. `rowFailed` tells a record that could not be written (the
// batch rolled back, its diagnostic left to the caller) from a failure of the whole catalogue.
MergeChunkResult mergeRecordBatch(Connection& connection, const std::vector<ImageMetadata>& records, bool& rowFailed)
{
    // Cleared at once, so that begin, tombstone and commit failures leave it false; those write
    // their own diagnostic here.
    rowFailed = false;
    if (records.empty())
        return {};
    if (Status begun = connection.execute("BEGIN TRANSACTION;"); !begun.ok()) {
        const std::string text = "merge_records_into: begin failed: " + begun.error();
        writeDiagnostic(text);
        return failed(records.size(), text);
    }
    // Common exit for failures tied to a record. It sets the flag and leaves the diagnostic to
    // mergeRecordsInto.
    const auto rolledBack = [&](const std::string& message) {
        rowFailed = true;
        (void)connection.execute("ROLLBACK;");
        return failed(records.size(), message);
    };
    // Rows are looked up and new paths inserted for the whole batch at once; a path repeated in
    // the batch is inserted by its first record and filled by the later ones, in order.
    Expected<std::unordered_map<std::string, int64_t>> catalogued = cataloguedIds(connection, records);
    if (!catalogued.ok())
        return rolledBack(records.front().filePath + ": " + catalogued.error());
    std::vector<ImageMetadata> fresh;
    std::vector<bool> insertsRow(records.size(), false);
    std::unordered_set<std::string> claimed;
    for (size_t index = 0; index < records.size(); ++index) {
        const ImageMetadata& record = records[index];
        // A record inserts a row if it expects no particular one, its path is not catalogued and
        // no earlier record has claimed the path. The tests run left to right, so a record that
        // expects a row does not claim its path. For paths A, B, A with B stored as 7, fresh holds
        // the first A, insertsRow is true, false, false, and the result counts 1 inserted and 2
        // updated.
        if (record.expectedImageId || catalogued->contains(record.filePath) || !claimed.insert(record.filePath).second)
            continue;
        insertsRow[index] = true;
        fresh.push_back(record);
    }
    Expected<std::unordered_map<std::string, int64_t>> insertedIds = insertPhotos(connection, fresh);
    // insertFailure ends the transaction itself and runs its trial in a new one, so rolledBack is
    // not used here.
    if (!insertedIds.ok()) {
        rowFailed = true;
        return failed(records.size(), insertFailure(connection, fresh, insertedIds.error()));
    }
    MergeChunkResult result;
    std::vector<std::string> insertedPaths;
    // The second pass keeps the order of the records, so imageIds lines up with the input, and a
    // repeated path appears there once per record.
    for (size_t index = 0; index < records.size(); ++index) {
        const ImageMetadata& record = records[index];
        const auto known = catalogued->find(record.filePath);
        const auto added = insertedIds->find(record.filePath);
        if (insertsRow[index]) {
            result.imageIds.push_back(added->second);
            insertedPaths.push_back(record.filePath);
            ++result.inserted;
            continue;
        }
        // An id inserted by this batch serves the later records of a repeated path. Neither id
        // exists just when a record expects a row and its path is no longer catalogued, because a
        // record without an expectation would have inserted the path.
        const std::optional<int64_t> id = known != catalogued->end() ? std::optional(known->second)
                                          : added != insertedIds->end() ? std::optional(added->second)
                                                                         : std::nullopt;
        if (!id)
            return rolledBack(record.filePath + std::string(kExpectedPhotoGone));
        if (Status merged = mergeIntoRow(connection, record, *id); !merged.ok())
            return rolledBack(merged.error());
        result.imageIds.push_back(*id);
        ++result.updated;
    }
    if (!insertedPaths.empty()) {
        // Re-attaching happens before the commit, so a new row and what its tombstone gives back
        // are kept or undone together. Updated paths are not passed, as their rows were there
        // already. A failure here is not tied to one record and leaves rowFailed false.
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
    std::vector<std::string> paths;
    for (const ImageMetadata& record : records)
        paths.push_back(record.filePath);
    // Runs after the commit, so a batch that was rolled back leaves the entries for unreadable
    // paths alone. It is given the updated paths as well as the inserted ones.
    forgetWrittenUnreadablePaths(connection, "merge_records_into", paths);
    return result;
}

}  // namespace

// A record that cannot be written fails the whole batch: it is rolled back and named.
MergeChunkResult mergeRecordsInto(Connection& connection, const std::vector<ImageMetadata>& records)
{
    bool rowFailed = false;
    MergeChunkResult result = mergeRecordBatch(connection, records, rowFailed);
    // Other failures were reported where they arose; testing the flag avoids a second line for
    // them.
    if (rowFailed)
        writeDiagnostic("merge_records_into: row failed for " + result.failureMessage.value_or(""));
    return result;
}

// Each video is looked up inside the open transaction, so a path repeated in the batch finds the
// row its first record inserted and updates it. Unlike photos, videos have no expected id to check
// and no tombstones to re-attach here.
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
        // Expected has to start with a value or an error. Both branches below assign it, so this
        // empty text does not reach a message.
        Expected<int64_t> id = fail("");
        if (found.ok() && *found) {
            // The same two directions as for photos: stored measurements stay, while a given
            // rating, flag or colour label replaces the stored one. An update leaves the file size
            // and timestamps as they are.
            Expected<uint64_t> updated = connection.run(
                "UPDATE videos SET capture_datetime = COALESCE(capture_datetime, ?2), pixel_width = "
                "COALESCE(pixel_width, ?3), pixel_height = COALESCE(pixel_height, ?4), duration_seconds = "
                "COALESCE(duration_seconds, ?5), frame_rate = COALESCE(frame_rate, ?6), has_audio = COALESCE(has_audio, "
                "?7), video_kind = COALESCE(video_kind, ?8), rating = COALESCE(?9, rating), flag = COALESCE(?10, flag), "
                "color_label = COALESCE(?11, color_label) WHERE id = ?1",
                {**found, r.captureDatetime, ingest::integerColumnValue(r.pixelWidth), ingest::integerColumnValue(r.pixelHeight), r.durationSeconds,
                 r.frameRate, r.hasAudio, r.videoKind, widened(r.rating), r.flag, r.colorLabel});
            id = updated.ok() ? Expected<int64_t>(**found) : Expected<int64_t>(fail(updated.error()));
            result.updated += updated.ok() ? 1 : 0;
        } else {
            // RETURNING lets the insert answer the new id as a single value. The extension is
            // stored in lower case, so MOV becomes mov, and the directory is derived from the path
            // in ?1.
            id = connection.queryValue<int64_t>(
                "INSERT INTO videos ( file_path, file_size, file_name, file_extension, directory_path, "
                "created_timestamp, modified_timestamp, capture_datetime, pixel_width, pixel_height, duration_seconds, "
                "frame_rate, has_audio, video_kind, rating, flag, color_label ) VALUES ( ?1, ?2, ?3, LOWER(?4), " +
                    directoryPathExpression("?1") +
                    ", ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16 ) RETURNING id",
                {r.filePath, signedSize(r.fileSize), r.fileName, r.fileExtension, r.createdTimestamp,
                 r.modifiedTimestamp, r.captureDatetime, ingest::integerColumnValue(r.pixelWidth), ingest::integerColumnValue(r.pixelHeight),
                 r.durationSeconds, r.frameRate, r.hasAudio, r.videoKind, widened(r.rating), r.flag, r.colorLabel});
            result.inserted += id.ok() ? 1 : 0;
        }
        // One bad row ends the batch. The rollback also undoes the videos written before it, so
        // the partial result is dropped and the whole batch counts as failed.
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

// The first text keys the fault counter and opens the message for a missing catalogue; the second
// goes into the report of an internal error.
MergeChunkResult mergeLightroomRecords(const std::vector<ImageMetadata>& records)
{
    return guarded("merge_lightroom_records", "add this batch of photos to the catalogue", records,
                   [&](Connection& connection) { return mergeRecordsInto(connection, records); });
}

// The ids come back in imageIds but belong to the videos table, so a caller must not look them up
// among the photos.
MergeChunkResult mergeLightroomVideos(const std::vector<LightroomVideoRecord>& records)
{
    return guarded("merge_lightroom_videos", "add this batch of videos to the catalogue", records,
                   [&](Connection& connection) { return mergeVideosInto(connection, records); });
}

}  // namespace ovelmere::core
