/*
 * Serves the pending, count and receipt operations on one job's scan candidates, and the follow-up
 * state that goes with them. A candidate is pending while its disposition is NULL: the batch reads
 * page through such rows by ascending id, receipts fill the disposition or raise the attempt
 * count, and retryFailed sets retryable rows back to NULL. Receipts go through writeReceipt, which
 * refuses a list unless every id in it is still sealed and pending. Receipts can also set the
 * followUpOwed state; armFollowUp issues a generation number, and settleFollowUp clears the debt
 * when given that same number.
 */
#include <algorithm>
#include <charconv>
#include <limits>
#include <string>
#include <vector>

#include "ingest/MetadataIngest.h"
#include "saved_work/ScanWorklistStore.h"
#include "sql/StagedRows.h"

namespace ovelmere::core::scan_worklist {
namespace {

using Outcome = ScanWorklistOutcome;
using Operation = ScanWorklistOperation;

// Largest id list that acknowledge and markAttempt take in one call.
constexpr size_t kReceiptLimit = 512;
// The files of one step of the ingest: its read, its mark and each of its receipts.
constexpr size_t kStepLimit = 2048;
// Width of the id range a pending read tries first. With an after id of 100 the window covers ids
// 101 to 4196; an empty window leads to a read without this bound, so a gap in the ids cannot hide
// later files.
constexpr int64_t kPendingWindow = 4096;
// Given both when the listed ids do not match the sealed pending rows and when a matched path is
// absent from the catalog, so the message alone does not tell the two apart.
constexpr std::string_view kStaleReceipt = "The saved scan receipt is stale or its exact path is missing from the catalog.";
// The status text is stored as a JSON string: the sentence in double quotes.
constexpr std::string_view kFollowUpStatus =
    "\"Thumbnail, culling, grouping and face-index follow-up verified. Explicit policy exclusions remain excluded; later "
    "search and negative-detection work have separate owners.\"";

std::string sealed()
{
    // The fragment carries one parameter of its own, the job id, which therefore has to be bound
    // before the parameters of any condition appended after it.
    return std::string(kSealedCandidates);
}

bool validBatchSize(uint32_t limit)
{
    // Zero is refused as well as anything above 512; pendingStep does not use this check and has
    // its own higher bound.
    return limit >= 1 && limit <= 512;
}

// A disposition starting with "retryable" is accepted whatever follows, so "retryable" and
// "retryable:busy" pass while "not retryable" does not. The same prefix is matched by LIKE
// 'retryable%' in counts and retryFailed, so the two spellings must change together.
bool validDisposition(const std::string& disposition)
{
    return disposition == "present" || disposition == "cataloged" || disposition == "reconciled" ||
           disposition == "skipped:cloud" || disposition.rfind("retryable", 0) == 0;
}

// These dispositions assert that the file is in the catalog, so acknowledging with one of them
// makes writeReceipt check the paths. "skipped:cloud" and the retryable ones make no such claim
// and skip that check. A new disposition that implies a catalog entry has to be added here and in
// validDisposition.
bool claimsCatalogued(const std::string& disposition)
{
    return disposition == "present" || disposition == "cataloged" || disposition == "reconciled";
}

// A signed 64-bit decimal: an optional sign and at least one digit, nothing else.
std::optional<int64_t> parseGeneration(const std::string& text)
{
    // The sign is taken off first because std::from_chars accepts a minus but not a plus. "+7"
    // gives 7, while "--5" fails: after one sign is removed, "-5" is not all digits.
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    // The minus goes back on before the conversion, so that the smallest 64-bit value, whose
    // magnitude does not fit a positive int64_t, still parses.
    const std::string signedDigits = (negative ? "-" : "") + std::string(digits);
    int64_t value = 0;
    const auto [end, error] = std::from_chars(signedDigits.data(), signedDigits.data() + signedDigits.size(), value);
    // Too many digits end up here: "9223372036854775808" passes the digit test but is out of
    // range, and gives no value instead of a wrapped one.
    if (error != std::errc() || end != signedDigits.data() + signedDigits.size())
        return std::nullopt;
    return value;
}

// Reads the stored generation for armFollowUp and settleFollowUp. A job that was never armed has
// no stored value and counts as generation 0; text that does not parse is an error, not 0, so a
// damaged value cannot restart the numbering.
Expected<int64_t> followUpGeneration(Context& context)
{
    Expected<std::optional<std::string>> stored = readState(context, "followUpGeneration");
    if (!stored.ok())
        return fail(stored.error());
    if (!*stored)
        return int64_t{0};
    std::optional<int64_t> generation = parseGeneration(**stored);
    if (!generation)
        return fail("Invalid saved scan follow-up generation.");
    return *generation;
}

// Reads the pending files of a single folder, the one holding the lowest matching id above
// `after`. Without windowEnd the ids have no upper bound, and without eligibleRoots every root
// qualifies. A given but empty root list must be handled by the caller, as pendingBatch does,
// since it would leave the IN list with nothing in it.
Expected<Outcome> batchQuery(Context& context, int64_t after, std::optional<int64_t> windowEnd,
                             const std::optional<std::vector<std::string>>& eligibleRoots, uint32_t limit)
{
    std::string sql = "SELECT c.id,c.payload,c.attempts,d.id,d.root,d.path,c.path\n        " + sealed() +
                      " AND c.id>? AND c.disposition IS NULL ";
    // Parameters are positional, so they are added in the order their question marks appear: job,
    // after, window end, roots, limit.
    std::vector<SqlParam> params{context.jobId, after};
    if (windowEnd) {
        sql += "AND c.id<=? ";
        params.emplace_back(*windowEnd);
    }
    if (eligibleRoots) {
        sql += "AND d.root IN (" + questionMarks(eligibleRoots->size()) + ")";
        for (const std::string& root : *eligibleRoots)
            params.emplace_back(root);
    }
    sql += " ORDER BY c.id LIMIT ?";
    params.emplace_back(int64_t{limit});
    Expected<Rows> rows = context.connection.query(sql, params);
    if (!rows.ok())
        return fail(ioFailure(rows.error()));
    Outcome::Batch batch;
    std::optional<int64_t> directoryId;
    while (rows->next()) {
        RowReader read(rows->row());
        api::ScanWorklistPending item;
        item.id = read.get<int64_t>(0);
        item.payload = read.get<std::string>(1);
        item.previouslyAttempted = read.get<int64_t>(2) > 0;
        const int64_t directory = read.get<int64_t>(3);
        std::string root = read.get<std::string>(4);
        std::string directoryPath = read.get<std::string>(5);
        item.path = read.get<std::string>(6);
        // Checked once after all columns of the row have been read and before any of them reaches
        // the batch.
        if (!read.ok())
            return fail(ioFailure(read.error()));
        // The first row fixes the folder, and with it the root and path of the whole batch.
        if (!directoryId) {
            directoryId = directory;
            batch.root = std::move(root);
            batch.directoryPath = std::move(directoryPath);
        } else if (*directoryId != directory) {
            // Rows already fetched for the next folder are left out, so the batch can be shorter
            // than the limit. With folders A, A, B, A in id order the answer holds the first two
            // rows; continuing after the second id gives B, and the last A row comes as a batch of
            // its own.
            break;
        }
        batch.items.push_back(std::move(item));
    }
    return Outcome{std::move(batch)};
}

// The listed files that are sealed and still pending: the condition and its parameters.
struct ReceiptCondition {
    std::string sql{};
    std::vector<SqlParam> params{};
};

// The receipt's ids, staged into a scratch table in the caller's transaction: a list of
// hundreds of bound values costs more to plan than the statement it filters.
constexpr std::string_view kReceiptIds = "scan_worklist_receipt_ids";

// Builds the part of a statement from the sealed source onward, for writeReceipt to put behind its
// own SELECT list. The ids must already be staged and must not be empty.
ReceiptCondition receiptCondition(Context& context, const std::vector<int64_t>& ids)
{
    // Dereferencing these iterators needs at least one id; writeReceipt returns early on an empty
    // list. For ids 12, 5 and 900 the bounds are 5 and 900. They admit no id that the staged list
    // does not, and serve to narrow the range that is looked at.
    const auto [lo, hi] = std::minmax_element(ids.begin(), ids.end());
    ReceiptCondition k;
    k.sql = sealed() + "\n                AND c.id BETWEEN ? AND ? AND c.id IN (SELECT id FROM temp.main." +
            std::string(kReceiptIds) + ") AND c.disposition IS NULL";
    k.params = {context.jobId, *lo, *hi};
    return k;
}

// Writes one receipt in the caller's transaction: `set` is the SET clause and `setParams` its
// parameters; with `checkCatalogue`, every file must be catalogued.
Status writeReceipt(Context& context, const std::vector<int64_t>& ids, const std::string& set,
                    const std::vector<SqlParam>& setParams, bool checkCatalogue)
{
    // An empty receipt succeeds without touching the database. The calling operation still carries
    // on, so markAttempt with no ids marks nothing yet records that a follow-up is owed.
    if (ids.empty())
        return {};
    const std::vector<SqlParam> staged(ids.begin(), ids.end());
    if (Status written = stageRows(context.connection, kReceiptIds, "id BIGINT", 1, staged); !written.ok())
        return fail(ioFailure(written.error()));
    const ReceiptCondition k = receiptCondition(context, ids);
    // Runs before the update, because the condition selects pending rows and would no longer find
    // these files once a disposition is set.
    if (checkCatalogue) {
        Expected<Rows> rows = context.connection.query("SELECT c.path " + k.sql, k.params);
        if (!rows.ok())
            return fail(ioFailure(rows.error()));
        std::vector<std::string> paths;
        while (rows->next()) {
            Expected<std::string> path = rows->row().get<std::string>(0);
            if (!path.ok())
                return fail(ioFailure(path.error()));
            paths.push_back(*path);
        }
        // Fewer paths than ids means that some id is unknown, unsealed, already acknowledged or
        // listed twice. Comparing the counts catches this before the catalog lookup, which sees
        // nothing but the paths that were found.
        if (paths.size() != ids.size())
            return fail(std::string(kStaleReceipt));
        Expected<std::vector<std::string>> uncatalogued = filterUncataloguedPathsImpl(context.connection, paths);
        if (!uncatalogued.ok())
            return fail(uncatalogued.error());
        if (!uncatalogued->empty())
            return fail(std::string(kStaleReceipt));
    }
    // The order follows the statement: the SET values, then job and bounds for the UPDATE itself,
    // then job and bounds again for the subquery. An acknowledgement therefore binds seven values,
    // the disposition followed by two groups of three.
    std::vector<SqlParam> params = setParams;
    const auto [lo, hi] = std::minmax_element(ids.begin(), ids.end());
    params.insert(params.end(), {context.jobId, *lo, *hi});
    params.insert(params.end(), k.params.begin(), k.params.end());
    Expected<uint64_t> changed = context.connection.run("UPDATE scan_worklist_candidates SET " + set +
                                                            "\n                WHERE job_id=? AND id BETWEEN ? AND ? "
                                                            "AND id IN (SELECT c.id " + k.sql + ")",
                                                        params);
    if (!changed.ok())
        return fail(ioFailure(changed.error()));
    // The receipt is all or nothing. With 3 ids of which one was acknowledged earlier, 2 rows
    // change and the call fails, so sending the same acknowledgement twice is an error and not a
    // silent repeat. A repeated id also fails, since its row is counted once.
    if (*changed != ids.size())
        return fail("The saved scan candidate is stale or unsealed.");
    // Several receipts can share one transaction, as in acknowledgeAndMark, and they all stage
    // under the same table name, so the ids of this one are removed before the next begins.
    if (Status dropped = dropStagedRows(context.connection, kReceiptIds); !dropped.ok())
        return fail(ioFailure(dropped.error()));
    return {};
}

// Once owed, every receipt of the run would write the same value again.
Status oweFollowUp(Context& context)
{
    Expected<std::optional<std::string>> owed = readState(context, "followUpOwed");
    if (!owed.ok())
        return fail(owed.error());
    // A missing value and "false" both differ from "true" and lead to the write.
    if (*owed != std::optional<std::string>("true"))
        if (Status written = writeState(context, "followUpOwed", "true"); !written.ok())
            return fail(written.error());
    return {};
}

// The receipt shared by acknowledge and markAttempt, in a transaction of its own.
Expected<Outcome> receipt(Context& context, const std::vector<int64_t>& ids, const std::string& set,
                          const std::vector<SqlParam>& setParams, bool checkCatalogue, bool owesFollowUp)
{
    return inTransaction(context, [&]() -> Expected<Outcome> {
        if (Status written = writeReceipt(context, ids, set, setParams, checkCatalogue); !written.ok())
            return fail(written.error());
        // Recorded in the same transaction as the receipt, so the debt and the change that caused
        // it belong together.
        if (owesFollowUp)
            if (Status owed = oweFollowUp(context); !owed.ok())
                return fail(owed.error());
        return Outcome{Outcome::Done{}};
    });
}

}  // namespace

// Splits the job's sealed candidates into pending, acknowledged and retryable, then looks for a
// root whose discovery is not finished. The three filters do not overlap: a NULL disposition is
// pending, and any other value either has the retryable prefix or counts as acknowledged.
Expected<ScanWorklistOutcome> counts(Context& context, const Operation::Counts& operation)
{
    Expected<Rows> rows = context.connection.query(
        "SELECT count(*) FILTER (WHERE c.disposition IS NULL),\n"
        "                          count(*) FILTER (WHERE c.disposition IS NOT NULL AND c.disposition NOT LIKE 'retryable%'),\n"
        "                          count(*) FILTER (WHERE c.disposition LIKE 'retryable%') " + sealed(),
        {context.jobId});
    if (!rows.ok())
        return fail(ioFailure(rows.error()));
    Outcome::Counts answer;
    if (rows->next()) {
        RowReader read(rows->row());
        answer.pending = read.get<int64_t>(0);
        answer.acknowledged = read.get<int64_t>(1);
        answer.retryable = read.get<int64_t>(2);
        if (!read.ok())
            return fail(ioFailure(read.error()));
    }
    for (const std::string& root : operation.roots) {
        Expected<std::optional<std::string>> seeded = readState(context, "seed:" + root);
        if (!seeded.ok())
            return fail(seeded.error());
        // A root without a seed entry has not been started, which counts as unfinished without
        // asking further. One such root settles the answer, so the loop stops there.
        if (!*seeded) {
            answer.hasUnfinishedDiscovery = true;
            break;
        }
        Expected<bool> unfinished = hasUnfinishedDiscovery(context, root);
        if (!unfinished.ok())
            return fail(unfinished.error());
        if (*unfinished) {
            answer.hasUnfinishedDiscovery = true;
            break;
        }
    }
    return Outcome{answer};
}

// Pages through the placeholder files of one root in id order; the caller passes the last id
// received as the next afterId. The disposition is not tested, so files that were already
// acknowledged are returned too.
Expected<ScanWorklistOutcome> placeholders(Context& context, const Operation::Placeholders& operation)
{
    if (!validBatchSize(operation.limit))
        return fail("Invalid saved scan batch size.");
    Expected<Rows> rows = context.connection.query(
        "SELECT c.id,c.payload " + sealed() + " AND d.root=? AND c.placeholder AND c.id>? ORDER BY c.id LIMIT ?",
        {context.jobId, operation.root, operation.afterId, int64_t{operation.limit}});
    if (!rows.ok())
        return fail(ioFailure(rows.error()));
    Outcome::Placeholders answer;
    while (rows->next()) {
        RowReader read(rows->row());
        api::ScanWorklistPlaceholder item{read.get<int64_t>(0), read.get<std::string>(1)};
        if (!read.ok())
            return fail(ioFailure(read.error()));
        answer.items.push_back(std::move(item));
    }
    return Outcome{std::move(answer)};
}

// Answers the next folder's pending files after afterId, trying a bounded id window before an
// unbounded read.
Expected<ScanWorklistOutcome> pendingBatch(Context& context, const Operation::PendingBatch& operation)
{
    if (!validBatchSize(operation.limit))
        return fail("Invalid saved scan batch size.");
    constexpr int64_t largest = std::numeric_limits<int64_t>::max();
    // Saturates instead of adding when the sum would pass the largest int64_t, since signed
    // overflow is undefined.
    const int64_t windowEnd = operation.afterId > largest - kPendingWindow ? largest : operation.afterId + kPendingWindow;
    // An empty list means that no root is eligible, so nothing can match; an absent list means no
    // filter by root.
    if (operation.eligibleRoots && operation.eligibleRoots->empty())
        return Outcome{Outcome::Batch{}};
    Expected<Outcome> first = batchQuery(context, operation.afterId, windowEnd, operation.eligibleRoots, operation.limit);
    if (!first.ok())
        return first;
    // The second read starts where the window ended, as the ids up to there have just been found
    // empty. If the window already reached the largest id there is nothing beyond it to read.
    if (std::get<Outcome::Batch>(first->value).items.empty() && windowEnd != largest)
        return batchQuery(context, windowEnd, std::nullopt, operation.eligibleRoots, operation.limit);
    return first;
}

namespace {

// The pending files successive pendingBatch calls would answer, folder by folder; the caller
// checked the bounds.
Expected<ScanWorklistOutcome> pendingFolders(Context& context, const Operation::PendingBatches& operation)
{
    Outcome::Batches answer;
    if (operation.eligibleRoots && operation.eligibleRoots->empty())
        return Outcome{std::move(answer)};
    // The rows of successive pendingBatch calls are the pending rows in id order, cut where
    // the folder changes: they are read here in one statement, a window of ids at a time.
    constexpr int64_t largest = std::numeric_limits<int64_t>::max();
    // `after` and `left` carry the position and the remaining file count from one window to the
    // next. directoryId also outlives a window, so a folder whose files straddle two windows stays
    // in one batch.
    int64_t after = operation.afterId;
    uint32_t left = operation.limit;
    std::optional<int64_t> directoryId;
    std::string sql = "SELECT c.id,c.payload,c.attempts,d.id,d.root,d.path,c.path\n        " + sealed() +
                      " AND c.id>? AND c.disposition IS NULL AND c.id<=? ";
    if (operation.eligibleRoots)
        sql += "AND d.root IN (" + questionMarks(operation.eligibleRoots->size()) + ")";
    sql += " ORDER BY c.id LIMIT ?";
    bool widened = false;
    while (left > 0) {
        // Each pass recomputes the end from the last id read. With pending ids 10 and 9000 and
        // afterId 0, the first window 1 to 4096 gives 10, the next, 11 to 4106, is empty, and the
        // widened read from 4107 onward gives 9000.
        const int64_t windowEnd = widened || after > largest - kPendingWindow ? largest : after + kPendingWindow;
        std::vector<SqlParam> params{context.jobId, after, windowEnd};
        if (operation.eligibleRoots)
            for (const std::string& root : *operation.eligibleRoots)
                params.emplace_back(root);
        params.emplace_back(int64_t{left});
        Expected<Rows> rows = context.connection.query(sql, params);
        if (!rows.ok())
            return fail(ioFailure(rows.error()));
        uint32_t read = 0;
        while (rows->next()) {
            RowReader reader(rows->row());
            api::ScanWorklistPending item;
            item.id = reader.get<int64_t>(0);
            item.payload = reader.get<std::string>(1);
            item.previouslyAttempted = reader.get<int64_t>(2) > 0;
            const int64_t directory = reader.get<int64_t>(3);
            std::string root = reader.get<std::string>(4);
            std::string directoryPath = reader.get<std::string>(5);
            item.path = reader.get<std::string>(6);
            if (!reader.ok())
                return fail(ioFailure(reader.error()));
            // An unset directoryId differs from any value, so the first row opens the first batch.
            if (directoryId != directory) {
                // Reached when a row would open another batch. The answer ends if it already holds
                // the allowed number of folders or if the row lies under a different root than the
                // first batch, so one answer never mixes roots. The row itself is left out and is
                // found again by continuing after the last id returned. A folder that comes back
                // after another one counts as a new batch.
                if (answer.batches.size() == operation.folders ||
                    (!answer.batches.empty() && root != answer.batches.front().root))
                    return Outcome{std::move(answer)};
                directoryId = directory;
                answer.batches.push_back({std::move(root), std::move(directoryPath), {}});
            }
            answer.batches.back().items.push_back(std::move(item));
            // Taken from the stored item because `item` has just been moved from.
            after = answer.batches.back().items.back().id;
            ++read;
            --left;
        }
        if (read == 0) {
            // An empty window: one read without it finds any file beyond; then nothing is left.
            if (widened || windowEnd == largest)
                break;
            widened = true;
            after = windowEnd;
        } else {
            // Back to bounded windows once rows were found, so a later gap again gets its own
            // widened read before the loop gives up.
            widened = false;
        }
    }
    return Outcome{std::move(answer)};
}

}  // namespace

Expected<ScanWorklistOutcome> pendingBatches(Context& context, const Operation::PendingBatches& operation)
{
    if (!validBatchSize(operation.limit))
        return fail("Invalid saved scan batch size.");
    if (operation.folders < 1)
        return fail("Invalid saved scan folder count.");
    return pendingFolders(context, operation);
}

// Same read as pendingBatches with a higher file limit, 2048 in place of 512, to match the id
// lists that acknowledgeAndMark accepts.
Expected<ScanWorklistOutcome> pendingStep(Context& context, const Operation::PendingStep& operation)
{
    if (operation.limit < 1 || operation.limit > kStepLimit)
        return fail("Invalid saved scan batch size.");
    if (operation.folders < 1)
        return fail("Invalid saved scan folder count.");
    return pendingFolders(context, {operation.afterId, operation.limit, operation.eligibleRoots, operation.folders});
}

// Gives one disposition to a list of pending files, which removes them from later pending reads.
// The path check depends on the disposition, while the caller decides whether a follow-up becomes
// owed.
Expected<ScanWorklistOutcome> acknowledge(Context& context, const Operation::Acknowledge& operation)
{
    if (operation.candidateIds.size() > kReceiptLimit)
        return fail("Invalid saved scan receipt batch size.");
    if (!validDisposition(operation.disposition))
        return fail("Invalid saved scan disposition.");
    return receipt(context, operation.candidateIds, "disposition=?", {operation.disposition},
        claimsCatalogued(operation.disposition), operation.followUpOwed);
}

Expected<ScanWorklistOutcome> markAttempt(Context& context, const Operation::MarkAttempt& operation)
{
    if (operation.candidateIds.size() > kReceiptLimit)
        return fail("Invalid saved scan receipt batch size.");
    // The files stay pending, as the disposition is not touched; later reads report them as
    // previously attempted. No catalog check is made, because an attempt claims nothing about its
    // outcome, and a follow-up is always owed.
    return receipt(context, operation.candidateIds, "attempts=attempts+1", {}, false, true);
}

// Closes finished files and marks the next ones in a single transaction. The limit applies to each
// list separately, and all lists are validated before the transaction starts, so a bad size or
// disposition is refused before anything is written.
Expected<ScanWorklistOutcome> acknowledgeAndMark(Context& context, const Operation::AcknowledgeAndMark& operation)
{
    if (operation.markIds.size() > kStepLimit)
        return fail("Invalid saved scan receipt batch size.");
    for (const api::ScanWorklistReceipt& given : operation.receipts) {
        if (given.candidateIds.size() > kStepLimit)
            return fail("Invalid saved scan receipt batch size.");
        if (!validDisposition(given.disposition))
            return fail("Invalid saved scan disposition.");
    }
    return inTransaction(context, [&]() -> Expected<Outcome> {
        for (const api::ScanWorklistReceipt& given : operation.receipts)
            if (Status written = writeReceipt(context, given.candidateIds, "disposition=?", {given.disposition},
                                              claimsCatalogued(given.disposition));
                !written.ok())
                return fail(written.error());
        // Runs after the receipts, so markIds must not repeat an id acknowledged above: that file
        // is no longer pending, the changed count falls short and the whole call fails.
        if (Status marked = writeReceipt(context, operation.markIds, "attempts=attempts+1", {}, false); !marked.ok())
            return fail(marked.error());
        if (Status owed = oweFollowUp(context); !owed.ok())
            return fail(owed.error());
        return Outcome{Outcome::Done{}};
    });
}

// Reopens up to 512 retryable files per call and returns how many, so a caller with more of them
// repeats it until it gets 0. There is no ordering, so which files come first is unspecified. The
// attempt count stays as it was.
Expected<ScanWorklistOutcome> retryFailed(Context& context)
{
    // Both assignments read the row as it was before the update, so last_disposition receives the
    // old value even though disposition is cleared in the same statement.
    Expected<uint64_t> reopened = context.connection.run(
        "UPDATE scan_worklist_candidates SET last_disposition=disposition,disposition=NULL WHERE job_id=? AND id IN\n"
        "                 (SELECT id FROM scan_worklist_candidates WHERE job_id=? AND disposition LIKE 'retryable%' LIMIT 512)",
        {context.jobId, context.jobId});
    if (!reopened.ok())
        return fail(ioFailure(reopened.error()));
    return Outcome{Outcome::Number{static_cast<int64_t>(*reopened)}};
}

// Starts a new round of follow-up and returns its number, which the caller later hands to
// settleFollowUp. The first call on a job returns 1. Arming again makes every earlier number
// stale.
Expected<ScanWorklistOutcome> armFollowUp(Context& context)
{
    return inTransaction(context, [&]() -> Expected<Outcome> {
        Expected<int64_t> generation = followUpGeneration(context);
        if (!generation.ok())
            return fail(generation.error());
        // Tested before the addition below, which would overflow at this value.
        if (*generation == std::numeric_limits<int64_t>::max())
            return fail("The follow-up generation is exhausted.");
        // Results recorded for the previous generation must not be read as belonging to the new
        // one.
        Expected<uint64_t> cleared = context.connection.run(
            "DELETE FROM scan_worklist_state WHERE job_id=? AND key IN ('followUpStatus','thumbnailsSettled')", {context.jobId});
        if (!cleared.ok())
            return fail(ioFailure(cleared.error()));
        const int64_t next = *generation + 1;
        if (Status written = writeState(context, "followUpGeneration", std::to_string(next)); !written.ok())
            return fail(written.error());
        if (Status written = writeState(context, "followUpOwed", "true"); !written.ok())
            return fail(written.error());
        return Outcome{Outcome::Number{next}};
    });
}

Expected<ScanWorklistOutcome> settleFollowUp(Context& context, const Operation::SettleFollowUp& operation)
{
    return inTransaction(context, [&]() -> Expected<Outcome> {
        Expected<int64_t> generation = followUpGeneration(context);
        if (!generation.ok())
            return fail(generation.error());
        // A stale number is not an error: it yields false and writes nothing. If one caller armed
        // 3 and another then armed 4, settling 3 leaves the follow-up owed for 4. The lower bound
        // keeps 0 from matching a job that was never armed, whose generation also reads as 0.
        if (operation.generation < 1 || operation.generation != *generation)
            return Outcome{Outcome::Flag{false}};
        if (Status written = writeState(context, "followUpOwed", "false"); !written.ok())
            return fail(written.error());
        if (Status written = writeState(context, "followUpStatus", std::string(kFollowUpStatus)); !written.ok())
            return fail(written.error());
        return Outcome{Outcome::Flag{true}};
    });
}

}  // namespace ovelmere::core::scan_worklist
