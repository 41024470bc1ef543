// Bodies of the RAW+JPEG partner operations: the ids to show for a selection under the
// pair setting, the partner repair pass and the progress sample of an open culling run.
// The repair and sample operations are catalogue worker jobs whose reply wakes the future.
#include "boundary/CoreOperationBodies.h"
#include "boundary/OffloadedOperation.h"
#include "boundary/WorkerOperation.h"
#include "negatives/CullingSampleOperations.h"
#include "negatives/RawPartnerOperations.h"
#include "queries/ImageRecordOperations.h"
#include "runtime/CoreRuntime.h"

namespace ovelmere::core::api::bodies {

namespace {

using boundary::offloadedOperation;
using boundary::OperationPtr;
using boundary::workerCallOperation;
using Ids = std::vector<int64_t>;

}  // namespace

OperationPtr<Ids> photo_ids_with_raw_partners(Ids ids, bool apply_raw_jpeg_collapse)
{
    return offloadedOperation<Ids>(
        [ids = std::move(ids), apply_raw_jpeg_collapse] { return projectRawJpegVisibleIds(ids, apply_raw_jpeg_collapse); });
}

OperationPtr<RawPartnerRepairCandidates> raw_partner_repair_step(RawPartnerAnalysisStep step,
                                                                 std::string analysis_version)
{
    return workerCallOperation<RawPartnerRepairCandidates>([step, analysis_version]() mutable {
        return rawPartnerRepairCandidatesOperation(coreRuntime().workers(), step, std::move(analysis_version));
    });
}

OperationPtr<RawPartnerRepairResult> repair_raw_partner_group_step(Ids raw_ids, RawPartnerAnalysisStep step,
                                                                   std::string analysis_version)
{
    return workerCallOperation<RawPartnerRepairResult>([raw_ids = std::move(raw_ids), step, analysis_version]() mutable {
        return repairRawPartnerAnalysisOperation(coreRuntime().workers(), std::move(raw_ids), step,
                                                 std::move(analysis_version));
    });
}

OperationPtr<CullingSampleResult> save_culling_sample(std::string work_binding, int64_t run_id, CullingSample sample)
{
    return workerCallOperation<CullingSampleResult>([work_binding, run_id, sample = std::move(sample)]() mutable {
        return saveOpenCullingSampleOperation(coreRuntime().workers(), std::move(work_binding), run_id,
                                              std::move(sample));
    });
}

}  // namespace ovelmere::core::api::bodies
