#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "app/savedscan/ScanSavedFollowUpRecords.h"
#include "app/savedscan/ScanWorklistStore.h"
#include "app/scan/CatalogueBindingRegistry.h"

namespace ovelmere {

class ScanCatalogueBinding;

// The end of one step of the follow-up: whether it reached its end, and one sentence.
struct FollowUpStep {
    bool completed = false;
    std::string message{};
};

// The progress of one follow-up run: its three steps and the library thumbnail receipt.
struct CompletionProgress {
    CompletionTicket ticket{};
    std::optional<FollowUpStep> enrichment{};
    std::optional<FollowUpStep> search{};
    std::optional<FollowUpStep> negatives{};
    std::optional<MaterializationReceipt> materialization{};
    // Absent while a step is open; completed only when all three steps and the downloads did.
    std::optional<TerminalResult> terminalResult() const;
};

// The running after-scan follow-up and the tests every result passes before it is accepted.
// Main thread only.
class ScanSavedFollowUp {
public:
    using Listener = std::function<void(const TerminalResult&)>;
    static constexpr const char* kLibraryChangedText =
        "Your library changed before the result of this work could be confirmed.";

    explicit ScanSavedFollowUp(const CatalogueBindingRegistry& bindings) : m_bindings(bindings) {}

    // Installs the run of `ticket`; a newer run takes the place of the one before.
    void install(const CompletionTicket& ticket, std::vector<Listener> listeners);
    // The same, with the job's worklist store and the binding a finished run's result is saved
    // under: once every step has ended, the result is saved and then published.
    void install(const CompletionTicket& ticket, std::vector<Listener> listeners, ScanWorklistStore store,
                 ScanCatalogueBinding* binding);
    // The active run's progress; step updates are made here, then publishIfFinished().
    std::optional<CompletionProgress>& progress() { return m_progress; }
    // Saves the finished run's terminal result under an admission, while its generation is
    // still the job's, then tells the listeners; a replaced generation writes nothing and fails
    // the run with "A newer run took the place of this one before its result was saved.".
    void publishIfFinished();
    const std::optional<CompletionTicket>& activeTicket() const { return m_activeTicket; }

    bool isActive(const CompletionTicket& ticket) const { return m_activeTicket == ticket; }
    // Active, and the binding is not invalidating and its baseline is the ticket's pair.
    bool isCurrent(const CompletionTicket& ticket) const;
    // False without effect for a ticket that is not active; fails the follow-up with
    // kLibraryChangedText for one that is active but no longer current.
    bool confirmResult(const CompletionTicket& ticket);
    // Ends the run of `ticket` (when it is the active one) and tells every listener.
    void fail(const CompletionTicket& ticket, const std::string& message);

    // The last error a follow-up flow caught, logged as "Scan Everything, the work after a scan: …".
    void recordFailure(const std::string& description);
    const std::optional<std::string>& lastFailureText() const { return m_lastFailureText; }

private:
    QCoro::Task<void> publish(CompletionProgress progress, TerminalResult result);
    void tellListeners(const CompletionTicket& ticket, const TerminalResult& result);

    const CatalogueBindingRegistry& m_bindings;
    std::optional<CompletionProgress> m_progress{};
    std::optional<ScanWorklistStore> m_store{};
    ScanCatalogueBinding* m_binding = nullptr;
    bool m_publishing = false;
    std::optional<CompletionTicket> m_activeTicket{};
    std::vector<Listener> m_listeners{};
    std::optional<std::string> m_lastFailureText{};
};

}  // namespace ovelmere
