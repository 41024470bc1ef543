/*
 * Stores the latest progress sample of an open culling run in two places: counters and a summary
 * on the run's operation_log row, and the full set of counts on one linked operation_log_entry
 * row. The save claims the run, finds or creates the entry, then updates it if the sample is
 * current. These steps share one transaction and commit last, so a refusal at a later step does
 * not leave the earlier writes committed.
 */
#include "negatives/CullingSamples.h"

#include <limits>

#include "sql/SqlLists.h"
#include "sql/Transaction.h"
#include "support/UnicodeText.h"

namespace ovelmere::core {
namespace {

// The counts are unsigned but are bound as signed 64-bit values, so anything above the int64_t
// maximum is stored as that maximum instead of turning negative.
int64_t bounded(uint64_t count)
{
    return count > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) ? std::numeric_limits<int64_t>::max()
                                                                               : static_cast<int64_t>(count);
}

// A missing count stays missing and is bound as NULL, which keeps "not measured" apart from 0.
std::optional<int64_t> bounded(const std::optional<uint64_t>& count)
{
    return count ? std::optional<int64_t>(bounded(*count)) : std::nullopt;
}

}  // namespace

// Optional counts add a sentence only when present. With comparisons 3 and a total of 10 the text
// ends "3 of 10 comparisons."; with 3 alone it is "3 comparisons.", and with the total alone "10
// comparisons planned."
std::string cullingSampleMessage(const CullingSample& s)
{
    std::string message = s.stage + ". Examined " + std::to_string(s.examined) + " of " + std::to_string(s.focusTotal) +
                          " photos, " + std::to_string(s.analyzed) + " analyzed, " + std::to_string(s.skipped) +
                          " skipped, " + std::to_string(s.failed) + " failed.";
    if (s.groupCandidates)
        message += " " + std::to_string(*s.groupCandidates) + " grouping candidates.";
    if (s.featurePrints)
        message += " " + std::to_string(*s.featurePrints) + " comparison prints.";
    if (s.groupMembers)
        message += " " + std::to_string(*s.groupMembers) + " group members.";
    if (s.comparisons && s.comparisonTotal)
        message += " " + std::to_string(*s.comparisons) + " of " + std::to_string(*s.comparisonTotal) + " comparisons.";
    else if (s.comparisons)
        message += " " + std::to_string(*s.comparisons) + " comparisons.";
    else if (s.comparisonTotal)
        message += " " + std::to_string(*s.comparisonTotal) + " comparisons planned.";
    return message;
}

Expected<int64_t> saveOpenCullingSample(Connection& connection, const std::string& workBinding, int64_t runId,
                                        const CullingSample& sample)
{
    // Trimming serves only this test; the values are stored as given. A later sample must
    // therefore repeat the analysis run ID exactly to match the claim below.
    if (trimUnicodeWhiteSpace(sample.analysisRunId).empty() || trimUnicodeWhiteSpace(sample.stage).empty())
        return fail("A culling sample needs its analysis run ID and stage");
    const std::string message = cullingSampleMessage(sample);
    Expected<Transaction> transaction = Transaction::begin(connection);
    if (!transaction.ok())
        return fail(transaction.error());

    // Claims and refreshes the run in one statement. It matches an unfinished culling run that
    // either has no binding, attempt or linked entry yet, or already carries this same binding and
    // attempt. RETURNING gives the linked entry id, so no row means the run was not ours, while a
    // row holding NULL means the claim is held but no entry exists.
    Expected<Rows> claimed = connection.query(
        "UPDATE operation_log SET work_binding = ?2, work_attempt = ?3, total_count = ?4, succeeded_count = ?5, "
        "skipped_count = ?6, failed_count = ?7, summary = ?8 WHERE id = ?1 AND kind = 'intelligent_culling' AND "
        "outcome IS NULL AND ((work_binding IS NULL AND work_attempt IS NULL AND culling_sample_entry_id IS NULL) OR "
        "(work_binding = ?2 AND work_attempt = ?3)) RETURNING culling_sample_entry_id",
        {runId, workBinding, sample.analysisRunId, bounded(sample.focusTotal), bounded(sample.analyzed),
         bounded(sample.skipped), bounded(sample.failed), message});
    if (!claimed.ok())
        return fail(claimed.error());
    if (!claimed->next())
        return fail("The open culling run does not match this catalogue and analysis attempt");
    Expected<std::optional<int64_t>> linked = claimed->row().get<std::optional<int64_t>>(0);
    if (!linked.ok())
        return fail(linked.error());
    int64_t entryId = 0;
    if (*linked) {
        entryId = **linked;
    } else {
        // The first sample creates a bare entry and links it to the run, so that later samples
        // find it through culling_sample_entry_id and reuse it. The update below fills in the
        // counts.
        Expected<int64_t> created = connection.queryValue<int64_t>(
            "INSERT INTO operation_log_entry (run_id, severity, reason_code, message) VALUES (?1, 'info', "
            "'culling_sample', ?2) RETURNING id",
            {runId, message});
        if (!created.ok())
            return fail(created.error());
        entryId = *created;
        Expected<int64_t> link = connection.queryValue<int64_t>(kLinkCullingSampleSql, {runId, entryId});
        if (!link.ok())
            return fail(link.error());
    }
    // Accepts a first sample, a newer one, or an exact repeat. With 1000 stored, a sample at 1100
    // replaces it, one at 900 is refused, and another at 1000 passes only if its stage and counts
    // are the same, which makes a retry harmless. IS NOT DISTINCT FROM is needed because the
    // optional counts can be NULL, and NULL = NULL is not true.
    Expected<Rows> updated = connection.query(
        "UPDATE operation_log_entry SET message = ?3, created_at = epoch_ms(CAST(?4 AS BIGINT)), culling_stage = ?5, "
        "culling_sampled_at = epoch_ms(CAST(?4 AS BIGINT)), culling_focus_total = ?6, culling_examined = ?7, "
        "culling_analyzed = ?8, culling_skipped = ?9, culling_failed = ?10, culling_group_candidates = ?11, "
        "culling_feature_prints = ?12, culling_comparisons = ?13, culling_comparison_total = ?14, "
        "culling_group_members = ?15 WHERE id = ?1 AND run_id = ?2 AND reason_code = 'culling_sample' AND "
        "(culling_sampled_at IS NULL OR culling_sampled_at < epoch_ms(CAST(?4 AS BIGINT)) OR (culling_sampled_at = "
        "epoch_ms(CAST(?4 AS BIGINT)) AND culling_stage IS NOT DISTINCT FROM ?5 AND culling_focus_total IS NOT "
        "DISTINCT FROM ?6 AND culling_examined IS NOT DISTINCT FROM ?7 AND culling_analyzed IS NOT DISTINCT FROM ?8 "
        "AND culling_skipped IS NOT DISTINCT FROM ?9 AND culling_failed IS NOT DISTINCT FROM ?10 AND "
        "culling_group_candidates IS NOT DISTINCT FROM ?11 AND culling_feature_prints IS NOT DISTINCT FROM ?12 AND "
        "culling_comparisons IS NOT DISTINCT FROM ?13 AND culling_comparison_total IS NOT DISTINCT FROM ?14 AND "
        "culling_group_members IS NOT DISTINCT FROM ?15)) RETURNING id",
        {entryId, runId, message, sample.sampledAtMillis, sample.stage, bounded(sample.focusTotal),
         bounded(sample.examined), bounded(sample.analyzed), bounded(sample.skipped), bounded(sample.failed),
         bounded(sample.groupCandidates), bounded(sample.featurePrints), bounded(sample.comparisons),
         bounded(sample.comparisonTotal), bounded(sample.groupMembers)});
    if (!updated.ok())
        return fail(updated.error());
    // The run's counters were already overwritten above, so returning here without a commit is
    // what keeps an outdated sample from replacing them.
    if (!updated->next())
        return fail("The culling sample entry is missing or the observation is no longer current");
    if (Status committed = transaction->commit(); !committed.ok())
        return fail(committed.error());
    return entryId;
}

}  // namespace ovelmere::core
