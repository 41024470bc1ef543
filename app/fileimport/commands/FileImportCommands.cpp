#include "app/fileimport/commands/FileImportCommands.h"

#include <QFileDialog>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>
#include <QPointer>
#include <qcoro/qcorosignal.h>

#include "app/export/CopyService.h"
#include "app/fileimport/commands/ImportChooserDialog.h"
#include "app/fileimport/commands/MenuImportReport.h"
#include "app/fileimport/pass/ChosenItemsImport.h"
#include "app/fileimport/pass/ImportSummaryReport.h"
#include "app/fileimport/removable/RemovableDestinationClear.h"
#include "app/fileimport/removable/RemovableStorageImportService.h"
#include "app/fileimport/unfinished/FileImportPickCapture.h"
#include "app/fileimport/unfinished/UnfinishedJobs.h"
#include "app/folders/access/ImportPickBookmarks.h"
#include "app/infrastructure/files/BookmarkDictionary.h"
#include "app/infrastructure/files/ImportPathBookmarkMint.h"
#include "app/infrastructure/process/ConsoleLine.h"
#include "app/infrastructure/process/QuitGuard.h"
#include "app/infrastructure/queues/BlockingFileQueues.h"
#include "app/metadata/ImageMetadataReader.h"
#include "app/operationlog/records/NewJobAdmission.h"
#include "app/operationlog/records/OperationLogNotifier.h"
#include "app/operationlog/records/OperationLogRecorder.h"
#include "app/operationlog/strip/FileImportNoticeStatus.h"
#include "app/scan/pass/FolderSyncFirstComparisons.h"
#include "app/scan/picks/FileImportProbes.h"
#include "app/scan/records/CatalogueBindingRegistry.h"
#include "app/scan/service/ScanCompletionInfo.h"
#include "app/scan/service/ScanService.h"
#include "platform/volumes/MountTable.h"
#include "platform/volumes/MountWatcher.h"

namespace ovelmere {

// The metadata readers and the scan service over them, made once for the application.
class ImportServicesReaders {
public:
    ImportServicesReaders(platform::Preferences& preferences, const std::filesystem::path& workerPath)
        : reader(workerPath.empty() ? ImageMetadataReader::defaultWorkerPath() : workerPath, settings, admission, pool,
                 streak, sampler),
          scan(reader, preferences, blockingMetadataQueue(), blockingWholeMachineScanQueue())
    {
    }

    MetadataReaderSettings settings;
    WorkerAdmission admission{settings};
    ReaderPool pool{settings, admission};
    LaunchFailureStreak streak{settings};
    OpenFileSampler sampler;
    ImageMetadataReader reader;
    ScanService scan;
};

namespace {

// The chosen items with their captured picks, in the panel's order, and the bookmarks made of the
// captured files (path to data).
struct CapturedChoice {
    std::vector<UnfinishedJobs::Selection> selections;
    BookmarkDictionary bookmarks;
};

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
    auto waiting = admission->waitForAdmission(std::make_shared<AdmissionCancellationToken>());
    co_await std::move(waiting);
}

// A job's pass reopens a pick it does not hold open through the pick's stored bookmark; an open
// item it offers is only re-checked. Lanes, time limit and cancellation stay those of the probes.
FileImportProbe bookmarkProbe(std::shared_ptr<ImportPickBookmarks> bookmarks, std::function<bool()> isCancelled)
{
    FileImportProbeBody body = [bookmarks](const FileImportPick& pick,
                                           const std::shared_ptr<FileImportScopedPick>& scope) -> FileImportProbeOutcome {
        if (scope)
            return defaultFileImportProbeBody(pick, scope);
        ImportPickProbe reopened = bookmarks->probeImportPick(pick);
        return {.result = reopened.result, .scope = std::move(reopened.scope)};
    };
    return [body, isCancelled](FileImportPick pick, std::shared_ptr<FileImportScopedPick> scope) {
        return FileImportProbes::run(std::move(pick), std::move(scope), {.isCancelled = isCancelled, .body = body});
    };
}

}  // namespace

FileImportCommands::FileImportCommands(platform::Preferences& preferences, OperationLogRecorder& operationLog,
                                       std::function<QWidget*()> window, std::filesystem::path workerPath,
                                       QObject* parent)
    : QObject(parent),
      m_window(std::move(window)),
      m_operationLog(operationLog),
      m_readers(std::make_unique<ImportServicesReaders>(preferences, workerPath)),
      m_pickBookmarks(std::make_shared<ImportPickBookmarks>(preferences))
{
    m_copy = new CopyService({.recorder = &operationLog, .importer = nullptr}, this);
    m_removable = new RemovableStorageImportService(
        {.scan = m_readers->scan, .copy = *m_copy, .preferences = preferences, .operationLog = &operationLog,
         .fileImportReserved = [this] { return fileImportReservationHeldElsewhere(); },
         .showAlert = [this](const ImportAlert& alert) { showImportAlert(alert, m_window ? m_window() : nullptr); }},
        this);
    // A folder sync that wrote nothing leaves the views as they are.
    connect(&m_readers->scan, &ScanService::scanCompletionPosted, this, [this](const QVariantMap& info) {
        if (scanCompletionMayChangeCatalogue(info))
            emit scanDidComplete();
    });
    connect(&m_readers->scan, &ScanService::scanDidComplete, this, &FileImportCommands::scanDidComplete);
    // The removable-import destination is looked up again each time the window is shown: one
    // that went away while it was hidden is forgotten. Without a window it is looked up now.
    if (QWidget* window = m_window ? m_window() : nullptr)
        m_watchedWindow = window->window();
    if (m_watchedWindow)
        m_watchedWindow->installEventFilter(this);
    else
        m_removable->refreshDestinationDisplayPath();
}

bool FileImportCommands::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Show && watched == m_watchedWindow.data())
        m_removable->refreshDestinationDisplayPathOffMainThread();  // runs on by itself
    return QObject::eventFilter(watched, event);
}

FileImportCommands::~FileImportCommands()
{
    // The jobs go first: the picks they drop queue their releases. Queued listings, removals and
    // releases of pick bookmarks use the preferences, which may go once this does; a pick dropped
    // later finds its owner gone.
    delete m_jobs;
    m_jobs = nullptr;
    ImportPickBookmarks::waitForCleanup();
    m_pickBookmarks.reset();
}

bool FileImportCommands::fileImportReservationHeldElsewhere() const
{
    return m_jobs && m_jobs->reservation() && !m_jobs->isHeldReservationInThumbnailStage();
}

ScanService& FileImportCommands::scan() const
{
    return m_readers->scan;
}

WorkerAdmission& FileImportCommands::metadataWorkers() const
{
    return m_readers->admission;
}

void FileImportCommands::chooseAndImport()
{
    runChooseAndImport();
}

QCoro::Task<void> FileImportCommands::runChooseAndImport()
{
    QPointer self(this);
    QPointer<ImportChooserDialog> dialog = new ImportChooserDialog(m_window ? m_window() : nullptr);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->open();
    auto finishing = qCoro(dialog.data(), &QDialog::finished);
    const int result = co_await std::move(finishing);
    if (!dialog)
        co_return;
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
    dialog->setOption(QFileDialog::ReadOnly, !createFolders);
    dialog->setLabelText(QFileDialog::Accept, prompt);
    dialog->setAccessibleName(message);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->open();
    auto finishing = qCoro(dialog.data(), &QDialog::finished);
    const int result = co_await std::move(finishing);
    if (!dialog)
        co_return std::string();
    const QStringList chosen = dialog->selectedFiles();
    dialog->deleteLater();
    if (result != QDialog::Accepted || chosen.isEmpty())
        co_return std::string();
    co_return QFile::encodeName(chosen.front()).toStdString();
}

void FileImportCommands::setWriterAdmission(ImportWriterAdmission admission)
{
    m_writerAdmission = admission;
    m_removable->setPassWriterAdmission(std::move(admission));
}

void FileImportCommands::setRecordDirectories(RecordDirectories record)
{
    m_recordDirectories = record;
    m_removable->setRecordDirectories(std::move(record));
}

void FileImportCommands::setCatalogueBindings(const CatalogueBindingRegistry* bindings)
{
    m_bindings = bindings;
    m_removable->setCatalogueBindings(bindings);
}

void FileImportCommands::installJobs(const CatalogueBindingRegistry& bindings, std::function<bool()> backupOrRestore,
                                     BindingAdmission admission)
{
    if (m_jobs)
        return;
    m_backupOrRestore = backupOrRestore;
    const std::shared_ptr<ImportPickBookmarks> bookmarks = m_pickBookmarks;
    ScanService* scan = &m_readers->scan;
    m_jobs = new UnfinishedJobs(
        {.bindings = &bindings,
         .backupOrRestore = std::move(backupOrRestore),
         .isScanning = [scan] { return scan->isScanning(); },
         .probe = [bookmarks](const FileImportPick& pick) {
             ImportPickProbe probe = bookmarks->probeImportPick(pick);
             return UnfinishedJobs::ProbeAnswer{.result = probe.result, .scope = probe.scope};
         },
         .storedImportPickIDs = [bookmarks] { return bookmarks->storedImportBookmarkIDs(); },
         .removeImportPickBookmarks = [bookmarks](std::set<QUuid> ids, std::function<void()> retryWhenIdle) {
             return bookmarks->removeImportBookmarks(std::move(ids), std::move(retryWhenIdle));
         },
         .admitBinding = std::move(admission.admit),
         .releaseBinding = std::move(admission.release),
         .waitForNewJobAdmission = [admission = QPointer(&m_operationLog.admission())] {
             return waitForNewJobs(admission);
         },
         .preferences = &scan->preferences()},
        this);
    UnfinishedJobs* jobs = m_jobs;
    // Until the application installs its test of every catalogue writer, only a scan or another
    // import keeps the jobs waiting.
    jobs->install([scan, jobs](const std::optional<FileImportReservation>& reservation) {
        return scan->isScanning() || (jobs->reservation() && jobs->reservation() != reservation);
    });
    OperationLogRecorder* log = &m_operationLog;
    // A pass writes its rows past the recorder; the Logging window hears of them.
    const std::function<void()> logChanged = [log] { log->notifier().postDidChange(); };
    // Once a quit is accepted the job keeps what is unread for the next launch.
    const std::function<bool()> quitAccepted = [jobs = QPointer(jobs)] { return !jobs || jobs->quitAccepted(); };
    const FileImportProbe probe = bookmarkProbe(bookmarks, quitAccepted);
    jobs->installItemReader([self = this, scan, jobs, log, &bindings, make = m_makeFirstComparisons,
                             record = m_recordDirectories, logChanged, quitAccepted,
                             probe](std::vector<std::string> urls, FileImportAttempt attempt,
                                std::vector<std::shared_ptr<FileImportScopedPick>> scopes) -> QCoro::Task<ImportResult> {
        // Each pass records Folder Sync's first comparisons of the folders it settles.
        std::unique_ptr<FolderSyncFirstComparisons> sweep =
            make ? make(*scan) : std::make_unique<FolderSyncFirstComparisons>(scan->metadataLane());
        auto importing = importChosenItems(
            *scan, std::move(urls),
            {.operationLog = log,
             .pass = {.bindings = &bindings,
                      .isCancelled = quitAccepted,
                      .probe = probe,
                      .folderSync = sweep.get(),
                      .operationLogDidChange = logChanged},
             .reservationHeldOtherThan = [jobs](const FileImportReservation& owner) {
                 return jobs->reservation() && *jobs->reservation() != owner;
             },
             .attemptMayProceed = [jobs](std::optional<QUuid> itemID, const FileImportAttempt& running) {
                 // The pass reads the job's intake.
                 return jobs->attemptMayProceed(itemID, running, FileImportJobControl{});
             },
             .savedControl = [jobs](FileImportAttempt running) {
                 return jobs->currentFileImportControl(std::move(running));
             },
             .statDirectories = record,
             .writerAdmission = self->m_writerAdmission},
            attempt, std::move(scopes));
        co_return co_await std::move(importing);
    });
    connect(jobs, &UnfinishedJobs::catalogueDidChange, this, &FileImportCommands::scanDidComplete);
    connect(jobs, &UnfinishedJobs::operationLogDidChange, &m_operationLog.notifier(),
            &OperationLogNotifier::postDidChange);
    // A drive that comes or goes wakes the items that wait for one.
    QPointer<UnfinishedJobs> watched(jobs);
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

QWidget* FileImportCommands::makeCarryOnStatusLine(double textScale, QWidget* parent)
{
    QPointer<UnfinishedJobs> jobs(m_jobs);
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
        line->setNotice(message.value_or(std::string()), status.shownItem());
    };
    connect(&m_jobs->status(), &FileImportCarryOnStatus::changed, line, refresh);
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
                                        .statDirectories = m_recordDirectories,
                                        .writerAdmission = m_writerAdmission});
    ImportResult result = co_await std::move(importing);
    if (self && !result.admissionDeferred)
        presentImportReport(result, m_window ? m_window() : nullptr);
    co_return result;
}

QCoro::Task<ImportResult> FileImportCommands::importAsJob(std::vector<std::string> items)
{
    QPointer self(this);
    QWidget* window = m_window ? m_window() : nullptr;
    const UnfinishedJobs::MenuReservation reserved = m_jobs->reserveMenuImport();
    if (const auto* refusal = std::get_if<UnfinishedJobs::MenuRefusal>(&reserved)) {
        if (const std::optional<ImportAlert> alert = importRefusalAlert(*refusal, {}))
            showImportAlert(*alert, window);
        co_return ImportResult{.admissionDeferred = true};
    }
    const FileImportReservation reservation = std::get<FileImportReservation>(reserved);
    // The slot stays this import's through the items imported on their own and the report, so
    // that no other import starts in between, and is given back on every way out of here.
    const std::shared_ptr<void> releasing(nullptr, [jobs = QPointer(m_jobs), reservation](void*) {
        if (jobs)
            jobs->releaseLibrary(reservation);
    });
    const std::shared_ptr<ImportPickBookmarks> bookmarks = m_pickBookmarks;
    auto capturing = QtConcurrent::run([items, bookmarks] {
        std::vector<std::optional<FileImportPick>> picks = captureChosenItems(
            items, [bookmarks](const std::string& path) { return bookmarks->captureImportPick(path); });
        CapturedChoice captured;
        for (size_t index = 0; index < items.size(); ++index)
            captured.selections.emplace_back(items[index], std::move(picks[index]));
        // The captured files are kept with the granted folders too, so that their access
        // outlives the job; captured folders become granted folders of their own (foldersChosen).
        for (const UnfinishedJobs::Selection& selection : captured.selections) {
            if (!selection.second || selection.second->kind == FileImportPick::Kind::directory)
                continue;
            const platform::MintedBookmark made = platform::mintBookmark(selection.first);
            if (!made.ok()) {
                printConsoleLine("Failed to create security-scoped bookmark for " + selection.first + ": " +
                                     made.error->description,
                                 platform::LogLevel::error);
                continue;
            }
            captured.bookmarks[selection.first] = made.data;
            printConsoleLine("Saved security-scoped bookmark for import: " + selection.first,
                             platform::LogLevel::debug);
        }
        return captured;
    });
    CapturedChoice choice = co_await capturing;
    if (!self) {
        co_return ImportResult{.admissionDeferred = true};
    }
    const std::vector<UnfinishedJobs::Selection>& selections = choice.selections;
    std::vector<FileImportPick> captured;
    std::vector<std::string> folders;
    for (const UnfinishedJobs::Selection& selection : selections)
        if (selection.second) {
            captured.push_back(*selection.second);
            if (selection.second->kind == FileImportPick::Kind::directory)
                folders.push_back(selection.second->path);
        }
    if (!folders.empty())
        emit foldersChosen(folders);
    // The items without a pick get a bookmark within two seconds; those made are kept with the
    // granted folders so that they can be imported on their own.
    std::vector<std::string> unpicked;
    for (const UnfinishedJobs::Selection& selection : selections)
        if (!selection.second)
            unpicked.push_back(selection.first);
    std::set<std::string> keptAccessApart;
    std::set<std::string> lateApart;
    std::set<std::string> minted;
    BookmarkDictionary adding = std::move(choice.bookmarks);
    std::map<std::string, bool> folderFlags;  // whether each kept item is a folder
    for (const auto& [path, data] : adding)
        folderFlags[path] = false;
    if (!unpicked.empty()) {
        auto minting = ImportPathBookmarkMint::shared().mintAll(unpicked, std::chrono::seconds(2));
        const auto answers = co_await std::move(minting);
        if (!self)
            co_return ImportResult{.admissionDeferred = true};
        for (const auto& [path, answer] : answers) {
            if (answer.kind == ImportPathBookmarkMint::Outcome::Kind::minted) {
                adding[path] = answer.minted.data;
                folderFlags[path] = answer.minted.isDirectory;
                minted.insert(path);
            } else if (answer.kind == ImportPathBookmarkMint::Outcome::Kind::late) {
                lateApart.insert(path);
            }
        }
    }
    if (!adding.empty() && m_keepAccessApart && m_keepAccessApart(adding, folderFlags))
        keptAccessApart = minted;
    auto beginning = m_jobs->beginMenuImport(selections, reservation, UnfinishedJobs::MenuRelease::byCaller);
    UnfinishedJobs::MenuImportOutcome outcome = co_await std::move(beginning);
    // The job holds the picks now; a pick it did not take is pruned as unused. A refused import
    // took none of its new picks: their bookmarks are pruned now, not at the next launch. A save
    // in doubt keeps them until its job is looked for again. Handed over before anything else,
    // so that dropping the picks never takes a bookmark the job may have saved.
    bookmarks->releasePanelOwnership(captured);
    if (!self)
        co_return ImportResult{.admissionDeferred = true};
    if (outcome.refusal && *outcome.refusal != UnfinishedJobs::MenuRefusal::uncertain && !captured.empty())
        m_jobs->scheduleImportBookmarkPrune();
    window = m_window ? m_window() : nullptr;
    if (applicationQuitAccepted.load())
        co_return ImportResult{.admissionDeferred = true};
    if (outcome.refusal && *outcome.refusal != UnfinishedJobs::MenuRefusal::nothingCaptured) {
        if (const std::optional<ImportAlert> alert = importRefusalAlert(*outcome.refusal, outcome.notCaptured))
            showImportAlert(*alert, window);
        co_return ImportResult{.admissionDeferred = true};
    }

    // The folders the job took cover the items chosen inside them.
    std::vector<std::string> takenFolders;
    for (const UnfinishedJobs::Selection& selection : selections)
        if (selection.second && selection.second->kind == FileImportPick::Kind::directory &&
            std::find(outcome.notReselected.begin(), outcome.notReselected.end(), selection.first) ==
                outcome.notReselected.end())
            takenFolders.push_back(selection.first);
    MenuImportReportInput report{.outcome = outcome, .chosenCount = selections.size()};
    for (const UnfinishedJobs::Selection& selection : selections) {
        if (selection.second)
            continue;
        const std::string& path = selection.first;
        if (std::any_of(takenFolders.begin(), takenFolders.end(),
                        [&](const std::string& folder) { return path.starts_with(folder + "/"); }))
            continue;
        if (keptAccessApart.contains(path))
            report.onTheirOwn.push_back(path);
        else if (lateApart.contains(path))
            report.late.push_back(path);
        else
            report.accessNotKept.push_back(path);
    }

    using OnTheirOwn = MenuImportOnTheirOwn::Kind;
    if (report.onTheirOwn.empty()) {
        report.onTheirOwnOutcome.kind = OnTheirOwn::nothingToImport;
    } else if (outcome.waitsForOtherWork) {
        report.onTheirOwnOutcome.kind = OnTheirOwn::heldForWait;
    } else if ((m_backupOrRestore && m_backupOrRestore()) || (m_bindings && m_bindings->isInvalidating())) {
        report.onTheirOwnOutcome.kind = OnTheirOwn::notStarted;
    } else {
        auto importing = importChosenItems(
            m_readers->scan, report.onTheirOwn,
            {.operationLog = &m_operationLog,
             .pass = {.bindings = m_bindings,
                      .operationLogDidChange = [log = &m_operationLog] { log->notifier().postDidChange(); }},
             // A pass without an attempt asks only whether a job other than this import's holds the
             // slot; this import keeps it until its report is dismissed.
             .reservationHeldElsewhere = [jobs = QPointer(m_jobs), reservation] {
                 return jobs && jobs->reservation() && *jobs->reservation() != reservation;
             },
             .statDirectories = m_recordDirectories,
             .writerAdmission = m_writerAdmission});
        ImportResult result = co_await std::move(importing);
        if (!self || applicationQuitAccepted.load())
            co_return ImportResult{.admissionDeferred = true};
        if (result.admissionDeferred) {
            report.onTheirOwnOutcome.kind = OnTheirOwn::refused;
        } else {
            result.unreadAfterStopAdvice = "The photos not yet read were not added by this import. To add them, "
                                           "choose them again with File > Import.";
            report.onTheirOwnOutcome = {.kind = OnTheirOwn::imported, .result = std::move(result)};
        }
    }
    if (outcome.waitsForOtherWork || report.onTheirOwnOutcome.kind == OnTheirOwn::refused)
        report.waitingReason = m_waitingReason ? m_waitingReason() : std::nullopt;
    if (const std::optional<ImportAlert> alert = menuImportReport(report))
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
    if (m_removable->isRunning())
        co_return;
    std::optional<std::string> destination = m_removable->rememberedDestination();
    if (!destination) {
        auto asking = askForDestination();
        const std::string chosen = co_await std::move(asking);
        if (!self || chosen.empty())
            co_return;
        // A folder that cannot be bookmarked is not remembered, but this import still copies into it.
        m_removable->rememberDestination(chosen);
        destination = chosen;
    }
    auto askingSource = askForFolder(QStringLiteral("Select the removable-storage folder to import from"),
                                     QStringLiteral("Import"), removableStartFolder(), false);
    const std::string source = co_await std::move(askingSource);
    if (!self || source.empty())
        co_return;
    auto importing = m_removable->requestImport(source, *destination, includeDuplicates);
    co_await std::move(importing);
}

}  // namespace ovelmere
