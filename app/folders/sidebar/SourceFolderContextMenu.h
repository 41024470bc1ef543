#pragma once

#include <optional>
#include <string>
#include <vector>

#include <QString>

#include "app/folders/sync/FolderSyncSweep.h"

class QMenu;
class QWidget;

namespace ovelmere {

class SourceLocationsView;

// " (3 folders)" for several target folders, nothing for one.
QString folderCountSuffix(size_t targets);
// "Sync (+12 −3)…" for one folder, "Sync (3 folders)…" for several.
QString syncEntryTitle(size_t targets, const SyncDiff& diff);
// "Detect Film Negatives in Folder… (1,204)"; the count part waits for the count.
QString negativeEntryTitle(size_t targets, const std::optional<uint64_t>& count);

// The context menu of one folder row: recover a broken location, watch, sync, detect film
// negatives and remove from the catalogue, acting on the row's target folders. Its actions
// return at once and run their work as tasks. Main thread.
QMenu* buildSourceFolderMenu(SourceLocationsView& view, const std::string& rowPath, const std::string& rowName,
                             const std::optional<SyncDiff>& syncBadge, QWidget* parent);

}  // namespace ovelmere
