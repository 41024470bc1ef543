#include "app/savedscan/ScanSavedFollowUp.h"

#include "app/savedscan/SavedScanQueue.h"
#include "app/savedscan/ScanCatalogueBinding.h"
#include "app/savedscan/ScanFollowUpState.h"
#include "platform/log/Logger.h"

namespace ovelmere {

std::optional<TerminalResult> CompletionProgress::terminalResult() const
{
    if (!enrichment || !search || !negatives)
        return std::nullopt;
    TerminalResult result{.completed = enrichment->completed && search->completed && negatives->completed &&
                                       (!materialization || materialization->completed),
                          .jobID = ticket.jobID,
                          .generation = ticket.generation};
    if (materialization)
        result.messages = materialization->messages;
    for (const FollowUpStep* step : {&*enrichment, &*search, &*negatives})
        result.messages.push_back(step->message);
    return result;
}

void ScanSavedFollowUp::install(const CompletionTicket& ticket, std::vector<Listener> listeners)
{
    m_activeTicket = ticket;
    m_listeners = std::move(listeners);
    m_progress = CompletionProgress{.ticket = ticket};
    m_store.reset();
    m_binding = nullptr;
    m_publishing = false;
}

void ScanSavedFollowUp::install(const CompletionTicket& ticket, std::vector<Listener> listeners,
                                ScanWorklistStore store, ScanCatalogueBinding* binding)
{
    install(ticket, std::move(listeners));
    m_store.emplace(std::move(store));
    m_binding = binding;
}

void ScanSavedFollowUp::tellListeners(const CompletionTicket& ticket, const TerminalResult& result)
{
    if (m_activeTicket != ticket)
        return;
    m_activeTicket.reset();
    m_progress.reset();
    m_publishing = false;
    const std::vector<Listener> listeners = std::move(m_listeners);
    m_listeners.clear();
    for (const Listener& listener : listeners)
        listener(result);
}

void ScanSavedFollowUp::publishIfFinished()
{
    if (!m_progress || m_publishing || !m_store || !m_binding)
        return;
    const std::optional<TerminalResult> result = m_progress->terminalResult();
    if (!result)
        return;
    m_publishing = true;
    publish(*m_progress, *result);
}

QCoro::Task<void> ScanSavedFollowUp::publish(CompletionProgress progress, TerminalResult result)
{
    const CompletionTicket ticket = progress.ticket;
    ScanCatalogueBinding* binding = m_binding;
    const ScanWorklistStore store = *m_store;
    std::optional<std::string> error;
    std::optional<QUuid> reservation;
    const ScanCatalogueBinding::Admission admission = co_await binding->admitSavedScan(ticket.binding);
    if (admission.error) {
        error = admission.error->description();
    } else {
        reservation = admission.reservation->id;
        if (const auto refused = co_await binding->confirmAdmission(*admission.reservation))
            error = refused->description();
    }
    if (!error) {
        std::function<ScanFollowUpState::Result<bool>()> work = [store, ticket, result] {
            return ScanFollowUpState::saveTerminalResult(store, ticket, result);
        };
        const ScanFollowUpState::Result<bool> saved = co_await runOnSavedScanQueue(std::move(work));
        if (saved.failure) {
            error = saved.failure->description();
        } else if (*saved.value) {
            binding->release(*reservation);
            if (confirmResult(ticket))
                tellListeners(ticket, result);
            co_return;
        } else {
            fail(ticket, "A newer run took the place of this one before its result was saved.");
            binding->release(*reservation);
            co_return;
        }
    }
    if (reservation)
        binding->release(*reservation);
    TerminalResult unsaved{.completed = false, .messages = result.messages};
    unsaved.messages.push_back("The result of this work could not be saved. " + *error);
    if (confirmResult(ticket))
        tellListeners(ticket, unsaved);
}

bool ScanSavedFollowUp::isCurrent(const CompletionTicket& ticket) const
{
    return isActive(ticket) && !m_bindings.isInvalidating() && m_bindings.baseline() == ticket.binding;
}

bool ScanSavedFollowUp::confirmResult(const CompletionTicket& ticket)
{
    if (!isActive(ticket))
        return false;
    if (!isCurrent(ticket)) {
        fail(ticket, kLibraryChangedText);
        return false;
    }
    return true;
}

void ScanSavedFollowUp::fail(const CompletionTicket& ticket, const std::string& message)
{
    tellListeners(ticket, TerminalResult{.completed = false, .messages = {message}});
}

void ScanSavedFollowUp::recordFailure(const std::string& description)
{
    static const platform::Logger logger(std::string(platform::kAppLogSubsystem), "Scan");
    m_lastFailureText = description;
    logger.error("Scan Everything, the work after a scan: " + description);
}

}  // namespace ovelmere
