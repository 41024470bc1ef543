/*
 * Connects the backup, restore and reset services to the rest of the application. The constructor
 * turns the wiring into the service's environment of callbacks, creates BackupRestoreService from
 * it and then AppDataResetService on top of that. Menu commands enter the service directly or
 * through the dialog flows here, and the service's stateChanged signal comes back to enable the
 * commands and fill the status bar. At launch the swap check stores its finding in m_launchState,
 * which the interrupted-restore alert reads later, so the check has to finish first.
 */
#include "app/backup/BackupApplication.h"

#include <algorithm>
#include <memory>

#include <QAction>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QStatusBar>
#include <QPointer>

#include "app/backup/AdditiveRestore.h"
#include "app/backup/BackupRestoreDialog.h"
#include "app/backup/SetAsideCopiesDialog.h"
#include "app/infrastructure/process/QuitGuard.h"
#include "app/infrastructure/queues/WriterBusyRules.h"
#include "app/launch/LaunchSequence.h"
#include "app/operationlog/records/NewJobAdmission.h"
#include "app/operationlog/records/OperationLogRecorder.h"
#include "app/savedscan/ScanCatalogueBinding.h"
#include "platform/files/AppFolders.h"
#include "platform/prefs/Preferences.h"

namespace ovelmere {
namespace {

QString folderPrompt(BackupRestoreService::FolderPurpose purpose)
{
    using Purpose = BackupRestoreService::FolderPurpose;
    switch (purpose) {
    case Purpose::settings: return QStringLiteral("Choose a folder to store Ovelmere backups or find existing backups to restore.");
    case Purpose::backup: return QStringLiteral("Choose the folder where Ovelmere backups will be stored.");
    case Purpose::restore: return QStringLiteral("Choose the folder where your existing Ovelmere backups are stored.");
    }
    // Reached only by a value outside the enumeration; the prompt is then empty.
    return {};
}

// The folder chooser: the system's own panel, named for a screen reader, that picks folders only.
// On the heap: a parent window deleted while the panel is shown takes the panel with it.
std::optional<std::filesystem::path> chooseFolder(QWidget* parent, BackupRestoreService::FolderPurpose purpose,
                                                  QPointer<QFileDialog>& open)
{
    const QPointer<QFileDialog> dialog(new QFileDialog(parent, QStringLiteral("Choose Backup Folder")));
    // Published before exec() blocks, so that cancelFolderChoice can find the panel and reject it
    // while it is shown.
    open = dialog;
    dialog->setAccessibleName(QStringLiteral("Choose Backup Folder"));
    // Qt's own widget dialog is needed here: the message label goes into its grid layout and the
    // line edit is looked up among its children, neither of which a native panel offers.
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setLabelText(QFileDialog::Accept, QStringLiteral("Choose"));
    // The purpose's message, shown under the panel's own rows.
    auto* message = new QLabel(folderPrompt(purpose), dialog);
    message->setObjectName(QStringLiteral("folderPurposeMessage"));
    message->setWordWrap(true);
    // rowCount() is the first row after the existing ones, and the span over all columns gives the
    // wrapped text the full width. If the layout is not a grid, the message is still given as the
    // accessible description below.
    if (auto* grid = qobject_cast<QGridLayout*>(dialog->layout()))
        grid->addWidget(message, grid->rowCount(), 0, 1, grid->columnCount());
    dialog->setAccessibleDescription(message->text());
    // Looked up by the object name Qt gives the field; when no such child exists, only the
    // accessible name is left unset.
    if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
        name->setAccessibleName(QStringLiteral("Folder"));
    const bool accepted = dialog->exec() == QDialog::Accepted;
    // exec() runs a nested event loop in which the parent window may be deleted along with the
    // panel. The pointer is then null, and that counts as no choice.
    if (!dialog)
        return std::nullopt;
    // Copied out before the panel is deleted, because the selection lives in it.
    const QStringList selected = dialog->selectedFiles();
    delete dialog.data();
    if (!accepted || selected.isEmpty())
        return std::nullopt;
    // encodeName gives the bytes Qt itself uses for file names, so a name with non-ASCII letters
    // reaches the file system unchanged.
    return std::filesystem::path(QFile::encodeName(selected.front()).toStdString());
}

// Asks the quit guard to end the application; false when it refused (an editor is saving).
bool requestTermination(QuitGuard* guard)
{
    if (!guard)
        return false;
    const TerminateReply reply = guard->applicationShouldTerminate();
    if (reply == TerminateReply::cancel)
        return false;
    // Only a reply of now needs the quit requested here. Any other reply that is not cancel also
    // counts as accepted, but no quit is requested for it.
    if (reply == TerminateReply::now)
        guard->requestQuit();
    return true;
}

// Answers the failure's text, or nothing on success. Both parameters are taken by value because a
// coroutine keeps its own copies across a suspension, while a reference could dangle once the
// caller has returned.
QCoro::Task<std::optional<std::string>> settleInvalidation(QPointer<ScanCatalogueBinding> binding, QUuid operation)
{
    if (!binding)
        co_return std::string("The catalog is not available.");
    const auto failure = co_await binding->settleAdditiveRestoreInvalidation(operation);
    if (failure)
        co_return failure->description();
    co_return std::nullopt;
}

constexpr char kRefusalMessage[] = "Ovelmere's catalog folder could not be read, so no backup archive was written.";
constexpr char kRefusalSummary[] = "Refused: the catalog folder could not be read.";

// Writes a refused backup to the operation log as a run of its own: begin, one error event, finish
// as failed. The recorder may be destroyed during any of the waits, so the guarded pointer is
// tested again before each further use. When no run could be begun, neither the event nor the
// ending is written.
QCoro::Task<void> recordRefusal(QPointer<OperationLogRecorder> log, std::string appDataPath, std::string reasonCode)
{
    if (!log)
        co_return;
    auto beginning = log->beginOperationLogRun(OperationLogRunKind::backup);
    const std::optional<int64_t> run = co_await beginning;
    if (!log || !run)
        co_return;
    std::vector<OperationLogEvent> events(1);
    events[0].severity = OperationLogSeverity::error;
    events[0].filePath = appDataPath;
    events[0].reasonCode = reasonCode;
    events[0].message = kRefusalMessage;
    events[0].readsFileFacts = true;
    auto appending = log->appendOperationLogEvents(run, std::move(events));
    co_await appending;
    if (!log)
        co_return;
    auto finishing = log->finishOperationLogRun(run, OperationLogOutcome::failed, 1, 0, 0, 1, std::string(kRefusalSummary));
    co_await finishing;
}

// Keeps the launch state for the alerts that follow; `state` lives as long as the application.
QCoro::Task<RestoreSwapVerdict> checkSwap(BackupRestoreService* service, RestoreSwapLaunchState* state)
{
    *state = co_await service->checkRestoreSwapAtLaunch();
    using Kind = RestoreSwapJournal::Verdict::Kind;
    // Translates the journal's verdict into the one the launch sequence uses. The whole state was
    // already stored through `state` above, since the alert needs more than this single value.
    switch (state->verdict.kind) {
    case Kind::halfSwapped: co_return RestoreSwapVerdict::halfSwapped;
    case Kind::didNotStart: co_return RestoreSwapVerdict::didNotStart;
    case Kind::completed: co_return RestoreSwapVerdict::completed;
    case Kind::noSwapPending: break;
    }
    co_return RestoreSwapVerdict::noSwapPending;
}

}  // namespace

// Fills the environment first, because it is moved into the service; a callback added to it after
// that would not arrive there. Callbacks whose wiring pointer is null are left unset.
BackupApplication::BackupApplication(platform::Preferences& preferences, Wiring wiring, QObject* parent)
    : QObject(parent)
    , m_wiring(std::move(wiring))
{
    BackupRestoreService::Environment environment;
    environment.locations = BackupLocations::current();
    environment.temporaryFolder = platform::temporaryFolder();
    environment.core = BackupCoreCalls::core();
    environment.alert = messageBoxPresenter(m_wiring.window);
    // Shared by the two closures below, which both outlive this constructor: one records the panel
    // it opens, the other rejects it. Once the panel is deleted the inner pointer turns null, and
    // a late cancel does nothing.
    auto openChooser = std::make_shared<QPointer<QFileDialog>>();
    // On the window the request named, else on the main window.
    environment.chooseFolder = [this, openChooser](BackupRestoreService::FolderPurpose purpose) {
        // m_service is still null while this closure is built. It is read through `this` only when
        // a folder is asked for, so the closure must not be called before the service has been
        // created below.
        QWidget* parent = m_service->folderChoiceWindow();
        if (!parent && m_wiring.window)
            parent = m_wiring.window();
        return chooseFolder(parent, purpose, *openChooser);
    };
    environment.cancelFolderChoice = [openChooser] {
        if (*openChooser)
            (*openChooser)->reject();
    };
    // Captured as a plain pointer by the service's and the reset's callbacks, so the guard has to
    // outlive both. A null guard is allowed: termination then counts as refused.
    QuitGuard* guard = m_wiring.quitGuard;
    environment.requestTermination = [guard] { return requestTermination(guard); };
    if (ScanCatalogueBinding* binding = m_wiring.binding) {
        // A guarded pointer, copied into each of the three closures, so that a call arriving after
        // the binding has been destroyed finds null instead of a dangling address.
        QPointer<ScanCatalogueBinding> held(binding);
        environment.beginCatalogueReplacement = [held](std::string operation, std::optional<std::string> staged,
                                                       std::optional<std::string> expected) {
            BackupRestoreService::ReplacementClaim claim;
            // A claim with neither an error nor an operation is the answer when the binding is
            // gone, and also when the replacement came back without an error or a barrier.
            if (!held)
                return claim;
            const auto replacement = held->beginCatalogueReplacement(operation, std::move(staged), std::move(expected));
            // An error takes precedence over a barrier, so a claim carries one or the other and
            // not both. The barrier's operation id is what the abandon and settle callbacks below
            // take to name the same replacement.
            if (replacement.error)
                claim.error = replacement.error->description();
            else if (replacement.barrier)
                claim.operation = replacement.barrier->operationID;
            return claim;
        };
        environment.abandonCatalogueReplacement = [held](QUuid operation) {
            if (held)
                held->abandonCatalogueReplacement(operation);
        };
        environment.settleAdditiveRestoreInvalidation = [held](QUuid operation) { return settleInvalidation(held, operation); };
    }
    if (NewJobAdmission* admission = m_wiring.admission)
        environment.setNewJobAdmissionOpen = [admission](bool open) { admission->setOpen(open); };
    if (OperationLogRecorder* log = m_wiring.operationLog)
        environment.closeOpenLogRuns = [log](std::string summary) { return log->closeInterruptedOperationLogRuns(std::move(summary)); };
    environment.catalogueDidChange = m_wiring.catalogueDidChange;
    environment.loadWholeLibraryRecords = m_wiring.loadWholeLibraryRecords;
    environment.reportOwedThumbnails = m_wiring.reportOwedThumbnails;
    environment.promptForMissingAccess = m_wiring.promptForMissingAccess;
    environment.startThumbnailBuild = m_wiring.startThumbnailBuild;
    environment.startStackSplit = m_wiring.startStackSplit;
    environment.drainStaleVectorMarks = m_wiring.drainStaleVectorMarks;
    environment.startSearchIndex = m_wiring.startSearchIndex;
    environment.searchIndexPausedByUser = m_wiring.searchIndexPausedByUser;
    environment.mergeRestoredBookmarks = m_wiring.mergeRestoredBookmarks;
    environment.restoreFolderGrants = m_wiring.restoreFolderGrants;
    environment.clearImportInterruptionNotice = m_wiring.clearImportInterruptionNotice;
    if (OperationLogRecorder* log = m_wiring.operationLog) {
        QPointer<OperationLogRecorder> held(log);
        // The strings are moved into the coroutine's own parameters, so the record can go on being
        // written after this call has returned.
        environment.recordRefusedBackup = [held](std::string appDataPath, std::string reasonCode) {
            return recordRefusal(held, std::move(appDataPath), std::move(reasonCode));
        };
    }
    // Owned by this object as its parent. It must exist before the reset service below, which
    // takes a reference to it.
    m_service = new BackupRestoreService(preferences, std::move(environment), this);
    if (m_wiring.writerActivity) {
        // Writer activity is read anew at each call. The busy check and the reason take separate
        // readings, so a writer that finishes between the two can change the answer.
        m_service->setWritersBusyCheck([activity = m_wiring.writerActivity] { return backupWritersBusy(activity()); });
        m_service->setWritersBusyReason(
            [activity = m_wiring.writerActivity] { return backupWritersBusyReason(activity()); });
    }
    // With no guard, the first callback reports that no editor is saving, while the second reports
    // that the quit was refused.
    m_reset = new AppDataResetService(*m_service,
                                      {.presentEditorWritingSave = [guard] { return guard && guard->presentEditorWritingSave(); },
                                       .requestTermination = [guard] { return requestTermination(guard); }},
                                      this);
}

void BackupApplication::resetAllData()
{
    // Queued with m_reset as the context, so the call is dropped if the reset service is destroyed
    // before the event loop reaches it.
    QMetaObject::invokeMethod(
        m_reset,
        [reset = m_reset] {
            // Tested inside the queued call, so the answer reflects the writers when the command
            // really runs and not when the menu item was pressed.
            if (!reset->writersIdle())
                reset->showResetUnavailable();
            else
                reset->resetAllData();
        },
        Qt::QueuedConnection);
}

void BackupApplication::addMenuCommands(QMenu& menu)
{
    BackupRestoreService* service = m_service;
    // Each command runs from the event loop, after the menu's activation has returned: its
    // dialogs are modal, and whoever activated the item must not wait for them.
    const auto later = [this](std::function<void()> command) {
        // Gives the slot its own copy of the command and queues it with this object as the
        // context; destroying the object discards commands still waiting.
        return [this, command = std::move(command)] { QMetaObject::invokeMethod(this, command, Qt::QueuedConnection); };
    };
    QAction* catalogue = menu.addAction(QStringLiteral("Back Up Catalog\u2026"));
    connect(catalogue, &QAction::triggered, this, later([service] { service->backUp(BackupMode::catalogueOnly); }));
    QAction* thumbnails = menu.addAction(QStringLiteral("Back Up Catalog and Thumbnails\u2026"));
    connect(thumbnails, &QAction::triggered, this, later([service] { service->backUp(BackupMode::withThumbnails); }));
    QAction* cancel = menu.addAction(QStringLiteral("Stop Backup"));
    // Not deferred like the others: the stop goes straight to the service when the item is
    // activated.
    connect(cancel, &QAction::triggered, service, &BackupRestoreService::cancelBackup);
    QAction* restore = menu.addAction(QStringLiteral("Restore from Backup\u2026"));
    // The returned task is dropped here. A QCoro coroutine starts at once and carries on by itself
    // after that, which is why chooseBackupToRestore has to guard against this object going away.
    connect(restore, &QAction::triggered, this, later([this] { chooseBackupToRestore(); }));
    QAction* setAside = menu.addAction(QStringLiteral("Set-Aside Copies\u2026"));
    connect(setAside, &QAction::triggered, this, later([this] { showSetAsideCopies(); }));
    // Captures the actions as plain pointers. They belong to `menu`, so the menu has to live as
    // long as the service can report a change.
    const auto refresh = [service, catalogue, thumbnails, cancel, restore] {
        catalogue->setEnabled(!service->isBusy());
        thumbnails->setEnabled(!service->isBusy());
        restore->setEnabled(!service->isBusy());
        cancel->setEnabled(service->isBackingUp());
    };
    connect(service, &BackupRestoreService::stateChanged, this, refresh);
    // stateChanged reports only later changes, so the commands get their first state from this
    // call.
    refresh();
    // The running backup's or restore's status line, with its percentage once it is known.
    connect(service, &BackupRestoreService::stateChanged, this, [this, service] {
        // The window is asked for at each change. With none, or with one that is not a
        // QMainWindow, there is no status bar to write to and the change is skipped.
        auto* window = qobject_cast<QMainWindow*>(m_wiring.window ? m_wiring.window() : nullptr);
        if (!window)
            return;
        QString line = QString::fromStdString(service->statusText());
        // The cast cuts the decimals off instead of rounding: a fraction of 0.995 is 99.5 and
        // shows as 99 %.
        if (!line.isEmpty() && service->progressFraction())
            line += QStringLiteral(" (%1 %)").arg(static_cast<int>(*service->progressFraction() * 100));
        if (line.isEmpty())
            window->statusBar()->clearMessage();
        else
            window->statusBar()->showMessage(line);
    });
}

QCoro::Task<void> BackupApplication::chooseBackupToRestore()
{
    // Each wait and the modal dialog let other events run, and those may destroy this object.
    // `self` is therefore tested before a member is used again.
    QPointer self(this);
    if (m_service->isBusy())
        co_return;
    // A folder is asked for only when none is stored. Dismissing that choice ends the command
    // without listing any backups.
    if (!m_service->storedBackupLocation()) {
        const auto folder = co_await m_service->chooseBackupFolder(BackupRestoreService::FolderPurpose::restore);
        if (!self || !folder)
            co_return;
    }
    std::vector<BackupListEntry> entries = co_await m_service->listBackups();
    if (!self)
        co_return;
    // On the heap and gone before the first suspension: the window deletes its children, so a
    // dialog living in this frame would be freed by the window while the restore still runs.
    QPointer dialog(new BackupRestoreDialog(std::move(entries), m_wiring.window ? m_wiring.window() : nullptr));
    const bool accepted = dialog->exec() == QDialog::Accepted;
    if (!dialog)
        co_return;
    // Both answers are copied out because the dialog is deleted on the next lines, before either
    // restore begins.
    const std::optional<BackupRestoreDialog::Choice> choice = dialog->choice();
    const std::optional<BackupListEntry> chosen = dialog->selectedEntry();
    delete dialog.data();
    // A dialog accepted without a choice or without a selected entry starts nothing, just as a
    // dismissed one does.
    if (!self || !accepted || !choice || !chosen)
        co_return;
    if (*choice == BackupRestoreDialog::Choice::fullRestore) {
        co_await m_service->requestFullRestore(*chosen);
        co_return;
    }
    // A preference that is absent, or holds any text other than the two tested here, means
    // currentWins, so an unknown value keeps the current data in a collision.
    const std::string stored = m_service->preferences().stringValue("backupCollisionPolicy").value_or("");
    const auto policy = stored == "ask"          ? BackupRestoreService::CollisionPolicy::ask
                        : stored == "backupWins" ? BackupRestoreService::CollisionPolicy::backupWins
                                                 : BackupRestoreService::CollisionPolicy::currentWins;
    co_await beginAdditiveRestore(*m_service, *chosen, policy);
}

void BackupApplication::showSetAsideCopies()
{
    auto* dialog = new SetAsideCopiesDialog(*m_service, m_wiring.window ? m_wiring.window() : nullptr);
    // Nothing here keeps the pointer: the dialog frees itself when it is closed.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // open() shows the dialog and returns at once, unlike exec(), so the refresh below runs while
    // it is already on screen.
    dialog->open();
    dialog->refresh();
}

namespace {

// The backups a person could restore after setting a damaged catalogue aside, newest first.
QCoro::Task<std::vector<std::string>> restorableBackupNames(QPointer<BackupRestoreService> service)
{
    std::vector<std::string> names;
    if (!service)
        co_return names;
    std::vector<BackupListEntry> entries = co_await service->listBackups();
    // Sorted here so that the result does not rest on the order listBackups uses; the greater
    // modification date comes first.
    std::sort(entries.begin(), entries.end(),
              [](const BackupListEntry& a, const BackupListEntry& b) { return a.modifiedDate > b.modifiedDate; });
    // A backup without a manifest is left out of the names offered. Of three entries where the
    // newest has none, the other two remain, still newest first.
    for (const BackupListEntry& entry : entries)
        if (entry.manifest)
            names.push_back(entry.fileName);
    co_return names;
}

}  // namespace

// The steps hold plain pointers to the service and to m_launchState, so this object has to outlive
// them.
void BackupApplication::installLaunchSteps(LaunchServices& services)
{
    BackupRestoreService* service = m_service;
    RestoreSwapLaunchState* state = &m_launchState;
    services.checkRestoreSwap = [service, state] { return checkSwap(service, state); };
    // Reads the state checkRestoreSwap stored. Run before that check, it would show an alert for a
    // default state. The application is ended only after the alert call has returned, and only if
    // the wiring gave a way to do so.
    services.presentInterruptedRestoreAlert = [service, state, end = m_wiring.endApplication] {
        service->showInterruptedRestoreAlert(*state);
        if (end)
            end();
    };
    services.presentRestoreDidNotStartAlert = [service] { service->showRestoreDidNotStartAlert(); };
    services.replayRestoredPreferences = [service] { return service->replayRestoredPreferencesIfNeeded(); };
    services.restoredPreferencesHandoff = [service] { return service->handoffState(); };
    services.finishRestoredLibraryHandoff = [service] { return service->finishRestoredSettingsHandoff(); };
    services.backupsFound = [service] { return restorableBackupNames(service); };
}

}  // namespace ovelmere
