#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sql/Connection.h"
#include "support/Expected.h"

namespace ovelmere::core {

// Per catalogued folder: the modification time seen at its last sync, and while a first
// comparison of the folder is in flight, the generation that claims it.

struct DirectorySyncState {
    std::string directoryPath{};
    int64_t lastSyncMtime = 0;
};

struct CheckedDirectorySyncState {
    std::string directoryPath{};
    int64_t lastSyncMtime = 0;
    std::optional<std::string> firstComparisonGeneration{};

    friend bool operator==(const CheckedDirectorySyncState&, const CheckedDirectorySyncState&) = default;
};

struct DirectorySyncStatesResult {
    std::vector<CheckedDirectorySyncState> rows{};
    std::optional<std::string> errorMessage{};
    std::vector<std::string> unreadablePaths{};
};

struct DirectoryComparisonChange {
    std::string directoryPath{};
    std::optional<std::string> expectedGeneration{};
    std::optional<std::string> replacementGeneration{};
    int64_t observedMtime = 0;
    bool verifiedZero = false;
};

enum class DirectoryComparisonDisposition { applied, superseded, failed };

struct DirectoryComparisonResult {
    std::vector<DirectoryComparisonDisposition> dispositions{};
    std::optional<std::string> errorMessage{};
};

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
DirectorySyncStatesResult directorySyncStatesChecked();
DirectorySyncStatesResult directorySyncStatesForPaths(std::vector<std::string> directoryPaths);
DirectoryComparisonResult compareExchangeFirstDirectoryComparisons(std::vector<DirectoryComparisonChange> changes);

}  // namespace ovelmere::core
