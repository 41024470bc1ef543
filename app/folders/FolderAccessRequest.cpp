/*
 * Gives the application lasting access to folders, either through a panel the user answers or for
 * a ready list of paths. Both coroutines hand the blocking work to a worker queue, which mints a
 * bookmark, stores it and starts access. Only when that succeeds do they register the root and
 * then update the backup shelf. The grants object can vanish during the panel or a wait, so its
 * pointer is tested again before it is next used.
 */
#include "app/folders/FolderAccessRequest.h"

#include <QFile>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include "app/folders/FolderAccessGrant.h"
#include "app/folders/GrantRegistry.h"
#include "app/infrastructure/BlockingFileQueues.h"
#include "app/infrastructure/ConsoleLine.h"
#include "app/infrastructure/DestinationFolderChoice.h"
#include "platform/bookmarks/Bookmark.h"

namespace ovelmere {
namespace {

// Stores the grant, then starts access; the failure text, or nothing.
std::optional<std::string> storeGrantedFolder(std::shared_ptr<FolderAccessStores> stores, std::string path,
                                              const platform::VolumeDirectory* volumes)
{
    const platform::MintedBookmark minted = platform::mintBookmark(path, *volumes);
    if (!minted.ok())
        return minted.error->description;
    // Storing comes before activation, so a folder whose activation fails keeps its stored
    // bookmark while the caller gets the error text.
    if (auto error = stores->updateStoredBookmarks({{path, minted.data}}, {}))
        return error;
    if (!platform::startAccess(path).ok())
        return std::string(kGrantNotActivated);
    return std::nullopt;
}

}  // namespace

QString defaultFolderAccessMessage(const std::string& folder)
{
    // "/data/Photos" gives "Photos"; a path without a slash is used whole.
    const size_t slash = folder.find_last_of('/');
    const QString name = QFile::decodeName(folder.substr(slash == std::string::npos ? 0 : slash + 1).c_str());
    return QStringLiteral("Ovelmere needs permission to read your photos in “") + name +
           QStringLiteral("” to build thumbnails.");
}

QCoro::Task<std::optional<FolderAccessRequestResult>> promptForAccess(QPointer<FolderAccessGrant> grants,
                                                                     std::string folder, QString message,
                                                                     QPointer<QWidget> over, FolderAccessPanel panel)
{
    if (!panel)
        panel = [](const QString& text, const QString& prompt, const std::string& directory, QWidget* parent) {
            return chooseFolder(text, prompt, directory, parent);
        };
    const std::optional<std::string> chosen = panel(message, QStringLiteral("Grant Access"), folder, over.data());
    // A cancelled panel, an empty path and a vanished grants object all end in nullopt, so a
    // result marked failed means that storing was tried.
    if (!grants || !chosen || chosen->empty())
        co_return std::nullopt;
    // The worker shares ownership of the stores and never sees the grants object, which may be
    // destroyed meanwhile. The volumes pointer is raw and has to stay valid until the worker is
    // done.
    auto storing = QtConcurrent::run(&blockingMetadataQueue(), storeGrantedFolder, grants->sharedStores(), *chosen,
                                     grants->environment().volumes);
    const std::optional<std::string> failure = co_await storing;
    if (!grants)
        co_return std::nullopt;
    if (failure)
        co_return FolderAccessRequestResult{.text = *failure, .failed = true};
    grants->registerActivatedRoot(*chosen);
    grants->stores().updateBackupShelf({}, {}, {*chosen});
    co_return FolderAccessRequestResult{.text = *chosen, .failed = false};
}

QCoro::Task<void> grantChosenFolders(QPointer<FolderAccessGrant> grants, std::vector<std::string> folders)
{
    for (const std::string& folder : folders) {
        if (!grants)
            co_return;
        // Tested on each turn against the current roots, so a folder covered by one granted
        // earlier in this loop is not stored again.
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
            // A folder that fails is neither registered nor put on the shelf, and the remaining
            // folders still get their turn.
            continue;
        }
        grants->registerActivatedRoot(folder);
        grants->stores().updateBackupShelf({}, {}, {folder});
    }
}

}  // namespace ovelmere
