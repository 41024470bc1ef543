#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QUuid>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "app/backup/ArchiveGrowthPoll.h"
#include "app/backup/BackupAlert.h"
#include "app/backup/BackupArchiveReader.h"
#include "app/backup/BackupArchiveWriter.h"
#include "app/backup/BackupCoreCalls.h"
#include "app/backup/BackupLocations.h"
#include "app/backup/RestoreSwapLaunchCheck.h"
#include "app/backup/RestoredFolderBookmarks.h"
#include "app/backup/RestoredSettingsHandoff.h"
#include "app/backup/SetAsideCopies.h"
#include "app/launch/LaunchSequence.h"
#include "app/ovelmerecore/OvelmereCoreRecords.h"

namespace ovelmere {

namespace platform {
class Preferences;
}

// The catalogue's photo records as an additive restore reads them.
struct LibraryRecordsReading {
    std::optional<std::string> failure{};  // empty when `records` is the whole library
    std::vector<coreapi::ImageRecord> records{};
};

// Backups, full restores, additive restores and the launch-time settling of a restore. All
// state lives on the main thread; file work runs on the blocking copy and metadata pools and
// reports back. A backup, a restore and a folder choice never run at the same time.
class BackupRestoreService : public QObject {
    Q_OBJECT
public:
    enum class FolderPurpose { settings, backup, restore };
    enum class CollisionPolicy { currentWins, ask, backupWins };

    struct ReplacementClaim {
        std::optional<QUuid> operation{};
        std::optional<std::string> error{};
    };

    struct Environment {
        BackupLocations locations{};
        std::filesystem::path temporaryFolder{};
        BackupCoreCalls core{};
        BackupAlertPresenter alert{};
        // The folder the user picked, or none when cancelled; shown on folderChoiceWindow() when
        // the service has one.
        std::function<std::optional<std::filesystem::path>(FolderPurpose)> chooseFolder{};
        // Closes a folder chooser that is still open, as if the user cancelled it.
        std::function<void()> cancelFolderChoice{};
        // Asks the application to quit: false when the quit was refused (an editor is saving).
        std::function<bool()> requestTermination{};
        // The saved-scan binding's catalogue replacement barrier: its operation id, or the refusal.
        std::function<ReplacementClaim(std::string operation, std::optional<std::string> staged,
                                       std::optional<std::string> expected)>
            beginCatalogueReplacement{};
        std::function<void(QUuid operation)> abandonCatalogueReplacement{};
        // Rotates the incarnation after an additive restore claimed the barrier: the refusal, or none.
        std::function<QCoro::Task<std::optional<std::string>>(QUuid operation)> settleAdditiveRestoreInvalidation{};
        std::function<void(bool open)> setNewJobAdmissionOpen{};
        // Closes the restored catalogue's open log runs: the number closed, none on failure.
        std::function<QCoro::Task<std::optional<int64_t>>(std::string summary)> closeOpenLogRuns{};
        // Clears the interrupted-import notice, held and saved; true when none is pending afterwards.
        std::function<bool()> clearImportInterruptionNotice{};
        std::function<void()> catalogueDidChange{};
        // The folder-access store's merge of a backup's bookmarks; none: nothing is restored.
        RestoredBookmarkMerge mergeRestoredBookmarks{};
        // Activates the stored folder grants, restored ones among them.
        std::function<QCoro::Task<void>()> restoreFolderGrants{};
        // The catalogue's photo records, or why they cannot all be read.
        std::function<QCoro::Task<LibraryRecordsReading>()> loadWholeLibraryRecords{};
        // The main window's record that thumbnails are still owed because the library could not
        // be read (`route` names the work that asked); it keeps them owed.
        std::function<void(std::string route, std::string detail)> reportOwedThumbnails{};
        // Asks folder by folder for access to the photos no folder grant covers.
        std::function<void(const std::vector<std::string>& photos)> promptForMissingAccess{};
        // Builds the thumbnails these records lack (after an additive restore); `completion`
        // runs on the main thread when that build has ended.
        std::function<void(std::vector<coreapi::ImageRecord> records, std::function<void()> completion)>
            startThumbnailBuild{};
        // Splits similar-photo stacks that mix file types (the merged stacks may).
        std::function<void()> startStackSplit{};
        // Writes the pending stale search-vector marks to the catalogue: false when some could
        // not be saved. None: nothing is ever pending.
        std::function<QCoro::Task<bool>()> drainStaleVectorMarks{};
        // Asks the search index for an automatic pass, once a backup or a restore has ended.
        std::function<void()> startSearchIndex{};
        // The user paused search indexing since launch: a finished thumbnail build starts none.
        std::function<bool()> searchIndexPausedByUser{};
        // Records a refused backup in the operation log (a run of kind "backup" finished as failed).
        std::function<QCoro::Task<void>(std::string appDataPath, std::string reasonCode)> recordRefusedBackup{};
        // The part file's size while a backup writes it, read on the blocking metadata pool;
        // none: from its attributes.
        ArchiveGrowthPoll::SizeReader readPartFileSize{};
        std::filesystem::path program{};  // relaunched after a full restore
    };

    BackupRestoreService(platform::Preferences& preferences, Environment environment, QObject* parent = nullptr);

    bool isBackingUp() const { return m_isBackingUp; }
    bool isRestoring() const { return m_isRestoring; }
    bool isChoosingBackupLocation() const { return m_isChoosingBackupLocation; }
    bool isBusy() const { return m_isBackingUp || m_isRestoring || m_isChoosingBackupLocation; }
    const std::string& statusText() const { return m_statusText; }
    std::optional<double> progressFraction() const { return m_progressFraction; }
    const std::string& backupLocationDisplayPath() const { return m_backupLocationDisplayPath; }
    int64_t busyEpoch() const { return m_busyEpoch; }
    // The running backup carries a cancel flag: cancelBackup can stop it.
    bool hasCancellation() const { return m_cancellation != nullptr; }
    bool isRequestingFullRestoreRestart() const { return m_isRequestingFullRestoreRestart; }
    std::optional<QUuid> pendingAdditiveImportReview() const { return m_pendingAdditiveImportReview; }
    const BackupLocations& locations() const { return m_environment.locations; }
    platform::Preferences& preferences() const { return m_preferences; }
    const BackupAlertPresenter& alert() const { return m_environment.alert; }

    // Installed by the application: true while another catalogue writer is busy.
    void setWritersBusyCheck(std::function<bool()> check) { m_writersBusyCheck = std::move(check); }
    bool hasWritersBusyCheck() const { return static_cast<bool>(m_writersBusyCheck); }
    // What keeps the writers busy, for the log line of a refused backup or restore.
    void setWritersBusyReason(std::function<std::optional<std::string>()> reason) { m_writersBusyReason = std::move(reason); }
    // True when the check is installed and reports no writer; else the alert, and false.
    bool confirmWritersIdle();
    // The same test without the alert.
    bool confirmWritersIdleQuietly() const { return m_writersBusyCheck && !m_writersBusyCheck(); }

    std::optional<std::filesystem::path> storedBackupLocation();
    // Remembers the folder; false (and nothing changed) when the stored value does not read back.
    bool storeBackupLocation(const std::filesystem::path& folder);
    // Lets the user choose the backup folder over `window` (its top-level window), then checks and
    // remembers it. A window counts only while it is shown and not minimised: without one, the
    // settings purpose gives none and shows nothing, the others go on with no window of their own.
    // Closing or deleting the window while the chooser is open cancels the choice.
    QCoro::Task<std::optional<std::filesystem::path>> chooseBackupFolder(FolderPurpose purpose, QWidget* window = nullptr);
    // The window the open chooser belongs on; none when it has none.
    QWidget* folderChoiceWindow() const { return m_folderChoiceWindow.data(); }

    // The Back Up command: checks, destination, then the run; returns when the run has ended.
    // `window`: where a folder is asked for when none is stored yet.
    QCoro::Task<void> backUp(BackupMode mode, QWidget* window = nullptr);
    void cancelBackup();
    // Cancels an open folder chooser: the choice ends with no folder.
    void cancelFolderChoice();
    // Cancels the latest backup while it is still being prepared (its folder chosen, its files
    // settled and listed); one already writing its archive goes on.
    void cancelPreparingBackup();
    QCoro::Task<std::vector<BackupListEntry>> listBackups();

    // The full restore of a listed backup after the user's confirmation; returns when it stopped
    // or the application was asked to quit.
    QCoro::Task<void> requestFullRestore(BackupListEntry entry);
    // True once a full restore armed its script: the quit goes ahead without confirmations.
    bool restoreAwaitsQuit() const { return m_isRequestingFullRestoreRestart; }
    bool isRestoreAlreadyArmed() const;
    // The waiting restore script's process, once one was started.
    pid_t restoreHelper() const { return m_restoreHelper; }

    // Launch: the swap check, the replay of restored preferences and the settings handoff.
    QCoro::Task<RestoreSwapLaunchState> checkRestoreSwapAtLaunch();
    QCoro::Task<bool> replayRestoredPreferencesIfNeeded() { return m_handoff->replay(); }
    QCoro::Task<bool> finishRestoredSettingsHandoff() { return m_handoff->finish(); }
    RestoredPreferencesHandoff handoffState() const { return m_handoff->state(); }
    void showRestoreDidNotStartAlert();
    // Shows the interrupted-restore alert; "Show in the file manager" reveals the folders.
    void showInterruptedRestoreAlert(const RestoreSwapLaunchState& state);

    QCoro::Task<bool> deleteSetAsideCopy(SetAsideCopy copy, std::optional<int64_t> sizeBytes);

    // For the restores that run outside this class: claims the service (false when it is
    // busy), and gives it back.
    bool claimRestore(const std::string& status);
    void finishRestoring();
    void setStatusText(const std::string& text);
    void setProgressFraction(std::optional<double> fraction);
    void markAdditiveImportReview() { setPendingAdditiveImportReview(QUuid::createUuid()); }
    // The review an additive restore left pending; observers hear of every change.
    void setPendingAdditiveImportReview(std::optional<QUuid> review)
    {
        if (review == m_pendingAdditiveImportReview)
            return;
        m_pendingAdditiveImportReview = review;
        emit stateChanged();
    }
    const Environment& environment() const { return m_environment; }
    void warn(const std::string& title, const std::string& message);
    void inform(const std::string& title, const std::string& message);
    // A progress sink any thread may call; ticks reach `apply` on the main thread.
    BackupProgressSink mainThreadSink(std::function<void(const BackupProgressTick&)> apply);


signals:
    void stateChanged();

private:
    QCoro::Task<void> runBackup(std::filesystem::path folder, BackupMode mode, std::shared_ptr<BackupCancellationFlag> flag);
    QCoro::Task<void> finishRefusedRun(const BackupPreflightDecision& decision);
    QCoro::Task<void> runFullRestore(BackupListEntry entry, std::filesystem::path shelf);
    void finishBackupRun();

    platform::Preferences& m_preferences;
    Environment m_environment;
    std::function<bool()> m_writersBusyCheck{};
    std::function<std::optional<std::string>()> m_writersBusyReason{};
    bool m_isBackingUp = false;
    bool m_isRestoring = false;
    bool m_isChoosingBackupLocation = false;
    bool m_folderChoiceCancelled = false;
    QPointer<QWidget> m_folderChoiceWindow{};
    bool m_isPreparingBackup = false;
    int64_t m_backupRequest = 0;
    int64_t m_cancelledBackupRequest = 0;
    std::string m_statusText{};
    std::optional<double> m_progressFraction{};
    std::string m_backupLocationDisplayPath{};
    int64_t m_busyEpoch = 0;
    bool m_isRequestingFullRestoreRestart = false;
    std::optional<QUuid> m_pendingAdditiveImportReview{};
    std::shared_ptr<BackupCancellationFlag> m_cancellation{};
    RestoredSettingsHandoff* m_handoff = nullptr;
    pid_t m_restoreHelper = 0;
};

}  // namespace ovelmere
