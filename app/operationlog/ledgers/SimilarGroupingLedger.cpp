/*
 * Explains how a similar-photo grouping pass ended, as events for the operation log and lines for
 * the system log. The worker leaves its comparison-print counts in the ledger, and one of the two
 * ending functions takes them out, turns them into events and sends those on. A verified ending
 * speaks up when photos were set aside; an unverified one works out from the counts, or from the
 * stage when there is no record, which step failed. Both put the summary first and the photos
 * without a print after it. The ledger's mutex guards the handover between threads; the functions
 * that build events share no state.
 */
#include "app/operationlog/ledgers/SimilarGroupingLedger.h"

#include <algorithm>
#include <utility>

namespace ovelmere {
namespace {

// `similarPrintFailureFromCode` searches this list, so a reason added to the enum but not here
// would have a code that cannot be turned back into the reason.
constexpr SimilarPrintFailure kAllFailures[] = {
    SimilarPrintFailure::noCachedThumbnail, SimilarPrintFailure::thumbnailUnreadable, SimilarPrintFailure::timedOut,
    SimilarPrintFailure::analysisFailed, SimilarPrintFailure::couldNotEncode};

std::string n(int64_t value)
{
    return std::to_string(value);
}

// Builds an event about the pass as a whole, so it carries no file path. The entries for single
// photos are built in `missingPrintEvents`, with a path and with `readsFileFacts` false.
OperationLogEvent summary(OperationLogSeverity severity, std::string code, std::string text)
{
    return {.severity = severity, .filePath = std::nullopt, .reasonCode = std::move(code), .message = std::move(text),
            .readsFileFacts = true};
}

// Shared by the two unverified endings that stop at the print step, so both state the same
// condition.
const char* kRule =
    "The rule: every write must be confirmed, and every eligible photo must either have a comparison print or be set "
    "aside because it has no usable thumbnail. A photo without a print for any other reason leaves the whole pass "
    "unverified.";

// Does nothing when the callback is unset, the run id is absent or the list is empty. The
// system-log lines are written by the callers beforehand and do not depend on any of these.
void appendEvents(const std::vector<OperationLogEvent>& events, std::optional<int64_t> runId,
                  const OperationLogAppend& append)
{
    if (append && runId && !events.empty())
        append(events, runId);
}

}  // namespace

// These strings are also what `similarPrintFailureFromCode` compares with. Changing one means that
// a code saved under the old spelling is no longer recognised.
std::string_view reasonCode(SimilarPrintFailure failure)
{
    switch (failure) {
    case SimilarPrintFailure::noCachedThumbnail: return "similar_print_no_cached_thumbnail";
    case SimilarPrintFailure::thumbnailUnreadable: return "similar_print_thumbnail_unreadable";
    case SimilarPrintFailure::timedOut: return "similar_print_timed_out";
    case SimilarPrintFailure::analysisFailed: return "similar_print_analysis_failed";
    case SimilarPrintFailure::couldNotEncode: return "similar_print_could_not_be_encoded";
    }
    // Reached only by a value that has no case above. Leaving out a `default` lets the compiler
    // warn when a new reason is not handled.
    return {};
}

// Goes through the reasons and compares their codes, so the spelling lives in one place. A code
// that belongs to no print failure gives an empty result instead of a default reason.
std::optional<SimilarPrintFailure> similarPrintFailureFromCode(std::string_view code)
{
    for (SimilarPrintFailure failure : kAllFailures)
        if (reasonCode(failure) == code)
            return failure;
    return std::nullopt;
}

std::string_view message(SimilarPrintFailure failure)
{
    switch (failure) {
    case SimilarPrintFailure::noCachedThumbnail:
        return "No comparison print: the thumbnail cache has no thumbnail of its own for this photo.";
    case SimilarPrintFailure::thumbnailUnreadable:
        return "No comparison print: the cached thumbnail file did not open as a picture.";
    case SimilarPrintFailure::timedOut:
        return "No comparison print: making it from the cached thumbnail did not finish within the per-photo time "
               "limit.";
    case SimilarPrintFailure::analysisFailed:
        return "No comparison print: the cached thumbnail opens as a picture, and Apple's image comparison returned "
               "nothing for it.";
    case SimilarPrintFailure::couldNotEncode:
        return "No comparison print: one was made, but it could not be put into the form the catalog stores, so it "
               "does not count.";
    }
    return {};
}

// Both reasons mean there was no usable thumbnail to work from. The other three arise later, while
// the print is made or encoded, and they count against the pass in `unverifiedEndingEvents`.
bool setsAside(SimilarPrintFailure failure)
{
    return failure == SimilarPrintFailure::noCachedThumbnail || failure == SimilarPrintFailure::thumbnailUnreadable;
}

void SimilarGroupingLedger::record(PrintStep step)
{
    const std::lock_guard lock(m_mutex);
    // Replaces a record that was not taken yet; steps are not collected, so the latest one wins.
    m_step = std::move(step);
}

std::optional<SimilarGroupingLedger::PrintStep> SimilarGroupingLedger::take()
{
    const std::lock_guard lock(m_mutex);
    // Reads and empties the record under one lock. A second call without a new `record` in between
    // gets nothing, and no thread can slip a record in between the read and the reset.
    return std::exchange(m_step, std::nullopt);
}

// Turns the stage into words that fit after "while" in the unverified summaries, and copies the
// counters as they stand at the time of the call.
SimilarGroupingEndingContext similarGroupingEndingContext(const CullingState& culling)
{
    const char* stage = "starting";
    switch (culling.similarGroupingStage) {
    case SimilarGroupingStage::idle: stage = "starting"; break;
    case SimilarGroupingStage::loadingCandidates: stage = "loading the list of photos"; break;
    case SimilarGroupingStage::buildingFeatureprints: stage = "making comparison prints"; break;
    case SimilarGroupingStage::comparing: stage = "comparing photos"; break;
    case SimilarGroupingStage::writing: stage = "saving groups"; break;
    case SimilarGroupingStage::complete: stage = "finishing"; break;
    }
    // Idle counts as the first step as well as loading: in neither has the pass reached the
    // prints, which lets a missing record be explained by the candidate list.
    return {.stageText = stage,
            .atFirstStep = culling.similarGroupingStage == SimilarGroupingStage::idle
                        || culling.similarGroupingStage == SimilarGroupingStage::loadingCandidates,
            .candidateCount = culling.similarCandidateCount,
            .comparisonsDone = culling.similarComparisonCount,
            .comparisonTotal = culling.similarComparisonTotal,
            .groupMembersWritten = culling.similarGroupMemberCount};
}

// `missing` may hold fewer photos than `missingTotal`, because the record keeps a limited list but
// a full count. With 200 photos listed and a total of 350, the result is 200 entries and a closing
// one that counts 150.
std::vector<OperationLogEvent> missingPrintEvents(const std::vector<SimilarGroupingLedger::MissingPrint>& missing,
                                                  int64_t missingTotal)
{
    std::vector<OperationLogEvent> events;
    for (const auto& photo : missing) {
        std::string text(message(photo.reason));
        if (setsAside(photo.reason))
            text += " A photo in this state is set aside: it does not fail a pass, it is left out of the comparison, "
                    "and a later run takes it up by itself once it has a thumbnail that opens.";
        // The image id is added to the text because the event itself has a field for the path but
        // is given none for the id.
        text += " (image id " + n(photo.imageID) + ")";
        events.push_back({.severity = OperationLogSeverity::warning, .filePath = photo.filePath,
                          .reasonCode = std::string(reasonCode(photo.reason)), .message = std::move(text),
                          .readsFileFacts = false});
    }
    const auto listed = static_cast<int64_t>(missing.size());
    // An equal or smaller total adds no closing entry, so a complete list ends with its last
    // photo.
    if (missingTotal > listed)
        events.push_back(summary(OperationLogSeverity::warning, "similar_print_not_listed",
                                 n(missingTotal - listed)
                                     + " more photo(s) without a comparison print are not listed one by one: this "
                                       "entry list shows the first "
                                     + n(listed) + "."));
    return events;
}

// Expects the record of a verified pass: the text states that the writes were confirmed without
// looking at `printWritesConfirmed`. No record, or no photo set aside, gives an empty list, which
// the caller takes as nothing to report.
std::vector<OperationLogEvent> setAsideEvents(const std::optional<SimilarGroupingLedger::PrintStep>& printStep)
{
    if (!printStep || printStep->setAsideTotal < 1)
        return {};
    const auto& step = *printStep;
    std::vector<OperationLogEvent> events{summary(
        OperationLogSeverity::warning, "similar_grouping_photos_set_aside",
        "Similar-photo grouping finished with " + n(step.setAsideTotal) + " photo(s) set aside: " + n(step.printCount)
            + " of " + n(step.candidateCount) + " eligible photos have a comparison print, and " + n(step.setAsideTotal)
            + " have no usable thumbnail, so they could not be compared and are in no group made by this pass. "
              "Comparison-print writes to the catalog: confirmed. The photos set aside are listed in the entries that "
              "follow, the first "
            + n(SimilarGroupingLedger::listLimit) + " one by one.")};
    // The photos come after the summary because its text points to "the entries that follow" and
    // `logVerifiedEnding` reads the first event as the summary.
    const auto more = missingPrintEvents(step.missing, step.missingTotal);
    events.insert(events.end(), more.begin(), more.end());
    return events;
}

// Picks exactly one error summary. Without a record the stage decides between two texts; with one,
// the counts decide among three, and the photos without a print follow.
std::vector<OperationLogEvent> unverifiedEndingEvents(const SimilarGroupingEndingContext& context,
                                                      const std::optional<SimilarGroupingLedger::PrintStep>& printStep)
{
    const auto error = [](std::string code, std::string text) {
        return summary(OperationLogSeverity::error, std::move(code), std::move(text));
    };
    std::vector<OperationLogEvent> events;
    if (!printStep) {
        if (context.atFirstStep)
            events.push_back(error("similar_grouping_candidates_unreadable",
                                   "Similar-photo grouping ended unverified at its first step: the list of photos to "
                                   "compare could not be read from the catalog, so nothing was compared and no group "
                                   "was written by this pass."));
        else
            events.push_back(error("similar_grouping_unverified",
                                   "Similar-photo grouping ended unverified while " + context.stageText
                                       + ". Candidates: " + n(context.candidateCount) + ". Comparisons done: "
                                       + n(context.comparisonsDone) + " of " + n(context.comparisonTotal)
                                       + ". Group members written: " + n(context.groupMembersWritten)
                                       + ". The comparison-print step left no record, so the exact exit is not known."));
        // Returns here because everything below reads the record's counts.
        return events;
    }
    const auto& step = *printStep;
    const int64_t c = step.candidateCount;
    const int64_t p = step.printCount;
    const int64_t s = step.setAsideTotal;
    // `m` is the number of photos without a print and `x` those among them that were not set
    // aside. With c = 100, p = 90 and s = 7, m is 10 and x is 3, so three photos keep the pass
    // unverified. The floor of zero keeps `m` from going negative should more prints than
    // candidates be recorded.
    const int64_t m = std::max<int64_t>(c - p, 0);
    const int64_t x = m - s;
    const std::string confirmed = step.printWritesConfirmed ? "confirmed" : "NOT all confirmed";
    // Used by the two endings where the set-aside photos are not the cause, to keep a reader from
    // blaming them. The third ending explains the missing photos in its own text.
    const std::string setAsideNote =
        s < 1 ? std::string()
              : " " + n(s) + " photo(s) have no usable thumbnail, which does not fail a pass; they are among the entries "
                             "that follow.";
    // With c = 100, p = 93 and s = 7 every photo is accounted for. If the writes were confirmed,
    // the print step passed and the failure came later, which is this branch. If they were not, x
    // is 0 and the next branch blames the writes. With p = 90 instead, x is 3 and the last branch
    // reports incomplete prints, whether or not the writes were confirmed.
    if (step.printWritesConfirmed && p >= 0 && s >= 0 && p + s == c)
        events.push_back(error(
            "similar_grouping_comparison_or_save_unverified",
            "Similar-photo grouping ended unverified after the comparison-print step, while " + context.stageText + ": "
                + n(p) + " of " + n(c)
                + " comparison prints were made and their writes confirmed. One of these then failed: a comparison "
                  "between two prints, a group-membership write the catalog did not confirm, or a unit checkpoint that "
                  "could not be saved. Comparisons done: "
                + n(context.comparisonsDone) + " of " + n(context.comparisonTotal) + ". Group members written: "
                + n(context.groupMembersWritten) + "." + setAsideNote));
    else if (x < 1)
        events.push_back(error("similar_grouping_print_writes_unconfirmed",
                               "Similar-photo grouping ended unverified at the comparison-print step: " + n(p) + " of "
                                   + n(c)
                                   + " eligible photos have a comparison print, but the catalog did not confirm every "
                                     "comparison-print write. "
                                   + kRule + " No comparison ran and no group was written by this pass." + setAsideNote));
    else
        events.push_back(error(
            "similar_grouping_prints_incomplete",
            "Similar-photo grouping ended unverified at the comparison-print step: " + n(p) + " of " + n(c)
                + " eligible photos have a comparison print, " + n(m) + " do not. " + n(x)
                + " of those have no print for a reason that does not set a photo aside (a time limit, Apple's image "
                  "comparison returning nothing, or a print that could not be stored), and that is what leaves the pass "
                  "unverified. Comparison-print writes to the catalog: "
                + confirmed + ". " + kRule
                + " Because of that no comparison ran and no group was written by this pass. Each photo without a print "
                  "is listed in the entries that follow."));
    const auto more = missingPrintEvents(step.missing, step.missingTotal);
    events.insert(events.end(), more.begin(), more.end());
    return events;
}

void logVerifiedEnding(SimilarGroupingLedger& ledger, std::optional<int64_t> runId, const OperationLogAppend& append)
{
    // Taking the record comes before the early return, so it is used up even when there is nothing
    // to report and cannot reach the next pass.
    const std::vector<OperationLogEvent> events = setAsideEvents(ledger.take());
    if (events.empty())
        return;
    // The first event is the summary. It goes out as a notice because the pass succeeded; the
    // photos that follow it go to the operation log only.
    logCullingMessage(events.front().message, false);
    appendEvents(events, runId, append);
}

void logUnverifiedEnding(SimilarGroupingLedger& ledger, const SimilarGroupingEndingContext& context,
                         std::optional<int64_t> runId, const OperationLogAppend& append)
{
    const std::vector<OperationLogEvent> events = unverifiedEndingEvents(context, ledger.take());
    // The severity test keeps the warnings for single photos out of the system log, which could
    // otherwise get a line for each listed photo. All events still go to the run below.
    for (const OperationLogEvent& event : events)
        if (event.severity == OperationLogSeverity::error)
            logCullingMessage(event.message, true);
    appendEvents(events, runId, append);
}

}  // namespace ovelmere
