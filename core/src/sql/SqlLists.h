#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "boundary/CoreApiRecords.h"

namespace ovelmere::core {

// "'" + value with every "'" doubled + "'". Only where DuckDB cannot bind a value.
std::string quoteTextLiteral(std::string_view value);

// Ids as decimal texts joined by ", "; empty for no ids. Ids are written into SQL text.
std::string idLiteralList(const std::vector<int64_t>& ids);
// "id IN (<ids>)", or nothing for an empty list (never an empty pair of brackets).
std::optional<std::string> idInList(const std::vector<int64_t>& ids);

// Column-list builders: one text per kept column, in input order, names compared exactly.
std::vector<std::string> columnsExcept(const std::vector<std::string>& columns,
                                       const std::vector<std::string>& excluded);
// "<c> = b.<c>"; file_extension takes "LOWER(b.file_extension)".
std::vector<std::string> backupAssignments(const std::vector<std::string>& columns);
// "b.<c>"; file_extension gives "LOWER(b.file_extension)".
std::vector<std::string> backupValues(const std::vector<std::string>& columns);
// "<alias>.<c>"
std::vector<std::string> prefixedColumns(const std::vector<std::string>& columns, std::string_view alias);
// "<c> = g.<c>"
std::vector<std::string> assignmentsFromAlias(const std::vector<std::string>& columns);
// "r.<c> IS NOT DISTINCT FROM g.<c>"
std::vector<std::string> notDistinctFromAlias(const std::vector<std::string>& columns);
// "<prefix><c> IS NULL" for every column but `excluded`.
std::vector<std::string> nullChecksExcept(const std::vector<std::string>& columns, std::string_view excluded,
                                          std::string_view prefix);
// Splits a comma-separated column text, trims Unicode white space, drops empty items
// and "directory_path".
std::vector<std::string> ingestColumnList(std::string_view columnText);

// The labels equal to "negative" or "film negative" (exactly), quoted, in input order.
std::vector<std::string> negativeLabelLiterals(const std::vector<std::string>& labels);
// "(<id>, CAST('<score>' AS DOUBLE))" per pair with a finite score, the score in its shortest
// round-trip form. Cast from text: DuckDB reads a bare decimal literal as a DECIMAL, which can
// lose the last place on its way to DOUBLE.
std::vector<std::string> finiteScoreRows(const std::vector<std::pair<int64_t, double>>& scores);
// "(<id>, <position from 0>)"
std::vector<std::string> orderedIdRows(const std::vector<int64_t>& ids);

// One member of a similar-photo stack as the stack writers receive it.
using api::SimilarPhotoGroupMember;

// The groupId of each valid member: ids at least 1, threshold finite and not negative,
// distance absent or finite and not negative. Callers sort and remove repeats.
std::vector<int64_t> validMemberGroupIds(const std::vector<SimilarPhotoGroupMember>& members);
// (id, score) for each id found in the map, in the order of the ids.
std::vector<std::pair<int64_t, double>> scoresForIds(const std::vector<int64_t>& ids,
                                                     const std::map<int64_t, double>& scores);

// The filePath of each record that is not a video and whose capture date was not read
// (false or unknown). Works on any record with filePath, isVideo and captureDateWasRead.
template <class Record>
std::vector<std::string> undatedStillPaths(const std::vector<Record>& records)
{
    std::vector<std::string> paths;
    for (const Record& record : records)
        if (!record.isVideo && record.captureDateWasRead != std::optional<bool>(true))
            paths.push_back(record.filePath);
    return paths;
}

// Joins texts with a separator.
std::string joinTexts(const std::vector<std::string>& parts, std::string_view separator);

// Single-row statements of fixed text, run by their owning operations.
inline constexpr std::string_view kSplitPartSizeCountsSql =
    "SELECT COUNT(*) FILTER (WHERE part_size >= 2), COUNT(*) FILTER (WHERE part_size < 2) FROM qx_split_parts";
inline constexpr std::string_view kSplitCensusSql =
    "SELECT (SELECT COUNT(*) FROM ( SELECT m.algorithm_version, m.group_id FROM similar_photo_group_member m "
    "LEFT JOIN images i ON i.id = m.image_id WHERE EXISTS (SELECT 1 FROM qx_split_ids s WHERE "
    "s.algorithm_version = m.algorithm_version AND s.new_group_id = m.group_id) GROUP BY m.algorithm_version, "
    "m.group_id HAVING COUNT(DISTINCT COALESCE(i.image_kind, '')) > 1)), (SELECT COUNT(DISTINCT image_id) FROM "
    "similar_photo_group_member WHERE image_id IN (SELECT image_id FROM qx_split_parts WHERE part_size >= 2))";
inline constexpr std::string_view kRenewScanReturnTicketSql =
    "UPDATE scan_pending_return SET ticket=nextval('scan_return_ticket_ids'),file_size=?,\n"
    "created_timestamp=?,modified_timestamp=? WHERE binding=? AND ticket=? RETURNING ticket";
inline constexpr std::string_view kMergeMapKeptCountSql = "SELECT COUNT(*) FROM qxmerge_map WHERE NOT is_new";
inline constexpr std::string_view kSavedQueryNameCountSql = "SELECT COUNT(*) FROM saved_query WHERE name = ?";
inline constexpr std::string_view kLinkCullingSampleSql =
    "UPDATE operation_log SET culling_sample_entry_id = ?2\n"
    "WHERE id = ?1 AND culling_sample_entry_id IS NULL RETURNING id";

}  // namespace ovelmere::core
