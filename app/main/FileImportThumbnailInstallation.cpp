/*
 * Gives the thumbnail builder the callbacks it needs to process an import, and gives the jobs a
 * runner that starts the builder. A job's attempt goes from the jobs through runStage() to the
 * builder, which can then reserve the catalogue, change the job's control and offer the import to
 * culling through these callbacks.
 */
#include "app/main/FileImportThumbnailInstallation.h"

#include <QPointer>

#include "app/culling/IntelligentCullingService.h"
#include "app/fileimport/UnfinishedJobs.h"
#include "app/savedscan/ScanCatalogueBinding.h"
#include "app/thumbnails/PhotosThumbnailBuilder.h"

namespace ovelmere {

namespace {

QCoro::Task<std::pair<std::optional<QUuid>, std::string>> admitImport(QPointer<ScanCatalogueBinding> binding,
                                                                      ScanCatalogueBindingValue value)
{
    // The answer holds either a reservation id with an empty message or no id with a message to
    // show. A general message fills in when the binding is gone or gives no error.
    if (!binding)
        co_return {std::nullopt, "The library could not be confirmed."};
    const ScanCatalogueBinding::Admission admission = co_await binding->admitSavedScan(value);
    if (admission.reservation)
        co_return {admission.reservation->id, std::string()};
    co_return {std::nullopt, admission.error ? admission.error->description() : "The library could not be confirmed."};
}

QCoro::Task<FileImportProcessingResult> runStage(QPointer<PhotosThumbnailBuilder> builder, FileImportAttempt attempt)
{
    // With the builder gone the stage is reported as deferred, not as failed.
    if (!builder)
        co_return FileImportProcessingResult::of(FileImportProcessingResult::Kind::deferred);
    co_return co_await builder->startImportedRecords({}, std::nullopt, std::move(attempt), false);
}

}  // namespace

void installFileImportThumbnails(FileImportThumbnailParts parts)
{
    // The binding and the jobs are captured weakly, but `builder` and `jobs` are also used right
    // here, so both must be set even though the fields default to null.
    QPointer<ScanCatalogueBinding> binding(parts.binding);
    QPointer<UnfinishedJobs> jobs(parts.jobs);
    IntelligentCullingService* const* culling = parts.culling;
    parts.builder->setFileImportServices({
        .bindings = parts.registry,
        .admit = [binding](ScanCatalogueBindingValue value) { return admitImport(binding, std::move(value)); },
        .release = [binding](QUuid reservation) {
            if (binding)
                binding->release(reservation);
        },
        .currentControl = [jobs](FileImportAttempt attempt) { return jobs->currentFileImportControl(std::move(attempt)); },
        .updateControl = [jobs](FileImportAttempt attempt, std::function<void(FileImportJobControl&)> change) {
            return jobs->updateFileImportControl(std::move(attempt), std::move(change));
        },
        .acceptCulling = [culling](const FileImportAttempt& attempt) {
            if (!culling || !*culling)
                return 1;
            switch ((*culling)->admitFileImportCulling(attempt)) {
            case FileImportCullingAdmission::admitted: return 0;
            case FileImportCullingAdmission::refused: return 1;
            case FileImportCullingAdmission::unrecorded: return 2;
            }
            return 1;
        },
    });
    // Both stages go through the hand-over: a job found in its culling hand-off goes straight to it.
    QPointer<PhotosThumbnailBuilder> builder(parts.builder);
    parts.jobs->installProcessingRunner(
        [builder](FileImportStage, FileImportAttempt attempt) { return runStage(builder, std::move(attempt)); });
}

}  // namespace ovelmere
