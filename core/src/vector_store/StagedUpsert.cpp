/*
 * Replaces rows by key in two phases. The rows first go into a temporary stage table, so a failure
 * there leaves the target untouched and needs no rollback. A transaction then deletes the target
 * rows whose keys are in the stage and inserts the staged ones, and a failed step is rolled back.
 * Once the append has been tried, the stage is dropped whether or not the upsert worked.
 */
#include "vector_store/StagedUpsert.h"

#include <algorithm>
#include <cstring>

#include "sql/SqlLists.h"

namespace ovelmere::core {

namespace {

constexpr std::string_view kStageTable = "qx_vector_stage";

std::string columnDefinitions(const std::vector<StageColumn>& columns)
{
    std::vector<std::string> parts;
    for (const StageColumn& column : columns)
        parts.push_back("\"" + column.name + "\" " + column.sqlType + " NOT NULL");
    return joinTexts(parts, ", ");
}

}  // namespace

Status createTable(VectorConnection& connection, std::string_view table, const std::vector<StageColumn>& columns)
{
    return connection.execute("CREATE TABLE \"" + std::string(table) + "\" (" + columnDefinitions(columns) + ")");
}

std::optional<StagedUpsertFailure> stagedUpsert(
    VectorConnection& connection, std::string_view table, const std::vector<StageColumn>& columns,
    const std::vector<std::string>& keyColumns, uint64_t rowCount,
    const std::function<void(ChunkWriter&, uint64_t first, uint64_t count)>& fill)
{
    using Step = StagedUpsertFailure::Step;
    const std::string stage(kStageTable);
    const std::string target = "\"" + std::string(table) + "\"";
    // OR REPLACE clears a stage that an earlier call on this connection could not drop.
    if (Status made = connection.execute("CREATE OR REPLACE TEMP TABLE " + stage + " (" + columnDefinitions(columns) + ")");
        !made.ok())
        return StagedUpsertFailure{.step = Step::batch, .cause = made.error()};
    std::optional<StagedUpsertFailure> failure;
    if (Status appended = appendChunks(connection.database(), kStageTable, rowCount, fill); !appended.ok())
        failure = StagedUpsertFailure{.step = Step::batch, .cause = appended.error()};
    if (!failure) {
        // For the key columns a and b the condition reads target."a" = s."a" AND target."b" =
        // s."b".
        std::vector<std::string> matches;
        for (const std::string& key : keyColumns)
            matches.push_back(target + ".\"" + key + "\" = s.\"" + key + "\"");
        Status written = connection.execute("BEGIN TRANSACTION");
        if (written.ok()) {
            written = connection.execute("DELETE FROM " + target + " USING temp.main." + stage + " s WHERE " +
                                         joinTexts(matches, " AND "));
            // SELECT * matches columns by position, not by name, so `columns` must be in the
            // table's own order.
            if (written.ok())
                written = connection.execute("INSERT INTO " + target + " SELECT * FROM temp.main." + stage);
            if (written.ok())
                written = connection.execute("COMMIT");
            // The result is ignored so that `written` still holds the error that stopped the
            // upsert.
            if (!written.ok())
                (void)connection.execute("ROLLBACK");
        }
        if (!written.ok())
            failure = StagedUpsertFailure{.step = Step::store, .cause = written.error()};
    }
    (void)connection.execute("DROP TABLE IF EXISTS temp.main." + stage);
    return failure;
}

}  // namespace ovelmere::core
