/*
 * Writes a chunk of film-negative verdicts to the images table and brings the managed keywords
 * into line, all in one transaction. Verdicts are first normalised, and those scored from a vector
 * since marked stale are set aside. The rest go to an attempt that plans target rows, opens the
 * transaction, takes a baseline of the run id, updates rows, applies keywords and commits. An
 * UPDATE reporting other than one row is checked against that baseline; if the check fails and the
 * rollback succeeds, the chunk is replayed once. Failures come back as a stage and a reason, with
 * the details also in the warnings.
 */
#include "negatives/NegativeDetectionWriteback.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "catalogue/IndexScanSettings.h"
#include "focus_analysis/FocusWritebackTargets.h"
#include "sql/RowCollect.h"
#include "sql/SqlLists.h"
#include "support/Diagnostics.h"
#include "support/NumberText.h"
#include "support/UnicodeText.h"

namespace ovelmere::core {
namespace {

// Measured in bytes of the JSON text. A value of exactly 65536 bytes is kept and one of 65537 is
// dropped.
constexpr size_t kSignalsCap = 65536;
// A bit within keyword.origin, not a whole value: it is set with OR and cleared with AND NOT, so
// other origin bits on the same row survive this pass.
constexpr int32_t kAutomaticOrigin = 2;

// Only an unconfirmed row count sets replayable, and only a successful ROLLBACK sets rolledBack.
// The caller needs both before it may run the chunk again, because a replay over a transaction
// still open would mix two attempts.
struct WritebackFailure {
    std::string reason{};
    std::string stage{};
    bool replayable = false;
    bool rolledBack = false;
};

// The verdict pointer refers into the vector handed to runAttempt, so that vector must stay
// unchanged while plans exist.
struct Plan {
    const NegativeDetectionResult* verdict = nullptr;
    std::vector<int64_t> targets{};
};

// State of the run id inside the transaction before the first UPDATE. rowCount covers the whole
// table and plannedCarrying only the planned ids, so their difference is the number of rows
// outside the plan, which the writes must leave unchanged.
struct Baseline {
    std::vector<int64_t> planned{};
    int64_t rowCount = 0;
    std::vector<int64_t> plannedCarrying{};
};

// updated counts image rows, while added and retracted count labels per image: two duplicate rows
// of one label add one, not two.
struct Counts {
    uint64_t updated = 0;
    uint64_t added = 0;
    uint64_t retracted = 0;
};

std::string idList(const std::vector<int64_t>& ids)
{
    std::string text = "[";
    for (size_t i = 0; i < ids.size(); ++i)
        text += (i ? ", " : "") + std::to_string(ids[i]);
    return text + "]";
}

// Folds only A to Z and leaves other bytes alone, so multi-byte UTF-8 text passes through intact.
std::string asciiLower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Expects an already folded label, since the match is exact. The two kind-specific keywords are
// not collection labels and so never gain the collection flag here.
bool isCollectionLabel(const std::string& label)
{
    return label == "negative" || label == "film negative";
}

std::string kindText(const std::optional<std::string>& kind)
{
    return kind ? "Some(" + quotedLabel(*kind) + ")" : "None";
}

// Gives the same ascending order as the ORDER BY in negativeRunIdsInPlanned, which lets
// verifyWrite compare the two lists with a plain equality test.
std::vector<int64_t> sortedUnique(std::vector<int64_t> ids)
{
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

// Serves both the baseline and the later check. The two figures are subtracted from the same kind
// of planned-row count, so both sides must keep using this one query.
Expected<int64_t> runRowCount(Connection& connection, const std::string& runId)
{
    return connection.queryValue<int64_t>("SELECT COUNT(*) FROM images WHERE negative_detection_run_id = ?1", {runId});
}

// The fields are filled by position from the SELECT in applyKeywords, so the column order and this
// order must change together. Status 1 is visible and 0 is hidden.
struct KeywordRow {
    int64_t id = 0;
    std::string path{};
    int64_t status = 0;
    int64_t origin = 0;
    bool collection = false;
    bool color = false;
};

// Adds the automatic bit to every label in keep, then withdraws it from managed labels that are
// absent. The labels must already be normalised: matching is exact and nothing here rejects an
// unmanaged one. An error may leave some rows changed, so the caller has to roll back.
Expected<Counts> applyKeywords(Connection& connection, int64_t image, const std::vector<std::string>& keep)
{
    const std::string imageText = std::to_string(image);
    Expected<Statement> read = connection.prepare(
        "SELECT id, path, status, origin,\nCOALESCE(collection, FALSE), COALESCE(color, FALSE)\nFROM keyword\nWHERE "
        "image_id = ?1");
    if (!read.ok())
        return fail("apply_negative_detection_keywords: prepare failed for image_id=" + imageText + ": " + read.error());
    Status bound = read->bindAll({image});
    Expected<Rows> rows = bound.ok() ? read->query() : Expected<Rows>(fail(bound.error()));
    if (!rows.ok())
        return fail("apply_negative_detection_keywords: read failed for image_id=" + imageText + ": " + rows.error());
    CollectedRows<KeywordRow> collected = collectReadableRows<KeywordRow>(
        *rows, "apply_negative_detection_keywords", [](const Row& row) -> Expected<KeywordRow> {
            RowReader r(row);
            KeywordRow value{r.get<int64_t>(0), r.get<std::string>(1), r.get<int64_t>(2),
                             r.get<int64_t>(3), r.get<bool>(4),        r.get<bool>(5)};
            if (!r.ok())
                return fail(r.error());
            return value;
        });
    // A lost row would make its label look absent and lead to a second visible row being inserted,
    // so an incomplete read stops the write.
    if (collected.dropped > 0)
        return fail("apply_negative_detection_keywords: the keyword read lost " + std::to_string(collected.dropped) +
                    " row(s) for image_id=" + imageText);

    // Returns pointers into collected.values, which stay valid because that vector is never
    // resized after the read. Hidden rows are left out, so a label with only hidden rows counts as
    // absent.
    const auto visible = [&](const std::string& label) {
        std::vector<KeywordRow*> found;
        for (KeywordRow& row : collected.values)
            if (row.path == label && row.status == 1)
                found.push_back(&row);
        return found;
    };
    // Mirrors the change into the in-memory row after the UPDATE succeeds, since the retraction
    // code tests the new flags straight afterwards.
    const auto setOriginCollection = [&](KeywordRow& row, int64_t origin, bool collection) -> Status {
        Expected<uint64_t> changed = connection.run("UPDATE keyword SET origin = ?2, collection = ?3 WHERE id = ?1",
                                                    {row.id, origin, collection});
        if (!changed.ok())
            return fail("apply_negative_detection_keywords: origin/collection update failed for image_id=" + imageText +
                        " keyword id=" + std::to_string(row.id) + ": " + changed.error());
        row.origin = origin;
        row.collection = collection;
        return {};
    };
    // Hiding keeps the row and stamps the time, so nothing is deleted from the table.
    const auto hide = [&](KeywordRow& row) -> Status {
        Expected<uint64_t> hidden =
            connection.run("UPDATE keyword SET status = 0, hidden_at = CURRENT_TIMESTAMP WHERE id = ?1", {row.id});
        if (!hidden.ok())
            return fail("apply_negative_detection_keywords: hide failed for image_id=" + imageText +
                        " keyword id=" + std::to_string(row.id) + ": " + hidden.error());
        row.status = 0;
        return {};
    };

    Counts counts;
    for (const std::string& label : keep) {
        const bool collection = isCollectionLabel(label);
        std::vector<KeywordRow*> rowsOfLabel = visible(label);
        // With no visible row a new one is inserted, even if a hidden row of the same label
        // exists; that one stays hidden. The video flag is copied from the image, falling back to
        // FALSE.
        if (rowsOfLabel.empty()) {
            Expected<uint64_t> inserted = connection.run(
                "INSERT INTO keyword (image_id, label, path, status, origin, created_at, collection, is_video) VALUES "
                "(?, ?, ?, 1, ?, CURRENT_TIMESTAMP, ?, COALESCE((SELECT is_video FROM images WHERE id = ? LIMIT 1), "
                "FALSE))",
                {image, label, label, kAutomaticOrigin, collection, image});
            if (!inserted.ok())
                return fail("apply_negative_detection_keywords: INSERT keyword failed for image_id=" + imageText +
                            " label=" + quotedLabel(label) + ": " + inserted.error());
            ++counts.added;
            continue;
        }
        // Tracks whether any row newly received the automatic bit, so the label counts once
        // however many rows carry it. A change of the collection flag alone is written but not
        // counted.
        bool gained = false;
        for (KeywordRow* row : rowsOfLabel) {
            // The flag can only be switched on here, so a row already in the collection stays
            // there whatever the label.
            const bool newCollection = row->collection || collection;
            const bool lacksBit = (row->origin & kAutomaticOrigin) == 0;
            // A row that already has the bit and the right flag needs no UPDATE, which makes
            // repeating the same verdict a no-op for its keywords.
            if (!lacksBit && newCollection == row->collection)
                continue;
            gained = gained || lacksBit;
            if (Status set = setOriginCollection(*row, row->origin | kAutomaticOrigin, newCollection); !set.ok())
                return fail(set.error());
        }
        if (gained)
            ++counts.added;
    }

    // Walks the managed list only, so keywords outside it are never retracted.
    for (const std::string& label : managedNegativeKeywords()) {
        if (std::find(keep.begin(), keep.end(), label) != keep.end())
            continue;
        const bool collectionLabel = isCollectionLabel(label);
        std::vector<KeywordRow*> rowsOfLabel = visible(label);
        // A label is retracted if some visible row has the automatic bit, or, for the collection
        // labels, if a row has origin 0 with the collection flag set. One qualifying row brings
        // all visible rows of that label into the loop below.
        const bool qualifies = std::any_of(rowsOfLabel.begin(), rowsOfLabel.end(), [&](const KeywordRow* row) {
            return (row->origin & kAutomaticOrigin) != 0 || (collectionLabel && row->origin == 0 && row->collection);
        });
        if (!qualifies)
            continue;
        ++counts.retracted;
        for (KeywordRow* row : rowsOfLabel) {
            if ((row->origin & kAutomaticOrigin) != 0) {
                // Clears only the automatic bit: origin 3 becomes 1 and the row stays visible,
                // while origin 2 becomes 0 and the row may be hidden.
                const int64_t origin = row->origin & ~int64_t{kAutomaticOrigin};
                // For a collection label the flag survives only when origin bit 1 is also set.
                // Other labels keep whatever flag they had.
                const bool collection = collectionLabel ? (row->collection && (row->origin & 1) != 0) : row->collection;
                if (Status set = setOriginCollection(*row, origin, collection); !set.ok())
                    return fail(set.error());
                // Reads the collection flag as just updated, so the order matters. A row with
                // origin 0 left is still kept visible if it carries a collection or color flag.
                if (origin == 0 && !row->collection && !row->color)
                    if (Status hidden = hide(*row); !hidden.ok())
                        return fail(hidden.error());
            } else if (row->origin == 0) {
                // Rows with origin 0 under a collection label lose the flag and are hidden unless
                // color is set. Rows with a nonzero origin that lacks the automatic bit match
                // neither branch and stay untouched.
                if (collectionLabel) {
                    if (row->collection)
                        if (Status set = setOriginCollection(*row, 0, false); !set.ok())
                            return fail(set.error());
                    if (!row->color)
                        if (Status hidden = hide(*row); !hidden.ok())
                            return fail(hidden.error());
                } else if (!row->collection && !row->color) {
                    if (Status hidden = hide(*row); !hidden.ok())
                        return fail(hidden.error());
                }
            }
        }
    }
    return counts;
}

// The evidence is filled whether or not the write was confirmed: it ends up in the failure reason
// or in the anomaly warning.
struct Verification {
    bool confirmed = false;
    std::string evidence{};
};

// Decides by reading back whether an UPDATE with an odd row count still wrote exactly what was
// meant. It requires one matching row for the target, the expected planned ids carrying the run
// id, and no change outside the plan. A read that fails adds to the note, and a non-empty note
// rules out confirmation.
Verification verifyWrite(Connection& connection, const NegativeDetectionResult& verdict, int64_t target,
                         const std::optional<Baseline>& baseline, const std::vector<std::pair<int64_t, std::string>>& written,
                         const std::vector<SqlParam>& bindings)
{
    if (!baseline)
        return {false, "no verification baseline exists for this run id"};
    const std::string& run = verdict.analysisRunId;
    std::string note;
    // Minus one can never equal an expected count, so a figure that was not read fails the check
    // and shows up as unread in the evidence.
    int64_t rowsForId = -1, matching = -1, distinct = -1;
    std::vector<int64_t> planned;
    int64_t outside = -1;
    {
        const bool disabled = disableIndexScansForVerification(connection);
        // The guard is scoped to this block, so all three verification reads must stay inside it.
        FocusWritebackIndexScansDisabled restore(connection);
        if (!disabled)
            note += "; the index-scan settings could not be applied, so this verification may have run through the ART";
        // Uses the very bindings of the UPDATE, so the parameter numbers must agree in both
        // statements. IS NOT DISTINCT FROM treats two NULLs as equal; a plain equals sign would
        // never match the NULL confidence of an unreadable or failed verdict.
        Expected<Rows> counts = connection.query(
            "SELECT COUNT(*),\nCOUNT(*) FILTER (\nWHERE negative_detection_status IS NOT DISTINCT FROM ?2\nAND "
            "negative_detection_version IS NOT DISTINCT FROM ?3\nAND negative_detection_run_id IS NOT DISTINCT FROM "
            "?4\nAND negative_confidence IS NOT DISTINCT FROM ?5\nAND negative_kind IS NOT DISTINCT FROM ?6\nAND "
            "negative_signals IS NOT DISTINCT FROM ?7\n),\nCOUNT(DISTINCT rowid)\nFROM images\nWHERE id = ?1",
            bindings);
        std::optional<std::string> countError;
        if (!counts.ok())
            countError = counts.error();
        else if (!counts->next())
            countError = "Query returned no rows";
        else {
            RowReader read(counts->row());
            const int64_t a = read.get<int64_t>(0), b = read.get<int64_t>(1), c = read.get<int64_t>(2);
            if (read.ok()) {
                rowsForId = a;
                matching = b;
                distinct = c;
            } else {
                countError = read.error();
            }
        }
        if (countError)
            note += "; the target-row verification SELECT failed: " + *countError;
        Expected<std::vector<int64_t>> carrying = negativeRunIdsInPlanned(connection, run, baseline->planned);
        if (carrying.ok())
            planned = std::move(carrying).value();
        else
            note += "; the planned-row verification SELECT failed: " + carrying.error();
        Expected<int64_t> runRows = runRowCount(connection, run);
        if (runRows.ok())
            outside = *runRows - static_cast<int64_t>(planned.size());
        else
            note += "; the run-wide verification SELECT failed: " + runRows.error();
    }
    // Expected ids are those that carried the run before plus those written so far. If row 4
    // carried it and row 7 was just written, the list is [4, 7]. The target is usually in written
    // already, so duplicates are removed before comparing.
    std::vector<int64_t> expected = baseline->plannedCarrying;
    for (const auto& [id, runId] : written)
        if (runId == run)
            expected.push_back(id);
    expected.push_back(target);
    expected = sortedUnique(std::move(expected));
    // With 10 rows in the run and 2 of them planned, 8 lie outside. After one more planned row is
    // written the run has 11 and the plan 3, which again leaves 8; any other result means a row
    // outside the plan changed.
    const int64_t before = baseline->rowCount - static_cast<int64_t>(baseline->plannedCarrying.size());
    Verification verification;
    verification.evidence = "rows_for_id=" + std::to_string(rowsForId) + " matching_rows=" + std::to_string(matching) +
                            " distinct_rowids=" + std::to_string(distinct) + "; planned rows carrying the run id " +
                            idList(planned) + ", expected " + idList(expected) + "; rows outside the plan carrying it " +
                            std::to_string(outside) + " (before the writes " + std::to_string(before) + ")" + note;
    verification.confirmed = note.empty() && rowsForId == 1 && matching == 1 && distinct == 1 && planned == expected &&
                             outside == before;
    return verification;
}

// Folds the attempt's warnings into the failure reason and clears them, because they report
// confirmed writes that the rollback undoes.
void rollback(Connection& connection, WritebackFailure& failure, std::vector<std::string>& attemptWarnings)
{
    if (!attemptWarnings.empty()) {
        std::string joined;
        for (size_t i = 0; i < attemptWarnings.size(); ++i)
            joined += (i ? " | " : "") + attemptWarnings[i];
        failure.reason += "; the rolled-back attempt had also recorded: " + joined;
        attemptWarnings.clear();
    }
    // If ROLLBACK itself fails, rolledBack stays false and the caller will not replay.
    Status rolled = connection.execute("ROLLBACK;");
    if (rolled.ok())
        failure.rolledBack = true;
    else
        failure.reason += "; update_negative_detection_results: ROLLBACK failed: " + rolled.error();
    if (failure.stage == "commit")
        writeDiagnostic(failure.reason);
    else
        writeDiagnostic("update_negative_detection_results: " + failure.stage + " failure: " + failure.reason);
}

// Runs one whole pass from planning to COMMIT and keeps no state between calls, so a replay plans
// and measures afresh. verdicts must not be empty, as the first element is read at once. failure
// is filled only on error, and warnings gains entries only after a successful commit.
Expected<Counts> runAttempt(Connection& connection, const std::vector<NegativeDetectionResult>& verdicts,
                            std::vector<std::string>& warnings, const AnalysisWritebackProbe& probe,
                            WritebackFailure& failure)
{
    const auto failed = [&](WritebackFailure value) -> Expected<Counts> {
        failure = std::move(value);
        return fail(failure.reason);
    };
    // Planning runs before BEGIN, so these failures need no rollback and are never replayed.
    const auto planningFailure = [&](std::string reason) {
        writeDiagnostic("update_negative_detection_results: planning failure: " + reason);
        return failed({.reason = std::move(reason), .stage = "planning"});
    };
    const NegativeDetectionResult& first = verdicts.front();
    // The single baseline below describes one run id, so a second id in the chunk could not be
    // verified against it.
    for (const NegativeDetectionResult& verdict : verdicts)
        if (verdict.analysisRunId != first.analysisRunId)
            return planningFailure("plan_negative_detection_writebacks: writeback chunk mixes analysis_run_id values (" +
                                   quotedLabel(first.analysisRunId) + " for source_image_id=" +
                                   std::to_string(first.id) + ", " + quotedLabel(verdict.analysisRunId) +
                                   " for source_image_id=" + std::to_string(verdict.id) + "); one chunk carries one run");
    // The set also tells the planner which ids have a verdict of their own. Two verdicts for one
    // id would overwrite each other, so the chunk is refused.
    std::set<int64_t> sources;
    for (const NegativeDetectionResult& verdict : verdicts)
        if (!sources.insert(verdict.id).second)
            return planningFailure(
                "plan_negative_detection_writebacks: writeback chunk contains duplicate source_image_id=" +
                std::to_string(verdict.id));

    std::vector<Plan> plans;
    std::set<int64_t> claimed;
    FolderRowsCache folders;
    // Only a complete verdict spreads to other rows; the rest touch just their own id. If source
    // 10 resolves to 10, 11 and 12, and source 12 to 12 and 11, then 10 gets rows 10 and 11 and 12
    // gets only itself: a source keeps its own verdict, and a shared row goes to the first
    // claimant.
    for (const NegativeDetectionResult& verdict : verdicts) {
        std::vector<int64_t> resolved{verdict.id};
        if (verdict.status == "complete") {
            Expected<std::vector<int64_t>> targets = focusAnalysisWritebackTargetIds(connection, verdict.id, folders);
            if (!targets.ok())
                return planningFailure("plan_negative_detection_writebacks: " + targets.error());
            resolved = std::move(targets).value();
        }
        Plan plan{.verdict = &verdict};
        for (int64_t target : resolved)
            if (target == verdict.id || (!sources.contains(target) && claimed.insert(target).second))
                plan.targets.push_back(target);
        plans.push_back(std::move(plan));
    }

    Status begun = connection.execute("BEGIN TRANSACTION;");
    // No transaction was opened, so this path returns without a ROLLBACK.
    if (!begun.ok()) {
        WritebackFailure begin{.reason = "update_negative_detection_results: BEGIN TRANSACTION failed: " + begun.error(),
                               .stage = "begin"};
        writeDiagnostic(begin.reason);
        return failed(std::move(begin));
    }
    std::vector<std::string> attemptWarnings;
    const auto rolledBack = [&](WritebackFailure value) {
        rollback(connection, value, attemptWarnings);
        return failed(std::move(value));
    };

    // One chunk carries one run, so one baseline.
    const std::string& run = first.analysisRunId;
    std::optional<Baseline> baseline;
    {
        // Must be read inside the transaction and before the first UPDATE; taken later, it would
        // count this attempt's own writes as earlier ones.
        Baseline b;
        for (const Plan& plan : plans)
            b.planned.insert(b.planned.end(), plan.targets.begin(), plan.targets.end());
        b.planned = sortedUnique(std::move(b.planned));
        const auto baselineFailure = [&](const std::string& what, const std::string& error) {
            return WritebackFailure{.reason = "update_negative_detection_results: the verification baseline's " + what +
                                              " failed for negative_detection_run_id=" + quotedLabel(run) + ": " + error,
                                    .stage = "apply"};
        };
        Expected<int64_t> rows = runRowCount(connection, run);
        if (!rows.ok())
            return rolledBack(baselineFailure("run count", rows.error()));
        b.rowCount = *rows;
        Expected<std::vector<int64_t>> carrying = negativeRunIdsInPlanned(connection, run, b.planned);
        if (!carrying.ok())
            return rolledBack(baselineFailure("planned-row read", carrying.error()));
        b.plannedCarrying = std::move(carrying).value();
        baseline = std::move(b);
    }

    Counts counts;
    std::vector<std::pair<int64_t, std::string>> written;
    for (const Plan& plan : plans) {
        const NegativeDetectionResult& verdict = *plan.verdict;
        const int64_t source = verdict.id;
        const bool complete = verdict.status == "complete";
        // Added before the writes from the planned number of targets. The total is returned only
        // after COMMIT, when every planned target has been written.
        counts.updated += plan.targets.size();
        std::vector<int64_t> writtenTargets;
        for (int64_t target : plan.targets) {
            if (probe.beforeUpdate)
                probe.beforeUpdate(connection, target);
            // Position matters: the first entry is ?1 and the last ?7, here and in verifyWrite.
            // Confidence and kind are bound as NULL unless the verdict is complete, while the
            // signals are stored for any status.
            const std::vector<SqlParam> bindings{target,
                                                 verdict.status,
                                                 verdict.detectorVersion,
                                                 verdict.analysisRunId,
                                                 complete ? SqlParam(verdict.negativeConfidence) : SqlParam(),
                                                 complete ? SqlParam(verdict.negativeKind) : SqlParam(),
                                                 verdict.signalsJson};
            Expected<uint64_t> count = connection.run(
                "UPDATE images\nSET negative_detection_status = ?2,\nnegative_detection_version = ?3,\n"
                "negative_detection_run_id = ?4,\nnegative_confidence = ?5,\nnegative_kind = ?6,\nnegative_signals = "
                "?7\nWHERE id = ?1",
                bindings);
            const std::string ids = " for source_image_id=" + std::to_string(source) +
                                    " target_image_id=" + std::to_string(target);
            if (!count.ok())
                return rolledBack({.reason = "update_negative_detection_target: UPDATE images failed" + ids + ": " +
                                             count.error(),
                                   .stage = "apply"});
            // Recorded before the row count is examined, so later verifications in this attempt
            // expect this row to carry the run id.
            written.emplace_back(target, verdict.analysisRunId);
            writtenTargets.push_back(target);
            // The probe may replace the reported count, which steers the check without altering
            // the write. A count of 1 is accepted as it stands; any other, including 0, goes to
            // verifyWrite.
            const uint64_t reported = probe.reportedCount ? probe.reportedCount(target, *count) : *count;
            if (reported == 1)
                continue;
            const Verification check = verifyWrite(connection, verdict, target, baseline, written, bindings);
            const std::string rowsText = " rows" + ids;
            // The one failure marked replayable, since the write could not be confirmed rather
            // than being refused by the database.
            if (!check.confirmed)
                return rolledBack({.reason = "update_negative_detection_target: UPDATE images reported " +
                                             std::to_string(reported) + rowsText +
                                             " and the catalogue could not confirm the write of "
                                             "negative_detection_run_id=" +
                                             quotedLabel(run) + ": " + check.evidence,
                                   .stage = "apply",
                                   .replayable = true});
            // Held back until COMMIT, because a later failure in the chunk would undo the write
            // this message confirms.
            attemptWarnings.push_back("negative_writeback_count_anomaly: UPDATE images reported " +
                                      std::to_string(reported) + rowsText +
                                      ", but the catalogue confirms one write of negative_detection_run_id=" +
                                      quotedLabel(run) + ": " + check.evidence);
        }
        // An unreadable or failed verdict says nothing about the picture's content, so the
        // keywords already there are kept.
        if (!complete)
            continue;
        for (int64_t target : writtenTargets) {
            Expected<Counts> keywordCounts = applyKeywords(connection, target, verdict.autoKeywords);
            if (!keywordCounts.ok())
                return rolledBack({.reason = "update_negative_detection_results: keyword write failed for "
                                             "source_image_id=" +
                                             std::to_string(source) + " target_image_id=" + std::to_string(target) +
                                             ": " + keywordCounts.error(),
                                   .stage = "apply"});
            counts.added += keywordCounts->added;
            counts.retracted += keywordCounts->retracted;
        }
    }

    // A failed COMMIT still goes through the rollback path but is not replayable, so the chunk
    // ends here.
    Status committed = connection.execute("COMMIT;");
    if (!committed.ok())
        return rolledBack(
            {.reason = "update_negative_detection_results: COMMIT failed: " + committed.error(), .stage = "commit"});
    for (std::string& warning : attemptWarnings)
        warnings.push_back(std::move(warning));
    return counts;
}

// Leaves the counts at their defaults, so a failed chunk reports no updates. The reason appears
// both as a field and as the last warning.
NegativeDetectionWritebackResult intoResult(const WritebackFailure& failure, std::vector<std::string> warnings)
{
    warnings.push_back("negative_writeback_failed: stage=" + failure.stage + ": " + failure.reason);
    return {.warnings = std::move(warnings), .failureStage = failure.stage, .failedReason = failure.reason};
}

}  // namespace

// Entries must be lower case, since normalisation compares them with folded text. An entry added
// here is at once both accepted from verdicts and retracted from images whose verdict omits it.
const std::vector<std::string>& managedNegativeKeywords()
{
    static const std::vector<std::string>& kManaged = *new std::vector<std::string>{  // never destroyed
        "film negative", "negative", "color negative", "black and white negative"};
    return kManaged;
}

// Turns a verdict into one the write path can store without further checks. A verdict that is
// unusable as a whole becomes failed, while a single bad value is dropped or clamped and the rest
// kept; both leave a warning.
NegativeDetectionResult normaliseNegativeDetectionResult(NegativeDetectionResult verdict,
                                                         std::vector<std::string>& warnings)
{
    const std::string source = "source_image_id=" + std::to_string(verdict.id) + ": ";
    std::optional<std::string> quarantine;
    // The first matching reason wins. The finite check covers every status and must come before
    // the clamp, which would pass a NaN through unchanged.
    if (verdict.status != "complete" && verdict.status != "unreadable" && verdict.status != "failed")
        quarantine = "status " + quotedLabel(verdict.status) + " is not complete, unreadable or failed";
    else if (verdict.negativeConfidence && !std::isfinite(*verdict.negativeConfidence))
        quarantine = "negative_confidence Some(" + shortestNumberText(*verdict.negativeConfidence) +
                     ") is not a finite number";
    else if (verdict.status == "complete" && !verdict.negativeConfidence)
        quarantine = "a complete verdict carries no negative_confidence";
    if (quarantine) {
        warnings.push_back("negative_writeback_result_quarantined: " + source + *quarantine +
                           "; written as failed with no values or keywords");
        // Id, detector version and run id are kept, so the row is still written and marked as
        // handled by this run.
        verdict.status = "failed";
        verdict.negativeConfidence.reset();
        verdict.negativeKind.reset();
        verdict.signalsJson.reset();
        verdict.autoKeywords.clear();
        return verdict;
    }
    // Applies to every status. The text is dropped whole, as JSON cut at the cap would no longer
    // parse.
    if (verdict.signalsJson && verdict.signalsJson->size() > kSignalsCap) {
        warnings.push_back("negative_writeback_value_dropped: " + source + "signals_json is " +
                           std::to_string(verdict.signalsJson->size()) + " bytes, over the " +
                           std::to_string(kSignalsCap) + "-byte cap; stored as NULL");
        verdict.signalsJson.reset();
    }
    // Signals stay with an unreadable or failed verdict; only the confidence, kind and keywords
    // are cleared.
    if (verdict.status != "complete") {
        verdict.negativeConfidence.reset();
        verdict.negativeKind.reset();
        verdict.autoKeywords.clear();
        return verdict;
    }
    // A complete verdict without a confidence was quarantined above, so the value is present here.
    // For example 1.2 becomes 1 and -0.1 becomes 0, each with a warning.
    const double old = *verdict.negativeConfidence;
    const double clamped = std::clamp(old, 0.0, 1.0);
    if (clamped != old)
        warnings.push_back("negative_writeback_value_dropped: " + source + "negative_confidence " +
                           shortestNumberText(old) + " clamped to " + shortestNumberText(clamped));
    verdict.negativeConfidence = clamped;
    // Has to precede the label loop: once an unknown kind is cleared, the labels that depend on a
    // kind are refused too.
    if (verdict.negativeKind && *verdict.negativeKind != "black and white" && *verdict.negativeKind != "color") {
        warnings.push_back("negative_writeback_value_dropped: " + source + "negative_kind " +
                           quotedLabel(*verdict.negativeKind) + " is not \"color\" or \"black and white\"; stored as NULL");
        verdict.negativeKind.reset();
    }
    std::vector<std::string> kept;
    for (const std::string& label : verdict.autoKeywords) {
        // Spaces and ASCII case are ignored, so " Color Negative " is accepted as "color
        // negative". The managed spelling is what gets stored.
        const std::string folded = asciiLower(trimUnicodeWhiteSpace(label));
        const auto managed = std::find(managedNegativeKeywords().begin(), managedNegativeKeywords().end(), folded);
        if (managed == managedNegativeKeywords().end()) {
            warnings.push_back("negative_writeback_label_dropped: " + source + "label " + quotedLabel(label) +
                               " is not a managed film-negative keyword; not written");
            continue;
        }
        const std::optional<std::string> needed = *managed == "color negative"             ? "color"
                                                  : *managed == "black and white negative" ? "black and white"
                                                                                           : std::optional<std::string>{};
        // An absent kind also differs from the needed one, so "color negative" is dropped unless
        // the verdict says "color".
        if (needed && verdict.negativeKind != needed) {
            warnings.push_back("negative_writeback_label_dropped: " + source + "label " + quotedLabel(*managed) +
                               " needs negative_kind " + quotedLabel(*needed) + " but the verdict's kind is " +
                               kindText(verdict.negativeKind) + "; not written");
            continue;
        }
        // Checked after folding, so "Negative" and "negative" yield one entry.
        if (std::find(kept.begin(), kept.end(), *managed) == kept.end())
            kept.push_back(*managed);
    }
    // The same set of labels is then written in the same order, however the verdict listed them.
    std::sort(kept.begin(), kept.end());
    verdict.autoKeywords = std::move(kept);
    return verdict;
}

// Returns in ascending order those of the given ids whose row carries the run id. The ids are
// written into the SQL as literals, and an empty list returns early because it would leave nothing
// inside the IN parentheses. A row that cannot be read is an error, as a shorter list would
// distort the verification.
Expected<std::vector<int64_t>> negativeRunIdsInPlanned(Connection& connection, const std::string& runId,
                                                       const std::vector<int64_t>& ids)
{
    if (ids.empty())
        return std::vector<int64_t>{};
    Expected<Statement> statement = connection.prepare("SELECT id FROM images\nWHERE negative_detection_run_id = ?1\nAND id IN (" +
                                                       idLiteralList(ids) + ")\nORDER BY id");
    if (!statement.ok())
        return fail("prepare failed: " + statement.error());
    Status bound = statement->bindAll({runId});
    Expected<Rows> rows = bound.ok() ? statement->query() : Expected<Rows>(fail(bound.error()));
    if (!rows.ok())
        return fail("query failed: " + rows.error());
    CollectedRows<int64_t> collected = collectReadableRows<int64_t>(
        *rows, "negative_run_ids_in_planned", [](const Row& row) { return row.get<int64_t>(0); });
    if (collected.dropped > 0)
        return fail(std::to_string(collected.dropped) + " row(s) could not be read");
    return std::move(collected.values);
}

// Entry point for a chunk. The staleness check comes before any transaction, so a stale verdict is
// skipped without holding back the others, and at most two attempts follow.
NegativeDetectionWritebackResult updateNegativeDetectionResults(Connection& connection,
                                                                const std::vector<NegativeDetectionResult>& input,
                                                                const AnalysisWritebackProbe& probe)
{
    if (input.empty())
        return {};
    std::vector<std::string> warnings;
    std::vector<NegativeDetectionResult> verdicts;
    for (const NegativeDetectionResult& verdict : input)
        verdicts.push_back(normaliseNegativeDetectionResult(verdict, warnings));

    // Only verdicts that depend on the current vector are looked up; the others are written
    // whatever the stale marks say.
    std::vector<int64_t> vectorScored;
    for (const NegativeDetectionResult& verdict : verdicts)
        if (verdict.requiresCurrentVector)
            vectorScored.push_back(verdict.id);
    std::set<int64_t> stale;
    // Bounds the length of each IN list: 1200 ids are read as 500, 500 and 200.
    for (size_t start = 0; start < vectorScored.size(); start += 500) {
        const std::vector<int64_t> chunk(vectorScored.begin() + static_cast<std::ptrdiff_t>(start),
                                         vectorScored.begin() +
                                             static_cast<std::ptrdiff_t>(std::min(vectorScored.size(), start + 500)));
        std::optional<std::string> error;
        Expected<Statement> statement = connection.prepare(
            "SELECT image_id FROM image_vector_stale WHERE image_id IN (" + idLiteralList(chunk) + ")");
        if (!statement.ok()) {
            error = "the stale-vector marks could not be prepared: " + statement.error();
        } else if (Expected<Rows> rows = statement->query(); !rows.ok()) {
            error = "the stale-vector marks could not be read: " + rows.error();
        } else {
            CollectedRows<int64_t> marks = collectReadableRows<int64_t>(
                *rows, "negative_detection_stale_source_ids", [](const Row& row) { return row.get<int64_t>(0); });
            // A lost mark could let a stale verdict through as current, so it fails the chunk
            // before anything is written.
            if (marks.dropped > 0)
                error = std::to_string(marks.dropped) + " stale-vector mark(s) could not be read";
            stale.insert(marks.values.begin(), marks.values.end());
        }
        if (error) {
            WritebackFailure planning{.reason = "update_negative_detection_results: " + *error, .stage = "planning"};
            writeDiagnostic(planning.reason);
            return intoResult(planning, std::move(warnings));
        }
    }
    std::vector<int64_t> skipped;
    std::vector<NegativeDetectionResult> remaining;
    // The kept verdicts are moved out, so verdicts must not be read after this loop.
    for (NegativeDetectionResult& verdict : verdicts) {
        if (verdict.requiresCurrentVector && stale.contains(verdict.id)) {
            warnings.push_back("negative_writeback_vector_stale: source_image_id=" + std::to_string(verdict.id) +
                               ": its search-index vector went stale after it was scored; not written, re-checked "
                               "once re-indexed");
            skipped.push_back(verdict.id);
            continue;
        }
        remaining.push_back(std::move(verdict));
    }
    // runAttempt needs at least one verdict, so a chunk made up of stale ones ends here with its
    // skipped ids and no failure.
    if (remaining.empty())
        return {.warnings = std::move(warnings), .skippedStaleIds = std::move(skipped)};

    WritebackFailure failure;
    Expected<Counts> first = runAttempt(connection, remaining, warnings, probe, failure);
    if (first.ok())
        return {.updated = first->updated,
                .keywordsAdded = first->added,
                .keywordsRetracted = first->retracted,
                .warnings = std::move(warnings),
                .skippedStaleIds = std::move(skipped)};
    // Both flags are required: the cause must be an unconfirmed write, and the first attempt must
    // be fully undone.
    if (!failure.replayable || !failure.rolledBack)
        return intoResult(failure, std::move(warnings));
    // Added directly to the caller's warnings, so the retry is visible even when the replay
    // succeeds.
    warnings.push_back("negative_writeback_chunk_retried: " + failure.reason);
    writeDiagnostic("update_negative_detection_results: replaying the chunk once after an unverified apply-stage row "
                    "count: " +
                    failure.reason);
    // A fresh failure object keeps the first attempt's flags and reason out of the second result.
    // Its replayable flag is not consulted, so there is no third attempt.
    WritebackFailure second;
    Expected<Counts> replay = runAttempt(connection, remaining, warnings, probe, second);
    if (replay.ok())
        return {.updated = replay->updated,
                .keywordsAdded = replay->added,
                .keywordsRetracted = replay->retracted,
                .warnings = std::move(warnings),
                .skippedStaleIds = std::move(skipped)};
    second.reason += "; update_negative_detection_results: the chunk still failed after one retry";
    return intoResult(second, std::move(warnings));
}

}  // namespace ovelmere::core
