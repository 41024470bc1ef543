#include "app/savedscan/ScanSavedFollowUp.h"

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
    std::vector<Listener> listeners;
    if (m_activeTicket == ticket) {
        m_activeTicket.reset();
        listeners = std::move(m_listeners);
        m_listeners.clear();
    }
    const TerminalResult result{.completed = false, .messages = {message}};
    for (const Listener& listener : listeners)
        listener(result);
}

void ScanSavedFollowUp::publish(const CompletionTicket& ticket, const TerminalResult& result)
{
    if (m_activeTicket != ticket)
        return;
    m_activeTicket.reset();
    const std::vector<Listener> listeners = std::move(m_listeners);
    m_listeners.clear();
    for (const Listener& listener : listeners)
        listener(result);
}

void ScanSavedFollowUp::recordFailure(const std::string& description)
{
    static const platform::Logger logger(std::string(platform::kAppLogSubsystem), "Scan");
    m_lastFailureText = description;
    logger.error("Scan Everything, the work after a scan: " + description);
}

}  // namespace ovelmere
