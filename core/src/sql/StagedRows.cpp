/*
 * Fills a temporary table from one flat list of values and drops it by name; the first step that
 * fails ends the work and is named in the returned text.
 */
#include "sql/StagedRows.h"

#include "sql/Appender.h"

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
    const std::string name(table);
    Expected<Appender> appender = Appender::open(connection, "temp", "main", name);
    if (!appender.ok())
        return fail("could not open the scratch table " + name + ": " + appender.error());
    std::string failure;
    // With columnCount 2 and four values, rows end after i = 1 and i = 3. A failure ends the loop
    // before the next value.
    for (size_t i = 0; i < values.size() && failure.empty(); ++i) {
        if (!appender->append(values[i]))
            failure = "append";
        else if ((i + 1) % columnCount == 0 && !appender->endRow())
            failure = "end of row";
    }
    // Flushed here so that a failure in rows still buffered reaches the caller.
    if (failure.empty() && !appender->flush())
        failure = "flush";
    if (!failure.empty())
        return fail("could not fill the scratch table " + name + " (" + failure + "): " + appender->error());
    return {};
}

Status dropStagedRows(Connection& connection, std::string_view table)
{
    // The temp.main prefix keeps the drop away from a catalogue table of the same name.
    return connection.execute("DROP TABLE IF EXISTS temp.main." + std::string(table) + ";");
}

}  // namespace ovelmere::core
