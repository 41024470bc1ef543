#include "ingest/MetadataIngest.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <set>
#include <type_traits>
#include <unordered_set>
#include <variant>

#include "catalogue/FileName.h"
#include "ingest/IngestStatements.h"
#include "ingest/RemovalTombstones.h"
#include "ingest/UnreadableFiles.h"
#include "sql/Appender.h"
#include "sql/Rows.h"
#include "support/Diagnostics.h"
#include "support/FailureCounters.h"

namespace ovelmere::core {

namespace ingest {

namespace {

// Runs the photo transaction's insert and its tombstone step; a failure text is the
// transaction's E, after which the caller rolls back.
using InsertStep = Expected<InsertedRows> (*)(Connection&, std::span<const ImageMetadata>, Tally&);

Expected<Rows> runKept(Connection& connection, const std::string& sql, const std::vector<SqlParam>& params)
{
    Expected<Statement*> statement = connection.preparedKept(sql);
    if (!statement.ok())
        return fail(statement.error());
    if (Status bound = (*statement)->bindAll(params); !bound.ok())
        return fail(bound.error());
    return (*statement)->query();
}

// Positions in metadataValues: the extension, the rotation, and where the folder goes among
// the insert columns.
constexpr std::size_t kExtensionValue = 3;
constexpr std::size_t kFolderValue = 6;
constexpr std::size_t kRotationValue = 46;

// The id, the two derived columns and whether the path is catalogued, of each record of a batch
// by its position.
struct Derived {
    std::vector<int64_t> ids;
    std::vector<std::string> folders;
    std::vector<std::optional<std::string>> extensions;
    std::vector<bool> catalogued;
};

// Marks the records of `derived` whose paths are catalogued, looked up by the path's index in a
// statement of their own: inside the numbering statement DuckDB plans the look-up three to five
// times slower than alone.
Status markCatalogued(Connection& connection, std::span<const ImageMetadata> batch, Derived& derived)
{
    std::vector<std::string> paths;
    paths.reserve(batch.size());
    for (const ImageMetadata& record : batch)
        paths.push_back(record.filePath);
    Expected<std::vector<std::string>> uncatalogued = filterUncataloguedPathsImpl(connection, paths);
    if (!uncatalogued.ok())
        return fail(uncatalogued.error());
    const std::unordered_set<std::string> fresh(uncatalogued->begin(), uncatalogued->end());
    for (std::size_t i = 0; i < batch.size(); ++i)
        derived.catalogued[i] = fresh.count(paths[i]) == 0;
    return {};
}

// The sequence gives one id to every record of the batch, in order, as an insert that skips
// catalogued paths always did, so ids stay what they were; the folder and the lowered extension
// come from the statements every insert uses, so the stored text is theirs to the byte. No path
// is marked catalogued.
Expected<Derived> derive(Connection& connection, std::span<const ImageMetadata> batch)
{
    std::vector<SqlParam> params;
    params.reserve(2 * batch.size());
    for (const ImageMetadata& record : batch) {
        params.emplace_back(record.filePath);
        params.emplace_back(record.fileExtension);
    }
    Expected<Rows> rows = runKept(connection, derivedColumnsStatement(batch.size()), params);
    if (!rows.ok())
        return fail(rows.error());
    Derived derived{.ids = {},
                    .folders = std::vector<std::string>(batch.size()),
                    .extensions = std::vector<std::optional<std::string>>(batch.size()),
                    .catalogued = std::vector<bool>(batch.size())};
    while (rows->next()) {
        RowReader read(rows->row());
        const int64_t position = read.get<int64_t>(0);
        const int64_t id = read.get<int64_t>(1);
        std::string folder = read.get<std::string>(2);
        std::optional<std::string> extension = read.get<std::optional<std::string>>(3);
        if (!read.ok())
            return fail(read.error());
        if (position < 0 || static_cast<std::size_t>(position) >= batch.size())
            return fail("the derived columns named record " + std::to_string(position));
        const auto at = static_cast<std::size_t>(position);
        derived.ids.push_back(id);
        derived.folders[at] = std::move(folder);
        derived.extensions[at] = std::move(extension);
    }
    if (derived.ids.size() != batch.size())
        return fail("the id sequence gave " + std::to_string(derived.ids.size()) + " ids for " +
                    std::to_string(batch.size()) + " records");
    std::sort(derived.ids.begin(), derived.ids.end());
    return derived;
}

// Whether `images` holds each path once by a constraint, so that appending a catalogued path fails.
bool pathsAreUnique(Connection& connection)
{
    const std::string fact = "images.file_path unique";
    if (const auto known = connection.schemaFacts().find(fact); known != connection.schemaFacts().end())
        return known->second;
    Expected<bool> unique = connection.queryValue<bool>(
        "SELECT EXISTS (SELECT 1 FROM duckdb_constraints() WHERE database_name = current_database() AND schema_name = "
        "'main' AND table_name = 'images' AND constraint_type = 'UNIQUE' AND constraint_column_names = "
        "['file_path'])");
    if (!unique.ok())
        return false;  // asked again by the next batch
    connection.schemaFacts()[fact] = *unique;
    return *unique;
}

// Appends the batch's records at `positions` straight to images with their ids and derived columns:
// for 50 rows a staging table and an INSERT ... SELECT from it cost twice as much. The appender names
// the columns it fills; the others (the time the row was stored, the columns other writers fill)
// take their defaults.
Status appendImages(Connection& connection, std::span<const ImageMetadata> batch, const Derived& derived,
                    std::span<const std::size_t> positions)
{
    Expected<Appender> appender = Appender::open(connection, "", "main", "images");
    if (!appender.ok())
        return fail(appender.error());
    bool ready = appender->addColumn("id");
    const std::vector<std::string> columns = insertColumnNames();
    for (const std::string& column : columns)
        ready = ready && appender->addColumn(column);
    if (!ready)
        return fail(appender->error());
    connection.noteChange();
    for (const std::size_t at : positions) {
        std::vector<SqlParam> values = metadataValues(batch[at]);
        values[kExtensionValue] = SqlParam(derived.extensions[at]);
        if (std::holds_alternative<std::monostate>(values[kRotationValue].value()))
            values[kRotationValue] = SqlParam(int64_t{0});
        values.insert(values.begin() + kFolderValue, SqlParam(derived.folders[at]));
        bool appended = appender->append(derived.ids[at]);
        for (const SqlParam& value : values)
            appended = appended && appender->append(value);
        if (!appended || !appender->endRow())
            return fail(appender->error());
    }
    if (!appender->flush())
        return fail(appender->error());
    return {};
}

// The batch's records whose paths `derived` does not mark catalogued, each path once (its first
// record), appended with the ids the skipping insert would have given them.
Expected<InsertedRows> appendUncatalogued(Connection& connection, std::span<const ImageMetadata> batch,
                                          const Derived& derived)
{
    std::unordered_set<std::string> taken;
    for (std::size_t i = 0; i < batch.size(); ++i)
        if (derived.catalogued[i])
            taken.insert(batch[i].filePath);
    std::vector<std::size_t> positions;
    InsertedRows inserted;
    for (std::size_t i = 0; i < batch.size(); ++i) {
        if (!taken.insert(batch[i].filePath).second)
            continue;
        positions.push_back(i);
        inserted.paths.push_back(batch[i].filePath);
        inserted.ids.push_back(derived.ids[i]);
    }
    if (positions.empty())
        return InsertedRows{};
    if (Status appended = appendImages(connection, batch, derived, positions); !appended.ok())
        return fail(appended.error());
    inserted.returnedRows = positions.size();
    return inserted;
}

// The batch's records whose paths are not catalogued yet, each path once. Looking paths up by index
// keeps the cost of a batch the same however large the catalogue is; an insert that skips conflicts
// checks the whole table. A scan's batches hold new paths, so the batch is appended first where a
// catalogued path fails the append; one that does ends the transaction, and the batch is appended
// again in a new one with the same ids, its paths looked up first, as are the following batches
// until one holds no catalogued path.
Expected<InsertedRows> freshPathsInsert(Connection& connection, std::span<const ImageMetadata> batch, Tally& tally)
{
    Expected<Derived> derived = derive(connection, batch);
    if (!derived.ok())
        return fail(derived.error());
    if (!tally.lookUpFirst && pathsAreUnique(connection)) {
        if (Expected<InsertedRows> inserted = appendUncatalogued(connection, batch, *derived); inserted.ok())
            return inserted;
        tally.lookUpFirst = true;
        if (Status rolledBack = connection.execute("ROLLBACK;"); !rolledBack.ok())
            return fail("the rollback after a catalogued path failed: " + rolledBack.error());
        if (Status begun = connection.execute("BEGIN TRANSACTION;"); !begun.ok())
            return fail("the transaction could not start again: " + begun.error());
    }
    if (Status marked = markCatalogued(connection, batch, *derived); !marked.ok())
        return fail(marked.error());
    tally.lookUpFirst =
        std::find(derived->catalogued.begin(), derived->catalogued.end(), true) != derived->catalogued.end();
    return appendUncatalogued(connection, batch, *derived);
}

Expected<InsertedRows> stagedInsert(Connection& connection, std::span<const ImageMetadata> batch, Tally&)
{
    return insertStagedImages(connection, batch);
}

Status photoTransaction(Connection& connection, std::span<const ImageMetadata> batch, Tally& tally,
                        bool tombstonesPresent, InsertStep insertStep)
{
    if (Status begun = connection.execute("BEGIN TRANSACTION;"); !begun.ok())
        return fail("The library could not start the photo transaction: " + begun.error());
    std::string failure;
    Expected<InsertedRows> inserted = insertStep(connection, batch, tally);
    if (!inserted.ok()) {
        failure = inserted.error();
    } else if (Status reattached =
                   reattachTombstonesForInserted(connection, tombstonesPresent, inserted->paths, inserted->unreadablePaths);
               !reattached.ok()) {
        failure = reattached.error();
    } else {
        if (Status committed = connection.execute("COMMIT;"); !committed.ok())
            return fail("The library could not confirm the photo commit: " + committed.error());
        tally.inserted += inserted->returnedRows;
        tally.ids.insert(tally.ids.end(), inserted->ids.begin(), inserted->ids.end());
        tally.paths.insert(tally.paths.end(), inserted->paths.begin(), inserted->paths.end());
        return {};
    }
    if (Status rolledBack = connection.execute("ROLLBACK;"); !rolledBack.ok())
        return fail("The library could not confirm the photo rollback after " + failure + ": " + rolledBack.error());
    if (batch.size() == 1) {
        writeDiagnostic("[ingest] " + batch.front().filePath + " was rolled back: " + failure);
        return {};
    }
    const std::size_t half = batch.size() / 2;
    if (Status first = photoTransaction(connection, batch.first(half), tally, tombstonesPresent, insertStep); !first.ok())
        return first;
    return photoTransaction(connection, batch.subspan(half), tally, tombstonesPresent, insertStep);
}

}  // namespace

std::optional<int64_t> integerColumnValue(std::optional<uint32_t> value)
{
    if (!value || *value > static_cast<uint32_t>(std::numeric_limits<int32_t>::max()))
        return std::nullopt;
    return static_cast<int64_t>(*value);
}

std::vector<SqlParam> metadataValues(const ImageMetadata& r)
{
    const ParsedFilename parsed = parseFilename(r.fileName);
    return {
        r.filePath,
        r.fileSize,
        r.fileName,
        r.fileExtension,
        parsed.stem,
        std::string(imageKindName(parsed.kind)),
        r.createdTimestamp,
        r.modifiedTimestamp,
        r.cameraMake,
        r.cameraModel,
        r.lensModel,
        r.focalLength,
        r.aperture,
        r.shutterSpeed,
        integerColumnValue(r.iso),
        r.captureDatetime,
        integerColumnValue(r.pixelWidth),
        integerColumnValue(r.pixelHeight),
        r.colorSpace,
        integerColumnValue(r.bitDepth),
        r.gpsLatitude,
        r.gpsLongitude,
        r.gpsAltitude,
        r.copyright,
        r.creator,
        r.description,
        r.rating,
        r.flag,
        r.colorLabel,
        r.isVideo,
        r.durationSeconds,
        r.frameRate,
        r.videoKind,
        r.videoCodec,
        r.videoBitrate,
        r.colorPrimaries,
        r.colorTransfer,
        r.colorMatrix,
        r.colorRange,
        r.dvProfile,
        r.hasAudio,
        r.audioCodec,
        r.audioChannels,
        r.audioSampleRate,
        r.audioBitrate,
        r.livePhotoId,
        r.rotation,
        r.captureDateWasRead,
    };
}

Expected<InsertedRows> collectInsertedRows(Statement& insert)
{
    Expected<Rows> rows = insert.query();
    if (!rows.ok())
        return fail(rows.error());
    InsertedRows inserted;
    while (rows->next()) {
        ++inserted.returnedRows;
        const Row row = rows->row();
        Expected<std::string> path = row.get<std::string>(0);
        if (!path.ok()) {
            writeDiagnostic("ingest_metadata: returned path could not be read: " + path.error());
            recordDroppedRows("ingest_metadata.inserted_paths", 1);
            ++inserted.unreadablePaths;
            continue;
        }
        Expected<int64_t> id = row.get<int64_t>(1);
        if (!id.ok()) {
            writeDiagnostic("ingest_metadata: returned ID for " + *path + " could not be read: " + id.error());
            recordDroppedRows("ingest_metadata.inserted_id", 1);
        } else {
            inserted.ids.push_back(*id);
        }
        inserted.paths.push_back(std::move(path).value());
    }
    return inserted;
}

Status fillBulkStaging(Connection& connection, std::span<const ImageMetadata> records)
{
    if (Status created = connection.execute(createStagingTableStatement()); !created.ok())
        return fail("staging table: " + created.error());
    if (Status cleared = connection.execute("DELETE FROM ingest_bulk_staging"); !cleared.ok())
        return fail("staging clear: " + cleared.error());
    Expected<Appender> appender = Appender::open(connection, "temp", "main", "ingest_bulk_staging");
    if (!appender.ok())
        return fail(appender.error());
    for (std::size_t i = 0; i < records.size(); ++i) {
        const ImageMetadata& record = records[i];
        bool appended = appender->append(static_cast<int64_t>(i));
        for (const SqlParam& value : metadataValues(record))
            appended = appended && appender->append(value);
        if (!appended || !appender->endRow())
            return fail(appender->error());
    }
    if (!appender->flush())
        return fail(appender->error());
    return {};
}

Expected<InsertedRows> insertStagedImages(Connection& connection, std::span<const ImageMetadata> records)
{
    if (Status filled = fillBulkStaging(connection, records); !filled.ok())
        return fail(filled.error());
    Expected<Statement> insert = connection.prepare(stagingInsertStatement());
    if (!insert.ok())
        return fail(insert.error());
    Expected<InsertedRows> inserted = collectInsertedRows(*insert);
    if (!inserted.ok())
        return inserted;
    if (Status cleared = connection.execute("DELETE FROM ingest_bulk_staging"); !cleared.ok())
        return fail(cleared.error());
    return inserted;
}

Status insertBatchValues(Connection& connection, std::span<const ImageMetadata> batch, Tally& tally,
                         bool tombstonesPresent)
{
    if (batch.empty())
        return {};
    return photoTransaction(connection, batch, tally, tombstonesPresent, freshPathsInsert);
}

Status insertBatchStaged(Connection& connection, std::span<const ImageMetadata> batch, Tally& tally,
                         bool tombstonesPresent)
{
    if (batch.empty())
        return {};
    return photoTransaction(connection, batch, tally, tombstonesPresent, stagedInsert);
}

}  // namespace ingest

namespace {

std::vector<std::string> pathsOf(const std::vector<ImageMetadata>& records)
{
    std::vector<std::string> paths;
    paths.reserve(records.size());
    for (const ImageMetadata& record : records)
        paths.push_back(record.filePath);
    return paths;
}

// Whether removal tombstones and remembered unreadable files may be there, read in one kept
// statement; a catalogue without either table is asked the slower way.
struct SideTables {
    bool tombstones = true;
    bool unreadable = true;
    // Not read: whether the last ingest's batches were looking their paths up first.
    bool lookUpFirst = false;
};

constexpr std::string_view kSideTablesProbe =
    "SELECT EXISTS (SELECT 1 FROM removed_image_tombstone), EXISTS (SELECT 1 FROM unreadable_file)";

uint64_t encoded(SideTables found)
{
    return (found.tombstones ? 1U : 0U) | (found.unreadable ? 2U : 0U) | (found.lookUpFirst ? 4U : 0U);
}

SideTables decoded(uint64_t bits)
{
    return {.tombstones = (bits & 1U) != 0, .unreadable = (bits & 2U) != 0, .lookUpFirst = (bits & 4U) != 0};
}

// The answer is kept on the connection until a statement that may change the database runs
// through it, so a scan storing batch after batch reads it once.
SideTables sideTablesInUse(Connection& connection)
{
    const std::string signature(kSideTablesProbe);
    if (std::optional<uint64_t> kept = connection.keptProbes().find(signature, connection.changeCount()))
        return decoded(*kept);
    Expected<Statement*> probe = connection.preparedKept(signature);
    if (probe.ok()) {
        Expected<Rows> rows = (*probe)->query();
        if (rows.ok() && rows->next()) {
            RowReader read(rows->row());
            const SideTables found{.tombstones = read.get<bool>(0), .unreadable = read.get<bool>(1)};
            if (read.ok())
                return decoded(connection.keptProbes().keep(signature, connection.changeCount(), encoded(found)));
        }
    }
    return {.tombstones = tombstonesMayExist(connection), .unreadable = true};
}

// An ingest never adds tombstones or remembered unreadable files (it only deletes them), so the
// answer read before it still holds after its own writes: at worst it says "maybe" of a table
// the ingest emptied, which costs one needless step and never a missed one.
void keepSideTablesAfterIngest(Connection& connection, SideTables before)
{
    connection.keptProbes().keep(std::string(kSideTablesProbe), connection.changeCount(), encoded(before));
}

uint32_t clampCount(uint64_t count)
{
    return static_cast<uint32_t>(std::min<uint64_t>(count, std::numeric_limits<uint32_t>::max()));
}

}  // namespace

IngestMetadataResult ingestMetadataWithResultImpl(Connection& connection, const std::vector<ImageMetadata>& records)
{
    if (records.empty())
        return {};
    SideTables inUse = sideTablesInUse(connection);
    ingest::Tally tally{.lookUpFirst = inUse.lookUpFirst};
    const std::span<const ImageMetadata> all(records);
    for (std::size_t start = 0; start < all.size(); start += kIngestChunk) {
        const auto chunk = all.subspan(start, std::min(kIngestChunk, all.size() - start));
        if (Status written =
                ingest::insertBatchValues(connection, chunk, tally, inUse.tombstones);
            !written.ok()) {
            writeDiagnostic("[ingest] " + written.error());
            return {.insertedCount = clampCount(tally.inserted), .imageIds = std::move(tally.ids)};
        }
    }
    if (inUse.unreadable)
        forgetWrittenUnreadablePaths(connection, "ingest_metadata", pathsOf(records));
    inUse.lookUpFirst = tally.lookUpFirst;
    keepSideTablesAfterIngest(connection, inUse);
    return {.insertedCount = clampCount(tally.inserted), .imageIds = std::move(tally.ids)};
}

IngestBulkResult ingestMetadataBulkImpl(Connection& connection, const std::vector<ImageMetadata>& records,
                                        std::string_view forgetLabel)
{
    if (records.empty())
        return {.ok = true};
    Expected<std::vector<std::string>> uncatalogued = filterUncataloguedPathsImpl(connection, pathsOf(records));
    if (!uncatalogued.ok())
        return {.errorMessage = "the already-in-the-library check failed: " + uncatalogued.error()};
    const std::unordered_set<std::string> fresh(uncatalogued->begin(), uncatalogued->end());
    std::unordered_set<std::string> chosenPaths;
    std::vector<ImageMetadata> chosen;
    for (const ImageMetadata& record : records)
        if (fresh.count(record.filePath) > 0 && chosenPaths.insert(record.filePath).second)
            chosen.push_back(record);
    ingest::Tally tally;
    if (!chosen.empty()) {
        const bool tombstonesPresent = tombstonesMayExist(connection);
        if (Status written = ingest::insertBatchStaged(connection, chosen, tally, tombstonesPresent); !written.ok())
            return {.errorMessage = written.error()};
    }
    forgetWrittenUnreadablePaths(connection, forgetLabel, pathsOf(records));
    const uint64_t inserted = tally.inserted;
    return {.ok = true,
            .insertedCount = clampCount(inserted),
            .imageIds = std::move(tally.ids),
            .alreadyPresentCount = clampCount(records.size() - chosen.size()),
            .notInsertedCount = clampCount(chosen.size() > inserted ? chosen.size() - inserted : 0)};
}

Expected<std::vector<std::string>> filterUncataloguedPathsImpl(Connection& connection,
                                                               const std::vector<std::string>& paths)
{
    // The paths go in as one list parameter: a statement with hundreds of bound values costs
    // more to plan than the lookup itself.
    constexpr std::size_t kLookupChunk = 8192;
    std::unordered_set<std::string> found;
    for (std::size_t start = 0; start < paths.size(); start += kLookupChunk) {
        const std::size_t end = std::min(paths.size(), start + kLookupChunk);
        const std::vector<std::string> chunk(paths.begin() + static_cast<std::ptrdiff_t>(start),
                                             paths.begin() + static_cast<std::ptrdiff_t>(end));
        Expected<Statement*> lookup = connection.preparedKept(
            "SELECT file_path FROM images WHERE file_path IN (SELECT unnest(?::VARCHAR[]))");
        if (!lookup.ok()) {
            writeDiagnostic("filter_uncatalogued_paths: prepare " + lookup.error());
            return fail("prepare failed: " + lookup.error());
        }
        Status bound = (*lookup)->bindTextList(1, chunk);
        Expected<Rows> rows = bound.ok() ? (*lookup)->query() : Expected<Rows>(fail(bound.error()));
        if (!rows.ok()) {
            writeDiagnostic("filter_uncatalogued_paths: query " + rows.error());
            return fail("query failed: " + rows.error());
        }
        while (rows->next()) {
            Expected<std::string> path = rows->row().get<std::string>(0);
            if (!path.ok()) {
                writeDiagnostic("filter_uncatalogued_paths: row " + path.error());
                return fail("row read failed: " + path.error());
            }
            found.insert(std::move(path).value());
        }
    }
    std::vector<std::string> uncatalogued;
    for (const std::string& path : paths)
        if (found.count(path) == 0)
            uncatalogued.push_back(path);
    return uncatalogued;
}

}  // namespace ovelmere::core
