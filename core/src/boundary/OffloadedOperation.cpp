#include "boundary/OffloadedOperation.h"

#include "support/WorkerPool.h"

namespace ovelmere::core::boundary {

void runOnOffloadPool(std::function<void()> job)
{
    static WorkerPool* const pool = new WorkerPool(coreCountAtLeast(4), "ovelmere-offload");  // lives until the process ends
    pool->post(std::move(job));
}

}  // namespace ovelmere::core::boundary
