#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <QPointer>
#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "app/folders/actions/RemovedRecordCacheHygiene.h"

namespace ovelmere {

class EditorSaveDestinationCoordinator;

struct SourceFolderRemovalServices {
    QPointer<QWidget> window{};
    QPointer<EditorSaveDestinationCoordinator> coordinator{};
    RemovedRecordCacheHygiene::CacheURL cacheURL{};  // the thumbnail cache's path rule
    std::function<void()> catalogueDidChange{};
    std::function<void(bool removing)> setRemoving{};  // the row's removing state
    // Removes the rows under one prefix; the catalogue's own removal when empty.
    std::function<QCoro::Task<void>(std::string prefix)> removeRows{};
};

// The alert texts of a removal of `total` rows under the folders.
QString folderRemovalMessage(int64_t total, const std::vector<std::string>& paths, const std::string& name);
QString folderRemovalInformativeText(const std::vector<std::string>& paths);

// "Remove from Catalog…": counts the rows under the folder prefixes (each ending in "/"), asks,
// takes the external catalogue mutation, removes folder by folder, verifies by listing again,
// deletes the thumbnails of exactly the paths that are gone and tells the user about rows the
// catalogue still holds. No file on disk is touched. Main thread.
QCoro::Task<void> removeFoldersFromCatalogue(std::vector<std::string> prefixes, std::vector<std::string> paths,
                                             std::string name, SourceFolderRemovalServices services);

}  // namespace ovelmere
