#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "boundary/CoreApiRecords.h"
#include "catalogue_worker/CatalogueWorker.h"
#include "sql/Connection.h"
#include "support/Expected.h"

namespace ovelmere::core {

// Per catalogued folder: the modification time seen at its last sync, and while a first
// comparison of the folder is in flight, the generation that claims it.

using api::DirectorySyncState;
using api::CheckedDirectorySyncState;
using api::DirectorySyncStatesResult;
using api::DirectoryComparisonChange;
using api::DirectoryComparisonDisposition;
using api::DirectoryComparisonResult;

// Store functions on the open connection (the caller holds the catalogue lock).
std::vector<DirectorySyncState> directorySyncStatesImpl(Connection& connection);
uint64_t updateDirectorySyncStatesImpl(Connection& connection, const std::vector<DirectorySyncState>& rows);
DirectoryComparisonResult compareExchangeFirstDirectoryComparisonsImpl(
    Connection& connection, const std::vector<DirectoryComparisonChange>& changes);
DirectorySyncStatesResult directorySyncStatesCheckedImpl(Connection& connection);
DirectorySyncStatesResult directorySyncStatesForPathsImpl(Connection& connection, const std::vector<std::string>& paths);

// Operations. The first two run on the calling thread under the catalogue lock; the
// others run as jobs on the catalogue worker.
std::vector<DirectorySyncState> directorySyncStates();
uint64_t updateDirectorySyncStates(std::vector<DirectorySyncState> states);
WorkerCall<DirectorySyncStatesResult> directorySyncStatesChecked(CatalogueWorkers& workers);
WorkerCall<DirectorySyncStatesResult> directorySyncStatesForPaths(CatalogueWorkers& workers,
                                                                  std::vector<std::string> directoryPaths);
WorkerCall<DirectoryComparisonResult> compareExchangeFirstDirectoryComparisons(
    CatalogueWorkers& workers, std::vector<DirectoryComparisonChange> changes);

}  // namespace ovelmere::core
