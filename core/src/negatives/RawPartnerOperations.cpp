/*
 * Wraps the two RAW partner repair calls as jobs for the catalogue worker. Both go through
 * runRepairJob, which runs the database work under the catalogue guard and later turns its
 * Expected value into the result record that the caller receives. The two public functions supply
 * only the work to run and the mapping from value or error to record.
 */
#include "negatives/RawPartnerOperations.h"

#include <string_view>
#include <utility>

#include "catalogue/OperationGuard.h"
#include "catalogue_worker/CatalogueWorker.h"

namespace ovelmere::core {
namespace {

// These names feed both the fault counter key and the reply report. The lambdas below keep them as
// views, which works because they point at string literals that live as long as the program.
constexpr std::string_view kCandidates = "raw_partner_repair_candidates";
constexpr std::string_view kRepair = "repair_raw_partner_analysis";
constexpr std::string_view kNotOpen = "Catalogue not initialized";

// Runs work(connection) as a catalogue job under the catalogue lock; the call answers
// `answer(value)`, or `answer(text)` of whatever failed on the way.
template <class R, class T, class Work, class Answer>
WorkerCall<R> runRepairJob(CatalogueWorkers& workers, std::string_view operation, Work work, Answer answer)
{
    // The job owns its work object, since it may run after the submitting function has returned.
    auto future = workers.submit<Expected<T>>([operation, work = std::move(work)]() mutable {
        // A closed catalogue and a fault inside the work both become a failed Expected, the same
        // form as an error the work returns itself.
        return guardCatalogueOperation(
            faultCounterKey(operation), [] { return Expected<T>(fail(std::string(kNotOpen))); },
            [&](Catalogue& catalogue) { return work(catalogue.connection); },
            [](const std::string& fault) { return Expected<T>(fail(fault)); });
    });
    return WorkerCall<R>(std::move(future), [operation, answer = std::move(answer)](WorkerReply<Expected<T>> reply) {
        // Two layers of failure meet here: the outer one comes from the worker's reply, the inner
        // one from the job. They are flattened into one Expected, so `answer` has a single error
        // case to handle.
        Expected<Expected<T>> value = reportedReply(operation, std::move(reply));
        return answer(value.ok() ? std::move(value).value() : Expected<T>(fail(value.error())));
    });
}

}  // namespace

WorkerCall<RawPartnerRepairCandidates> rawPartnerRepairCandidatesOperation(CatalogueWorkers& workers,
                                                                           RawPartnerAnalysisStep step,
                                                                           std::string analysisVersion)
{
    return runRepairJob<RawPartnerRepairCandidates, std::vector<int64_t>>(
        workers, kCandidates,
        [step, version = std::move(analysisVersion)](Connection& c) {
            return rawPartnerRepairCandidates(c, step, version);
        },
        [](Expected<std::vector<int64_t>> found) -> RawPartnerRepairCandidates {
            if (!found.ok())
                return {.ok = false, .error = found.error()};
            return {.ok = true, .rawIds = std::move(found).value()};
        });
}

WorkerCall<RawPartnerRepairResult> repairRawPartnerAnalysisOperation(CatalogueWorkers& workers,
                                                                     std::vector<int64_t> rawIds,
                                                                     RawPartnerAnalysisStep step,
                                                                     std::string analysisVersion)
{
    // The ids and the version are moved into the job, so it does not depend on the caller's
    // arguments.
    return runRepairJob<RawPartnerRepairResult, uint32_t>(
        workers, kRepair,
        [ids = std::move(rawIds), step, version = std::move(analysisVersion)](Connection& c) {
            return repairRawPartnerAnalysis(c, ids, step, version);
        },
        [](Expected<uint32_t> repaired) -> RawPartnerRepairResult {
            if (!repaired.ok())
                return {.ok = false, .error = repaired.error()};
            return {.ok = true, .repairedRaws = *repaired};
        });
}

}  // namespace ovelmere::core
