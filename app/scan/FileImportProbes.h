#pragma once

#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

#include "app/scan/FileImportScopedPick.h"

namespace ovelmere {

// Whether a chosen item can be reached now.
enum class FileImportProbeResult { ready, unavailable, needsReselection };

struct FileImportProbeAnswer {
    FileImportProbeResult result = FileImportProbeResult::unavailable;
    bool stalled = false;  // the item's drive did not answer in time
};

// Probes one chosen item; resumes on the main thread.
using FileImportProbe = std::function<QCoro::Task<FileImportProbeAnswer>(std::shared_ptr<FileImportScopedPick>)>;

// Confirms the held item off the main thread: ready when it is still the chosen item,
// unavailable when its drive is gone or it cannot be reached, needs reselection when
// another item stands at its path now.
QCoro::Task<FileImportProbeAnswer> defaultFileImportProbe(std::shared_ptr<FileImportScopedPick> scope);

// True when the pick recorded an absolute volume root that is no longer mounted.
bool pickDriveIsGone(const FileImportPick& pick);

}  // namespace ovelmere
