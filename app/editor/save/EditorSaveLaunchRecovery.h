#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "app/editor/save/EditorSaveCatalogueStep.h"
#include "app/editor/save/EditorSaveCloseoutChecks.h"
#include "app/editor/save/EditorSaveRecoveryJournal.h"

namespace ovelmere {

class EditorRecipeStore;
class EditorPersonLabelStore;

// Finishes, at launch, the editor saves an interruption left in the journal: a save whose
// destination still holds the proved bytes is closed out (old sidecars retired, the stored edit
// and cached thumbnails of the old pixels cleared, the catalogue refreshed) and its record
// retired; one that provably never reached its destination is dropped; anything else stays for
// a later launch. Left-over staging folders beside the destinations are removed. Photos and
// sidecars are never rewritten here. Main thread; file work on the blocking metadata queue.
namespace EditorSaveLaunchRecovery {

// A recovered save whose photo is catalogued again and still owes culling its analysis.
struct AnalysisTarget {
    QUuid recoveryRecordID{};
    int64_t imageID = 0;
    // Copied from the record: whether a culling pass, or a thumbnail build, was owed already
    // when the save began.
    bool cullingPassWasAlreadyPending = false;
    bool thumbnailBuildWasAlreadyPending = false;
    bool isStalled = false;  // its record has been carried through three launches or more
};

struct Summary {
    int64_t recoveredCount = 0;
    int64_t preCommitRecordCount = 0;
    int64_t pendingCount = 0;
    int64_t stalledPendingCount = 0;
    int64_t newlyStalledCount = 0;
    std::vector<AnalysisTarget> analysisTargets{};  // in the order the records were visited
    std::vector<bool> analysisTargetsStalled{};
    bool blocksOrdinaryMaintenance = false;
    bool journalWasSetAside = false;
};

struct Services {
    EditorSaveRecoveryJournal* journal = nullptr;
    EditorRecipeStore* recipes = nullptr;
    EditorPersonLabelStore* personLabels = nullptr;
    // The catalogue step of a saved photo.
    EditorSaveReplayCatalogueStep replayCatalogue{};
    // Cached thumbnails were removed or made again.
    std::function<void()> thumbnailCacheDidChange{};
    // The operation-log record of an older sidecar left beside a saved photo.
    EditorSaveCloseoutChecks::StaleSidecarNoticeRecorder recordStaleSidecarNotice{};
    // The photos' analysis is owed to culling, which records the journal's phase; otherwise the
    // phase is recorded as soon as the photo is catalogued.
    bool analysisOwedToCulling = false;
};

enum class CommitDisposition { notCommitted, likelyCommitted, uncertain };
// Whether the record's save reached its destination, from what is on disk. Blocks.
CommitDisposition commitDisposition(const EditorSaveRecoveryRecord& record);
// Removes ".ovelmere-replace-*" folders in `folder`. Blocks.
void removeStagingLeftovers(const std::string& folder);

QCoro::Task<Summary> recoverPendingCloseouts(Services services);

// Records culling's finished analysis of saved photos, once each record's files still prove the
// save and its catalogued photo still resolves to them; the first record that fails has its pixel
// closeout reopened, and then nothing is recorded. True when the analysis was recorded.
QCoro::Task<bool> completeAnalysisCloseout(EditorSaveRecoveryJournal* journal, std::vector<QUuid> recordIDs);

}  // namespace EditorSaveLaunchRecovery

}  // namespace ovelmere
