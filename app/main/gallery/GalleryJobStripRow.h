#pragma once

#include <functional>
#include <optional>
#include <string>

#include <QObject>
#include <QPointer>

#include "app/gallery/panes/GalleryJobStripChooser.h"
#include "app/gallery/panes/GalleryJobStripRule.h"
#include "app/operationlog/processingstatus/ProcessingStatusSources.h"

class QLabel;
class QWidget;

namespace ovelmere {

class BackupRestoreService;
class BackupRestoreStatus;
class BuildProgressStatus;
class CloudNoticeStatus;
class DownloadProgressStatus;
class FileImportCarryOnStatus;
class FolderSyncRollupProbe;
class GalleryBottomStrips;
class GalleryExportStrips;
class GalleryLongJobStrip;
class ImportInterruptionNotice;
class MaterializeService;
class NegativeDetectionStripStatus;
class PhotosThumbnailBuildStatus;
class RemovableStorageImportService;
class ScanProgressStatus;
class SearchIndexStripStatus;
class SimilarStackFileTypeSplitStripStatus;
class SinglePhotoDownloadStatus;
class SinglePhotoDownloadTracker;
class ThumbnailBuildPlanCoordinator;

// Fills the gallery's job-strip row from what the long-running services publish: the row shows
// while the job-strip rule holds, with the one strip the priority table chooses, the newest of
// the finished outcomes first. Strips of services not handed to the row are never chosen, since
// their states stay absent. Main thread.
class GalleryJobStripRow : public QObject {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> pauseScan{};
        std::function<void()> pauseThumbnails{};
        std::function<void()> stopCulling{};
        std::function<void()> dismissCullingSummary{};
        std::function<void()> stopNegativeDetection{};
        std::function<void()> stopFaceIndex{};
        std::function<void()> pauseSearchIndex{};
        std::function<void()> dismissSearchIndexFailure{};
        std::function<void()> dismissNegativeSummary{};
        std::function<void()> dismissThumbnailFailure{};
        // After the user confirmed Stop for the running thumbnail cache build.
        std::function<void()> stopThumbnailCacheBuild{};
        std::function<void()> dismissThumbnailBuildSummary{};
    };

    GalleryJobStripRow(GalleryBottomStrips& strips, ProcessingStatusSources& sources, Actions actions,
                       double textScale, QObject* parent = nullptr);
    // Strips made from now on take this UI text scale; those shown follow it themselves.
    // The scale of views made from now on; the culling summary's text follows it at once.
    Q_INVOKABLE void setTextScale(double textScale);

    // What the rule and the table read of a snapshot.
    static GalleryJobStripInputs inputsOf(const ProcessingStatusSnapshot& snapshot);
    static GalleryJobActivity activityOf(const ProcessingStatusSnapshot& snapshot);

    GalleryJobStrip shownStrip() const { return m_shown; }
    // The copy, ZIP and resized-export strips join the row.
    void setExportStrips(GalleryExportStrips* exports);
    // The materialize service's downloads join the row, with Cancel.
    void setMaterialize(MaterializeService* service);
    // The single-photo downloads join the row, with Cancel for every listed one.
    void setSinglePhotoDownloads(SinglePhotoDownloadTracker& tracker);
    // The carried-on imports' line joins the row: first of all when it asks for the person, late
    // in the table otherwise. Their pass also names itself in the scan strip. The row shows and
    // hides `line`; the caller keeps its text.
    void setFileImportStatus(FileImportCarryOnStatus* status, QWidget* line);
    // The scan strip says when a card import catalogues its copies, without Pause then.
    void setCardImport(RemovableStorageImportService& service);
    // A running backup or restore outranks every other strip; a backup has Cancel.
    void setBackup(BackupRestoreService& service);
    // An import the last run left unfinished, with Import Again; the row shows and hides `status`.
    void setImportInterruption(ImportInterruptionNotice& notice, QWidget* status);
    // The launch's count of online-only photos: Build clears it and presents the build plan.
    void setCloudNotice(ThumbnailBuildPlanCoordinator& plan);
    // Folders Folder Sync found changed, with Sync All, when nothing else is to be shown; the row
    // shows and hides `status`.
    void setFolderSyncPending(FolderSyncRollupProbe& probe, QWidget* status);

    // The notice lines made anew for each text; none while not shown.
    QWidget* searchIndexFailure() const { return m_searchFailure; }
    QWidget* negativeSummary() const { return m_negativeSummary; }
    QLabel* thumbnailFailureText() const { return m_thumbnailFailureText; }

private:
    void follow();
    void followNotices(const ProcessingStatusSnapshot& snapshot);
    // Asks in a modal alert whether to stop the thumbnail cache build; Stop runs `stop`.
    void confirmStopCacheBuild(const std::function<void()>& stop);

    GalleryBottomStrips& m_strips;
    ProcessingStatusSources& m_sources;
    ScanProgressStatus* m_scan = nullptr;
    PhotosThumbnailBuildStatus* m_thumbnails = nullptr;
    GalleryLongJobStrip* m_culling = nullptr;
    QWidget* m_cullingSummary = nullptr;  // the last pass's result line, with Dismiss
    QLabel* m_cullingSummaryIcon = nullptr;
    QLabel* m_cullingSummaryText = nullptr;
    double m_cullingSummaryPoints = 0;  // its font's size before any text scale
    GalleryLongJobStrip* m_faceIndex = nullptr;
    NegativeDetectionStripStatus* m_negatives = nullptr;
    SimilarStackFileTypeSplitStripStatus* m_stackSplit = nullptr;
    GalleryLongJobStrip* m_applePhotos = nullptr;
    GalleryLongJobStrip* m_lightroom = nullptr;
    SearchIndexStripStatus* m_searchIndex = nullptr;
    QWidget* m_thumbnailFailure = nullptr;  // the builder's last notice, with Dismiss
    QLabel* m_thumbnailFailureText = nullptr;
    QWidget* m_searchFailureSlot = nullptr;
    QWidget* m_searchFailure = nullptr;
    std::optional<std::string> m_shownSearchFailure{};
    QWidget* m_negativeSummarySlot = nullptr;
    QWidget* m_negativeSummary = nullptr;
    std::optional<NegativeDetectionSummary> m_shownNegativeSummary{};
    std::function<void()> m_dismissSearchIndexFailure{};
    std::function<void()> m_dismissNegativeSummary{};
    BuildProgressStatus* m_cacheBuild = nullptr;
    DownloadProgressStatus* m_buildDownload = nullptr;  // the build plan's, of online-only originals
    GalleryLongJobStrip* m_applePhotosDownload = nullptr;  // iCloud originals of an Apple Photos library
    QWidget* m_buildSummarySlot = nullptr;
    QWidget* m_buildSummary = nullptr;
    std::optional<ThumbnailCacheBuildSummary> m_shownBuildSummary{};
    std::function<void()> m_dismissBuildSummary{};
    QPointer<BackupRestoreService> m_backup;
    BackupRestoreStatus* m_backupStatus = nullptr;
    QPointer<ImportInterruptionNotice> m_interruption;
    QWidget* m_interruptionStatus = nullptr;
    QPointer<ThumbnailBuildPlanCoordinator> m_plan;
    CloudNoticeStatus* m_cloudNotice = nullptr;
    QPointer<FolderSyncRollupProbe> m_syncProbe;
    QWidget* m_syncStatus = nullptr;
    GalleryExportStrips* m_exports = nullptr;
    double m_textScale = 1.0;
    MaterializeService* m_materializeService = nullptr;
    GalleryLongJobStrip* m_materialize = nullptr;
    SinglePhotoDownloadTracker* m_singlePhotoDownloads = nullptr;
    SinglePhotoDownloadStatus* m_singlePhotoStatus = nullptr;
    FileImportCarryOnStatus* m_carryOn = nullptr;
    QWidget* m_carryOnLine = nullptr;
    GalleryJobStripInputs m_inputs{};
    GalleryOutcomeOrder m_outcomes{};
    GalleryJobStrip m_shown = GalleryJobStrip::none;
};

}  // namespace ovelmere
