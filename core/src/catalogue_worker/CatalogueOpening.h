#pragma once

#include <functional>
#include <optional>
#include <string>

#include "boundary/CoreApiRecords.h"
#include "catalogue_worker/CatalogueWorker.h"
#include "sql/Connection.h"
#include "support/Expected.h"

namespace ovelmere::core {

// Steps of opening that belong to units above this one: the connection's semantic-search
// work tables and the catalogue incarnation. Each is skipped while unset.
struct CatalogueOpenSteps {
    // Creates the temporary search tables; a failure only makes searching unavailable.
    std::function<Status(Connection&)> createSearchTables{};
    // Establishes the incarnation on the new connection; a failure abandons the open.
    std::function<Status(Connection&, const std::string& path, const std::optional<std::string>& preOpenIdentity)>
        prepareIncarnation{};
    // Records the opened file; runs while the catalogue lock is held.
    std::function<void(const std::string& path, const std::optional<std::string>& preOpenIdentity)> installed{};
};

// Opens (creating folders and file as needed) and migrates the catalogue at `path` on
// the worker of `workers`, running `steps` on the new connection, then makes it the process's
// catalogue, closing the previous one, and stores the path. The call answers false on any
// failure, which leaves the previous catalogue and path in place; the reasons go to standard
// error. The application opens through its runtime (CoreRuntime::openCatalogue), which passes
// its steps.
WorkerCall<bool> initializeCatalogue(CatalogueWorkers& workers, std::string cataloguePath, CatalogueOpenSteps steps);

// Writes the write-ahead log into the database file; false before opening or when the
// checkpoint fails.
bool checkpointCatalogue();

// The catalogue worker's idle work: writes the write-ahead log into the open catalogue's file once
// the log holds 16 MiB or more, so that the commits of a busy spell do not checkpoint. Takes the
// catalogue lock; keeps every answer a read keeps (the rows do not change). A failure is written
// to the diagnostic stream and leaves the log, which DuckDB replays or checkpoints later.
void checkpointIdleCatalogue();

// Checkpoints the open catalogue and closes its database, so that no write-ahead log is
// left beside the file. Waits for the job holding the catalogue lock. True when nothing
// was open; false when the checkpoint failed (the database is closed all the same, and
// DuckDB replays its log at the next open).
bool closeCatalogue();

// `fileIdentity`: empty on failure.
using api::CatalogueFileIdentityResult;

// The file identity of any path, opened or not; takes no lock. A fault is counted under
// "catalogue_file_identity.query_failed".
CatalogueFileIdentityResult catalogueFileIdentityResult(const std::string& path);

// The path of the opened catalogue file, absent before the first successful open.
std::optional<std::string> openedCataloguePath();

}  // namespace ovelmere::core
