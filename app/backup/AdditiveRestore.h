#pragma once

#include <qcoro/qcorotask.h>

#include "app/backup/BackupArchiveReader.h"
#include "app/backup/BackupRestoreService.h"

namespace ovelmere {

// Adds a listed backup to the open catalogue: unpacks what the merge reads into a working folder
// (the backup's other entries stay in the archive and the report names them), compares, asks for
// the collision policy and a confirmation, merges through the core, then installs the backup's
// thumbnails and reports what was added. The working folder is removed on every path. Main
// thread; returns when the run has ended.
QCoro::Task<void> beginAdditiveRestore(BackupRestoreService& service, BackupListEntry entry,
                                       BackupRestoreService::CollisionPolicy policy);

}  // namespace ovelmere
