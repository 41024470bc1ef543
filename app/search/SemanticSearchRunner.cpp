/*
 * Runs semantic searches through the core, one after another, and keeps the progress, messages and
 * empty-index tells that each tab shows. The prepare coroutine asks the preparer what is missing,
 * starts or joins a search for each key, awaits the shared reports and then asks the preparer
 * again. Searches queue up because each awaits the report of the one before it, and callers that
 * need the same key share one search. Stopping raises a generation counter, and work that holds an
 * older snapshot gives up at its next check. A runner can be destroyed while a coroutine is
 * suspended, so a QPointer guards member access after waits.
 */
#include "app/search/SemanticSearchRunner.h"

#include <algorithm>
#include <coroutine>
#include <iostream>
#include <limits>

#include <QCoreApplication>
#include <QDateTime>
#include <QTimer>
#include <QPointer>
#include <qcoro/qcorotimer.h>

#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "app/search/EmbeddingVectors.h"
#include "app/search/SearchModelFiles.h"
#include "app/search/SearchModelHolder.h"
#include "app/search/SearchModelIdentity.h"
#include "app/search/SemanticTokenizerTable.h"
#include "app/thumbnails/lanes/ThumbnailLaneScheduler.h"
#include "platform/log/Logger.h"

namespace ovelmere {

namespace {

constexpr uint64_t kNoCap = 10000;

platform::Logger logger()
{
    return platform::Logger(std::string(platform::kAppLogSubsystem), "SemanticSearch");
}

// These two kinds are the ones prepare searches for; other predicates pass through it without
// starting any work.
bool isSemantic(const coreapi::QueryPredicate& predicate)
{
    return predicate.kind == "looks_like" || predicate.kind == "similar_to";
}

// Default preparer. The lists are taken by value so that the coroutine frame owns them while it is
// suspended.
QCoro::Task<coreapi::SemanticPrepareResult> prepareInCore(std::vector<coreapi::QueryPredicate> predicates,
                                                          std::vector<coreapi::Connector> connectors)
{
    auto preparing = coreapi::semanticSearchPrepare(std::move(predicates), std::move(connectors));
    co_return co_await preparing;
}

QCoro::Task<coreapi::SemanticSearchStart> startInCore(coreapi::SemanticSearchRequest request)
{
    co_return co_await coreapi::semanticSearchStart(std::move(request));
}

QCoro::Task<coreapi::SemanticSearchStatus> pollInCore(int64_t jobId)
{
    co_return co_await coreapi::semanticSearchPoll(jobId);
}

QCoro::Task<void> cancelInCore(int64_t jobId)
{
    co_await coreapi::semanticSearchCancel(jobId);
}

// The cap is set only when the core says one applies; otherwise the field keeps its default.
// Limiting it to the int64_t maximum lets it be converted to a signed count without overflow.
SemanticPreparation readyFrom(const coreapi::SemanticPrepareResult& result)
{
    SemanticPreparation ready{.ordersByScore = result.ordersByScore};
    if (result.displayCapApplies)
        ready.displayCap = std::min<uint64_t>(result.displayCap, uint64_t(std::numeric_limits<int64_t>::max()));
    return ready;
}

}  // namespace

// Identity of a search for sharing, remembering and the census. A missing op counts as "medium",
// so a condition without an op and one that says "medium" share a single search.
SemanticSearchKey semanticSearchKey(const coreapi::QueryPredicate& predicate)
{
    return {predicate.kind, predicate.value.value_or(""), predicate.op.value_or("medium")};
}

// The report of one per-key search, awaited by every prepare that asked for its key. Waiters
// resume from the event loop, never inside the call that finishes the search.
struct SemanticSearchRunner::SharedReport {
    // Empty until finish runs; from then on an await returns at once without suspending.
    std::optional<SemanticSearchJobReport> report{};
    // Coroutines suspended on this report, each resumed once.
    std::vector<std::coroutine_handle<>> waiters{};

    void finish(SemanticSearchJobReport value)
    {
        // Stored before any waiter is queued, because a resumed waiter reads it straight away.
        report = std::move(value);
        // The exchange empties the list first, so a handle cannot be resumed a second time. The
        // queued calls need a running event loop to be delivered.
        for (std::coroutine_handle<> waiter : std::exchange(waiters, {}))
            QMetaObject::invokeMethod(QCoreApplication::instance(), [waiter] { waiter.resume(); }, Qt::QueuedConnection);
    }

    // Holds only a reference, so whoever awaits must keep the report alive. The prepare and
    // runSearch coroutines do so with a shared_ptr in their own frames.
    struct Awaiter {
        SharedReport& shared;
        bool await_ready() const { return shared.report.has_value(); }
        void await_suspend(std::coroutine_handle<> waiter) { shared.waiters.push_back(waiter); }
        // Returns a copy, since several waiters may read the same report.
        SemanticSearchJobReport await_resume() const { return *shared.report; }
    };
    Awaiter operator co_await() { return Awaiter{*this}; }
};

// Returns either the query vector or a sentence to show the user. The steps run from cheap to
// costly: check the model files, tokenize, load the model, embed; the first failure ends the
// chain.
SemanticQueryEncoding encodeDescriptionQuery(const std::string& text, search::SemanticTokenizerTableCache& tokenizer,
                                             search::SearchModelHolder& models)
{
    // Checked before tokenizing so that the user gets the sentence about what is missing, not just
    // the general message.
    if (const std::optional<std::string> missing = search::searchModelMissingSentence(
            "Description Search", models.modelsFolder(), search::SearchModelPart::descriptions, "search again")) {
        // The log still says what failed first, as the tokenizer would have.
        if (!search::tokenizerTableURL(models.modelsFolder()))
            logger().notice("[semantic search] the tokenizer table could not be read");
        return std::string(search::kSearchUnavailableMessage) + " " + *missing;
    }
    const auto tokens = search::tokenizeDescription(text, search::tokenizerTableURL(models.modelsFolder()), tokenizer);
    if (!tokens) {
        logger().notice("[semantic search] the tokenizer table could not be read");
        return std::string(search::kSearchUnavailableMessage);
    }
    // An engaged optional carries the failure message here; an empty one means the model is ready.
    if (const auto unavailable = models.loadTextModel())
        return *unavailable;
    search::TextEmbeddingResult embedded = models.embedText(tokens->ids);
    if (auto* failure = std::get_if<std::string>(&embedded))
        return *failure;
    std::vector<float>& vector = std::get<std::vector<float>>(embedded);
    // A vector of another length is refused here, before it can be packed into a search request.
    if (vector.size() != search::kSearchEmbeddingDimension) {
        logger().notice("[semantic search] the text tower answered " + std::to_string(vector.size()) +
                        " floats, not 768");
        return std::string(search::kSearchUnavailableMessage);
    }
    // The truncation flag travels with the vector so that runJob can attach its notice to a
    // successful search.
    return SemanticQueryVector{std::move(vector), tokens->wasTruncated};
}

// Works on its own copy, so the caller's list keeps its flags; `num` of other predicates is left
// alone.
std::vector<coreapi::QueryPredicate> semanticFlagsCleared(std::vector<coreapi::QueryPredicate> predicates)
{
    for (coreapi::QueryPredicate& predicate : predicates)
        if (isSemantic(predicate))
            predicate.num = 0;
    return predicates;
}

// An empty preparer falls back to the core's.
SemanticSearchRunner::SemanticSearchRunner(Preparer preparer, QObject* parent)
    : QObject(parent), m_preparer(preparer ? std::move(preparer) : Preparer(prepareInCore))
{
    // Installs the core defaults at once. No models are given here, so description searches report
    // themselves unavailable until services with an encoder or models are set.
    setJobServices({});
}

SemanticSearchRunner::~SemanticSearchRunner() = default;

// Replaces the whole set: a field left empty gets its default, not the value from an earlier call.
void SemanticSearchRunner::setJobServices(JobServices services)
{
    if (!services.start)
        services.start = startInCore;
    if (!services.poll)
        services.poll = pollInCore;
    if (!services.cancel)
        services.cancel = cancelInCore;
    if (!services.tokenizer)
        services.tokenizer = std::make_shared<search::SemanticTokenizerTableCache>();
    // A supplied encoder wins. The built one captures the tokenizer cache and the models instead
    // of the runner, since it is handed to another lane to run.
    if (!services.encode && services.models)
        services.encode = [tokenizer = services.tokenizer, models = services.models](const std::string& text) {
            return encodeDescriptionQuery(text, *tokenizer, *models);
        };
    m_services = std::move(services);
}

std::optional<SemanticSearchOutcome> SemanticSearchRunner::outcome(SemanticSearchTab tab) const
{
    return tab == SemanticSearchTab::gallery ? m_state.galleryOutcome : m_state.browseOutcome;
}

void SemanticSearchRunner::setOutcome(std::optional<SemanticSearchOutcome> outcome, SemanticSearchTab tab)
{
    std::optional<SemanticSearchOutcome>& current =
        tab == SemanticSearchTab::gallery ? m_state.galleryOutcome : m_state.browseOutcome;
    // An equal outcome is dropped so that listeners are told only of real changes.
    if (current == outcome)
        return;
    current = std::move(outcome);
    emit outcomeChanged(tab);
    changedState();
}

// Clears what the tab shows, but first stashes its empty-index tell. If the search the user
// applies next fails or is stopped, restoreStashedTell brings the tell back.
void SemanticSearchRunner::resetTab(SemanticSearchTab tab)
{
    m_dismissed.erase(tab);
    // The stash must be taken before setTell erases the entry this iterator points to. With no
    // tell to stash, an older stash is dropped too, so it cannot return later.
    const auto tell = m_emptyIndexTells.find(tab);
    if (tell != m_emptyIndexTells.end())
        m_stashedTells[tab] = tell->second;
    else
        m_stashedTells.erase(tab);
    setTell(tab, std::nullopt);
    setOutcome(std::nullopt, tab);
}

std::optional<EmptyIndexTell> SemanticSearchRunner::emptyIndexTell(SemanticSearchTab tab) const
{
    const auto found = m_emptyIndexTells.find(tab);
    return found == m_emptyIndexTells.end() ? std::nullopt : std::optional(found->second);
}

// A nullopt removes the tab's tell, and so does one whose wasEmpty is false; callers can pass a
// computed tell without testing it first.
void SemanticSearchRunner::setTell(SemanticSearchTab tab, std::optional<EmptyIndexTell> tell)
{
    if (tell && !tell->wasEmpty)
        tell.reset();  // a tell that saw no empty index is never stored
    if (emptyIndexTell(tab) == tell)
        return;
    if (tell)
        m_emptyIndexTells[tab] = *tell;
    else
        m_emptyIndexTells.erase(tab);
    changedState();
}

void SemanticSearchRunner::restoreStashedTell(SemanticSearchTab tab)
{
    const auto stashed = m_stashedTells.find(tab);
    if (stashed == m_stashedTells.end())
        return;
    // Copied before the erase, which invalidates the iterator. A stash can be restored only once.
    const EmptyIndexTell tell = stashed->second;
    m_stashedTells.erase(stashed);
    setTell(tab, tell);
}

void SemanticSearchRunner::markIndexFilled()
{
    // Loops over a copy because setTell writes to the live map. A tell of {true, false} becomes
    // {true, true}, meaning the index was empty and has been filled since.
    for (auto& [tab, tell] : std::map<SemanticSearchTab, EmptyIndexTell>(m_emptyIndexTells))
        if (tell.wasEmpty && !tell.filledSinceEmpty)
            setTell(tab, EmptyIndexTell{true, true});
    // Stashed tells are not on show, so they are updated in place without a change notice; a later
    // restore then brings back the current state.
    for (auto& [tab, tell] : m_stashedTells)
        if (tell.wasEmpty)
            tell.filledSinceEmpty = true;
}

// Remembers the message text as well as hiding it, so that automatic prepares do not show the same
// seedless message again. A prepare applied by the user, or resetTab, forgets the dismissals.
void SemanticSearchRunner::dismissOutcome(SemanticSearchTab tab)
{
    if (const auto shown = outcome(tab)) {
        m_dismissed[tab].insert(shown->message);
        setOutcome(std::nullopt, tab);
    }
}

void SemanticSearchRunner::offer(SemanticSearchOutcome offered, SemanticSearchTab tab)
{
    // A problem on show is replaced only by another problem. A truncation notice from a second
    // search therefore cannot hide the failure of the first.
    const auto current = outcome(tab);
    if (current && current->isProblem && !offered.isProblem)
        return;
    setOutcome(std::move(offered), tab);
}

// Looks up the tab's last applied key and then the outcome remembered for that key; nothing if
// either is absent.
std::optional<SemanticSearchOutcome> SemanticSearchRunner::seedlessOutcome(SemanticSearchTab tab) const
{
    const auto applied = m_appliedLastSemanticKeys.find(tab);
    if (applied == m_appliedLastSemanticKeys.end())
        return std::nullopt;
    const auto found = m_seedlessOutcomes.find(applied->second);
    return found == m_seedlessOutcomes.end() ? std::nullopt : std::optional(found->second);
}

// The key is compared first so that applying the same condition again sends no change notice.
void SemanticSearchRunner::setAppliedLastKey(SemanticSearchTab tab, std::optional<SemanticSearchKey> key)
{
    const auto found = m_appliedLastSemanticKeys.find(tab);
    const std::optional<SemanticSearchKey> current =
        found == m_appliedLastSemanticKeys.end() ? std::nullopt : std::optional(found->second);
    if (current == key)
        return;
    if (key)
        m_appliedLastSemanticKeys[tab] = std::move(*key);
    else
        m_appliedLastSemanticKeys.erase(tab);
    changedState();
}

void SemanticSearchRunner::forgetSeedlessOutcomes()
{
    if (m_seedlessOutcomes.empty())
        return;
    m_seedlessOutcomes.clear();
    changedState();
}

void SemanticSearchRunner::searchIndexDidComplete(const QString& outcome)
{
    // Remembered seedless outcomes describe the index as it was, and a seed that was not indexed
    // may be now, so the next prepare has to search again.
    forgetSeedlessOutcomes();
    const std::optional<int64_t> stored =
        m_services.lastStoredCount ? m_services.lastStoredCount() : std::optional<int64_t>{};
    // A run that did not end as "clean" still counts as filling the index if it stored at least
    // one vector.
    if (outcome == QStringLiteral("clean") || (stored && *stored > 0))
        markIndexFilled();
}

void SemanticSearchRunner::recomputeSearching()
{
    // Holds bridge the gaps between the searches of one prepare and the second call to the
    // preparer, so the searching state does not flicker off in between.
    const bool searching = m_pendingSearches >= 1 || m_prepareHolds >= 1;
    if (searching == m_state.isSearching)
        return;
    m_state.isSearching = searching;
    emit searchingChanged(searching);
    changedState();
}

// Restarts the phase clock on every call, even for the same phase, so callers that poll must test
// for a change first. The time is in seconds since the Unix epoch with milliseconds as the
// fraction.
void SemanticSearchRunner::setPhase(SemanticSearchPhase phase)
{
    m_state.phase = phase;
    m_state.phaseStartedAtSeconds = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    changedState();
}

// Makes sure the semantic conditions have results before the query runs. With userApplied, every
// distinct semantic key is searched again; otherwise only the ones the core reports missing are.
// The result says ready, stopped or failed, and messages for the tab go through offer along the
// way.
QCoro::Task<SemanticPreparation> SemanticSearchRunner::prepare(std::vector<coreapi::QueryPredicate> predicates,
                                                               std::vector<coreapi::Connector> connectors,
                                                               bool userApplied, SemanticSearchTab tab)
{
    std::vector<size_t> semantic;
    for (size_t i = 0; i < predicates.size(); ++i)
        if (isSemantic(predicates[i]))
            semantic.push_back(i);
    if (semantic.empty()) {
        setAppliedLastKey(tab, std::nullopt);
        co_return SemanticPreparation{};
    }
    // The last semantic condition decides which remembered outcome seedlessOutcome finds. It is
    // recorded only on the paths that succeed.
    const SemanticSearchKey lastKey = semanticSearchKey(predicates[semantic.back()]);
    // Becomes null when the runner is destroyed. It has to be tested after each wait and before
    // any member is touched.
    QPointer self(this);
    // The lists are passed on without being moved, because the second prepare and markPrepared
    // need them again.
    auto preparing = m_preparer(predicates, connectors);
    const coreapi::SemanticPrepareResult first = co_await preparing;
    if (!self)
        co_return SemanticPreparation{.result = SemanticPreparation::Result::stopped};
    if (first.error) {
        logger().error("[semantic search] prepare failed: " + *first.error);
        offer({true, kPrepareFailed}, tab);
        if (userApplied)
            restoreStashedTell(tab);
        co_return SemanticPreparation{.result = SemanticPreparation::Result::failed, .message = kPrepareFailed};
    }
    // A search the user asks for again may show messages that were dismissed earlier.
    if (userApplied)
        m_dismissed.erase(tab);
    // The core reports positions in `predicates`, not keys.
    const std::set<uint64_t> missing(first.missing.begin(), first.missing.end());
    std::vector<SemanticSearchKey> toSearch;
    std::vector<SemanticSearchOutcome> memo;
    std::set<SemanticSearchKey> met;
    for (size_t index : semantic) {
        if (!userApplied && !missing.contains(index))
            continue;
        const SemanticSearchKey key = semanticSearchKey(predicates[index]);
        // Two conditions with the same key need one search, so the second is skipped.
        if (!met.insert(key).second)
            continue;
        // The core has no result for this key, so the earlier preparation time no longer holds for
        // the census.
        if (missing.contains(index))
            m_preparedAt.erase(key);
        const auto remembered = m_seedlessOutcomes.find(key);
        // A user's search drops the remembered outcome and tries again, while an automatic one
        // shows the remembered message and saves the search.
        if (userApplied && remembered != m_seedlessOutcomes.end()) {
            m_seedlessOutcomes.erase(remembered);
            changedState();
            toSearch.push_back(key);
        } else if (remembered != m_seedlessOutcomes.end()) {
            memo.push_back(remembered->second);
        } else {
            toSearch.push_back(key);
        }
    }
    auto offerMemo = [&] {
        for (const SemanticSearchOutcome& remembered : memo)
            if (!m_dismissed[tab].contains(remembered.message))
                offer(remembered, tab);
    };
    offerMemo();
    // Nothing needs searching, so the first answer is final and no hold is taken.
    if (toSearch.empty()) {
        markPrepared(predicates, semantic);
        setAppliedLastKey(tab, lastKey);
        co_return readyFrom(first);
    }

    // An old problem would block milder outcomes in offer, so the tab is cleared first. The
    // remembered messages are then offered again, because the clearing removed them too.
    setOutcome(std::nullopt, tab);
    offerMemo();
    // Taken before the first search starts. Each later return with the runner still alive must
    // give it back through releaseHold, or the searching state would never end.
    ++m_prepareHolds;
    ++m_holdsByTab[tab];
    recomputeSearching();
    // If the counter differs from this value later, stop was called after this point: a snapshot
    // of 4 against a counter of 5 ends the prepare.
    const uint64_t snapshot = m_stopGeneration;
    bool sawEmptyIndex = false;
    bool indexHadVectors = false;
    const int64_t count = int64_t(toSearch.size());
    for (int64_t n = 0; n < count; ++n) {
        const SemanticSearchKey& key = toSearch[size_t(n)];
        std::shared_ptr<SharedReport> job;
        // Another prepare may already be searching for this key, in which case its report is
        // awaited instead of starting a second job.
        if (const auto found = m_inFlight.find(key); found != m_inFlight.end())
            job = found->second.second;
        else
            job = startSearch(key, n, count, snapshot);
        const SemanticSearchJobReport report = co_await *job;
        if (!self)
            co_return SemanticPreparation{.result = SemanticPreparation::Result::stopped};
        // The count is absent when the search was stopped or unavailable. Only a completed
        // description search that read 0 vectors counts as having seen an empty index.
        if (report.vectorsRead) {
            indexHadVectors |= *report.vectorsRead > 0;
            sawEmptyIndex |= *report.vectorsRead == 0 && key.kind == "looks_like" &&
                             report.result == SemanticSearchJobResult::completed;
        }
        // Tested before the outcome is offered, so a stopped search leaves no message behind.
        if (m_stopGeneration != snapshot) {
            releaseHold(tab, false, userApplied);
            co_return SemanticPreparation{.result = SemanticPreparation::Result::stopped};
        }
        // A seedless message the user dismissed stays hidden; failures and notices are offered
        // regardless.
        if (report.outcome && !(report.result == SemanticSearchJobResult::completedWithoutResult &&
                                m_dismissed[tab].contains(report.outcome->message)))
            offer(*report.outcome, tab);
        if (report.result == SemanticSearchJobResult::stopped) {
            releaseHold(tab, false, userApplied);
            co_return SemanticPreparation{.result = SemanticPreparation::Result::stopped};
        }
        // One unavailable search ends the whole prepare and the remaining keys are not tried. A
        // search without a result, such as one with a missing seed, lets the loop go on.
        if (report.result == SemanticSearchJobResult::unavailable) {
            releaseHold(tab, false, userApplied);
            co_return SemanticPreparation{.result = SemanticPreparation::Result::failed, .message = report.message};
        }
    }
    // The first answer predates the searches, so the preparer is asked again and its second answer
    // sets the order and the display cap.
    auto again = m_preparer(predicates, connectors);
    const coreapi::SemanticPrepareResult second = co_await again;
    if (!self)
        co_return SemanticPreparation{.result = SemanticPreparation::Result::stopped};
    if (m_stopGeneration != snapshot) {
        releaseHold(tab, false, userApplied);
        co_return SemanticPreparation{.result = SemanticPreparation::Result::stopped};
    }
    if (second.error) {
        logger().error("[semantic search] prepare failed after the search: " + *second.error);
        offer({true, kPrepareFailed}, tab);
        releaseHold(tab, false, userApplied);
        co_return SemanticPreparation{.result = SemanticPreparation::Result::failed, .message = kPrepareFailed};
    }
    if (userApplied) {
        // Counts of 0 and 120 from two searches give wasEmpty false, which makes setTell clear any
        // older tell. Automatic prepares never add a tell; they only remove one once vectors were
        // read.
        setTell(tab, EmptyIndexTell{sawEmptyIndex && !indexHadVectors, false});
        m_stashedTells.erase(tab);
    } else if (indexHadVectors) {
        setTell(tab, std::nullopt);
    }
    markPrepared(predicates, semantic);
    setAppliedLastKey(tab, lastKey);
    // Must be set before releaseHold, because settleIfIdle reads it to choose between showing
    // completion and going idle.
    m_lastWorkCompleted = true;
    releaseHold(tab, true, userApplied);
    co_return readyFrom(second);
}

// Lets the services supply a clock for the census times; the deadline in stopJob uses the real
// steady clock.
std::chrono::steady_clock::time_point SemanticSearchRunner::now() const
{
    return m_services.now ? m_services.now() : std::chrono::steady_clock::now();
}

void SemanticSearchRunner::markPrepared(const std::vector<coreapi::QueryPredicate>& predicates,
                                        const std::vector<size_t>& semantic)
{
    // Bounds the map by clearing it whole instead of dropping the oldest entries. The keys of the
    // current call are added afterwards and so survive.
    if (m_preparedAt.size() >= 513)
        m_preparedAt.clear();
    const auto at = now();
    for (size_t index : semantic)
        m_preparedAt[semanticSearchKey(predicates[index])] = at;
}

// Reports a site that runs a semantic condition whose key was not prepared within the last 30
// seconds. Exactly 30 seconds still passes.
void SemanticSearchRunner::censusUnpreparedCondition(const std::vector<coreapi::QueryPredicate>& predicates,
                                                     const std::string& site)
{
    const auto at = now();
    const auto unprepared = std::find_if(predicates.begin(), predicates.end(), [&](const coreapi::QueryPredicate& p) {
        if (!isSemantic(p))
            return false;
        const auto prepared = m_preparedAt.find(semanticSearchKey(p));
        return prepared == m_preparedAt.end() || at - prepared->second > std::chrono::seconds(30);
    });
    // The insert is reached only when something is unprepared, and it fails for a site already
    // reported, so each site prints at most one line.
    if (unprepared == predicates.end() || !m_censusReportedSites.insert(site).second)
        return;
    const std::string line =
        "[semantic census] " + site + " ran a semantic condition that did not pass through SemanticSearchRunner.prepare";
    if (m_services.standardOutput)
        m_services.standardOutput(line);
    else
        std::cout << line << std::endl;
}

// Ends one hold of prepare. The flag and the tell are updated before settleIfIdle, which may
// publish the final state at once.
void SemanticSearchRunner::releaseHold(SemanticSearchTab tab, bool completed, bool userApplied)
{
    m_prepareHolds = std::max<int64_t>(m_prepareHolds - 1, 0);
    // A tab without holds must leave the map, because stopIfOnlyTab counts the entries to see who
    // is still waiting.
    if (const auto found = m_holdsByTab.find(tab); found != m_holdsByTab.end() && --found->second < 1)
        m_holdsByTab.erase(found);
    if (!completed) {
        m_lastWorkCompleted = false;
        if (userApplied)
            restoreStashedTell(tab);
    }
    settleIfIdle();
}

std::shared_ptr<SemanticSearchRunner::SharedReport> SemanticSearchRunner::startSearch(SemanticSearchKey key,
                                                                                     int64_t position, int64_t count,
                                                                                     uint64_t snapshot)
{
    // Tells this search apart from a later one with the same key when runSearch removes its
    // in-flight entry.
    const uint64_t token = ++m_nextToken;
    ++m_pendingSearches;
    // The old tail becomes the search to wait for, which forms the queue.
    std::shared_ptr<SharedReport> previous = m_tail;
    // The timer of an earlier completion no longer finds its hold number and does nothing, so it
    // cannot set the phase to idle in the middle of this search.
    m_completionHold = 0;
    if (std::exchange(m_state.isShowingCompletion, false))
        changedState();
    recomputeSearching();
    auto job = std::make_shared<SharedReport>();
    // Registered before runSearch, since a QCoro task starts running at once and looks up its own
    // entry when it ends.
    m_inFlight[key] = {token, job};
    m_tail = job;
    // The returned task is not kept; the coroutine runs on by itself and hands its result over
    // through `job`.
    runSearch(job, std::move(previous), std::move(key), position, count, snapshot, token);
    return job;
}

QCoro::Task<void> SemanticSearchRunner::runSearch(std::shared_ptr<SharedReport> job, std::shared_ptr<SharedReport> previous,
                                                  SemanticSearchKey key, int64_t position, int64_t count,
                                                  uint64_t snapshot, uint64_t token)
{
    QPointer self(this);
    // A predecessor that has already finished does not suspend this coroutine.
    if (previous)
        co_await *previous;
    if (!self) {
        // The report must be finished even without a runner, or coroutines waiting for it would
        // stay suspended for good. An empty report means stopped.
        job->finish({});
        co_return;
    }
    m_state.segmentIndex = int(position);
    m_state.segmentCount = int(std::max<int64_t>(count, 1));
    changedState();
    auto running = runJob(key, snapshot);
    SemanticSearchJobReport report = co_await running;
    if (!self) {
        job->finish(report);
        co_return;
    }
    // Remembered by key so that automatic prepares can show the message again without another
    // search.
    if (report.result == SemanticSearchJobResult::completedWithoutResult && report.outcome)
        m_seedlessOutcomes[key] = *report.outcome;
    if (report.vectorsRead && *report.vectorsRead > 0)
        markIndexFilled();
    // The token check leaves the entry alone if a newer search has taken over the key.
    if (const auto found = m_inFlight.find(key); found != m_inFlight.end() && found->second.first == token)
        m_inFlight.erase(found);
    m_pendingSearches = std::max<int64_t>(m_pendingSearches - 1, 0);
    m_lastWorkCompleted = report.result == SemanticSearchJobResult::completed ||
                          report.result == SemanticSearchJobResult::completedWithoutResult;
    // Waiters resume later from the event loop, after the counters above are up to date. A prepare
    // that waits still has its hold, so settleIfIdle does nothing until that is released.
    job->finish(report);
    settleIfIdle();
}

// Carries one search from query encoding to the core's final status. Instead of throwing for
// expected failures, it returns a report that says stopped, unavailable, or completed with or
// without a result.
QCoro::Task<SemanticSearchJobReport> SemanticSearchRunner::runJob(SemanticSearchKey key, uint64_t snapshot)
{
    QPointer self(this);
    const auto stopped = SemanticSearchJobReport{};
    // The pointer is tested first because the counter belongs to the runner.
    auto stale = [&] { return !self || m_stopGeneration != snapshot; };
    // A search stopped while it was queued ends here without reaching the core.
    if (stale())
        co_return stopped;
    // Clears the previous search's progress, and an earlier stop request that would make stop
    // ignore a new one.
    m_state.stopRequested = false;
    m_state.doneCount = 0;
    m_state.totalCount = 0;
    std::vector<uint8_t> queryVector;
    std::optional<SemanticSearchOutcome> notice;
    if (key.kind == "looks_like") {
        // The loading phase is shown until one description has been encoded successfully; later
        // searches begin with the starting phase.
        setPhase(m_textModelReady ? SemanticSearchPhase::starting : SemanticSearchPhase::loadingModel);
        // Begins as a failure, so a runner without an encoder falls through to the unavailable
        // report below.
        SemanticQueryEncoding encoding = std::string(search::kSearchUnavailableMessage);
        if (m_services.encode) {
            ThumbnailLaneScheduler& scheduler =
                m_services.scheduler ? *m_services.scheduler : ThumbnailLaneScheduler::shared();
            // The work gets copies of the text and the encoder and does not touch the runner.
            auto encoding_ = runOnBuildLane([text = key.value, encode = m_services.encode] { return encode(text); },
                                            scheduler);
            encoding = co_await encoding_;
        }
        if (stale())
            co_return stopped;
        if (const auto* failure = std::get_if<std::string>(&encoding))
            co_return SemanticSearchJobReport{SemanticSearchJobResult::unavailable, *failure,
                                              SemanticSearchOutcome{true, *failure}, std::nullopt};
        const SemanticQueryVector& query = std::get<SemanticQueryVector>(encoding);
        m_textModelReady = true;
        queryVector = search::embeddingData(query.vector);
        // Not a problem, just a note. It reaches the tab only if the search completes.
        if (query.wasTruncated)
            notice = SemanticSearchOutcome{false, "Only the first part of a long description is used."};
    } else {
        setPhase(SemanticSearchPhase::starting);
    }
    while (m_services.indexRebuilding && m_services.indexRebuilding()) {
        if (stale())
            co_return stopped;
        co_await QCoro::sleepFor(m_services.pollInterval);
    }
    if (stale())
        co_return stopped;
    // For "similar_to" the query vector stays empty and `value` alone describes the seed.
    coreapi::SemanticSearchRequest request{.kind = key.kind, .value = key.value, .breadth = key.breadth,
                                           .queryVector = std::move(queryVector),
                                           .modelName = std::string(search::kSearchModelName),
                                           .modelVersion = std::string(search::kSearchModelVersion),
                                           .preprocessingVersion = std::string(search::kSearchPreprocessingVersion)};
    auto starting = m_services.start(std::move(request));
    const coreapi::SemanticSearchStart start = co_await starting;
    // Only the runner's existence is tested here, not a stop. The core may have accepted the job
    // by now, and it has to be cancelled below instead of being left running.
    if (!self)
        co_return stopped;
    if (!start.accepted) {
        logger().error("[semantic search] the core refused the search: " + start.error.value_or("no reason given"));
        co_return SemanticSearchJobReport{SemanticSearchJobResult::unavailable, kFinishFailed,
                                          SemanticSearchOutcome{true, kFinishFailed}, std::nullopt};
    }
    const uint64_t jobId = start.jobId;
    // Lets stop cancel the job directly, without waiting for the next poll.
    m_activeJobID = jobId;
    auto clearActive = [&] {
        // Clears the id only if it still belongs to this job.
        if (self && m_activeJobID == jobId)
            m_activeJobID.reset();
    };
    // A stop that came while the core was starting found no active job to cancel, so the cancel is
    // sent from here.
    if (stale()) {
        co_await stopJob(int64_t(jobId));
        clearActive();
        co_return stopped;
    }
    setPhase(SemanticSearchPhase::reading);
    while (true) {
        co_await QCoro::sleepFor(m_services.pollInterval);
        if (stale()) {
            if (self)
                co_await stopJob(int64_t(jobId));
            // By now the job may have been asked to cancel twice, once by stop and once by
            // stopJob.
            clearActive();
            co_return stopped;
        }
        auto polling = m_services.poll(int64_t(jobId));
        const coreapi::SemanticSearchStatus status = co_await polling;
        if (!self)
            co_return stopped;
        // Polls that bring no progress send no change notice.
        if (status.done != m_state.doneCount || status.total != m_state.totalCount) {
            m_state.doneCount = status.done;
            m_state.totalCount = status.total;
            changedState();
        }
        // Without the second test each poll would restart the phase clock, since setPhase resets
        // it every time.
        if (status.phase == "saving" && m_state.phase != SemanticSearchPhase::saving)
            setPhase(SemanticSearchPhase::saving);
        if (status.finished) {
            // A job that finishes just as stop is called can still report completed here; prepare
            // compares the generation itself and returns stopped.
            SemanticSearchJobReport report = jobReport(status, snapshot, notice);
            clearActive();
            co_return report;
        }
    }
}

// Cancels the job and then polls until it has ended or stopWait has passed. The next queued search
// starts only after this returns, so it normally does not overlap the cancelled job.
QCoro::Task<void> SemanticSearchRunner::stopJob(int64_t jobId)
{
    QPointer self(this);
    auto cancelling = m_services.cancel(jobId);
    co_await cancelling;
    if (!self)
        co_return;
    const auto deadline = std::chrono::steady_clock::now() + m_services.stopWait;
    while (self && std::chrono::steady_clock::now() < deadline) {
        auto polling = m_services.poll(jobId);
        const coreapi::SemanticSearchStatus status = co_await polling;
        if (!self || status.finished)
            co_return;
        co_await QCoro::sleepFor(m_services.pollInterval);
    }
    if (self)
        logger().error("[semantic search] job " + std::to_string(jobId) + " had not reported its end 2.0 s after Stop");
}

// The order of the tests matters: a cancel comes first, then an unreadable store, then seed
// trouble, and only then success. Anything left over is logged and reported as a failure.
SemanticSearchJobReport SemanticSearchRunner::jobReport(const coreapi::SemanticSearchStatus& status, uint64_t snapshot,
                                                        std::optional<SemanticSearchOutcome> finishedOutcome) const
{
    using R = SemanticSearchJobResult;
    auto unavailable = [](std::string message) {
        return SemanticSearchJobReport{R::unavailable, message, SemanticSearchOutcome{true, message}, std::nullopt};
    };
    if (status.phase == "cancelled") {
        // With the generation changed, the user stopped the search and an empty report is enough.
        // Otherwise the core ended it by itself, which the user is told.
        if (m_stopGeneration != snapshot)
            return SemanticSearchJobReport{};
        logger().error("[semantic search] the core canceled the search: " + status.error.value_or("no reason given"));
        return unavailable("The search was interrupted before it finished. Try again.");
    }
    if (!status.storeOk)
        return unavailable("The search index could not be read.");
    // The search counts as completed without a result, so runSearch remembers the message and
    // prepare moves on to the next key.
    if (status.seedMissing)
        return {R::completedWithoutResult, {},
                SemanticSearchOutcome{true, "The photo this search started from is no longer in the catalog."},
                status.total};
    if (status.seedNotIndexed)
        return {R::completedWithoutResult, {},
                SemanticSearchOutcome{true, "The photo this search started from isn’t in the search index yet."},
                status.total};
    // A finished phase with an error text is still a failure. On success the total is passed on as
    // the number of vectors read.
    if (status.phase == "finished" && !status.error)
        return {R::completed, {}, std::move(finishedOutcome), status.total};
    logger().error("[semantic search] the search failed (phase " + status.phase +
                   "): " + status.error.value_or("no reason given"));
    return unavailable(kFinishFailed);
}

// Raises the generation, which makes running and queued work stale. A second call does nothing
// while the first request is pending.
void SemanticSearchRunner::stop()
{
    if (!m_state.isSearching || m_state.stopRequested)
        return;
    m_state.stopRequested = true;
    ++m_stopGeneration;
    changedState();
    // The cancel is not awaited; runJob notices the new generation at its next check and waits
    // there for the job to end.
    if (m_activeJobID)
        m_services.cancel(int64_t(*m_activeJobID));
}

// Leaves the search running when another tab also waits for it. With holds for both gallery and
// browse, neither tab can stop it this way.
void SemanticSearchRunner::stopIfOnlyTab(SemanticSearchTab tab)
{
    if (!m_state.isSearching)
        return;
    if (m_holdsByTab.size() == 1 && m_holdsByTab.contains(tab))
        stop();
}

// Called whenever a search or a hold ends; only the last one to end gets past the first test.
void SemanticSearchRunner::settleIfIdle()
{
    if (m_pendingSearches != 0 || m_prepareHolds != 0 || !m_state.isSearching)
        return;
    m_state.stopRequested = false;
    m_state.segmentIndex = 0;
    m_state.segmentCount = 1;
    // Finished work shows as done until the hold ends; stopped or failed work goes straight to idle.
    const bool completed = m_lastWorkCompleted;
    m_state.isShowingCompletion = completed;
    // Shows full progress even if the last poll fell short of the total.
    if (completed)
        m_state.doneCount = m_state.totalCount;
    // Set directly instead of through setPhase, so that recomputeSearching publishes the whole new
    // state in one go. The test at the top ensures the searching state really changes there.
    m_state.phase = completed ? SemanticSearchPhase::complete : SemanticSearchPhase::idle;
    m_state.phaseStartedAtSeconds = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    recomputeSearching();
    if (!completed)
        return;
    // Search tokens and hold numbers share one counter, so this number is new. Starting another
    // search resets the hold to 0.
    const uint64_t hold = ++m_nextToken;
    m_completionHold = hold;
    QPointer self(this);
    // Completion stays visible for half a second. With the runner as the context object, Qt drops
    // the timer if the runner is destroyed first.
    QTimer::singleShot(500, this, [self, hold] {
        // A newer hold or a search under way means this completion is out of date, and the state
        // is left as it is.
        if (!self || self->m_completionHold != hold || self->m_state.isSearching)
            return;
        self->m_state.isShowingCompletion = false;
        self->setPhase(SemanticSearchPhase::idle);
    });
}

}  // namespace ovelmere
