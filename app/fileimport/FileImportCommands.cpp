/*
 * Runs the import commands and owns the services beneath them. A command opens a window-modal
 * dialog, waits for it in a coroutine and passes the chosen paths on, so the main thread stays
 * free meanwhile. Chosen files and folders go to importItems, which runs a plain pass until
 * installJobs has been called and from then on makes each import a job. Removable storage goes
 * through its own service with a remembered destination. This object may be destroyed during a
 * wait, so coroutines that use members afterwards first check a QPointer to it.
 */
#include "app/fileimport/FileImportCommands.h"

#include <QFileDialog>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>
#include <QPointer>
#include <qcoro/qcorosignal.h>

#include "app/export/CopyService.h"
#include "app/fileimport/FileImportPickCapture.h"
#include "app/fileimport/ImportChooserDialog.h"
#include "app/fileimport/ImportSummaryReport.h"
#include "app/fileimport/MenuImportReport.h"
#include "app/fileimport/RemovableDestinationClear.h"
#include "app/fileimport/RemovableStorageImportService.h"
#include "app/fileimport/UnfinishedJobs.h"
#include "app/folders/ImportPickBookmarks.h"
#include "app/infrastructure/BlockingFileQueues.h"
#include "app/metadata/ImageMetadataReader.h"
#include "app/operationlog/FileImportNoticeStatus.h"
#include "app/operationlog/NewJobAdmission.h"
#include "app/operationlog/OperationLogNotifier.h"
#include "app/operationlog/OperationLogRecorder.h"
#include "app/scan/FolderSyncFirstComparisons.h"
#include "app/fileimport/ChosenItemsImport.h"
#include "app/scan/ScanCompletionInfo.h"
#include "app/scan/ScanService.h"
#include "platform/volumes/MountTable.h"
#include "platform/volumes/MountWatcher.h"

namespace ovelmere {

// The metadata readers and the scan service over them, made once for the application.
class ImportServicesReaders {
public:
    // Only the two members that need arguments from outside are set here; the others take their
    // initialisers from the declarations below. An empty workerPath selects the reader's default
    // worker.
    ImportServicesReaders(platform::Preferences& preferences, const std::filesystem::path& workerPath)
        : reader(workerPath.empty() ? ImageMetadataReader::defaultWorkerPath() : workerPath, settings, admission, pool,
                 streak, sampler),
          scan(reader, preferences, blockingMetadataQueue(), blockingWholeMachineScanQueue())
    {
    }

    // The order of these members matters. Each is built from ones declared above it, and
    // destruction runs in reverse, so the scan service goes before the reader it uses and the
    // settings go last.
    MetadataReaderSettings settings;
    WorkerAdmission admission{settings};
    ReaderPool pool{settings, admission};
    LaunchFailureStreak streak{settings};
    OpenFileSampler sampler;
    ImageMetadataReader reader;
    ScanService scan;
};

namespace {

// The first removable mount root that exists; the home folder without one.
QString removableStartFolder()
{
    for (const std::string& root : platform::removableMountRoots())
        if (QFileInfo(QFile::decodeName(root.c_str())).isDir())
            return QFile::decodeName(root.c_str());
    return QDir::homePath();
}

// Resumes once the operation log admits new jobs; at once when it has gone.
QCoro::Task<void> waitForNewJobs(QPointer<NewJobAdmission> admission)
{
    if (!admission || admission->isOpen())
        co_return;
    // The token is made for this one wait and nothing here cancels it, so the wait ends when the
    // admission ends it.
    auto waiting = admission->waitForAdmission(std::make_shared<AdmissionCancellationToken>());
    co_await std::move(waiting);
}

}  // namespace

FileImportCommands::FileImportCommands(platform::Preferences& preferences, OperationLogRecorder& operationLog,
                                       std::function<QWidget*()> window, std::filesystem::path workerPath,
                                       QObject* parent)
    : QObject(parent),
      m_window(std::move(window)),
      m_operationLog(operationLog),
      m_readers(std::make_unique<ImportServicesReaders>(preferences, workerPath)),
      m_pickBookmarks(std::make_unique<ImportPickBookmarks>(preferences))
{
    // The copy service comes first because the removable import is handed a reference to it.
    m_copy = new CopyService({.recorder = &operationLog, .importer = nullptr}, this);
    // The callbacks read m_jobs and m_window when they are called, not now. Until installJobs has
    // run, fileImportReserved therefore answers false, and afterwards it follows the jobs'
    // reservation.
    m_removable = new RemovableStorageImportService(
        {.scan = m_readers->scan, .copy = *m_copy, .preferences = preferences, .operationLog = &operationLog,
         .fileImportReserved = [this] { return m_jobs && m_jobs->reservation().has_value(); },
         .showAlert = [this](const ImportAlert& alert) { showImportAlert(alert, m_window ? m_window() : nullptr); }},
        this);
    // A folder sync that wrote nothing leaves the views as they are.
    connect(&m_readers->scan, &ScanService::scanCompletionPosted, this, [this](const QVariantMap& info) {
        if (scanCompletionMayChangeCatalogue(info))
            emit scanDidComplete();
    });
    connect(&m_readers->scan, &ScanService::scanDidComplete, this, &FileImportCommands::scanDidComplete);
    m_removable->refreshDestinationDisplayPath();
}

// Defined here because the header only forward-declares ImportServicesReaders, and unique_ptr
// needs the complete type to delete it.
FileImportCommands::~FileImportCommands() = default;

ScanService& FileImportCommands::scan() const
{
    return m_readers->scan;
}

void FileImportCommands::chooseAndImport()
{
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without its
    // handle, so the menu command returns while the dialog is open.
    runChooseAndImport();
}

QCoro::Task<void> FileImportCommands::runChooseAndImport()
{
    QPointer self(this);
    QPointer<ImportChooserDialog> dialog = new ImportChooserDialog(m_window ? m_window() : nullptr);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->open();
    // Listening after open() misses nothing, since open() returns to the caller and the user's
    // answer arrives later through the event loop.
    auto finishing = qCoro(dialog.data(), &QDialog::finished);
    const int result = co_await std::move(finishing);
    // The dialog is a child of the window and goes with it, in which case there is no choice left
    // to read.
    if (!dialog)
        co_return;
    // The paths are copied out before the dialog is handed to deleteLater. That happens ahead of
    // the checks below, so a cancelled dialog is disposed of too.
    std::vector<std::string> chosen = dialog->chosenPaths();
    dialog->deleteLater();
    if (!self || result != QDialog::Accepted || chosen.empty())
        co_return;
    auto importing = importItems(std::move(chosen));
    co_await std::move(importing);
}

QCoro::Task<std::string> FileImportCommands::askForFolder(QString message, QString prompt, QString start,
                                                         bool createFolders)
{
    QPointer<QFileDialog> dialog = new QFileDialog(m_window ? m_window() : nullptr, message, start);
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    // ReadOnly keeps the dialog from making folders. The destination panel passes true for
    // createFolders and may make one; the source panel passes false.
    dialog->setOption(QFileDialog::ReadOnly, !createFolders);
    dialog->setLabelText(QFileDialog::Accept, prompt);
    dialog->setAccessibleName(message);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->open();
    auto finishing = qCoro(dialog.data(), &QDialog::finished);
    const int result = co_await std::move(finishing);
    // A dialog destroyed with its window gives the same empty string as a cancelled one, so
    // callers test for one thing.
    if (!dialog)
        co_return std::string();
    const QStringList chosen = dialog->selectedFiles();
    dialog->deleteLater();
    if (result != QDialog::Accepted || chosen.isEmpty())
        co_return std::string();
    // The name goes back to the file system's own bytes, the form that the paths in this code are
    // kept in.
    co_return QFile::encodeName(chosen.front()).toStdString();
}

void FileImportCommands::setCatalogueBindings(const CatalogueBindingRegistry* bindings)
{
    // The plain pass in importItems and the removable import use this registry. Job passes use the
    // one given to installJobs.
    m_bindings = bindings;
    m_removable->setCatalogueBindings(bindings);
}

void FileImportCommands::installJobs(const CatalogueBindingRegistry& bindings, std::function<bool()> backupOrRestore,
                                     BindingAdmission admission)
{
    // Jobs are installed once; a later call changes nothing, and its arguments are ignored. The
    // registry is kept by address, so it has to outlive the jobs.
    if (m_jobs)
        return;
    ImportPickBookmarks* bookmarks = m_pickBookmarks.get();
    ScanService* scan = &m_readers->scan;
    m_jobs = new UnfinishedJobs(
        {.bindings = &bindings,
         .backupOrRestore = std::move(backupOrRestore),
         .isScanning = [scan] { return scan->isScanning(); },
         .probe = [bookmarks](const FileImportPick& pick) {
             ImportPickProbe probe = bookmarks->probeImportPick(pick);
             return UnfinishedJobs::ProbeAnswer{.result = probe.result, .scope = probe.scope};
         },
         .storedImportPickIDs = [bookmarks] { return bookmarks->storedImportPickIDs(); },
         .removeImportPickBookmarks = [bookmarks](std::set<QUuid> ids, std::function<void()> retryWhenIdle) {
             bookmarks->removeImportPickBookmarks(ids, false, retryWhenIdle);
         },
         .admitBinding = std::move(admission.admit),
         .releaseBinding = std::move(admission.release),
         .waitForNewJobAdmission = [admission = QPointer(&m_operationLog.admission())] {
             return waitForNewJobs(admission);
         },
         .preferences = &scan->preferences()},
        this);
    UnfinishedJobs* jobs = m_jobs;
    // Tells the jobs whether something else is busy: a scan, or a reservation other than the one
    // asking. If A holds the reservation, asking with A gives false, while asking with B or with
    // none gives true.
    jobs->install([scan, jobs](const std::optional<FileImportReservation>& reservation) {
        return scan->isScanning() || (jobs->reservation() && jobs->reservation() != reservation);
    });
    OperationLogRecorder* log = &m_operationLog;
    // A pass writes its rows past the recorder; the Logging window hears of them.
    const std::function<void()> logChanged = [log] { log->notifier().postDidChange(); };
    // make and record are copied now, so a later change to m_makeFirstComparisons or
    // m_recordDirectories does not reach these passes.
    jobs->installItemReader([scan, jobs, log, &bindings, make = m_makeFirstComparisons, record = m_recordDirectories,
                             logChanged](std::vector<std::string> urls, FileImportAttempt attempt,
                                std::vector<std::shared_ptr<FileImportScopedPick>> scopes) -> QCoro::Task<ImportResult> {
        // Each pass records Folder Sync's first comparisons of the folders it settles.
        std::unique_ptr<FolderSyncFirstComparisons> sweep =
            make ? make(*scan) : std::make_unique<FolderSyncFirstComparisons>(scan->metadataLane());
        auto importing = importChosenItems(
            *scan, std::move(urls),
            {.operationLog = log,
             .pass = {.bindings = &bindings, .folderSync = sweep.get(), .operationLogDidChange = logChanged},
             .reservationHeldOtherThan = [jobs](const FileImportReservation& owner) {
                 // False when nothing is reserved: only a reservation that exists and differs from
                 // the owner's counts as held by another.
                 return jobs->reservation() && *jobs->reservation() != owner;
             },
             .attemptMayProceed = [jobs](std::optional<QUuid> itemID, const FileImportAttempt& running) {
                 // The pass reads the job's intake.
                 return jobs->attemptMayProceed(itemID, running, FileImportJobControl{});
             },
             .statDirectories = record},
            attempt, std::move(scopes));
        // Awaited here rather than returned as a task, because the pass holds a bare pointer to
        // sweep, which lives in this coroutine's frame until the pass has ended.
        co_return co_await std::move(importing);
    });
    connect(jobs, &UnfinishedJobs::catalogueDidChange, this, &FileImportCommands::scanDidComplete);
    connect(jobs, &UnfinishedJobs::operationLogDidChange, &m_operationLog.notifier(),
            &OperationLogNotifier::postDidChange);
    // A drive that comes or goes wakes the items that wait for one.
    QPointer<UnfinishedJobs> watched(jobs);
    // The change is queued to the jobs object's thread instead of being handled inside the
    // watcher's callback. The pointer is tested again there, as the jobs may be gone by the time
    // the call is delivered.
    m_mounts = std::make_unique<platform::MountWatcher>([watched](const platform::MountChanges&) {
        QMetaObject::invokeMethod(
            watched.data(),
            [watched] {
                if (watched)
                    watched->volumesChanged();
            },
            Qt::QueuedConnection);
    });
}

// Call this after installJobs, as the line follows the status of the jobs. Its buttons and refresh
// hold a QPointer, so they do nothing once the jobs are gone.
QWidget* FileImportCommands::makeCarryOnStatusLine(double textScale, QWidget* parent)
{
    QPointer<UnfinishedJobs> jobs(m_jobs);
    // Builds both handlers from one body: action(false) tries the item again and action(true)
    // forgets it. The item's text id is turned back into a QUuid to match the one the jobs use.
    const auto action = [jobs](bool forget) {
        return [jobs, forget](FileImportWaitingItem item) -> QCoro::Task<void> {
            if (!jobs)
                co_return;
            const QUuid id = QUuid::fromString(QString::fromStdString(item.itemID));
            if (forget) {
                auto forgetting = jobs->forget(item.runID, id);
                co_await std::move(forgetting);
            } else {
                auto retrying = jobs->tryAgain(item.runID, id);
                co_await std::move(retrying);
            }
        };
    };
    auto* line = new FileImportNoticeStatus(textScale, action(false), action(true),
                                            [jobs] {
                                                if (jobs)
                                                    jobs->status().dismissShownLine();
                                            },
                                            parent);
    const auto refresh = [line, jobs] {
        if (!jobs)
            return;
        const FileImportCarryOnStatus& status = jobs->status();
        const std::optional<std::string> message = status.shownMessage();
        // With no message to show, the line is given an empty notice.
        line->setNotice(message.value_or(std::string()), status.shownItem());
    };
    // The line is the connection's context object, so the connection ends when the line is
    // destroyed.
    connect(&m_jobs->status(), &FileImportCarryOnStatus::changed, line, refresh);
    // The signal reports only later changes, so a message that is already waiting is fetched once
    // here.
    refresh();
    return line;
}

QCoro::Task<ImportResult> FileImportCommands::importItems(std::vector<std::string> items)
{
    if (m_jobs) {
        auto importing = importAsJob(std::move(items));
        co_return co_await std::move(importing);
    }
    QPointer self(this);
    // Runs on its own until the file import jobs carry it.
    auto importing = importChosenItems(m_readers->scan, std::move(items),
                                       {.operationLog = &m_operationLog,
                                        .pass = {.bindings = m_bindings,
                                                 .operationLogDidChange = [log = &m_operationLog] {
                                                     log->notifier().postDidChange();
                                                 }},
                                        .statDirectories = m_recordDirectories});
    ImportResult result = co_await std::move(importing);
    // A deferred import has nothing to report. The caller still gets the result below, even when
    // this object has gone.
    if (self && !result.admissionDeferred)
        presentImportReport(result, m_window ? m_window() : nullptr);
    co_return result;
}

// The order of steps is fixed: reserve, capture the picks off the main thread, announce the
// folders, begin the job, then release the picks. Each way out that has no result to give returns
// admissionDeferred, which tells the caller that there is nothing to report.
QCoro::Task<ImportResult> FileImportCommands::importAsJob(std::vector<std::string> items)
{
    QPointer self(this);
    QWidget* window = m_window ? m_window() : nullptr;
    // Reserving before the capture starts means a refused import opens no files and stores no
    // bookmarks.
    const UnfinishedJobs::MenuReservation reserved = m_jobs->reserveMenuImport();
    if (const auto* refusal = std::get_if<UnfinishedJobs::MenuRefusal>(&reserved)) {
        if (const std::optional<ImportAlert> alert = importRefusalAlert(*refusal, {}))
            showImportAlert(*alert, window);
        co_return ImportResult{.admissionDeferred = true};
    }
    const FileImportReservation reservation = std::get<FileImportReservation>(reserved);
    ImportPickBookmarks* bookmarks = m_pickBookmarks.get();
    // Capturing opens each item and can block on a slow drive, so it runs on a pool thread with
    // its own copy of the paths.
    auto capturing = QtConcurrent::run([items, bookmarks] {
        std::vector<std::optional<FileImportPick>> picks = captureChosenItems(
            items, [bookmarks](const std::string& path) { return bookmarks->capturePickNow(path); });
        // Path and pick are paired by index, so captureChosenItems has to give one slot per item
        // in the same order. An item that could not be captured stays in the list with an empty
        // pick, so the job still hears of it.
        std::vector<UnfinishedJobs::Selection> selections;
        for (size_t index = 0; index < items.size(); ++index)
            selections.emplace_back(items[index], std::move(picks[index]));
        return selections;
    });
    std::vector<UnfinishedJobs::Selection> selections = co_await capturing;
    if (!self) {
        co_return ImportResult{.admissionDeferred = true};
    }
    // These copies are taken now because selections is moved into the job below, while the picks
    // are needed again for releasePanelOwnership.
    std::vector<FileImportPick> captured;
    std::vector<std::string> folders;
    for (const UnfinishedJobs::Selection& selection : selections)
        if (selection.second) {
            captured.push_back(*selection.second);
            if (selection.second->kind == FileImportPick::Kind::directory)
                folders.push_back(selection.second->path);
        }
    // Only captured directories are announced: one folder and two files give a list of one, and
    // files alone emit nothing.
    if (!folders.empty())
        emit foldersChosen(folders);
    auto beginning = m_jobs->beginMenuImport(std::move(selections), reservation);
    UnfinishedJobs::MenuImportOutcome outcome = co_await std::move(beginning);
    if (!self)
        co_return ImportResult{.admissionDeferred = true};
    // The job holds the picks now; a pick it did not take is pruned as unused.
    m_pickBookmarks->releasePanelOwnership(captured);
    // Fetched again because the window may have been closed or replaced during the waits above.
    window = m_window ? m_window() : nullptr;
    if (outcome.refusal) {
        if (const std::optional<ImportAlert> alert = importRefusalAlert(*outcome.refusal, outcome.notCaptured))
            showImportAlert(*alert, window);
        co_return ImportResult{.admissionDeferred = true};
    }
    // One import can show both a report and an alert, the report first.
    if (outcome.result)
        presentImportReport(*outcome.result, window);
    if (const std::optional<ImportAlert> alert = menuOutcomeAlert(outcome); alert && self)
        showImportAlert(*alert, m_window ? m_window() : nullptr);
    if (!outcome.result)
        co_return ImportResult{.admissionDeferred = true};
    co_return *outcome.result;
}

void FileImportCommands::chooseRemovableImportDestination()
{
    runChooseDestination();
}

QCoro::Task<void> FileImportCommands::runChooseDestination()
{
    QPointer self(this);
    auto asking = askForDestination();
    const std::string folder = co_await std::move(asking);
    if (self && !folder.empty())
        m_removable->rememberDestination(folder);
}

QCoro::Task<std::string> FileImportCommands::askForDestination()
{
    // Not a coroutine itself: it passes on askForFolder's task. That is sound because askForFolder
    // takes its strings by value, so they live in its own frame.
    return askForFolder(QStringLiteral("Select a destination folder for removable-storage imports"),
                        QStringLiteral("Set Destination"), QDir::homePath(), true);
}

void FileImportCommands::confirmClearRemovableImportDestination()
{
    if (confirmClearingRemovableDestination(m_window ? m_window() : nullptr))
        m_removable->forgetDestination();
}

void FileImportCommands::chooseAndImportFromRemovableStorage(bool includeDuplicates)
{
    runRemovableImport(includeDuplicates);
}

QCoro::Task<void> FileImportCommands::runRemovableImport(bool includeDuplicates)
{
    QPointer self(this);
    // Tested before any panel opens, so the user is not asked for folders while another removable
    // import is running.
    if (m_removable->isRunning())
        co_return;
    std::optional<std::string> destination = m_removable->rememberedDestination();
    if (!destination) {
        auto asking = askForDestination();
        const std::string chosen = co_await std::move(asking);
        // A cancelled panel or a destination that could not be remembered ends the command before
        // a source is asked for.
        if (!self || chosen.empty() || !m_removable->rememberDestination(chosen))
            co_return;
        destination = chosen;
    }
    auto askingSource = askForFolder(QStringLiteral("Select the removable-storage folder to import from"),
                                     QStringLiteral("Import"), removableStartFolder(), false);
    const std::string source = co_await std::move(askingSource);
    if (!self || source.empty())
        co_return;
    // Both paths are locals of this coroutine, so they stay in place until the awaited import
    // ends.
    auto importing = m_removable->requestImport(source, *destination, includeDuplicates);
    co_await std::move(importing);
}

}  // namespace ovelmere
