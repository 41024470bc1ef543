#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QUuid>
#include <qcoro/qcorotask.h>

#include "app/fileimport/pass/ImportAlert.h"
#include "app/fileimport/pass/ImportWriterAdmission.h"
#include "app/scan/reading/ScanFolderNotes.h"
#include "app/scan/records/FileImportRecords.h"
#include "app/scan/records/FileImportRecords.h"

class QWidget;

namespace ovelmere {

namespace platform {
class MountWatcher;
class Preferences;
}
class CatalogueBindingRegistry;
class CopyService;
class ImportPickBookmarks;
class ImportServicesReaders;
class UnfinishedJobs;
class OperationLogRecorder;
class RemovableStorageImportService;
class CatalogueBindingRegistry;
class FolderSyncFirstComparisons;
class ScanService;
class WorkerAdmission;

// The import side of the application object: the metadata readers, the scan service, the copy
// service and the removable-storage import, and the File menu's import commands over them.
// Main thread.
class FileImportCommands : public QObject {
    Q_OBJECT
public:
    // `workerPath`: the metadata worker program; empty: the one beside the running program.
    FileImportCommands(platform::Preferences& preferences, OperationLogRecorder& operationLog,
                       std::function<QWidget*()> window, std::filesystem::path workerPath = {},
                       QObject* parent = nullptr);
    ~FileImportCommands() override;

    ScanService& scan() const;
    // The metadata reader's worker slots, which Scan Everything widens while it reads drives together.
    WorkerAdmission& metadataWorkers() const;
    // The saved-scan binding's registry, which File Import passes read; none: no baseline.
    void setCatalogueBindings(const CatalogueBindingRegistry* bindings);
    // From here on File > Import begins saved jobs that carry on after a quit; before it the
    // plain pass runs. `backupOrRestore` tells whether a backup or restore owns the library;
    // `admission` reserves the catalogue binding (none: the jobs check the registry alone).
    struct BindingAdmission {
        std::function<QCoro::Task<std::optional<QUuid>>(ScanCatalogueBindingValue)> admit;
        std::function<void(QUuid)> release;
    };
    void installJobs(const CatalogueBindingRegistry& bindings, std::function<bool()> backupOrRestore,
                     BindingAdmission admission = {});
    // Where the jobs' passes record Folder Sync's first comparisons (one recorder per pass);
    // call before installJobs. None: straight into the catalogue.
    using FirstComparisonsMaker = std::function<std::unique_ptr<FolderSyncFirstComparisons>(ScanService&)>;
    void setFirstComparisons(FirstComparisonsMaker maker) { m_makeFirstComparisons = std::move(maker); }
    // Where imports record the folders they finished (Folder Sync's baseline); call before
    // installJobs. None: straight into the catalogue.
    using RecordDirectories =
        std::function<QCoro::Task<void>(std::set<std::string>, std::map<std::string, ScannedEmptyFolder>)>;
    // The card import records its folders the same way.
    void setRecordDirectories(RecordDirectories record);
    UnfinishedJobs* jobs() const { return m_jobs; }
    // A File Import job slot is reserved and no running job holds it (a menu import still
    // choosing, or a job between its stages): a plain pass and a file-list ingest do not start.
    bool fileImportReservationHeldElsewhere() const;
    // The carry-on status line (its notice, Try Again, Forget and dismiss), kept up to date; the
    // gallery's job-strip row shows and hides it. Requires installed jobs.
    QWidget* makeCarryOnStatusLine(double textScale, QWidget* parent);
    RemovableStorageImportService& removableImport() const { return *m_removable; }
    // The card import's copies; they never catalogue through Copy and Import.
    CopyService& cardCopies() const { return *m_copy; }

    // Keeps the bookmarks of chosen items imported outside the job with the granted folders and
    // grants the folders among them (path to whether it is a folder); false when nothing was kept.
    using KeepAccessApart =
        std::function<bool(const std::map<std::string, std::vector<uint8_t>>&, const std::map<std::string, bool>&)>;
    void setKeepAccessApart(KeepAccessApart keep) { m_keepAccessApart = std::move(keep); }
    // What other writer a File > Import waits for, as a phrase that follows "because"; none when
    // nothing is known.
    void setWaitingReason(std::function<std::optional<std::string>()> reason) { m_waitingReason = std::move(reason); }
    // The catalogue writers' admission every File Import pass (and the card import's) waits for
    // while another writer mutates the catalogue.
    void setWriterAdmission(ImportWriterAdmission admission);

    // File > Import…: asks for files and folders (window-modal, returns at once), imports them
    // and shows the report.
    void chooseAndImport();
    // Imports the chosen items (as a saved job once jobs are installed, else with the plain
    // pass) and shows the report when worth showing, or why nothing was imported.
    QCoro::Task<ImportResult> importItems(std::vector<std::string> items);
    // Import from Removable Storage…: asks for the destination when none is remembered, then
    // for the source, starting at the removable mount roots. Returns at once.
    void chooseAndImportFromRemovableStorage(bool includeDuplicates);
    // Set Removable-Import Destination…; returns at once.
    void chooseRemovableImportDestination();
    // Clear Removable-Import Destination: asks first; only "Clear" forgets the destination.
    void confirmClearRemovableImportDestination();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    // A pass of the scan service ended; its user info names the new rows.
    void scanDidComplete();
    // File > Import captured these chosen folders (canonical paths) and begins importing them.
    void foldersChosen(const std::vector<std::string>& folders);

private:
    QCoro::Task<void> runChooseAndImport();
    QCoro::Task<void> runRemovableImport(bool includeDuplicates);
    QCoro::Task<void> runChooseDestination();
    // A folder chosen in a window-modal panel with that message and accept button; empty when
    // the panel was cancelled.
    QCoro::Task<std::string> askForFolder(QString message, QString prompt, QString start, bool createFolders);
    QCoro::Task<std::string> askForDestination();
    QCoro::Task<ImportResult> importAsJob(std::vector<std::string> items);

    std::function<QWidget*()> m_window;
    QPointer<QWidget> m_watchedWindow;  // the window whose showings restore the removable destination
    OperationLogRecorder& m_operationLog;
    const CatalogueBindingRegistry* m_bindings = nullptr;
    std::unique_ptr<ImportServicesReaders> m_readers;
    CopyService* m_copy = nullptr;
    RemovableStorageImportService* m_removable = nullptr;
    std::shared_ptr<ImportPickBookmarks> m_pickBookmarks;
    UnfinishedJobs* m_jobs = nullptr;
    std::unique_ptr<platform::MountWatcher> m_mounts;
    std::function<bool()> m_backupOrRestore{};
    KeepAccessApart m_keepAccessApart{};
    std::function<std::optional<std::string>()> m_waitingReason{};
    FirstComparisonsMaker m_makeFirstComparisons;
    RecordDirectories m_recordDirectories;
    ImportWriterAdmission m_writerAdmission{};
};

}  // namespace ovelmere
