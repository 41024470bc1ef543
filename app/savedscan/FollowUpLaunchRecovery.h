#pragma once

#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "app/savedscan/ScanWorklistStore.h"
#include "app/scan/records/FileImportRecords.h"

namespace ovelmere {

class SavedAnalysisStage;
class ScanCatalogueBinding;
class ScanSavedFollowUp;

namespace platform {
class Preferences;
}

// At launch, copies the saved scan's "analysisStage" into the preference for the current
// catalogue and marks the passes still owed, so the search index and film-negative passes
// pick up their work. Never fails: a failure is recorded and the stage becomes importing.
// Main thread; the worklist is read on the saved-scan queue while an admission is held.
QCoro::Task<void> recoverFollowUpAtLaunch(ScanCatalogueBinding& binding, SavedAnalysisStage& stage,
                                          platform::Preferences& preferences, ScanSavedFollowUp& followUp,
                                          ScanWorklistCore core);

// The current job's "analysisStage" for a binding; blocks on the worklist.
ScanWorklistStore::Result<std::optional<std::string>> readAnalysisStage(const ScanWorklistCore& core,
                                                                        const ScanCatalogueBindingValue& binding);

}  // namespace ovelmere
