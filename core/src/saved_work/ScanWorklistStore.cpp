/*
 * Runs saved-scan requests against the catalogue. The three entry points share one frame that
 * takes the catalogue lock, refuses a closed catalogue and verifies the binding before any
 * worklist SQL runs. Creating a job also retires the older ones in the same transaction;
 * performing an operation first checks that its job is still current, then hands it to the
 * function for its kind. Inside the frame results travel as Expected, and at its edge errors and
 * faults become Failure outcomes. A state row written at creation ties each job to its catalogue
 * file, and later lookups depend on it.
 */
#include "saved_work/ScanWorklistStore.h"

#include "catalogue/OperationGuard.h"
#include "catalogue_incarnation/CatalogueIncarnation.h"

namespace ovelmere::core {
namespace {

using Outcome = ScanWorklistOutcome;
using Operation = ScanWorklistOperation;

// Shared by the three entry points, so the key alone does not tell which operation failed.
constexpr std::string_view kFaultKey = "scan_worklist.operation_failed";
// State key of the row that ties a job to its catalogue file. createJob writes it, and loadJob and
// scanWorklistPerform join on it, so with a different text here they would no longer match jobs
// already stored.
constexpr std::string_view kFileIdentityKey = "catalogFileIdentity";
// The JSON string "awaitingSearch", quotes included.
constexpr std::string_view kAwaitingSearchStage = "\"awaitingSearch\"";

Outcome failureOutcome(std::string message)
{
    return Outcome{Outcome::Failure{std::move(message)}};
}

// Folds the two result channels into one: an error becomes a Failure with the same text, while a
// value is moved out unchanged, whatever kind of outcome it holds.
Outcome answer(Expected<Outcome> result)
{
    if (!result.ok())
        return failureOutcome(result.error());
    return std::move(*result);
}

// Keys a WriteState operation may not touch. rfind(prefix, 0) can match only at position 0, so
// "seed:a" is reserved while "reseed:a" and plain "seed" are not; the other names must match in
// full, so "header2" is free. Internal code calling writeState directly is not held to this list.
bool isReservedKey(const std::string& key)
{
    return key == "header" || key.rfind("seed:", 0) == 0 || key.rfind("blocked:", 0) == 0 || key == "followUpGeneration" ||
           key == kFileIdentityKey;
}

// The frame of the three entry points: fault guard, lock, open check, binding check.
template <class Work>
Outcome guardedWorklistCall(const ScanWorklistBinding& binding, Work work)
{
    return runFaultGuarded(
        kFaultKey,
        [&]() -> Outcome {
            // The guard lives until the answer is built, so the open check, the binding check and
            // the work all run under one hold of the lock.
            CatalogueGuard guard = lockCatalogue();
            if (!guard.isOpen())
                return failureOutcome("The catalog is not open.");
            Connection& connection = guard.connection();
            // Must come before the work: the statements below filter by the caller's binding but
            // do not themselves establish that it belongs to the open catalogue.
            if (Status bound = verifyScanBinding(connection, binding.incarnation, binding.fileIdentity); !bound.ok())
                return failureOutcome(bound.error());
            return answer(work(connection));
        },
        [](const std::string& text) {
            // Replaces an empty description, so the message does not break off after its first
            // sentence.
            return failureOutcome("The catalog could not complete the saved scan operation. " +
                                  (text.empty() ? std::string("The failure carried no description.") : text));
        });
}

// Stores a job, its file identity and any carried stage, then retires the other jobs, all in one
// transaction. A failure at any step therefore leaves the earlier jobs current and the new one
// absent.
Expected<Outcome> createJob(Connection& connection, const ScanWorklistBinding& binding, const ScanWorklistJob& job)
{
    // The limit counts bytes, not characters: a payload of exactly 1,048,576 bytes passes and one
    // more is refused. Checking here avoids opening a transaction for input that cannot be stored.
    if (job.jobId.empty() || job.payload.size() > kScanWorklistPayloadLimit)
        return fail("Invalid saved scan header.");
    scan_worklist::Context context{connection, job.jobId};
    return scan_worklist::inTransaction(context, [&]() -> Expected<Outcome> {
        Expected<uint64_t> inserted = connection.run(
            "INSERT INTO scan_worklist_jobs(job_id,incarnation,payload) VALUES (?,?,?)",
            {job.jobId, binding.incarnation, job.payload});
        if (!inserted.ok())
            return fail(scan_worklist::ioFailure(inserted.error()));
        // Without this row the joins in loadJob and scanWorklistPerform would not find the new
        // job. The key is reserved for callers, which is why it is written through writeState and
        // not as an operation.
        if (Status written = scan_worklist::writeState(context, std::string(kFileIdentityKey), binding.fileIdentity);
            !written.ok())
            return fail(written.error());
        // Only the newest other current job of this catalogue file is consulted.
        Expected<uint64_t> carried = connection.run(
            "INSERT INTO scan_worklist_state(job_id,key,value)\n"
            "         SELECT ?, s.key, s.value FROM scan_worklist_state s\n"
            "         WHERE s.job_id=(SELECT j.job_id FROM scan_worklist_jobs j\n"
            "             JOIN scan_worklist_state f ON f.job_id=j.job_id\n"
            "             WHERE j.incarnation=? AND NOT j.superseded AND j.job_id<>? AND f.key=? AND f.value=?\n"
            "             ORDER BY j.created_order DESC LIMIT 1)\n"
            "           AND s.key='analysisStage' AND s.value=?",
            {job.jobId, binding.incarnation, job.jobId, std::string(kFileIdentityKey), binding.fileIdentity,
                std::string(kAwaitingSearchStage)});
        // Copying zero rows is a success: with no earlier job, or with one at another stage, the
        // new job simply starts without an analysisStage row.
        if (!carried.ok())
            return fail(scan_worklist::ioFailure(carried.error()));
        // Has to follow the carry, which looks for its source among jobs not yet superseded. The
        // match is on incarnation alone, so jobs tied to another file identity are retired too;
        // the id test spares the new job.
        Expected<uint64_t> superseded = connection.run(
            "UPDATE scan_worklist_jobs SET superseded=true WHERE incarnation=? AND NOT superseded AND job_id<>?",
            {binding.incarnation, job.jobId});
        if (!superseded.ok())
            return fail(scan_worklist::ioFailure(superseded.error()));
        return Outcome{Outcome::Job{ScanWorklistJob{job.jobId, job.payload}}};
    });
}

// Finds the job to resume: the newest by created_order that is not superseded and matches both
// incarnation and file identity.
Expected<Outcome> loadJob(Connection& connection, const ScanWorklistBinding& binding)
{
    Expected<Rows> rows = connection.query(
        "SELECT j.job_id,j.payload FROM scan_worklist_jobs j\n"
        "             JOIN scan_worklist_state s ON s.job_id=j.job_id\n"
        "             WHERE j.incarnation=? AND NOT j.superseded AND s.key=? AND s.value=?\n"
        "             ORDER BY j.created_order DESC LIMIT 1",
        {binding.incarnation, std::string(kFileIdentityKey), binding.fileIdentity});
    if (!rows.ok())
        return fail(scan_worklist::ioFailure(rows.error()));
    // Having no job is a normal answer, given as an empty Job so that callers can tell it from a
    // Failure.
    if (!rows->next())
        return Outcome{Outcome::Job{}};
    RowReader read(rows->row());
    ScanWorklistJob job{read.get<std::string>(0), read.get<std::string>(1)};
    // One check covers both column reads above, so the job must not be used before it.
    if (!read.ok())
        return fail(scan_worklist::ioFailure(read.error()));
    return Outcome{Outcome::Job{std::move(job)}};
}

// Picks the branch at compile time from the operation's type. No transaction is opened here, so a
// kind whose statements must stand or fall together has to open its own. The caller has already
// checked that the job is current.
Expected<Outcome> dispatch(scan_worklist::Context& context, const Operation& operation)
{
    namespace sw = scan_worklist;
    return std::visit(
        [&](const auto& op) -> Expected<Outcome> {
            using T = std::decay_t<decltype(op)>;
            if constexpr (std::is_same_v<T, Operation::Supersede>) {
                // Matching by id is enough because the caller has verified the job. Afterwards
                // further operations on this id are refused as no longer current.
                Expected<uint64_t> changed =
                    context.connection.run("UPDATE scan_worklist_jobs SET superseded=true WHERE job_id=?", {context.jobId});
                if (!changed.ok())
                    return fail(sw::ioFailure(changed.error()));
                return Outcome{Outcome::Done{}};
            } else if constexpr (std::is_same_v<T, Operation::ReadState>) {
                // Reserved keys can be read, only not written. An absent key gives a State with no
                // value, not a failure.
                Expected<std::optional<std::string>> value = sw::readState(context, op.key);
                if (!value.ok())
                    return fail(value.error());
                return Outcome{Outcome::State{*value}};
            } else if constexpr (std::is_same_v<T, Operation::WriteState>) {
                if (isReservedKey(op.key))
                    return fail("The saved scan state key is reserved.");
                if (Status written = sw::writeState(context, op.key, op.value); !written.ok())
                    return fail(written.error());
                return Outcome{Outcome::Done{}};
            } else if constexpr (std::is_same_v<T, Operation::Counts>) {
                return sw::counts(context, op);
            } else if constexpr (std::is_same_v<T, Operation::ArmFollowUp>) {
                return sw::armFollowUp(context);
            } else if constexpr (std::is_same_v<T, Operation::SettleFollowUp>) {
                return sw::settleFollowUp(context, op);
            } else if constexpr (std::is_same_v<T, Operation::Seed>) {
                return sw::seed(context, op);
            } else if constexpr (std::is_same_v<T, Operation::Claim>) {
                return sw::claim(context, op);
            } else if constexpr (std::is_same_v<T, Operation::CleanAbandoned>) {
                return sw::cleanAbandoned(context, op);
            } else if constexpr (std::is_same_v<T, Operation::Stage>) {
                return sw::stage(context, op);
            } else if constexpr (std::is_same_v<T, Operation::WasVisited>) {
                return sw::wasVisited(context, op);
            } else if constexpr (std::is_same_v<T, Operation::Seal>) {
                return sw::seal(context, op);
            } else if constexpr (std::is_same_v<T, Operation::Block>) {
                return sw::block(context, op);
            } else if constexpr (std::is_same_v<T, Operation::RetryBlocked>) {
                return sw::retryBlocked(context, op);
            } else if constexpr (std::is_same_v<T, Operation::HasUnfinished>) {
                return sw::hasUnfinished(context, op);
            } else if constexpr (std::is_same_v<T, Operation::BlockedDirectories>) {
                return sw::blockedDirectories(context, op);
            } else if constexpr (std::is_same_v<T, Operation::Metrics>) {
                return sw::metrics(context, op);
            } else if constexpr (std::is_same_v<T, Operation::Placeholders>) {
                return sw::placeholders(context, op);
            } else if constexpr (std::is_same_v<T, Operation::PendingBatch>) {
                return sw::pendingBatch(context, op);
            } else if constexpr (std::is_same_v<T, Operation::Acknowledge>) {
                return sw::acknowledge(context, op);
            } else if constexpr (std::is_same_v<T, Operation::MarkAttempt>) {
                return sw::markAttempt(context, op);
            } else if constexpr (std::is_same_v<T, Operation::ClaimMany>) {
                return sw::claimMany(context, op);
            } else if constexpr (std::is_same_v<T, Operation::StageAndSeal>) {
                return sw::stageAndSeal(context, op);
            } else if constexpr (std::is_same_v<T, Operation::PendingBatches>) {
                return sw::pendingBatches(context, op);
            } else if constexpr (std::is_same_v<T, Operation::RecordDriveWalked>) {
                return sw::recordDriveWalked(context, op);
            } else if constexpr (std::is_same_v<T, Operation::PendingStep>) {
                return sw::pendingStep(context, op);
            } else if constexpr (std::is_same_v<T, Operation::AcknowledgeAndMark>) {
                return sw::acknowledgeAndMark(context, op);
            } else {
                // Makes the last branch explicit: a new operation kind without a branch of its own
                // stops the build here and cannot fall into retryFailed.
                static_assert(std::is_same_v<T, Operation::RetryFailed>);
                return sw::retryFailed(context);
            }
        },
        operation.value);
}

}  // namespace

namespace scan_worklist {

std::string ioFailure(std::string_view databaseError)
{
    return "Saved scan catalog I/O: " + std::string(databaseError);
}

Expected<std::optional<std::string>> readState(Context& context, const std::string& key)
{
    Expected<Rows> rows =
        context.connection.query("SELECT value FROM scan_worklist_state WHERE job_id=? AND key=?", {context.jobId, key});
    if (!rows.ok())
        return fail(ioFailure(rows.error()));
    // An absent key is a success with an empty optional, which keeps it apart from a stored empty
    // string. Callers have to test the error first and the optional second.
    if (!rows->next())
        return std::optional<std::string>{};
    Expected<std::string> value = rows->row().get<std::string>(0);
    if (!value.ok())
        return fail(ioFailure(value.error()));
    return std::optional<std::string>(*value);
}

// Inserts the key or replaces its value, so repeating a write is harmless. The values are
// positional and rely on the table's column order being job, key, value. Inside inTransaction the
// write is undone with the rest.
Status writeState(Context& context, const std::string& key, const std::string& value)
{
    Expected<uint64_t> written = context.connection.run(
        "INSERT INTO scan_worklist_state VALUES(?,?,?)\n         ON CONFLICT(job_id,key) DO UPDATE SET value=excluded.value",
        {context.jobId, key, value});
    if (!written.ok())
        return fail(ioFailure(written.error()));
    return {};
}

// Builds the placeholder list for a variable number of bound values: 3 gives "?,?,?", 1 gives "?"
// and 0 gives an empty string.
std::string questionMarks(size_t count)
{
    std::string marks;
    for (size_t i = 0; i < count; ++i)
        marks += i == 0 ? "?" : ",?";
    return marks;
}

// Only an error in the Expected causes a rollback. A Failure outcome returned as a value counts as
// success and is committed, so work must report with fail() whatever has to be undone.
Expected<ScanWorklistOutcome> inTransaction(Context& context, const std::function<Expected<ScanWorklistOutcome>()>& work)
{
    if (Status begun = context.connection.execute("BEGIN TRANSACTION"); !begun.ok())
        return fail(ioFailure(begun.error()));
    Expected<ScanWorklistOutcome> result = work();
    // The rollback's own result is dropped so that the caller receives the error that caused it.
    if (!result.ok()) {
        (void)context.connection.execute("ROLLBACK");
        return result;
    }
    // The work's result is discarded here even though it succeeded, since its changes were not
    // made permanent.
    if (Status committed = context.connection.execute("COMMIT"); !committed.ok()) {
        (void)context.connection.execute("ROLLBACK");
        return fail(ioFailure(committed.error()));
    }
    return result;
}

}  // namespace scan_worklist

ScanWorklistOutcome scanWorklistCreate(const ScanWorklistBinding& binding, const ScanWorklistJob& job)
{
    return guardedWorklistCall(binding, [&](Connection& connection) { return createJob(connection, binding, job); });
}

ScanWorklistOutcome scanWorklistLatest(const ScanWorklistBinding& binding)
{
    return guardedWorklistCall(binding, [&](Connection& connection) { return loadJob(connection, binding); });
}

ScanWorklistOutcome scanWorklistPerform(const ScanWorklistBinding& binding, const std::string& jobId,
                                        const ScanWorklistOperation& operation)
{
    return guardedWorklistCall(binding, [&](Connection& connection) -> Expected<Outcome> {
        // EXISTS yields a row even for an unknown id, so unknown, superseded and differently bound
        // jobs all read as false and share one message. The check runs under the same lock as
        // dispatch, so no other holder of the lock can retire the job in between.
        Expected<bool> current = connection.queryValue<bool>(
            "SELECT EXISTS(SELECT 1 FROM scan_worklist_jobs j\n"
            "             JOIN scan_worklist_state s ON s.job_id=j.job_id\n"
            "             WHERE j.job_id=? AND j.incarnation=? AND NOT j.superseded AND s.key=? AND s.value=?)",
            {jobId, binding.incarnation, std::string(kFileIdentityKey), binding.fileIdentity});
        if (!current.ok())
            return fail(scan_worklist::ioFailure(current.error()));
        if (!*current)
            return fail("This saved scan is no longer current for the catalog.");
        scan_worklist::Context context{connection, jobId};
        return dispatch(context, operation);
    });
}

}  // namespace ovelmere::core
