#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <QPointer>
#include <qcoro/qcorotask.h>

#include "app/main/photos/GalleryCopyStart.h"

namespace ovelmere {

namespace platform {
class Preferences;
}
namespace negatives {
class NegativeDetectionService;
}
namespace faces {
class FaceRecognitionIndexBuilder;
}

class CopyCloudGate;
class MaterializeService;
class EditorSaveDestinationCoordinator;
class ExportServices;
class SourceFolderCopyActions;
class FolderAccessGrant;
class FileImportCommands;
class FolderSyncService;
class FolderSyncWatchMapCache;
class FolderWatchChoiceRevision;
class IntelligentCullingService;
class NegativeFolderCountCache;
class OperationLogRecorder;
class OperationLogWindowController;
class PostRestoreSourceAudit;
class PhotosThumbnailBuilder;
class PhotosView;
class SourceLocationsView;
class SourcesMenuRingState;
class SourceVolumeLocality;
class ThumbnailCatalogue;
class VolumeStatus;
class WholeMachineDrivesCoordinator;

struct SourcesSidebarNeeds {
    platform::Preferences& preferences;
    PhotosView& photos;
    QPointer<FolderAccessGrant> access{};
    QPointer<FolderSyncService> folderSync{};
    QPointer<EditorSaveDestinationCoordinator> editorSaves{};
    QPointer<negatives::NegativeDetectionService> negatives{};
    QPointer<IntelligentCullingService> culling{};
    QPointer<faces::FaceRecognitionIndexBuilder> faceIndex{};
    QPointer<PhotosThumbnailBuilder> thumbnails{};
    // The whole-library read of the thumbnail pass owed after Grant Access.
    ThumbnailCatalogue* thumbnailCatalogue = nullptr;
    std::function<bool()> backupOrRestoreRunning{};
    std::function<bool()> wholeMachineRunning{};
    QPointer<OperationLogRecorder> operationLog{};
    QPointer<OperationLogWindowController> operationLogWindow{};
    // The folder menu's Sync: runs Folder Sync over the changed folders; refused while a scan or a copy runs.
    std::function<QCoro::Task<void>(std::vector<std::string> directories)> syncFolders{};
    std::function<bool()> syncBlocked{};
};

// What the folder menu's copy commands start: the export services and the gate that asks about
// online-only originals.
struct SourceFolderCopyNeeds {
    ExportServices& exports;
    OperationLogRecorder& recorder;
    CopyDownloadGates gates{};
    // The copy commands' folder panel; the standard dialog when empty.
    std::function<std::optional<std::filesystem::path>(QWidget* parent, QString message, QString prompt,
                                                       std::optional<std::filesystem::path> start)>
        chooseFolder{};
};

// The sources sidebar in the Photos tab's sources column, with the services it shares with the
// rest of the application, its bindings to the gallery, and its location monitor feeding Folder
// Sync in place of the sync service's own probe. Main thread.
class SourcesSidebarInstallation : public QObject {
    Q_OBJECT
public:
    SourcesSidebarInstallation(SourcesSidebarNeeds needs, QObject* parent = nullptr);
    ~SourcesSidebarInstallation() override;

    SourceLocationsView& sidebar();
    // The application's one record of volume types (another would overwrite its stored answers).
    VolumeStatus& volumes() const { return *m_volumes; }
    // The folder menu's Copy To, Copy and Import, Copy to Zip and Copy Resized commands.
    void installFolderCopies(SourceFolderCopyNeeds needs);
    // "Materialize…" on chosen folders and photo libraries runs the application's materialize service.
    void installMaterialize(MaterializeService& service);
    SourceFolderCopyActions* folderCopies() const { return m_folderCopies; }
    // Another area changed the catalogue or finished adding to it.
    void catalogueDidChange();
    // File Import's and Scan Everything's additions reload the sources tree; the end of a
    // whole-machine run releases a tree reload held back while it ran.
    void followCatalogueWriters(FileImportCommands& imports, WholeMachineDrivesCoordinator& drives);

private:
    std::shared_ptr<VolumeStatus> m_volumes;  // the volume-type service the views share
    std::unique_ptr<FolderSyncWatchMapCache> m_watchChoices;
    FolderWatchChoiceRevision* m_watchRevision = nullptr;
    SourcesMenuRingState* m_ring = nullptr;
    NegativeFolderCountCache* m_negativeCounts = nullptr;
    std::unique_ptr<PostRestoreSourceAudit> m_audit;
    SourceFolderCopyActions* m_folderCopies = nullptr;
    platform::Preferences& m_preferences;
    QPointer<SourceLocationsView> m_sidebar;  // owned by the sources column once placed there
};

}  // namespace ovelmere
