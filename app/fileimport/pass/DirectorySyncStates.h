#pragma once

#include <map>
#include <set>
#include <string>

#include <QThreadPool>
#include <qcoro/qcorotask.h>

#include "app/scan/reading/ScanFolderNotes.h"

namespace ovelmere {

// Records folders whose every file an import catalogued as synced at their current
// modification time (empty folders at the time their listing saw), so that the next Folder
// Sync sweep treats only later changes as new. The folders are read on `lane`; a folder that
// can no longer be read is left out. Nothing for an empty set and map. Main thread.
QCoro::Task<void> recordDirectorySyncStates(QThreadPool& lane, std::set<std::string> folders,
                                            std::map<std::string, ScannedEmptyFolder> emptyFolders);

}  // namespace ovelmere
