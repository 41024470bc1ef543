/*
 * Reduces each sweep state to whether its changed-folder counts are empty, and signals when that
 * answer flips.
 */
#include "app/gallery/panes/FolderSyncRollupProbe.h"

namespace ovelmere {

void FolderSyncRollupProbe::observe(const FolderSyncSweepState& sweep)
{
    const bool pending = !sweep.changedDirCounts.empty();
    if (pending == m_isPending)
        return;
    m_isPending = pending;
    emit isPendingChanged(pending);
}

}  // namespace ovelmere
