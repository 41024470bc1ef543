/*
 * Binds each catalogue operation to the coreapi function of the same name; the batch store calls
 * these through pass.services().catalogue.
 */
#include "app/scan/pass/FileImportCatalogue.h"

#include "app/ovelmerecore/OvelmereCoreApi.h"

namespace ovelmere {

FileImportCatalogue FileImportCatalogue::core()
{
    // The initialisers must keep the order in which the struct declares its members. The lambdas
    // capture nothing and move their arguments on, so a caller that needs the records or paths
    // afterwards must copy them first.
    return {
        .ingestMetadataBulk = [](std::vector<coreapi::ImageMetadata> records) {
            return coreapi::ingestMetadataBulk(std::move(records));
        },
        .ingestFileImportBatch = [](std::string binding, int64_t runId, std::string attempt,
                                    std::vector<coreapi::ImageMetadata> records) {
            return coreapi::ingestFileImportBatch(std::move(binding), runId, std::move(attempt), std::move(records));
        },
        .filterUncataloguedPaths = [](std::vector<std::string> paths) {
            return coreapi::filterUncataloguedPaths(std::move(paths));
        },
        .getImagesForIds = [](std::vector<int64_t> ids) { return coreapi::getImagesForIds(std::move(ids)); },
        .appendOperationLogEntries = [](int64_t runId, std::vector<coreapi::OperationLogEntryInput> entries) {
            return coreapi::appendOperationLogEntries(runId, std::move(entries));
        },
        .openCarryOnJobs = [] { return coreapi::openCarryOnJobs(); },
    };
}

}  // namespace ovelmere
