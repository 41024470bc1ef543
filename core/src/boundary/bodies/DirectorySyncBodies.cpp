// Bodies of the folder sync-state operations. The first two take the catalogue lock
// themselves on a thread of their own; the others are catalogue worker jobs whose reply
// wakes the future.
#include "boundary/CoreOperationBodies.h"
#include "boundary/OffloadedOperation.h"
#include "boundary/WorkerOperation.h"
#include "runtime/CoreRuntime.h"
#include "saved_work/DirectorySyncStates.h"

namespace ovelmere::core::api::bodies {

namespace {

using boundary::offloadedOperation;
using boundary::OperationPtr;
using boundary::workerCallOperation;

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
    return workerCallOperation<DirectorySyncStatesResult>(
        [] { return directorySyncStatesChecked(coreRuntime().workers()); });
}

OperationPtr<DirectorySyncStatesResult> directory_sync_states_for_paths(std::vector<std::string> directory_paths)
{
    return workerCallOperation<DirectorySyncStatesResult>([paths = std::move(directory_paths)]() mutable {
        return directorySyncStatesForPaths(coreRuntime().workers(), std::move(paths));
    });
}

OperationPtr<DirectoryComparisonResult> compare_exchange_first_directory_comparisons(
    std::vector<DirectoryComparisonChange> changes)
{
    return workerCallOperation<DirectoryComparisonResult>([changes = std::move(changes)]() mutable {
        return compareExchangeFirstDirectoryComparisons(coreRuntime().workers(), std::move(changes));
    });
}

}  // namespace ovelmere::core::api::bodies
