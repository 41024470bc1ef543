#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <QObject>
#include <qcoro/qcorotask.h>

#include "app/savedscan/SavedAnalysisStage.h"
#include "app/savedscan/ScanSavedFollowUpRecords.h"
#include "app/savedscan/ScanWorklistStore.h"
#include "app/scan/records/CatalogueBindingRegistry.h"

namespace ovelmere {

class ScanCatalogueBinding;

namespace platform {
class Preferences;
}

// The end of one step of the follow-up: whether it reached its end, and one sentence.
struct FollowUpStep {
    bool completed = false;
    std::string message{};
};

// The progress of one follow-up run: its listeners, three steps, the library thumbnail receipt
// and the flags that tell which services have taken the run's work.
struct CompletionProgress {
    using Listener = std::function<void(const TerminalResult&)>;
    CompletionTicket ticket{};
    std::vector<Listener> listeners{};
    std::optional<FollowUpStep> enrichment{};
    std::optional<FollowUpStep> search{};
    std::optional<FollowUpStep> negatives{};
    std::optional<MaterializationReceipt> materialization{};
    bool allowsExplicitSearchResume = false;
    bool searchStarted = false;
    bool negativesStarted = false;
    bool resumeNegativesOnEnrichmentEnd = false;
    bool publishing = false;
    // Absent while a step is open; completed only when all three steps and the downloads did.
    std::optional<TerminalResult> terminalResult() const;
};

// The running after-scan follow-up, the tests every result passes before it is accepted, and
// the step updates the culling, thumbnail, search-index and film-negative services report.
// At most one run is tracked; a newer run takes the place of an older one and tells the older
// one's listeners. Main thread only.
class ScanSavedFollowUp : public QObject {
    Q_OBJECT
public:
    using Listener = CompletionProgress::Listener;
    static constexpr const char* kLibraryChangedText =
        "Your library changed before the result of this work could be confirmed.";
    static constexpr const char* kAlreadyUnderWayText =
        "The work that follows a scan is already under way. Open the scan again when it has finished.";

    // Without `preferences` no analysis stage is saved and every stage reads as absent.
    explicit ScanSavedFollowUp(const CatalogueBindingRegistry& bindings, platform::Preferences* preferences = nullptr,
                               QObject* parent = nullptr);

    // Installs the run of `ticket`; a newer run takes the place of the one before, whose
    // listeners hear "A newer run of the work that follows a scan took the place of this one.".
    void install(const CompletionTicket& ticket, std::vector<Listener> listeners);
    // The same, with the job's worklist store and the binding a finished run's result is saved
    // under: once every step has ended, the result is saved and then published.
    void install(const CompletionTicket& ticket, std::vector<Listener> listeners, ScanWorklistStore store,
                 ScanCatalogueBinding* binding);
    // The active run's progress.
    std::optional<CompletionProgress>& progress() { return m_progress; }
    const std::optional<CompletionProgress>& progress() const { return m_progress; }
    const std::optional<ScanWorklistStore>& store() const { return m_store; }
    std::optional<CompletionTicket> activeTicket() const;
    // Joins the active run of the store's job when its ticket is current; false otherwise.
    bool attachListener(const std::string& jobID, Listener listener);

    // Saves the finished run's terminal result under an admission, while its generation is
    // still the job's, then tells the listeners; a replaced generation writes nothing and fails
    // the run with "A newer run took the place of this one before its result was saved.".
    void publishIfFinished();

    bool isActive(const CompletionTicket& ticket) const;
    // Active, and the binding is not invalidating and its baseline is the ticket's pair.
    bool isCurrent(const CompletionTicket& ticket) const;
    // False without effect for a ticket that is not active; fails the follow-up with
    // kLibraryChangedText for one that is active but no longer current.
    bool confirmResult(const CompletionTicket& ticket);
    // Ends the run of `ticket` (when it is the active one) and tells every listener.
    void fail(const CompletionTicket& ticket, const std::string& message);

    // What the services ask.
    std::optional<CompletionTicket> currentTicket(const std::optional<std::string>& jobID) const;
    std::optional<CompletionTicket> ticketAwaitingSearch() const;
    std::optional<CompletionTicket> ticketAwaitingNegatives() const;
    bool explicitSearchResumeAllowed() const;
    std::optional<CompletionTicket> claimSearch();
    std::optional<CompletionTicket> claimNegatives();

    // Step updates; each confirms its ticket first and stops quietly when that fails.
    void finishEnrichment(const CompletionTicket& ticket);
    void enrichmentStopped(const CompletionTicket& ticket, const std::string& message, bool resumeNegatives);
    void searchStopped(const CompletionTicket& ticket, const std::string& message);
    void searchPaused(const std::string& message);
    // The search step settled for the active run, also over an ended step; nothing is published.
    void searchSettled(const std::string& message);
    // The negatives step of a pass that ended; publishes.
    void negativesSettled(const CompletionTicket& ticket, bool completed, const std::string& message);
    void resumeNegativesIfWaiting();

    // A saved receipt as a step: (usable, line).
    static std::pair<bool, std::string> stepFromReceipt(const std::optional<AnalysisReceipt>& receipt,
                                                        const CompletionTicket& ticket, const std::string& work);

    // The follow-up whose library thumbnail downloads run now.
    const std::optional<CompletionTicket>& materializationTicket() const { return m_materializationTicket; }
    void beginMaterializationActivity(const CompletionTicket& ticket);
    void endMaterializationActivity(const CompletionTicket& ticket);

    // Jobs whose follow-up work runs now; a starter inserts before it creates the run task.
    std::set<std::string>& inFlightJobIDs() { return m_inFlightJobIDs; }
    const std::set<std::string>& inFlightJobIDs() const { return m_inFlightJobIDs; }
    // Jobs whose progress was installed, or whose scan took up its work by itself, in this process.
    std::set<std::string>& startedJobIDs() { return m_startedJobIDs; }

    // The saved analysis stage of the current catalogue; null without preferences.
    SavedAnalysisStage* analysisStage() { return m_stage ? &*m_stage : nullptr; }
    std::optional<SavedAnalysisStage::Stage> savedStage() const;
    platform::Preferences* preferences() const { return m_preferences; }
    const CatalogueBindingRegistry& bindings() const { return m_bindings; }

    // The last error a follow-up flow caught, logged as "Scan Everything, the work after a scan: …".
    void recordFailure(const std::string& description);
    const std::optional<std::string>& lastFailureText() const { return m_lastFailureText; }
    // The end of a run that a saved scan took up by itself, written to the log.
    static void logSelfStartedEnd(bool completed, const std::vector<std::string>& messages);

signals:
    // "savedScanResumeNegatives": only the look for film negatives is left of the follow-up.
    void resumeNegativesRequested();
    void materializationTicketChanged();

private:
    QCoro::Task<void> publish(CompletionProgress progress, TerminalResult result);
    void tellListeners(const CompletionTicket& ticket, const TerminalResult& result);
    bool stageIs(SavedAnalysisStage::Stage stage) const;

    const CatalogueBindingRegistry& m_bindings;
    platform::Preferences* m_preferences = nullptr;
    std::set<std::string> m_inFlightJobIDs{};
    std::set<std::string> m_startedJobIDs{};
    std::optional<SavedAnalysisStage> m_stage{};
    std::optional<CompletionProgress> m_progress{};
    std::optional<ScanWorklistStore> m_store{};
    ScanCatalogueBinding* m_binding = nullptr;
    std::optional<CompletionTicket> m_materializationTicket{};
    std::optional<std::string> m_lastFailureText{};
};

}  // namespace ovelmere
