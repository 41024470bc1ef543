#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/infrastructure/queues/WriterActivity.h"

namespace ovelmere {

// Which work keeps a catalogue writer waiting. Each answer is a phrase that follows "because"
// in the callers' messages, or none when nothing is busy. Main thread; pure reads.

// For File > Import and the editor's save coordinator; `ownReservation` is the caller's
// File Import reservation, which never counts against it.
std::optional<std::string> catalogueWriterBusyReason(const WriterActivity& activity,
                                                     std::optional<QUuid> ownReservation = std::nullopt);
// For Scan Everything; no phrase once its drives coordinator is gone.
std::optional<std::string> scanEverythingBusyReason(const WriterActivity& activity);
// For backup, restore and reset.
std::optional<std::string> backupWritersBusyReason(const WriterActivity& activity);
bool backupWritersBusy(const WriterActivity& activity);
// For the changed-folder sweep.
bool folderSyncPipelineBusy(const WriterActivity& activity);

}  // namespace ovelmere
