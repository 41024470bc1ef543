#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QWidget>
#include <qcoro/qcorotask.h>

#include "app/backup/BackupArchiveReader.h"
#include "app/backup/SetAsideCopies.h"
#include "app/settings/SettingsTabRequests.h"

class QLabel;
class QListWidget;
class QPropertyAnimation;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QVBoxLayout;

namespace ovelmere {

class BackupRestoreService;
class EstimatedProgressStatus;
class ThumbnailCachePruneService;
namespace platform {
class Preferences;
}

// The "Backup" tab: the backup folder, the additive restore's collision policy, the two kinds
// of backup, the backups list with its restore, the folders restores set aside, and thumbnail
// cache pruning. The work is the backup service's; the tab shows its state and keeps the lists
// it found. Main thread.
class BackupRestoreSettingsTab : public QWidget {
    Q_OBJECT
public:
    struct Services {
        BackupRestoreService* backup = nullptr;            // none: only the prune block is shown
        ThumbnailCachePruneService* prune = nullptr;       // none: no prune block
        SettingsTabRequests* requests = nullptr;
        // Lists the set-aside copies; blocking, run off the main thread.
        std::function<SetAsideScanResult()> scanSetAside{};
        // The bytes a folder occupies; blocking, run on the tab's serial size queue.
        std::function<int64_t(const std::filesystem::path&)> measure{};
    };

    BackupRestoreSettingsTab(platform::Preferences& preferences, Services services, QWidget* parent = nullptr);
    ~BackupRestoreSettingsTab() override;

    // The window's selected tab changed; `selected` is whether it is this one.
    void setSelected(bool selected);
    // "openBackupRestoreSettingsTab" arrived.
    void handleOpenRequest();

    void refreshBackups(bool resetSelection);
    QCoro::Task<void> reloadSetAsideCopies();
    QCoro::Task<void> measureMissingSetAsideSizes(int generation);
    void restoreSelectedBackup();

    const std::vector<BackupListEntry>& backups() const { return m_backups; }
    const std::optional<std::string>& manuallySelectedBackupID() const { return m_manuallySelectedBackupID; }
    bool isLoadingBackups() const { return m_isLoadingBackups; }
    const std::vector<SetAsideCopy>& setAsideCopies() const { return m_setAsideCopies; }
    const std::map<std::string, int64_t>& setAsideSizes() const { return m_setAsideSizes; }
    bool isLoadingSetAside() const { return m_isLoadingSetAside; }
    bool restoreFullMode() const { return m_restoreFullMode; }

    QScrollArea* scrollArea() const { return m_scroll; }
    // Eases the scroll bar to a requested section.
    QPropertyAnimation* sectionScroll() const { return m_sectionScroll; }
    QWidget* backupBlock() const { return m_backupBlock; }
    QWidget* restoreBlock() const { return m_restoreBlock; }
    QPushButton* locationButton() const { return m_locationButton; }
    QPushButton* backupCatalogueButton() const { return m_backupCatalogue; }
    QPushButton* backupThumbnailsButton() const { return m_backupThumbnails; }
    QPushButton* restoreButton() const { return m_restore; }
    QListWidget* backupList() const { return m_backupList; }
    QWidget* setAsideRows() const { return m_setAsideRows; }

signals:
    void backupsLoaded();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QWidget* makeLocationBlock();
    QWidget* makePolicyBlock(platform::Preferences& preferences);
    QWidget* makeBackUpBlock();
    QWidget* makeRestoreBlock();
    QWidget* makeSetAsideBlock();
    void tabShown();
    void serviceChanged();
    void chooseFolder();
    QCoro::Task<void> chooseFolderTask(std::string oldPath, int task);
    QCoro::Task<void> backUpTask(BackupMode mode, int task);
    QCoro::Task<void> listBackups(int generation);
    void scrollToRequestedSection();
    void deleteCopy(SetAsideCopy copy);
    QCoro::Task<void> deleteCopyTask(SetAsideCopy copy);
    void startSetAsideListing();
    void showServiceState();
    void showBackups();
    // The effective selection in the list, and the buttons that follow it.
    void showPick();
    void adoptListSelection();
    void showSetAside();
    void showSetAsideDeleteState();

    platform::Preferences& m_preferences;
    Services m_services;
    bool m_selected = false;
    bool m_isVisible = false;
    // The latest folder choice or backup started here, until it ends; hiding the tab cancels it.
    enum class LocationTask { none, folderChoice, backup };
    LocationTask m_locationTask = LocationTask::none;
    int m_locationTaskNumber = 0;
    std::vector<BackupListEntry> m_backups{};
    std::optional<std::string> m_manuallySelectedBackupID{};
    bool m_isLoadingBackups = false;
    int m_backupRefreshGeneration = 0;
    std::vector<SetAsideCopy> m_setAsideCopies{};
    std::map<std::string, int64_t> m_setAsideSizes{};
    std::optional<std::string> m_setAsideListingFailure{};
    bool m_isLoadingSetAside = false;
    bool m_isMeasuringSetAsideSizes = false;
    int m_setAsideWalkGeneration = 0;
    bool m_restoreFullMode = true;
    std::string m_lastLocation{};
    bool m_lastBackingUp = false;

    QScrollArea* m_scroll = nullptr;
    QPropertyAnimation* m_sectionScroll = nullptr;
    QWidget* m_backupBlock = nullptr;
    QWidget* m_restoreBlock = nullptr;
    QLabel* m_locationPath = nullptr;
    QPushButton* m_locationButton = nullptr;
    QPushButton* m_backupCatalogue = nullptr;
    QPushButton* m_backupThumbnails = nullptr;
    QLabel* m_backupStatus = nullptr;
    QPushButton* m_refreshBackups = nullptr;
    QLabel* m_restorePlaceholder = nullptr;
    EstimatedProgressStatus* m_backupsLoading = nullptr;
    QWidget* m_restoreContent = nullptr;
    QListWidget* m_backupList = nullptr;
    QRadioButton* m_fullMode = nullptr;
    QRadioButton* m_additiveMode = nullptr;
    QPushButton* m_restore = nullptr;
    QPushButton* m_refreshSetAside = nullptr;
    QLabel* m_setAsideFailure = nullptr;
    QLabel* m_setAsidePlaceholder = nullptr;
    QWidget* m_setAsideRows = nullptr;
    QVBoxLayout* m_setAsideRowsLayout = nullptr;
};

}  // namespace ovelmere
