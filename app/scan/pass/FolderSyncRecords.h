#pragma once

#include <map>
#include <set>
#include <string>
#include <utility>

#include <qcoro/qcorotask.h>

#include "app/scan/pass/PathImportPass.h"

namespace ovelmere {

// Asks Folder Sync to record a first comparison for every folder the run listed for the
// first time and stored files in, and keeps in `markedFirstListings` the folders it now
// holds. When Folder Sync cannot take the record, the chosen items concerned stay open.
// Records nothing once the job attempt is no longer current. Main thread; the pass outlives
// the call.
QCoro::Task<void> recordFirstComparisons(PathImportPass& pass);

// The empty folders the run found whose nearest qualifying parent, up to and including
// its chosen folder, can serve as a Folder Sync baseline: (baseline folders, empty folders
// to record). Parents are taken from the text alone; no file is touched.
std::pair<std::set<std::string>, std::map<std::string, ScannedEmptyFolder>> emptyFoldersForSync(const PathImportPass& pass);

}  // namespace ovelmere
