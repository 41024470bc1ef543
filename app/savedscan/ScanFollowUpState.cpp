/*
 * Loads and stores the follow-up values of a saved-scan job through its worklist store, decoding
 * stored text into typed values and encoding them on the way back. A step that fails ends its
 * function at once and hands the failure up. The saves compare the stored generation with the
 * caller's first, so a late result from a replaced run answers false instead of overwriting newer
 * state. The analysis stage decides which calls apply: a retry rewinds it, a negatives result
 * closes it, and the lookup of a waiting store tests it.
 */
#include "app/savedscan/ScanFollowUpState.h"

namespace ovelmere::ScanFollowUpState {

namespace {

using Operation = coreapi::ScanWorklistOperation;
using Failure = ScanWorklistStore::Failure;

Failure unreadable(const std::string& key)
{
    return Failure{.kind = Failure::Kind::invalid, .message = "The saved scan value \"" + key + "\" could not be read."};
}

Result<std::optional<std::string>> readRaw(const ScanWorklistStore& store, const std::string& key)
{
    return store.performExpectingState({.value = Operation::ReadState{.key = key}});
}

// Reads a value and decodes it; an absent key is an absent value.
template <typename T, typename Decode>
Result<std::optional<T>> readValue(const ScanWorklistStore& store, const std::string& key, Decode decode)
{
    // Three outcomes stay apart: a failed read, an absent key, which is a success holding an empty
    // inner optional, and text that does not decode, which is a failure. Callers can therefore
    // give a default to an absent key without a damaged value passing for that default.
    const auto raw = readRaw(store, key);
    if (raw.failure)
        return {.failure = raw.failure};
    if (!*raw.value)
        return {.value = std::optional<T>()};
    std::optional<T> decoded = decode(**raw.value);
    if (!decoded)
        return {.failure = unreadable(key)};
    return {.value = std::move(decoded)};
}

std::optional<Failure> write(const ScanWorklistStore& store, const std::string& key, const std::string& json)
{
    return store.performExpectingDone({.value = Operation::WriteState{.key = key, .value = json}});
}

// The guard: whether the stored generation is still the expected one.
Result<bool> generationHolds(const ScanWorklistStore& store, int64_t expected)
{
    const auto stored = readFollowUpGeneration(store);
    if (stored.failure)
        return {.failure = stored.failure};
    return {.value = *stored.value == expected};
}

Result<bool> guardedWrite(const ScanWorklistStore& store, int64_t generation, const std::string& key,
                          const std::string& json)
{
    const auto holds = generationHolds(store, generation);
    // A failure and a false both go back unchanged, so the caller can tell an unreadable
    // generation from a replaced run. Nothing has been written in either case.
    if (holds.failure || !*holds.value)
        return holds;
    if (auto failure = write(store, key, json))
        return {.failure = failure};
    return {.value = true};
}

}  // namespace

Result<int64_t> readFollowUpGeneration(const ScanWorklistStore& store)
{
    const auto generation = readValue<int64_t>(store, "followUpGeneration", &decodeStateInteger);
    if (generation.failure)
        return {.failure = generation.failure};
    // With no failure the outer optional is filled; the inner one is empty when the key is absent.
    // An absent generation thus equals an expected 0.
    return {.value = generation.value->value_or(0)};
}

Result<SavedState> readSavedState(const ScanWorklistStore& store)
{
    // The snapshot is all or nothing: one value that cannot be read fails the whole call, and no
    // partly filled state is returned.
    SavedState state;
    const auto stage = readValue<std::string>(store, "analysisStage", &decodeStateText);
    if (stage.failure)
        return {.failure = stage.failure};
    state.analysisStage = *stage.value;
    const auto owed = readValue<bool>(store, "followUpOwed", &decodeStateBool);
    if (owed.failure)
        return {.failure = owed.failure};
    // A job without this flag counts as still owing its follow-up; only a stored false says
    // otherwise.
    state.followUpOwed = owed.value->value_or(true);
    const auto terminal = readValue<TerminalResult>(store, "scanTerminalResult", &decodeTerminalResult);
    if (terminal.failure)
        return {.failure = terminal.failure};
    state.terminalResult = *terminal.value;
    const auto search = readValue<AnalysisReceipt>(store, "scanSearchResult", &decodeAnalysisReceipt);
    if (search.failure)
        return {.failure = search.failure};
    state.searchReceipt = *search.value;
    const auto negatives = readValue<AnalysisReceipt>(store, "scanNegativesResult", &decodeAnalysisReceipt);
    if (negatives.failure)
        return {.failure = negatives.failure};
    state.negativesReceipt = *negatives.value;
    const auto materialization =
        readValue<MaterializationReceipt>(store, "scanThumbnailMaterializationResult", &decodeMaterializationReceipt);
    if (materialization.failure)
        return {.failure = materialization.failure};
    state.materializationReceipt = *materialization.value;
    return {.value = std::move(state)};
}

Result<int64_t> rearmForRetry(const ScanWorklistStore& store, int64_t generation,
                              const std::optional<std::string>& stage, const std::string& restartStage)
{
    // One message serves both checks below, since a changed generation and a changed stage mean
    // the same to the caller: the retry was based on an outdated view of the job.
    const Failure moved{.kind = Failure::Kind::invalid,
                        .message = "The scan changed before the thumbnail downloads could be tried again."};
    const auto holds = generationHolds(store, generation);
    if (holds.failure)
        return {.failure = holds.failure};
    if (!*holds.value)
        return {.failure = moved};
    const auto current = readValue<std::string>(store, "analysisStage", &decodeStateText);
    if (current.failure)
        return {.failure = current.failure};
    // The comparison is between optionals, so a caller that saw no stage matches only a job that
    // still has none.
    if (*current.value != stage)
        return {.failure = moved};
    // The stage is rewound before arming, so a failed stage write leaves the follow-up unarmed.
    // The caller gets the number that arming answers with.
    if (auto failure = write(store, "analysisStage", encodeStateText(restartStage)))
        return {.failure = failure};
    return store.performExpectingNumber({.value = Operation::ArmFollowUp{}});
}

Result<bool> saveMaterializationReceipt(const ScanWorklistStore& store, const CompletionTicket& ticket,
                                        const MaterializationReceipt& receipt)
{
    return guardedWrite(store, ticket.generation, "scanThumbnailMaterializationResult", encodeRecord(receipt));
}

Result<bool> saveThumbnailsSettled(const ScanWorklistStore& store, int64_t generation)
{
    return guardedWrite(store, generation, "thumbnailsSettled", encodeStateBool(true));
}

Result<bool> settleFollowUp(const ScanWorklistStore& store, int64_t generation)
{
    // A failed reserve check ends the call before the settle operation is issued. The generation
    // is not read here, unlike in the guarded saves; it travels inside the operation.
    if (auto failure = store.checkReserve())
        return {.failure = failure};
    return store.performExpectingFlag({.value = Operation::SettleFollowUp{.generation = generation}});
}

Result<bool> saveNegativesResult(const ScanWorklistStore& store, const CompletionTicket& ticket,
                                 const std::string& message)
{
    // The guard is spelled out instead of using guardedWrite because a stage test and two writes
    // depend on the one check.
    const auto holds = generationHolds(store, ticket.generation);
    if (holds.failure || !*holds.value)
        return holds;
    const auto stage = readValue<std::string>(store, "analysisStage", &decodeStateText);
    if (stage.failure)
        return {.failure = stage.failure};
    // Accepts only one result per wait. A repeated report with the same ticket finds the stage at
    // "complete", answers false and leaves the first receipt alone.
    if (*stage.value != std::optional<std::string>("awaitingNegatives"))
        return {.value = false};
    const AnalysisReceipt receipt{.jobID = ticket.jobID, .generation = ticket.generation, .message = message};
    // The receipt goes first. Should the stage write fail, the stage still says
    // "awaitingNegatives" and the same save can be repeated; the other order could leave a
    // complete stage with no receipt.
    if (auto failure = write(store, "scanNegativesResult", encodeRecord(receipt)))
        return {.failure = failure};
    if (auto failure = write(store, "analysisStage", encodeStateText("complete")))
        return {.failure = failure};
    return {.value = true};
}

Result<bool> saveTerminalResult(const ScanWorklistStore& store, const CompletionTicket& ticket,
                                const TerminalResult& result)
{
    return guardedWrite(store, ticket.generation, "scanTerminalResult", encodeRecord(result));
}

Result<std::optional<ScanWorklistStore>> negativesStore(const ScanWorklistCore& core,
                                                        const ScanCatalogueBindingValue& binding)
{
    const coreapi::ScanWorklistBinding pair{.incarnation = binding.incarnation, .fileIdentity = binding.fileIdentity};
    const auto header = ScanWorklistStore::currentHeader(core, pair);
    if (header.failure)
        return {.failure = header.failure};
    // Having no current worklist is an ordinary answer, returned as a success with an empty
    // optional, as are the two mismatches below.
    if (!*header.value)
        return {.value = std::optional<ScanWorklistStore>()};
    auto store = ScanWorklistStore::open(core, (*header.value)->jobID, pair);
    if (store.failure)
        return {.failure = store.failure};
    const auto tracked = readValue<bool>(*store.value, "trackScanCompletion", &decodeStateBool);
    if (tracked.failure)
        return {.failure = tracked.failure};
    // Comparing with a filled optional turns away both a stored false and an absent flag.
    if (*tracked.value != std::optional<bool>(true))
        return {.value = std::optional<ScanWorklistStore>()};
    const auto stage = readValue<std::string>(*store.value, "analysisStage", &decodeStateText);
    if (stage.failure)
        return {.failure = stage.failure};
    if (*stage.value != std::optional<std::string>("awaitingNegatives"))
        return {.value = std::optional<ScanWorklistStore>()};
    return {.value = std::optional<ScanWorklistStore>(std::move(*store.value))};
}

}  // namespace ovelmere::ScanFollowUpState
