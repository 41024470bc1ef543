#include "app/main/ScanEverythingInstallation.h"

#include "app/gallery/EditorSaveDestinationCoordinator.h"
#include "app/wholemachine/WholeMachineGeneralIngest.h"

namespace ovelmere {

QCoro::Task<bool> waitForEditorSaves(QPointer<EditorSaveDestinationCoordinator> editorSaves)
{
    if (!editorSaves)
        co_return true;
    auto waiting = editorSaves->acquireDeferredWriterAdmission([] { return false; });
    const std::optional<EditorSaveDestinationCoordinator::DeferredWriterAdmission> admission = co_await std::move(waiting);
    if (!admission)
        co_return false;
    // The group only waits for the save; it does not hold the writer lane.
    if (editorSaves)
        editorSaves->releaseDeferredWriterAdmission(*admission);
    co_return true;
}

void installScanEverythingIngest(WholeMachineGeneralIngest& ingest, ScanService& scan,
                                 QPointer<EditorSaveDestinationCoordinator> editorSaves)
{
    WholeMachineIngestServices& services = ingest.services();
    services.scanService = &scan;
    services.catalogueMutationInProgress = [editorSaves] {
        return editorSaves && editorSaves->hasCatalogueMutationInProgress();
    };
    services.waitForWriterAdmission = [editorSaves] { return waitForEditorSaves(editorSaves); };
}

}  // namespace ovelmere
