/*
 * Builds the SQL parts that gallery statements share and runs finished statements, remembering
 * ordered id lists. In the outer form, innerQuery produces rows carrying stack columns and
 * outerConditions writes tests on those columns, so the aliases in the two must stay in step. For
 * an id list, keptOrderedIds builds the statement, turns it into a signature, asks the connection
 * for a kept list and goes through runFragment only on a miss.
 */
#pragma once

#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "queries/GalleryQuery.h"
#include "sql/KeptIdLists.h"
#include "sql/RowCollect.h"

// Helpers shared by the source files of GalleryQuery: the statement parts more than one of them
// builds on, and running, naming and keeping what a statement reads.
namespace ovelmere::core {

namespace query::detail {

// Page statements append further columns after these, so the list ends without a comma. The
// duplicate join of a page reads capture_datetime, camera_model, pixel_width and pixel_height from
// here; dropping one would break that join.
inline constexpr std::string_view kRecordColumns =
    "id, epoch(indexed_timestamp) as indexed_ts_epoch, file_path, file_size, file_name, file_extension, "
    "created_timestamp, modified_timestamp, camera_make, camera_model, lens_model, focal_length, aperture, "
    "shutter_speed, iso, capture_datetime, pixel_width, pixel_height, color_space, bit_depth, gps_latitude, "
    "gps_longitude, gps_altitude, copyright, creator, description, rating, flag, color_label, rotation";

inline constexpr std::string_view kSimilarColumns =
    ", spgm.group_id AS similar_group_id, image_kind AS similar_image_kind";

// JPEG and HEIF rank before RAW, then the smallest id wins: a stack of 4 (raw), 9 (jpeg) and 12
// (heif) shows 9. Rows outside any stack share the NULL partition, so their value means nothing
// and similar_group_id must be tested for NULL first. visibleStackMembersOf ranks the same way and
// must keep agreeing.
inline constexpr std::string_view kSimilarVisibleExpression =
    "FIRST_VALUE(id) OVER ( PARTITION BY similar_group_id ORDER BY CASE WHEN similar_image_kind IN ('jpeg', 'heif') "
    "THEN 0 WHEN similar_image_kind = 'raw' THEN 1 ELSE 2 END, id ASC ROWS BETWEEN UNBOUNDED PRECEDING AND "
    "UNBOUNDED FOLLOWING ) AS similar_visible_id";

// Binds each of `values` in turn, separated by commas.
inline void bindEach(SqlFragment& statement, const std::set<std::string>& values)
{
    // The set is sorted and free of duplicates, so equal sets give equal text and equal
    // signatures. An empty set adds nothing, so a caller writing an IN list has to handle that
    // case itself.
    bool first = true;
    for (const std::string& value : values) {
        statement += first ? "" : ", ";
        statement.bind(value);
        first = false;
    }
}

// Returns bare conditions without WHERE, empty when neither rule applies. Of rows 7 and 12 with
// duplicate_group_id 7, only 7 passes. Pass similarJoined only when the inner query really has the
// join, since its columns exist only then.
inline std::string outerConditions(bool filterDuplicates, bool similarJoined)
{
    std::string conditions;
    if (filterDuplicates)
        conditions = "(duplicate_group_id IS NULL OR id = duplicate_group_id)";
    if (similarJoined)
        conditions += std::string(conditions.empty() ? "" : " AND ") + "(similar_group_id IS NULL OR id = similar_visible_id)";
    return conditions;
}

// The inner query of the outer form, wrapped with the stack's visible member when joined.
inline SqlFragment innerQuery(std::string_view columns, const SqlFragment& join, const SqlFragment& where)
{
    SqlFragment inner = "SELECT " + std::string(columns) + (join.empty() ? "" : std::string(kSimilarColumns)) +
                        " FROM images " + join + " " + where;
    if (join.empty())
        return inner;
    return "SELECT *, " + std::string(kSimilarVisibleExpression) + " FROM ( " + inner + " )";
}

// The candidate and page statements both ask this and must get the same answer. For limit 50 and
// offset 100, true makes the candidates start at 0 and number at least 150, with the page cut
// after hiding; false lets the candidates apply the limit and offset themselves.
inline bool hidesRows(const GalleryOptions& options)
{
    return options.applyDuplicateFilter || options.applyRawJpegCollapse ||
           !similarJoin(options.applySimilarPhotoCollapse, options.similarAlgorithmVersion).empty();
}

}  // namespace query::detail

namespace query {

using detail::bindEach;
using detail::hidesRows;
using detail::innerQuery;
using detail::kRecordColumns;
using detail::outerConditions;

}  // namespace query

namespace detail {

// Only the text of `statement` is used here; its bound values must be handed in as `params`.
// Binding errors carry queryWord, like errors of the read itself.
inline Expected<Rows> runFragment(Connection& connection, const SqlFragment& statement,
                                  const std::vector<SqlParam>& params, std::string_view prepareWord,
                                  std::string_view queryWord)
{
    Expected<Statement> prepared = connection.prepare(statement.text);
    if (!prepared.ok())
        return fail(std::string(prepareWord) + prepared.error());
    const Status bound = prepared->bindAll(params);
    if (!bound.ok())
        return fail(std::string(queryWord) + bound.error());
    Expected<Rows> rows = prepared->query();
    if (!rows.ok())
        return fail(std::string(queryWord) + rows.error());
    return rows;
}

// A statement and its bound values as one text: equal texts read equal rows from an unchanged
// database.
inline std::string signatureOf(const SqlFragment& statement)
{
    std::string signature = statement.text;
    for (const SqlValue& value : statement.params) {
        signature += '\n';
        // The variant's index keeps the integer 5 and the text "5" apart; a monostate adds nothing
        // beyond it.
        signature += std::to_string(value.index()) + ":";
        std::visit(
            [&signature](const auto& held) {
                using T = std::decay_t<decltype(held)>;
                if constexpr (std::is_same_v<T, std::string>) {
                    // The length goes first, as in 2:ab, so a line break or colon inside a text
                    // can't be mistaken for the start of another value.
                    signature += std::to_string(held.size()) + ":" + held;
                } else if constexpr (std::is_same_v<T, double>) {
                    char exact[32];  // every bit of the value, so that close numbers never share a signature
                    std::snprintf(exact, sizeof exact, "%a", held);
                    signature += exact;
                } else if constexpr (!std::is_same_v<T, std::monostate>) {
                    signature += std::to_string(held);
                }
            },
            value);
    }
    return signature;
}

// The query's whole ordered id list, kept on the connection while the database is unchanged.
inline Expected<KeptIdLists::List> keptOrderedIds(Connection& connection, const SqlFragment& order,
                                                  const SqlFragment& filter, const GalleryOptions& options)
{
    const SqlFragment statement = query::galleryIdsSelect(order, filter, options);
    std::string signature = signatureOf(statement);
    if (KeptIdLists::List kept = connection.keptIdLists().find(signature, connection.changeCount()))
        return kept;
    // Taken before the read: a change that lands meanwhile leaves the list marked with the older
    // count, rather than passing old ids off as current.
    const uint64_t readAt = connection.changeCount();
    Expected<Rows> rows = runFragment(connection, statement, sqlParams(statement), "prepare ", "query ");
    // A failed read is not kept, so the next call tries again.
    if (!rows.ok())
        return fail(rows.error());
    std::vector<int64_t> ids =
        collectReadableRows<int64_t>(*rows, "execute_ordered_id_query", [](const Row& row) { return row.get<int64_t>(0); })
            .values;
    return connection.keptIdLists().keep(std::move(signature), readAt, std::move(ids));
}

}  // namespace detail

using detail::keptOrderedIds;
using detail::runFragment;
using detail::signatureOf;

}  // namespace ovelmere::core
