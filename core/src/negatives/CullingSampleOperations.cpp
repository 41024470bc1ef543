/*
 * Runs the saving of a culling progress sample as a job on the catalogue workers and turns a
 * closed library, a wrong binding, a failed save or a fault into a result with an error message.
 */
#include "negatives/CullingSampleOperations.h"

#include <string_view>
#include <utility>

#include "catalogue/OperationGuard.h"
#include "catalogue_incarnation/CatalogueIncarnation.h"
#include "catalogue_worker/CatalogueWorker.h"

namespace ovelmere::core {
namespace {

constexpr std::string_view kOperation = "save_open_culling_sample";

CullingSampleResult refused(std::string text)
{
    return {.errorMessage = std::move(text)};
}

}  // namespace

WorkerCall<CullingSampleResult> saveOpenCullingSampleOperation(CatalogueWorkers& workers, std::string workBinding,
                                                               int64_t runId, CullingSample sample)
{
    // The job owns its binding and sample, since it may run after this call has returned and its
    // arguments are gone.
    auto future = workers.submit<CullingSampleResult>([binding = std::move(workBinding), runId,
                                                       sample = std::move(sample)] {
        return guardCatalogueOperation(
            faultCounterKey(kOperation), [] { return refused("The library is not open"); },
            [&](Catalogue& catalogue) {
                // This check must precede the save, which would write whatever binding it is given
                // into a run that nobody has claimed yet.
                if (Status bound = requireWorkBinding(catalogue.connection, binding); !bound.ok())
                    return refused(bound.error());
                Expected<int64_t> entry = saveOpenCullingSample(catalogue.connection, binding, runId, sample);
                if (!entry.ok())
                    return refused(entry.error());
                return CullingSampleResult{.runId = runId, .entryId = *entry};
            },
            [](const std::string& fault) { return refused(fault); });
    });
    return reportedCall(kOperation, std::move(future), refused);
}

}  // namespace ovelmere::core
