/*
 * Keeps the state of one running follow-up in memory: steps record their outcome, and once
 * enrichment, search and negatives each have one, the combined result is saved and the listeners
 * are told. Step reports that carry a ticket count only while it is the installed one; if the
 * library has changed since, the run ends as failed. Saving is a coroutine on the caller's side
 * with its write on the saved-scan queue, and starts at most once per run. Listeners hear one
 * result, after the run's state has been cleared.
 */
#include "app/savedscan/ScanSavedFollowUp.h"

#include <cctype>

#include <QPointer>

#include "app/savedscan/SavedScanQueue.h"
#include "app/savedscan/ScanCatalogueBinding.h"
#include "app/savedscan/ScanFollowUpState.h"
#include "platform/log/Logger.h"

namespace ovelmere {

namespace {

constexpr const char* kNegativesStillToDo = "Looking for film negatives is still to be done.";

const platform::Logger& scanLogger()
{
    static const platform::Logger logger(std::string(platform::kAppLogSubsystem), "Scan");
    return logger;
}

}  // namespace

std::optional<TerminalResult> CompletionProgress::terminalResult() const
{
    // A step counts as reported even when it failed, so a failed run also reaches its end.
    // Materialization is optional: none leaves the outcome alone, while one that did not complete
    // makes the whole result incomplete even if the three steps succeeded.
    if (!enrichment || !search || !negatives)
        return std::nullopt;
    TerminalResult result{.completed = enrichment->completed && search->completed && negatives->completed &&
                                       (!materialization || materialization->completed),
                          .jobID = ticket.jobID,
                          .generation = ticket.generation};
    if (materialization)
        result.messages = materialization->messages;
    // The order is fixed: materialization messages first, then enrichment, search and negatives.
    // Two materialization messages therefore give five in all.
    for (const FollowUpStep* step : {&*enrichment, &*search, &*negatives})
        result.messages.push_back(step->message);
    return result;
}

ScanSavedFollowUp::ScanSavedFollowUp(const CatalogueBindingRegistry& bindings, platform::Preferences* preferences,
                                     QObject* parent)
    : QObject(parent), m_bindings(bindings), m_preferences(preferences)
{
    // Without preferences m_stage stays empty and savedStage answers none, so no ticket is ever
    // found waiting for search or negatives.
    if (m_preferences)
        m_stage.emplace(*m_preferences, m_bindings, m_inFlightJobIDs);
}

void ScanSavedFollowUp::install(const CompletionTicket& ticket, std::vector<Listener> listeners)
{
    // The old run has to be failed before m_progress is overwritten, or its listeners would be
    // dropped without an answer.
    if (m_progress)
        fail(m_progress->ticket, "A newer run of the work that follows a scan took the place of this one.");
    m_progress = CompletionProgress{.ticket = ticket, .listeners = std::move(listeners)};
    m_startedJobIDs.insert(ticket.jobID);
    // A run installed through this overload alone has no store or binding, and publishIfFinished
    // does nothing for it.
    m_store.reset();
    m_binding = nullptr;
}

void ScanSavedFollowUp::install(const CompletionTicket& ticket, std::vector<Listener> listeners,
                                ScanWorklistStore store, ScanCatalogueBinding* binding)
{
    // This comes first because the shorter overload clears m_store and m_binding, which are filled
    // just after.
    install(ticket, std::move(listeners));
    m_store.emplace(std::move(store));
    m_binding = binding;
}

std::optional<CompletionTicket> ScanSavedFollowUp::activeTicket() const
{
    if (!m_progress)
        return std::nullopt;
    return m_progress->ticket;
}

bool ScanSavedFollowUp::attachListener(const std::string& jobID, Listener listener)
{
    // On false the listener is not kept and will not be called, so the caller has to deal with
    // that case itself.
    if (!m_progress || m_progress->ticket.jobID != jobID || !isCurrent(m_progress->ticket))
        return false;
    m_progress->listeners.push_back(std::move(listener));
    return true;
}

void ScanSavedFollowUp::tellListeners(const CompletionTicket& ticket, const TerminalResult& result)
{
    // Keeps the late result of a replaced run from reaching the listeners of the run that took its
    // place.
    if (!isActive(ticket))
        return;
    // The listeners are moved out and the state cleared before any is called, so one that installs
    // a new run does not disturb this loop. The ticket may refer into m_progress, as it does when
    // install fails the old run, so it must not be read after the reset.
    const std::vector<Listener> listeners = std::move(m_progress->listeners);
    m_progress.reset();
    m_store.reset();
    m_binding = nullptr;
    for (const Listener& listener : listeners)
        if (listener)
            listener(result);
}

void ScanSavedFollowUp::publishIfFinished()
{
    // The publishing flag stops a second save when another step reports while the first save is
    // still waiting.
    if (!m_progress || m_progress->publishing || !m_store || !m_binding)
        return;
    const std::optional<TerminalResult> result = m_progress->terminalResult();
    if (!result)
        return;
    m_progress->publishing = true;
    publish(*m_progress, *result);
}

QCoro::Task<void> ScanSavedFollowUp::publish(CompletionProgress progress, TerminalResult result)
{
    // The object can be destroyed during any wait, so self is tested after each one before a
    // member is touched. Progress and result are taken by value because m_progress may be reset or
    // replaced meanwhile.
    QPointer self(this);
    const CompletionTicket ticket = progress.ticket;
    // The binding may go before this follow-up does (at quit): it is checked after each wait.
    const QPointer<ScanCatalogueBinding> binding = m_binding;
    // A copy, since installing another run resets m_store while this one is suspended.
    const ScanWorklistStore store = *m_store;
    std::optional<std::string> error;
    std::optional<QUuid> reservation;
    const ScanCatalogueBinding::Admission admission = co_await binding->admitSavedScan(ticket.binding);
    if (!self)
        co_return;
    if (admission.error) {
        error = admission.error->description();
    } else {
        // Noted before the confirmation, so that a refused confirmation still releases the
        // reservation further down.
        reservation = admission.reservation->id;
        const auto refused = co_await binding->confirmAdmission(*admission.reservation);
        if (!self)
            co_return;
        if (refused)
            error = refused->description();
    }
    // value_or keeps an earlier error, which says more than the closed binding does.
    if (!binding)
        error = error.value_or("The saved scan's library binding closed before its result was saved.");
    if (!error) {
        std::function<ScanFollowUpState::Result<bool>()> work = [store, ticket, result] {
            return ScanFollowUpState::saveTerminalResult(store, ticket, result);
        };
        const ScanFollowUpState::Result<bool> saved = co_await runOnSavedScanQueue(std::move(work));
        if (!self)
            co_return;
        if (saved.failure) {
            error = saved.failure->description();
        } else if (*saved.value) {
            // The admission is given back before the listeners run, so it is no longer held while
            // they act on the result.
            if (binding)
                binding->release(*reservation);
            // The run may have been replaced or the library changed during the save. The first is
            // then ignored, and the second is told to the listeners as a failure in place of this
            // result.
            if (confirmResult(ticket))
                tellListeners(ticket, result);
            co_return;
        } else {
            // A false without a failure means that the stored generation has moved on and nothing
            // was written.
            fail(ticket, "A newer run took the place of this one before its result was saved.");
            if (binding)
                binding->release(*reservation);
            co_return;
        }
    }
    if (!self)
        co_return;
    if (reservation && binding)
        binding->release(*reservation);
    // The steps' own messages are kept and the reason is added last, but the result counts as not
    // completed. An error is set on every path that gets here.
    TerminalResult unsaved{.completed = false, .messages = result.messages};
    unsaved.messages.push_back("The result of this work could not be saved. " + *error);
    if (confirmResult(ticket))
        tellListeners(ticket, unsaved);
}

bool ScanSavedFollowUp::isActive(const CompletionTicket& ticket) const
{
    return m_progress && m_progress->ticket == ticket;
}

bool ScanSavedFollowUp::isCurrent(const CompletionTicket& ticket) const
{
    // Being active only needs the same ticket; being current also needs the library binding the
    // ticket was issued for to be the baseline still.
    return isActive(ticket) && !m_bindings.isInvalidating() && m_bindings.baseline() == ticket.binding;
}

bool ScanSavedFollowUp::confirmResult(const CompletionTicket& ticket)
{
    if (!isActive(ticket))
        return false;
    // This check has a side effect: a changed library ends the run here. After a false m_progress
    // may be empty, so callers test this first and read m_progress only when it answered true.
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

std::optional<SavedAnalysisStage::Stage> ScanSavedFollowUp::savedStage() const
{
    return m_stage ? m_stage->read() : std::nullopt;
}

bool ScanSavedFollowUp::stageIs(SavedAnalysisStage::Stage stage) const
{
    return savedStage() == stage;
}

std::optional<CompletionTicket> ScanSavedFollowUp::currentTicket(const std::optional<std::string>& jobID) const
{
    if (!m_progress || !jobID || *jobID != m_progress->ticket.jobID || !isCurrent(m_progress->ticket))
        return std::nullopt;
    return m_progress->ticket;
}

std::optional<CompletionTicket> ScanSavedFollowUp::ticketAwaitingSearch() const
{
    // Both records have to agree: no search outcome in memory, and a saved stage that still waits
    // for the search.
    if (!m_progress || !isCurrent(m_progress->ticket) || m_progress->search ||
        !stageIs(SavedAnalysisStage::Stage::awaitingSearch))
        return std::nullopt;
    return m_progress->ticket;
}

std::optional<CompletionTicket> ScanSavedFollowUp::ticketAwaitingNegatives() const
{
    if (!m_progress || !isCurrent(m_progress->ticket) || m_progress->negatives ||
        !stageIs(SavedAnalysisStage::Stage::awaitingNegatives))
        return std::nullopt;
    return m_progress->ticket;
}

bool ScanSavedFollowUp::explicitSearchResumeAllowed() const
{
    return m_progress && m_progress->allowsExplicitSearchResume && ticketAwaitingSearch();
}

std::optional<CompletionTicket> ScanSavedFollowUp::claimSearch()
{
    std::optional<CompletionTicket> ticket = ticketAwaitingSearch();
    if (ticket) {
        // Marking the start tells enrichmentStopped to leave the search to report for itself.
        // Clearing the other flag makes an explicit resume a one-time offer.
        m_progress->searchStarted = true;
        m_progress->allowsExplicitSearchResume = false;
    }
    return ticket;
}

std::optional<CompletionTicket> ScanSavedFollowUp::claimNegatives()
{
    std::optional<CompletionTicket> ticket = ticketAwaitingNegatives();
    if (ticket)
        m_progress->negativesStarted = true;
    return ticket;
}

void ScanSavedFollowUp::finishEnrichment(const CompletionTicket& ticket)
{
    // The first outcome stands; a second report for the same step is ignored.
    if (!confirmResult(ticket) || m_progress->enrichment)
        return;
    m_progress->enrichment =
        FollowUpStep{true, "Thumbnails, sharpness scores, groups of similar photos and face recognition are finished."};
    resumeNegativesIfWaiting();
    publishIfFinished();
}

void ScanSavedFollowUp::enrichmentStopped(const CompletionTicket& ticket, const std::string& message,
                                          bool resumeNegatives)
{
    if (!confirmResult(ticket) || m_progress->enrichment)
        return;
    m_progress->enrichment = FollowUpStep{false, message};
    if (resumeNegatives) {
        resumeNegativesIfWaiting();
    } else {
        // With nothing to resume, steps that have not begun are closed as not done, because
        // terminalResult would otherwise wait for them without end.
        if (!m_progress->searchStarted && !m_progress->search)
            searchStopped(ticket, "The search index is still to be built.");
        // m_progress is tested again because searchStopped can end the run when the library has
        // changed.
        if (m_progress && m_progress->resumeNegativesOnEnrichmentEnd && !m_progress->negativesStarted &&
            !m_progress->negatives)
            m_progress->negatives = FollowUpStep{false, kNegativesStillToDo};
    }
    publishIfFinished();
}

void ScanSavedFollowUp::searchStopped(const CompletionTicket& ticket, const std::string& message)
{
    if (!confirmResult(ticket) || m_progress->search)
        return;
    m_progress->search = FollowUpStep{false, message};
    // The negatives come after the search, so a stopped search closes both steps and the run need
    // not wait for a pass that will not start.
    m_progress->negatives = FollowUpStep{false, kNegativesStillToDo};
    publishIfFinished();
}

void ScanSavedFollowUp::searchPaused(const std::string& message)
{
    if (m_progress && isCurrent(m_progress->ticket) && stageIs(SavedAnalysisStage::Stage::awaitingSearch))
        searchStopped(m_progress->ticket, message);
}

void ScanSavedFollowUp::searchSettled(const std::string& message)
{
    // Only records the outcome, without checking a ticket or publishing; the run is published when
    // a later step calls publishIfFinished.
    if (m_progress)
        m_progress->search = FollowUpStep{true, message};
}

void ScanSavedFollowUp::negativesSettled(const CompletionTicket& ticket, bool completed, const std::string& message)
{
    if (!confirmResult(ticket) || m_progress->negatives)
        return;
    m_progress->negatives = FollowUpStep{completed, message};
    publishIfFinished();
}

void ScanSavedFollowUp::resumeNegativesIfWaiting()
{
    if (!m_progress || !m_progress->resumeNegativesOnEnrichmentEnd || m_progress->negatives ||
        !stageIs(SavedAnalysisStage::Stage::awaitingNegatives))
        return;
    // Cleared before the signal, so a slot that leads back here does not ask a second time.
    m_progress->resumeNegativesOnEnrichmentEnd = false;
    emit resumeNegativesRequested();
}

std::pair<bool, std::string> ScanSavedFollowUp::stepFromReceipt(const std::optional<AnalysisReceipt>& receipt,
                                                                const CompletionTicket& ticket, const std::string& work)
{
    // A missing receipt counts as done, only without its numbers. Work named "the search index" is
    // reported as "The search index was finished by an earlier run."
    if (!receipt) {
        std::string named = work;
        // The cast to unsigned char is needed because toupper is undefined for negative char
        // values other than EOF.
        if (!named.empty())
            named[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(named[0])));
        return {true, named + " was finished by an earlier run. Its numbers were not kept."};
    }
    // Job and generation both have to match: a receipt of generation 3 is not used for a ticket of
    // generation 4, even for the same job.
    if (receipt->jobID == ticket.jobID && receipt->generation == ticket.generation)
        return {true, receipt->message};
    return {false, "The saved result of " + work + " is from a different run, so it was not used."};
}

void ScanSavedFollowUp::beginMaterializationActivity(const CompletionTicket& ticket)
{
    m_materializationTicket = ticket;
    emit materializationTicketChanged();
}

void ScanSavedFollowUp::endMaterializationActivity(const CompletionTicket& ticket)
{
    // A late end from an earlier ticket neither clears the activity of a newer one nor emits the
    // signal.
    if (m_materializationTicket != ticket)
        return;
    m_materializationTicket.reset();
    emit materializationTicketChanged();
}

void ScanSavedFollowUp::recordFailure(const std::string& description)
{
    m_lastFailureText = description;
    scanLogger().error("Scan Everything, the work after a scan: " + description);
}

void ScanSavedFollowUp::logSelfStartedEnd(bool completed, const std::vector<std::string>& messages)
{
    std::string joined;
    // Joins with single spaces: "A" and "B" become "A B", with no space in front of the first.
    for (const std::string& message : messages)
        joined += (joined.empty() ? "" : " ") + message;
    if (completed)
        scanLogger().notice("Scan Everything: the work after the scan finished by itself after a restart. " + joined);
    else
        scanLogger().error(
            "Scan Everything: the scan took up its remaining work by itself after a restart, and that did not finish. " +
            joined);
}

}  // namespace ovelmere
