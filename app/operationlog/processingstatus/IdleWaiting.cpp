/*
 * Decides whether an idle processing step still owes work and, if so, which earlier work it waits
 * behind. Stored preferences say whether work is owed, and the live facts then pick the code: 0
 * for nothing owed, 1 for owed with no listed blocker, and 2 to 5 for a particular blocker.
 */
#include "app/operationlog/processingstatus/IdleWaiting.h"

#include "platform/prefs/Preferences.h"

namespace ovelmere {

using ProcessingStatusWording::IdleStep;

ProcessingStatusWording::IdleWaiting idleWaiting(IdleStep step, const platform::Preferences& preferences,
                                                 const IdleWaitingFacts& facts)
{
    const auto pending = [&](const char* key) { return preferences.boolValue(key); };
    switch (step) {
    case IdleStep::thumbnails:
        return pending("thumbnailBuildInProgress") ? 1 : 0;
    case IdleStep::culling:
        // Either flag alone is enough to owe work.
        if (!pending("cullingPassPending") && !pending("similarGroupingBackstopPending"))
            return 0;
        return facts.thumbnailsBuilding ? 2 : 1;
    case IdleStep::faces:
        if (!pending("faceIndexPassPending") && !pending("faceIndexModelRetryOwed"))
            return 0;
        if (facts.cullingAnalyzing)
            return 3;
        return facts.thumbnailsBuilding ? 2 : 1;
    case IdleStep::search:
        return 0;  // the search row decides its idle text from its own facts
    case IdleStep::negatives:
        if (!pending("negativeDetectionPassPending"))
            return 0;
        // Blockers are tested from the latest to the earliest and the first match wins: with both
        // search and thumbnails building, the answer is 4, not 2.
        if (facts.savedScanStillImporting)
            return 5;
        if (facts.searchBuilding)
            return 4;
        if (facts.cullingAnalyzing)
            return 3;
        return facts.thumbnailsBuilding ? 2 : 1;
    }
    return 0;
}

bool savedScanStillImporting(bool wholeMachineJobRunning, const SavedScanState& savedScan)
{
    // Either condition overrides the saved stage, even when that stage is importing.
    if (wholeMachineJobRunning || savedScan.bindingIsInvalidating)
        return false;
    return savedScan.savedAnalysisStage == SavedScanStage::importing;
}

}  // namespace ovelmere
