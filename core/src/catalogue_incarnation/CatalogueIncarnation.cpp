/*
 * Manages the token that ties saved scans and unfinished imports to one catalogue, together with
 * the identity of the file the catalogue was opened from. The file is recorded with
 * retainCatalogueFile; later calls compare the file at its path with that record and read the
 * token from the catalogue_incarnation table. Reading and the three ways of replacing the token
 * run as worker jobs through runIncarnationJob, which takes the catalogue lock first and the
 * retained-file lock second. Each replacement checks the current state, changes the token and its
 * dependent rows in one transaction, and reads the state again after the commit.
 */
#include "catalogue_incarnation/CatalogueIncarnation.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>

#include "catalogue/CatalogueLock.h"
#include "catalogue/FileIdentity.h"
#include "catalogue/OperationGuard.h"
#include "catalogue_worker/CatalogueWorker.h"
#include "platform/crypto/Digest.h"
#include "support/Diagnostics.h"

namespace ovelmere::core {
namespace {

constexpr size_t kTokenLength = 64;
constexpr size_t kOperationIdLimit = 64;

// Guards retainedSlot(). Where both locks are needed, the catalogue lock comes first; taking them
// the other way round could deadlock with a running job.
std::mutex& retainedLock()
{
    static std::mutex lock;
    return lock;
}

// Empty until retainCatalogueFile is called. The reference may be used only while retainedLock()
// is held.
std::optional<RetainedCatalogueFile>& retainedSlot()
{
    // Never destroyed: the catalogue worker that reads it may run while the process ends.
    static auto& slot = *new std::optional<RetainedCatalogueFile>();
    return slot;
}

// Accepts upper and lower case digits, but tokens are compared as exact text elsewhere, so the two
// cases of one token count as different.
bool isHexToken(const std::string& token)
{
    if (token.size() != kTokenLength)
        return false;
    for (char c : token)
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    return true;
}

struct Current {
    std::string token{};
    std::string identity{};
};

// The token and retained identity, after checking that the retained file is still the
// one at its path. The caller holds the catalogue lock and the retained-file lock.
Expected<Current> currentIncarnation(Connection& connection, const RetainedCatalogueFile& retained)
{
    // Comes first because it fails when a transaction is already open. For that reason this
    // function cannot be called between BEGIN and COMMIT, and the rotations call it before the one
    // and after the other.
    if (Status boundary = checkTransactionBoundary(connection); !boundary.ok())
        return fail(boundary.error());
    Expected<std::string> identity = catalogueFileIdentity(retained.path);
    if (!identity.ok())
        return fail(identity.error());
    // The connection may still hold the old file after another was moved to the path, so a token
    // read through it would say nothing about the file now there.
    if (*identity != retained.identity)
        return fail("Catalogue file was replaced outside its owner; saved scan resume is refused");
    Expected<std::string> token = readIncarnationToken(connection);
    if (!token.ok())
        return fail(token.error());
    return Current{*token, retained.identity};
}

// Replaces the token inside an open transaction; the caller rolls back on failure.
Status updateToken(Connection& connection, const std::string& newToken, const std::string& expected)
{
    // Naming the expected token in the WHERE clause makes this a compare and replace: if the
    // stored token is another one, no row matches and the count is 0.
    Expected<uint64_t> changed =
        connection.run("UPDATE catalogue_incarnation SET token = ? WHERE singleton = 1 AND token = ?", {newToken, expected});
    if (!changed.ok())
        return fail(changed.error());
    if (*changed != 1)
        return fail("Catalogue incarnation rotation did not update its authority");
    return {};
}

// The result is dropped so that the caller can report the error that led here rather than one from
// the rollback.
void rollback(Connection& connection)
{
    (void)connection.execute("ROLLBACK");
}

// The failure answer: the retained identity is reported only while the file at its path
// still has it.
CatalogueIncarnationResult failureResult(const std::string& text, const RetainedCatalogueFile* retained)
{
    // Looks at the file again, since the failure may itself be that the file was replaced. Without
    // a match the error goes out with no identity.
    CatalogueIncarnationResult result{.error = text};
    if (retained) {
        Expected<std::string> identity = catalogueFileIdentity(retained->path);
        if (identity.ok() && *identity == retained->identity)
            result.fileIdentity = retained->identity;
    }
    return result;
}

using IncarnationWork = std::function<Expected<Current>(Connection&, const RetainedCatalogueFile&)>;

using IncarnationAnswer = std::function<CatalogueIncarnationResult(CatalogueIncarnationResult)>;

// Runs `work` as a job on the catalogue worker, under the catalogue lock and then the
// retained-file lock, inside the fault guard of `faultKey`; the call answers `answer` of the
// result, or of a failed hand-off.
WorkerCall<CatalogueIncarnationResult> runIncarnationJob(CatalogueWorkers& workers, const std::string& faultKey,
                                                         IncarnationWork work, IncarnationAnswer answer = nullptr)
{
    // The job runs on the worker, possibly after this function has returned, so it owns its copies
    // of the key and the work.
    auto job = [faultKey, work = std::move(work)]() -> CatalogueIncarnationResult {
        return runFaultGuarded(
            faultKey,
            [&]() -> CatalogueIncarnationResult {
                // Both locks are taken inside the guarded function, so a fault releases them
                // during unwinding, before the fault is reported.
                CatalogueGuard guard = lockCatalogue();
                if (!guard.isOpen())
                    return {.error = "Catalogue is not open"};
                std::lock_guard retainedGuard(retainedLock());
                if (!retainedSlot())
                    return {.error = "Catalogue has no retained file identity"};
                const RetainedCatalogueFile retained = *retainedSlot();
                // The work runs with both locks held. It must not call retainedCatalogueFile or
                // verifyScanBinding, which lock the same non-recursive mutex and would wait for
                // themselves.
                Expected<Current> current = work(guard.connection(), retained);
                if (!current.ok())
                    return failureResult(current.error(), &retained);
                return {.incarnation = current->token, .fileIdentity = current->identity};
            },
            [](const std::string& text) -> CatalogueIncarnationResult { return {.error = text}; });
    };
    // The second function turns the worker's reply into the final result. A job that could not be
    // handed off or answered becomes an ordinary result with an error, so callers handle a single
    // shape.
    return WorkerCall<CatalogueIncarnationResult>(
        workers.submit<CatalogueIncarnationResult>(std::move(job)),
        [faultKey, answer = std::move(answer)](WorkerReply<CatalogueIncarnationResult> reply) {
            Expected<CatalogueIncarnationResult> value = reportedReply(faultKey, std::move(reply));
            CatalogueIncarnationResult result =
                value.ok() ? std::move(value).value() : CatalogueIncarnationResult{.error = value.error()};
            return answer ? answer(std::move(result)) : result;
        });
}

}  // namespace

void retainCatalogueFile(RetainedCatalogueFile file)
{
    std::lock_guard guard(retainedLock());
    // Replaces any earlier record. Work already running under the lock finishes with the old one
    // first.
    retainedSlot() = std::move(file);
}

std::optional<RetainedCatalogueFile> retainedCatalogueFile()
{
    std::lock_guard guard(retainedLock());
    return retainedSlot();
}

Expected<std::string> newIncarnationToken()
{
    const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return fail(std::string("Cannot create catalogue incarnation: ") + std::strerror(errno));
    uint8_t bytes[32];
    size_t filled = 0;
    // A read may return fewer bytes than asked or be interrupted by a signal, so it repeats until
    // all 32 are there; a half-filled buffer would put uninitialized bytes in the token.
    while (filled < sizeof bytes) {
        const ssize_t n = ::read(fd, bytes + filled, sizeof bytes - filled);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // The reason is copied into a string before close, which may overwrite errno.
            const std::string reason = n == 0 ? "failed to fill whole buffer" : std::strerror(errno);
            ::close(fd);
            return fail("Cannot create catalogue incarnation: " + reason);
        }
        filled += static_cast<size_t>(n);
    }
    ::close(fd);
    // Two hex digits a byte turn 32 bytes into 64 characters, the length isHexToken requires.
    return platform::toHex(bytes);
}

Expected<std::string> readIncarnationToken(Connection& connection)
{
    Expected<int64_t> count = connection.queryValue<int64_t>("SELECT count(*) FROM catalogue_incarnation");
    if (!count.ok())
        return fail("Catalogue incarnation unavailable: " + count.error());
    // Counted before the token is read, so an empty table and one with extra rows are both refused
    // with a clear text instead of one row being picked.
    if (*count != 1)
        return fail("Catalogue incarnation must contain exactly one authority");
    Expected<std::string> token =
        connection.queryValue<std::string>("SELECT token FROM catalogue_incarnation WHERE singleton = 1");
    if (!token.ok())
        return fail("Catalogue incarnation missing: " + token.error());
    if (!isHexToken(*token))
        return fail("Catalogue incarnation is invalid");
    return token;
}

// Probes for an open transaction by starting one: BEGIN fails inside another transaction, and that
// one is left as it was. When it succeeds, the empty transaction is ended at once, so the caller
// can begin its own.
Status checkTransactionBoundary(Connection& connection)
{
    if (Status begun = connection.execute("BEGIN TRANSACTION"); !begun.ok())
        return fail("Catalog transaction boundary is not clear: " + begun.error());
    if (Status rolled = connection.execute("ROLLBACK"); !rolled.ok())
        return fail("Catalog transaction boundary could not be restored: " + rolled.error());
    return {};
}

// The same three inputs give the same token on each call, which lets a repeated restore recognise
// its own earlier result. The result has 64 hex digits and so passes isHexToken.
std::string additiveRestoreToken(const std::string& expectedIncarnation, const std::string& fileIdentity,
                                 const std::string& operationId)
{
    std::string input = "Ovelmere additive restore v1";
    for (const std::string* part : {&expectedIncarnation, &fileIdentity, &operationId}) {
        // The zero byte marks where each part starts; without it "ab" and "c" would hash the same
        // as "a" and "bc".
        input.push_back('\0');
        input += *part;
    }
    return platform::sha256Hex(input);
}

// Creates the token table on first use and checks it on later ones. A failure is written as a
// diagnostic and not returned; calls that need the token then fail on their own when they read it.
void ensureCatalogueIncarnation(Connection& connection)
{
    auto establish = [&]() -> Status {
        Expected<int64_t> exists = connection.queryValue<int64_t>(
            "SELECT count(*) FROM information_schema.tables WHERE table_schema = 'main' AND table_name = "
            "'catalogue_incarnation'");
        if (!exists.ok())
            return fail(exists.error());
        if (*exists == 0) {
            // Made before BEGIN, so a failure to get random bytes leaves no transaction to undo.
            Expected<std::string> token = newIncarnationToken();
            if (!token.ok())
                return fail(token.error());
            if (Status begun = connection.execute("BEGIN TRANSACTION"); !begun.ok())
                return begun;
            Status made = connection.execute(
                "CREATE TABLE catalogue_incarnation (singleton INTEGER PRIMARY KEY CHECK(singleton = 1), token VARCHAR NOT "
                "NULL)");
            // The table and its row are committed together. A table left without its row would be
            // found by the existence check next time, skip creation and fail each later read.
            if (made.ok()) {
                Expected<uint64_t> inserted = connection.run("INSERT INTO catalogue_incarnation VALUES (1, ?)", {*token});
                made = inserted.ok() ? connection.execute("COMMIT") : Status(fail(inserted.error()));
            }
            if (!made.ok()) {
                rollback(connection);
                return made;
            }
        }
        // Also runs for a table that was already there, so a damaged token shows up at this point.
        Expected<std::string> token = readIncarnationToken(connection);
        if (!token.ok())
            return fail(token.error());
        return {};
    };
    if (Status established = establish(); !established.ok())
        writeDiagnostic("Saved scan authority unavailable: " + established.error());
}

// The caller must hold the catalogue lock, must not hold the retained-file lock, and must have no
// transaction open, because currentIncarnation probes for one.
Status verifyScanBinding(Connection& connection, const std::string& incarnation, const std::string& fileIdentity)
{
    std::lock_guard guard(retainedLock());
    if (!retainedSlot())
        return fail("Catalogue has no retained file identity");
    Expected<Current> current = currentIncarnation(connection, *retainedSlot());
    if (!current.ok())
        return fail(current.error());
    // Both parts must match: a rotation changes the token while the file stays, and a copied file
    // keeps the token but has another identity.
    if (incarnation != current->token || fileIdentity != current->identity)
        return fail("The saved scan belongs to a different catalogue incarnation or file");
    return {};
}

Status requireWorkBinding(Connection& connection, const std::string& binding)
{
    // Splits at the first colon, since the token is hex and has none while the identity contains
    // three. "<token>:2049:77:1700000000:5" gives the identity "2049:77:1700000000:5".
    const size_t colon = binding.find(':');
    if (colon == std::string::npos)
        return fail("Expected the catalogue incarnation and file identity");
    return verifyScanBinding(connection, binding.substr(0, colon), binding.substr(colon + 1));
}

WorkerCall<CatalogueIncarnationResult> catalogueIncarnation(CatalogueWorkers& workers)
{
    // currentIncarnation already has the form of a job's work, so reading the state needs no step
    // of its own.
    return runIncarnationJob(workers, "catalogue_incarnation.query_failed", currentIncarnation);
}

WorkerCall<CatalogueIncarnationResult> rotateCatalogueIncarnation(CatalogueWorkers& workers,
                                                                  std::string expectedIncarnation)
{
    return runIncarnationJob(workers, "rotate_catalogue_incarnation.query_failed",
                             [expected = std::move(expectedIncarnation)](
                                 Connection& connection, const RetainedCatalogueFile& retained) -> Expected<Current> {
                                 Expected<Current> current = currentIncarnation(connection, retained);
                                 if (!current.ok())
                                     return current;
                                 // Refuses a caller that read the token before somebody else
                                 // rotated it. Repeating a successful rotation with the old token
                                 // ends here too, since nothing records which call made the
                                 // change.
                                 if (current->token != expected)
                                     return fail("Catalogue incarnation changed before lifecycle rotation");
                                 Expected<std::string> token = newIncarnationToken();
                                 if (!token.ok())
                                     return fail(token.error());
                                 if (Status begun = connection.execute("BEGIN TRANSACTION"); !begun.ok())
                                     return fail(begun.error());
                                 if (Status updated = updateToken(connection, *token, expected); !updated.ok()) {
                                     rollback(connection);
                                     return fail(updated.error());
                                 }
                                 if (Status committed = connection.execute("COMMIT"); !committed.ok())
                                     return fail(committed.error());
                                 // Reads the answer back from the table instead of returning the
                                 // token at hand, and checks once more that the file is still at
                                 // its path. This has to follow the COMMIT because of the
                                 // transaction probe.
                                 return currentIncarnation(connection, retained);
                             });
}

// Gives a fully restored catalogue a new token and moves its saved scans over to that token and
// the restored file. The operation is recorded in the same transaction, so a repeated call with
// the same operationId can be answered without rotating again.
WorkerCall<CatalogueIncarnationResult> restoreCatalogueIncarnation(CatalogueWorkers& workers,
                                                                   std::string expectedIncarnation,
                                                                   std::string restoredFileIdentity,
                                                                   std::optional<std::string> sourceFileIdentity,
                                                                   std::string operationId)
{
    return runIncarnationJob(
        workers, "restore_catalogue_incarnation.query_failed",
        [expected = std::move(expectedIncarnation), restored = std::move(restoredFileIdentity),
         source = std::move(sourceFileIdentity), operationId = std::move(operationId)](
            Connection& connection, const RetainedCatalogueFile& retained) -> Expected<Current> {
            Expected<Current> current = currentIncarnation(connection, retained);
            if (!current.ok())
                return current;
            // The caller names the file it verified; if another catalogue is open by now, its
            // token must stay untouched.
            if (current->identity != restored)
                return fail("The open catalogue does not match the verified full-restore file");
            if (operationId.empty() || operationId.size() > kOperationIdLimit)
                return fail("Full restore operation identity is unavailable");
            // A row here means that this operation has already committed its rotation.
            Expected<Rows> authority = connection.query(
                "SELECT source_incarnation, destination_incarnation FROM scan_worklist_restore_authority WHERE singleton "
                "= 1 AND operation_id = ?",
                {operationId});
            if (!authority.ok())
                return fail("Could not read restored scan authority: " + authority.error());
            if (authority->next()) {
                const Row row = authority->row();
                Expected<std::string> sourceToken = row.get<std::string>(0);
                Expected<std::string> destinationToken = row.get<std::string>(1);
                if (!sourceToken.ok() || !destinationToken.ok())
                    return fail("Could not read restored scan authority: " +
                                (sourceToken.ok() ? destinationToken.error() : sourceToken.error()));
                // After a rotation from A to B, a repeat may expect A, if the first answer was
                // lost, or B, if it arrived; both get B back. If the token has since moved on to
                // C, the repeat is refused.
                if (*destinationToken == current->token && (expected == *sourceToken || expected == *destinationToken))
                    return current;
                return fail("The full restore already issued different catalogue authority");
            }
            if (current->token != expected)
                return fail("Catalogue incarnation changed before full-restore rotation");
            Expected<std::string> token = newIncarnationToken();
            if (!token.ok())
                return fail(token.error());
            if (Status begun = connection.execute("BEGIN TRANSACTION"); !begun.ok())
                return fail(begun.error());
            // Ends the transaction for each failure between BEGIN and COMMIT, so the token and the
            // scans go back together.
            auto abandon = [&](std::string text) -> Expected<Current> {
                rollback(connection);
                return fail(std::move(text));
            };
            if (Status updated = updateToken(connection, *token, expected); !updated.ok())
                return abandon(updated.error());
            // Without a source identity there is nothing to match saved scans against, so they
            // keep their old binding and only the token changes.
            if (source && !source->empty()) {
                // Moves the jobs that were bound to both the old token and the backup's source
                // file. Superseded jobs are left with the old token, which verifyScanBinding no
                // longer accepts.
                Expected<uint64_t> jobs = connection.run(
                    "UPDATE scan_worklist_jobs SET incarnation=? WHERE incarnation=? AND NOT superseded AND job_id IN "
                    "(SELECT job_id FROM scan_worklist_state WHERE key=? AND value=?)",
                    {*token, expected, "catalogFileIdentity", *source});
                if (!jobs.ok())
                    return abandon("Could not rebind saved scans from this backup: " + jobs.error());
                // Must follow the job update: it finds its jobs by the new token, which the
                // statement above has just given them. In the other order it would match no job,
                // and the job update would then move scans still naming the old file.
                Expected<uint64_t> files = connection.run(
                    "UPDATE scan_worklist_state SET value=? WHERE key=? AND value=? AND job_id IN (SELECT job_id FROM "
                    "scan_worklist_jobs WHERE incarnation=? AND NOT superseded)",
                    {restored, "catalogFileIdentity", *source, *token});
                if (!files.ok())
                    return abandon("Could not rebind saved scan files from this backup: " + files.error());
            }
            // The table keeps one row, so each restore overwrites the record of the one before,
            // and only the latest operation can be recognised when repeated.
            Expected<uint64_t> recorded = connection.run(
                "INSERT INTO scan_worklist_restore_authority VALUES (1, ?, ?, ?) ON CONFLICT (singleton) DO UPDATE SET "
                "operation_id = excluded.operation_id, source_incarnation = excluded.source_incarnation, "
                "destination_incarnation = excluded.destination_incarnation",
                {operationId, expected, *token});
            if (!recorded.ok())
                return abandon("Could not record full-restore scan authority: " + recorded.error());
            if (Status committed = connection.execute("COMMIT"); !committed.ok())
                return fail("Could not commit full-restore scan authority: " + committed.error());
            return currentIncarnation(connection, retained);
        });
}

// Derives the new token from the old token, the file and the operation instead of drawing a random
// one. The token itself then shows whether this restore has already run, and no separate record is
// needed.
WorkerCall<CatalogueIncarnationResult> rotateAdditiveRestoreIncarnation(CatalogueWorkers& workers,
                                                                        std::string expectedIncarnation,
                                                                        std::string fileIdentity,
                                                                        std::string operationId)
{
    return runIncarnationJob(
        workers, "rotate_additive_restore_incarnation.query_failed",
        [expected = std::move(expectedIncarnation), identity = std::move(fileIdentity),
         operationId = std::move(operationId)](Connection& connection,
                                               const RetainedCatalogueFile& retained) -> Expected<Current> {
            Expected<Current> current = currentIncarnation(connection, retained);
            if (!current.ok())
                return current;
            if (current->identity != identity)
                return fail("The library file has changed since this restore began.");
            // Checked before the derivation, so that no token is ever computed from an empty
            // operation id or a shortened token.
            if (expected.size() != kTokenLength || operationId.empty() || operationId.size() > kOperationIdLimit)
                return fail("The saved details for this restore are incomplete.");
            const std::string derived = additiveRestoreToken(expected, identity, operationId);
            // An earlier call got through. Its token and the import rows were committed together,
            // so nothing is left to do.
            if (current->token == derived)
                return current;
            if (current->token.size() != kTokenLength || current->token != expected)
                return fail("The library has changed since this restore began.");
            if (Status begun = connection.execute("BEGIN TRANSACTION"); !begun.ok())
                return fail(begun.error());
            if (Status updated = updateToken(connection, derived, expected); !updated.ok()) {
                rollback(connection);
                return fail(updated.error());
            }
            // Unfinished imports store "<token>:<identity>", the form requireWorkBinding checks,
            // and would be refused after the rotation. Rows with an outcome keep the old binding
            // as part of their record. No match is fine: there may be no unfinished import.
            Expected<uint64_t> carried = connection.run(
                "UPDATE operation_log SET work_binding = ? WHERE kind = 'file_import' AND outcome IS NULL AND "
                "work_binding = ?",
                {derived + ":" + identity, expected + ":" + identity});
            if (!carried.ok()) {
                rollback(connection);
                return fail("Could not carry unfinished imports through this restore: " + carried.error());
            }
            if (Status committed = connection.execute("COMMIT"); !committed.ok())
                return fail("Could not finish updating the library for this restore: " + committed.error());
            return currentIncarnation(connection, retained);
        },
        [](CatalogueIncarnationResult result) {
            // The exact cause goes to the diagnostics and the caller gets one general text
            // instead. The file identity, when failureResult could confirm it, stays in the
            // result.
            if (result.error) {
                writeDiagnostic("rotate_additive_restore_incarnation: " + *result.error);
                result.error = "Could not confirm the library and its unfinished imports for this restore.";
            }
            return result;
        });
}

}  // namespace ovelmere::core
