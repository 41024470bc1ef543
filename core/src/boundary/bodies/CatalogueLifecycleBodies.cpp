// Bodies of the catalogue lifecycle and incarnation operations. Opening and the
// incarnation operations are catalogue worker jobs whose reply wakes the future;
// checkpoint and close take the catalogue lock on a thread of their own.
#include "boundary/CoreOperationBodies.h"
#include "boundary/OffloadedOperation.h"
#include "boundary/WorkerOperation.h"
#include "catalogue_incarnation/CatalogueIncarnation.h"
#include "catalogue_worker/CatalogueOpening.h"
#include "runtime/CoreRuntime.h"

namespace ovelmere::core::api::bodies {

boundary::OperationPtr<bool> initialize_catalogue(std::string catalogue_path)
{
    return boundary::workerCallOperation<bool>(
        [path = std::move(catalogue_path)] { return coreRuntime().openCatalogue(path); });
}

boundary::OperationPtr<bool> checkpoint_catalogue()
{
    return boundary::offloadedOperation<bool>([] { return checkpointCatalogue(); });
}

boundary::OperationPtr<bool> close_catalogue()
{
    return boundary::offloadedOperation<bool>([] { return closeCatalogue(); });
}

CatalogueFileIdentityResult catalogue_file_identity(std::string catalogue_file_path)
{
    return catalogueFileIdentityResult(catalogue_file_path);
}

boundary::OperationPtr<CatalogueIncarnationResult> catalogue_incarnation()
{
    return boundary::workerCallOperation<CatalogueIncarnationResult>(
        [] { return catalogueIncarnation(coreRuntime().workers()); });
}

boundary::OperationPtr<CatalogueIncarnationResult> rotate_catalogue_incarnation(std::string expected_incarnation)
{
    return boundary::workerCallOperation<CatalogueIncarnationResult>([expected = std::move(expected_incarnation)] {
        return rotateCatalogueIncarnation(coreRuntime().workers(), expected);
    });
}

}  // namespace ovelmere::core::api::bodies
