/*
 * Declares the analysis job operations in two layers with matching parameters. The Impl functions
 * work on a connection the caller already holds, which lets them be combined under one lock; the
 * plain-named ones take the lock for a single step. Updates return the row as it stands after the
 * change, and an empty result when nothing was changed or read.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "boundary/CoreApiRecords.h"
#include "sql/Connection.h"

namespace ovelmere::core {

// The durable record of one analysis pass: queued → running → (cancelling) → completed,
// failed or cancelled. Every write applies to open jobs only; a terminal job never changes.

using api::AnalysisJob;

// One report's increments, added to the stored counters. A report of all zeros still counts as a
// sign of life: it moves a queued job to running and renews updated_at.
struct AnalysisJobProgress {
    uint64_t processed = 0;
    uint64_t completed = 0;
    uint64_t skipped = 0;
    uint64_t failed = 0;
    uint64_t updated = 0;
    // Replaces the stored total instead of adding to it; absent keeps what is stored.
    std::optional<uint64_t> totalCandidateCount{};
};

// One of the six statuses, compared exactly.
bool isAnalysisJobStatus(const std::string& status);

// Store functions; the caller holds the catalogue lock.
std::optional<AnalysisJob> analysisJobById(Connection& connection, int64_t id);
std::optional<AnalysisJob> createAnalysisJobImpl(Connection& connection, const std::string& jobKind, const std::string& scopeKind,
                                                 const std::optional<std::string>& scopeValue,
                                                 const std::string& algorithmVersion, const std::string& analysisRunId,
                                                 uint64_t totalCandidateCount);
std::optional<AnalysisJob> updateAnalysisJobProgressImpl(Connection& connection, int64_t jobId, const AnalysisJobProgress& progress);
// imageId and filePath go together: give both, or neither to clear the current image.
std::optional<AnalysisJob> updateAnalysisJobBreadcrumbImpl(Connection& connection, int64_t jobId,
                                                           const std::optional<int64_t>& imageId,
                                                           const std::optional<std::string>& filePath, bool timedOut);
// Leaves the job open; whoever runs it has to notice the flag and finish it.
bool requestCancelAnalysisJobImpl(Connection& connection, int64_t jobId);
// status must be completed, failed or cancelled once surrounding white space is trimmed.
std::optional<AnalysisJob> finishAnalysisJobImpl(Connection& connection, int64_t jobId, const std::string& status,
                                                 const std::optional<std::string>& lastError);
// Returns how many jobs were ended.
uint64_t recoverInterruptedAnalysisJobsImpl(Connection& connection, const std::string& jobKind, const std::string& status,
                                            const std::optional<std::string>& lastError);
// The newest open job of the kind, if there is one.
std::optional<AnalysisJob> activeAnalysisJobImpl(Connection& connection, const std::string& jobKind);
std::vector<AnalysisJob> activeAnalysisJobsImpl(Connection& connection);

// Operations: direct, under the catalogue lock; "<name>: catalogue not initialized" when closed.
std::optional<AnalysisJob> createAnalysisJob(const std::string& jobKind, const std::string& scopeKind,
                                             const std::optional<std::string>& scopeValue, const std::string& algorithmVersion,
                                             const std::string& analysisRunId, uint64_t totalCandidateCount);
std::optional<AnalysisJob> updateAnalysisJobProgress(int64_t jobId, const AnalysisJobProgress& progress);
std::optional<AnalysisJob> updateAnalysisJobBreadcrumb(int64_t jobId, const std::optional<int64_t>& imageId,
                                                       const std::optional<std::string>& filePath, bool timedOut);
bool requestCancelAnalysisJob(int64_t jobId);
std::optional<AnalysisJob> finishAnalysisJob(int64_t jobId, const std::string& status, const std::optional<std::string>& lastError);
uint64_t recoverInterruptedAnalysisJobs(const std::string& jobKind, const std::string& status,
                                        const std::optional<std::string>& lastError);
std::optional<AnalysisJob> activeAnalysisJob(const std::string& jobKind);
// Newest first; empty also when the catalogue is closed or the read fails.
std::vector<AnalysisJob> activeAnalysisJobs();

}  // namespace ovelmere::core
