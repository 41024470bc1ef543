/*
 * Builds the context menu of a folder row from the state of the sidebar at that moment. The target
 * folders are fixed when the menu is built, and each action hands them back to the view or to the
 * copy actions through a guarded pointer. States that change while the menu is open come in by two
 * ways: signals for the watch choice and the photo count, and a polling timer for copy, sync,
 * detection and removal.
 */
#include "app/folders/sidebar/SourceFolderContextMenu.h"

#include <functional>
#include <limits>

#include <QMenu>
#include <QSignalBlocker>
#include <QTimer>

#include "app/folders/actions/SourceCountFormatter.h"
#include "app/folders/actions/SourceFolderCopyActions.h"
#include "app/folders/sidebar/NegativeFolderCountCache.h"
#include "app/folders/sidebar/SourceLocationsView.h"
#include "app/folders/sidebar/SyncBadgeChip.h"
#include "app/folders/sync/FolderWatchChoiceRevision.h"

namespace ovelmere {

QString folderCountSuffix(size_t targets)
{
    return targets > 1 ? QStringLiteral(" (") + QString::number(targets) + QStringLiteral(" folders)") : QString();
}

// The diff describes the clicked row alone, so with several targets the title gives the number of
// folders instead.
QString syncEntryTitle(size_t targets, const SyncDiff& diff)
{
    if (targets > 1)
        return QStringLiteral("Sync (") + QString::number(targets) + QStringLiteral(" folders)…");
    return QStringLiteral("Sync (") + syncBadgeSummary(diff.adds, diff.removals) + QStringLiteral(")…");
}

QString negativeEntryTitle(size_t targets, const std::optional<uint64_t>& count)
{
    QString title = QStringLiteral("Detect Film Negatives in ") +
                    (targets == 1 ? QStringLiteral("Folder") : QString::number(targets) + QStringLiteral(" Folders")) +
                    QStringLiteral("…");
    if (count) {
        // The formatter takes a signed number. Capping the unsigned count at the largest signed
        // value keeps the conversion from turning it negative.
        const uint64_t cap = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
        title += QStringLiteral(" (") + SourceCountFormatter::shared().string(static_cast<int64_t>(std::min(*count, cap))) +
                 QStringLiteral(")");
    }
    return title;
}

namespace {

// The copy, scan and busy states the entries depend on have no signals of their own: while the
// menu is open they are looked at again four times a second.
void followWhileOpen(QMenu& menu, std::function<void()> refresh)
{
    // The menu owns the timer, so the polling and whatever the refresh captured end with the menu.
    // Each call adds a timer of its own.
    auto* follow = new QTimer(&menu);
    follow->setInterval(250);
    QObject::connect(follow, &QTimer::timeout, &menu, refresh);
    // The first refresh runs as the menu opens; waiting for the timer would show stale entries for
    // 250 ms.
    QObject::connect(&menu, &QMenu::aboutToShow, follow, [follow, refresh] {
        refresh();
        follow->start();
    });
    QObject::connect(&menu, &QMenu::aboutToHide, follow, &QTimer::stop);
}

// Copy To, Copy Resized, Copy and Import To, Copy to Zip and the two "Including Duplicates"
// commands; all disabled while a copy runs, when "Copy Resized" is a plain disabled item.
void addFolderCopyEntries(QMenu& menu, SourceFolderCopyActions& copies, const std::vector<std::string>& targets,
                          const QString& suffix)
{
    // The menu can outlive the copy actions, so every entry checks this pointer when it is
    // triggered.
    QPointer<SourceFolderCopyActions> actions(&copies);
    const bool copying = copies.isCopying();
    // The list is copied into the refresh at the end of this function, so an entry must be added
    // before that to be followed.
    std::vector<QPointer<QAction>> held;  // the entries a running copy holds
    const auto copyEntry = [&](const QString& title, bool includeDuplicates, bool andImport) {
        QAction* entry = menu.addAction(title + suffix, &menu, [actions, targets, includeDuplicates, andImport] {
            if (actions)
                actions->copyTargetFolders(targets, includeDuplicates, andImport);
        });
        entry->setEnabled(!copying);
        held.emplace_back(entry);
    };
    copyEntry(QStringLiteral("Copy To…"), false, false);
    // While a copy runs "Copy Resized" is a plain disabled item in place of its submenu.
    QMenu* resized = menu.addMenu(QStringLiteral("Copy Resized") + suffix);
    // A submenu is shown or hidden in its parent through its menu action.
    QPointer<QAction> resizedEntry = resized->menuAction();
    // Both forms of the entry stay in the menu and just swap visibility, so a copy that starts or
    // ends while the menu is open leaves the order alone. This one is kept out of the held list
    // because it stays disabled.
    QPointer<QAction> plainResized = menu.addAction(QStringLiteral("Copy Resized") + suffix);
    plainResized->setEnabled(false);
    resized->setAccessibleName(QStringLiteral("Copy Resized"));
    held.emplace_back(resized->addAction(QStringLiteral("Small"), resized, [actions, targets] {
        if (actions)
            actions->copyResized(targets, ResizedExportPreset::small);
    }));
    held.emplace_back(resized->addAction(QStringLiteral("Medium"), resized, [actions, targets] {
        if (actions)
            actions->copyResized(targets, ResizedExportPreset::medium);
    }));
    held.emplace_back(resized->addAction(QStringLiteral("Custom…"), resized, [actions, targets] {
        if (actions)
            actions->copyResizedCustom(targets);
    }));
    // Exactly one of the two is visible: the plain item during a copy, the submenu otherwise.
    const auto showResized = [plainResized, resizedEntry](bool running) {
        if (plainResized)
            plainResized->setVisible(running);
        if (resizedEntry)
            resizedEntry->setVisible(!running);
    };
    showResized(copying);
    // The three sizes were added without an enabled state and get it here.
    for (const QPointer<QAction>& entry : held)
        entry->setEnabled(!copying);
    copyEntry(QStringLiteral("Copy and Import To…"), false, true);
    QAction* zip = menu.addAction(QStringLiteral("Copy to Zip…") + suffix, &menu, [actions, targets] {
        if (actions)
            actions->copyTargetFoldersToZip(targets);
    });
    zip->setEnabled(!copying);
    held.emplace_back(zip);
    menu.addSeparator();
    copyEntry(QStringLiteral("Copy To, Including Duplicates…"), true, false);
    copyEntry(QStringLiteral("Copy and Import To, Including Duplicates…"), true, true);
    menu.addSeparator();
    // Copy actions that are gone count as running, which leaves the entries disabled.
    followWhileOpen(menu, [actions, held, showResized] {
        const bool running = !actions || actions->isCopying();
        for (const QPointer<QAction>& entry : held)
            if (entry)
                entry->setEnabled(!running);
        showResized(running);
    });
}

}  // namespace

QMenu* buildSourceFolderMenu(SourceLocationsView& view, const std::string& rowPath, const std::string& rowName,
                             const std::optional<SyncDiff>& syncBadge, QWidget* parent)
{
    auto* menu = new QMenu(parent);
    menu->setAccessibleName(QStringLiteral("Folder actions"));
    // Read once: a selection that changes while the menu is open does not change what its entries
    // act on.
    const std::vector<std::string> targets = view.targetPaths(rowPath);
    const QString suffix = folderCountSuffix(targets.size());
    QPointer<SourceLocationsView> sidebar(&view);

    // Recovery works on the broken root, which may lie above the row. For /Volumes/Card/DCIM on a
    // disconnected /Volumes/Card, choosing a new location relocates /Volumes/Card.
    if (const auto broken = view.brokenRoot(rowPath)) {
        const std::string root = broken->first;
        // Granting access is offered for this one status, a new location for every broken one. The
        // row path goes along so the view can select that row after the grant.
        if (broken->second == SourceLocationStatus::needsAccess)
            menu->addAction(QStringLiteral("Grant Access…"), menu, [sidebar, root, rowPath] {
                if (sidebar)
                    sidebar->grantAccess(root, rowPath);
            });
        menu->addAction(QStringLiteral("Choose New Location…"), menu, [sidebar, root] {
            if (sidebar)
                sidebar->relocateFolder(root);
        });
        menu->addSeparator();
    }

    QAction* watch = menu->addAction(QStringLiteral("Watch This Folder for Changes") + suffix);
    watch->setCheckable(true);
    // The tick shows the clicked row's state, while toggling writes to all targets. It is set
    // before the signal is connected, otherwise building the menu would already store a choice.
    watch->setChecked(view.isWatched(rowPath));
    QObject::connect(watch, &QAction::toggled, menu, [sidebar, targets](bool watched) {
        if (sidebar)
            sidebar->setWatched(targets, watched);
    });
    // A choice changed elsewhere (another menu, another row of the selection) shows at once.
    if (FolderWatchChoiceRevision* revision = view.watchRevision())
        QObject::connect(revision, &FolderWatchChoiceRevision::changed, watch, [sidebar, watch, rowPath] {
            if (!sidebar)
                return;
            // Without the blocker this update would fire toggled and write the row's state to all
            // targets as a new choice.
            const QSignalBlocker quiet(watch);
            watch->setChecked(sidebar->isWatched(rowPath));
        });

    // The diff is a snapshot from when the menu was built; the title keeps it, and the refresh
    // below touches the enabled state alone.
    if (syncBadge && view.offersSync()) {
        QAction* sync = menu->addAction(syncEntryTitle(targets.size(), *syncBadge), menu, [sidebar, targets] {
            if (sidebar)
                sidebar->syncFolders(targets);
        });
        sync->setEnabled(!view.syncBlocked());
        followWhileOpen(*menu, [sidebar, sync = QPointer(sync)] {
            if (sidebar && sync)
                sync->setEnabled(!sidebar->syncBlocked());
        });
        menu->addSeparator();
    }

    if (view.offersMaterialize(rowPath)) {
        menu->addAction(QStringLiteral("Materialize…") + suffix, menu, [sidebar, targets] {
            if (sidebar)
                sidebar->materializeFolders(targets);
        });
        menu->addSeparator();
    }

    if (SourceFolderCopyActions* copies = view.folderCopies())
        addFolderCopyEntries(*menu, *copies, targets, suffix);

    if (view.offersNegativeDetection()) {
        // Asking also starts the count when it is not known yet; the title then goes without a
        // number until countsChanged.
        const std::optional<uint64_t> count = view.negativeCount(targets);
        QAction* negatives = menu->addAction(negativeEntryTitle(targets.size(), count), menu, [sidebar, targets] {
            if (sidebar)
                sidebar->detectNegatives(targets);
        });
        // The count comes in after the menu opened, and goes with a catalogue change.
        if (NegativeFolderCountCache* counts = view.negativeCountCache())
            QObject::connect(counts, &NegativeFolderCountCache::countsChanged, negatives, [sidebar, negatives, targets] {
                if (sidebar)
                    negatives->setText(negativeEntryTitle(targets.size(), sidebar->negativeCount(targets)));
            });
        // The value picks the help text and the first enabled state; the refresh asks the view
        // again for the latter.
        const bool waits = view.waitsForUserFaceIndexBuild();
        negatives->setEnabled(!view.negativeDetectionBusy() && !waits);
        followWhileOpen(*menu, [sidebar, negatives = QPointer(negatives)] {
            if (sidebar && negatives)
                negatives->setEnabled(!sidebar->negativeDetectionBusy() && !sidebar->waitsForUserFaceIndexBuild());
        });
        const QString help = waits ? QStringLiteral("Waits for the face recognition index build you started; film-negative "
                                                    "detection can start once it finishes.")
                                   : QStringLiteral("Checks every photo in this folder and its sub-folders for film "
                                                    "negatives, using the cached thumbnails.");
        negatives->setToolTip(help);
        negatives->setStatusTip(help);
        // QMenu does not show the tooltips of its actions unless told to.
        menu->setToolTipsVisible(true);
        menu->addSeparator();
    }

    QAction* remove = menu->addAction(QStringLiteral("Remove from Catalog…") + suffix, menu, [sidebar, targets, rowPath, rowName] {
        if (sidebar)
            sidebar->removeFoldersFromCatalogue(targets, rowPath, rowName);
    });
    // Takes the view as an argument instead of capturing it, so the refresh can use it after
    // checking its guarded pointer. A removal of this row or a running copy blocks the entry.
    const auto removable = [rowPath](const SourceLocationsView& sidebar) {
        return !sidebar.isRemoving(rowPath) && !(sidebar.folderCopies() && sidebar.folderCopies()->isCopying());
    };
    remove->setEnabled(removable(view));
    followWhileOpen(*menu, [sidebar, remove = QPointer(remove), removable] {
        if (sidebar && remove)
            remove->setEnabled(removable(*sidebar));
    });
    // The menu belongs to the given parent; showing it and deleting it on close are up to the
    // caller.
    return menu;
}

}  // namespace ovelmere
