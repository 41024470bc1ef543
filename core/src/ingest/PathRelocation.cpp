/*
 * Rewrites the stored paths of a whole folder by swapping their prefix in one UPDATE. The outer
 * function gets the catalogue from the operation guard and hands its connection to the inner one,
 * which counts the rows, rewrites them and commits. Once the transaction is open, every failing
 * step leaves through one lambda that logs and rolls back.
 */
#include "ingest/PathRelocation.h"

#include "catalogue/CatalogueSchema.h"
#include "catalogue/OperationGuard.h"
#include "support/Diagnostics.h"

namespace ovelmere::core {

namespace {

constexpr std::string_view kOperation = "relocate_file_path_prefix";

RelocateResult refused(std::string_view logLine, std::string message)
{
    writeDiagnostic(std::string(kOperation) + ": " + std::string(logLine));
    return {.ok = false, .updated = 0, .message = std::move(message)};
}

}  // namespace

RelocateResult relocateFilePathPrefixImpl(Connection& connection, const std::string& source,
                                          const std::string& destination)
{
    if (source.empty() || destination.empty())
        return {.ok = false, .updated = 0, .message = "Empty source or destination prefix"};
    // Nothing would change, so this succeeds before a transaction is opened.
    if (source == destination)
        return {.ok = true};
    if (Status begun = connection.execute("BEGIN TRANSACTION;"); !begun.ok())
        return refused("begin failed: " + begun.error(), "begin failed: " + begun.error());
    // The log line and message are complete strings before ROLLBACK runs, and its own status is
    // dropped, so the caller sees the error that stopped the work.
    const auto rolledBack = [&](const std::string& logLine, std::string message) {
        RelocateResult result = refused(logLine, std::move(message));
        (void)connection.execute("ROLLBACK;");
        return result;
    };
    // Uses the same folder test as the UPDATE, within the same transaction, because this count is
    // what gets reported as moved.
    Expected<int64_t> inScope =
        connection.queryValue<int64_t>("SELECT COUNT(*) FROM images WHERE starts_with(file_path, ?1 || '/')", {source});
    if (!inScope.ok())
        return rolledBack("scope count failed: " + inScope.error(), "scope count failed: " + inScope.error());
    // A negative count would turn into a huge number in the unsigned cast of the final result.
    if (*inScope < 0)
        return rolledBack("scope count returned " + std::to_string(*inScope),
                          "scope count returned " + std::to_string(*inScope));
    // With source "/a/b" (length 4) and destination "/x", "/a/b/c.jpg" keeps "/c.jpg" from
    // character 5 and becomes "/x/c.jpg". Here ?1 is the destination and ?2 the source, unlike in
    // the count above.
    const std::string newPath = "?1 || SUBSTR(file_path, LENGTH(?2) + 1)";
    // The right-hand sides of SET read the old row, so directory_path is derived from the new path
    // expression and not from the file_path column.
    if (Expected<uint64_t> moved = connection.run("UPDATE images SET file_path = " + newPath +
                                                      ", directory_path = " + directoryPathExpression(newPath) +
                                                      " WHERE starts_with(file_path, ?2 || '/')",
                                                  {destination, source});
        !moved.ok())
        return rolledBack("update failed: " + moved.error(), "rewrite failed (possible path collision): " + moved.error());
    if (Status committed = connection.execute("COMMIT;"); !committed.ok())
        return rolledBack("commit failed: " + committed.error(), "commit failed: " + committed.error());
    writeDiagnostic(std::string(kOperation) + ": moved " + std::to_string(*inScope) + " rows '" + source + "' -> '" +
                    destination + "'",
                    platform::LogLevel::info);
    return {.ok = true, .updated = static_cast<uint64_t>(*inScope)};
}

RelocateResult relocateFilePathPrefix(const std::string& source, const std::string& destination)
{
    return guardCatalogueOperation(
        faultCounterKey(kOperation),
        [] { return refused("catalogue not initialized", "Catalogue not initialized"); },
        [&](Catalogue& catalogue) { return relocateFilePathPrefixImpl(catalogue.connection, source, destination); },
        [](const std::string& fault) {
            return RelocateResult{.message = internalErrorReport("re-point these photos to their new location", fault)};
        });
}

}  // namespace ovelmere::core
