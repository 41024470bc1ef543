#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <QUuid>

namespace ovelmere {

namespace platform {
class Preferences;
}

// What the editor-save recovery found at launch.
// A recovered save's photo, catalogued again, that still owes its analysis.
struct EditorSaveAnalysisTarget {
    QUuid recoveryRecordID{};
    int64_t imageID = 0;
};

struct EditorSaveRecoverySummary {
    int64_t recoveredCount = 0;
    int64_t preCommitRecordCount = 0;
    int64_t pendingCount = 0;
    int64_t stalledPendingCount = 0;
    int64_t newlyStalledCount = 0;
    std::vector<bool> analysisTargetsStalled{};  // one per photo that still owes analysis
    std::vector<EditorSaveAnalysisTarget> analysisTargets{};  // the same photos, in the same order
    bool blocksOrdinaryMaintenance = false;
    bool journalWasSetAside = false;
};

struct LaunchAlertContent {
    std::string title{};
    std::string text{};
    std::vector<std::string> buttons{};
};

// The developer line written when saves are pending; none when nothing is pending.
std::optional<std::string> editorSaveRecoveryLine(const EditorSaveRecoverySummary& summary);
// The warning shown when saves still need attention or could not be verified; none otherwise.
std::optional<LaunchAlertContent> editorSaveRecoveryAlert(const EditorSaveRecoverySummary& summary);
LaunchAlertContent journalSetAsideAlert();

// The passes owed from the last run, in order of precedence; one launch starts at most one.
enum class OwedPass { none, thumbnails, culling, faceIndex, faceIndexModelRetry };

// Reads the owed-pass flags of the preferences. `modelRetryAttempted` is the per-process flag.
OwedPass firstOwedPass(const platform::Preferences& preferences, bool modelRetryAttempted);

}  // namespace ovelmere
