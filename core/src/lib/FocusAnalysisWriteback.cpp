/*
 * Writes a chunk of analysis results to the images they apply to, together with faces and
 * automatic keywords, as one transaction that succeeds or fails whole.
 * `updateFocusAnalysisResults` cleans the input and calls `runAttempt`, which first plans the
 * targets of each result and then applies the plans in order. An UPDATE that reports anything but
 * one row is checked by reading the table back: a confirmed write goes on with a warning, an
 * unconfirmed one rolls back. That last case alone is replayed, once, and only if the rollback
 * worked. Failures travel as `WritebackFailure` until they are turned into the public result.
 */
#include "lib/FocusAnalysisWriteback.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "lib/Diagnostics.h"
#include "lib/FaceObservationReplacement.h"
#include "lib/FocusWritebackTargets.h"
#include "lib/IndexScanSettings.h"
#include "lib/KeywordPaths.h"
#include "lib/UnicodeText.h"

namespace ovelmere::core {
namespace {

// The figures behind an unconfirmed write. `rowCount` is what the UPDATE reported, while the other
// two counts were read back from the table and are -1 if that read failed.
struct UnverifiedCount {
    int64_t source = 0;
    int64_t target = 0;
    int64_t rowCount = 0;
    int64_t matchingRows = 0;
    int64_t distinctRowids = 0;
};

// Carries a failure from the place it happened to the caller. `unverified` is filled only by the
// row-count check, and together with `rolledBack` it decides whether the chunk may be replayed.
// `stage` is one of planning, begin, apply or commit.
struct WritebackFailure {
    std::optional<int64_t> source{};
    std::optional<int64_t> target{};
    std::optional<UnverifiedCount> unverified{};
    std::string reason{};
    std::string stage{};
    bool rolledBack = false;
};

// Points into the caller's vector of results, which must stay unchanged and alive while the plans
// are in use.
struct Plan {
    const FocusAnalysisResult* result = nullptr;
    std::vector<int64_t> targets{};
};

// A finished write of the current transaction. `verifyWrite` uses these to work out which ids
// should carry a given attempt id.
struct Written {
    int64_t target = 0;
    std::string attempt{};
};

std::string idList(const std::vector<int64_t>& ids)
{
    std::string text = "[";
    for (size_t i = 0; i < ids.size(); ++i)
        text += (i ? ", " : "") + std::to_string(ids[i]);
    return text + "]";
}

// A failed chunk reports zero updated rows, whatever was written before the failure. Warnings are
// still passed on, so a notice of a replay survives.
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

std::string optionalText(const std::optional<std::string>& value)
{
    return value ? *value : "NULL";
}

// The rows of `target` as evidence for a verification message.
std::string targetRowListing(Connection& connection, int64_t target)
{
    // The listing is evidence for a message, so trouble here is returned as text in angle brackets
    // and not as an error. It doesn't by itself decide whether the write is confirmed.
    Expected<Statement> statement = connection.prepare(
        "SELECT rowid, id, focus_analysis_attempt_id, CAST(focus_scored_at AS VARCHAR) FROM images WHERE id = ?1");
    if (!statement.ok())
        return "<diagnostic unavailable: prepare failed: " + statement.error() + ">";
    Status bound = statement->bindAll({target});
    Expected<Rows> rows = bound.ok() ? statement->query() : Expected<Rows>(fail(bound.error()));
    if (!rows.ok())
        return "<diagnostic unavailable: execute failed: " + rows.error() + ">";
    std::vector<std::string> listed;
    while (rows->next()) {
        RowReader read(rows->row());
        const auto rowid = read.get<std::optional<int64_t>>(0);
        const auto id = read.get<std::optional<int64_t>>(1);
        const auto attempt = read.get<std::optional<std::string>>(2);
        const auto scored = read.get<std::optional<std::string>>(3);
        // An unreadable row is listed as such and not skipped, so the number of entries still
        // shows how many rows the query returned.
        if (!read.ok()) {
            listed.push_back("<row unavailable: " + read.error() + ">");
            continue;
        }
        listed.push_back("rowid=" + (rowid ? std::to_string(*rowid) : "NULL") +
                         " id=" + (id ? std::to_string(*id) : "NULL") + " attempt=" + optionalText(attempt) +
                         " scored_at=" + optionalText(scored));
    }
    if (listed.empty())
        return "<no rows>";
    std::string text;
    for (size_t i = 0; i < listed.size(); ++i)
        text += (i ? "; " : "") + listed[i];
    return text;
}

// The counts start at -1 so that a query that failed can't be confused with one that counted zero.
struct Verification {
    bool confirmed = false;
    int64_t rowsForId = -1;
    int64_t matchingRows = -1;
    int64_t distinctRowids = -1;
    std::string evidence{};
};

Verification verifyWrite(Connection& connection, int64_t target, const std::string& attempt,
                         const std::vector<Written>& written)
{
    // Builds the ids that this transaction should have stamped with the attempt id: the current
    // target, not yet in `written`, and earlier targets with the same id. Sorted and without
    // repeats, the list can be compared directly with the query result, which is ordered by id.
    std::vector<int64_t> expected{target};
    for (const Written& w : written)
        if (w.attempt == attempt)
            expected.push_back(w.target);
    std::sort(expected.begin(), expected.end());
    expected.erase(std::unique(expected.begin(), expected.end()), expected.end());

    Verification verification;
    std::string note;
    std::string listing;
    std::vector<int64_t> stamped;
    {
        // The reads should go through the table and not the index, since an index that disagrees
        // with the table could repeat the very error under examination. The inner block ends the
        // life of `restore` once the reads are done.
        const bool disabled = disableIndexScansForVerification(connection);
        FocusWritebackIndexScansDisabled restore(connection);
        listing = targetRowListing(connection, target);
        if (!disabled)
            note += "; the index-scan settings could not be applied, so this verification may have run through the ART";
        // Three counts for one id: rows with that id, rows among them that carry this attempt, and
        // distinct physical rows. One sound write gives 1, 1 and 1; a missed write gives 1, 0 and
        // 1.
        Expected<Rows> counts = connection.query(
            "SELECT COUNT(*), COUNT(*) FILTER (WHERE focus_analysis_attempt_id = ?2), COUNT(DISTINCT rowid) FROM "
            "images WHERE id = ?1",
            {target, attempt});
        std::optional<std::string> countError;
        if (!counts.ok()) {
            countError = counts.error();
        } else if (!counts->next()) {
            countError = "Query returned no rows";
        } else {
            RowReader read(counts->row());
            const int64_t rows = read.get<int64_t>(0);
            const int64_t matching = read.get<int64_t>(1);
            const int64_t distinct = read.get<int64_t>(2);
            if (read.ok()) {
                verification.rowsForId = rows;
                verification.matchingRows = matching;
                verification.distinctRowids = distinct;
            } else {
                countError = read.error();
            }
        }
        if (countError)
            note += "; the target-row verification SELECT failed: " + *countError;
        // CURRENT_TIMESTAMP stays the same throughout a transaction, so equality with
        // focus_scored_at picks the rows stamped by this transaction and leaves out those an
        // earlier one wrote under the same attempt id.
        Expected<Rows> stampedRows = connection.query(
            "SELECT id FROM images WHERE focus_analysis_attempt_id = ?1 AND focus_scored_at = CAST(CURRENT_TIMESTAMP "
            "AS TIMESTAMP) ORDER BY id",
            {attempt});
        std::optional<std::string> stampError;
        if (!stampedRows.ok()) {
            stampError = stampedRows.error();
        } else {
            while (stampedRows->next()) {
                Expected<int64_t> id = stampedRows->row().get<int64_t>(0);
                if (!id.ok()) {
                    stampError = id.error();
                    break;
                }
                stamped.push_back(*id);
            }
        }
        if (stampError) {
            // A partly read list would look like evidence of missing writes, so it is emptied and
            // the note explains why.
            stamped.clear();
            note += "; the transaction-wide verification SELECT failed: " + *stampError;
        }
    }
    verification.evidence = "rows_for_id=" + std::to_string(verification.rowsForId) +
                            " matching_rows=" + std::to_string(verification.matchingRows) +
                            " distinct_rowids=" + std::to_string(verification.distinctRowids) +
                            "; this transaction stamped ids " + idList(stamped) + ", expected " + idList(expected) +
                            note + "; rows: " + listing;
    // A non-empty note means that a setting or a query failed, and that alone denies confirmation
    // even when the counts look right. Comparing the whole list also catches a stamp on an image
    // that was not a target.
    verification.confirmed = note.empty() && verification.rowsForId == 1 && verification.matchingRows == 1 &&
                             verification.distinctRowids == 1 && stamped == expected;
    return verification;
}

std::vector<std::string> normalisedKeywords(const std::vector<std::string>& labels)
{
    // The set removes repeats and fixes the order by byte value: " Dog", "cat" and "Dog" become
    // "Dog" and "cat". Blank labels are left out, and labels that differ in case remain separate.
    std::set<std::string> kept;
    for (const std::string& label : labels) {
        std::string trimmed = trimUnicodeWhiteSpace(label);
        if (!trimmed.empty())
            kept.insert(std::move(trimmed));
    }
    return {kept.begin(), kept.end()};
}

void rollback(Connection& connection, WritebackFailure& failure, std::vector<FocusAnalysisWritebackWarning>& attemptWarnings)
{
    // The flag is set only when ROLLBACK succeeded. If it failed, the state of the transaction is
    // unknown, so the caller must not replay; the error is added to the reason.
    Status rolled = connection.execute("ROLLBACK;");
    if (rolled.ok())
        failure.rolledBack = true;
    else
        failure.reason += "; update_focus_analysis_results: ROLLBACK failed: " + rolled.error();
    // These warnings describe writes that no longer exist, so they are not passed on as warnings.
    // Their codes are kept in the failure text, and the list is cleared.
    if (!attemptWarnings.empty()) {
        std::string codes;
        for (size_t i = 0; i < attemptWarnings.size(); ++i)
            codes += (i ? " | " : "") + attemptWarnings[i].reasonCode;
        failure.reason += "; the rolled-back attempt had also survived " + std::to_string(attemptWarnings.size()) +
                          " row-count anomal" + (attemptWarnings.size() == 1 ? "y" : "ies") + ": " + codes;
        attemptWarnings.clear();
    }
    // The reason of a commit failure already begins with the function's name, so it is written
    // without a second prefix.
    if (failure.stage == "commit")
        writeDiagnostic(failure.reason);
    else
        writeDiagnostic("update_focus_analysis_results: " + failure.stage + " failure: " + failure.reason);
}

Expected<uint64_t> applyTarget(Connection& connection, const FocusAnalysisResult& result, int64_t target)
{
    // An incomplete result clears the scores and counts of any earlier analysis instead of leaving
    // them beside the new status. Basis, algorithm version, status, attempt id and time are
    // written in both cases.
    const bool complete = result.status == "complete";
    const auto value = [complete](const auto& field) -> SqlParam { return complete ? SqlParam(field) : SqlParam(); };
    // Counts are widened to 64 bits for binding. A complete result may still lack a count, and
    // that is bound like the fields of an incomplete one.
    const auto count = [complete](const std::optional<uint32_t>& field) -> SqlParam {
        return complete && field ? SqlParam(int64_t{*field}) : SqlParam();
    };
    return connection.run(
        "UPDATE images SET focus_score = ?2, focus_basis = ?3, focus_human_score = ?4, focus_animal_score = ?5, "
        "focus_foreground_score = ?6, focus_saliency_score = ?7, focus_animal_pose_score = ?8, "
        "focus_whole_image_score = ?9, focus_algorithm_version = ?10, focus_analysis_status = ?11, "
        "focus_analysis_attempt_id = ?12, focus_scored_at = CURRENT_TIMESTAMP, face_count = ?13, face_quality_best = "
        "?14, face_quality_average = ?15, face_quality_min = ?16, face_eyes_open_count = ?17, face_blink_risk_count = "
        "?18 WHERE id = ?1",
        {target, value(result.focusScore), result.focusBasis.value_or("unknown"), value(result.focusHumanScore),
         value(result.focusAnimalScore), value(result.focusForegroundScore), value(result.focusSaliencyScore),
         value(result.focusAnimalPoseScore), value(result.focusWholeImageScore), result.algorithmVersion,
         result.status, result.analysisRunId, count(result.faceCount), value(result.faceQualityBest),
         value(result.faceQualityAverage), value(result.faceQualityMin), count(result.faceEyesOpenCount),
         count(result.faceBlinkRiskCount)});
}

// One attempt: plan, then write every plan in one transaction.
Expected<uint64_t> runAttempt(Connection& connection, const std::vector<FocusAnalysisResult>& results,
                              std::vector<FocusAnalysisWritebackWarning>& warnings, const AnalysisWritebackProbe& probe,
                              WritebackFailure& failure)
{
    // Fills the caller's `failure` as well as the returned error, since the decision to replay
    // needs the structured fields. The reason is read from `failure` because `value` has been
    // moved from by then.
    const auto failed = [&](WritebackFailure value) -> Expected<uint64_t> {
        failure = std::move(value);
        return fail(failure.reason);
    };
    // Collected in full before planning starts, because a result early in the chunk must know
    // whether a later one is the source for the same image.
    std::set<int64_t> sources;
    for (const FocusAnalysisResult& result : results)
        if (!sources.insert(result.id).second) {
            WritebackFailure planning{.source = result.id,
                                      .reason = "plan_focus_analysis_writebacks: writeback chunk contains duplicate "
                                                "source_image_id=" +
                                                std::to_string(result.id),
                                      .stage = "planning"};
            writeDiagnostic("update_focus_analysis_results: planning failure: " + planning.reason);
            return failed(std::move(planning));
        }

    std::vector<Plan> plans;
    std::set<int64_t> claimed;
    FolderRowsCache folders;
    for (const FocusAnalysisResult& result : results) {
        // A result that is not complete is written to its own image alone; its lack of data is not
        // spread to related images.
        std::vector<int64_t> resolved{result.id};
        if (result.status == "complete") {
            Expected<std::vector<int64_t>> targets = focusAnalysisWritebackTargetIds(connection, result.id, folders);
            if (!targets.ok()) {
                WritebackFailure planning{.source = result.id, .reason = targets.error(), .stage = "planning"};
                writeDiagnostic("update_focus_analysis_results: planning failure: " + planning.reason);
                return failed(std::move(planning));
            }
            resolved = std::move(targets).value();
        }
        Plan plan{.result = &result};
        // An image with a result of its own is written from that result, and any other target goes
        // to the first result that claims it. If sources 1 and 2 resolve to {1, 2, 9} and {2, 9},
        // the plans are {1, 9} and {2}. Each image is therefore updated once per attempt.
        for (int64_t target : resolved) {
            if (target == result.id) {
                plan.targets.push_back(target);
                continue;
            }
            if (sources.contains(target) || !claimed.insert(target).second)
                continue;
            plan.targets.push_back(target);
        }
        plans.push_back(std::move(plan));
    }

    // Planning ends before the transaction opens, so its failures need no rollback. From here on,
    // failures must leave through `rolledBack`, or the transaction would stay open on the
    // connection.
    Status begun = connection.execute("BEGIN TRANSACTION;");
    if (!begun.ok()) {
        WritebackFailure begin{.reason = "update_focus_analysis_results: BEGIN TRANSACTION failed: " + begun.error(),
                               .stage = "begin"};
        writeDiagnostic(begin.reason);
        return failed(std::move(begin));
    }

    std::vector<FocusAnalysisWritebackWarning> attemptWarnings;
    std::vector<Written> written;
    uint64_t updated = 0;
    const auto rolledBack = [&](WritebackFailure value) {
        rollback(connection, value, attemptWarnings);
        return failed(std::move(value));
    };
    for (const Plan& plan : plans) {
        const FocusAnalysisResult& result = *plan.result;
        const int64_t source = result.id;
        // Counts planned targets, not the rows the database reports, which may differ when an
        // anomaly is confirmed. The sum is returned only after COMMIT.
        updated += plan.targets.size();
        std::vector<int64_t> writtenTargets;
        for (int64_t target : plan.targets) {
            // Both probe callbacks are optional. This one runs inside the transaction just before
            // the write; the other can replace the reported count and so steer the check below.
            if (probe.beforeUpdate)
                probe.beforeUpdate(connection, target);
            Expected<uint64_t> count = applyTarget(connection, result, target);
            if (!count.ok())
                return rolledBack({.source = source,
                                   .target = target,
                                   .reason = "update_focus_analysis_target: UPDATE images failed for source_image_id=" +
                                             std::to_string(source) + " target_image_id=" + std::to_string(target) +
                                             ": " + count.error(),
                                   .stage = "apply"});
            const uint64_t reported = probe.reportedCount ? probe.reportedCount(target, *count) : *count;
            // A count other than 1 is not yet proof of a failed write. If the UPDATE reports 0 but
            // the table shows exactly one stamped row, the attempt goes on with a warning; if the
            // table doesn't confirm it, the chunk is undone.
            if (reported != 1) {
                const Verification check = verifyWrite(connection, target, result.analysisRunId, written);
                const std::string ids =
                    " rows for source_image_id=" + std::to_string(source) + " target_image_id=" + std::to_string(target);
                if (!check.confirmed)
                    return rolledBack(
                        {.source = source,
                         .target = target,
                         .unverified = UnverifiedCount{source, target, static_cast<int64_t>(reported),
                                                       check.matchingRows, check.distinctRowids},
                         .reason = "update_focus_analysis_target: UPDATE images violated one-target/one-row invariant "
                                   "for source_image_id=" +
                                   std::to_string(source) + " target_image_id=" + std::to_string(target) +
                                   ": updated " + std::to_string(reported) +
                                   " rows; the catalogue could not confirm the write for focus_analysis_attempt_id=" +
                                   result.analysisRunId + ": " + check.evidence,
                         .stage = "apply"});
                attemptWarnings.push_back(
                    {.reasonCode = "focus_writeback_count_anomaly",
                     .sourceImageId = source,
                     .targetImageId = target,
                     .rowCount = static_cast<int64_t>(reported),
                     .matchingRows = check.matchingRows,
                     .distinctRowids = check.distinctRowids,
                     .detail = "update_focus_analysis_target: UPDATE images reported " + std::to_string(reported) + ids +
                               ", but the catalogue confirms one write of focus_analysis_attempt_id=" +
                               result.analysisRunId + ": " + check.evidence});
            }
            // Added after the check, because `verifyWrite` adds the current target itself and
            // takes this list as the earlier writes.
            written.push_back({target, result.analysisRunId});
            writtenTargets.push_back(target);
        }
        const bool complete = result.status == "complete";
        // Runs inside the same transaction and once per result, so a failure with the faces also
        // undoes the image updates. The target in the failure is the one being replaced or filled
        // at that moment.
        if (auto faces = replaceFaceObservationsForTargets(connection, result, writtenTargets, complete))
            return rolledBack(
                {.source = source, .target = faces->targetImageId, .reason = faces->reason, .stage = "apply"});
        // An incomplete result has now lost its old faces but adds no keywords, and existing
        // automatic ones are not touched here.
        if (!complete)
            continue;
        const std::vector<std::string> labels = normalisedKeywords(result.autoKeywords);
        for (int64_t target : writtenTargets)
            for (const std::string& label : labels) {
                Expected<uint64_t> added = insertOrMergeActiveKeywordForImage(connection, target, {label}, 2);
                if (!added.ok())
                    return rolledBack({.source = source,
                                       .target = target,
                                       .reason = "insert_active_keyword_for_image: keyword upsert failed for "
                                                 "source_image_id=" +
                                                 std::to_string(source) + " target_image_id=" + std::to_string(target) +
                                                 " label=" + quotedLabel(label) + ": " + added.error(),
                                       .stage = "apply"});
            }
    }

    Status committed = connection.execute("COMMIT;");
    // A failed COMMIT is followed by a ROLLBACK. Since no unverified count is set, this kind of
    // failure is not replayed.
    if (!committed.ok())
        return rolledBack(
            {.reason = "update_focus_analysis_results: COMMIT failed: " + committed.error(), .stage = "commit"});
    // Warnings reach the caller's list only after COMMIT, so it holds no anomaly from an attempt
    // that was undone.
    for (FocusAnalysisWritebackWarning& warning : attemptWarnings)
        warnings.push_back(std::move(warning));
    return updated;
}

}  // namespace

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

bool disableIndexScansForVerification(Connection& connection)
{
    bool applied = true;
    // Both settings are tried even if the first one fails. A failure doesn't stop the
    // verification, but the false result makes `verifyWrite` refuse to confirm.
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
    // Both attempts work from this sanitized copy, and the plans point into it, so it must not
    // change once the first attempt starts.
    std::vector<FocusAnalysisResult> results;
    results.reserve(input.size());
    for (const FocusAnalysisResult& result : input)
        results.push_back(sanitizeFocusAnalysisResult(result));

    std::vector<FocusAnalysisWritebackWarning> warnings;
    WritebackFailure failure;
    Expected<uint64_t> first = runAttempt(connection, results, warnings, probe, failure);
    if (first.ok())
        return {.updated = *first, .warnings = std::move(warnings)};
    // A replay needs both: a failure that came from the row-count check, and a rollback that is
    // known to have worked. Otherwise the chunk could be written on top of a half-finished
    // transaction, or a plain error repeated.
    if (!failure.unverified || !failure.rolledBack)
        return intoResult(failure, std::move(warnings));

    const UnverifiedCount& detail = *failure.unverified;
    // Recorded before the replay, so the caller learns of it whether the second attempt succeeds
    // or not.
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
    WritebackFailure second;
    // The second attempt plans again from the start and opens a new transaction. Its failure is
    // final, even if it is another unverified count, and is reported in place of the first.
    Expected<uint64_t> replay = runAttempt(connection, results, warnings, probe, second);
    if (replay.ok())
        return {.updated = *replay, .warnings = std::move(warnings)};
    second.reason += "; update_focus_analysis_results: the chunk still failed after one retry";
    return intoResult(second, std::move(warnings));
}

}  // namespace ovelmere::core
