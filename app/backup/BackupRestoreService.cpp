/*
 * Runs backups, full restores and the deletion of set-aside copies as coroutines that hand
 * blocking file work to the metadata and copy queues. backUp settles on a folder, takes the busy
 * state, awaits the stages in runBackup and then clears up in finishBackupRun; requestFullRestore
 * surrounds runFullRestore with finishRestoring in a similar way. Between stages these runs check
 * a QPointer, because the service may be deleted during a wait and its members must not be touched
 * after that. A full restore only stages the catalog and settings here; a helper script takes over
 * once the program quits.
 */
#include "app/backup/BackupRestoreService.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include <QEvent>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotimer.h>

#include "app/backup/BackupInventory.h"
#include "app/backup/BackupLeftovers.h"
#include "app/backup/BackupPhrases.h"
#include "app/backup/BackupThumbnailInstaller.h"
#include "app/backup/QuitTimeScripts.h"
#include "app/backup/RestoreLaunchAlerts.h"
#include "app/backup/RestoreStaging.h"
#include "app/backup/SetAsideCopies.h"
#include "app/gallery/common/GalleryThumbnailWriteFence.h"
#include "app/infrastructure/process/ConsoleLine.h"
#include "app/infrastructure/queues/BlockingFileQueues.h"
#include "platform/bookmarks/Bookmark.h"
#include "platform/log/Logger.h"
#include "platform/prefs/Preferences.h"

namespace ovelmere {
namespace {

// The preference that holds the bookmark of the chosen backup folder. A full restore also hands
// its value to the preparation of the staged settings.
constexpr char kBookmarkKey[] = "backupLocationBookmark";
constexpr char kRestoreWaiting[] = "A restore is already waiting for you to quit. Quit Ovelmere to finish it.";
constexpr char kWritersBusyText[] =
    "Finish or stop the current import, build, copy, culling, face-recognition job, or curation change first.";

// Runs blocking work on the copy queue and gives its result to the awaiting coroutine. The
// callable is moved to the worker and may outlive the service, so callers capture values, and the
// cancel flag as a shared pointer, instead of the service itself.
template <typename Work>
auto onCopyQueue(Work work) -> QCoro::Task<decltype(work())>
{
    auto running = QtConcurrent::run(&blockingCopyQueue(), std::move(work));
    co_return co_await running;
}

std::string upperFirst(std::string text)
{
    // std::toupper is undefined for negative values other than EOF, so a byte above 127 has to
    // pass through unsigned char first. An empty text is returned as it is.
    if (!text.empty())
        text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    return text;
}

std::string lowered(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// An absent mode compares unequal to catalogueOnly and is therefore titled "Catalog with
// thumbnails".
std::string modeTitle(std::optional<BackupMode> mode)
{
    return mode == BackupMode::catalogueOnly ? "Catalog only" : "Catalog with thumbnails";
}

// Watches the window a folder chooser is shown on: once it is closed (or hidden by the program)
// or deleted, `gone` runs. A minimised window, which the window system hides, stays.
class ChooserWindowWatch : public QObject {
public:
    // The watcher is the context of the destroyed connection as well as the event filter, so
    // deleting the watcher ends both. chooseBackupFolder uses this to stop watching once the
    // choice is over.
    ChooserWindowWatch(QWidget& window, std::function<void()> gone)
        : m_gone(std::move(gone))
    {
        window.installEventFilter(this);
        connect(&window, &QObject::destroyed, this, [this] { m_gone(); });
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Qt marks events that come from the window system as spontaneous. Minimising therefore
        // does not count as gone, while hide() or close() called within the program does.
        if (event->type() == QEvent::Hide && !event->spontaneous())
            m_gone();
        // The base class returns false, so the event still reaches the window.
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_gone;
};

bool isUsableWindow(const QWidget* window)
{
    return window && window->isVisible() && !window->isMinimized();
}

}  // namespace

// Closes job admission before the settings handoff is created, and gives the handoff the same
// callback. Keep that order: the handoff must not find its work preceded by a later closing call.
// The stored bookmark is then resolved just to fill the display path; a stale one is not renewed
// here but in storedBackupLocation.
BackupRestoreService::BackupRestoreService(platform::Preferences& preferences, Environment environment, QObject* parent)
    : QObject(parent)
    , m_preferences(preferences)
    , m_environment(std::move(environment))
{
    if (m_environment.setNewJobAdmissionOpen)
        m_environment.setNewJobAdmissionOpen(false);
    m_handoff = new RestoredSettingsHandoff(m_preferences, m_environment.locations.pendingPreferencesFile(),
                                            m_environment.setNewJobAdmissionOpen, m_environment.closeOpenLogRuns,
                                            m_environment.clearImportInterruptionNotice, this);
    if (const auto data = m_preferences.dataValue(kBookmarkKey)) {
        const platform::BookmarkResolution resolved = platform::resolveBookmark(*data);
        if (resolved.state != platform::BookmarkState::failed)
            m_backupLocationDisplayPath = resolved.path;
    }
}

// Unchanged text emits nothing, so repeated ticks with the same words do not make listeners
// refresh. setProgressFraction follows the same rule.
void BackupRestoreService::setStatusText(const std::string& text)
{
    if (m_statusText == text)
        return;
    m_statusText = text;
    emit stateChanged();
}

void BackupRestoreService::setProgressFraction(std::optional<double> fraction)
{
    if (m_progressFraction == fraction)
        return;
    m_progressFraction = fraction;
    emit stateChanged();
}

void BackupRestoreService::warn(const std::string& title, const std::string& message)
{
    if (m_environment.alert)
        m_environment.alert({.style = BackupAlert::Style::warning, .title = title, .message = message});
}

void BackupRestoreService::inform(const std::string& title, const std::string& message)
{
    if (m_environment.alert)
        m_environment.alert({.style = BackupAlert::Style::informational, .title = title, .message = message});
}

// Wraps `apply` in a sink that workers can call. Each tick is copied and queued to the service's
// thread, so `apply` can change members and emit signals there. It runs after the sink has
// returned, hence the second check of the pointer inside the queued call. The shared pointer lets
// the queued calls use one function object rather than copy it for each tick.
BackupProgressSink BackupRestoreService::mainThreadSink(std::function<void(const BackupProgressTick&)> apply)
{
    QPointer<BackupRestoreService> self(this);
    auto shared = std::make_shared<std::function<void(const BackupProgressTick&)>>(std::move(apply));
    return [self, shared](const BackupProgressTick& tick) {
        if (!self)
            return;
        QMetaObject::invokeMethod(
            self.data(),
            [self, shared, tick] {
                if (self)
                    (*shared)(tick);
            },
            Qt::QueuedConnection);
    };
}

// True only when a busy check is installed and reports no writers; without a check the answer is
// the same as busy. A refusal logs the reason, if there is one, and tells the user. Callers ask
// again after waits and dialogs, since a job can start in between.
bool BackupRestoreService::confirmWritersIdle()
{
    if (m_writersBusyCheck && !m_writersBusyCheck())
        return true;
    if (const std::optional<std::string> reason = m_writersBusyReason ? m_writersBusyReason() : std::nullopt)
        platform::Logger(std::string(platform::kAppLogSubsystem), "Backup")
            .notice("Backup and restore wait because " + *reason + ".");
    if (m_environment.alert)
        m_environment.alert({.style = BackupAlert::Style::informational,
                             .title = "Backup and restore are unavailable",
                             .message = kWritersBusyText});
    return false;
}

std::optional<std::filesystem::path> BackupRestoreService::storedBackupLocation()
{
    const auto data = m_preferences.dataValue(kBookmarkKey);
    if (!data)
        return std::nullopt;
    const platform::BookmarkResolution resolved = platform::resolveBookmark(*data);
    if (resolved.state == platform::BookmarkState::failed)
        return std::nullopt;
    const std::filesystem::path folder = resolved.path;
    // A stale bookmark still resolved to a folder, so it is renewed from that path. If the renewal
    // fails the user is warned, but the folder is returned and can be used this time.
    if (resolved.isStale() && !storeBackupLocation(folder))
        warn("Cannot save the backup location", "The backup folder could not be remembered.");
    return folder;
}

// Mints a bookmark for the folder, stores it and reads it back. Only a value that reads back
// unchanged counts as stored; otherwise the previous bookmark is put back, or the key removed if
// there was none, so that a failed attempt does not lose the old location. The display path and
// the signal follow only on success.
bool BackupRestoreService::storeBackupLocation(const std::filesystem::path& folder)
{
    const platform::MintedBookmark minted = platform::mintBookmark(folder.string());
    if (!minted.ok())
        return false;
    const auto previous = m_preferences.dataValue(kBookmarkKey);
    m_preferences.setData(kBookmarkKey, minted.data);
    if (m_preferences.dataValue(kBookmarkKey) != minted.data) {
        if (previous)
            m_preferences.setData(kBookmarkKey, *previous);
        else
            m_preferences.remove(kBookmarkKey);
        return false;
    }
    m_backupLocationDisplayPath = folder.string();
    emit stateChanged();
    return true;
}

// Shows the chooser, checks the picked folder on the metadata queue and stores it. The result is
// empty if the user picks nothing, the choice is cancelled, the folder lacks a permission or its
// bookmark cannot be stored. The last two also warn, unless the choice is no longer wanted.
QCoro::Task<std::optional<std::filesystem::path>> BackupRestoreService::chooseBackupFolder(FolderPurpose purpose,
                                                                                            QWidget* window)
{
    if (isBusy() || !m_environment.chooseFolder)
        co_return std::nullopt;
    QWidget* parent = window ? window->window() : nullptr;
    // A choice for the settings needs a visible window that is not minimised. A choice made for a
    // backup goes on without a parent window instead.
    if (!isUsableWindow(parent)) {
        if (purpose == FolderPurpose::settings)
            co_return std::nullopt;
        parent = nullptr;
    }
    const QPointer<QWidget> shownOn(parent);
    m_isChoosingBackupLocation = true;
    m_folderChoiceCancelled = false;
    m_folderChoiceWindow = parent;
    // The window's closing cancels the choice, whatever the user answers afterwards.
    std::unique_ptr<ChooserWindowWatch> watch;
    // The callback holds a QPointer, so a window that closes after the service is gone does
    // nothing.
    if (parent)
        watch = std::make_unique<ChooserWindowWatch>(*parent, [owner = QPointer(this)] {
            if (owner)
                owner->cancelFolderChoice();
        });
    emit stateChanged();
    // Still wanted: not cancelled, no backup or restore begun, and the window still shown.
    const auto stillWanted = [this, parent, &shownOn] {
        return !m_folderChoiceCancelled && !m_isBackingUp && !m_isRestoring &&
               (!parent || (shownOn && shownOn->isVisible()));
    };
    const std::optional<std::filesystem::path> chosen = m_environment.chooseFolder(purpose);
    std::optional<std::filesystem::path> result;
    // Cancelling or closing the window can happen while the chooser is open, so even a returned
    // folder is dropped if it is no longer wanted.
    if (chosen && stillWanted()) {
        QPointer self(this);
        const std::filesystem::path folder = *chosen;
        // None when the folder is usable, else the permission it lacks: a folder that cannot be
        // read fails as unreadable for either purpose, a backup's folder also needs writing.
        enum class Lacking { reading, writing };
        auto blockingStep0 = runOnBlockingMetadataQueue([folder, purpose]() -> std::optional<Lacking> {
            std::error_code error;
            // A directory needs execute permission as well as read permission, since without it
            // the entries inside cannot be reached.
            if (!std::filesystem::is_directory(folder, error) || ::access(folder.c_str(), R_OK | X_OK) != 0)
                return Lacking::reading;
            if (purpose == FolderPurpose::backup && ::access(folder.c_str(), W_OK) != 0)
                return Lacking::writing;
            return std::nullopt;
        });
        const std::optional<Lacking> lacking = co_await blockingStep0;
        if (!self)
            co_return std::nullopt;
        // The choice is checked again once the folder is validated: a cancel, a closed window or
        // a backup or restore begun meanwhile gives none.
        const bool wanted = stillWanted();
        const std::string name = folder.filename().string();
        if (wanted && lacking)
            warn("Cannot save the backup location",
                 *lacking == Lacking::writing ? "You don't have permission to save in the folder \"" + name + "\"."
                                              : "You don't have permission to read the folder \"" + name + "\".");
        else if (wanted && !storeBackupLocation(folder))
            warn("Cannot save the backup location", "The backup folder could not be remembered.");
        else if (wanted)
            result = folder;
    }
    // Watching ends before the choice is marked as over, so a later closing of the window does not
    // cancel anything.
    watch.reset();
    m_folderChoiceWindow = nullptr;
    m_isChoosingBackupLocation = false;
    emit stateChanged();
    co_return result;
}

// Sets the flag that the running backup shares with its archive writer. The run ends when it next
// looks at the flag, not at once. Without a run there is no flag and nothing happens.
void BackupRestoreService::cancelBackup()
{
    if (m_cancellation)
        m_cancellation->cancel();
}

void BackupRestoreService::cancelFolderChoice()
{
    // Lets a cancel through once per choice. A window that is first hidden and then destroyed
    // reports twice, but the chooser is told to close only the first time.
    if (!m_isChoosingBackupLocation || m_folderChoiceCancelled)
        return;
    m_folderChoiceCancelled = true;
    if (m_environment.cancelFolderChoice)
        m_environment.cancelFolderChoice();
}

// Stops a backup that has not yet begun to write its archive; one already writing is left alone.
// It also works before the cancel flag exists, by marking the request number: with request 3
// waiting for a folder, 3 is marked and backUp stops after its wait. The next backup takes number
// 4 and is not affected.
void BackupRestoreService::cancelPreparingBackup()
{
    cancelFolderChoice();
    if (m_isBackingUp && !m_isPreparingBackup)
        return;
    m_cancelledBackupRequest = m_backupRequest;
    if (m_cancellation)
        m_cancellation->cancel();
}

// Finds a writable folder, either the stored one or one chosen now, and then runs the backup. The
// busy state is taken only after these waits, so each of them is followed by new checks for a
// deleted service, a cancel, another run and busy writers. From taking the state to
// finishBackupRun, every way out of runBackup passes through the same clean-up.
QCoro::Task<void> BackupRestoreService::backUp(BackupMode mode, QWidget* window)
{
    if (isBusy() || !confirmWritersIdle())
        co_return;
    QPointer self(this);
    const int64_t request = ++m_backupRequest;
    const auto cancelled = [this, request] { return m_cancelledBackupRequest == request; };
    std::optional<std::filesystem::path> folder = storedBackupLocation();
    if (!folder) {
        folder = co_await chooseBackupFolder(FolderPurpose::backup, window);
        // The pointer is tested first because the checks after it read members of the service.
        if (!self || !folder || cancelled() || isBusy() || !confirmWritersIdle())
            co_return;
    } else {
        const std::filesystem::path place = *folder;
        auto blockingStep1 = runOnBlockingMetadataQueue([place] {
            std::error_code error;
            return std::filesystem::is_directory(place, error) && ::access(place.c_str(), W_OK) == 0;
        });
        const bool writable = co_await blockingStep1;
        if (!self || cancelled() || isBusy())
            co_return;
        if (!writable) {
            warn("Cannot write to the backup location", "Choose a writable folder in Backup settings, then try again.");
            co_return;
        }
        if (!confirmWritersIdle())
            co_return;
    }
    // Each run gets a new flag, so a cancel of an earlier run cannot stop this one. runBackup
    // receives its own shared pointer and does not depend on the member staying set.
    m_cancellation = std::make_shared<BackupCancellationFlag>();
    // Begins the snapshot before the first stage waits for ordinary thumbnail writers.
    // finishBackupRun ends it again, so the two calls must stay paired.
    GalleryThumbnailWriteFence::shared().beginBackupSnapshot();
    m_busyEpoch += 1;
    m_isBackingUp = true;
    m_isPreparingBackup = true;
    m_statusText = "Preparing " + backupModeWords(mode) + "\u2026";
    m_progressFraction = std::nullopt;
    emit stateChanged();
    co_await runBackup(*folder, mode, m_cancellation);
    if (self)
        finishBackupRun();
}

// Undoes what backUp set up: it ends the thumbnail snapshot, resets the state and drops the cancel
// flag. The search index is started last, when the service no longer shows a backup in progress.
// It runs after success, failure and cancellation alike.
void BackupRestoreService::finishBackupRun()
{
    GalleryThumbnailWriteFence::shared().endBackupSnapshot();
    m_isBackingUp = false;
    m_isPreparingBackup = false;
    m_statusText.clear();
    m_progressFraction = std::nullopt;
    m_cancellation.reset();
    emit stateChanged();
    if (m_environment.startSearchIndex)
        m_environment.startSearchIndex();
}

// Takes a backup through its stages: settle pending writes, checkpoint the catalog, save settings,
// count, list files, build the manifest, write the archive and report. The order matters, because
// the files are listed and read only after pending changes have been brought into them. It returns
// early on failure or cancellation and leaves the busy state to backUp.
QCoro::Task<void> BackupRestoreService::runBackup(std::filesystem::path folder, BackupMode mode,
                                                  std::shared_ptr<BackupCancellationFlag> flag)
{
    QPointer self(this);
    setStatusText("Preparing backup: settling thumbnail and search updates\u2026");
    const std::filesystem::path temporaryFolder = m_environment.temporaryFolder;
    auto blockingStep2 = runOnBlockingMetadataQueue([temporaryFolder] {
        sweepBackupTemporaries(temporaryFolder);
        // This wait can block, so it runs on the metadata queue and not on the service's thread.
        GalleryThumbnailWriteFence::shared().waitForOrdinaryWriters();
        return true;
    });
    co_await blockingStep2;
    if (!self || flag->isCancelled())
        co_return;
    // This hook is optional and skipped when absent, but if it runs and fails, the backup stops.
    if (m_environment.drainStaleVectorMarks) {
        const bool drained = co_await m_environment.drainStaleVectorMarks();
        if (!self)
            co_return;
        if (!drained) {
            warn("Backup failed", "Ovelmere could not save pending search index updates. No backup was written.");
            co_return;
        }
    }
    if (flag->isCancelled())
        co_return;

    setStatusText("Preparing backup: checkpointing the catalog\u2026");
    // Starts as false, so a missing checkpoint hook stops the backup just as a failed checkpoint
    // does.
    bool checkpointed = false;
    if (m_environment.core.checkpointCatalogue)
        checkpointed = co_await m_environment.core.checkpointCatalogue();
    if (!self)
        co_return;
    if (!checkpointed) {
        warn("Backup failed", "The catalog could not be checkpointed. Nothing was written.");
        co_return;
    }
    if (flag->isCancelled())
        co_return;
    // A failed reading does not stop the backup. The manifest is then made without the catalog's
    // file identity.
    const CatalogueIdentityReading incarnation = co_await m_environment.core.catalogueIncarnation();
    if (!self)
        co_return;

    setStatusText("Preparing backup: saving settings\u2026");
    if (!m_preferences.synchronize().ok()) {
        warn("Backup failed", "The current settings could not be saved. No backup was written.");
        co_return;
    }
    setStatusText("Preparing backup: counting catalog records\u2026");
    const BackupCountsInput counts = co_await m_environment.core.backupManifestCounts();
    if (!self)
        co_return;

    setStatusText("Preparing " + backupModeWords(mode) + ": listing files\u2026");
    const BackupLocations locations = m_environment.locations;
    auto blockingStep3 = runOnBlockingMetadataQueue([mode, locations] { return enumerateBackupFiles(mode, locations); });
    const BackupEnumeration inventory =
        co_await blockingStep3;
    if (!self)
        co_return;
    setStatusText("Preparing backup: finalizing the file inventory\u2026");
    if (inventory.files.empty()) {
        warn("Backup failed", "Ovelmere could not find its catalog files.");
        co_return;
    }
    // The sum of the source sizes serves as the expected size for the growth poll. For example,
    // files of 300 and 700 bytes give 1000. It is an estimate, as an archive need not be as large
    // as its contents.
    int64_t approximateBytes = 0;
    for (const BackupFileEntry& entry : inventory.files)
        approximateBytes += entry.fileSize;
    const auto createdAt = std::chrono::system_clock::now();
    auto blockingStep4 = runOnBlockingMetadataQueue([folder, createdAt, mode] { return uniqueArchiveURL(folder, createdAt, mode); });
    const std::filesystem::path archive =
        co_await blockingStep4;
    if (!self)
        co_return;
    // The suffix is added to the whole name, so "a.zip" gives "a.zip.partial" in the same folder.
    // The writer receives both paths, and the growth poll measures this one.
    const std::filesystem::path partial = archive.string() + ".partial";
    const BackupPreflightDecision decision =
        BackupPreflightDecision::make(inventory.appdataEnumerated, locations.appData.string());
    // A refused run writes no archive. It removes a part-file of the same name if there is one,
    // ignores whether that worked, and then records and explains the refusal.
    if (!decision.writesArchive) {
        auto blockingStep5 = runOnBlockingMetadataQueue([partial] { return ::unlink(partial.c_str()) == 0; });
        co_await blockingStep5;
        if (self)
            co_await finishRefusedRun(decision);
        co_return;
    }

    const std::vector<BackupFileEntry> files = inventory.files;
    // The digest goes into the manifest, so it has to be ready before the manifest is made and
    // encoded.
    auto blockingStep6 = runOnBlockingMetadataQueue([files] { return requiredPayloadDigest(files); });
    const std::string digest = co_await blockingStep6;
    if (!self)
        co_return;
    const BackupManifest manifest = makeBackupManifest(
        {.mode = mode,
         .createdAt = createdAt,
         .counts = counts,
         .inventory = &inventory,
         .digest = digest,
         .incarnationFileIdentity = incarnation.error ? std::nullopt : std::optional(incarnation.fileIdentity)});
    std::string encoded;
    try {
        encoded = manifest.encode();
    } catch (const std::exception&) {
        warn("Backup failed", "The manifest could not be encoded.");
        co_return;
    }
    const std::string partialName = partial.filename().string();
    // Runs before the writer starts, so this run has not yet created its own part-file. The
    // outcome is kept for the closing message.
    auto blockingStep7 = runOnBlockingMetadataQueue(
        [folder, partialName] { return sweepLeftoverPartFiles(folder, std::chrono::system_clock::now(), partialName, 200); });
    const PartialSweepOutcome swept = co_await blockingStep7;
    if (!self || flag->isCancelled())
        co_return;
    // Preparation ends here. From now on cancelPreparingBackup no longer stops the run, while
    // cancelBackup still does through the flag.
    m_isPreparingBackup = false;

    // Status from the writer's ticks; the fraction from the part-file's growth.
    const std::string words = backupModeWords(mode);
    // Ticks arrive through the service's event queue. Three of twelve gives "3 of 12 files", and a
    // total of one gives "1 of 1 file".
    const BackupProgressSink sink = mainThreadSink([this, words](const BackupProgressTick& tick) {
        setStatusText("Creating " + words + "\u2026 " + std::to_string(tick.processed) + " of " + std::to_string(tick.total)
                      + (tick.total == 1 ? " file" : " files"));
    });
    ArchiveGrowthPoll growth(
        partial, approximateBytes,
        m_environment.readPartFileSize ? m_environment.readPartFileSize : ArchiveGrowthPoll::SizeReader(archiveFileSize),
        blockingMetadataQueue(), [self](double fraction) {
            if (self)
                self->setProgressFraction(fraction);
        });
    growth.start();
    const std::filesystem::path temporary = m_environment.temporaryFolder;
    const std::optional<std::string> identity = manifest.catalogueFileIdentity;
    const bool stamps = mode == BackupMode::withThumbnails;
    // Everything the writer needs is captured by value, and the flag by shared pointer, so the
    // writer can finish even if the service is deleted meanwhile.
    auto blockingStep8 = onCopyQueue([files, encoded, identity, stamps, partial, archive, sink, flag, temporary] {
        return writeBackupArchive(files, encoded, identity, stamps, partial, archive, sink, *flag, temporary);
    });
    const BackupZipOutcome outcome = co_await blockingStep8;
    if (!self)
        co_return;
    growth.stop();
    // An error is reported even if the run was also cancelled. A plain cancel ends without a
    // message.
    if (outcome.errorMessage) {
        warn("Backup failed", *outcome.errorMessage);
        co_return;
    }
    if (outcome.wasCancelled)
        co_return;
    // Measures the finished archive instead of reusing the estimate. If the size cannot be read,
    // the backup still counts as complete and the message says "size unknown".
    auto blockingStep9 = runOnBlockingMetadataQueue([archive] { return archiveFileSize(archive); });
    const std::optional<int64_t> size = co_await blockingStep9;
    if (!self)
        co_return;
    std::string message = upperFirst(photoVideoCountPhrase(manifest.imageCount, manifest.videoCount)) + " backed up to \""
                          + archive.filename().string() + "\" (" + (size ? byteCountText(*size) : "size unknown") + ") in "
                          + folder.string() + ".\n\n";
    // A thumbnail cache that could not be listed in full does not make the backup fail, so the
    // message has to say that some of it may be absent.
    if (mode == BackupMode::withThumbnails)
        message += inventory.thumbnailsEnumerated
                       ? "The thumbnail cache was included (" + fileCountPhrase(manifest.thumbnailFileCount) + ")."
                       : "The thumbnail cache could not be read, so this backup may not contain all of it.";
    else
        message += "The thumbnail cache was not included; Ovelmere can rebuild missing thumbnails.";
    message += "\n\nYour original photo and video files are not included in a backup \u2014 back them up separately.";
    // One removed file reads "1 leftover part-file" and two read "2 leftover part-files"; with
    // none, the sentence is left out.
    if (swept.removed > 0)
        message += "\n\nAlso removed " + std::to_string(swept.removed) + " leftover part-file" + (swept.removed == 1 ? "" : "s")
                   + " from an interrupted backup (" + byteCountText(swept.bytesReclaimed) + ").";
    inform(modeTitle(mode) + " backup complete", message);
}

// Records the refusal, if a hook for that is set, and then warns the user. The decision is taken
// by reference, which holds because runBackup keeps it in its own frame while it awaits this call.
QCoro::Task<void> BackupRestoreService::finishRefusedRun(const BackupPreflightDecision& decision)
{
    QPointer self(this);
    if (m_environment.recordRefusedBackup) {
        auto recording = m_environment.recordRefusedBackup(m_environment.locations.appData.string(),
                                                           decision.failureReason.value_or("catalogue_folder_unreadable"));
        co_await recording;
    }
    if (self)
        warn(decision.alertTitle.value_or("Backup not made"), decision.alertBody.value_or(""));
}

// With no usable stored location the list is empty, just as for a folder without backups, so
// callers cannot tell the two apart from the result.
QCoro::Task<std::vector<BackupListEntry>> BackupRestoreService::listBackups()
{
    const auto folder = storedBackupLocation();
    if (!folder)
        co_return std::vector<BackupListEntry>{};
    const std::filesystem::path place = *folder;
    // The namespace is spelled out because the member of the same name would otherwise hide the
    // free function.
    auto blockingStep10 = runOnBlockingMetadataQueue([place] { return ovelmere::listBackups(place); });
    co_return co_await blockingStep10;
}

// The marker itself is examined without following a link, so a symbolic link whose target is gone
// still counts as armed.
bool BackupRestoreService::isRestoreAlreadyArmed() const
{
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(m_environment.locations.restoreSwapMarker(), error));
}

// Checks that a restore is allowed and that the backup can be read, asks the user, and then takes
// the restoring state around runFullRestore. Nothing is unpacked or changed before the user
// agrees.
QCoro::Task<void> BackupRestoreService::requestFullRestore(BackupListEntry entry)
{
    if (isBusy())
        co_return;
    if (isRestoreAlreadyArmed()) {
        warn("Ovelmere is finishing a restore", kRestoreWaiting);
        co_return;
    }
    if (!confirmWritersIdle())
        co_return;
    if (!entry.manifest) {
        warn("Cannot restore this backup",
             "The backup's manifest could not be read. The file may be damaged or not a Ovelmere backup.");
        co_return;
    }
    const BackupManifest& manifest = *entry.manifest;
    // Refuses formats newer than this code handles. A format version of 2 is refused, and so is a
    // thumbnail stamp version other than 1; a missing stamp version is accepted and gets its own
    // wording below.
    if (manifest.formatVersion > 1 || (manifest.thumbnailStampFormatVersion && *manifest.thumbnailStampFormatVersion != 1)) {
        warn("Cannot restore this backup", "This backup was made by a newer version of Ovelmere. Update the app, then restore.");
        co_return;
    }
    // Worked out once and passed on to runFullRestore, so the folder named in the question is the
    // one the helper is given.
    const std::filesystem::path shelf =
        preRestoreFolderURL(m_environment.locations.applicationSupport(), std::chrono::system_clock::now());
    std::string text = "This restores the backup from " + displayCreatedAt(manifest.createdAt) + " ("
                       + photoVideoCountPhrase(manifest.imageCount, manifest.videoCount) + ", "
                       + lowered(modeTitle(manifest.backupMode)) + ").\n\n";
    if (manifest.backupMode == BackupMode::catalogueOnly)
        text += "Your thumbnails stay where they are. This Catalog Only backup has none of its own, so Ovelmere will "
                "rebuild any the restored catalog is missing.";
    else if (!manifest.thumbnailStampFormatVersion)
        text += "Missing thumbnails will be added. This older backup did not save exact thumbnail timestamps, so some "
                "restored thumbnails may be refreshed.";
    else
        text += "Your thumbnails stay where they are. Any thumbnails this backup has that you do not will be added to them.";
    text += "\n\nYour current catalog and settings will be set aside at:\n" + shelf.string();
    text += "\n\nThis copy is kept until you delete it (Settings \u25B8 Backup \u25B8 Set-Aside Copies).\n\n"
            "Original photo and video files are not affected. Ovelmere will restart to complete the restore.";
    // The answer is the index of the button: 0 for Cancel, which is also the default, and 1 for
    // going ahead. Without an alert hook it is -1, so a restore does not start without consent.
    const int answer = m_environment.alert ? m_environment.alert({.style = BackupAlert::Style::critical,
                                                                  .title = "Replace your current catalog with this backup?",
                                                                  .message = text,
                                                                  .buttons = {"Cancel", "Restore and Restart"},
                                                                  .defaultButton = 0})
                                           : -1;
    // Other work may have begun while the question was open, so the state is checked again before
    // it is taken.
    if (answer != 1 || m_isBackingUp || m_isRestoring || !confirmWritersIdle())
        co_return;
    m_busyEpoch += 1;
    m_isRestoring = true;
    m_statusText = "Preparing restore\u2026";
    m_progressFraction = std::nullopt;
    emit stateChanged();
    QPointer self(this);
    // The entry is moved away here, so the `manifest` reference into it must not be used after
    // this line.
    co_await runFullRestore(std::move(entry), shelf);
    // While the program is quitting, the restoring state stays set, so no new backup or restore
    // starts before the process ends. It is released if the restore failed or the quit was
    // refused.
    if (self && !m_isRequestingFullRestoreRestart)
        finishRestoring();
}

// Takes the restoring state with the caller's status text. If a backup or restore is already
// running it returns false and changes nothing. A successful claim is released by finishRestoring.
bool BackupRestoreService::claimRestore(const std::string& status)
{
    if (m_isBackingUp || m_isRestoring)
        return false;
    m_busyEpoch += 1;
    m_isRestoring = true;
    m_statusText = status;
    m_progressFraction = std::nullopt;
    emit stateChanged();
    return true;
}

// Clears the restoring state and its progress, then starts the search index again if a hook for it
// is set.
void BackupRestoreService::finishRestoring()
{
    m_isRestoring = false;
    m_statusText.clear();
    m_progressFraction = std::nullopt;
    emit stateChanged();
    if (m_environment.startSearchIndex)
        m_environment.startSearchIndex();
}

// Unpacks the backup into the staging folder, checks the catalog there, adds thumbnails, prepares
// the staged settings and launches the helper script before asking the program to quit. The live
// catalog and settings are not replaced here. Thumbnails are the exception: they go straight into
// the live cache, so they can remain there even if a later step fails.
QCoro::Task<void> BackupRestoreService::runFullRestore(BackupListEntry entry, std::filesystem::path shelf)
{
    QPointer self(this);
    const BackupLocations locations = m_environment.locations;
    const std::filesystem::path staging = locations.stagingFolder();
    const std::filesystem::path archive = entry.url;
    const BackupManifest manifest = *entry.manifest;
    const auto identity = entry.archiveIdentity;
    // Errors are ignored because this runs when a restore is already being given up, and the
    // message about that failure matters more than leftover files.
    const auto removeStaging = [staging] {
        std::error_code ignored;
        std::filesystem::remove_all(staging, ignored);
    };

    setStatusText("Unpacking backup\u2026");
    const BackupProgressSink unpackSink = mainThreadSink([this](const BackupProgressTick& tick) {
        setStatusText("Unpacking backup\u2026 " + std::to_string(tick.processed) + " of " + std::to_string(tick.total)
                      + (tick.total == 1 ? " file" : " files"));
        const double divisor = tick.total >= 2 ? static_cast<double>(tick.total) : 1.0;
        // Bytes are preferred: 300 of 1200 gives 0.25. Without a byte total, files are used, so 3
        // of 12 also gives 0.25. The divisor is at least 1, which avoids dividing by zero when
        // there are no files.
        setProgressFraction(tick.totalBytes >= 1 ? static_cast<double>(tick.processedBytes) / static_cast<double>(tick.totalBytes)
                                                 : static_cast<double>(tick.processed) / divisor);
    });
    auto blockingStep11 = onCopyQueue(
        [archive, identity, manifest, staging, unpackSink] { return unpackBackupForRestore(archive, identity, manifest, staging, unpackSink); });
    const UnzipOutcome unpacked = co_await blockingStep11;
    if (!self)
        co_return;
    // The identity in the outcome is what marks success. It is also passed to the thumbnail step,
    // which then works from the archive identity that unpacking reported.
    if (!unpacked.archiveIdentity) {
        warn("Restore failed", unpacked.errorMessage.value_or("Could not verify the backup."));
        co_return;
    }

    setStatusText("Checking the backup's catalog\u2026");
    setProgressFraction(std::nullopt);
    const std::string stagedCatalogue = (staging / "appdata" / "catalogue.db").string();
    const auto readIdentity = m_environment.core.catalogueFileIdentity;
    // The identity is read before and after the candidates are counted. The count shows whether
    // the staged catalog can be opened, and the two readings have to agree for the restore to go
    // on.
    auto blockingStep12 = runOnBlockingMetadataQueue([readIdentity, stagedCatalogue] { return readIdentity(stagedCatalogue); });
    const CatalogueIdentityReading first =
        co_await blockingStep12;
    if (!self)
        co_return;
    const MergeCountsReading readable = co_await m_environment.core.countMergeCandidates(stagedCatalogue);
    if (!self)
        co_return;
    auto blockingStep13 = runOnBlockingMetadataQueue([readIdentity, stagedCatalogue] { return readIdentity(stagedCatalogue); });
    const CatalogueIdentityReading second =
        co_await blockingStep13;
    if (!self)
        co_return;
    // An empty identity is refused on its own, because two empty readings would otherwise compare
    // as equal.
    if (!readable.backupReadable || first.error || second.error || first.fileIdentity.empty()
        || first.fileIdentity != second.fileIdentity) {
        removeStaging();
        warn("This backup can't be restored",
             "Ovelmere unpacked the backup but could not open the catalog inside it, so the restore was stopped. Your "
             "current catalog, thumbnails, and settings were not touched.\n\nThe backup file may be damaged, or it may "
             "have been written while the catalog was being changed. Try a different backup.\n\n"
                 + archive.filename().string());
        co_return;
    }

    // Done before the program quits and apart from the catalog swap. A catalog-only backup has no
    // thumbnails to add, so it goes straight on to the settings.
    if (manifest.backupMode != BackupMode::catalogueOnly) {
        setStatusText("Adding thumbnails\u2026");
        setProgressFraction(0);
        const BackupProgressSink thumbnailSink = mainThreadSink([this](const BackupProgressTick& tick) {
            setStatusText("Adding thumbnails\u2026 " + std::to_string(tick.processed) + " of " + std::to_string(tick.total));
            setProgressFraction(static_cast<double>(tick.processed) / (tick.total >= 2 ? static_cast<double>(tick.total) : 1.0));
        });
        const BackupArchivePayload::Identity verified = *unpacked.archiveIdentity;
        const std::filesystem::path temporary = m_environment.temporaryFolder;
        auto blockingStep14 = onCopyQueue([archive, manifest, verified, locations, temporary, thumbnailSink] {
            return installBackupThumbnails(archive, manifest, verified, locations.thumbnailCache, temporary, thumbnailSink);
        });
        const ThumbnailCopyOutcome thumbnails = co_await blockingStep14;
        if (!self)
            co_return;
        // Stopping here means the helper has not been launched, so the current catalog and
        // settings stay in place.
        if (thumbnails.errorMessage) {
            removeStaging();
            warn("Restore stopped", *thumbnails.errorMessage);
            co_return;
        }
        printConsoleLine("Full restore: installed " + std::to_string(thumbnails.copied) + ", kept "
                             + std::to_string(thumbnails.kept) + " thumbnail(s). Exact archived timestamps: "
                             + (manifest.thumbnailStampFormatVersion ? "true" : "false") + ".",
                         platform::LogLevel::notice);
    }

    // Read on the service's thread before the work is queued, so the worker gets a value and does
    // not touch the preferences object. If nothing is stored, no bookmark is passed.
    const std::optional<nlohmann::json> bookmark = m_preferences.hasStoredValue(kBookmarkKey)
                                                       ? m_preferences.value(kBookmarkKey)
                                                       : std::nullopt;
    const bool catalogueOnly = manifest.backupMode == BackupMode::catalogueOnly;
    const std::string preferencesName = locations.preferencesFile.filename().string();
    // Exceptions are turned into text inside the worker, so the failure comes back as an ordinary
    // result. No text means success.
    auto blockingStep15 = runOnBlockingMetadataQueue(
        [staging, preferencesName, catalogueOnly, bookmark]() -> std::optional<std::string> {
            try {
                preparePreferencesForRestore(staging, preferencesName, catalogueOnly, bookmark);
                return std::nullopt;
            } catch (const std::exception& error) {
                return std::string(error.what());
            }
        });
    const std::optional<std::string> prepareError = co_await blockingStep15;
    if (!self)
        co_return;
    if (prepareError) {
        removeStaging();
        warn("Restore failed",
             "Ovelmere could not schedule its post-restore checks. Your current catalog and settings are still in place. "
             "Verified thumbnails copied during restore may remain in the cache.\n\n"
                 + *prepareError);
        co_return;
    }

    // `failure` collects an error from either the claim or the launch, so both share one clean-up.
    // `barrier` remembers the claimed operation, which has to be abandoned if the helper does not
    // start.
    std::optional<std::string> failure;
    std::optional<QUuid> barrier;
    if (m_environment.beginCatalogueReplacement) {
        const ReplacementClaim claim =
            m_environment.beginCatalogueReplacement("full restore", first.fileIdentity, manifest.catalogueFileIdentity);
        failure = claim.error;
        barrier = claim.operation;
    }
    if (!failure) {
        try {
            // The helper receives this process's id to wait for. An empty program path in the
            // environment means the running program is used.
            m_restoreHelper = launchRestoreScript({.staging = staging,
                                 .appData = locations.appData,
                                 .preferencesFile = locations.preferencesFile,
                                 .shelf = shelf,
                                 .marker = locations.restoreSwapMarker(),
                                 .program = m_environment.program.empty() ? runningProgramPath() : m_environment.program},
                                m_environment.temporaryFolder, ::getpid(), currentEnvironment());
        } catch (const std::exception& error) {
            failure = error.what();
        }
    }
    if (failure) {
        // The claim is given up before the staged files are removed, and only if one was made.
        if (barrier && m_environment.abandonCatalogueReplacement)
            m_environment.abandonCatalogueReplacement(*barrier);
        removeStaging();
        warn("Restore failed", "Ovelmere could not start the restore helper. Nothing was changed.\n\n" + *failure);
        co_return;
    }

    // From here the script waits for this process; the quit skips its confirmations.
    m_isRequestingFullRestoreRestart = true;
    // The restart flag is already set when termination is requested, so code that runs during the
    // quit can see it. A missing hook counts as a refusal to quit.
    const bool quitting = m_environment.requestTermination && m_environment.requestTermination();
    if (!quitting) {
        // Clearing the flag lets requestFullRestore release the restoring state. The helper and
        // the staged files are left in place, because the restore is still due at the next quit.
        m_isRequestingFullRestoreRestart = false;
        warn("Restore paused",
             "Ovelmere could not quit \u2014 a photo is still being saved \u2014 so the restore has not run yet.\n\nIt will "
             "finish the next time you quit Ovelmere. Anything you change between now and then will be replaced by the "
             "backup, so quit as soon as the save has finished.");
    }
}

// Looks for the traces of a restore on the metadata queue, using a copy of the locations so that
// the worker does not need the service.
QCoro::Task<RestoreSwapLaunchState> BackupRestoreService::checkRestoreSwapAtLaunch()
{
    const BackupLocations locations = m_environment.locations;
    auto blockingStep16 = runOnBlockingMetadataQueue([locations] { return checkRestoreSwap(locations); });
    co_return co_await blockingStep16;
}

// Does nothing without an alert hook; the same holds for the interrupted-restore alert.
void BackupRestoreService::showRestoreDidNotStartAlert()
{
    if (m_environment.alert)
        presentRestoreDidNotStartAlert(m_environment.alert);
}

void BackupRestoreService::showInterruptedRestoreAlert(const RestoreSwapLaunchState& state)
{
    if (m_environment.alert)
        presentInterruptedRestoreAlert(m_environment.alert, state);
}

// Deletes a set-aside copy after confirmation. The result is true only when the folder was
// removed; a refusal, a Cancel or a failed removal gives false. The conditions are tested before
// the question, and the running and armed states again after it, because the folder could be the
// only copy of the catalog while a restore is unfinished.
QCoro::Task<bool> BackupRestoreService::deleteSetAsideCopy(SetAsideCopy copy, std::optional<int64_t> sizeBytes)
{
    QPointer self(this);
    const std::string refusedTitle = "Cannot delete this copy right now";
    const std::string keepText = "\n\nQuit Ovelmere, keep the set-aside folders, and get in touch before removing anything.";
    if (m_isBackingUp || m_isRestoring) {
        warn(refusedTitle, "A backup or restore is running. Wait for it to finish, then try again.");
        co_return false;
    }
    const std::filesystem::path marker = m_environment.locations.restoreSwapMarker();
    const auto armed = [marker] { return ::access(marker.c_str(), F_OK) == 0; };
    auto blockingStep19 = runOnBlockingMetadataQueue(armed);
    if (co_await blockingStep19) {
        warn(refusedTitle, "Ovelmere has a restore in progress or interrupted, and this folder may be the only copy of your "
                           "catalog. Nothing was deleted."
                               + keepText);
        co_return false;
    }
    const std::filesystem::path support = m_environment.locations.applicationSupport();
    // The caller's copy may come from an older listing, so the folder is checked again before the
    // user is asked about it.
    auto blockingStep20 = runOnBlockingMetadataQueue([copy, support] { return isStillSetAsideCopy(copy, support); });
    if (!co_await blockingStep20) {
        warn("Cannot delete this copy", "That folder is no longer one of Ovelmere's set-aside copies. Nothing was deleted.");
        co_return false;
    }
    if (!self)
        co_return false;
    const std::string date = copy.createdAt ? setAsideDateText(*copy.createdAt) : "an earlier restore";
    // Button 1 deletes. Cancel is the default, and a missing alert hook gives -1, so nothing is
    // deleted without an explicit answer.
    const int answer = m_environment.alert
                           ? m_environment.alert(
                                 {.style = BackupAlert::Style::critical,
                                  .title = "Delete this set-aside copy?",
                                  .message = "This permanently deletes:\n" + copy.url.string() + " ("
                                             + (sizeBytes ? byteCountText(*sizeBytes) : "size not calculated yet") + ")\n\nIt holds the catalog and settings Ovelmere set aside during a restore on "
                                             + date
                                             + " \u2014 and, if it was made by an older version, that restore's thumbnails too. "
                                               "Your original photo and video files are not affected. This cannot be undone.",
                                  .buttons = {"Cancel", "Delete"},
                                  .defaultButton = 0})
                           : -1;
    if (answer != 1)
        co_return false;
    // The question can stay open for a long time, so a backup or restore may have started since
    // the first check.
    if (m_isBackingUp || m_isRestoring) {
        warn(refusedTitle, "A backup or restore started while the confirmation was open. Nothing was deleted.");
        co_return false;
    }
    auto blockingStep21 = runOnBlockingMetadataQueue(armed);
    if (co_await blockingStep21) {
        warn(refusedTitle, "A restore was armed while the confirmation was open, and this folder may be the only copy of "
                           "your catalog. Nothing was deleted."
                               + keepText);
        co_return false;
    }
    const std::filesystem::path folder = copy.url;
    // The removal runs on the copy queue with its own copy of the path. It returns an error text
    // on failure and nothing on success.
    auto blockingStep22 = onCopyQueue([folder] { return removeSetAsideFolder(folder); });
    const std::optional<std::string> removal = co_await blockingStep22;
    if (!self)
        co_return false;
    if (removal) {
        warn("Could not delete the set-aside copy", folder.string() + "\n\n" + *removal);
        co_return false;
    }
    co_return true;
}

}  // namespace ovelmere
