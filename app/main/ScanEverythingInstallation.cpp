/*
 * Ties the whole-machine ingest to the running application: the ingest scans through the
 * application's scan service, and newly granted drives enter the folder access registry. Editor
 * saves have the right of way through two callbacks, one that answers at once whether a catalogue
 * change is running and one that suspends until a writer admission is given or refused.
 */
#include "app/main/ScanEverythingInstallation.h"

#include <filesystem>

#include "app/folders/FolderAccessGrant.h"
#include "app/gallery/EditorSaveDestinationCoordinator.h"
#include "app/wholemachine/WholeMachineGeneralIngest.h"

namespace ovelmere {

QCoro::Task<bool> waitForEditorSaves(QPointer<EditorSaveDestinationCoordinator> editorSaves)
{
    if (!editorSaves)
        co_return true;
    auto waiting = editorSaves->acquireDeferredWriterAdmission([] { return false; });
    // The coordinator can be destroyed while this is suspended, so the QPointer is tested again
    // before the release.
    const std::optional<EditorSaveDestinationCoordinator::DeferredWriterAdmission> admission = co_await std::move(waiting);
    if (!admission)
        co_return false;
    // The group only waits for the save; it does not hold the writer lane.
    if (editorSaves)
        editorSaves->releaseDeferredWriterAdmission(*admission);
    co_return true;
}

void registerScanEverythingDriveGrants(FolderAccessGrant& access, const std::vector<std::string>& roots)
{
    const std::optional<BookmarkDictionary> stored = access.stores().storedBookmarks();
    std::vector<std::string> registered;
    for (const std::string& root : roots) {
        std::string path = root;
        // The length test spares the root: "/data/" becomes "/data", while "/" stays "/".
        if (path.size() >= 2 && path.back() == '/')
            path.pop_back();
        if (access.registry().activeGrantPaths().contains(normalizedGrantPath(path)))
            continue;
        // With an error code the test does not throw; a path that can't be read is registered as
        // no folder.
        std::error_code error;
        const bool isFolder = std::filesystem::is_directory(path, error);
        const bool isStored = stored && path != "/" &&
                              (stored->contains(path) || stored->contains(normalizedGrantPath(path)));
        access.registry().registerActiveGrant(path, isFolder, isStored);
        registered.push_back(path);
    }
    // Emitted even when the list is empty because the roots already had grants.
    emit access.folderAccessDidChange(registered);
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
