#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QPointer>
#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "app/folders/actions/RemovedRecordCacheHygiene.h"

namespace ovelmere {

class EditorSaveDestinationCoordinator;
class FolderAccessGrant;

struct SourceFolderRelocationServices {
    QPointer<QWidget> window{};
    // The folder panel; none when the user cancels. Arguments: message, start folder.
    std::function<std::optional<std::string>(const QString& message, const std::optional<std::string>& start)>
        chooseFolder{};
    QPointer<EditorSaveDestinationCoordinator> coordinator{};
    QPointer<FolderAccessGrant> access{};
    RemovedRecordCacheHygiene::CacheURL cacheURL{};
    std::function<void()> catalogueDidChange{};
    std::function<void(const std::string& newPrefix)> sourceLocationDidRelocate{};
    std::function<void(const std::vector<std::string>& activatedRoots)> folderAccessDidChange{};
};

using PathExists = std::function<bool(const std::string& path)>;

// Positions of the at most 25 paths that line a chosen folder up with the recorded paths.
std::vector<size_t> relocationAlignmentSample(size_t count);
// Positions of the paths counted: all up to 2000, else every ⌊n/200⌋-th.
std::vector<size_t> relocationCountSample(size_t count);
// Where the old folder's contents lie, given one catalogued path and the chosen folder: the
// chosen folder or one above it whose last levels repeat the recorded path's first levels.
std::optional<std::string> alignedRoot(const std::string& path, const std::string& oldRoot,
                                       const std::string& chosenRoot, const PathExists& exists);
// A folder path without one trailing "/" (but "/" stays).
std::string trimmedFolderPath(std::string path);

// "Choose New Location…": asks for the folder's new place, lines it up with the recorded paths,
// checks a sample and then re-points the rows (moving their cached thumbnails and the folder's
// grant) or, when the chosen folder is the recorded one, only restores access. Main thread.
QCoro::Task<void> relocateSourceFolder(std::string path, SourceFolderRelocationServices services);

}  // namespace ovelmere
