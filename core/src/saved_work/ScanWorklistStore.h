#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "boundary/CoreApiRecords.h"
#include "sql/Connection.h"
#include "support/Expected.h"

namespace ovelmere::core {

// The saved "Scan Everything" worklist kept in the catalogue: jobs bound to one catalogue
// (incarnation and file identity), their state keys, the discovery tree with its leases,
// the candidate files found and the follow-up bookkeeping.
//
// The three entry points are synchronous and block their caller on the catalogue lock and
// the database work: callers keep them off the user-interface thread.

using api::ScanWorklistBinding;
using api::ScanWorklistJob;
using api::ScanWorklistOperation;
using api::ScanWorklistOutcome;

inline constexpr size_t kScanWorklistPayloadLimit = 1'048'576;

ScanWorklistOutcome scanWorklistCreate(const ScanWorklistBinding& binding, const ScanWorklistJob& job);
ScanWorklistOutcome scanWorklistLatest(const ScanWorklistBinding& binding);
ScanWorklistOutcome scanWorklistPerform(const ScanWorklistBinding& binding, const std::string& jobId,
                                        const ScanWorklistOperation& operation);

namespace scan_worklist {

// What the operation kinds share; the caller holds the catalogue lock.
struct Context {
    Connection& connection;
    const std::string& jobId;
};

// "Saved scan catalog I/O: <error>"
std::string ioFailure(std::string_view databaseError);
Expected<std::optional<std::string>> readState(Context& context, const std::string& key);
Status writeState(Context& context, const std::string& key, const std::string& value);
// n question marks joined by ",".
std::string questionMarks(size_t count);
// BEGIN, work(), COMMIT; a failure of any of them rolls back.
Expected<ScanWorklistOutcome> inTransaction(Context& context, const std::function<Expected<ScanWorklistOutcome>()>& work);

// The directory source, readiness condition and sealed-candidate source.
inline constexpr std::string_view kDirectorySource =
    "FROM scan_worklist_directories d\n     LEFT JOIN scan_worklist_directories p ON p.job_id=d.job_id AND p.id=d.parent";
inline constexpr std::string_view kReadiness = "(d.parent IS NULL OR (p.state='complete' AND p.generation=d.parent_generation))";
inline constexpr std::string_view kSealedCandidates =
    "FROM scan_worklist_candidates c\n     JOIN scan_worklist_directories d ON d.job_id=c.job_id AND d.id=c.directory_id\n"
    "     WHERE c.job_id=? AND d.state='complete' AND d.generation=c.generation";

// Discovery kinds.
Expected<ScanWorklistOutcome> seed(Context& context, const ScanWorklistOperation::Seed& operation);
Expected<ScanWorklistOutcome> claim(Context& context, const ScanWorklistOperation::Claim& operation);
Expected<ScanWorklistOutcome> cleanAbandoned(Context& context, const ScanWorklistOperation::CleanAbandoned& operation);
Expected<ScanWorklistOutcome> stage(Context& context, const ScanWorklistOperation::Stage& operation);
Expected<ScanWorklistOutcome> wasVisited(Context& context, const ScanWorklistOperation::WasVisited& operation);
Expected<ScanWorklistOutcome> seal(Context& context, const ScanWorklistOperation::Seal& operation);
// Up to `limit` ready folders of a root leased at once, in id order.
Expected<ScanWorklistOutcome> claimMany(Context& context, const ScanWorklistOperation::ClaimMany& operation);
// Several finished folders staged and sealed in one transaction: all of them or none.
Expected<ScanWorklistOutcome> stageAndSeal(Context& context, const ScanWorklistOperation::StageAndSeal& operation);
Expected<ScanWorklistOutcome> block(Context& context, const ScanWorklistOperation::Block& operation);
Expected<ScanWorklistOutcome> retryBlocked(Context& context, const ScanWorklistOperation::RetryBlocked& operation);
Expected<ScanWorklistOutcome> hasUnfinished(Context& context, const ScanWorklistOperation::HasUnfinished& operation);
Expected<ScanWorklistOutcome> blockedDirectories(Context& context, const ScanWorklistOperation::BlockedDirectories& operation);
Expected<ScanWorklistOutcome> metrics(Context& context, const ScanWorklistOperation::Metrics& operation);
// A drive read to its end elsewhere: with a saved entry of its root, its record is stored and
// every folder of the drive counts as complete; without one nothing changes.
Expected<ScanWorklistOutcome> recordDriveWalked(Context& context, const ScanWorklistOperation::RecordDriveWalked& operation);
// The unfinished-discovery query of a root.
Expected<bool> hasUnfinishedDiscovery(Context& context, const std::string& root);
// Whether `entry` is the directory's path, "/" and one name.
bool entryLiesInDirectory(std::string_view entry, std::string_view directory);

// Candidate and follow-up kinds.
Expected<ScanWorklistOutcome> counts(Context& context, const ScanWorklistOperation::Counts& operation);
Expected<ScanWorklistOutcome> placeholders(Context& context, const ScanWorklistOperation::Placeholders& operation);
Expected<ScanWorklistOutcome> pendingBatch(Context& context, const ScanWorklistOperation::PendingBatch& operation);
// The pending files successive pendingBatch calls would answer, folder by folder: up to
// `folders` folders and `limit` files in all, all on the first folder's drive.
Expected<ScanWorklistOutcome> pendingBatches(Context& context, const ScanWorklistOperation::PendingBatches& operation);
// What pendingBatches answers, up to 2,048 files: the read of one step of the ingest.
Expected<ScanWorklistOutcome> pendingStep(Context& context, const ScanWorklistOperation::PendingStep& operation);
Expected<ScanWorklistOutcome> acknowledge(Context& context, const ScanWorklistOperation::Acknowledge& operation);
Expected<ScanWorklistOutcome> markAttempt(Context& context, const ScanWorklistOperation::MarkAttempt& operation);
// Each receipt written as acknowledge writes it (the follow-up owed), then the files marked as
// markAttempt marks them, in one transaction: all of it or none. Up to 2,048 ids a list.
Expected<ScanWorklistOutcome> acknowledgeAndMark(Context& context,
                                                 const ScanWorklistOperation::AcknowledgeAndMark& operation);
Expected<ScanWorklistOutcome> retryFailed(Context& context);
Expected<ScanWorklistOutcome> armFollowUp(Context& context);
Expected<ScanWorklistOutcome> settleFollowUp(Context& context, const ScanWorklistOperation::SettleFollowUp& operation);

}  // namespace scan_worklist
}  // namespace ovelmere::core
