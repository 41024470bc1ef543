// Bodies of the folder sync-state operations. Their catalogue functions take the
// catalogue lock themselves; each runs on a thread of its own.
#include "boundary/CoreOperationBodies.h"
#include "boundary/OffloadedOperation.h"
#include "runtime/CoreRuntime.h"
#include "saved_work/DirectorySyncStates.h"

namespace ovelmere::core::api::bodies {

namespace {

using boundary::offloadedOperation;
using boundary::OperationPtr;

}  // namespace

OperationPtr<std::vector<DirectorySyncState>> directory_sync_states()
{
    return offloadedOperation<std::vector<DirectorySyncState>>([] { return directorySyncStates(); });
}

OperationPtr<uint64_t> update_directory_sync_states(std::vector<DirectorySyncState> states)
{
    return offloadedOperation<uint64_t>(
        [states = std::move(states)]() mutable { return updateDirectorySyncStates(std::move(states)); });
}

OperationPtr<DirectorySyncStatesResult> directory_sync_states_checked()
{
    return offloadedOperation<DirectorySyncStatesResult>(
        [] { return directorySyncStatesChecked(coreRuntime().workers()); });
}

OperationPtr<DirectorySyncStatesResult> directory_sync_states_for_paths(std::vector<std::string> directory_paths)
{
    return offloadedOperation<DirectorySyncStatesResult>([paths = std::move(directory_paths)]() mutable {
        return directorySyncStatesForPaths(coreRuntime().workers(), std::move(paths));
    });
}

OperationPtr<DirectoryComparisonResult> compare_exchange_first_directory_comparisons(
    std::vector<DirectoryComparisonChange> changes)
{
    return offloadedOperation<DirectoryComparisonResult>([changes = std::move(changes)]() mutable {
        return compareExchangeFirstDirectoryComparisons(coreRuntime().workers(), std::move(changes));
    });
}

}  // namespace ovelmere::core::api::bodies
