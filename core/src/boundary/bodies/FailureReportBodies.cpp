// Bodies of the operations that report the core's process-wide failure records.
#include "boundary/CoreOperationBodies.h"
#include "catalogue/GalleryReadFailure.h"
#include "support/FailureCounters.h"

namespace ovelmere::core::api::bodies {

boundary::OperationPtr<DroppedRowReport> dump_failure_counters()
{
    return boundary::inlineOperation<DroppedRowReport>([] { return droppedRowReport(); });
}

std::optional<std::string> catalogue_last_query_error()
{
    return catalogueLastReadFailure();
}

uint64_t catalogue_query_error_count()
{
    return catalogueReadFailureCount();
}

}  // namespace ovelmere::core::api::bodies
