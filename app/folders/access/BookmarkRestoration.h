#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <qcoro/qcorotask.h>

#include "app/infrastructure/files/CopyDestinationBookmarkStore.h"
#include "platform/volumes/VolumeDirectory.h"

namespace ovelmere {

namespace platform {
class MountWatcher;
class Preferences;
}
class FolderAccessGrant;

// Resolves one stored Copy To bookmark, checks access and, when it is stale and readable,
// mints a fresh one. Blocks on the file system: run it on the blocking metadata queue.
CopyDestinationBookmarkStore::EntryFacts copyDestinationEntryFacts(std::vector<uint8_t> bookmark,
                                                                    const platform::VolumeDirectory* volumes);
// The same for the bookmark an older version kept under one key, except that a bookmark that
// is not stale is not checked for access.
CopyDestinationBookmarkStore::EntryFacts legacyBookmarkEntryFacts(std::vector<uint8_t> bookmark,
                                                                   const platform::VolumeDirectory* volumes);
// False only for a path below a removable volume's folder that is not there now.
bool copyDestinationVolumeIsMounted(std::string path);

// Brings folder access back in every new process, at three moments: the launch pass over the
// granted folders (with the move of the old single-key bookmark into them), the Copy To
// destinations after the gallery is ready, and every volume mount and unmount while the
// application runs. Never deletes a stored bookmark: what cannot be used now stays for a later
// launch or a reconnect. Reports go to standard output, one line each. Main thread.
class BookmarkRestoration : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kLegacyKey = "scannedDirectoryBookmark";

    BookmarkRestoration(platform::Preferences& preferences, FolderAccessGrant& grants,
                        CopyDestinationBookmarkStore& copyDestinations,
                        const platform::VolumeDirectory& volumes = platform::systemVolumeDirectory(),
                        QObject* parent = nullptr);
    ~BookmarkRestoration() override;

    QCoro::Task<void> restoreFolderBookmarksAtLaunch();
    QCoro::Task<void> restoreCopyDestinationBookmarks();

    // Watches the mount table from now on; changes arrive on the main thread.
    void installVolumeObservers();
    void volumeDidMount(std::optional<std::string> volume);
    void volumeDidUnmount(std::optional<std::string> volume);

private:
    QCoro::Task<void> migrateLegacyBookmark();
    QCoro::Task<void> reactivateVolume(std::optional<std::string> volume);

    platform::Preferences& m_preferences;
    FolderAccessGrant& m_grants;
    CopyDestinationBookmarkStore& m_copyDestinations;
    const platform::VolumeDirectory& m_volumes;
    std::unique_ptr<platform::MountWatcher> m_watcher;
};

}  // namespace ovelmere
