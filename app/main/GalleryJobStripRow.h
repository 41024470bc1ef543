#pragma once

#include <functional>
#include <optional>
#include <string>

#include <QObject>

#include "app/gallery/GalleryJobStripChooser.h"
#include "app/gallery/GalleryJobStripRule.h"
#include "app/operationlog/ProcessingStatusSources.h"

class QLabel;
class QWidget;

namespace ovelmere {

class BackupRestoreService;
class BackupRestoreStatus;
class FileImportCarryOnStatus;
class GalleryBottomStrips;
class GalleryExportStrips;
class GalleryLongJobStrip;
class MaterializeService;
class NegativeDetectionStripStatus;
class PhotosThumbnailBuildStatus;
class RemovableStorageImportService;
class SearchIndexStripStatus;
class ScanProgressStatus;
class SimilarStackFileTypeSplitStripStatus;
class SinglePhotoDownloadStatus;
class SinglePhotoDownloadTracker;

// Fills the gallery's job-strip row from what the long-running services publish: the row shows
// while the job-strip rule holds, with the one strip the priority table chooses. Strips of
// services not built yet are never chosen, since their states stay absent. Main thread.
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
        std::function<void()> dismissThumbnailNotice{};
        std::function<void()> dismissNegativeSummary{};
    };

    GalleryJobStripRow(GalleryBottomStrips& strips, ProcessingStatusSources& sources, Actions actions,
                       double textScale, QObject* parent = nullptr);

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
    // A backup or restore joins the row, first of all, with Cancel for a backup.
    void setBackup(BackupRestoreService& service);
    // The scan strip says when a card import catalogues its copies, without Pause then.
    void setCardImport(RemovableStorageImportService& service);

private:
    void follow();
    // The search index's failure notice and the film-negative summary are made anew for each
    // value; none for nothing.
    void showSearchFailure(const std::optional<std::string>& message);
    void showNegativeSummary(const std::optional<NegativeDetectionSummary>& summary);

    GalleryBottomStrips& m_strips;
    ProcessingStatusSources& m_sources;
    ScanProgressStatus* m_scan = nullptr;
    PhotosThumbnailBuildStatus* m_thumbnails = nullptr;
    GalleryLongJobStrip* m_culling = nullptr;
    QWidget* m_cullingSummary = nullptr;  // the last pass's result line, with Dismiss
    QLabel* m_cullingSummaryIcon = nullptr;
    QLabel* m_cullingSummaryText = nullptr;
    GalleryLongJobStrip* m_faceIndex = nullptr;
    NegativeDetectionStripStatus* m_negatives = nullptr;
    SimilarStackFileTypeSplitStripStatus* m_stackSplit = nullptr;
    SearchIndexStripStatus* m_searchIndex = nullptr;
    BackupRestoreService* m_backupService = nullptr;
    BackupRestoreStatus* m_backup = nullptr;
    QWidget* m_searchFailureSlot = nullptr;  // holds the failure notice made for the shown message
    QWidget* m_searchFailure = nullptr;
    std::optional<std::string> m_shownSearchFailure{};
    std::function<void()> m_dismissSearchIndexFailure{};
    QWidget* m_negativeSummarySlot = nullptr;
    QWidget* m_negativeSummary = nullptr;
    std::optional<NegativeDetectionSummary> m_shownNegativeSummary{};
    std::function<void()> m_dismissNegativeSummary{};
    QWidget* m_thumbnailNotice = nullptr;  // the thumbnail build's last failure notice, with Dismiss
    QLabel* m_thumbnailNoticeText = nullptr;
    GalleryExportStrips* m_exports = nullptr;
    double m_textScale = 1.0;
    MaterializeService* m_materializeService = nullptr;
    GalleryLongJobStrip* m_materialize = nullptr;
    SinglePhotoDownloadTracker* m_singlePhotoDownloads = nullptr;
    SinglePhotoDownloadStatus* m_singlePhotoStatus = nullptr;
    FileImportCarryOnStatus* m_carryOn = nullptr;
    QWidget* m_carryOnLine = nullptr;
    GalleryJobStripInputs m_inputs{};
    GalleryJobStrip m_shown = GalleryJobStrip::none;
};

}  // namespace ovelmere
