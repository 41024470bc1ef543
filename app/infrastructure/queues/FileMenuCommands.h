#pragma once

#include <array>
#include <chrono>
#include <functional>
#include <map>
#include <optional>

#include <QObject>
#include <QString>

#include "app/infrastructure/queues/WriterActivity.h"

class QAction;
class QMenu;

namespace ovelmere {

// The File menu's group of import, scan and maintenance commands, in menu order.
enum class FileMenuItem {
    import,
    importLightroomCatalog,
    importApplePhotosLibrary,
    scanEverything,
    buildThumbnailCache,
    intelligentCulling,
    findFilmNegatives,
    buildFaceRecognitionIndex,
    buildSearchIndex,
    rebuildSearchIndex,
    syncChangedFolders,
    importFromRemovableStorage,
    importFromRemovableStorageIncludingDuplicates,
    setRemovableImportDestination,
    clearRemovableImportDestination,
    resetAllAppData,
};

inline constexpr std::array kFileMenuItems = {
    FileMenuItem::import, FileMenuItem::importLightroomCatalog, FileMenuItem::importApplePhotosLibrary,
    FileMenuItem::scanEverything, FileMenuItem::buildThumbnailCache, FileMenuItem::intelligentCulling,
    FileMenuItem::findFilmNegatives, FileMenuItem::buildFaceRecognitionIndex, FileMenuItem::buildSearchIndex,
    FileMenuItem::rebuildSearchIndex, FileMenuItem::syncChangedFolders, FileMenuItem::importFromRemovableStorage,
    FileMenuItem::importFromRemovableStorageIncludingDuplicates, FileMenuItem::setRemovableImportDestination,
    FileMenuItem::clearRemovableImportDestination, FileMenuItem::resetAllAppData,
};

QString fileMenuTitle(FileMenuItem item);
// The tooltip, or an empty text for items without one.
QString fileMenuHelpText(FileMenuItem item, const WriterActivity& activity);
bool fileMenuItemDisabled(FileMenuItem item, const WriterActivity& activity);

bool wholeMachineScanIsBusy(const WriterActivity& activity);
bool analysisIsBusy(const WriterActivity& activity);
bool waitsForUserFaceIndexBuild(const WriterActivity& activity);

// Puts the group into a menu. Only items whose service exists (an action is given) are shown;
// dividers stand between the groups that have items. Enabled states and tooltips follow
// `readActivity` each time the menu opens and whenever refresh() is called.
class FileMenuCommands : public QObject {
    Q_OBJECT
public:
    FileMenuCommands(QMenu& menu, std::map<FileMenuItem, std::function<void()>> actions,
                     std::function<WriterActivity()> readActivity);

    // How often the items' states follow the writers while the menu is closed.
    static constexpr std::chrono::milliseconds kRefreshInterval{500};

    void refresh();
    QAction* action(FileMenuItem item) const;

private:
    std::function<WriterActivity()> m_readActivity;
    std::map<FileMenuItem, QAction*> m_actions;
};

}  // namespace ovelmere
