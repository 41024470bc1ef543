#include "negatives/RawPartnerOperations.h"

#include <string_view>
#include <utility>

#include "catalogue/OperationGuard.h"
#include "catalogue_worker/CatalogueWorker.h"

namespace ovelmere::core {
namespace {

constexpr std::string_view kCandidates = "raw_partner_repair_candidates";
constexpr std::string_view kRepair = "repair_raw_partner_analysis";
constexpr std::string_view kNotOpen = "Catalogue not initialized";

// Runs work(connection) as a catalogue job under the catalogue lock and answers its value or
// the text of whatever failed on the way.
template <class T, class Work>
Expected<T> runRepairJob(CatalogueWorkers& workers, std::string_view operation, Work work)
{
    auto future = workers.submit<Expected<T>>([operation, work = std::move(work)]() mutable {
        return guardCatalogueOperation(
            faultCounterKey(operation), [] { return Expected<T>(fail(std::string(kNotOpen))); },
            [&](Catalogue& catalogue) { return work(catalogue.connection); },
            [](const std::string& fault) { return Expected<T>(fail(fault)); });
    });
    Expected<Expected<T>> reply = awaitReported(operation, std::move(future));
    if (!reply.ok())
        return fail(reply.error());
    return std::move(reply).value();
}

}  // namespace

RawPartnerRepairCandidates rawPartnerRepairCandidatesOperation(CatalogueWorkers& workers, RawPartnerAnalysisStep step,
                                                               std::string analysisVersion)
{
    Expected<std::vector<int64_t>> found = runRepairJob<std::vector<int64_t>>(
        workers, kCandidates, [step, version = std::move(analysisVersion)](Connection& c) {
            return rawPartnerRepairCandidates(c, step, version);
        });
    if (!found.ok())
        return {.ok = false, .error = found.error()};
    return {.ok = true, .rawIds = std::move(found).value()};
}

RawPartnerRepairResult repairRawPartnerAnalysisOperation(CatalogueWorkers& workers, std::vector<int64_t> rawIds,
                                                         RawPartnerAnalysisStep step, std::string analysisVersion)
{
    Expected<uint32_t> repaired = runRepairJob<uint32_t>(
        workers, kRepair, [ids = std::move(rawIds), step, version = std::move(analysisVersion)](Connection& c) {
            return repairRawPartnerAnalysis(c, ids, step, version);
        });
    if (!repaired.ok())
        return {.ok = false, .error = repaired.error()};
    return {.ok = true, .repairedRaws = *repaired};
}

}  // namespace ovelmere::core
