/*
 * Builds a group of File menu commands and keeps their enabled states and tooltips in step with
 * what the writers are doing. The rules are free functions that take a WriterActivity snapshot and
 * hold no state, so the menu and the click handler decide by the same test. The constructor walks
 * the items in order, adds those with a usable action, and then refreshes on a timer and when the
 * menu opens. A click reads a new snapshot before it runs the action.
 */
#include "app/infrastructure/queues/FileMenuCommands.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QTimer>

#include "app/infrastructure/queues/WriterBusyRules.h"

namespace ovelmere {
namespace {

// The braces evaluate each test before the call, so nothing is short-circuited: the tests passed
// in must be cheap and valid to ask in every state.
bool anyOf(std::initializer_list<bool> tests)
{
    for (bool test : tests)
        if (test)
            return true;
    return false;
}

// Menu order splits into these groups; a divider goes between groups that show items.
int groupOf(FileMenuItem item)
{
    switch (item) {
    case FileMenuItem::import:
    case FileMenuItem::importLightroomCatalog:
    case FileMenuItem::importApplePhotosLibrary:
        return 0;
    case FileMenuItem::scanEverything:
        return 1;
    case FileMenuItem::importFromRemovableStorage:
    case FileMenuItem::importFromRemovableStorageIncludingDuplicates:
    case FileMenuItem::setRemovableImportDestination:
    case FileMenuItem::clearRemovableImportDestination:
        return 3;
    case FileMenuItem::resetAllAppData:
        return 4;
    // The items from buildThumbnailCache to syncChangedFolders land here, and so would a new
    // enumerator without a case of its own.
    default:
        return 2;
    }
}

bool searchIndexItemDisabled(const WriterActivity& a)
{
    // A negatives run that is paused does not disable the item; one that is going on does.
    return anyOf({a.searchIndexBuilding, a.searchIndexRebuilding, a.backingUp, a.restoring, a.culling,
                  a.faceIndexBuilding, a.negativesRunning && !a.negativesPaused});
}

bool removableImportDisabled(const WriterActivity& a)
{
    // Culling and face indexing are absent from this list, so they do not disable the removable
    // imports.
    return anyOf({a.cardImporting, a.scanning, a.copyCopying, a.backingUp, a.restoring, a.editorSaveMutating,
                  a.carryOnHoldingLibrary});
}

}  // namespace

bool wholeMachineScanIsBusy(const WriterActivity& a)
{
    switch (a.drivesPhase) {
    case DrivesPhase::loading:
    case DrivesPhase::granting:
    case DrivesPhase::discovering:
    case DrivesPhase::importingLibraries:
    case DrivesPhase::ingesting:
        return true;
    default:
        break;
    }
    // These flags count in the phases outside the list too: with the phase idle and
    // drivesPresenting set, the scan is still busy.
    return a.drivesProcessingFollowUp || a.drivesFindingLibraries || a.drivesCheckingSelectedAccess
           || a.drivesPresenting;
}

bool analysisIsBusy(const WriterActivity& a)
{
    return a.culling || a.faceIndexBuilding || a.editorSaveMutating;
}

bool waitsForUserFaceIndexBuild(const WriterActivity& a)
{
    // A build that started by itself does not count, so it does not disable findFilmNegatives.
    return a.faceIndexBuilding && a.faceIndexStartedByUser;
}

QString fileMenuTitle(FileMenuItem item)
{
    switch (item) {
    case FileMenuItem::import: return QStringLiteral("Import…");
    case FileMenuItem::importLightroomCatalog: return QStringLiteral("Import Lightroom Catalog…");
    case FileMenuItem::importApplePhotosLibrary: return QStringLiteral("Import Apple Photos Library…");
    case FileMenuItem::scanEverything: return QStringLiteral("Scan Everything…");
    case FileMenuItem::buildThumbnailCache: return QStringLiteral("Build Thumbnail Cache");
    case FileMenuItem::intelligentCulling: return QStringLiteral("Intelligent Culling");
    case FileMenuItem::findFilmNegatives: return QStringLiteral("Find Film Negatives");
    case FileMenuItem::buildFaceRecognitionIndex: return QStringLiteral("Build Face Recognition Index…");
    case FileMenuItem::buildSearchIndex: return QStringLiteral("Build Search Index");
    case FileMenuItem::rebuildSearchIndex: return QStringLiteral("Rebuild Search Index…");
    case FileMenuItem::syncChangedFolders: return QStringLiteral("Sync Changed Folders");
    case FileMenuItem::importFromRemovableStorage: return QStringLiteral("Import from Removable Storage…");
    case FileMenuItem::importFromRemovableStorageIncludingDuplicates:
        return QStringLiteral("Import from Removable Storage, Including Duplicates…");
    case FileMenuItem::setRemovableImportDestination: return QStringLiteral("Set Removable-Import Destination…");
    case FileMenuItem::clearRemovableImportDestination: return QStringLiteral("Clear Removable-Import Destination");
    case FileMenuItem::resetAllAppData: return QStringLiteral("Reset All App Data and Bookmarks…");
    }
    // Reached only by a value outside the enumerators; the switch has no default, so compilers can
    // warn about a missing title.
    return {};
}

QString fileMenuHelpText(FileMenuItem item, const WriterActivity& activity)
{
    switch (item) {
    case FileMenuItem::findFilmNegatives:
        // The same condition disables the item in fileMenuItemDisabled, so this text explains why
        // it cannot be chosen.
        if (waitsForUserFaceIndexBuild(activity))
            return QStringLiteral("Waits for the face recognition index build you started; film-negative detection "
                                  "can start once it finishes.");
        return QStringLiteral("Checks every photo in the catalog for film negatives, using the cached thumbnails. "
                              "If the search index is building automatically, it pauses while this runs and picks "
                              "up again afterwards.");
    case FileMenuItem::buildSearchIndex:
        return QStringLiteral("Builds the search index from the cached thumbnails: every photo not yet indexed, or "
                              "whose thumbnail changed. Runs in the background; Pause in the status bar stops it, "
                              "and it picks up where it stopped.");
    case FileMenuItem::rebuildSearchIndex:
        return QStringLiteral("Deletes the search index and builds it again from the cached thumbnails, every "
                              "photo. Use it when searches say the index could not be read. Searches cover the "
                              "photos already re-indexed while it runs.");
    default:
        return {};
    }
}

// Decides from the snapshot alone. Take a face index build that started by itself, with nothing
// else active: analysisIsBusy is true, so import and buildThumbnailCache are disabled, while
// findFilmNegatives, which asks only about builds the user started, stays enabled.
bool fileMenuItemDisabled(FileMenuItem item, const WriterActivity& a)
{
    const bool thumbnails = a.photosThumbnailsBuilding;
    switch (item) {
    case FileMenuItem::import:
        return anyOf({wholeMachineScanIsBusy(a), a.wholeMachineJobRunning, a.scanning, a.backingUp, a.restoring,
                      analysisIsBusy(a), thumbnails, a.carryOnHoldingLibrary, a.carryOnStageInFlight});
    case FileMenuItem::importLightroomCatalog:
        return anyOf({wholeMachineScanIsBusy(a), a.wholeMachineJobRunning, a.lightroomImporting(), a.scanning,
                      a.backingUp, a.restoring, analysisIsBusy(a), thumbnails, a.carryOnHoldingLibrary,
                      a.carryOnStageInFlight});
    case FileMenuItem::importApplePhotosLibrary:
        return anyOf({wholeMachineScanIsBusy(a), a.wholeMachineJobRunning, a.applePhotosImporting(),
                      a.lightroomImporting(), a.scanning, a.backingUp, a.restoring, analysisIsBusy(a), thumbnails,
                      a.carryOnHoldingLibrary, a.carryOnStageInFlight});
    case FileMenuItem::scanEverything:
        // Outside the idle phase the item stays enabled before the other writers are looked at, so
        // a backup does not disable it then; the tests below apply to idle alone.
        if (a.drivesPhase != DrivesPhase::idle)
            return false;
        return anyOf({a.applePhotosImporting(), a.lightroomImporting(), a.scanning, a.backingUp, a.restoring,
                      analysisIsBusy(a), thumbnails});
    case FileMenuItem::buildThumbnailCache:
        return anyOf({thumbnails, a.scanning, a.backingUp, a.restoring, analysisIsBusy(a)});
    case FileMenuItem::intelligentCulling:
        // Culling, face indexing and editor saves are spelled out here and together equal
        // analysisIsBusy, so a change there has to be repeated in this list and in that of
        // buildFaceRecognitionIndex.
        return anyOf({a.culling, thumbnails, a.scanning, a.backingUp, a.restoring, a.faceIndexBuilding,
                      a.editorSaveMutating});
    case FileMenuItem::findFilmNegatives:
        return anyOf({a.negativesRunning, a.culling, waitsForUserFaceIndexBuild(a), thumbnails, a.scanning,
                      a.backingUp, a.restoring, a.editorSaveMutating});
    case FileMenuItem::buildFaceRecognitionIndex:
        return anyOf({a.faceIndexBuilding, a.culling, thumbnails, a.scanning, a.backingUp, a.restoring,
                      a.editorSaveMutating});
    case FileMenuItem::buildSearchIndex:
        return searchIndexItemDisabled(a);
    case FileMenuItem::rebuildSearchIndex:
        // Rebuilding deletes the index, as its help text says, so a running search holds it back
        // as well.
        return searchIndexItemDisabled(a) || a.semanticSearching;
    case FileMenuItem::syncChangedFolders:
        return anyOf({a.scanning, a.backingUp, a.restoring, analysisIsBusy(a), thumbnails,
                      a.lightroomPreparingPostImport, a.lightroomPhase == ImportPhase::running,
                      a.applePhotosImporting()});
    case FileMenuItem::importFromRemovableStorage:
    case FileMenuItem::importFromRemovableStorageIncludingDuplicates:
        return removableImportDisabled(a);
    case FileMenuItem::setRemovableImportDestination:
        // A card import alone locks the destination; scans, backups and restores do not.
        return a.cardImporting;
    case FileMenuItem::clearRemovableImportDestination:
        return !a.removableDestinationSet || a.cardImporting;
    case FileMenuItem::resetAllAppData:
        // Stays disabled until backupWritersCheckInstalled is set, whatever the remaining flags
        // say.
        return !a.backupWritersCheckInstalled || backupWritersBusy(a) || a.backingUp || a.restoring;
    }
    return false;
}

FileMenuCommands::FileMenuCommands(QMenu& menu, std::map<FileMenuItem, std::function<void()>> actions,
                                   std::function<WriterActivity()> readActivity)
    : QObject(&menu)
    , m_readActivity(std::move(readActivity))
{
    // Empty until the first item is added, so no divider comes before the group. Skipped items
    // leave it alone: with actions for import and intelligentCulling only, it goes from 0 to 2 and
    // one divider is added.
    std::optional<int> lastGroup;
    for (FileMenuItem item : kFileMenuItems) {
        auto found = actions.find(item);
        // An empty function counts as no action, since calling it on a click would throw.
        if (found == actions.end() || !found->second)
            continue;
        if (lastGroup && *lastGroup != groupOf(item))
            menu.addSeparator();
        lastGroup = groupOf(item);
        QAction* action = menu.addAction(fileMenuTitle(item));
        // Qt maps Qt::CTRL to the Command key on macOS.
        if (item == FileMenuItem::import)
            action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_I));
        // A shortcut or an assistive press can come between two refreshes: the state is asked again.
        connect(action, &QAction::triggered, this, [this, item, run = found->second] {
            if (!fileMenuItemDisabled(item, m_readActivity ? m_readActivity() : WriterActivity{}))
                run();
        });
        m_actions[item] = action;
    }
    connect(&menu, &QMenu::aboutToShow, this, &FileMenuCommands::refresh);
    // The items also serve shortcuts and assistive technologies, which never open the menu.
    auto* timer = new QTimer(this);
    timer->setInterval(kRefreshInterval);
    // The timer is a child of this object, itself a child of the menu, so the menu's destruction
    // ends the refreshes.
    connect(timer, &QTimer::timeout, this, &FileMenuCommands::refresh);
    timer->start();
    // Sets the first states at once instead of after the first interval.
    refresh();
}

void FileMenuCommands::refresh()
{
    // One snapshot serves the whole loop, so the items cannot disagree about the writers' state.
    const WriterActivity activity = m_readActivity ? m_readActivity() : WriterActivity{};
    for (auto& [item, action] : m_actions) {
        action->setEnabled(!fileMenuItemDisabled(item, activity));
        action->setToolTip(fileMenuHelpText(item, activity));
    }
}

QAction* FileMenuCommands::action(FileMenuItem item) const
{
    // Items the constructor skipped have no entry, so callers must be ready for a null pointer.
    auto found = m_actions.find(item);
    return found == m_actions.end() ? nullptr : found->second;
}

}  // namespace ovelmere
