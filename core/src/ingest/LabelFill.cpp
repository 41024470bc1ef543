#include "ingest/LabelFill.h"

#include <algorithm>
#include <map>
#include <tuple>

#include "catalogue/OperationGuard.h"
#include "catalogue_worker/CatalogueWorker.h"
#include "ingest/LabelFillTables.h"
#include "ingest/MetadataIngest.h"
#include "ingest/PhotoIdentity.h"
#include "sql/Appender.h"
#include "support/Diagnostics.h"

namespace ovelmere::core {

namespace {

constexpr std::string_view kOperation = "fill_missing_image_labels";

LabelFillResult failed(const std::string& text)
{
    writeDiagnostic(std::string(kOperation) + ": " + text);
    return {.ok = false, .errorMessage = text};
}

// The readings to stage, in input order: a reading that says whether it read the date but
// names no expected row is ignored; per key the first one is kept unless a later one proved
// its date.
std::vector<const ImageMetadata*> selectReadings(const std::vector<ImageMetadata>& readings)
{
    using Key = std::tuple<std::string, std::optional<std::tuple<int64_t, uint64_t, int64_t, int64_t>>>;
    std::vector<const ImageMetadata*> kept;
    std::map<Key, std::size_t> places;
    for (const ImageMetadata& reading : readings) {
        if (reading.captureDateWasRead && !reading.expectedImageId)
            continue;
        Key key{reading.filePath, std::nullopt};
        if (reading.expectedImageId)
            std::get<1>(key) = std::tuple(*reading.expectedImageId, reading.fileSize, reading.createdTimestamp,
                                          reading.modifiedTimestamp);
        const auto [place, inserted] = places.try_emplace(key, kept.size());
        if (inserted)
            kept.push_back(&reading);
        else if (reading.captureDateWasRead == true && kept[place->second]->captureDateWasRead != true)
            kept[place->second] = &reading;
    }
    return kept;
}

std::vector<SqlParam> stagedValues(const ImageMetadata& r)
{
    const bool dateNotRead = r.captureDateWasRead == false;
    return {r.filePath,     r.cameraMake,   r.cameraModel,   r.lensModel,
            r.focalLength,  r.aperture,     r.shutterSpeed,  r.iso,
            dateNotRead ? std::optional<std::string>() : r.captureDatetime,
            r.pixelWidth,   r.pixelHeight,  r.colorSpace,    r.bitDepth,
            r.gpsLatitude,  r.gpsLongitude, r.gpsAltitude,   r.copyright,
            r.creator,      r.description,  r.expectedImageId, r.captureDateWasRead,
            static_cast<int64_t>(r.fileSize), r.createdTimestamp, r.modifiedTimestamp};
}

Status stage(Connection& connection, const std::vector<const ImageMetadata*>& readings)
{
    Expected<Appender> appender = Appender::open(connection, "temp", "main", "label_fill_staging");
    if (!appender.ok())
        return fail(appender.error());
    for (const ImageMetadata* reading : readings) {
        bool appended = true;
        for (const SqlParam& value : stagedValues(*reading))
            appended = appended && appender->append(value);
        if (!appended || !appender->endRow())
            return fail(appender->error());
    }
    if (!appender->flush())
        return fail(appender->error());
    return {};
}

std::string fillStatement()
{
    std::string set;
    for (const char* column : {"camera_make", "camera_model", "lens_model", "focal_length", "aperture",
                               "shutter_speed", "color_space", "gps_latitude", "gps_longitude", "gps_altitude",
                               "copyright", "creator", "description"})
        set += std::string(column) + " = COALESCE(images." + column + ", s." + column + "), ";
    for (const char* column : {"iso", "pixel_width", "pixel_height", "bit_depth"})
        set += std::string(column) + " = COALESCE(images." + column + ", CAST(s." + column + " AS INTEGER)), ";
    const std::string storedDatePresent = removal::blankDateExpression("images");
    set += "capture_datetime = CASE WHEN s.capture_date_was_read IS TRUE AND NOT " + storedDatePresent +
           " THEN s.capture_datetime ELSE COALESCE(images.capture_datetime, s.capture_datetime) END, ";
    set += "capture_date_was_read = CASE WHEN s.capture_date_was_read IS TRUE THEN TRUE ELSE "
           "COALESCE(images.capture_date_was_read, s.capture_date_was_read) END";
    return "UPDATE images SET " + set +
           " FROM label_fill_staging s WHERE images.file_path = s.file_path AND images.is_video IS NOT TRUE\n"
           "AND ((images.id = s.expected_image_id AND images.file_size = s.file_size\n"
           "AND images.created_timestamp = s.created_timestamp AND images.modified_timestamp = s.modified_timestamp\n"
           "AND NOT EXISTS (SELECT 1 FROM label_replaced_file_facts old WHERE old.image_id=images.id\n"
           "AND old.file_size=s.file_size AND old.created_timestamp=s.created_timestamp\n"
           "AND old.modified_timestamp=s.modified_timestamp))\n"
           "OR (s.expected_image_id IS NULL AND s.capture_date_was_read IS NULL\n"
           "AND NOT EXISTS (SELECT 1 FROM label_fill_staging bound\n"
           "WHERE bound.file_path = s.file_path AND bound.expected_image_id = images.id\n"
           "AND images.file_size = bound.file_size AND images.created_timestamp = bound.created_timestamp\n"
           "AND images.modified_timestamp = bound.modified_timestamp)))";
}

}  // namespace

LabelFillResult fillMissingImageLabelsImpl(Connection& connection, const std::vector<ImageMetadata>& readings)
{
    if (readings.empty())
        return {.ok = true};
    const std::vector<const ImageMetadata*> kept = selectReadings(readings);
    if (Status created = connection.execute(kCreateLabelFillTablesSql); !created.ok())
        return failed("staging table: " + created.error());
    if (Status cleared = connection.execute("DELETE FROM label_fill_staging"); !cleared.ok())
        return failed("staging clear: " + cleared.error());
    if (Status begun = connection.execute("BEGIN TRANSACTION;"); !begun.ok())
        return failed("begin: " + begun.error());
    const auto rolledBack = [&](const std::string& text) {
        (void)connection.execute("ROLLBACK;");
        (void)connection.execute("DELETE FROM label_fill_staging");
        return failed(text);
    };
    if (Status staged = stage(connection, kept); !staged.ok())
        return rolledBack(staged.error());
    Expected<uint64_t> matched = connection.run(fillStatement());
    if (!matched.ok())
        return rolledBack(matched.error());
    if (Status cleared = connection.execute("DELETE FROM label_fill_staging"); !cleared.ok())
        return rolledBack(cleared.error());
    if (Status committed = connection.execute("COMMIT;"); !committed.ok())
        return rolledBack("commit: " + committed.error());
    return {.ok = true, .matchedCount = static_cast<uint32_t>(std::min<uint64_t>(*matched, UINT32_MAX))};
}

WorkerCall<LabelFillResult> fillMissingImageLabels(CatalogueWorkers& workers, std::vector<ImageMetadata> readings)
{
    auto future = workers.submit<LabelFillResult>([readings = std::move(readings)] {
        return guardCatalogueOperation(
            faultCounterKey(kOperation),
            [] {
                writeDiagnostic("Catalogue not initialized");
                return LabelFillResult{.errorMessage = "The library is not open."};
            },
            [&](Catalogue& catalogue) { return fillMissingImageLabelsImpl(catalogue.connection, readings); },
            [](const std::string& fault) { return LabelFillResult{.errorMessage = fault}; });
    });
    return reportedCall(kOperation, std::move(future),
                        [](std::string text) { return LabelFillResult{.errorMessage = std::move(text)}; });
}

}  // namespace ovelmere::core
