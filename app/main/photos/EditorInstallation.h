#pragma once

#include <memory>

#include <functional>

#include <QObject>
#include <QPointer>
#include <QWidget>

#include "app/editor/model/EditorServices.h"
#include "app/editor/save/EditorSaveCatalogueStep.h"
#include "app/editor/save/EditorSaveRecoveryJournal.h"
#include "app/editor/stores/EditorMaskBakeStore.h"
#include "app/editor/stores/EditorPersonLabelStore.h"
#include "app/editor/stores/EditorRecipeStore.h"
#include "app/editor/stores/EditorStoreNotices.h"
#include "app/editor/window/FloatingImageViewerModel.h"
#include "app/launch/LaunchRecoveryReport.h"

namespace ovelmere {

class FolderAccessGrant;

namespace platform {
class Preferences;
}
class EditorOpenGuard;
class IntelligentCullingService;
class EditorSaveDestinationCoordinator;
class OperationLogRecorder;
class BrowseView;
class PhotosThumbnailBuilder;
class PhotosView;
class ScanService;

// The application's editor: the two stores in the data folder, their notices recorded in the
// operation log, the source claims of the save coordinator, the RAW partner lookup of the
// catalogue, the file-manager reveal, and the open guard the gallery opens photos through.
class EditorInstallation : public QObject {
    Q_OBJECT
public:
    EditorInstallation(platform::Preferences& preferences, EditorSaveDestinationCoordinator& claims,
                       OperationLogRecorder* operationLog, QObject* parent = nullptr);
    ~EditorInstallation() override;

    EditorOpenGuard& guard() const { return *m_guard; }
    // Which photos open with the negative conversion: those film-negative detection marked.
    void setFilmNegativeTest(std::function<bool(int64_t imageID)> test) { m_services.isFilmNegative = std::move(test); }
    // An online-only original downloaded before editing: its thumbnail and the views.
    void setOriginalDownloaded(std::function<void(const coreapi::ImageRecord&)> downloaded)
    {
        m_services.originalDownloaded = std::move(downloaded);
    }
    // Such an original gets its thumbnail unless a build runs, and the gallery reloads as after a
    // materialize run; until `installViewers` hands the editors the viewers' own follow-up.
    void followDownloadedOriginals(PhotosThumbnailBuilder* builder, PhotosView& photos);
    // The gallery's "Open in Editor…" (tile and context menus).
    void installInGallery(PhotosView& photos);
    // Browse's "Open in Ovelmere Editor…".
    void installInBrowse(BrowseView& browse);
    // The floating viewers: the gallery's detail panel and Browse's rows open photos in them. An
    // original an editor downloads is followed up as a viewer's (`originalDownloaded`, when given).
    void installViewers(PhotosView& photos, BrowseView& browse, FloatingViewerServices services);
    // Saves catalogue their photo through the scan service's refresh of an editor-saved file.
    void setCatalogueStep(ScanService& scan);
    // What saves, and those finished at launch, tell the window and Folder Sync.
    void setCatalogueNotices(EditorSaveCatalogueNotices notices) { m_catalogueNotices = std::move(notices); }
    // Saves, and those finished at launch, show in both tabs (and `sourcesDidChange`, the sources
    // sidebar's counts) and record their folders' times through `recordFolderTimes`.
    void showSavesInTabs(PhotosView& photos, BrowseView& browse,
                         decltype(EditorSaveCatalogueNotices::recordFolderTimes) recordFolderTimes,
                         std::function<void()> sourcesDidChange = {});
    // Cataloguing saves, and recovered ones at launch, owe culling an analysis of the saved
    // photo; its completed pass records the journal's analysis phase.
    void setPostSaveAnalysis(IntelligentCullingService& culling);
    QCoro::Task<bool> recordTargetedAnalysisCompleted(std::vector<QUuid> recoveryRecordIDs);
    // Saves keep their sidecar and catalogue row only in granted folders, asking for others.
    void setFolderAccess(FolderAccessGrant& grants);
    // The launch sequence's recovery of interrupted saves, and its "Stop Tracking Stalled Saves".
    QCoro::Task<EditorSaveRecoverySummary> recoverSaves();
    QCoro::Task<int64_t> stopTrackingStalledSaves();
    // The launch's follow-up of the recovered saves that still owe their photo's analysis.
    void scheduleRecoveredSaveAnalysis(const EditorSaveRecoverySummary& summary);
    // The launch's sweep of the mask-bake store: queued on the store's own queue, returns at once.
    void scheduleMaskBakeMaintenance();
    // The quit guard's two questions.
    bool prepareEditorsForQuit();
    QWidget* presentEditorWritingSave();

private:
    EditorStoreNoticeBox m_notices;
    EditorRecipeStore m_recipes;
    EditorPersonLabelStore m_labels;
    EditorMaskBakeStore m_maskBakes;
    EditorSaveRecoveryJournal m_journal;
    QPointer<OperationLogRecorder> m_operationLog;
    EditorServices m_services;
    QPointer<IntelligentCullingService> m_culling;
    QPointer<ScanService> m_scan;
    EditorSaveCatalogueNotices m_catalogueNotices;
    EditorOpenGuard* m_guard = nullptr;
};

}  // namespace ovelmere
