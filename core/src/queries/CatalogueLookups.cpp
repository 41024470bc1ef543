/*
 * Answers lookups on the images table: RAW and JPEG counterparts, distinct column values, RAW
 * siblings of a set of ids, and single-photo facts. The list lookups check or split their input,
 * prepare a statement, run it and gather the rows. A failure there is written to diagnostics and
 * answered with an empty list, or with the input ids in the case of the group expansion. Values
 * are bound or staged, while column names become part of the SQL text and must first be found in
 * one of the two field lists.
 */
#include "queries/CatalogueLookups.h"

#include <algorithm>
#include <map>
#include <set>

#include "catalogue/FileName.h"
#include "sql/RowCollect.h"
#include "sql/SqlLists.h"
#include "sql/StagedIdList.h"
#include "support/Diagnostics.h"

namespace ovelmere::core {

namespace {

// Each entry is used as a column name in the SQL, so it must match a column of images exactly.
// Adding one here makes it available to distinctImageValues.
constexpr std::string_view kTextFields[] = {"file_extension", "image_kind", "camera_make", "camera_model",
                                            "lens_model",     "creator",    "video_codec"};

// A field added here is cast straight to DOUBLE. One whose stored values may not be numbers also
// belongs in the tolerant branch of distinctNumericValuesSql.
constexpr std::string_view kNumericFields[] = {
    "iso",         "shutter_speed",        "focal_length",     "aperture",
    "focus_score", "face_count",           "face_quality_best", "face_quality_average",
    "face_quality_min", "face_eyes_open_count", "face_blink_risk_count", "negative_confidence",
    "frame_rate",  "duration_seconds",
};

// Taking the array by reference lets the compiler deduce its length, so the lists can grow without
// a separate count. The match is exact and case-sensitive: "ISO" is not found where "iso" is
// listed.
template <size_t N>
bool isListed(const std::string_view (&fields)[N], std::string_view field)
{
    return std::find(std::begin(fields), std::end(fields), field) != std::end(fields);
}

}  // namespace

// Splits a path into the folder and stem its counterpart must share. "/photos/2024/IMG_1.jpg"
// gives folder "/photos/2024" and stem "IMG_1", and as a JPEG it asks for a RAW.
std::optional<CounterpartLookup> counterpartLookupParts(std::string_view filePath)
{
    const size_t slash = filePath.rfind('/');
    // A bare file name has no folder to search in, so it gets no lookup.
    if (slash == std::string_view::npos)
        return std::nullopt;
    const std::string_view name = filePath.substr(slash + 1);
    // The dot is sought in the name alone, so the one in "/trips.2024/scan" is not mistaken for an
    // extension. Taking the last dot turns "a.b.jpg" into stem "a.b".
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos)
        return std::nullopt;
    const ImageKind kind = classifyExtension(name.substr(dot + 1));
    if (kind != ImageKind::jpeg && kind != ImageKind::raw)
        return std::nullopt;
    // The parts are copied into strings, so the result does not depend on the caller's text
    // staying alive.
    return CounterpartLookup{.directory = std::string(filePath.substr(0, slash)),
                             .stem = std::string(name.substr(0, dot)),
                             .wantsRaw = kind == ImageKind::jpeg};
}

// Gives at most one counterpart per path, in the order the paths were first asked. Paths without
// one are left out, so callers must match results by `filePath` and not by position.
std::vector<CounterpartImage> findCounterpartImagesImpl(Connection& connection,
                                                      const std::vector<std::string>& filePaths)
{
    // One statement for every path: the rows of each asked folder whose stem is asked, their
    // folder and stem read back beside them, matched to the paths here.
    std::vector<std::pair<std::string, CounterpartLookup>> asked;
    std::set<std::string> seen;
    std::vector<std::string> directories;
    std::vector<std::string> stems;
    for (const std::string& path : filePaths) {
        std::optional<CounterpartLookup> parts = counterpartLookupParts(path);
        // Paths that cannot be split are dropped silently, and a repeated path is looked up and
        // answered once.
        if (!parts || !seen.insert(path).second)
            continue;
        // Many paths share a folder or stem; listing each once keeps the number of bound values
        // down.
        if (std::find(directories.begin(), directories.end(), parts->directory) == directories.end())
            directories.push_back(parts->directory);
        if (std::find(stems.begin(), stems.end(), parts->stem) == stems.end())
            stems.push_back(parts->stem);
        asked.emplace_back(path, std::move(*parts));
    }
    // Without this return the lists below could be empty, and "IN ()" is not valid standard SQL.
    if (asked.empty())
        return {};
    std::vector<SqlParam> values;
    // Appends the texts to `values` and numbers each placeholder by its new position. Two folders
    // followed by one stem give "?1, ?2" and then "?3", so both lists share one set of bindings.
    auto placeholders = [&values](const std::vector<std::string>& texts) {
        std::string list;
        for (const std::string& text : texts) {
            values.push_back(text);
            list += (list.empty() ? "?" : ", ?") + std::to_string(values.size());
        }
        return list;
    };
    // Cuts the extension and its dot from the name: "IMG_1.jpg" has 9 characters, less 3 and 1
    // leaves the 5 of "IMG_1". This must agree with the split in counterpartLookupParts, or the
    // stems would not match.
    const std::string stem = "SUBSTRING(file_name, 1, LENGTH(file_name) - LENGTH(file_extension) - 1)";
    const std::string inDirectories = placeholders(directories);
    const std::string inStems = placeholders(stems);
    // The two IN lists can return pairs nobody asked for: asking for A/x and B/y also finds A/y.
    // The lookup by folder and stem below ignores those. Sorting by extension settles which
    // candidate comes first in its group.
    const std::string sql = "SELECT " + imageRecordProjectionList(true) + ", directory_path, " + stem +
                            " FROM images WHERE directory_path IN (" + inDirectories +
                            ") AND file_extension IS NOT NULL AND file_extension != '' AND " + stem + " IN (" +
                            inStems + ") ORDER BY file_extension ASC";
    Expected<Statement> statement = connection.prepare(sql);
    if (!statement.ok()) {
        writeDiagnostic("Failed to prepare counterpart query: " + statement.error());
        return {};
    }
    const Status bound = statement->bindAll(values);
    // A failed binding is turned into a failed query, so one check below handles both.
    Expected<Rows> rows = bound.ok() ? statement->query() : Expected<Rows>(fail(bound.error()));
    if (!rows.ok()) {
        writeDiagnostic("Failed to execute counterpart query: " + rows.error());
        return {};
    }
    std::map<std::pair<std::string, std::string>, std::vector<ImageRecord>> byFolderAndStem;
    while (rows->next()) {
        const Row row = rows->row();
        Expected<ImageRecord> record = imageRecordFromRow(row);
        // Folder and stem are the last two selected columns. Counting from the end keeps these
        // reads right when the record projection gains or loses columns.
        Expected<std::string> folder = row.get<std::string>(row.columnCount() - 2);
        Expected<std::string> rowStem = row.get<std::string>(row.columnCount() - 1);
        if (!record.ok() || !folder.ok() || !rowStem.ok()) {
            writeDiagnostic("Failed to parse counterpart row: " +
                            (!record.ok() ? record.error() : !folder.ok() ? folder.error() : rowStem.error()));
            // One unreadable row costs only itself; the remaining counterparts are still found.
            continue;
        }
        byFolderAndStem[{std::move(folder).value(), std::move(rowStem).value()}].push_back(std::move(record).value());
    }
    std::vector<CounterpartImage> found;
    for (const auto& [path, parts] : asked) {
        const auto group = byFolderAndStem.find({parts.directory, parts.stem});
        if (group == byFolderAndStem.end())
            continue;
        const ImageKind wanted = parts.wantsRaw ? ImageKind::raw : ImageKind::jpeg;
        // The first record of the wanted kind wins, in extension order: if "ARW" and "DNG" both
        // count as RAW, "ARW" is chosen. The record is copied, since another asked path may need
        // the same group.
        for (const ImageRecord& record : group->second)
            if (record.filePath != path && classifyExtension(record.fileExtension.value_or("")) == wanted) {
                found.push_back(CounterpartImage{.filePath = path, .counterpart = record});
                break;
            }
    }
    return found;
}

// Runs the batch lookup with a single path, so both follow the same matching rules. An empty
// result can mean no counterpart, an unsuitable path or a failed query.
std::optional<ImageRecord> findCounterpartImageImpl(Connection& connection, std::string_view filePath)
{
    std::vector<CounterpartImage> found = findCounterpartImagesImpl(connection, {std::string(filePath)});
    if (found.empty())
        return std::nullopt;
    return std::move(found.front().counterpart);
}

bool isDistinctTextField(std::string_view field)
{
    return isListed(kTextFields, field);
}

std::vector<std::string> distinctImageValues(Connection& connection, std::string_view field)
{
    if (!isDistinctTextField(field)) {
        writeDiagnostic("distinct_image_values: unknown field '" + std::string(field) + "'");
        return {};
    }
    // A column name cannot be a bound parameter, so it is joined into the text; the check above
    // limits it to the listed fields.
    const std::string c(field);
    // Sorting ignores case but DISTINCT does not: "alpha" and "Alpha" remain two entries, listed
    // next to each other.
    Expected<Statement> statement = connection.prepare("SELECT DISTINCT " + c + " FROM images WHERE " + c +
                                                       " IS NOT NULL AND " + c + " <> '' ORDER BY LOWER(" + c + ")");
    if (!statement.ok()) {
        writeDiagnostic("distinct_image_values: prepare " + statement.error());
        return {};
    }
    Expected<Rows> rows = statement->query();
    if (!rows.ok()) {
        writeDiagnostic("distinct_image_values: query " + rows.error());
        return {};
    }
    return collectReadableRows<std::string>(*rows, "distinct_image_values",
                                            [](const Row& row) { return row.get<std::string>(0); })
        .values;
}

// Builds the text without needing a connection; an unlisted field gives no SQL at all.
std::optional<std::string> distinctNumericValuesSql(std::string_view field)
{
    if (!isListed(kNumericFields, field))
        return std::nullopt;
    const std::string c(field);
    // TRY_CAST yields null for text such as "n/a", which drops the row where a plain cast would
    // fail the query. Going through VARCHAR keeps the short decimal form: a float 2.8 widened
    // directly becomes about 2.79999995, but by way of "2.8" it stays 2.8.
    if (field == "shutter_speed" || field == "focal_length" || field == "aperture")
        return "SELECT DISTINCT CAST(CAST(TRY_CAST(" + c + " AS FLOAT) AS VARCHAR) AS DOUBLE) AS v FROM images WHERE "
               "TRY_CAST(" + c + " AS FLOAT) IS NOT NULL ORDER BY v";
    return "SELECT DISTINCT CAST(" + c + " AS DOUBLE) AS v FROM images WHERE " + c + " IS NOT NULL ORDER BY v";
}

std::vector<double> distinctNumericValues(Connection& connection, std::string_view field)
{
    const auto sql = distinctNumericValuesSql(field);
    if (!sql) {
        writeDiagnostic("distinct_numeric_values: unknown field '" + std::string(field) + "'");
        return {};
    }
    Expected<Statement> statement = connection.prepare(*sql);
    if (!statement.ok()) {
        writeDiagnostic("distinct_numeric_values: prepare " + statement.error());
        return {};
    }
    Expected<Rows> rows = statement->query();
    if (!rows.ok()) {
        writeDiagnostic("distinct_numeric_values: query " + rows.error());
        return {};
    }
    return collectReadableRows<double>(*rows, "distinct_numeric_values",
                                       [](const Row& row) { return row.get<double>(0); })
        .values;
}

// Adds the RAW files that share folder and stem with a given photo. If 7 is a JPEG and 8 its RAW,
// {7} becomes {7, 8}; starting from {8} does not add 7, because only RAW rows are joined in. The
// result has no promised order.
std::vector<int64_t> expandCollapseGroupIds(Connection& connection, const std::vector<int64_t>& ids)
{
    if (ids.empty())
        return {};
    // The staged list stays in scope until the rows are read, because the statement refers to the
    // ids through it.
    const StagedIdList list(connection, "collapse_group_ids", ids);
    if (!list.ok()) {
        writeDiagnostic("Failed to prepare collapse-group expansion: " + list.error());
        // On failure callers still get the ids they passed, so their own selection is not lost,
        // only the siblings.
        return ids;
    }
    // UNION removes repeats, such as a RAW that was both given and found as a sibling. A null stem
    // or folder equals nothing in SQL, so such rows gain no siblings.
    const std::string sql = "SELECT id FROM images WHERE id IN (" + list.sql() +
                            ") UNION SELECT r.id FROM images r WHERE r.image_kind = 'raw' AND EXISTS ( SELECT 1 FROM "
                            "images s WHERE s.id IN (" + list.sql() +
                            ") AND s.file_stem = r.file_stem AND s.directory_path = r.directory_path )";
    Expected<Statement> statement = connection.prepare(sql);
    if (!statement.ok()) {
        writeDiagnostic("Failed to prepare collapse-group expansion: " + statement.error());
        return ids;
    }
    Expected<Rows> rows = statement->query();
    if (!rows.ok()) {
        writeDiagnostic("Failed to execute collapse-group expansion: " + rows.error());
        return ids;
    }
    std::vector<int64_t> expanded = collectReadableRows<int64_t>(*rows, "expand_collapse_group_ids", [](const Row& row) {
                                        return row.get<int64_t>(0);
                                    }).values;
    // An empty result means no row was found or readable; the given ids are then returned as they
    // came.
    return expanded.empty() ? ids : expanded;
}

std::optional<VideoDetails> getVideoDetails(Connection& connection, int64_t imageId)
{
    // IS TRUE also rejects a null `is_video`, so such a row is not treated as a video. The column
    // order here fixes the indexes 0 to 15 used below; change both together.
    Expected<Rows> rows = connection.query(
        "SELECT duration_seconds, frame_rate, video_kind, video_codec, video_bitrate, color_primaries, color_transfer, "
        "color_matrix, color_range, dv_profile, has_audio, audio_codec, audio_channels, audio_sample_rate, "
        "audio_bitrate, live_photo_id FROM images WHERE id = ?1 AND is_video IS TRUE",
        {imageId});
    if (!rows.ok() || !rows->next())
        return std::nullopt;
    RowReader read(rows->row());
    // Keeps null as an empty value instead of turning it into 0. The cast does no range check, so
    // the stored number has to fit 32 bits.
    const auto narrow = [](std::optional<int64_t> value) -> std::optional<int32_t> {
        return value ? std::optional<int32_t>(static_cast<int32_t>(*value)) : std::nullopt;
    };
    VideoDetails details{
        .durationSeconds = read.get<std::optional<double>>(0),
        .frameRate = read.get<std::optional<double>>(1),
        .videoKind = read.get<std::optional<std::string>>(2),
        .videoCodec = read.get<std::optional<std::string>>(3),
        .videoBitrate = read.get<std::optional<int64_t>>(4),
        .colorPrimaries = read.get<std::optional<std::string>>(5),
        .colorTransfer = read.get<std::optional<std::string>>(6),
        .colorMatrix = read.get<std::optional<std::string>>(7),
        .colorRange = read.get<std::optional<std::string>>(8),
        .dvProfile = narrow(read.get<std::optional<int64_t>>(9)),
        .hasAudio = read.get<std::optional<bool>>(10),
        .audioCodec = read.get<std::optional<std::string>>(11),
        .audioChannels = narrow(read.get<std::optional<int64_t>>(12)),
        .audioSampleRate = narrow(read.get<std::optional<int64_t>>(13)),
        .audioBitrate = read.get<std::optional<int64_t>>(14),
        .livePhotoId = read.get<std::optional<std::string>>(15),
    };
    // The reads above are checked once, here, after the last of them. A single unreadable column
    // rejects the whole record, so callers never get half-filled details.
    if (!read.ok())
        return std::nullopt;
    return details;
}

std::optional<std::string> getExternalSourceId(Connection& connection, int64_t imageId)
{
    Expected<Rows> rows = connection.query("SELECT external_source_id FROM images WHERE id = ?1", {imageId});
    if (!rows.ok() || !rows->next())
        return std::nullopt;
    // The outer Expected reports whether the read worked, the inner optional whether the column is
    // null. Both cases, like an unknown id, end as an empty answer.
    Expected<std::optional<std::string>> value = rows->row().get<std::optional<std::string>>(0);
    return value.ok() ? *value : std::nullopt;
}

}  // namespace ovelmere::core
