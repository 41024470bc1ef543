#include "app/savedscan/ScanFollowUpSettlements.h"

#include "app/savedscan/SavedAnalysisStage.h"
#include "app/savedscan/SavedScanQueue.h"
#include "app/savedscan/ScanCatalogueBinding.h"
#include "app/savedscan/ScanFollowUpOwners.h"
#include "app/savedscan/ScanFollowUpRun.h"
#include "app/savedscan/ScanFollowUpState.h"
#include "app/savedscan/ScanSavedFollowUp.h"
#include "platform/prefs/Preferences.h"

namespace ovelmere::ScanFollowUpSettlements {

namespace {

template <typename T>
using Result = ScanWorklistStore::Result<T>;
using Failure = ScanWorklistStore::Failure;
using Operation = coreapi::ScanWorklistOperation;
using Stage = SavedAnalysisStage::Stage;

constexpr const char* kSearchPassPendingKey = "searchIndexPassPending";
constexpr const char* kSearchChanged = "The scan changed before the search index could be confirmed.";

Failure invalid(const std::string& message)
{
    return Failure{.kind = Failure::Kind::invalid, .message = message};
}

bool wholeMachineRunning(const ScanFollowUpServices* services)
{
    return services->wholeMachineRunning && services->wholeMachineRunning();
}

// The stored state value as it was written, or absent.
Result<std::optional<std::string>> readRaw(const ScanWorklistStore& store, const std::string& key)
{
    return store.performExpectingState({.value = Operation::ReadState{.key = key}});
}

template <typename T, typename Decode>
Result<std::optional<T>> readDecoded(const ScanWorklistStore& store, const std::string& key, Decode decode)
{
    const auto raw = readRaw(store, key);
    if (raw.failure)
        return {.failure = raw.failure};
    if (!*raw.value)
        return {.value = std::optional<T>()};
    std::optional<T> value = decode(**raw.value);
    if (!value)
        return {.failure = invalid("The saved scan value \"" + key + "\" could not be read.")};
    return {.value = std::move(value)};
}

std::optional<Failure> writeState(const ScanWorklistStore& store, const std::string& key, const std::string& json)
{
    return store.performExpectingDone({.value = Operation::WriteState{.key = key, .value = json}});
}

bool sameBaseline(const ScanSavedFollowUp& followUp, const ScanCatalogueBindingValue& expected)
{
    return !followUp.bindings().isInvalidating() && followUp.bindings().baseline() == expected;
}

}  // namespace

void startSearchStep(ScanFollowUpServices* services)
{
    ScanSavedFollowUp& followUp = *services->followUp;
    SavedAnalysisStage* stage = followUp.analysisStage();
    if (!stage || !stage->canSettleSearch(wholeMachineRunning(services)))
        return;
    if (services->searchPausedByUser && services->searchPausedByUser() && !followUp.explicitSearchResumeAllowed()) {
        followUp.searchPaused("Building the search index is paused. You can continue it later.");
        return;
    }
    if (services->startSearchIndexFollowUp) {
        services->startSearchIndexFollowUp();
        return;
    }
    // No search index to build: the step is settled at once, as a finished build would be.
    followUp.preferences()->setBool(kSearchPassPendingKey, false);
    settleSearchIndex(services, kSearchIndexUnavailableText, followUp.claimSearch(), wholeMachineRunning(services));
}

QCoro::Task<void> settleOwedSearchAtLaunch(ScanFollowUpServices* services)
{
    platform::Preferences* preferences = services->followUp->preferences();
    if (services->startSearchIndexFollowUp || !preferences || !preferences->boolValue(kSearchPassPendingKey))
        co_return;
    preferences->setBool(kSearchPassPendingKey, false);
    co_await settleSearchIndex(services, kSearchIndexUnavailableText, std::nullopt, wholeMachineRunning(services));
}

Result<SearchSettlement> settleSearchOnQueue(const ScanWorklistCore& core, const ScanCatalogueBindingValue& binding,
                                             const std::optional<CompletionTicket>& ticket,
                                             const std::string& expectedStage, bool noActiveProgress,
                                             const std::string& message)
{
    const coreapi::ScanWorklistBinding pair{.incarnation = binding.incarnation, .fileIdentity = binding.fileIdentity};
    const auto header = ScanWorklistStore::currentHeader(core, pair);
    if (header.failure)
        return {.failure = header.failure};
    if (!*header.value)
        return {.failure = invalid("The scan that the search index belongs to could not be found.")};
    const auto opened = ScanWorklistStore::open(core, (*header.value)->jobID, pair);
    if (opened.failure)
        return {.failure = opened.failure};
    const ScanWorklistStore& store = *opened.value;
    const auto stage = readDecoded<std::string>(store, "analysisStage", &decodeStateText);
    if (stage.failure)
        return {.failure = stage.failure};
    if (!*stage.value)
        return {.failure = invalid("The scan is no longer waiting for the search index.")};
    if (**stage.value == "complete" && !ticket)
        return {.value = SearchSettlement{.kind = SearchSettlement::Kind::scanIsComplete}};
    if (**stage.value != expectedStage)
        return {.failure = invalid("The scan is no longer waiting for the search index.")};
    const auto tracked = readDecoded<bool>(store, "trackScanCompletion", &decodeStateBool);
    if (tracked.failure)
        return {.failure = tracked.failure};
    if (*tracked.value == std::optional<bool>(true)) {
        if (!ticket && noActiveProgress)
            return {.value = SearchSettlement{.kind = SearchSettlement::Kind::scanResumesItself, .store = store}};
        const Failure foreign = invalid("The search index that was built does not belong to this scan.");
        if (!ticket)
            return {.failure = foreign};
        const auto generation = ScanFollowUpState::readFollowUpGeneration(store);
        if (generation.failure)
            return {.failure = generation.failure};
        if (ticket->jobID != store.header().jobID || ticket->binding != binding || *generation.value != ticket->generation)
            return {.failure = foreign};
        const AnalysisReceipt receipt{.jobID = ticket->jobID, .generation = *generation.value, .message = message};
        if (auto failure = writeState(store, "scanSearchResult", encodeRecord(receipt)))
            return {.failure = failure};
        if (auto failure = writeState(store, "analysisStage", encodeStateText("awaitingNegatives")))
            return {.failure = failure};
        return {.value = SearchSettlement{.kind = SearchSettlement::Kind::advancesToNegatives}};
    }
    if (ticket)
        return {.failure = invalid("The search index being built no longer belongs to this scan.")};
    if (auto failure = writeState(store, "analysisStage", encodeStateText("complete")))
        return {.failure = failure};
    return {.value = SearchSettlement{.kind = SearchSettlement::Kind::scanIsComplete}};
}

QCoro::Task<void> settleSearchIndex(ScanFollowUpServices* services, std::string message,
                                    std::optional<CompletionTicket> ticket, bool wholeMachineRunning)
{
    ScanSavedFollowUp& followUp = *services->followUp;
    ScanCatalogueBinding& binding = *services->binding;
    const ScanFollowUpOwners owners(services);
    if (ticket && (!followUp.confirmResult(*ticket) || followUp.progress()->search))
        co_return;
    SavedAnalysisStage* stage = followUp.analysisStage();
    if (!stage || !stage->canSettleSearch(wholeMachineRunning) || binding.isInvalidating() || !binding.baseline()) {
        if (ticket)
            followUp.searchStopped(*ticket, kSearchChanged);
        co_return;
    }
    followUp.preferences()->setBool("negativeDetectionPassPending", true);
    const ScanCatalogueBindingValue baseline = *binding.baseline();
    auto failWith = [&followUp, &ticket](const std::string& description) {
        followUp.recordFailure(description);
        if (ticket)
            followUp.fail(*ticket, "The search index could not be confirmed. " + description);
    };
    const ScanCatalogueBinding::Admission admission = co_await binding.admitSavedScan(baseline);
    if (owners.lost(admission.reservation ? std::optional(admission.reservation->id) : std::nullopt))
        co_return;
    if (admission.error) {
        failWith(admission.error->description());
        co_return;
    }
    const QUuid reservation = admission.reservation->id;
    const auto refused = co_await binding.confirmAdmission(*admission.reservation);
    if (owners.lost(reservation))
        co_return;
    if (refused) {
        binding.release(reservation);
        failWith(refused->description());
        co_return;
    }
    const bool noActiveProgress = !followUp.progress().has_value();
    std::function<Result<SearchSettlement>()> settle = [core = services->core, baseline, ticket, noActiveProgress,
                                                         message] {
        return settleSearchOnQueue(core, baseline, ticket, "awaitingSearch", noActiveProgress, message);
    };
    const Result<SearchSettlement> settled = co_await runOnSavedScanQueue(std::move(settle));
    if (owners.lost(reservation))
        co_return;
    if (settled.failure) {
        binding.release(reservation);
        failWith(settled.failure->description());
        co_return;
    }
    if (!sameBaseline(followUp, baseline) || followUp.savedStage() != Stage::awaitingSearch) {
        if (ticket)
            followUp.fail(*ticket, kSearchChanged);
        binding.release(reservation);
        co_return;
    }
    switch (settled.value->kind) {
    case SearchSettlement::Kind::scanIsComplete:
        binding.release(reservation);
        followUp.preferences()->remove(SavedAnalysisStage::kPreferenceKey);
        break;
    case SearchSettlement::Kind::advancesToNegatives:
        if (ticket && followUp.confirmResult(*ticket)) {
            stage->write(Stage::awaitingNegatives, baseline);
            followUp.searchSettled(message);
        }
        binding.release(reservation);
        // The look for film negatives goes on once the enrichment has ended, or at once when it has.
        if (ticket && followUp.isActive(*ticket)) {
            followUp.progress()->resumeNegativesOnEnrichmentEnd = true;
            if (followUp.progress()->enrichment)
                followUp.resumeNegativesIfWaiting();
        }
        break;
    case SearchSettlement::Kind::scanResumesItself:
        ScanFollowUpRun::resumeScanByItself(services, *settled.value->store, "the search index");
        binding.release(reservation);
        break;
    }
}

QCoro::Task<void> finishNegatives(ScanFollowUpServices* services, CompletionTicket ticket, bool completed,
                                  std::string message)
{
    ScanSavedFollowUp& followUp = *services->followUp;
    ScanCatalogueBinding& binding = *services->binding;
    const ScanFollowUpOwners owners(services);
    if (!followUp.confirmResult(ticket) || !followUp.progress() || followUp.progress()->negatives)
        co_return;
    if (!completed) {
        followUp.negativesSettled(ticket, false, message);
        co_return;
    }
    if (!followUp.store())
        co_return;
    const ScanWorklistStore store = *followUp.store();
    auto unsaved = [&followUp, &ticket](const std::string& description) {
        followUp.negativesSettled(ticket, false,
                                  "The result of looking for film negatives could not be saved. " + description);
    };
    const ScanCatalogueBinding::Admission admission = co_await binding.admitSavedScan(ticket.binding);
    if (owners.lost(admission.reservation ? std::optional(admission.reservation->id) : std::nullopt))
        co_return;
    if (admission.error) {
        unsaved(admission.error->description());
        co_return;
    }
    const QUuid reservation = admission.reservation->id;
    const auto refused = co_await binding.confirmAdmission(*admission.reservation);
    if (owners.lost(reservation))
        co_return;
    if (refused) {
        binding.release(reservation);
        unsaved(refused->description());
        co_return;
    }
    std::function<Result<bool>()> save = [store, ticket, message] {
        return ScanFollowUpState::saveNegativesResult(store, ticket, message);
    };
    const Result<bool> saved = co_await runOnSavedScanQueue(std::move(save));
    if (owners.lost(reservation))
        co_return;
    if (saved.failure) {
        binding.release(reservation);
        unsaved(saved.failure->description());
        co_return;
    }
    if (!*saved.value) {
        followUp.fail(ticket, "A newer run took the place of this one before the look for film negatives was finished.");
        binding.release(reservation);
        co_return;
    }
    if (followUp.confirmResult(ticket)) {
        followUp.preferences()->remove(SavedAnalysisStage::kPreferenceKey);
        binding.release(reservation);
        followUp.negativesSettled(ticket, true, message);
        co_return;
    }
    binding.release(reservation);
}

QCoro::Task<void> settleNegativesWithoutActiveRun(ScanFollowUpServices* services)
{
    ScanSavedFollowUp& followUp = *services->followUp;
    ScanCatalogueBinding& binding = *services->binding;
    const ScanFollowUpOwners owners(services);
    if (followUp.progress() || followUp.savedStage() != Stage::awaitingNegatives || binding.isInvalidating() ||
        !binding.baseline())
        co_return;
    const ScanCatalogueBindingValue baseline = *binding.baseline();
    const ScanCatalogueBinding::Admission admission = co_await binding.admitSavedScan(baseline);
    if (owners.lost(admission.reservation ? std::optional(admission.reservation->id) : std::nullopt))
        co_return;
    if (admission.error) {
        followUp.recordFailure(admission.error->description());
        co_return;
    }
    const QUuid reservation = admission.reservation->id;
    std::function<Result<std::optional<ScanWorklistStore>>()> find = [core = services->core, baseline] {
        return ScanFollowUpState::negativesStore(core, baseline);
    };
    const Result<std::optional<ScanWorklistStore>> found = co_await runOnSavedScanQueue(std::move(find));
    if (owners.lost(reservation))
        co_return;
    if (found.failure) {
        binding.release(reservation);
        followUp.recordFailure(found.failure->description());
        co_return;
    }
    const auto refused = co_await binding.confirmAdmission(*admission.reservation);
    if (owners.lost(reservation))
        co_return;
    if (refused) {
        binding.release(reservation);
        followUp.recordFailure(refused->description());
        co_return;
    }
    if (*found.value && !followUp.progress() && sameBaseline(followUp, baseline) &&
        followUp.savedStage() == Stage::awaitingNegatives)
        ScanFollowUpRun::resumeScanByItself(services, **found.value, "the look for film negatives");
    binding.release(reservation);
}

}  // namespace ovelmere::ScanFollowUpSettlements
