/*
 * Turns the result of the editor-save recovery into a console line and alert texts, and picks the
 * one owed pass to start from the preference flags. The functions only read their arguments and
 * show or store nothing themselves, so the caller prints the line, runs the alert and acts on the
 * button chosen. The order of the alert's buttons is part of that arrangement.
 */
#include "app/launch/LaunchRecoveryReport.h"

#include "platform/prefs/Preferences.h"

namespace ovelmere {

std::optional<std::string> editorSaveRecoveryLine(const EditorSaveRecoverySummary& s)
{
    // Recovered saves alone give no line: recovered=2 with pending=0 stays silent.
    if (s.pendingCount < 1)
        return std::nullopt;
    return "[WARN editorSaveRecovery] launch replay: recovered=" + std::to_string(s.recoveredCount)
           + " preCommit=" + std::to_string(s.preCommitRecordCount) + " pending=" + std::to_string(s.pendingCount)
           + " stalled=" + std::to_string(s.stalledPendingCount) + " newlyStalled="
           + std::to_string(s.newlyStalledCount);
}

std::optional<LaunchAlertContent> editorSaveRecoveryAlert(const EditorSaveRecoverySummary& s)
{
    // Pending saves that are not yet stalled. With 3 pending and 2 stalled, one is open and the
    // first text is used. With 2 pending, both stalled and none newly so, there is no alert, which
    // keeps old stalled saves from being announced at each launch.
    const int64_t open = s.pendingCount - s.stalledPendingCount;
    if (open < 1 && s.newlyStalledCount < 1)
        return std::nullopt;
    LaunchAlertContent alert;
    if (open >= 1) {
        alert.title = open == 1 ? "A previous photo save still needs attention"
                                : "Previous photo saves still need attention";
        alert.text = "Ovelmere preserved the incomplete save state instead of guessing or discarding it. If the "
                     "saved photo or its sidecar is not on this computer, make it available here. If the photo is "
                     "no longer in your library, import its folder. If the sidecar write was interrupted, save "
                     "that edited photo again. Ovelmere will verify the remaining work at the next launch.";
    } else {
        alert.title = s.stalledPendingCount == 1 ? "A previous photo save could not be verified"
                                                 : "Previous photo saves could not be verified";
        alert.text = "Ovelmere tried on several launches and could not finish verifying the save, usually because "
                     "the saved photo or its sidecar was moved, changed, or is no longer available locally. It "
                     "will keep checking quietly and will finish automatically if the files come back. Stop "
                     "Tracking abandons that verification instead; either way no files are changed, and the photo "
                     "can simply be saved again.";
    }
    // LaunchSequence tells the buttons apart by position: 0 is OK and 1 is Stop Tracking. A button
    // inserted before the second would change what a click does.
    alert.buttons.push_back("OK");
    if (s.stalledPendingCount >= 1) {
        if (open >= 1)
            alert.text += "\n\nSaves that repeated launches could not verify can be dropped with Stop Tracking; no "
                          "files are changed.";
        alert.buttons.push_back("Stop Tracking Stalled Saves");
    }
    return alert;
}

LaunchAlertContent journalSetAsideAlert()
{
    return {"Save-recovery records were set aside",
            "Ovelmere’s record of interrupted photo saves could not be read on several launches, so the unreadable "
            "data was preserved for diagnosis and set aside. No photographs or sidecars were changed.",
            {"OK"}};
}

// Flags are read and not cleared, so a pass that does not get started is still owed next time. Two
// flags lead to the culling pass, and the caller has to read the backstop flag itself to tell them
// apart.
OwedPass firstOwedPass(const platform::Preferences& preferences, bool modelRetryAttempted)
{
    if (preferences.boolValue("thumbnailBuildInProgress"))
        return OwedPass::thumbnails;
    if (preferences.boolValue("cullingPassPending") || preferences.boolValue("similarGroupingBackstopPending"))
        return OwedPass::culling;
    if (preferences.boolValue("faceIndexPassPending"))
        return OwedPass::faceIndex;
    if (!modelRetryAttempted && preferences.boolValue("faceIndexModelRetryOwed"))
        return OwedPass::faceIndexModelRetry;
    return OwedPass::none;
}

}  // namespace ovelmere
