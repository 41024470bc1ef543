// Bodies of the saved-scan worklist operations. They are synchronous: the store
// works on the caller's thread and already speaks the boundary's records.
#include "boundary/CoreOperationBodies.h"
#include "saved_work/ScanWorklistStore.h"

namespace ovelmere::core::api::bodies {

ScanWorklistOutcome scan_worklist_create_job(ScanWorklistBinding binding, ScanWorklistJob job)
{
    return scanWorklistCreate(binding, job);
}

ScanWorklistOutcome scan_worklist_load_jobs(ScanWorklistBinding binding)
{
    return scanWorklistLatest(binding);
}

ScanWorklistOutcome scan_worklist_perform(ScanWorklistBinding binding, std::string job_id,
                                          ScanWorklistOperation operation)
{
    return scanWorklistPerform(binding, job_id, operation);
}

}  // namespace ovelmere::core::api::bodies
