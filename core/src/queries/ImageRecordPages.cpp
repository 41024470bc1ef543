/*
 * Runs the SELECTs that read image records, ids, paths and sizes from the images table and turns
 * their rows into values. Each read prepares its SQL, binds through runBound where there are
 * placeholders, then steps through the rows. The reads differ in what an unreadable row costs: the
 * two checked ones gather it in a SetAside and return its id and the count, the folder path read
 * fails as a whole, and the rest drop the row with a diagnostic or a count. The walks by id rely
 * on ascending id order, because the highest id of one page is the starting point of the next.
 */
#include "queries/ImageRecordPages.h"

#include <algorithm>
#include <unordered_set>

#include "catalogue/GalleryReadFailure.h"
#include "queries/GalleryQuery.h"
#include "sql/RowCollect.h"
#include "sql/SqlLists.h"
#include "support/Diagnostics.h"
#include "support/FailureCounters.h"

namespace ovelmere::core {

namespace {

// Rows set aside by a checked read: counted, the first error kept, readable ids listed.
struct SetAside {
    // Saturates instead of wrapping, and can exceed ids.size(): a row whose id cannot be read, or
    // one past the cap on ids, is still counted.
    uint64_t count = 0;
    std::optional<std::string> firstError{};
    std::vector<int64_t> ids{};

    // Reads the id from column 0 separately, because the row as a whole did not convert. When the
    // id fails too, the row adds to the count and nothing else. A null highestId means the calling
    // read has no cursor to move.
    void add(const Row& row, const std::string& error, size_t idsKept, int64_t* highestId)
    {
        count = saturatingAdd(count, 1);
        if (!firstError)
            firstError = error;
        const Expected<int64_t> id = row.get<int64_t>(0);
        if (!id.ok())
            return;
        // Comes before the cap on ids, so the cursor passes the row even when the list is full:
        // with 20 ids kept, the 21st bad row is not listed but still raises highestId.
        if (highestId)
            *highestId = std::max(*highestId, *id);
        if (ids.size() < idsKept)
            ids.push_back(*id);
    }

    void report(std::string_view label) const
    {
        if (count == 0)
            return;
        // The read by ids keeps more than kSkippedIdsKept ids, so the line is cut here; with 50
        // rows set aside it lists 20 ids beside a count of 50.
        const size_t listed = std::min(ids.size(), kSkippedIdsKept);
        std::string list = "[";
        for (size_t i = 0; i < listed; ++i)
            list += (i ? ", " : "") + std::to_string(ids[i]);
        list += "]";
        writeDiagnostic(std::string(label) + ": set aside " + std::to_string(count) +
                        " row(s) that could not be read (ids " + list + "); first error: " +
                        firstError.value_or("unknown"));
        recordDroppedRows(label, count);
    }
};

// Binds anew on each call, which lets the checked walk run one prepared statement repeatedly with
// a moving cursor. The error comes back without a prefix, so a bind failure appears under whatever
// text the caller puts in front, such as "query ".
Expected<Rows> runBound(Statement& statement, const std::vector<SqlParam>& params)
{
    const Status bound = statement.bindAll(params);
    if (!bound.ok())
        return fail(bound.error());
    return statement.query();
}

}  // namespace

Expected<ImageRecordsPageResult> imageRecordsAfterCheckedImpl(Connection& connection, int64_t afterId, uint32_t limit,
                                                              MediaType media)
{
    if (limit == 0)
        return fail("invalid page limit");
    Expected<Statement> statement = connection.prepare(imageRecordsAfterSql(media));
    if (!statement.ok())
        return fail("prepare " + statement.error());
    ImageRecordsPageResult page{.success = true};
    SetAside setAside;
    // cursor is where the current query starts; highest is the greatest id met so far, readable or
    // not. Both begin at afterId, so a walk that finds no rows hands afterId back as nextAfterId.
    int64_t cursor = afterId;
    int64_t highest = afterId;
    // Suppose afterId is 100, limit is 2 and rows 101 and 102 do not convert: seen is 2, converted
    // is 0, highest is 102, and the next turn asks for rows after 102.
    for (;;) {
        Expected<Rows> rows = runBound(*statement, {cursor, int64_t{limit}});
        if (!rows.ok())
            return fail("query " + rows.error());
        uint64_t seen = 0;
        uint64_t converted = 0;
        while (rows->next()) {
            ++seen;
            Expected<ImageRecord> record = imageRecordFromRow(rows->row());
            if (!record.ok()) {
                setAside.add(rows->row(), record.error(), kSkippedIdsKept, &highest);
                continue;
            }
            highest = std::max(highest, record->id);
            page.records.push_back(std::move(record).value());
            ++converted;
        }
        // No rows means the end of the walk. One converted record is enough to stop, so a page can
        // hold fewer than limit records although more follow.
        if (seen == 0 || converted > 0)
            break;
        // Reached when the whole window failed to convert. If no id in it could be read either,
        // highest has not moved and the same query would return the same rows endlessly, so the
        // call fails instead.
        if (highest <= cursor)
            return fail("page after id " + std::to_string(cursor) + " cannot advance past rows that could not be read");
        cursor = highest;
    }
    setAside.report("image_records_after_checked");
    page.skippedCount = setAside.count;
    page.skippedIds = std::move(setAside.ids);
    // Takes highest, not the id of the last record: if 103 converts and 104 does not, the next
    // page starts after 104 and does not set it aside a second time.
    page.nextAfterId = highest;
    return page;
}

Expected<ImageRecordsByIdsResult> imageRecordsByIdsCheckedImpl(Connection& connection, const std::vector<int64_t>& ids)
{
    ImageRecordsByIdsResult result{.success = true};
    const std::optional<std::string> sql = imageRecordsByIdsSql(ids);
    // With no SQL to run, the answer is a successful result without records, and the connection is
    // not used.
    if (!sql)
        return result;
    Expected<Statement> statement = connection.prepare(*sql);
    if (!statement.ok())
        return fail("prepare " + statement.error());
    Expected<Rows> rows = statement->query();
    if (!rows.ok())
        return fail("query " + rows.error());
    SetAside setAside;
    while (rows->next()) {
        Expected<ImageRecord> record = imageRecordFromRow(rows->row());
        // SIZE_MAX lifts the cap, so the caller receives each readable id that was set aside; the
        // null pointer fits a read without a cursor.
        if (record.ok())
            result.records.push_back(std::move(record).value());
        else
            setAside.add(rows->row(), record.error(), SIZE_MAX, nullptr);
    }
    setAside.report("image_records_by_ids_checked");
    result.skippedCount = setAside.count;
    result.skippedIds = std::move(setAside.ids);
    return result;
}

Expected<std::vector<ImageRecord>> imageRecordsAfterImpl(Connection& connection, int64_t afterId, uint32_t limit,
                                                         MediaType media)
{
    // Zero asks for nothing and gets an empty list, whereas the checked walk treats it as an
    // error.
    if (limit == 0)
        return std::vector<ImageRecord>{};
    Expected<Statement> statement = connection.prepare(imageRecordsAfterSql(media));
    if (!statement.ok())
        return fail("prepare " + statement.error());
    Expected<Rows> rows = runBound(*statement, {afterId, int64_t{limit}});
    if (!rows.ok())
        return fail("query " + rows.error());
    return collectReadableRows<ImageRecord>(*rows, "image_records_after", imageRecordFromRow).values;
}

std::vector<ImageRecord> executeImageRecordProjectionQuery(Connection& connection, const SqlFragment& condition,
                                                           bool hideDuplicates, bool collapseRawJpeg, MediaType media)
{
    // The placeholders sit in condition.text and their values in the same fragment. Only those
    // values are bound below, so the text wrapped around the condition must bring no placeholder
    // of its own.
    const std::string sql =
        imageRecordProjectionSql(imageFilterWhere(condition.text, collapseRawJpeg, media), hideDuplicates);
    Expected<Statement> statement = connection.prepare(sql);
    if (!statement.ok()) {
        // An empty list is also the normal answer of a filter that matches nothing; the recorded
        // gallery error is what tells a failed read apart from it.
        writeDiagnostic("Failed to prepare image record projection query: " + statement.error());
        recordGalleryQueryError("the photos of a page could not be prepared", statement.error());
        return {};
    }
    Expected<Rows> rows = runBound(*statement, sqlParams(condition));
    if (!rows.ok()) {
        writeDiagnostic("Failed to execute image record projection query: " + rows.error());
        recordGalleryQueryError("the photos of a page could not be read", rows.error());
        return {};
    }
    std::vector<ImageRecord> records;
    while (rows->next()) {
        Expected<ImageRecord> record = imageRecordFromRow(rows->row());
        if (record.ok())
            records.push_back(std::move(record).value());
        else
            writeDiagnostic("Failed to parse image record row: " + record.error());
    }
    return records;
}

std::vector<ImageRecord> imageRecordsInDirectoryImpl(Connection& connection, std::string_view directory,
                                                     MediaType media)
{
    if (directory.empty())
        return {};
    SqlFragment condition{.text = "directory_path = "};
    condition.bind(std::string(directory));
    // Both flags are off, so duplicates are not hidden and a RAW file is listed beside its JPEG.
    return executeImageRecordProjectionQuery(connection, condition, false, false, media);
}

std::vector<int64_t> projectRawJpegVisibleIdsImpl(Connection& connection, const std::vector<int64_t>& ids,
                                                  bool collapseRawJpeg)
{
    // Returns the input untouched, repeats included. An empty list has to leave here, since VALUES
    // without a single row is not valid SQL.
    if (ids.empty() || !collapseRawJpeg)
        return ids;
    // ord carries each id's place in the input through the join, and the join drops ids that have
    // no image row. The inner SELECT yields a sibling for RAW images alone, JPEG before HEIF and
    // then by path; for other kinds, or a RAW without a sibling, it is NULL and COALESCE falls
    // back to the image's own id.
    const std::string sql =
        "WITH input(id, ord) AS (VALUES " + joinTexts(orderedIdRows(ids), ", ") +
        ") SELECT input.ord, COALESCE((SELECT sibling.id FROM images sibling WHERE image.image_kind = 'raw' AND "
        "sibling.image_kind IN ('jpeg', 'heif') AND sibling.file_stem = image.file_stem AND sibling.directory_path = "
        "image.directory_path ORDER BY CASE WHEN sibling.image_kind = 'jpeg' THEN 0 WHEN sibling.image_kind = 'heif' "
        "THEN 1 ELSE 2 END, sibling.file_path ASC LIMIT 1), image.id) AS visible_id FROM input JOIN images image ON "
        "image.id = input.id ORDER BY input.ord";
    Expected<Statement> statement = connection.prepare(sql);
    if (!statement.ok()) {
        writeDiagnostic("Failed to prepare RAW/JPEG projection query: " + statement.error());
        return {};
    }
    Expected<Rows> rows = statement->query();
    if (!rows.ok()) {
        writeDiagnostic("Failed to execute RAW/JPEG projection query: " + rows.error());
        return {};
    }
    std::vector<int64_t> visible;
    // A RAW and its JPEG can both be in the input and map to the same id: if 7 is the RAW of JPEG
    // 8, the input 7, 8, 9 gives 8, 8, 9 and leaves as 8, 9. The first occurrence decides the
    // position.
    std::unordered_set<int64_t> seen;
    while (rows->next()) {
        // Column 0 is ord, which is selected for the ordering; the visible id is column 1.
        const Expected<int64_t> id = rows->row().get<int64_t>(1);
        if (!id.ok()) {
            writeDiagnostic("Failed to read RAW/JPEG projection row: " + id.error());
            continue;
        }
        if (seen.insert(*id).second)
            visible.push_back(*id);
    }
    return visible;
}

Expected<std::vector<std::string>> executeFilePathProjectionQuery(Connection& connection, const SqlFragment& condition,
                                                                  bool hideDuplicates, bool collapseRawJpeg,
                                                                  MediaType media)
{
    const std::string where = imageFilterWhere(condition.text, collapseRawJpeg, media);
    // The inner SELECT supplies duplicate_group_id for the outer WHERE to test. A row outside any
    // group has NULL there and stays; within a group the row whose id equals the group id stands
    // for the rest.
    const std::string sql = hideDuplicates ? "SELECT file_path FROM (SELECT id, file_path, " +
                                                 std::string(kDuplicateGroupColumn) + " FROM images " + where +
                                                 ") WHERE (duplicate_group_id IS NULL OR id = duplicate_group_id)"
                                           : "SELECT file_path FROM images " + where;
    Expected<Statement> statement = connection.prepare(sql);
    if (!statement.ok()) {
        writeDiagnostic("Failed to prepare file_path projection query: " + statement.error());
        return fail("prepare failed: " + statement.error());
    }
    Expected<Rows> rows = runBound(*statement, sqlParams(condition));
    if (!rows.ok()) {
        writeDiagnostic("Failed to execute file_path projection query: " + rows.error());
        return fail("query failed: " + rows.error());
    }
    std::vector<std::string> paths;
    while (rows->next()) {
        Expected<std::string> path = rows->row().get<std::string>(0);
        if (path.ok())
            paths.push_back(std::move(path).value());
        else
            writeDiagnostic("Failed to read file_path row: " + path.error());
    }
    return paths;
}

Expected<std::vector<ImagePathSize>> imagePathsAndSizesAfterImpl(Connection& connection, int64_t afterId,
                                                                 uint32_t limit)
{
    if (limit == 0)
        return std::vector<ImagePathSize>{};
    Expected<Statement> statement =
        connection.prepare("SELECT id, file_path, file_size FROM images WHERE id > ?1 ORDER BY id ASC LIMIT ?2");
    if (!statement.ok())
        return fail("prepare " + statement.error());
    Expected<Rows> rows = runBound(*statement, {afterId, int64_t{limit}});
    if (!rows.ok())
        return fail("query " + rows.error());
    return collectReadableRows<ImagePathSize>(*rows, "image_paths_and_sizes_after",
                                              [](const Row& row) -> Expected<ImagePathSize> {
                                                  RowReader read(row);
                                                  ImagePathSize entry{.id = read.get<int64_t>(0),
                                                                      .filePath = read.get<std::string>(1)};
                                                  entry.fileSize = static_cast<uint64_t>(read.get<int64_t>(2));
                                                  // Asked once, after all three columns have been
                                                  // read, so a failure in any of them rejects the
                                                  // entry before it is returned.
                                                  if (!read.ok())
                                                      return fail(read.error());
                                                  return entry;
                                              })
        .values;
}

Expected<std::vector<std::string>> filePathsInDirectoryImpl(Connection& connection, std::string_view directory)
{
    if (directory.empty())
        return std::vector<std::string>{};
    Expected<Statement> statement = connection.prepare("SELECT file_path FROM images WHERE directory_path = ?");
    if (!statement.ok()) {
        writeDiagnostic("file_paths_in_directory: prepare " + statement.error());
        return fail("prepare failed: " + statement.error());
    }
    Expected<Rows> rows = runBound(*statement, {std::string(directory)});
    if (!rows.ok()) {
        writeDiagnostic("file_paths_in_directory: query " + rows.error());
        return fail("query failed: " + rows.error());
    }
    std::vector<std::string> paths;
    while (rows->next()) {
        Expected<std::string> path = rows->row().get<std::string>(0);
        // Unlike the filtered path read above, this one gives up at the first bad row, so a caller
        // is not handed a partial list as if it were the whole folder.
        if (!path.ok()) {
            writeDiagnostic("file_paths_in_directory: row " + path.error());
            return fail("row read failed: " + path.error());
        }
        paths.push_back(std::move(path).value());
    }
    return paths;
}

}  // namespace ovelmere::core
