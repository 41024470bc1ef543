// Bodies of the RAW+JPEG partner operations: the ids to show for a selection under the
// pair setting, the partner repair pass and the progress sample of an open culling run.
// The repair and sample functions wait for their catalogue worker jobs, so each runs on
// a thread of its own.
#include "boundary/CoreOperationBodies.h"
#include "boundary/OffloadedOperation.h"
#include "boundary/bodies/RecordCopy.h"
#include "negatives/CullingSampleOperations.h"
#include "negatives/RawPartnerOperations.h"
#include "queries/ImageRecordOperations.h"

namespace ovelmere::core::api::bodies {

namespace {

using boundary::offloadedOperation;
using boundary::OperationPtr;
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
    return offloadedOperation<RawPartnerRepairCandidates>([step, analysis_version]() mutable {
        core::RawPartnerRepairCandidates from = rawPartnerRepairCandidatesOperation(
            step, std::move(analysis_version));
        RawPartnerRepairCandidates to;
        OVELMERE_API_FIELDS_RawPartnerRepairCandidates(OVELMERE_MOVE_FIELD)
        return to;
    });
}

OperationPtr<RawPartnerRepairResult> repair_raw_partner_group_step(Ids raw_ids, RawPartnerAnalysisStep step,
                                                                   std::string analysis_version)
{
    return offloadedOperation<RawPartnerRepairResult>([raw_ids = std::move(raw_ids), step,
                                                       analysis_version]() mutable {
        core::RawPartnerRepairResult from = repairRawPartnerAnalysisOperation(
            std::move(raw_ids), step, std::move(analysis_version));
        RawPartnerRepairResult to;
        OVELMERE_API_FIELDS_RawPartnerRepairResult(OVELMERE_MOVE_FIELD)
        return to;
    });
}

OperationPtr<CullingSampleResult> save_culling_sample(std::string work_binding, int64_t run_id, CullingSample sample)
{
    core::CullingSample catalogueSample;
    {
        CullingSample& from = sample;
        core::CullingSample& to = catalogueSample;
        OVELMERE_API_FIELDS_CullingSample(OVELMERE_MOVE_FIELD)
    }
    return offloadedOperation<CullingSampleResult>([work_binding, run_id,
                                                    catalogueSample = std::move(catalogueSample)]() mutable {
        core::CullingSampleResult from =
            saveOpenCullingSampleOperation(std::move(work_binding), run_id, std::move(catalogueSample));
        CullingSampleResult to;
        OVELMERE_API_FIELDS_CullingSampleResult(OVELMERE_MOVE_FIELD)
        return to;
    });
}

}  // namespace ovelmere::core::api::bodies
