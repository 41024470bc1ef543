/*
 * Groups the images table by capture day or by folder and hands back counts or bare names. The
 * public reads compose the SQL; groupedCounts and distinctTexts run it and turn rows into values,
 * leaving out a row that cannot be read. A failed prepare or query gives an empty list and a
 * diagnostic line, so callers see the same result as for an empty catalogue. Folder counts group
 * on the stored directory_path, while the plain folder list cuts each folder out of file_path.
 */
#include "queries/CatalogueSummaries.h"

#include "support/Diagnostics.h"

namespace ovelmere::core {

namespace {

// SQL counts characters from 1, so '2024-05-17T08:30:00' gives '2024-05-17'.
constexpr std::string_view kDay = "SUBSTRING(capture_datetime, 1, 10)";
constexpr std::string_view kHasDay = "capture_datetime IS NOT NULL AND capture_datetime <> ''";
// INSTR on the reversed path tells how far the last '/' lies from the end: for '/a/b.jpg' that is
// 6 of 8 characters, which leaves '/a'. Without a '/' it is 0 and the whole path would pass as a
// folder, hence the pairing with kHasFolder.
constexpr std::string_view kFolder = "SUBSTRING(file_path, 1, LENGTH(file_path) - INSTR(REVERSE(file_path), '/'))";
constexpr std::string_view kHasFolder = "file_path IS NOT NULL AND INSTR(file_path, '/') > 0";

// The text begins with AND, so it must follow another condition in the WHERE; it is empty when the
// media type sets no condition.
std::string mediaClause(MediaType media)
{
    const std::string_view condition = mediaCondition(media);
    return condition.empty() ? std::string() : " AND " + std::string(condition);
}

// Runs a grouped count; rows that cannot be read are left out with "<label>: row ...".
template <class Count>
std::vector<Count> groupedCounts(Connection& connection, const std::string& sql, std::string_view label)
{
    Expected<Statement> statement = connection.prepare(sql);
    if (!statement.ok()) {
        writeDiagnostic(std::string(label) + ": prepare " + statement.error());
        return {};
    }
    Expected<Rows> rows = statement->query();
    if (!rows.ok()) {
        writeDiagnostic(std::string(label) + ": query " + rows.error());
        return {};
    }
    std::vector<Count> counts;
    while (rows->next()) {
        RowReader read(rows->row());
        // Both columns are read before the single check of read.ok(), so a failure in either drops
        // the row. The select must give the text first and the count second.
        Count count{read.get<std::string>(0), read.get<int64_t>(1)};
        if (read.ok())
            counts.push_back(std::move(count));
        else
            writeDiagnostic(std::string(label) + ": row " + read.error());
    }
    return counts;
}

std::vector<std::string> distinctTexts(Connection& connection, const std::string& sql)
{
    Expected<Statement> statement = connection.prepare(sql);
    if (!statement.ok()) {
        writeDiagnostic("Failed to prepare query: " + statement.error());
        return {};
    }
    Expected<Rows> rows = statement->query();
    if (!rows.ok()) {
        writeDiagnostic("Failed to execute query: " + rows.error());
        return {};
    }
    std::vector<std::string> texts;
    while (rows->next()) {
        Expected<std::string> text = rows->row().get<std::string>(0);
        if (text.ok())
            texts.push_back(std::move(text).value());
        else
            writeDiagnostic("Failed to parse row: " + text.error());
    }
    return texts;
}

}  // namespace

std::vector<CaptureDayImageCount> captureDayImageCounts(Connection& connection, MediaType media)
{
    const std::string sql = "SELECT " + std::string(kDay) + " AS day, COUNT(*) FROM images WHERE " +
                            std::string(kHasDay) + mediaClause(media) + " GROUP BY day ORDER BY day ASC";
    return groupedCounts<CaptureDayImageCount>(connection, sql, "capture_day_image_counts");
}

std::vector<DirectoryImageCount> directoryImageCounts(Connection& connection, MediaType media)
{
    // The stored folder equals the folder of the path wherever the path holds a "/" (kept so by the
    // writers and repaired at open), and is indexed: one scan of it groups every row. The empty
    // folder also gathers paths without a "/", which count nowhere, beside those whose only "/"
    // comes first; when it is there, its rows alone are counted again from their paths.
    constexpr std::string_view kLabel = "directory_image_counts";
    const std::string clause = mediaClause(media);
    std::vector<DirectoryImageCount> counts = groupedCounts<DirectoryImageCount>(
        connection,
        "SELECT directory_path AS folder, COUNT(*) FROM images WHERE directory_path IS NOT NULL" + clause +
            " GROUP BY folder ORDER BY folder ASC",
        kLabel);
    // Ascending order puts the empty folder first, so looking at the front is enough.
    if (counts.empty() || !counts.front().directoryPath.empty())
        return counts;
    // With '/a.jpg' and 'b.jpg' both stored under the empty folder, the grouped count says 2 and
    // this one 1. Both use the same media clause, so they speak of the same photos.
    Expected<int64_t> rooted = connection.queryValue<int64_t>(
        "SELECT COUNT(*) FROM images WHERE directory_path = '' AND starts_with(file_path, '/')" + clause);
    // Without this number the count of the empty folder would be unknown, so the whole list is
    // given up.
    if (!rooted.ok()) {
        writeDiagnostic(std::string(kLabel) + ": query " + rooted.error());
        return {};
    }
    if (*rooted == 0)
        counts.erase(counts.begin());
    else
        counts.front().imageCount = *rooted;
    return counts;
}

std::vector<std::string> distinctDateStrings(Connection& connection)
{
    return distinctTexts(connection, "SELECT DISTINCT " + std::string(kDay) + " AS day FROM images WHERE " +
                                         std::string(kHasDay) + " ORDER BY day ASC");
}

std::vector<std::string> distinctDirectoryPaths(Connection& connection)
{
    return distinctTexts(connection, "SELECT DISTINCT " + std::string(kFolder) + " AS folder FROM images WHERE " +
                                         std::string(kHasFolder) + " ORDER BY folder ASC");
}

}  // namespace ovelmere::core
