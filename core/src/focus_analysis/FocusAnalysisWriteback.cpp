/*
 * Writes a chunk of focus results in one transaction and checks doubtful row counts against the
 * table before committing. The entry point sanitizes the input and runs an attempt: plan the
 * target photos, BEGIN, update the focus columns, compare counts, replace faces, merge keywords,
 * drop the scratch tables, COMMIT. Failures after BEGIN share one rollback path, which also folds
 * the attempt's anomalies into the reason. Only an unconfirmed count whose rollback worked is
 * replayed, and only once. Anomalies that survive to a commit reach the caller as warnings.
 */
#include "focus_analysis/FocusAnalysisWriteback.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <numeric>
#include <set>
#include <variant>

#include "focus_analysis/FocusWritebackStatements.h"
#include "focus_analysis/FocusWritebackTargets.h"
#include "focus_analysis/FocusWritebackVerification.h"
#include "support/Diagnostics.h"

namespace ovelmere::core {
namespace {

// The numbers behind a write that could not be confirmed, kept so that the retry warning can
// repeat them after the rollback.
struct UnverifiedCount {
    int64_t source = 0;
    int64_t target = 0;
    int64_t rowCount = 0;
    int64_t matchingRows = 0;
    int64_t distinctRowids = 0;
};

// Carries a failure out of an attempt. The entry point retries only if `unverified` is set and
// `rolledBack` is true; the remaining fields are for the caller's report.
struct WritebackFailure {
    std::optional<int64_t> source{};
    std::optional<int64_t> target{};
    std::optional<UnverifiedCount> unverified{};
    std::string reason{};
    std::string stage{};
    bool rolledBack = false;
};

FocusAnalysisWritebackResult intoResult(const WritebackFailure& failure,
                                        std::vector<FocusAnalysisWritebackWarning> warnings)
{
    return {.updated = 0,
            .failureStage = failure.stage,
            .failedReason = failure.reason,
            .sourceImageId = failure.source,
            .targetImageId = failure.target,
            .warnings = std::move(warnings)};
}

// Ends the open transaction and completes the failure's reason. A failed ROLLBACK is added to the
// reason and leaves `rolledBack` false, which rules out a replay on a connection whose state is
// unknown.
void rollback(Connection& connection, WritebackFailure& failure,
              std::vector<FocusAnalysisWritebackWarning>& attemptWarnings)
{
    Status rolled = connection.execute("ROLLBACK;");
    if (rolled.ok())
        failure.rolledBack = true;
    else
        failure.reason += "; update_focus_analysis_results: ROLLBACK failed: " + rolled.error();
    // The anomalies describe writes that no longer stand, so they are kept as text in the reason
    // and then cleared instead of being returned as warnings.
    failure.reason =
        *appendRolledBackAnomalies({.failedReason = std::move(failure.reason)}, attemptWarnings).failedReason;
    attemptWarnings.clear();
    // A commit failure's reason already starts with the operation name, so it needs no prefix.
    if (failure.stage == "commit")
        writeDiagnostic(failure.reason);
    else
        writeDiagnostic("update_focus_analysis_results: " + failure.stage + " failure: " + failure.reason);
}

// The plans of a chunk, or the planning failure. Targets are resolved for all complete
// results at once; a partner that is a source itself, or already claimed, is left out.
std::variant<std::vector<FocusWritebackPlan>, WritebackFailure> planChunk(
    Connection& connection, const std::vector<FocusAnalysisResult>& results)
{
    const auto refused = [](int64_t source, std::string reason) {
        WritebackFailure planning{.source = source, .reason = std::move(reason), .stage = "planning"};
        writeDiagnostic("update_focus_analysis_results: planning failure: " + planning.reason);
        return planning;
    };
    // Two results for one photo would compete for the same row, so a duplicate id refuses the
    // whole chunk before any target is looked up.
    std::set<int64_t> sources;
    for (const FocusAnalysisResult& result : results)
        if (!sources.insert(result.id).second)
            return refused(result.id, "plan_focus_analysis_writebacks: writeback chunk contains duplicate "
                                      "source_image_id=" +
                                          std::to_string(result.id));

    std::vector<int64_t> complete;
    for (const FocusAnalysisResult& result : results)
        if (result.status == "complete")
            complete.push_back(result.id);
    const std::map<int64_t, Expected<std::vector<int64_t>>> resolved =
        focusAnalysisWritebackTargetsForSources(connection, complete);

    std::vector<FocusWritebackPlan> plans;
    std::set<int64_t> claimed;
    for (const FocusAnalysisResult& result : results) {
        // The plan points into `results`, so that vector must stay alive and unchanged until the
        // attempt ends.
        FocusWritebackPlan plan{.result = &result};
        // A result without scores is written to its own photo only, so a failure does not spread
        // to the partners.
        if (result.status != "complete") {
            plan.targets.push_back(result.id);
            plans.push_back(std::move(plan));
            continue;
        }
        // at() relies on the lookup having an entry for each complete id, with a failed lookup
        // held as an error value.
        const Expected<std::vector<int64_t>>& targets = resolved.at(result.id);
        if (!targets.ok())
            return refused(result.id, targets.error());
        for (int64_t target : *targets) {
            if (target == result.id) {
                plan.targets.push_back(target);
                continue;
            }
            // With sources 10 and 11, photo 11 keeps its own result even if 10 lists it as a
            // partner. If both list 12, the earlier result in the chunk gets it and the later one
            // skips it. This keeps a photo from being written twice in one chunk.
            if (sources.contains(target) || !claimed.insert(target).second)
                continue;
            plan.targets.push_back(target);
        }
        plans.push_back(std::move(plan));
    }
    return plans;
}

// One attempt: plan, then write every plan in one transaction.
Expected<uint64_t> runAttempt(Connection& connection, const std::vector<FocusAnalysisResult>& results,
                              std::vector<FocusAnalysisWritebackWarning>& warnings, const AnalysisWritebackProbe& probe,
                              WritebackFailure& failure)
{
    // Stores the full failure for the caller; the returned error carries only its reason.
    const auto failed = [&](WritebackFailure value) -> Expected<uint64_t> {
        failure = std::move(value);
        return fail(failure.reason);
    };
    // Planning comes before BEGIN, so a refusal here has nothing to roll back.
    auto planned = planChunk(connection, results);
    if (auto* refusal = std::get_if<WritebackFailure>(&planned))
        return failed(std::move(*refusal));
    const std::vector<FocusWritebackPlan>& plans = std::get<std::vector<FocusWritebackPlan>>(planned);

    Status begun = connection.execute("BEGIN TRANSACTION;");
    if (!begun.ok()) {
        WritebackFailure begin{.reason = "update_focus_analysis_results: BEGIN TRANSACTION failed: " + begun.error(),
                               .stage = "begin"};
        writeDiagnostic(begin.reason);
        return failed(std::move(begin));
    }

    std::vector<FocusAnalysisWritebackWarning> attemptWarnings;
    // Once the transaction is open, failures must leave through this helper; `failed` alone would
    // keep the transaction open.
    const auto rolledBack = [&](WritebackFailure value) {
        rollback(connection, value, attemptWarnings);
        return failed(std::move(value));
    };

    uint64_t updated = 0;
    for (const FocusWritebackPlan& plan : plans) {
        // Counts planned targets, not reported rows: a RAW and JPEG pair sharing one result adds
        // 2. The number is returned only after the commit.
        updated += plan.targets.size();
        if (probe.beforeUpdate)
            for (int64_t target : plan.targets)
                probe.beforeUpdate(connection, target);
    }
    auto outcome = updateFocusColumns(connection, plans);
    if (auto* error = std::get_if<FocusStatementFailure>(&outcome))
        return rolledBack({.source = error->sourceImageId,
                           .target = error->targetImageId,
                           .reason = std::move(error->reason),
                           .stage = "apply"});
    // Every target must have been written exactly once; any other count is checked against
    // the table before it is believed or refused, target by target in plan order. Every target
    // is checked when the UPDATE's own count disagrees with the rows its targets show (it wrote
    // or counted rows no target accounts for), and when those rows were read with index scans
    // on, which may have hidden a row.
    FocusColumnsUpdate& update = std::get<FocusColumnsUpdate>(outcome);
    std::vector<FocusTargetWrite>& writes = update.writes;
    const uint64_t reportedTotal = probe.reportedTotal ? probe.reportedTotal(update.reportedRows) : update.reportedRows;
    uint64_t shownTotal = 0;
    std::vector<size_t> suspect;
    for (size_t i = 0; i < writes.size(); ++i) {
        FocusTargetWrite& write = writes[i];
        // Summed before the probe may replace the count, so a probed target count does not by
        // itself make the totals disagree.
        shownTotal += write.writtenRows;
        if (probe.reportedCount)
            write.writtenRows = probe.reportedCount(write.target, write.writtenRows);
        if (write.writtenRows != 1)
            suspect.push_back(i);
    }
    const bool totalDisagrees = reportedTotal != shownTotal;
    const bool readWithoutIndex =
        probe.readWithoutIndex ? probe.readWithoutIndex(update.readWithoutIndex) : update.readWithoutIndex;
    // With targets showing 1, 0, 1, a total of 2 and a read without indexes, only the second is
    // checked. With 1, 1, 1 and a total of 4, the list is refilled with 0, 1, 2 and each target is
    // checked.
    if (totalDisagrees || !readWithoutIndex) {
        suspect.resize(writes.size());
        std::iota(suspect.begin(), suspect.end(), size_t{0});
    }
    // The loop below pairs checks[i] with suspect[i], so the verification must answer in the order
    // of `suspect`.
    const std::vector<FocusTargetVerification> checks =
        suspect.empty() ? std::vector<FocusTargetVerification>{} : verifyFocusTargets(connection, writes, suspect);
    const auto idsOf = [](const FocusTargetVerification& check) {
        return " for source_image_id=" + std::to_string(check.source) +
               " target_image_id=" + std::to_string(check.target);
    };
    const auto anomaly = [&](const FocusTargetVerification& check, int64_t reported) {
        return FocusAnalysisWritebackWarning{
            .reasonCode = "focus_writeback_count_anomaly",
            .sourceImageId = check.source,
            .targetImageId = check.target,
            .rowCount = reported,
            .matchingRows = check.matchingRows,
            .distinctRowids = check.distinctRowids,
            .detail = "update_focus_analysis_target: UPDATE images reported " + std::to_string(reported) + " rows" +
                      idsOf(check) + ", but the catalogue confirms one write of focus_analysis_attempt_id=" +
                      check.attempt + ": " + check.evidence};
    };
    for (size_t i = 0; i < checks.size(); ++i) {
        const FocusTargetVerification& check = checks[i];
        // A target whose own count is 1 and the total disagrees is checked for the total, and
        // its failure names the total.
        const bool ownCount = writes[suspect[i]].writtenRows != 1;
        const bool byTotal = !ownCount && totalDisagrees;
        // For three targets showing 1 each against a total of 4, the failure reads "updated 4 rows
        // for 3 target row(s)".
        const int64_t reported = static_cast<int64_t>(byTotal ? reportedTotal : writes[suspect[i]].writtenRows);
        // The first unconfirmed target ends the attempt. This is the one failure that sets
        // `unverified`, and so the one that can lead to a replay.
        if (!check.confirmed)
            return rolledBack(
                {.source = check.source,
                 .target = check.target,
                 .unverified = UnverifiedCount{check.source, check.target, reported, check.matchingRows,
                                               check.distinctRowids},
                 .reason = "update_focus_analysis_target: UPDATE images violated one-target/one-row invariant" +
                           idsOf(check) + ": updated " + std::to_string(reported) + " rows" +
                           (byTotal ? " for " + std::to_string(writes.size()) + " target row(s)" : "") +
                           "; the catalogue could not confirm the write for focus_analysis_attempt_id=" +
                           check.attempt + ": " + check.evidence,
                 .stage = "apply"});
        // A confirmed target with an odd count of its own is kept as a warning; one checked only
        // because of the total or the index scans adds none here.
        if (ownCount)
            attemptWarnings.push_back(anomaly(check, reported));
    }
    // The statement's count, every target confirmed: one warning, on the first target.
    if (totalDisagrees && !checks.empty())
        attemptWarnings.push_back(anomaly(checks.front(), static_cast<int64_t>(reportedTotal)));

    // Faces go before keywords, and both come after the counts are settled. The first error stops
    // the loop and undoes the column updates too.
    for (auto step : {replaceFaceObservationsForPlans, mergeAutomaticKeywordsForPlans})
        if (std::optional<FocusStatementFailure> error = step(connection, plans))
            return rolledBack({.source = error->sourceImageId,
                               .target = error->targetImageId,
                               .reason = std::move(error->reason),
                               .stage = "apply"});

    // Dropped before the COMMIT, so a failure here still rolls back the whole chunk.
    Status dropped = dropFocusWritebackStages(connection);
    if (!dropped.ok())
        return rolledBack({.reason = "update_focus_analysis_results: could not drop the scratch tables: " +
                                     dropped.error(),
                           .stage = "apply"});
    Status committed = connection.execute("COMMIT;");
    if (!committed.ok())
        return rolledBack(
            {.reason = "update_focus_analysis_results: COMMIT failed: " + committed.error(), .stage = "commit"});
    // Handed over only after the commit, so the caller's list never holds warnings from an attempt
    // that was undone.
    for (FocusAnalysisWritebackWarning& warning : attemptWarnings)
        warnings.push_back(std::move(warning));
    return updated;
}

}  // namespace

// Puts a label in double quotes with control characters escaped, so it stays on one line and its
// end is clear.
std::string quotedLabel(const std::string& label)
{
    std::string text = "\"";
    for (unsigned char c : label) {
        switch (c) {
        case '"': text += "\\\""; break;
        case '\\': text += "\\\\"; break;
        case '\n': text += "\\n"; break;
        case '\r': text += "\\r"; break;
        case '\t': text += "\\t"; break;
        case '\0': text += "\\0"; break;
        default:
            if (c < 0x20 || c == 0x7f) {
                char hex[16];
                std::snprintf(hex, sizeof hex, "\\u{%x}", c);
                text += hex;
            } else {
                text += static_cast<char>(c);
            }
        }
    }
    return text + "\"";
}

// The settings are made for the session, so they outlast this call. Both are tried even if the
// first fails, and true means that both took effect; a failure is logged and left to the caller to
// weigh.
bool disableIndexScansForVerification(Connection& connection)
{
    bool applied = true;
    for (const char* statement : {"SET SESSION index_scan_max_count = 0;", "SET SESSION index_scan_percentage = 0;"}) {
        Status set = connection.execute(statement);
        if (set.ok())
            continue;
        applied = false;
        writeDiagnostic(std::string("update_focus_analysis_results: could not disable index scans for the writeback "
                                    "verification (") +
                        statement + ": " + set.error() + "); verifying with the connection's index-scan settings in force");
    }
    return applied;
}

FocusAnalysisWritebackResult updateFocusAnalysisResults(Connection& connection,
                                                        const std::vector<FocusAnalysisResult>& input,
                                                        const AnalysisWritebackProbe& probe)
{
    if (input.empty())
        return {};
    // Sanitized once, before the first attempt, so a replay writes the same values and the log
    // lines for dropped data appear once.
    std::vector<FocusAnalysisResult> results;
    results.reserve(input.size());
    for (const FocusAnalysisResult& result : input)
        results.push_back(sanitizeFocusAnalysisResult(result));

    std::vector<FocusAnalysisWritebackWarning> warnings;
    WritebackFailure failure;
    Expected<uint64_t> first = runAttempt(connection, results, warnings, probe, failure);
    if (first.ok())
        return {.updated = *first, .warnings = std::move(warnings)};
    // Other failures are not retried. Without a completed rollback the old transaction might still
    // be open when the replay tries to begin its own.
    if (!failure.unverified || !failure.rolledBack)
        return intoResult(failure, std::move(warnings));

    const UnverifiedCount& detail = *failure.unverified;
    // Recorded before the replay, so the caller learns of the retry whether it succeeds or fails.
    warnings.push_back({.reasonCode = "focus_writeback_chunk_retried",
                        .sourceImageId = detail.source,
                        .targetImageId = detail.target,
                        .rowCount = detail.rowCount,
                        .matchingRows = detail.matchingRows,
                        .distinctRowids = detail.distinctRowids,
                        .detail = failure.reason});
    writeDiagnostic("update_focus_analysis_results: replaying the chunk once after an unverified apply-stage row "
                    "count: " +
                    failure.reason);
    // The replay reports into its own record, because `detail` still refers to the first one.
    WritebackFailure second;
    Expected<uint64_t> replay = runAttempt(connection, results, warnings, probe, second);
    if (replay.ok())
        return {.updated = *replay, .warnings = std::move(warnings)};
    second.reason += "; update_focus_analysis_results: the chunk still failed after one retry";
    return intoResult(second, std::move(warnings));
}

}  // namespace ovelmere::core
