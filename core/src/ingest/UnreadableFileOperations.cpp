/*
 * Runs the unreadable-file queries on the open catalogue and turns failed reads into harmless
 * answers, so callers get plain values and no error to handle.
 */
#include "ingest/UnreadableFileOperations.h"

#include "catalogue/InlineCatalogueLock.h"
#include "support/Diagnostics.h"

namespace ovelmere::core {

uint32_t recordUnreadableFiles(const std::vector<UnreadableFileRecord>& records)
{
    // Answers without taking the lock when there is nothing to write.
    if (records.empty())
        return 0;
    return withOpenCatalogue(uint32_t{0}, [&](Connection& connection) {
        // The clock is read once, so all records of the batch share one failure time.
        return recordUnreadableFilesImpl(connection, records, unreadableFileNowSeconds());
    });
}

std::vector<std::string> rememberedUnreadablePaths()
{
    return withOpenCatalogue(std::vector<std::string>{}, [](Connection& connection) {
        Expected<std::vector<std::string>> paths = rememberedUnreadablePathsImpl(connection);
        // A failed read becomes a diagnostic line and an empty list, which callers cannot tell
        // from an empty memory.
        if (paths.ok())
            return std::move(paths).value();
        writeDiagnostic("remembered_unreadable_paths: " + paths.error() +
                        " \xE2\x80\x94 answering 'nothing remembered'");
        return std::vector<std::string>{};
    });
}

std::vector<std::string> unreadableFilesMatching(const std::vector<UnreadableFileProbe>& probes)
{
    // No probes means no match, so the lock is not taken.
    if (probes.empty())
        return {};
    return withOpenCatalogue(std::vector<std::string>{}, [&](Connection& connection) {
        Expected<std::vector<std::string>> matching = unreadableFilesMatchingImpl(connection, probes);
        if (matching.ok())
            return std::move(matching).value();
        writeDiagnostic("unreadable_files_matching: " + matching.error() +
                        " \xE2\x80\x94 answering 'nothing excluded'");
        return std::vector<std::string>{};
    });
}

}  // namespace ovelmere::core
