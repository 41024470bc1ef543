#include "sql/StagedRows.h"

#include <duckdb.h>

#include "ingest/MetadataIngest.h"

namespace ovelmere::core {
Status stageRows(Connection& connection, std::string_view table, std::string_view columns, size_t columnCount,
                 const std::vector<SqlParam>& values)
{
    Status created = connection.execute("CREATE OR REPLACE TEMP TABLE " + std::string(table) + " (" +
                                        std::string(columns) + ");");
    if (!created.ok())
        return fail("could not create the scratch table " + std::string(table) + ": " + created.error());
    if (values.empty())
        return {};
    duckdb_appender appender = nullptr;
    const std::string name(table);
    if (duckdb_appender_create_ext(connection.handle(), "temp", "main", name.c_str(), &appender) == DuckDBError) {
        const char* error = appender ? duckdb_appender_error(appender) : nullptr;
        std::string text = error ? error : "unknown error";
        duckdb_appender_destroy(&appender);
        return fail("could not open the scratch table " + name + ": " + text);
    }
    std::string failure;
    for (size_t i = 0; i < values.size() && failure.empty(); ++i) {
        if (ingest::appendValue(appender, values[i]) == DuckDBError)
            failure = "append";
        else if ((i + 1) % columnCount == 0 && duckdb_appender_end_row(appender) == DuckDBError)
            failure = "end of row";
    }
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
    return connection.execute("DROP TABLE IF EXISTS temp.main." + std::string(table) + ";");
}

}  // namespace ovelmere::core
