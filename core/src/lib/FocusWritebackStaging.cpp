/*
 * Loads a flat list of values into a DuckDB temp table through the appender API, and drops that
 * table again. The values run row after row, and a row closes after each columnCount of them.
 * Loading and dropping must use the same connection, because a temp table is visible only to the
 * connection that created it. The table name goes unquoted into SQL and as is to the appender, so
 * it has to be a plain identifier.
 */
#include "lib/FocusWritebackStaging.h"

#include <duckdb.h>

#include <type_traits>
#include <variant>

namespace ovelmere::core {
namespace {

// The visitor picks the append call at compile time from the held type. The last branch takes
// whatever alternative is left as a blob, so a new alternative with data() and size() would land
// there without a compile error.
duckdb_state appendValue(duckdb_appender appender, const SqlParam& param)
{
    return std::visit(
        [appender](const auto& value) -> duckdb_state {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, std::monostate>)
                return duckdb_append_null(appender);
            else if constexpr (std::is_same_v<T, bool>)
                return duckdb_append_bool(appender, value);
            else if constexpr (std::is_same_v<T, int32_t>)
                return duckdb_append_int32(appender, value);
            else if constexpr (std::is_same_v<T, int64_t>)
                return duckdb_append_int64(appender, value);
            else if constexpr (std::is_same_v<T, uint64_t>)
                return duckdb_append_uint64(appender, value);
            else if constexpr (std::is_same_v<T, double>)
                return duckdb_append_double(appender, value);
            else if constexpr (std::is_same_v<T, std::string>)
                return duckdb_append_varchar_length(appender, value.data(), value.size());
            else
                return duckdb_append_blob(appender, value.data(), value.size());
        },
        param.value());
}

}  // namespace

Status stageRows(Connection& connection, std::string_view table, std::string_view columns, size_t columnCount,
                 const std::vector<SqlParam>& values)
{
    Status created = connection.execute("CREATE OR REPLACE TEMP TABLE " + std::string(table) + " (" +
                                        std::string(columns) + ");");
    if (!created.ok())
        return fail("could not create the scratch table " + std::string(table) + ": " + created.error());
    // With no values the table still exists, empty, so later statements can refer to it.
    if (values.empty())
        return {};
    duckdb_appender appender = nullptr;
    const std::string name(table);
    if (duckdb_appender_create_ext(connection.handle(), "temp", "main", name.c_str(), &appender) == DuckDBError) {
        // The error text belongs to the appender, so it is copied before the destroy call, which
        // is needed even after a failed create.
        const char* error = appender ? duckdb_appender_error(appender) : nullptr;
        std::string text = error ? error : "unknown error";
        duckdb_appender_destroy(&appender);
        return fail("could not open the scratch table " + name + ": " + text);
    }
    std::string failure;
    // With columnCount 3 and 6 values, rows end after indexes 2 and 5. columnCount must not be
    // zero here. The first failure stops the loop and names the step.
    for (size_t i = 0; i < values.size() && failure.empty(); ++i) {
        if (appendValue(appender, values[i]) == DuckDBError)
            failure = "append";
        else if ((i + 1) % columnCount == 0 && duckdb_appender_end_row(appender) == DuckDBError)
            failure = "end of row";
    }
    // Appended rows are buffered, so some errors surface only at the flush.
    if (failure.empty() && duckdb_appender_flush(appender) == DuckDBError)
        failure = "flush";
    std::string text;
    if (!failure.empty()) {
        const char* error = duckdb_appender_error(appender);
        text = "could not fill the scratch table " + name + " (" + failure + "): " + (error ? error : "unknown error");
    }
    duckdb_appender_destroy(&appender);
    if (!text.empty())
        return fail(text);
    return {};
}

Status dropStagedRows(Connection& connection, std::string_view table)
{
    // The temp.main prefix keeps a table of the same name in another schema from being dropped.
    return connection.execute("DROP TABLE IF EXISTS temp.main." + std::string(table) + ";");
}

}  // namespace ovelmere::core
