/*
 * Stores jobs that can be carried on later as unfinished rows of operation_log, each with a choice
 * entry and a control entry holding JSON text. Beginning a job writes the run and both entries,
 * setting the control replaces the second one, and opening lists the runs whose outcome is still
 * null. For the file_import kind, checkFileImportPayload first compares the payloads with what is
 * stored and answers Legacy, Bound or an error text. A Bound answer also fills the run's binding,
 * attempt and stage columns. Both writers do their work inside writeTransaction, so a refused
 * payload fails the whole step.
 */
#include "work_record/CarryOnJobs.h"

#include <algorithm>
#include <cctype>

#include <nlohmann/json.hpp>

#include "catalogue/OperationGuard.h"
#include "sql/RowCollect.h"
#include "support/Diagnostics.h"
#include "support/UnicodeText.h"
#include "work_record/OperationLog.h"

namespace ovelmere::core {
namespace carry_on {
namespace {

using Json = nlohmann::json;

// Absent text and malformed JSON both become a JSON null, without an exception. The helpers below
// find no members in a null, so the callers need no separate case for either.
Json parse(const std::optional<std::string>& text)
{
    if (!text)
        return nullptr;
    Json value = Json::parse(*text, nullptr, false);
    return value.is_discarded() ? Json(nullptr) : value;
}

// Points into the given object, so the result is valid only while that document lives. A member
// that is present but null gives a pointer to a JSON null, not nullptr.
const Json* member(const Json& object, const char* name)
{
    if (!object.is_object())
        return nullptr;
    auto it = object.find(name);
    return it == object.end() ? nullptr : &*it;
}

// Only a JSON integer counts: 2 matches version 2, while "2" and 2.0 do not.
bool isVersion(const Json& document, int version)
{
    const Json* v = member(document, "version");
    return v && v->is_number_integer() && v->get<int64_t>() == version;
}

// A UUID text: 36 characters, "-" at 8, 13, 18 and 23, hexadecimal digits elsewhere.
std::optional<std::string> uuidText(const Json* value)
{
    if (!value || !value->is_string())
        return std::nullopt;
    const std::string& text = value->get_ref<const std::string&>();
    if (text.size() != 36)
        return std::nullopt;
    for (size_t i = 0; i < text.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        // The cast matters because std::isxdigit is undefined for negative values, which a plain
        // char can hold for non-ASCII bytes.
        if (dash ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i])))
            return std::nullopt;
    }
    // The text keeps its own letter case, so two ids must be compared with sameUuid rather than
    // ==.
    return text;
}

bool sameUuid(const std::string& a, const std::string& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
        [](char x, char y) { return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y)); });
}

// Joins the two parts into one comparable text: "3" and "a:b" give "3:a:b". The incarnation may
// not contain a colon, so the first colon always marks the border. Otherwise "a:b" with "c" and
// "a" with "b:c" would both give "a:b:c".
std::optional<std::string> bindingText(const Json* value)
{
    const Json* incarnation = value ? member(*value, "incarnation") : nullptr;
    const Json* identity = value ? member(*value, "fileIdentity") : nullptr;
    if (!incarnation || !identity || !incarnation->is_string() || !identity->is_string())
        return std::nullopt;
    const std::string& i = incarnation->get_ref<const std::string&>();
    const std::string& f = identity->get_ref<const std::string&>();
    if (i.empty() || f.empty() || i.find(':') != std::string::npos)
        return std::nullopt;
    return i + ":" + f;
}

// An empty array passes, but a missing member does not.
bool isUuidArray(const Json* value)
{
    return value && value->is_array() &&
           std::all_of(value->begin(), value->end(), [](const Json& item) { return uuidText(&item).has_value(); });
}

// The legacy selection when present (not null or absent).
const Json* legacySelection(const Json& document)
{
    const Json* selection = member(document, "legacySelection");
    return selection && !selection->is_null() ? selection : nullptr;
}

// Empty both when there is no selection and when its binding is unusable; callers that must tell
// these apart ask legacySelection first.
std::optional<std::string> legacyBinding(const Json& document)
{
    const Json* selection = legacySelection(document);
    return selection ? bindingText(member(*selection, "binding")) : std::nullopt;
}

// Checks the shape of a control on its own, without comparing it to stored data.
// checkFileImportPayload relies on it: after it passes, the job id, attempt id and stage are read
// without further checks.
bool validControl(const Json& c)
{
    if (!isVersion(c, 2))
        return false;
    const Json* tries = member(c, "triesByStage");
    if (!tries || !tries->is_object())
        return false;
    for (const char* name : {"jobID", "attemptID", "revision", "cullingRequestID"})
        if (!uuidText(member(c, name)))
            return false;
    if (!isUuidArray(member(c, "settledItemIDs")) || !isUuidArray(member(c, "forgottenItemIDs")))
        return false;
    const Json* stage = member(c, "stage");
    if (!stage || !stage->is_string())
        return false;
    const std::string& s = stage->get_ref<const std::string&>();
    if (s != "intake" && s != "thumbnail" && s != "cullingHandoff")
        return false;
    if (const Json* selection = legacySelection(c)) {
        // member answers nullptr for anything that is not an object, so these lookups can come
        // before the is_object test. The selection's binding is not examined here; the payload
        // check does that where it needs one.
        const Json* picks = member(*selection, "picks");
        const Json* settled = member(*selection, "settledPaths");
        const Json* forgotten = member(*selection, "forgottenIndices");
        if (!selection->is_object() || !picks || !picks->is_object() || picks->empty() || !settled || !settled->is_array() ||
            !forgotten || !forgotten->is_array())
            return false;
    }
    return true;
}

bool nonEmptyArray(const Json* value)
{
    return value && value->is_array() && !value->empty();
}

}  // namespace

// Decides whether a control may be stored for a file import, and which catalogue binding the run
// gets. The order of the branches matters: a stored binding settles the question first, then a
// version-2 choice, and last a version-1 choice whose control carries a legacy selection.
PayloadCheck checkFileImportPayload(const std::optional<std::string>& choice, const std::optional<std::string>& storedControl,
                                    const std::optional<std::string>& control, const std::optional<std::string>& storedBinding)
{
    const Json a = parse(choice), b = parse(storedControl), c = parse(control);
    // Legacy applies only while nothing is bound and no payload is version 2. As soon as one of
    // them is, a control of an older version is refused, so a job cannot slip back to the
    // unchecked form.
    if (!storedBinding && !isVersion(a, 2) && !isVersion(b, 2) && !isVersion(c, 2))
        return Legacy{};
    if (!validControl(c))
        return std::string("the control is not a valid version-2 file-import control");
    const std::string jobId = *uuidText(member(c, "jobID"));
    // Builds the accepted answer from the new control. The attempt id is put in upper case, so the
    // same id is stored with one spelling however the control writes it.
    auto bound = [&](std::string binding) -> PayloadCheck {
        std::string attempt = *uuidText(member(c, "attemptID"));
        std::transform(attempt.begin(), attempt.end(), attempt.begin(),
            [](char ch) { return static_cast<char>(std::toupper(static_cast<unsigned char>(ch))); });
        return Bound{std::move(binding), std::move(attempt), member(c, "stage")->get<std::string>()};
    };

    // The run has already reached version 2, so its stored control must be version 2 as well and
    // carry the same job id.
    if (storedBinding || isVersion(b, 2)) {
        const auto storedJob = uuidText(member(b, "jobID"));
        if (!isVersion(b, 2) || !storedJob || !sameUuid(*storedJob, jobId))
            return std::string("the control belongs to another job");
        if ((legacySelection(b) != nullptr) != (legacySelection(c) != nullptr))
            return std::string("the control changes whether the job has a legacy selection");
        // The stored binding is final: every accepted answer in this block returns it, and the
        // choice is not looked at.
        if (storedBinding) {
            if (!legacySelection(c))
                return bound(*storedBinding);
            const auto cBinding = legacyBinding(c);
            // A selection may name the stored binding, or go on naming what the stored control
            // named. With "1:x" stored and "2:y" in the stored control, a new "2:y" is accepted
            // and the run stays bound to "1:x", while "3:z" is refused.
            if (cBinding && (*cBinding == *storedBinding || cBinding == legacyBinding(b)))
                return bound(*storedBinding);
            return std::string("the control names another catalogue");
        }
    }
    // Nothing is bound yet, so the binding comes from the choice itself. The choice must belong to
    // the same job and have picks, and the control may not carry a legacy selection.
    if (isVersion(a, 2)) {
        const auto choiceJob = uuidText(member(a, "jobID"));
        if (!choiceJob || !sameUuid(*choiceJob, jobId) || legacySelection(c) || !nonEmptyArray(member(a, "picks")))
            return std::string("the control does not match the choice");
        const auto binding = bindingText(member(a, "binding"));
        if (!binding)
            return std::string("the choice names no catalogue");
        return bound(*binding);
    }
    // A version-1 choice taken up by a version-2 control. It needs an already stored control, so a
    // new job, which has none, cannot start in this mixed form.
    if (!isVersion(a, 1) || !(isVersion(b, 1) || isVersion(b, 2)) || !nonEmptyArray(member(a, "paths")))
        return std::string("the legacy choice is not valid");
    const auto binding = legacyBinding(c);
    if (!binding)
        return std::string("the legacy selection names no catalogue");
    // If the stored control was already version 2, its selection must name the same catalogue as
    // the new one. A version-1 control is not held to this.
    if (isVersion(b, 2) && legacyBinding(b) != binding)
        return std::string("the legacy selection changed its catalogue");
    return bound(*binding);
}

}  // namespace carry_on

namespace {

// Drops the number of changed rows, so a statement that matches nothing still succeeds. Callers
// that need a row to have changed must check for it themselves.
Status runStatement(Connection& connection, const std::string& sql, const std::vector<SqlParam>& params)
{
    Expected<uint64_t> changed = connection.run(sql, params);
    if (!changed.ok())
        return fail(changed.error());
    return {};
}


}  // namespace

std::optional<int64_t> beginCarryOnJobImpl(Connection& connection, const std::string& kind, const std::string& choiceJson,
                                           const std::string& controlJson)
{
    const std::string trimmed = trimUnicodeWhiteSpace(kind);
    if (!isKindToken(trimmed)) {
        writeDiagnostic("begin_carry_on_job: invalid kind token: " + trimmed);
        return std::nullopt;
    }
    // The choice is what openCarryOnJobsImpl recognises a job by, so a blank one is refused. The
    // text is stored untrimmed.
    if (trimUnicodeWhiteSpace(choiceJson).empty()) {
        writeDiagnostic("begin_carry_on_job: empty choice");
        return std::nullopt;
    }
    // Set inside the transaction but returned only if the transaction succeeded, so the caller
    // does not get the id of a run that was not kept.
    std::optional<int64_t> runId;
    const bool written = writeTransaction(connection, "begin_carry_on_job", [&]() -> Status {
        Expected<int64_t> id = fail("");
        std::optional<carry_on::Bound> bound;
        // Payloads of other kinds are stored without being inspected. The run is new, so there is
        // no stored control or binding to compare with.
        if (trimmed == "file_import") {
            carry_on::PayloadCheck check = carry_on::checkFileImportPayload(choiceJson, std::nullopt, controlJson, std::nullopt);
            if (const auto* invalid = std::get_if<std::string>(&check))
                return fail(*invalid);
            if (const auto* b = std::get_if<carry_on::Bound>(&check))
                bound = *b;
        }
        // Legacy imports and other kinds leave the binding, attempt and stage out of the insert.
        // setCarryOnControlImpl can fill them later if a file import moves to version 2.
        if (bound) {
            id = connection.queryValue<int64_t>(
                "INSERT INTO operation_log (kind, total_count, succeeded_count, skipped_count, failed_count, work_binding, "
                "work_attempt, file_import_stage, file_import_added_count, file_import_settled_count, "
                "file_import_present_count, file_import_skipped_count) VALUES (?1, 0, 0, 0, 0, ?2, ?3, ?4, 0, 0, 0, 0) "
                "RETURNING id",
                {trimmed, bound->binding, bound->attempt, bound->stage});
        } else {
            id = connection.queryValue<int64_t>(
                "INSERT INTO operation_log (kind, total_count, succeeded_count, skipped_count, failed_count) VALUES (?1, 0, 0, "
                "0, 0) RETURNING id",
                {trimmed});
        }
        if (!id.ok())
            return fail(id.error());
        // One statement writes both entries under the same run id. The control entry is written
        // whatever its text, so a later change finds a row to update.
        if (Status events = runStatement(connection,
                "INSERT INTO operation_log_entry (run_id, severity, file_path, reason_code, message) VALUES (?1, 'info', "
                "NULL, ?2, ?3), (?1, 'info', NULL, ?4, ?5)",
                {*id, std::string(kCarryOnChoiceCode), choiceJson, std::string(kCarryOnControlCode), controlJson});
            !events.ok())
            return events;
        runId = *id;
        return {};
    });
    return written ? runId : std::nullopt;
}

bool setCarryOnControlImpl(Connection& connection, int64_t runId, const std::string& controlJson)
{
    // The check, the run's columns and the control text share one transaction, so the columns
    // cannot end up describing a control that was not stored.
    return writeTransaction(connection, "set_carry_on_control", [&]() -> Status {
        // Only an unfinished run is found. The EXISTS column tells the write further down whether
        // to update the control entry or insert it.
        Expected<Rows> run = connection.query(
            "SELECT kind, EXISTS (SELECT 1 FROM operation_log_entry WHERE run_id = ?1 AND reason_code = ?2) FROM operation_log "
            "WHERE id = ?1 AND outcome IS NULL",
            {runId, std::string(kCarryOnControlCode)});
        if (!run.ok())
            return fail(run.error());
        if (!run->next())
            return fail("the run is missing or finished");
        RowReader read(run->row());
        const std::string kind = read.get<std::string>(0);
        const bool hadControl = read.get<bool>(1);
        if (!read.ok())
            return fail(read.error());

        if (kind == "file_import") {
            // The choice is fetched only for an unbound run, since the payload check does not use
            // it once a binding is stored.
            Expected<Rows> stored = connection.query(
                "SELECT work_binding, CASE WHEN work_binding IS NULL THEN (SELECT message FROM operation_log_entry WHERE "
                "run_id = ?1 AND reason_code = ?2) END, (SELECT message FROM operation_log_entry WHERE run_id = ?1 AND "
                "reason_code = ?3) FROM operation_log WHERE id = ?1 AND outcome IS NULL",
                {runId, std::string(kCarryOnChoiceCode), std::string(kCarryOnControlCode)});
            if (!stored.ok())
                return fail(stored.error());
            if (!stored->next())
                return fail("the run is missing or finished");
            RowReader values(stored->row());
            const auto binding = values.get<std::optional<std::string>>(0);
            const auto choice = values.get<std::optional<std::string>>(1);
            const auto storedControl = values.get<std::optional<std::string>>(2);
            if (!values.ok())
                return fail(values.error());
            carry_on::PayloadCheck check = carry_on::checkFileImportPayload(choice, storedControl, controlJson, binding);
            if (const auto* invalid = std::get_if<std::string>(&check))
                return fail(*invalid);
            if (const auto* bound = std::get_if<carry_on::Bound>(&check)) {
                // COALESCE keeps the first binding, while attempt and stage follow every new
                // control. The condition repeats the binding rule in the database: a run bound to
                // "1:x" does not match an update for "2:y", and the count of 0 then fails the
                // transaction.
                Expected<uint64_t> updated = connection.run(
                    "UPDATE operation_log SET work_binding = COALESCE(work_binding, ?2), work_attempt = ?3, file_import_stage "
                    "= ?4 WHERE id = ?1 AND kind = 'file_import' AND outcome IS NULL AND (work_binding IS NULL OR "
                    "work_binding = ?2)",
                    {runId, bound->binding, bound->attempt, bound->stage});
                if (!updated.ok())
                    return fail(updated.error());
                if (*updated != 1)
                    return fail("the run is bound to another catalogue");
            }
        }
        // Both statements number their parameters alike (run, code, text), so one call serves
        // either.
        const std::string sql = hadControl
            ? "UPDATE operation_log_entry SET message = ?3 WHERE run_id = ?1 AND reason_code = ?2"
            : "INSERT INTO operation_log_entry (run_id, severity, file_path, reason_code, message) VALUES (?1, 'info', NULL, "
              "?2, ?3)";
        if (Status stored = runStatement(connection, sql, {runId, std::string(kCarryOnControlCode), controlJson}); !stored.ok())
            return stored;
        // HAVING without GROUP BY treats the matching entries as one group. A row comes back only
        // if the run has exactly one control entry and its text equals the new one; a missing,
        // doubled or differing entry fails the step.
        Expected<Rows> readBack = connection.query(
            "SELECT 1 FROM operation_log_entry WHERE run_id = ?1 AND reason_code = ?2 HAVING COUNT(*) = 1 AND MIN(message) = ?3",
            {runId, std::string(kCarryOnControlCode), controlJson});
        if (!readBack.ok())
            return fail(readBack.error());
        if (!readBack->next())
            return fail("the control did not read back");
        return {};
    });
}

CarryOnJobsResult openCarryOnJobsImpl(Connection& connection)
{
    // An unfinished run without a choice entry is an ordinary logged operation and is skipped. The
    // control is made non-null because it is read as a plain string, while the binding may stay
    // null. Older runs come first.
    Expected<Statement> statement = connection.prepare(
        "WITH open_runs AS ( SELECT ol.id, ol.kind, CAST(ol.started_at AS VARCHAR) AS started_at, (SELECT message FROM "
        "operation_log_entry WHERE run_id = ol.id AND reason_code = ?1) AS choice_json, (SELECT message FROM "
        "operation_log_entry WHERE run_id = ol.id AND reason_code = ?2) AS control_json, ol.total_count, ol.succeeded_count, "
        "ol.skipped_count, ol.failed_count, ol.work_binding FROM operation_log ol WHERE ol.outcome IS NULL ) SELECT id, "
        "kind, started_at, choice_json, COALESCE(control_json, ''), total_count, succeeded_count, skipped_count, "
        "failed_count, work_binding FROM open_runs WHERE choice_json IS NOT NULL ORDER BY id ASC");
    if (!statement.ok()) {
        writeDiagnostic("open_carry_on_jobs: prepare failed: " + statement.error());
        return {};
    }
    Status bound = statement->bindAll({std::string(kCarryOnChoiceCode), std::string(kCarryOnControlCode)});
    // A failed binding of the parameters becomes a failed result here, so the query is not run and
    // one check covers both failures.
    Expected<Rows> rows = bound.ok() ? statement->query() : Expected<Rows>(fail(bound.error()));
    if (!rows.ok()) {
        writeDiagnostic("open_carry_on_jobs: read failed: " + rows.error());
        return {};
    }
    // Reads by position in the order of the outer SELECT, 0 for id up to 9 for work_binding; the
    // two must change together.
    auto readJob = [](const Row& row) -> Expected<CarryOnJob> {
        RowReader read(row);
        CarryOnJob job;
        job.runId = read.get<int64_t>(0);
        job.kind = read.get<std::string>(1);
        job.startedAt = read.get<std::string>(2);
        job.choiceJson = read.get<std::string>(3);
        job.controlJson = read.get<std::string>(4);
        job.totalCount = nonNegativeCount(read.get<int64_t>(5));
        job.succeededCount = nonNegativeCount(read.get<int64_t>(6));
        job.skippedCount = nonNegativeCount(read.get<int64_t>(7));
        job.failedCount = nonNegativeCount(read.get<int64_t>(8));
        job.workBinding = read.get<std::optional<std::string>>(9);
        if (!read.ok())
            return fail(read.error());
        return job;
    };
    CollectedRows<CarryOnJob> collected = collectReadableRows<CarryOnJob>(*rows, "open_carry_on_jobs", readJob);
    if (collected.dropped > 0) {
        // Never hand out a partial list: a job left out would not be resumed.
        writeDiagnostic("open_carry_on_jobs: " + std::to_string(collected.dropped) + " row(s) could not be read");
        return {};
    }
    // ok is set only after every row was read, so an empty list with ok true means that no job is
    // waiting.
    return {.ok = true, .jobs = std::move(collected.values)};
}

// Only forwards: the checks of kind, choice and control are in the store function, so they also
// hold for callers that use it directly.
std::optional<int64_t> beginCarryOnJob(const std::string& kind, const std::string& choiceJson, const std::string& controlJson)
{
    return guardNamedOperation("begin_carry_on_job", std::optional<int64_t>{},
        [&](Connection& connection) { return beginCarryOnJobImpl(connection, kind, choiceJson, controlJson); });
}

// False covers a missing or finished run, a refused control and a failed write; the reason is not
// part of the answer.
bool setCarryOnControl(int64_t runId, const std::string& controlJson)
{
    return guardNamedOperation("set_carry_on_control", false,
        [&](Connection& connection) { return setCarryOnControlImpl(connection, runId, controlJson); });
}

CarryOnJobsResult openCarryOnJobs()
{
    return guardNamedOperation("open_carry_on_jobs", CarryOnJobsResult{}, openCarryOnJobsImpl);
}

}  // namespace ovelmere::core
