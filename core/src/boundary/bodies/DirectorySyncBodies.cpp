// Bodies of the folder sync-state operations. Their catalogue functions take the
// catalogue lock themselves; each runs on a thread of its own.
#include "boundary/CoreOperationBodies.h"
#include "boundary/OffloadedOperation.h"
#include "boundary/bodies/RecordCopy.h"
#include "saved_work/DirectorySyncStates.h"

namespace ovelmere::core::api::bodies {

namespace {

using boundary::offloadedOperation;
using boundary::OperationPtr;

DirectorySyncStatesResult boundaryResult(core::DirectorySyncStatesResult&& result)
{
    return {.rows = convertAll<CheckedDirectorySyncState>(std::move(result.rows),
                                                          [](core::CheckedDirectorySyncState&& from) {
                                                              CheckedDirectorySyncState to;
                                                              OVELMERE_API_FIELDS_CheckedDirectorySyncState(OVELMERE_MOVE_FIELD)
                                                              return to;
                                                          }),
            .errorMessage = std::move(result.errorMessage),
            .unreadablePaths = std::move(result.unreadablePaths)};
}

}  // namespace

OperationPtr<std::vector<DirectorySyncState>> directory_sync_states()
{
    return offloadedOperation<std::vector<DirectorySyncState>>([] {
        return convertAll<DirectorySyncState>(directorySyncStates(), [](core::DirectorySyncState&& from) {
            DirectorySyncState to;
            OVELMERE_API_FIELDS_DirectorySyncState(OVELMERE_MOVE_FIELD)
            return to;
        });
    });
}

OperationPtr<uint64_t> update_directory_sync_states(std::vector<DirectorySyncState> states)
{
    auto catalogueStates = convertAll<core::DirectorySyncState>(std::move(states), [](DirectorySyncState&& from) {
        core::DirectorySyncState to;
        OVELMERE_API_FIELDS_DirectorySyncState(OVELMERE_MOVE_FIELD)
        return to;
    });
    return offloadedOperation<uint64_t>([states = std::move(catalogueStates)]() mutable {
        return updateDirectorySyncStates(std::move(states));
    });
}

OperationPtr<DirectorySyncStatesResult> directory_sync_states_checked()
{
    return offloadedOperation<DirectorySyncStatesResult>([] { return boundaryResult(directorySyncStatesChecked()); });
}

OperationPtr<DirectorySyncStatesResult> directory_sync_states_for_paths(std::vector<std::string> directory_paths)
{
    return offloadedOperation<DirectorySyncStatesResult>([paths = std::move(directory_paths)]() mutable {
        return boundaryResult(directorySyncStatesForPaths(std::move(paths)));
    });
}

OperationPtr<DirectoryComparisonResult> compare_exchange_first_directory_comparisons(
    std::vector<DirectoryComparisonChange> changes)
{
    auto catalogueChanges = convertAll<core::DirectoryComparisonChange>(std::move(changes),
                                                                        [](DirectoryComparisonChange&& from) {
                                                                            core::DirectoryComparisonChange to;
                                                                            OVELMERE_API_FIELDS_DirectoryComparisonChange(OVELMERE_MOVE_FIELD)
                                                                            return to;
                                                                        });
    return offloadedOperation<DirectoryComparisonResult>([changes = std::move(catalogueChanges)]() mutable {
        core::DirectoryComparisonResult result = compareExchangeFirstDirectoryComparisons(std::move(changes));
        DirectoryComparisonResult converted{.dispositions = {}, .errorMessage = std::move(result.errorMessage)};
        for (const core::DirectoryComparisonDisposition disposition : result.dispositions)
            converted.dispositions.push_back(disposition);
        return converted;
    });
}

}  // namespace ovelmere::core::api::bodies
