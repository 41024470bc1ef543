/*
 * Turns each scan request into a job for the catalogue workers and shapes its answer. Every job
 * passes through withCurrentScan, which takes the lock, resolves the binding to the current scan
 * and only then runs the job's own step. Two of the jobs compare the caller's scan ID with that
 * result, while the finishing job uses the current ID itself. Failures on the way become an
 * ordinary reply carrying an error text, built by the refused function for that reply type.
 */
#include "ingest/ScanReturnOperations.h"

#include <utility>

#include "catalogue/CatalogueLock.h"
#include "catalogue_incarnation/CatalogueIncarnation.h"
#include "catalogue_worker/CatalogueWorker.h"

namespace ovelmere::core {

namespace {

constexpr std::string_view kLibraryNotOpen = "The library is not open";
constexpr std::string_view kScanNotCurrent = "The scan is no longer current";

// Runs work(connection, current scan id) under the catalogue lock once the binding is proved
// to name the open catalogue; otherwise answers the refusal text.
template <class T, class Work>
T withCurrentScan(const std::string& binding, Work&& work, T (*refused)(const std::string&))
{
    // The guard lives until this function returns, so the check and the work see the same open
    // catalogue. Releasing it in between would let the scan change after it was found current.
    CatalogueGuard guard = lockCatalogue();
    if (!guard.isOpen())
        return refused(std::string(kLibraryNotOpen));
    Expected<std::optional<std::string>> current = currentScanReturnJobForBinding(guard.connection(), binding);
    if (!current.ok())
        return refused(current.error());
    // The current ID may be empty, which is not refused here; each work function decides what
    // having no current scan means for it.
    return work(guard.connection(), *current);
}

// Matches the function pointer type withCurrentScan expects, as do the two below; the counts keep
// their default values.
ScanNameBatchResult refusedBatch(const std::string& text)
{
    return {.ok = false, .errorMessage = text};
}

PendingReturnPage refusedPage(const std::string& text)
{
    return {.errorMessage = text};
}

// The outcomes stay empty, so a refusal with its text differs from a reply that lists a mismatch
// for each ticket.
PendingReturnResult refusedResult(const std::string& text)
{
    return {.errorMessage = text};
}

}  // namespace

Expected<std::optional<std::string>> currentScanReturnJobForBinding(Connection& connection,
                                                                    const std::string& binding)
{
    // Splits at the first colon only, so the file identity may contain more: "7:a:b" gives "7" and
    // "a:b".
    const auto colon = binding.find(':');
    if (colon == std::string::npos)
        return fail("Expected the catalogue incarnation and file identity");
    const std::string incarnation = binding.substr(0, colon);
    const std::string fileIdentity = binding.substr(colon + 1);
    // Must come before the lookup, so that no job is looked up for a binding that fails the check
    // against this connection.
    if (Status bound = verifyScanBinding(connection, incarnation, fileIdentity); !bound.ok())
        return fail(bound.error());
    return currentScanReturnJob(connection, incarnation, fileIdentity);
}

WorkerCall<ScanNameBatchResult> ingestScanNames(CatalogueWorkers& workers, std::string binding, std::string scanId,
                                                std::string sourceKey, std::vector<ImageMetadata> records)
{
    // The job owns its arguments by moving them in, since it may run after this function has
    // returned. The inner lambda can use references because it runs within the job.
    auto future = workers.submit<ScanNameBatchResult>([binding = std::move(binding), scanId = std::move(scanId),
                                                       sourceKey = std::move(sourceKey), records = std::move(records)] {
        return withCurrentScan<ScanNameBatchResult>(
            binding,
            [&](Connection& connection, const std::optional<std::string>& current) {
                // An empty optional is unequal to every string, so having no current scan is
                // refused here too, even for an empty scan ID.
                if (current != scanId)
                    return refusedBatch(std::string(kScanNotCurrent));
                Expected<ScanNameBatchResult> result =
                    ingestScanNamesImpl(connection, binding, scanId, sourceKey, records);
                // An error becomes a refused batch, so the waiting caller reads one reply type in
                // both cases.
                return result.ok() ? std::move(result).value() : refusedBatch(result.error());
            },
            refusedBatch);
    });
    return reportedCall("ingest_scan_names", std::move(future), refusedBatch);
}

WorkerCall<PendingReturnPage> pendingScanReturnsAfter(CatalogueWorkers& workers, std::string binding,
                                                      std::string scanId, int64_t afterTicket, uint32_t limit)
{
    auto future = workers.submit<PendingReturnPage>(
        [binding = std::move(binding), scanId = std::move(scanId), afterTicket, limit] {
            return withCurrentScan<PendingReturnPage>(
                binding,
                [&](Connection& connection, const std::optional<std::string>& current) {
                    // Checked again for each page: a caller working through the tickets is refused
                    // once its scan has been replaced, rather than being given an empty page that
                    // looks like the end.
                    if (current != scanId)
                        return refusedPage(std::string(kScanNotCurrent));
                    // The call already answers with a page, so there is no error to unwrap here.
                    return pendingScanReturnsAfterImpl(connection, binding, scanId, afterTicket, limit);
                },
                refusedPage);
        });
    return reportedCall("pending_scan_returns_after", std::move(future), refusedPage);
}

// Takes no scan ID: the observations are settled against whichever scan is current when the job
// runs, not when it was submitted.
WorkerCall<PendingReturnResult> finishScanReturnsOperation(CatalogueWorkers& workers, std::string binding,
                                                           std::vector<ObservedScanReturn> observations)
{
    auto future = workers.submit<PendingReturnResult>([binding = std::move(binding),
                                                       observations = std::move(observations)] {
        return withCurrentScan<PendingReturnResult>(
            binding,
            [&](Connection& connection, const std::optional<std::string>& current) {
                // This is a normal reply without an error text, with one outcome per observation
                // in the order given, so the caller can still match each ticket.
                if (!current) {  // every observation belongs to a scan that is over
                    PendingReturnResult mismatched;
                    for (const ObservedScanReturn& observation : observations)
                        mismatched.outcomes.push_back(
                            {.ticket = observation.ticket, .disposition = ScanReturnDisposition::ticketMismatch});
                    return mismatched;
                }
                // The current ID is passed on so that the tickets are judged against this scan.
                Expected<std::vector<ScanReturnOutcome>> outcomes =
                    finishScanReturns(connection, binding, *current, observations);
                // A failure refuses the whole call and returns no outcomes.
                if (!outcomes.ok())
                    return refusedResult(outcomes.error());
                return PendingReturnResult{.outcomes = std::move(outcomes).value()};
            },
            refusedResult);
    });
    return reportedCall("finish_scan_returns", std::move(future), refusedResult);
}

}  // namespace ovelmere::core
