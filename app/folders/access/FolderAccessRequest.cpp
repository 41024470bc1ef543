/*
 * Takes a folder from a prompt or an import to a stored and active grant. promptForAccess shows a
 * panel and grantChosenFolders takes paths already chosen; both hand the blocking work to
 * storeGrantedFolder on the metadata queue and return to the main thread to update the active
 * grants and the backup shelf. The panel runs as a sheet when there is a window, and its end, its
 * deletion and a cancellation all settle one shared promise. QPointer arguments are checked again
 * after a suspension, because the grants object, the window or the panel may be gone by then.
 */
#include "app/folders/access/FolderAccessRequest.h"

#include <chrono>

#include <QFile>
#include <QFileDialog>
#include <QPromise>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include "app/folders/access/FolderAccessGrant.h"
#include "app/folders/access/GrantRegistry.h"
#include "app/infrastructure/process/ConsoleLine.h"
#include "app/infrastructure/queues/BlockingFileQueues.h"
#include "platform/bookmarks/Bookmark.h"

namespace ovelmere {
namespace {

// Stores the grant, then starts access; the failure text, or nothing.
std::optional<std::string> storeGrantedFolder(std::shared_ptr<FolderAccessStores> stores, std::string path,
                                              const platform::VolumeDirectory* volumes)
{
    // Blocks, so it runs on a worker; `volumes` must not be null.
    const platform::MintedBookmark minted = platform::mintBookmark(path, *volumes);
    if (!minted.ok())
        return minted.error->description;
    if (auto error = stores->updateStoredBookmarks({{path, minted.data}}, {}))
        return error;
    // Reached only with the bookmark already stored. A failure here leaves it stored, and the text
    // speaks of this session only.
    if (!platform::startAccess(path).ok())
        return std::string(kGrantNotActivated);
    return std::nullopt;
}

}  // namespace

void GrantPanelCancellation::cancel()
{
    // The flag is set before the signal goes out, so a slot already sees isCancelled() as true,
    // and a repeated call emits nothing.
    if (std::exchange(m_cancelled, true))
        return;
    emit cancelled();
}

QCoro::Task<int> runRequiredGrantPanel(QPointer<QFileDialog> panel, QPointer<QWidget> over,
                                       QPointer<GrantPanelCancellation> cancellation)
{
    if (!panel)
        co_return kGrantPanelAborted;
    // Without a window exec() blocks until the user answers; `cancellation` plays no part on this
    // path.
    if (!over)
        co_return panel->exec();
    if (cancellation && cancellation->isCancelled())
        co_return kGrantPanelAborted;
    // setParent() without flags would reset them and embed the dialog as a plain child widget. The
    // new parent also owns the panel, so closing down the window can delete it.
    panel->setParent(over, panel->windowFlags() | Qt::Sheet);
    panel->setWindowModality(Qt::WindowModal);
    QMetaObject::Connection ending;
    if (cancellation)
        // Ended on the next turn, so that a cancel from inside the panel's own signals is safe.
        ending = QObject::connect(cancellation, &GrantPanelCancellation::cancelled, panel, [panel] {
            // The panel is the context object, so the queued call is dropped if the panel dies
            // first. The cast is needed because done() is public in QDialog but protected in
            // QFileDialog.
            QMetaObject::invokeMethod(
                panel, [panel] { if (panel) static_cast<QDialog*>(panel.data())->done(kGrantPanelAborted); },
                Qt::QueuedConnection);
        });
    // The sheet ends with its response, or aborted when it goes with its window: a panel that is
    // deleted never reports finished, and its caller would wait for ever.
    auto ended = std::make_shared<QPromise<int>>();
    ended->start();
    const auto settle = [ended](int response) {
        // A panel that finished normally is destroyed later and settles a second time; only the
        // first response counts.
        if (ended->future().isFinished())
            return;
        ended->addResult(response);
        ended->finish();
    };
    // Both connections are made before open(), so an end that comes at once is not missed.
    QObject::connect(panel, &QDialog::finished, panel, settle);
    QObject::connect(panel, &QObject::destroyed, [settle] { settle(kGrantPanelAborted); });
    QFuture<int> response = ended->future();
    panel->open();
    co_await response;
    // From here a late cancel no longer reaches the panel. Without a cancellation the handle is
    // empty and this does nothing.
    QObject::disconnect(ending);
    co_return response.result();
}

namespace {

// How often a sheet asks its caller whether it was called off: the caller's flag has no signal.
constexpr std::chrono::milliseconds kCancellationPoll(250);

QCoro::Task<std::optional<std::string>> runGrantPanelOver(QString message, std::string folder, QPointer<QWidget> over,
                                                          std::function<bool()> cancelled)
{
    auto* panel = new QFileDialog(nullptr, message);
    QPointer<QFileDialog> shown(panel);
    panel->setObjectName(QStringLiteral("chooseFolderPanel"));
    panel->setFileMode(QFileDialog::Directory);
    panel->setOption(QFileDialog::ShowDirsOnly, true);
    panel->setAcceptMode(QFileDialog::AcceptOpen);
    panel->setLabelText(QFileDialog::Accept, QStringLiteral("Grant Access"));
    panel->setDirectory(QString::fromStdString(folder));
    GrantPanelCancellation cancellation;
    QTimer poll;
    // Polling needs a sheet: it turns a true answer into cancel(), and later ticks are harmless
    // because cancel() acts once. The timer and the cancellation live in the coroutine's frame,
    // which lasts through the wait.
    if (cancelled && over) {
        QObject::connect(&poll, &QTimer::timeout, &cancellation, [&cancellation, cancelled] {
            if (cancelled())
                cancellation.cancel();
        });
        poll.start(kCancellationPoll);
    }
    auto running = runRequiredGrantPanel(shown, over, &cancellation);
    const int response = co_await std::move(running);
    poll.stop();
    std::optional<std::string> chosen;
    // `shown` is null when the panel went with its window, so it is tested before the selection is
    // read.
    if (shown && response == QDialog::Accepted && !shown->selectedFiles().isEmpty())
        chosen = shown->selectedFiles().front().toStdString();
    // The panel was created without a parent, so after an app-modal run nothing else deletes it.
    if (shown)
        shown->deleteLater();
    co_return chosen;
}

}  // namespace

QString defaultFolderAccessMessage(const std::string& folder)
{
    // "/home/a/Photos" has its last slash at 7, so the name starts at 8 and is "Photos"; a path
    // without a slash is used whole.
    const size_t slash = folder.find_last_of('/');
    const QString name = QFile::decodeName(folder.substr(slash == std::string::npos ? 0 : slash + 1).c_str());
    return QStringLiteral("Ovelmere needs permission to read your photos in “") + name +
           QStringLiteral("” to build thumbnails.");
}

QCoro::Task<std::optional<FolderAccessRequestResult>> promptForAccess(QPointer<FolderAccessGrant> grants,
                                                                     std::string folder, QString message,
                                                                     QPointer<QWidget> over, FolderAccessPanel panel,
                                                                     std::function<bool()> cancelled)
{
    // An empty `cancelled` function counts as not cancelled.
    const auto isCancelled = [&cancelled] { return cancelled && cancelled(); };
    if (isCancelled())
        co_return std::nullopt;
    std::optional<std::string> chosen;
    if (panel) {
        chosen = panel(message, QStringLiteral("Grant Access"), folder, over.data());
    } else {
        // The standard panel: a sheet over the window when there is one, else app-modal.
        auto running = runGrantPanelOver(message, folder, over, cancelled);
        chosen = co_await std::move(running);
    }
    // Asked again after the panel closed, so a cancellation between two polls or during a supplied
    // panel still stops the grant before anything is stored.
    if (!grants || !chosen || chosen->empty() || isCancelled())
        co_return std::nullopt;
    // The worker gets shared ownership of the stores, so they outlive the grants object if that is
    // deleted during the wait.
    auto storing = QtConcurrent::run(&blockingMetadataQueue(), storeGrantedFolder, grants->sharedStores(), *chosen,
                                     grants->environment().volumes);
    const std::optional<std::string> failure = co_await storing;
    if (!grants)
        co_return std::nullopt;
    if (failure)
        co_return FolderAccessRequestResult{.text = *failure, .failed = true};
    // `*chosen` is used rather than `folder`, since the user may have picked another folder than
    // the one asked for. The shelf is cleared only after success: granting /a/Photos also drops a
    // set-aside record for /a/Photos/2024.
    grants->registerActivatedRoot(*chosen);
    grants->stores().updateBackupShelf({}, {}, {*chosen});
    co_return FolderAccessRequestResult{.text = *chosen, .failed = false};
}

QCoro::Task<void> grantChosenFolders(QPointer<FolderAccessGrant> grants, std::vector<std::string> folders)
{
    for (const std::string& folder : folders) {
        if (!grants)
            co_return;
        // The active roots are read afresh for each folder, so one granted earlier in this list
        // can already cover a later one.
        if (folder.empty() || GrantRegistry::isCovered(folder, grants->activatedRoots()))
            continue;
        auto storing = QtConcurrent::run(&blockingMetadataQueue(), storeGrantedFolder, grants->sharedStores(), folder,
                                         grants->environment().volumes);
        const std::optional<std::string> failure = co_await storing;
        if (!grants)
            co_return;
        if (failure) {
            printConsoleLine("Could not keep access to the imported folder " + folder + ": " + *failure,
                             platform::LogLevel::warning);
            // One failure does not stop the remaining folders.
            continue;
        }
        grants->registerActivatedRoot(folder);
        grants->stores().updateBackupShelf({}, {}, {folder});
    }
}

}  // namespace ovelmere
